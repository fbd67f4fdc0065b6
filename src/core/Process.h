#pragma once
// Starting another program of the package (the first-start wizard) and
// waiting for it to end.

#include <QString>
#include <QStringList>

// Creation flag asking for the lowest scheduling priority.
constexpr qint32 IdlePriorityClass = 0x40;

// Starts program with the argument list (no shell; the program is looked up
// on PATH when it has no folder) in workingFolder, and waits for it to end
// with no time limit. The wait does not run the event loop, so nothing else
// of this program happens meanwhile. Returns true when the program was
// started and has ended, false at once when it cannot be started. showState
// is left to the started program's own windows. The program inherits this
// program's environment.
bool SuperShell(const QString &program, const QStringList &arguments, const QString &workingFolder,
                int showState = 1, qint32 creationFlags = 0);
