/*
 * Merges the sections of an add-in file into the program's alias, identifier and popup files and
 * its script list, and takes them out again later. Loading parses the file, refuses bad script
 * entries, works out every new file content in memory, and only then writes, ending with a JSON
 * record of the exact text appended to each file. Removal looks that recorded text up and cuts it
 * out; without a record it rebuilds the block from the add-in file. Both keep the old bytes of
 * each file they rewrite, so a failed write can be rolled back, and reload the in-memory tables
 * last.
 */
#include "editors/ScriptAddins.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "core/IniHelpers.h"
#include "core/Program.h"
#include "editors/EditorFiles.h"
#include "menus/PopupMenuSet.h"
#include "platform/GuardedFile.h"
#include "scripting/IdentifierFiles.h"

namespace {

struct Target {
    const char *id;
    QString path;
    QStringList lines;
    bool separator;
};

// Ties each section to its file. Loading and unrecorded removal both take the separator flag from
// here, so changing it for a target means that blocks already written there are no longer found by
// removeUnrecorded. The console popup is the one target whose lines follow the existing ones with
// no empty line between.
QList<Target> targetsOf(const AddinContents &c)
{
    const Program &p = program();
    return {
        {"aliases", p.AliasesIniPath, c.aliases, true},
        {"identifiers", p.IdentifiersIniPath, c.identifiers, true},
        {"consolepopup", PopupMenuSet::FileOf(PopupKind::Console), c.consolePopup, false},
        {"channelpopup", PopupMenuSet::FileOf(PopupKind::Channel), c.channelPopup, true},
        {"nicklistpopup", PopupMenuSet::FileOf(PopupKind::NickList), c.nickListPopup, true},
        {"commandmenu", PopupMenuSet::FileOf(PopupKind::CommandMenu), c.commandMenu, true},
    };
}

QString manifestPath()
{
    return program().ProgramFolder + QStringLiteral("addins.json");
}

// Nothing when the record is there but refused (it must not be rewritten
// from an empty list); the refusal goes to the caller's error.
std::optional<QJsonArray> readManifest(QString *refusal)
{
    const GuardedFile::Result file = GuardedFile::read(manifestPath(), GuardedFile::TextCap);
    if (file.status == GuardedFile::Status::Refused) {
        *refusal = file.problem;
        return std::nullopt;
    }
    // Each step of this chain falls back to an empty value in Qt, so a record with no content
    // gives an empty array and the first load can append to it. Only a refusal gives nullopt.
    return QJsonDocument::fromJson(file.bytes).object().value(QStringLiteral("installs")).toArray();
}

bool writeBytes(const QString &path, const QByteArray &bytes, QString *error)
{
    const GuardedFile::WriteResult w = GuardedFile::replaceWhole(path, bytes);
    // A refusal's text is passed on as it is; other failures get the file's name put in front.
    if (!w && error)
        *error = w.refused ? w.problem : QFileInfo(path).fileName() + QStringLiteral(": ") + w.problem;
    return w.ok;
}

bool writeManifest(const QJsonArray &installs, QString *error)
{
    QJsonObject root;
    root.insert(QStringLiteral("installs"), installs);
    return writeBytes(manifestPath(), QJsonDocument(root).toJson(), error);
}

// Paths in the record are relative to the program folder where they can be.
QString recordPath(const QString &path)
{
    // With the program folder "/app/", "/app/menus/a.ini" is recorded as "menus/a.ini", so the
    // record still fits after the whole folder is moved. The folder must end in "/", or the rest
    // would start with one and realPath would take it for absolute. Paths elsewhere are recorded
    // whole.
    const QString folder = program().ProgramFolder;
    return path.startsWith(folder) ? path.mid(folder.size()) : path;
}

QString realPath(const QString &recorded)
{
    return QFileInfo(recorded).isAbsolute() ? recorded : program().ProgramFolder + recorded;
}

// A refusal goes to `refusal` when given (the caller's error names it),
// else to the error log.
std::optional<QByteArray> readBytes(const QString &path, bool missingIsEmpty, QString *refusal = nullptr)
{
    GuardedFile::Result file = refusal ? GuardedFile::read(path, GuardedFile::TextCap)
                                       : GuardedFile::readReported(path, GuardedFile::TextCap);
    if (file.ok())
        return std::move(file.bytes);
    // This is filled before the missing-file case below, which can still succeed. Callers must
    // therefore test the returned value first and read the refusal text only when it is nullopt.
    if (refusal)
        *refusal = file.problem;
    // Empty bytes stand for a file that a load is about to create. The extra existence test keeps
    // a file that is there but was reported missing from being taken as empty and then
    // overwritten.
    if (file.status == GuardedFile::Status::Missing && missingIsEmpty && !QFileInfo::exists(path))
        return QByteArray();
    return std::nullopt;
}

// Writes every file or, when one fails, puts back the ones already written.
// Puts the first count files back as they were before: a file that did not
// exist goes.
void restore(const QList<QPair<QString, QByteArray>> &writes, const QHash<QString, std::optional<QByteArray>> &before,
             qsizetype count)
{
    for (qsizetype j = 0; j < count; ++j) {
        // A path with no entry in before also comes back as nullopt, and the file is then removed.
        // Every path put in writes must therefore have its old bytes entered in before.
        const std::optional<QByteArray> &old = before.value(writes[j].first);
        if (old)
            writeBytes(writes[j].first, *old, nullptr);
        else
            QFile::remove(writes[j].first);
    }
}

// Writes every file, then the script list when one is given; any failure
// leaves the files as they were.
bool writeAll(const QList<QPair<QString, QByteArray>> &writes, const QHash<QString, std::optional<QByteArray>> &before,
              const QStringList *list, QString *error)
{
    for (qsizetype i = 0; i < writes.size(); ++i) {
        if (writeBytes(writes[i].first, writes[i].second, error))
            continue;
        // Only the files before the failing one are put back: a failure at i = 2 restores 0 and 1.
        restore(writes, before, i);
        return false;
    }
    // The list comes after the files because nothing here holds its old value: if it fails, only
    // files need putting back.
    if (list && !WriteScriptList(*list)) {
        restore(writes, before, writes.size());
        if (error)
            *error = QStringLiteral("The script list cannot be written.");
        return false;
    }
    return true;
}

// A removal that had to leave files as they were says which; true when none.
bool noneLeftAlone(const QStringList &untouched, const QString &why, QString *error)
{
    if (untouched.isEmpty())
        return true;
    if (error)
        *error = why + untouched.join(QStringLiteral(", "));
    // False here does not mean that nothing changed. By this point the other files and the list
    // have been written, and the error names just the files that were skipped.
    return false;
}

void reloadAfterChange()
{
    ReloadAliasTable();
    ReloadIdentifierTable();
    popupMenus().CreateScriptMenu();
}

} // namespace

