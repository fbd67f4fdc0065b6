#pragma once
// A program installed by the system's package manager. The package puts
// share/velmora5/system-package (its first line: the package's name) in the
// data folder beside the programs' bin/; the programs and every file beside
// them are the package manager's, and so are their updates: the Updater and
// the update menu then change nothing.

#include <QString>

// The name of the package that installed the programs in binFolder, or empty
// when they came from none (a build tree, a copy, cmake --install). The
// programs keep it in program().SystemPackage from their start.
QString SystemPackageName(const QString &binFolder);

// The one line the update menu and the Updater show for such a program.
QString SystemPackageUpdateLine(const QString &packageName);
