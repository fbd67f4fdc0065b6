/*
 * Loads and saves the text that the editors work on, and finds the files and lists behind them. In
 * memory a text has "\n" line ends only, with the file's own style kept beside it in EditorText:
 * ReadEditorFile folds the ends and WriteEditorFile puts them back. The other functions map script
 * entries, popup menus and snippets to INI keys and paths. Names are appended directly to
 * ProgramFolder, which therefore has to end with a slash.
 */
#include "editors/EditorFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include "core/IniHelpers.h"
#include "core/Program.h"
#include "platform/GuardedFile.h"
#include "scripting/AliasStore.h"
#include "scripting/ScriptSetup.h"

std::optional<EditorText> ReadEditorFile(const QString &path)
{
    // Read once, through the guarded reader: a FIFO or a huge file is refused.
    bool ok = false;
    QString text = ReadScriptFile(path, &ok);
    if (!ok)
        return std::nullopt;
    EditorText out;
    // Only a file with "\n" and no "\r\n" at all switches the style; a mixed file, or one without
    // line ends, keeps EditorText's default.
    if (!text.contains(QLatin1String("\r\n")) && text.contains(QLatin1Char('\n')))
        out.lineEnd = QStringLiteral("\n");
    // Pairs go first: the other order would turn each "\r\n" into two line ends. "a\r\nb\rc"
    // becomes "a\nb\nc".
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    out.text = text;
    return out;
}

bool WriteEditorFile(const QString &path, const EditorText &text, QString *error)
{
    QString body = text.text;
    // Relies on the text holding bare "\n" only; with "\r\n" as style, a pair already in it would
    // come out as "\r\r\n".
    if (text.lineEnd != QLatin1String("\n"))
        body.replace(QLatin1Char('\n'), text.lineEnd);
    const GuardedFile::WriteResult w = GuardedFile::replaceWhole(path, body.toUtf8());
    if (!w && error)
        *error = w.problem;
    return w.ok;
}

QString WriteRecoveryCopy(const QString &file, const EditorText &text, QString *error)
{
    // A relative name would land wherever the program was started.
    if (QFileInfo(file).isRelative()) {
        if (error)
            *error = QStringLiteral("no folder for \"") + file + QLatin1Char('"');
        return {};
    }
    // Tries file.unsaved, then file.unsaved2 up to file.unsaved99, and never picks a name that
    // exists, so earlier copies survive. A failed write ends the search with an empty result.
    for (int n = 1; n <= 99; ++n) {
        const QString path = file + QStringLiteral(".unsaved") + (n > 1 ? QString::number(n) : QString());
        if (QFileInfo::exists(path))
            continue;
        return WriteEditorFile(path, text, error) ? path : QString();
    }
    if (error)
        *error = QStringLiteral("too many unsaved copies beside ") + file;
    return {};
}

QString ScriptsFolder()
{
    return program().ProgramFolder + QStringLiteral("scripts/");
}

// Cuts at the first colon: "a.txt:1" gives "a.txt", and a value without a colon is returned whole.
QString ScriptEntryName(const QString &value)
{
    const int colon = value.indexOf(QLatin1Char(':'));
    return colon < 0 ? value : value.left(colon);
}

QStringList ReadScriptList()
{
    return ReadINIList(program().MainIniPath, QStringLiteral("Scripts"), 0);
}

bool WriteScriptList(const QStringList &entries)
{
    if (entries.isEmpty())
        return WriteINISection(program().MainIniPath, QStringLiteral("Scripts"), std::nullopt);
    return WriteINIList(program().MainIniPath, QStringLiteral("Scripts"), entries, 0);
}

// Gives the bare file name only for a path directly in the scripts folder, not in a subfolder.
// Canonical paths are compared, so links and ".." in the folder part do not matter.
QString NameInScriptsFolder(const QString &path)
{
    const QFileInfo info(path);
    const QString folder = QFileInfo(ScriptsFolder()).canonicalFilePath();
    const QString parent = info.absoluteDir().canonicalPath();
    // canonicalPath is empty for a folder that does not exist; without the first test a missing
    // scripts folder would match a missing parent.
    if (folder.isEmpty() || parent != folder)
        return QString();
    return info.fileName();
}

namespace {

struct PopupEntry {
    const char *caption;
    const char *key;
    const char *file;
};

// The row number is the index that the PopupEntry functions take, so reordering rows changes what
// each index means. Fewer rows than PopupEntryCount would leave null pointers at the end.
constexpr PopupEntry Entries[PopupEntryCount] = {
    {"Console", "Console", "pop-console.ini"},
    {"Channel", "Channel", "pop-channel.ini"},
    {"Nicklist", "NickList", "pop-nicklist.ini"},
    {"Query", "Query", "pop-query.ini"},
    {"Script Menu", "CommandMenu", "command-menu.ini"},
};

} // namespace

QString PopupEntryCaption(int index)
{
    return index >= 0 && index < PopupEntryCount ? QString::fromLatin1(Entries[index].caption) : QString();
}

QString PopupEntryKey(int index)
{
    return index >= 0 && index < PopupEntryCount ? QString::fromLatin1(Entries[index].key) : QString();
}

QString PopupEntryFileName(int index)
{
    if (index < 0 || index >= PopupEntryCount)
        return QString();
    return ReadINI(program().MainIniPath, QStringLiteral("PopupMenus"), PopupEntryKey(index),
                   QString::fromLatin1(Entries[index].file));
}

QString WithoutEmptyLines(QString text)
{
    // One pass is not enough for longer runs: four "\n" become two, then one. A single "\n" at the
    // start or end stays.
    while (text.contains(QLatin1String("\n\n")))
        text.replace(QLatin1String("\n\n"), QLatin1String("\n"));
    return text;
}

QStringList SnippetCaptions(const QString &path)
{
    QStringList captions;
    // Sections count from 1 and the first one without a caption ends the list: with 1, 2 and 4
    // present, two captions are returned. The caption at list position i belongs to section i + 1.
    for (int k = 1;; ++k) {
        const QString caption = ReadINI(path, QString::number(k), QStringLiteral("n1"));
        if (caption.isEmpty())
            break;
        captions << caption;
    }
    return captions;
}

QStringList SnippetLines(const QString &path, int section)
{
    // Starts at 2 because n1 holds the caption.
    return ReadINIList(path, QString::number(section), 2);
}

QString PopupEntryPath(int index)
{
    QString name = PopupEntryFileName(index);
    if (name.isEmpty())
        return QString();
    // Done before the folder test, so that "..\x.ini" is seen as "../x.ini" and yields an empty
    // path.
    name.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const QString path = program().ProgramFolder + name;
    return InsideProgramFolder(path) ? path : QString();
}

bool InsideProgramFolder(const QString &path)
{
    const QString folder = QDir::cleanPath(program().ProgramFolder);
    // The added slash keeps a sibling out: "/opt/app2/x" does not start with "/opt/app/". The
    // comparison is on cleaned text, so neither path has to exist.
    return QDir::cleanPath(path).startsWith(folder + QLatin1Char('/'));
}

void ReloadAliasTable()
{
    Program &p = program();
    // Without a table in Program, the one from AliasFiles() is loaded from the same path.
    if (p.Aliases)
        p.Aliases->LoadAliases(p.AliasesIniPath);
    else
        AliasFiles().LoadAliases(p.AliasesIniPath);
}

void ReloadIdentifierTable()
{
    Program &p = program();
    if (p.Aliases)
        p.Aliases->LoadIdentifers(p.IdentifiersIniPath);
    else
        AliasFiles().LoadIdentifers(p.IdentifiersIniPath);
}