QString AddinNameOf(const QString &chosenPath)
{
    // Canonical paths have links and ".." resolved, so a link leading out of the scripts folder is
    // not accepted. They are empty for something that does not exist, which gives "" here. The
    // added "/" keeps a sibling such as "scripts2" from matching "scripts". A file in a subfolder
    // keeps that part in its name, as in "sub/a.ini".
    const QString folder = QFileInfo(ScriptsFolder()).canonicalFilePath();
    const QString file = QFileInfo(chosenPath).canonicalFilePath();
    if (folder.isEmpty() || file.isEmpty() || !file.startsWith(folder + QLatin1Char('/')))
        return QString();
    return file.mid(folder.size() + 1);
}

AddinContents ReadAddin(const QString &name)
{
    const QString path = ScriptsFolder() + name;
    // Reads n0, n1 and on up to the first gap in the numbering. The "?" default marks a missing
    // key, so an empty value does not end the section and stays as a blank line; a value that is
    // itself "?" ends it.
    const auto section = [&](const char *title) {
        QStringList values;
        for (int j = 0;; ++j) {
            const QString v = ReadINI(path, QLatin1String(title), QStringLiteral("n%1").arg(j), QStringLiteral("?"));
            if (v == QLatin1String("?"))
                break;
            values << v;
        }
        return values;
    };
    AddinContents c;
    for (const QString &entry : section("scripts")) {
        // Empty entries must not reach the script list: its reader stops at the first empty key,
        // so every script after one would be lost.
        if (!entry.isEmpty())
            c.scripts << entry;
    }
    c.aliases = section("aliases");
    c.identifiers = section("identifiers");
    c.consolePopup = section("consolepopup");
    c.channelPopup = section("channelpopup");
    c.nickListPopup = section("nicklistpopup");
    c.commandMenu = section("commandmenu");
    return c;
}

