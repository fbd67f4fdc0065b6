/*
 * Turns the callers' plain argument lists into a FileDialogRequest, passes it to the current hook
 * and unpacks the answer. The open and save entry points adjust the flags and then share
 * runFileDialog, which converts filters and indexes both ways; the folder entry point fills its
 * request itself. Both paths reach the dialog through hook(), one static slot shared by the whole
 * program that starts out as the QFileDialog version. The bodies of these entry points run inside
 * Guarded, so a thrown error is logged and the result keeps its false or empty start value.
 */
#include "core/FileDialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>

#include "core/ErrorLog.h"

namespace {

// exec() runs its own event loop and returns once the user is done. A cancel returns the default
// answer, with accepted false and no files.
FileDialogAnswer showQtDialog(const FileDialogRequest &r)
{
    QFileDialog dialog(r.owner, r.title, r.initialFolder);
    FileDialogAnswer answer;
    if (r.kind == FileDialogRequest::Folder) {
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setOption(QFileDialog::ShowDirsOnly, true);
    } else {
        dialog.setAcceptMode(r.kind == FileDialogRequest::Save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
        // The order of the tests decides: a save takes a name that need not exist yet, whatever
        // the flags say, and AllowMultiSelect goes before FileMustExist because ExistingFiles
        // already demands existing files.
        if (r.kind == FileDialogRequest::Save)
            dialog.setFileMode(QFileDialog::AnyFile);
        else if (r.flags & FileDialogFlag::AllowMultiSelect)
            dialog.setFileMode(QFileDialog::ExistingFiles);
        else if (r.flags & FileDialogFlag::FileMustExist)
            dialog.setFileMode(QFileDialog::ExistingFile);
        else
            dialog.setFileMode(QFileDialog::AnyFile);
        // Qt's option is the negative of the flag: without OverwritePrompt an existing file is
        // accepted with no question.
        dialog.setOption(QFileDialog::DontConfirmOverwrite, !(r.flags & FileDialogFlag::OverwritePrompt));
        if (!r.nameFilters.isEmpty()) {
            dialog.setNameFilters(r.nameFilters);
            // The index may be -1 for none or lie past the list, and at() needs a valid one;
            // otherwise no filter is picked here.
            if (r.filterIndex >= 0 && r.filterIndex < r.nameFilters.size())
                dialog.selectNameFilter(r.nameFilters.at(r.filterIndex));
        }
        dialog.setDefaultSuffix(r.defaultSuffix);
        if (!r.fileName.isEmpty())
            dialog.selectFile(r.fileName);
    }
    const int result = dialog.exec();
    // The window that asked has the keyboard again at once: the window
    // system hands it back later, and a question asked right after the
    // dialog (a save's confirmation) would give it to another window.
    if (QWidget *asking = r.owner ? r.owner->window() : nullptr; asking && asking->isVisible()) {
        QApplication::setActiveWindow(asking);
        asking->activateWindow();
    }
    if (result != QDialog::Accepted)
        return answer;
    answer.accepted = true;
    answer.files = dialog.selectedFiles();
    // indexOf gives -1 when the selected filter is not in the list, for instance when no filters
    // were passed; runFileDialog then keeps the caller's index.
    answer.filterIndex = int(r.nameFilters.indexOf(dialog.selectedNameFilter()));
    return answer;
}

FileDialogHook &hook()
{
    static FileDialogHook h = showQtDialog;
    return h;
}

// "desc|pattern|desc|pattern" (":" splits too) as NUL-separated text ending
// in two NULs, the form FilterLookup reads.
QString nulFilter(const QString &filter)
{
    QString out = filter;
    out.replace(QLatin1Char('|'), QChar(0));
    out.replace(QLatin1Char(':'), QChar(0));
    return out + QChar(0) + QChar(0);
}

QStringList qtFilters(const QString &nul)
{
    QStringList parts = nul.split(QChar(0));
    while (!parts.isEmpty() && parts.last().isEmpty())
        parts.removeLast();
    QStringList out;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString patterns = parts.at(i + 1);
        patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
        out.append(parts.at(i) + QStringLiteral(" (") + patterns.trimmed() + QLatin1Char(')'));
    }
    return out;
}

// The defaults are what a cancel hands back: empty texts, index 0 and flags 0.
struct DialogOutcome {
    bool ok = false;
    QString fileName, fileTitle, filter;
    int filterIndex = 0;
    qint32 flags = 0;
};

DialogOutcome runFileDialog(FileDialogRequest::Kind kind, const QString &fileName, const QString &fileTitle,
                            const QString &filter, int filterIndex, const QString &initialFolder,
                            const QString &dialogTitle, const QString &defaultExtension, QWidget *owner,
                            qint32 flags)
{
    // Exactly MaxDialogPath characters still pass. The throw comes before the dialog opens and
    // before the entry points assign their outputs, so after this error the caller's arguments are
    // unchanged.
    if (fileName.size() > MaxDialogPath || fileTitle.size() > MaxDialogPath)
        throw RuntimeError(5, QStringLiteral("Invalid procedure call or argument"));
    FileDialogRequest request;
    request.kind = kind;
    request.owner = owner;
    request.title = dialogTitle;
    request.initialFolder = initialFolder;
    request.fileName = fileName;
    const QString nul = nulFilter(filter);
    request.nameFilters = qtFilters(nul);
    // Callers count filters from 1, the request from 0: 1 becomes 0, and 0 becomes -1, meaning
    // none.
    request.filterIndex = filterIndex - 1;
    request.defaultSuffix = defaultExtension.startsWith(QLatin1Char('.')) ? defaultExtension.mid(1) : defaultExtension;
    request.flags = flags;

    const FileDialogAnswer answer = hook()(request);
    DialogOutcome out;
    if (!answer.accepted || answer.files.isEmpty())
        return out;
    out.ok = true;
    // Several files come back as their folder, the part of the multiple
    // selection before its first name.
    out.fileName = answer.files.size() == 1 ? answer.files.first() : QFileInfo(answer.files.first()).path();
    out.fileTitle = answer.files.size() == 1 ? QFileInfo(out.fileName).fileName() : QString();
    out.filterIndex = answer.filterIndex >= 0 ? answer.filterIndex + 1 : filterIndex;
    out.filter = modFile::FilterLookup(nul, out.filterIndex);
    out.flags = flags;
    return out;
}

} // namespace

