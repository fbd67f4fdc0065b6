// The highlight, sound, flood exclusion, DCC and log viewer pages of the
// settings dialog.
#include "settings/frmSettings.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTextCursor>
#include <QTreeWidget>
#include <QUrl>

#include "core/ChatServices.h"
#include "core/ErrorLog.h"
#include "core/FileDialogs.h"
#include "core/IniHelpers.h"
#include "core/Palette.h"
#include "core/Program.h"
#include "core/RegistryHelpers.h"
#include "core/Services.h"
#include "core/SettingsSchema.h"
#include "platform/GuardedFile.h"
#include "platform/IniFile.h"
#include "settings/SettingsFolders.h"
#include "settings/SettingsPalette.h"

namespace {

// Runs the list-like pages of the dialog, where edits stay in the controls, and the log viewer,
// which acts at once. Highlights move between the list on panel 14 and the editor on panel 18:
// AddHighlight or EditHighlight opens the editor, HighlightOk stores the entry, and
// HighlightCancel returns to the list. The heading in lblEditText is the state they share, since
// HighlightOk compares it with this text to tell editing from adding. The file pickers go through
// openFile and leave their box alone on an empty result. LoadLog and SearchLog share
// m_searchStart, the place where the next search begins.
const QString editHeading = QStringLiteral("  Edit Highlight Text");

// The chosen file of an open dialog, or "" when cancelled.
QString openFile(QWidget *owner, const QString &title, const QString &folder, const QString &filter,
                 const QString &extension, bool readOnlyShown = false)
{
    // Only the path is returned to the caller; the title, filter, index and flags used for the
    // dialog are dropped.
    QString fileName, fileTitle, chosenFilter = filter;
    bool readOnly = readOnlyShown;
    int index = 1;
    qint32 flags = 0;
    if (!modFile::ShowOpenFileDialog(fileName, fileTitle, true, false, readOnly, !readOnlyShown, chosenFilter, index,
                                     folder, title, extension, owner, flags))
        return QString();
    return fileName;
}

} // namespace

// ---- Highlights ----------------------------------------------------------------------------

void frmSettings::AddHighlight()
{
    // This heading differs from editHeading, and that alone makes HighlightOk append a new entry
    // instead of changing the current one.
    Control<QLabel>(QStringLiteral("lblEditText"))->setText(QStringLiteral("  Add Highlight Text"));
    auto *text = Control<QLineEdit>(QStringLiteral("txtHiLite"));
    text->clear();
    // The starting colour is set directly because PickColor would change a colour slot while panel
    // 18 is not yet up. The field, the text colour and the palette box must all say 1.
    m_editHighlightColor = 1;
    text->setStyleSheet(QStringLiteral("QLineEdit { color: %1; }").arg(PaletteQColor(1).name()));
    m_palette->setSelectedBox(1);
    Panel(18)->show();
    Panel(14)->hide();
    // The palette belongs to the editor here; HighlightCancel hides it again.
    showPalette(true);
    text->setFocus();
}

void frmSettings::EditHighlight()
{
    auto *list = Control<QTreeWidget>(QStringLiteral("lvHiLite"));
    QTreeWidgetItem *item = list->currentItem();
    // Without a current entry there is nothing to load, so the list stays in view.
    if (list->topLevelItemCount() == 0 || !item)
        return;
    // HighlightOk recognises an edit by this exact text, so both must use the same constant.
    Control<QLabel>(QStringLiteral("lblEditText"))->setText(editHeading);
    auto *text = Control<QLineEdit>(QStringLiteral("txtHiLite"));
    text->setText(item->text(0));
    // The palette takes 0 to 31, so a stored "40" becomes 31 and text that is not a number becomes
    // 0.
    m_editHighlightColor = std::clamp(item->text(1).toInt(), 0, 31);
    // The columns are text, colour, flash as "1" or "0", and sound path. HighlightOk writes them
    // in the same order, so a change here needs one there.
    Control<QCheckBox>(QStringLiteral("chkFlashHiLite"))->setChecked(item->text(2) == QLatin1String("1"));
    Control<QLineEdit>(QStringLiteral("txtWavSound"))->setText(item->text(3));
    m_palette->setSelectedBox(m_editHighlightColor);
    Panel(18)->show();
    Panel(14)->hide();
    showPalette(true);
    text->setStyleSheet(QStringLiteral("QLineEdit { color: %1; }").arg(PaletteQColor(m_editHighlightColor).name()));
    text->setFocus();
}