QString AddinRefusal(const AddinContents &contents)
{
    for (const QString &entry : contents.scripts) {
        const QString name = ScriptEntryName(entry);
        // For "tools.txt:global" the name has 9 characters and the module starts at 10. An entry
        // with no colon is all name and skips the module test below, while "tools.txt:" has an
        // empty module and is refused.
        const QString module = entry.mid(name.size() + 1);
        const QString path = ScriptsFilePath(name);
        if (path.isEmpty() || !QFileInfo(path).isFile())
            return QStringLiteral("The script entry \"") + entry +
                   QStringLiteral("\" is not a script file in the scripts folder.");
        if (entry.size() > name.size() && module.compare(QLatin1String("global"), Qt::CaseInsensitive) != 0)
            return QStringLiteral("The script entry \"") + entry + QStringLiteral("\" names a module other than global.");
    }
    return QString();
}

QString AddinPreview(const QString &name, const AddinContents &c)
{
    QString text = QStringLiteral("The add-in ") + name + QStringLiteral(" will add:\n");
    // Sections without lines are left out. The count covers the add-in's own lines, not the empty
    // line a load may put before them.
    const auto part = [&](const QString &title, const QStringList &lines) {
        if (lines.isEmpty())
            return;
        text += QLatin1Char('\n') + title + QStringLiteral(" (") + QString::number(lines.size()) +
                QStringLiteral("):\n");
        for (const QString &line : lines)
            text += QStringLiteral("    ") + line + QLatin1Char('\n');
    };
    part(QStringLiteral("Scripts"), c.scripts);
    part(QStringLiteral("Aliases"), c.aliases);
    part(QStringLiteral("Identifiers"), c.identifiers);
    part(QStringLiteral("Console popup lines"), c.consolePopup);
    part(QStringLiteral("Channel popup lines"), c.channelPopup);
    part(QStringLiteral("Nicklist popup lines"), c.nickListPopup);
    part(QStringLiteral("Command menu lines"), c.commandMenu);
    text += QStringLiteral("\nThe scripts run after the next Update Scripts. Load it?");
    return text;
}

