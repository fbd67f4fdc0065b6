#pragma once
// An installed program's tree (a `cmake --install` prefix, an unpacked
// package) that its user cannot write, as under /usr: the program then keeps
// its files under $XDG_DATA_HOME. Root writes anywhere, so under root the
// program runs as nobody.

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace InstalledTree {

inline constexpr unsigned NobodyId = 65534;

// Every file below root, relative to it, sorted; with withState, each with
// its size and modification time, so a file rewritten in place shows too.
QStringList FilesUnder(const QString &root, bool withState = false);

// Makes root and everything below it readable (and folders enterable) by
// everyone and writable by nobody but its owner.
void OpenForReading(const QString &root);

// Gives a folder to the user the program runs as (nobody under root) and
// makes it private to that user. False when that failed.
bool GiveToProgramUser(const QString &folder);

// The environment of a user with a private home, data, configuration and
// runtime folders below base (made here and given to the program's user).
QProcessEnvironment UserEnvironment(const QString &base);

// Makes the process start as nobody when the test runs as root.
void RunAsProgramUser(QProcess &process);

} // namespace InstalledTree
