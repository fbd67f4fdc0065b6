#pragma once
// The first-start wizard, run by the main window's load when the servers file
// names no entry.

#include <QString>
#include <QStringList>

// The wizard's file name in the program folder.
inline constexpr const char *WizardProgramName = "Trevalin";

// Starts the wizard from the program folder (its own folder as working
// folder, the arguments as given) and returns when it has ended. The event
// loop runs meanwhile, so timers, sockets and painting go on; the main window
// is not shown yet. A missing or unstartable wizard is one console line and
// an immediate return (false).
bool RunFirstStartWizard(const QString &programFolder, const QStringList &arguments);