// Stores the editor's input in the list and goes back to it. Empty text stores nothing and just
// closes the editor.
void frmSettings::HighlightOk()
{
    auto *text = Control<QLineEdit>(QStringLiteral("txtHiLite"));
    auto *flash = Control<QCheckBox>(QStringLiteral("chkFlashHiLite"));
    auto *sound = Control<QLineEdit>(QStringLiteral("txtWavSound"));
    if (!text->text().isEmpty()) {
        auto *list = Control<QTreeWidget>(QStringLiteral("lvHiLite"));
        const QStringList columns{text->text(), QString::number(m_editHighlightColor),
                                  flash->isChecked() ? QStringLiteral("1") : QStringLiteral("0"), sound->text()};
        const bool editing = Control<QLabel>(QStringLiteral("lblEditText"))->text() == editHeading;
        // An edit goes back to the list's current item, so the selection must not move while the
        // editor is open.
        QTreeWidgetItem *item = editing ? list->currentItem() : nullptr;
        if (item) {
            for (int c = 0; c < 4; ++c)
                item->setText(c, columns[c]);
        } else if (!editing) {
            item = new QTreeWidgetItem(columns);
            // The list takes ownership of the item. Making it current lets a following edit or
            // removal act on it.
            list->addTopLevelItem(item);
            list->setCurrentItem(item);
        }
        // The inputs are emptied so that the next added highlight does not start with this one's
        // sound or flash setting.
        text->clear();
        sound->clear();
        flash->setChecked(false);
    }
    HighlightCancel();
}

// Swaps the editor for the list without touching either one's contents. HighlightOk also ends
// here, after it has stored the entry.
void frmSettings::HighlightCancel()
{
    Panel(14)->show();
    Panel(18)->hide();
    showPalette(false);
}

void frmSettings::RemoveHighlight()
{
    auto *list = Control<QTreeWidget>(QStringLiteral("lvHiLite"));
    // Taking the item out of the tree passes ownership to the caller, so the delete is what frees
    // it.
    if (QTreeWidgetItem *item = list->currentItem(); item && list->topLevelItemCount() > 0)
        delete list->takeTopLevelItem(list->indexOfTopLevelItem(item));
}

// Plays the path now in the box, before it is stored in any highlight; an empty box plays nothing.
void frmSettings::TestWavFile()
{
    const QString path = Control<QLineEdit>(QStringLiteral("txtWavSound"))->text();
    if (!path.isEmpty())
        chatServices().PlaySound(path);
}

void frmSettings::PickSound(const QString &box)
{
    // The box name does two jobs: it finds the control and picks the dialog title. A line edit not
    // listed here would still work, with an empty title.
    static const QHash<QString, QString> titles{
        {QStringLiteral("txtSoundConsole"), QStringLiteral("Select new Console Sound File")},
        {QStringLiteral("txtSoundChannel"), QStringLiteral("Select new Channel Sound File")},
        {QStringLiteral("txtSoundQuery"), QStringLiteral("Select new Query Sound File")},
        {QStringLiteral("txtSoundBuddy"), QStringLiteral("Select new Buddy Sound File")},
        {QStringLiteral("txtWavSound"), QStringLiteral("Select new Highlight Sound File")}};
    auto *edit = Control<QLineEdit>(box);
    if (!edit)
        return;
    // The current path and the program folder together decide where the picker opens.
    const QString chosen = openFile(this, titles.value(box), SoundPickerFolder(edit->text(), program().ProgramFolder),
                                    QStringLiteral("Wav Files (*.wav)|*.wav"), QStringLiteral("wav"));
    if (!chosen.isEmpty())
        edit->setText(chosen);
}

// ---- Flood exclusions ---------------------------------------------------------------------