FileDialogHook setFileDialogHook(FileDialogHook h)
{
    // The old hook is moved out before the slot is refilled, so the caller can put it back later.
    // An empty h still refills the slot, since calling an empty std::function throws.
    FileDialogHook previous = std::move(hook());
    hook() = h ? std::move(h) : FileDialogHook(showQtDialog);
    return previous;
}

namespace modFile {

bool ShowOpenFileDialog(QString &fileName, QString &fileTitle, bool fileMustExist, bool multiSelect, bool &readOnly,
                        bool hideReadOnly, QString &filter, int &filterIndex, const QString &initialFolder,
                        const QString &dialogTitle, const QString &defaultExtension, QWidget *owner, qint32 &flags)
{
    bool result = false;
    Guarded(QStringLiteral("modFile"), QStringLiteral("ShowOpenFileDialog"), [&] {
        // The hook and template bits are stripped, and the bool arguments can only add bits: flags
        // 36 with just fileMustExist set gives 4 + 4096 = 4100.
        qint32 f = flags & ~(FileDialogFlag::EnableHook | FileDialogFlag::EnableTemplate);
        if (fileMustExist)
            f |= FileDialogFlag::FileMustExist;
        if (multiSelect)
            f |= FileDialogFlag::AllowMultiSelect;
        if (readOnly)
            f |= FileDialogFlag::ReadOnly;
        if (hideReadOnly)
            f |= FileDialogFlag::HideReadOnly;
        const DialogOutcome o = runFileDialog(FileDialogRequest::Open, fileName, fileTitle, filter, filterIndex,
                                              initialFolder, dialogTitle, defaultExtension, owner, f);
        result = o.ok;
        fileName = o.fileName;
        fileTitle = o.fileTitle;
        filter = o.filter;
        flags = o.flags;
        filterIndex = o.ok ? o.filterIndex : -1;
        if (o.ok && (o.flags & FileDialogFlag::ReadOnly))
            readOnly = true;
    });
    return result;
}

bool ShowSaveFileDialog(QString &fileName, QString &fileTitle, bool overwritePrompt, QString &filter, int &filterIndex,
                        const QString &initialFolder, const QString &dialogTitle, const QString &defaultExtension,
                        QWidget *owner, qint32 &flags)
{
    bool result = false;
    Guarded(QStringLiteral("modFile"), QStringLiteral("ShowSaveFileDialog"), [&] {
        qint32 f = (flags & ~(FileDialogFlag::EnableHook | FileDialogFlag::EnableTemplate)) |
                   FileDialogFlag::HideReadOnly;
        if (overwritePrompt)
            f |= FileDialogFlag::OverwritePrompt;
        const DialogOutcome o = runFileDialog(FileDialogRequest::Save, fileName, fileTitle, filter, filterIndex,
                                              initialFolder, dialogTitle, defaultExtension, owner, f);
        result = o.ok;
        fileName = o.fileName;
        fileTitle = o.fileTitle;
        filter = o.filter;
        flags = o.flags;
        filterIndex = o.ok ? o.filterIndex : 0;
    });
    return result;
}

QString FilterLookup(const QString &nulSeparatedFilter, int n)
{
    QString result;
    Guarded(QStringLiteral("modFile"), QStringLiteral("FilterLookup"), [&] {
        if (n <= 0)
            return;
        QStringList parts = nulSeparatedFilter.split(QChar(0));
        while (!parts.isEmpty() && parts.last().isEmpty())
            parts.removeLast();
        // Pair n starts at part 2(n - 1). With the parts Text, *.txt, All, * the second pair
        // starts at 2, while n = 3 would need parts 4 and 5 and gives "". The cast comes before
        // the doubling so that the product is not computed in int.
        const qsizetype at = qsizetype(n - 1) * 2;
        if (at + 1 >= parts.size())
            return;
        result = parts.at(at) + QChar(0) + parts.at(at + 1);
    });
    return result;
}

QString StripNull(const QString &text)
{
    const qsizetype at = text.indexOf(QChar(0));
    return at < 0 ? text : text.left(at);
}

} // namespace modFile

QString BrowseForFolder(QWidget *owner, const QString &title, const QString &startFolder)
{
    QString folder;
    Guarded(QStringLiteral("BrowseDirectorysOnly"), QStringLiteral("BrowseForFolder"), [&] {
        FileDialogRequest request;
        request.kind = FileDialogRequest::Folder;
        request.owner = owner;
        request.title = title;
        request.initialFolder = startFolder;
        // A hook may answer accepted without files, and first() needs a non-empty list, so both
        // are checked.
        const FileDialogAnswer answer = hook()(request);
        if (answer.accepted && !answer.files.isEmpty())
            folder = modFile::StripNull(answer.files.first());
    });
    return folder;
}
