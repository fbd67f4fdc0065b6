#pragma once
// The program's own modules: shared libraries it loads on first use, so that
// a heavy library (Qt WebEngine, Qt Multimedia) costs nothing in a run that
// never needs it.

#include <QString>
#include <QStringList>
#include <QtGlobal>

// Where a module is looked for, in order: beside the program, at its path
// relative to the installed program, and in the build tree it was built in
// (so a copy of a built program started from another folder, as the tests and
// benchmarks do, still finds it).
QStringList ModuleCandidates(const QString &fileName, const QString &installedRelative, const QString &built);

// Loads the first candidate that exists and resolves the named entry. Every
// symbol is bound at once, so a module that does not fit the program fails
// here, not halfway through its first use. The module stays loaded for the
// rest of the run. Null with the reasons in error when none loaded.
QFunctionPointer LoadModuleEntry(const QStringList &candidates, const char *entry, QString &error);