void frmSettings::AddExclude()
{
    auto *box = Control<QLineEdit>(QStringLiteral("txtExclude"));
    // Empty input is not added, but the box is still cleared and focused, ready for the next
    // entry.
    if (!box->text().isEmpty())
        Control<QListWidget>(QStringLiteral("lstExclude"))->addItem(box->text());
    box->clear();
    box->setFocus();
}

void frmSettings::RemoveExclude()
{
    auto *list = Control<QListWidget>(QStringLiteral("lstExclude"));
    // In Qt the current item can be unselected, for example after a Ctrl+click, so both are
    // required before it is deleted.
    if (QListWidgetItem *item = list->currentItem(); item && item->isSelected())
        delete list->takeItem(list->row(item));
}

// ---- DCC ----------------------------------------------------------------------------------------

void frmSettings::AutoAcceptReleased()
{
    // Accepting and ignoring files exclude each other, so this clears the ignore box and
    // IgnoreFileReleased does the reverse. Both can be off at the same time.
    Control<QCheckBox>(QStringLiteral("chkIgnoreDCCFile"))->setChecked(false);
}

void frmSettings::IgnoreFileReleased()
{
    Control<QCheckBox>(QStringLiteral("chkAutoAcceptDCC"))->setChecked(false);
}

void frmSettings::AutoGetReleased()
{
    // The router box can be edited only while automatic lookup is unticked; its text is kept
    // either way.
    Control<QLineEdit>(QStringLiteral("txtDCCRouter"))
        ->setEnabled(!Control<QCheckBox>(QStringLiteral("chkAutoGet"))->isChecked());
}

// Adds a file extension to the ignore list after normalising it, checking it and comparing it with
// the entries there. A refusal leaves the text in the box for correction.
void frmSettings::AddIgnoredType()
{
    const QString title = QStringLiteral("Add DCC Ignore File Type");
    auto *box = Control<QLineEdit>(QStringLiteral("txtType"));
    const QString hint = QStringLiteral("Type in the Extension in the Box (No need for '*.' , just the Extension)");
    if (box->text().isEmpty()) {
        ask(hint, Prompter::OkOnly, title);
        return;
    }
    // The normalised text goes back into the box first, so the check, the messages and the added
    // entry all use the same form.
    box->setText(NormalizeIgnoredType(box->text()));
    if (!ValidIgnoredType(box->text())) {
        ask(hint + QStringLiteral("\nAn extension holds letters and digits only."), int(Prompter::OkOnly) + int(Prompter::Critical),
            title);
        return;
    }
    auto *types = Control<QComboBox>(QStringLiteral("CmbType"));
    for (int i = 0; i < types->count(); ++i) {
        // Case is ignored here and entries are added in upper case, so "exe" is refused when "EXE"
        // is listed and is otherwise added as "EXE".
        if (types->itemText(i).compare(box->text(), Qt::CaseInsensitive) == 0) {
            ask(QStringLiteral("The extension ") + box->text() + QStringLiteral(" already is already in the list"),
                int(Prompter::OkOnly) + int(Prompter::Critical), title);
            return;
        }
    }
    types->addItem(box->text().toUpper());
    types->setCurrentIndex(types->count() - 1);
    box->clear();
}

void frmSettings::RemoveIgnoredType()
{
    auto *types = Control<QComboBox>(QStringLiteral("CmbType"));
    // The current index is -1 when nothing is chosen, and then nothing is removed.
    if (types->count() > 0 && types->currentIndex() >= 0)
        types->removeItem(types->currentIndex());
}

void frmSettings::PickReceiveFolder()
{
    auto *box = Control<QLineEdit>(QStringLiteral("txtReceive"));
    // An empty box gets the default folder before browsing, so the picker has a place to start.
    // That text stays even if the user cancels.
    if (box->text().isEmpty())
        box->setText(Ini::Dcc::ReceiveFolder.Default());
    const QString chosen = BrowseForFolder(parentWidget(), QStringLiteral("Select new DCC Receive Folder"), box->text());
    if (chosen.isEmpty())
        return;
    // The chosen folder is tested against the program and profile folders. A refusal is shown with
    // its reason and the box keeps the folder it had.
    if (const QString why = ReceiveFolderRefusal(chosen, program().ProgramFolder, profileFolder()); !why.isEmpty()) {
        ask(why, int(Prompter::OkOnly) + int(Prompter::Critical), QStringLiteral("Setting Receive Folder"));
        return;
    }
    box->setText(chosen);
}

