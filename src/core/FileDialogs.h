#pragma once
// Open, save and folder dialogs behind the program's simple argument lists.
// Filters are "description|pattern" pairs ("|" or ":" between the parts,
// several patterns joined with ";"). The dialogs never throw: failures are
// logged and give false (or an empty folder).
//
// Every dialog goes through a replaceable hook, so tests (and headless runs)
// can answer for the user without opening a modal window.

#include <QString>
#include <QStringList>
#include <functional>

class QWidget;

// Dialog flags callers pass and get back (the values of the common dialog
// flags the settings files and callers already use).
namespace FileDialogFlag {
constexpr qint32 ReadOnly = 1;
constexpr qint32 OverwritePrompt = 2;
constexpr qint32 HideReadOnly = 4;
constexpr qint32 EnableHook = 32;
constexpr qint32 EnableTemplate = 64;
constexpr qint32 AllowMultiSelect = 512;
constexpr qint32 FileMustExist = 4096;
} // namespace FileDialogFlag

// Longest file name a caller may hand in: a path here may run to PATH_MAX
// (4096), far past the 260 characters of the older dialogs.
constexpr int MaxDialogPath = 4096;

struct FileDialogRequest {
    enum Kind { Open, Save, Folder } kind = Open;
    QWidget *owner = nullptr;
    QString title;
    QString initialFolder;
    QString fileName;          // preset name
    QStringList nameFilters;   // "description (pattern pattern)"
    int filterIndex = 0;       // 0-based index into nameFilters, -1 for none
    QString defaultSuffix;     // without the dot
    qint32 flags = 0;          // FileDialogFlag values
};

struct FileDialogAnswer {
    bool accepted = false;
    QStringList files;  // chosen paths (one folder for Folder)
    int filterIndex = 0; // 0-based index of the chosen filter
};

using FileDialogHook = std::function<FileDialogAnswer(const FileDialogRequest &)>;
// Replaces what shows the dialogs; returns the previous hook. An empty hook
// puts the QFileDialog one back.
FileDialogHook setFileDialogHook(FileDialogHook hook);

namespace modFile {

// True when the user chose a file. On success fileName is the chosen path,
// fileTitle its name without folder, filter the chosen pair (FilterLookup),
// filterIndex the chosen pair from 1 and flags the dialog's flags. On cancel
// fileName, fileTitle and filter are cleared, flags is 0 and filterIndex -1.
// owner may be null.
bool ShowOpenFileDialog(QString &fileName, QString &fileTitle, bool fileMustExist, bool multiSelect, bool &readOnly,
                        bool hideReadOnly, QString &filter, int &filterIndex, const QString &initialFolder,
                        const QString &dialogTitle, const QString &defaultExtension, QWidget *owner, qint32 &flags);

// As ShowOpenFileDialog; the read-only box is always hidden and a cancel
// sets filterIndex to 0.
bool ShowSaveFileDialog(QString &fileName, QString &fileTitle, bool overwritePrompt, QString &filter, int &filterIndex,
                        const QString &initialFolder, const QString &dialogTitle, const QString &defaultExtension,
                        QWidget *owner, qint32 &flags);

// The n-th pair (from 1) of a NUL-separated filter list as description, NUL,
// pattern; "" when there is no such pair.
QString FilterLookup(const QString &nulSeparatedFilter, int n);

// The text before its first NUL.
QString StripNull(const QString &text);

} // namespace modFile

// The chosen folder, or "" when the user cancelled.
QString BrowseForFolder(QWidget *owner, const QString &title, const QString &startFolder);
