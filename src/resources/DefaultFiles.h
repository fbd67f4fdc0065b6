#pragma once
// The default data files that ship with the programs: the popup menus, the
// command menu, the "?" button's help commands, the everyday aliases, the
// script editor's snippet menus and the full server list. They are put into
// a program folder when missing and never over a file the user already has.

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace DefaultFiles {

// Every default file, relative to the program folder ("/" separated).
QStringList Names();

// What the profile chooser's Add gives a new profile ("profile/" and the
// file's usual name): a smaller set than the program's own, never put into
// a program folder.
QStringList ProfileNames();

// The shipped content of one of them or of the profile files (empty for
// another name).
QByteArray Content(const QString &name);

// Writes the default file `name` to `path` unless something is there
// already (a file, a folder or a link). Lines end in CR LF, as the program's
// own writers end them. Returns false only when a write failed.
bool WriteIfMissing(const QString &name, const QString &path, bool ownerOnly = false);

// Puts every missing default file into the program folder (with a trailing
// "/"). Returns the names that could not be written.
QStringList InstallMissing(const QString &programFolder);

} // namespace DefaultFiles