void frmSettings::PickSendFolder()
{
    auto *box = Control<QLineEdit>(QStringLiteral("txtSend"));
    // As with the receive folder, an empty box is filled before browsing and keeps the text on
    // cancel, here with the program folder.
    if (box->text().isEmpty())
        box->setText(program().ProgramFolder);
    const QString chosen = BrowseForFolder(parentWidget(), QStringLiteral("Select new DCC Send Folder"), box->text());
    if (!chosen.isEmpty())
        box->setText(chosen);
}

void frmSettings::ScannerPresetChosen(int index)
{
    auto *scan = Control<QComboBox>(QStringLiteral("cmbScan"));
    // The command line travels as the item's data, apart from its visible text. An entry without
    // data, or index -1, gives an empty string and leaves the user's line alone.
    const QString line = scan->itemData(index).toString();
    if (!line.isEmpty())
        Control<QLineEdit>(QStringLiteral("txtVirusScan"))->setText(line);
}

// Programs here carry no ".exe" and no drive "c:\": the search starts where
// installed programs live and shows every file.
void frmSettings::FindScanner()
{
    const QString chosen = openFile(this, QStringLiteral("Find Virus Scanner"), QStringLiteral("/usr/bin"),
                                    QStringLiteral("Programs (*)|*"), QString(), true);
    // The box holds a command line rather than a bare path, so the picked file goes through
    // ScannerCommandLine first.
    if (!chosen.isEmpty())
        Control<QLineEdit>(QStringLiteral("txtVirusScan"))->setText(ScannerCommandLine(chosen));
}

void frmSettings::PickAuthorityFile()
{
    auto *box = Control<QLineEdit>(QStringLiteral("txtSSLAuthorityFile"));
    // Browsing starts beside the file already named: "/etc/ssl/ca.pem" opens "/etc/ssl". A blank
    // box starts in the home folder.
    const QString folder = box->text().trimmed().isEmpty() ? QDir::homePath() : QFileInfo(box->text().trimmed()).absolutePath();
    const QString chosen = openFile(this, QStringLiteral("Choose Trusted Certificate Authorities"), folder,
                                    QStringLiteral("PEM Certificates (*.pem *.crt)|*.pem;*.crt|All Files (*)|*"),
                                    QString(), true);
    if (!chosen.isEmpty())
        box->setText(chosen);
}

// ---- Log viewer ----------------------------------------------------------------------------------

bool frmSettings::LoadLog(const QString &path)
{
    // Qt keeps override cursors on a stack, so the restore at the end must be reached on every
    // path; a return added in between would leave the wait cursor on.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const GuardedFile::Result file = GuardedFile::readReported(path, GuardedFile::ListCap);
    const bool ok = file.ok();
    if (ok) {
        QString text;
        // Decoding is done line by line, so one line's encoding does not affect how the others are
        // read.
        for (const QByteArray &line : file.bytes.split('\n'))
            text += IniFile::decodeLine(line) + QLatin1Char('\n');
        // The loop adds one newline too many. "a\nb" splits into two lines and is built as
        // "a\nb\n", so the last character goes; an empty file ends as empty text.
        text.chop(1);
        Control<QPlainTextEdit>(QStringLiteral("txtLogs"))->setPlainText(text);
        // Old positions mean nothing in the new text, so searching starts from the top. After a
        // failed read the old text and position both stay.
        m_searchStart = 0;
    } else if (file.status == GuardedFile::Status::Missing) {
        // A refused file has its line already.
        LogError(QStringLiteral("frmSettings"), QStringLiteral("cmdChoose_Click"), 0,
                 QStringLiteral("Could not read %1").arg(path));
    }
    QApplication::restoreOverrideCursor();
    return ok;
}

