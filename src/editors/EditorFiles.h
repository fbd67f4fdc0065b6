#pragma once
// The files the editors read and write, apart from any window: the text of a
// popup or script file with its line ends, the [Scripts] list, the popup
// entries' file names and the two snippet files.

#include <QString>
#include <QStringList>
#include <optional>

// A text file as the editors hold it: lines joined with "\n", and the line
// end the file used, so a file saved unchanged keeps its bytes.
struct EditorText {
    QString text;
    QString lineEnd = QStringLiteral("\r\n");
};

// UTF-8, or Windows-1252 when the bytes are not UTF-8; nullopt when the file
// cannot be read.
std::optional<EditorText> ReadEditorFile(const QString &path);
// Writes the text with its line ends as UTF-8, all or nothing (a temporary
// file renamed over the old one). On failure the old file stays and error
// says why.
bool WriteEditorFile(const QString &path, const EditorText &text, QString *error = nullptr);

// Keeps unsaved text beside file: "<file>.unsaved", or "<file>.unsaved2"
// and on when that is taken (an earlier copy is never overwritten). Returns
// the path written, or "" with error saying why.
QString WriteRecoveryCopy(const QString &file, const EditorText &text, QString *error = nullptr);

// The scripts folder: ProgramFolder + "scripts/".
QString ScriptsFolder();
// The name of a [Scripts] value: the text before its first ":".
QString ScriptEntryName(const QString &value);
// The [Scripts] list of the main settings file (n0, n1, ... up to the first
// missing or empty key).
QStringList ReadScriptList();
// Replaces the list in one write.
bool WriteScriptList(const QStringList &entries);
// A path that lies in the scripts folder itself gives its file name; any other
// path gives "".
QString NameInScriptsFolder(const QString &path);

// The five entries of the popup editor (0 Console .. 4 Script Menu).
inline constexpr int PopupEntryCount = 5;
QString PopupEntryCaption(int index);
QString PopupEntryKey(int index);
// The file name read from [PopupMenus] under the entry's key (default when
// missing); relative to the program folder.
QString PopupEntryFileName(int index);

// Removes empty lines from a popup text: every "\n\n" becomes "\n" until none
// is left (an empty first line and a final line end stay).
QString WithoutEmptyLines(QString text);

// A snippet file (scripts/commands.ini or scripts/events.ini): the captions
// (n1 of sections "1", "2", ... up to the first without n1) and the lines of
// the snippet of section k (n2, n3, ... up to the first missing or empty).
QStringList SnippetCaptions(const QString &path);
QStringList SnippetLines(const QString &path, int section);

// ProgramFolder + the entry's file name ("\" read as "/"); "" when the key is
// empty or the name leads out of the program folder.
QString PopupEntryPath(int index);
// Whether the path, once "." and ".." are resolved, lies in the program
// folder (or a folder below it).
bool InsideProgramFolder(const QString &path);

// Reloads the alias or identifier table from its file through the installed
// store (or the file loaders when none is installed).
void ReloadAliasTable();
void ReloadIdentifierTable();

// A message box style: buttons and icon (Prompter's values).
constexpr int BoxStyle(int buttons, int icon)
{
    return buttons | icon;
}