// Everything that can be refused is checked before the first write, so the early returns leave the
// files and the list untouched. After that, a failing write undoes the ones before it.
bool LoadAddin(const QString &name, QString *error)
{
    const AddinContents c = ReadAddin(name);
    if (const QString refusal = AddinRefusal(c); !refusal.isEmpty()) {
        if (error)
            *error = refusal;
        return false;
    }
    QList<QPair<QString, QByteArray>> writes;
    QHash<QString, std::optional<QByteArray>> before;
    QJsonObject record;
    record.insert(QStringLiteral("name"), name);
    QJsonObject appended;
    QJsonArray created;
    for (const Target &t : targetsOf(c)) {
        if (t.path.isEmpty() || t.lines.isEmpty())
            continue;
        if (!InsideProgramFolder(t.path)) {
            if (error)
                *error = t.path + QStringLiteral(" lies outside the program folder.");
            return false;
        }
        QString refusal;
        const std::optional<QByteArray> old = readBytes(t.path, true, &refusal);
        if (!old) {
            if (error)
                *error = refusal.isEmpty() ? QFileInfo(t.path).fileName() + QStringLiteral(" cannot be read.") : refusal;
            return false;
        }
        QString add;
        // A file without a final line end must not have its last line joined
        // to the first added one.
        if (!old->isEmpty() && !old->endsWith('\n') && !old->endsWith('\r'))
            add += QStringLiteral("\r\n");
        // For a file ending in "a" with no line end and the single line "x", the added text is
        // "\r\n\r\nx\r\n": one line end closes the old line, the next makes the empty line.
        if (t.separator)
            add += QStringLiteral("\r\n");
        for (const QString &line : t.lines)
            add += line + QStringLiteral("\r\n");
        if (add.isEmpty())
            continue;
        const bool existed = QFile::exists(t.path);
        // A file that was not there is entered as nullopt rather than as empty bytes, which tells
        // restore to delete it instead of leaving an empty file behind.
        before.insert(t.path, existed ? old : std::nullopt);
        writes.append({t.path, *old + add.toUtf8()});
        // The record holds the added text whole, with any line end and empty line put before it,
        // so that cutting it out gives back the old bytes exactly.
        appended.insert(recordPath(t.path), add);
        if (!existed)
            created.append(recordPath(t.path));
    }
    record.insert(QStringLiteral("files"), appended);
    // A file the load made is removed again when the removal empties it.
    record.insert(QStringLiteral("created"), created);
    record.insert(QStringLiteral("scripts"), QJsonArray::fromStringList(c.scripts));

    // Read before anything is written, since this is also the value put back if the record cannot
    // be saved.
    const QStringList list = ReadScriptList();
    QString refusal;
    std::optional<QJsonArray> installs = readManifest(&refusal);
    if (!installs) {
        if (error)
            *error = refusal;
        return false;
    }
    const std::optional<QByteArray> oldManifest = readBytes(manifestPath(), true);
    installs->append(record);
    before.insert(manifestPath(), QFile::exists(manifestPath()) ? oldManifest : std::nullopt);

    const QStringList newList = list + c.scripts;
    // A null list leaves the script list unwritten when the add-in brings no scripts.
    if (!writeAll(writes, before, c.scripts.isEmpty() ? nullptr : &newList, error))
        return false;
    // The record is saved last. If that fails, the files and the list go back too, so no load
    // stays in place without the record its removal relies on.
    if (!writeManifest(*installs, error)) {
        restore(writes, before, writes.size());
        if (!c.scripts.isEmpty())
            WriteScriptList(list);
        return false;
    }
    reloadAfterChange();
    return true;
}

namespace {

// An add-in loaded with no record (by an earlier version, or into files
// carried over): the lines it appends are looked for as the block a load
// writes, with the empty line before it where a load writes one, and the
// last such block of each file is taken out; a line of the user's own that
// equals one of the add-in's stays.
// Its scripts leave the list one entry each, in the order of its section.
bool removeUnrecorded(const QString &name, QString *error)
{
    const AddinContents c = ReadAddin(name);
    QList<QPair<QString, QByteArray>> writes;
    QHash<QString, std::optional<QByteArray>> before;
    QStringList untouched;
    for (const Target &t : targetsOf(c)) {
        if (t.path.isEmpty() || t.lines.isEmpty() || !InsideProgramFolder(t.path))
            continue;
        // A file that is missing is not read as empty here; it gives nullopt and is listed as
        // untouched.
        const std::optional<QByteArray> old = readBytes(t.path, false);
        QByteArray block;
        for (const QString &line : t.lines)
            block += line.toUtf8() + "\r\n";
        // A target that gets a separator must show it: the empty line tells
        // the add-in's block from the user's own equal lines.
        if (t.separator)
            block.prepend("\r\n");
        const qsizetype at = old ? old->lastIndexOf(block) : -1;
        const qsizetype size = block.size();
        // Only whole lines: the block starts a line.
        if (!old || at < 0 || (at > 0 && old->at(at - 1) != '\n')) {
            untouched << QFileInfo(t.path).fileName();
            continue;
        }
        before.insert(t.path, old);
        writes.append({t.path, old->left(at) + old->mid(at + size)});
    }
    QStringList list = ReadScriptList();
    const int listSize = int(list.size());
    int from = 0;
    for (const QString &entry : c.scripts) {
        // Entries are compared by name alone, so a different module after the ":" still matches.
        // RemoveAddin compares whole entries instead.
        const QString wanted = ScriptEntryName(entry);
        for (int k = from; k < list.size(); ++k) {
            if (ScriptEntryName(list[k]) == wanted) {
                list.removeAt(k);
                // After the removal, index k holds the next entry, so the search goes on from
                // there and never looks back. With the list a, b, c, b and the scripts b, c, the b
                // at 1 goes, then c is found at 1, leaving a, b. A script that is not found leaves
                // the start where it was.
                from = k;
                break;
            }
        }
    }
    if (writes.isEmpty() && list.size() == listSize) {
        if (error)
            *error = QStringLiteral("There is no record of the add-in ") + name +
                     QStringLiteral(" being loaded, and its lines were not found in the files, so nothing was removed.");
        return false;
    }
    if (!writeAll(writes, before, list.size() != listSize ? &list : nullptr, error))
        return false;
    reloadAfterChange();
    return noneLeftAlone(
        untouched, QStringLiteral("The add-in's lines were not found in these files, which were left as they are: "),
        error);
}

} // namespace