void frmSettings::ChooseLog()
{
    const QString chosen = openFile(this, QStringLiteral("Choose Log File"), program().ProgramFolder + QStringLiteral("logs"),
                                    QStringLiteral("Log Files (*.txt)|*.txt"), QStringLiteral("txt"));
    // The result is not needed, since a failed load has already been reported.
    if (!chosen.isEmpty())
        LoadLog(chosen);
}

// Selects the next match after the previous one, ignoring case, and tells the user when there is
// none.
void frmSettings::SearchLog()
{
    auto *view = Control<QPlainTextEdit>(QStringLiteral("txtLogs"));
    const QString typed = Control<QLineEdit>(QStringLiteral("TxtSearch"))->text();
    if (!typed.isEmpty()) {
        // Spaces around the search text are ignored. Text made up of spaces alone leaves nothing
        // to look for and counts as not found, whereas an empty box shows no message.
        const QString needle = typed.trimmed();
        const QString text = view->toPlainText();
        const qsizetype at = needle.isEmpty() ? -1 : text.indexOf(needle, m_searchStart, Qt::CaseInsensitive);
        if (at >= 0) {
            QTextCursor cursor(view->document());
            cursor.setPosition(int(at));
            // KeepAnchor holds the first position, so the match ends up selected from its first
            // character to its last.
            cursor.setPosition(int(at + needle.size()), QTextCursor::KeepAnchor);
            view->setTextCursor(cursor);
            // Moving on by one rather than by the match length finds overlapping hits: "aa" in
            // "aaa" is found at 0 and then at 1. A miss leaves the position unchanged.
            m_searchStart = int(at) + 1;
        } else {
            ask(QStringLiteral("'") + typed + QStringLiteral("' not found"), int(Prompter::OkOnly) + int(Prompter::Information),
                QStringLiteral("Velmora - Search for: ") + typed);
        }
    }
    // The message box may have taken the activation, so the dialog and the log view get it back,
    // which also shows the selection as active.
    activateWindow();
    view->setFocus();
}

void frmSettings::OpenLogExternally()
{
    const QString chosen =
        openFile(this, QStringLiteral("Choose Log File for External Viewer"), program().ProgramFolder + QStringLiteral("logs"),
                 QStringLiteral("Log Files (*.txt)|*.txt"), QStringLiteral("txt"));
    if (chosen.isEmpty())
        return;
    const QString viewer = ReadKey(program().MainIniPath, Ini::Main::ExternalViewer).trimmed();
    // The path is one argument, never part of a command line (a log's name
    // holds channel and nick names from the network). notepad.exe, the old
    // default, does not exist here: the desktop's handler takes its place.
    if (viewer.isEmpty() || viewer == QLatin1String("xdg-open") ||
        viewer.compare(QLatin1String("notepad.exe"), Qt::CaseInsensitive) == 0) {
        // Setting a hook returns the one before it, so the current opener is read by swapping in
        // an empty one. It must be put back at once, or later link openings would find no hook.
        UrlOpenerHook open = setUrlOpenerHook({});
        setUrlOpenerHook(open);
        if (!open(QUrl::fromLocalFile(chosen)))
            LogError(QStringLiteral("frmSettings"), QStringLiteral("cmdExternal_Click"), 0,
                     QStringLiteral("Nothing opened %1").arg(chosen));
        return;
    }
    // The setting may carry options: "kate -n" gives the program "kate" with the argument "-n",
    // and the log path follows as the last argument, so spaces in its name do no harm.
    QStringList arguments = QProcess::splitCommand(viewer);
    // From here on this local string hides the program() function, so code that needs the
    // program's record must come before it.
    const QString program = arguments.isEmpty() ? viewer : arguments.takeFirst();
    arguments << chosen;
    // The viewer runs on its own and outlives the dialog; a false result means it could not be
    // started.
    if (!QProcess::startDetached(program, arguments))
        LogError(QStringLiteral("frmSettings"), QStringLiteral("cmdExternal_Click"), 0,
                 QStringLiteral("Could not start %1").arg(program));
}
