#pragma once
// Script add-ins: an INI file in the scripts folder that bundles script
// entries, aliases, identifiers and lines for the console, channel and
// nick-list popups and the command menu. Loading appends its pieces to the
// user's files; every load is recorded (addins.json in the program folder:
// the list entries added and the exact text appended to each file), so
// removing takes out exactly what that load added and nothing of the user's
// own, also when the user has lines equal to the add-in's. An add-in with no
// record (loaded before the record existed) is taken out by the block of
// lines a load appends, found whole at a line start.

#include <QString>
#include <QStringList>

struct AddinContents {
    QStringList scripts;
    QStringList aliases;
    QStringList identifiers;
    QStringList consolePopup;
    QStringList channelPopup;
    QStringList nickListPopup;
    QStringList commandMenu;
};

// The add-in's name (its path below the scripts folder, "/" between folders)
// for a chosen file; "" when the file does not lie in or below that folder.
QString AddinNameOf(const QString &chosenPath);
// The add-in file's sections (n0, n1, ... up to a missing key or "?"); empty
// [scripts] values are left out.
AddinContents ReadAddin(const QString &name);
// What a load would add, for the question before it.
QString AddinPreview(const QString &name, const AddinContents &contents);
// "" when the add-in may be loaded, else why not (a script entry that is not
// a plain file name in the scripts folder).
QString AddinRefusal(const AddinContents &contents);

// Both return false with the reason when nothing (or, for a removal, not
// everything) was changed; a load changes all files or none.
bool LoadAddin(const QString &name, QString *error);
bool RemoveAddin(const QString &name, QString *error);