bool RemoveAddin(const QString &name, QString *error)
{
    QString refusal;
    const std::optional<QJsonArray> manifest = readManifest(&refusal);
    if (!manifest) {
        if (error)
            *error = refusal;
        return false;
    }
    QJsonArray installs = *manifest;
    int found = -1;
    // Searched from the end, so an add-in loaded twice has its newest load undone first, one load
    // per call.
    for (int i = installs.size() - 1; i >= 0; --i) {
        if (installs[i].toObject().value(QStringLiteral("name")).toString().compare(name, Qt::CaseInsensitive) == 0) {
            found = i;
            break;
        }
    }
    if (found < 0)
        return removeUnrecorded(name, error);
    const QJsonObject record = installs[found].toObject();
    QList<QPair<QString, QByteArray>> writes;
    QHash<QString, std::optional<QByteArray>> before;
    QStringList untouched;
    const QJsonObject files = record.value(QStringLiteral("files")).toObject();
    // A record without this key gives an empty list, and then no file is deleted.
    const QStringList created = record.value(QStringLiteral("created")).toVariant().toStringList();
    QStringList deletions;
    for (auto it = files.begin(); it != files.end(); ++it) {
        const QString path = realPath(it.key());
        const QByteArray block = it.value().toString().toUtf8();
        const std::optional<QByteArray> old = readBytes(path, false);
        // The recorded text must still be there byte for byte. A change inside it leaves the file
        // alone, while edits before or after it do no harm. The last match is taken because a load
        // appends at the end.
        const qsizetype at = old ? old->lastIndexOf(block) : -1;
        if (at < 0) {
            untouched << QFileInfo(path).fileName();
            continue;
        }
        const QByteArray rest = old->left(at) + old->mid(at + block.size());
        // Compared by the recorded key, not the full path, because both lists were stored in that
        // form. Deletion waits until the writes have succeeded: these files have no entry in
        // before, so a rollback could not bring them back.
        if (rest.isEmpty() && created.contains(it.key())) {
            deletions << path;
            continue;
        }
        before.insert(path, old);
        writes.append({path, rest});
    }
    QStringList list = ReadScriptList();
    const QStringList added = record.value(QStringLiteral("scripts")).toVariant().toStringList();
    bool listChanged = false;
    for (const QString &entry : added) {
        // The last equal entry goes, as loads append to the list: from a, b, a the removal of a
        // leaves a, b. An entry already gone is passed over.
        const qsizetype at = list.lastIndexOf(entry);
        if (at >= 0) {
            list.removeAt(at);
            listChanged = true;
        }
    }
    if (!writeAll(writes, before, listChanged ? &list : nullptr, error))
        return false;
    for (const QString &path : deletions)
        QFile::remove(path);
    // The record goes even when some files were left untouched, so another removal under this name
    // meets an older load or the search without a record.
    installs.removeAt(found);
    writeManifest(installs, nullptr);
    reloadAfterChange();
    return noneLeftAlone(
        untouched, QStringLiteral("These files were changed since the add-in was loaded and were left as they are: "),
        error);
}
