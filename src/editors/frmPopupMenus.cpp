/*
 * Runs one editor window whose two tabs share a single text box: the popup menu files on tab 1 and
 * the script files on tab 2. Before text is replaced, ConfirmDrop asks if m_textChanged is set; a
 * file then comes in through ShowTextLoaded, and SavePopup or SaveScript writes it back with the
 * line ending it was read with. lblFile is state as well as display: the part after its colon is
 * the name that RefreshViewMenu and RemoveScript work with. m_scriptFile holds the path a script
 * save writes to, and is emptied when the text stops belonging to that file. Script saves also
 * keep the "Scripts" list in the main ini file in step, and the script engine sees changes only
 * after LoadScriptingInfo.
 */
#include "editors/frmPopupMenus.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QRegularExpression>
#include <QTextBlock>
#include <QVBoxLayout>

#include "core/ErrorLog.h"
#include "core/FileDialogs.h"
#include "core/IniHelpers.h"
#include "core/IrcHelpers.h"
#include "core/Program.h"
#include "core/Services.h"
#include "editors/EditorFiles.h"
#include "editors/EditorTextBox.h"
#include "editors/ScriptAddins.h"
#include "editors/EditorShortcuts.h"
#include "editors/ScriptHighlighter.h"
#include "menus/PopupMenuSet.h"
#include "platform/GuardedFile.h"
#include "scripting/IdentifierFiles.h"
#include "scripting/ScriptHost.h"
#include "scripting/ScriptSetup.h"
#include "windows/Twips.h"
#include "windows/gnTab.h"

namespace {

// Passed to Guarded and LogError as the source of an error, next to the name of the procedure.
const QString frmPopupMenusModule = QStringLiteral("frmPopupMenus");
const QString ChangedText = QStringLiteral("Changes have been made, but not saved, do you wish to continue?");
// NoScripts and NoProcedures are more than captions: RemoveScript, OpenListedScript and
// JumpToProcedure compare an item's text with them to tell the placeholder from a real entry, so
// the items and the checks must go on using the same constants.
const QString NoScripts = QStringLiteral("No Scripts Loaded");
const QString NoProcedures = QStringLiteral("No Subs/Functions");
const QString NoneLoaded = QStringLiteral("None Loaded");

// Splits at the first colon, so "Editing:tools.vel" gives "tools.vel", while "File:", "Editing:"
// and a text with no colon all give an empty string. Callers read the name of the open file back
// from lblFile this way.
QString afterColon(const QString &text)
{
    const int colon = text.indexOf(QLatin1Char(':'));
    return colon < 0 ? QString() : text.mid(colon + 1);
}

int askPopups(const QString &text, int style, const QString &title)
{
    return prompter().MessageBox(text, style, title);
}

// The names are appended without a separator, so ScriptsFolder() has to end in one. The other
// paths built from it here rely on the same.
QString snippetPath(bool events)
{
    return ScriptsFolder() + (events ? QStringLiteral("events.ini") : QStringLiteral("commands.ini"));
}

} // namespace

// The text box and labels come first, then the signal connections, then the menus, and the tabs
// last: TabChanged reaches into the menus, the popup items and the labels, so all of them must
// exist before a tab can become the selected one.
frmPopupMenus::frmPopupMenus(QWidget *owner) : QWidget(owner, Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("frmPopupMenus"));
    setWindowTitle(QStringLiteral("PopupMenu / Script Editor"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    m_bar = new QMenuBar(this);
    // Given to the layout as its menu bar rather than added as a widget, so it stays on top and
    // takes no place among the rows below.
    layout->setMenuBar(m_bar);

    gnPopups = new gnTab(this);
    gnPopups->setObjectName(QStringLiteral("gnPopups"));
    gnPopups->setFixedHeight(23);
    QFont tabFont(QStringLiteral("MS Sans Serif"));
    tabFont.setPointSizeF(8.25);
    gnPopups->setFont(tabFont);
    gnPopups->setActiveTabBackColor(gnTab::SysHighlight);
    gnPopups->setActiveTabTextColor(gnTab::SysHighlightText);
    gnPopups->setSeperatorLineColor(gnTab::SysAppWorkspace);
    layout->addWidget(gnPopups);

    auto *labels = new QHBoxLayout;
    lblFile = new QLabel(QStringLiteral("File:"), this);
    lblFile->setObjectName(QStringLiteral("lblFile"));
    lblLineNumber = new QLabel(QStringLiteral("Line 1/1:Column 0"), this);
    lblLineNumber->setObjectName(QStringLiteral("lblLineNumber"));
    lblLineNumber->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    labels->addWidget(lblFile, 1);
    labels->addWidget(lblLineNumber, 1);
    layout->addLayout(labels);

    txtPopups = new EditorTextBox(this);
    txtPopups->setObjectName(QStringLiteral("txtPopups"));
    QFont mono(QStringLiteral("Monospace"));
    mono.setStyleHint(QFont::TypeWriter);
    txtPopups->setFont(mono);
    layout->addWidget(txtPopups, 1);

    picSyntax = new QLabel(this);
    picSyntax->setObjectName(QStringLiteral("picSyntax"));
    picSyntax->setTextFormat(Qt::RichText);
    picSyntax->setMinimumHeight(20);
    picSyntax->hide();
    layout->addWidget(picSyntax);

    // Unsaved means the text differs: a key that changes nothing (an arrow,
    // Ctrl+C, or the S of the Ctrl+S that has just saved) would make the
    // window claim changes that were never made.
    connect(txtPopups, &EditorTextBox::Edited_, this, [this] { m_textChanged = true; });
    // The help line is looked up only after a space or backspace, when a word has just been ended
    // or reopened. If the word has no help, the line keeps what it showed before.
    connect(txtPopups, &EditorTextBox::KeyReleased, this, [this](int key) {
        UpdateLineLabel();
        if (key != Qt::Key_Space && key != Qt::Key_Backspace)
            return;
        const int caret = txtPopups->textCursor().position();
        if (const auto help = SyntaxHelpMarkup(WordAtCaret(txtPopups->Text(), caret)))
            picSyntax->setText(SyntaxHelpHtml(*help));
    });
    connect(txtPopups, &EditorTextBox::MouseReleased, this, [this] { UpdateLineLabel(); });
    // The index counts from 1: 1 is Popups and 2 is Scripts, the same numbers that Open,
    // SelectType and m_currentTab use.
    connect(gnPopups, &gnTab::Change, this, [this](int index, const QString &, const QString &) {
        Guarded(frmPopupMenusModule, QStringLiteral("Popups_Change:"), [&] { TabChanged(index); });
    });

    buildMenus();
    KeepOwnShortcuts(this);
    gnPopups->AddTab(QStringLiteral("Popup Menus"), QStringLiteral("Popups"), QStringLiteral("The Popup Menu Editor"));
    gnPopups->AddTab(QStringLiteral("Script Editor"), QStringLiteral("Scripts"), QStringLiteral("The Script Editor"));
    // The designed size, or what the menu bar and labels need in this font.
    resize(QSize(TwipsToPixelsX(this, 7650), TwipsToPixelsY(this, 4980)).expandedTo(minimumSizeHint()));
}

frmPopupMenus::~frmPopupMenus() = default;

QAction *frmPopupMenus::Item(const QString &name) const
{
    // Searches by object name through all descendants, which is needed because the actions belong
    // to their menus and not to the window itself. An unknown name gives null, and the callers in
    // this class use the result unchecked, so a name changed in buildMenus must be changed in them
    // too.
    return findChild<QAction *>(name);
}

QList<QAction *> frmPopupMenus::ListItems(const QString &menu) const
{
    // An unknown menu name gives an empty list. A known menu without real entries still returns
    // its one placeholder item, so a count of 1 does not prove that something is loaded.
    QMenu *m = menu == QLatin1String("mnuScript")      ? m_viewScript
               : menu == QLatin1String("mnuFunctions") ? m_functions
               : menu == QLatin1String("mnuEvent")     ? m_events
               : menu == QLatin1String("mnuCommand")   ? m_commands
                                                       : nullptr;
    return m ? m->actions() : QList<QAction *>();
}

QString frmPopupMenus::FileLabel() const { return lblFile->text(); }
QString frmPopupMenus::LineLabel() const { return lblLineNumber->text(); }
QString frmPopupMenus::SyntaxText() const { return picSyntax->text(); }

void frmPopupMenus::buildMenus()
{
    // Creates one menu entry. The name serves twice: as the object name that Item() finds, and as
    // the procedure name Guarded receives when the entry runs. The shortcut context is the window,
    // so the key works while the text box has the focus.
    const auto add = [this](QMenu *menu, const char *name, const QString &caption, const QKeySequence &key,
                            std::function<void()> run) {
        QAction *a = menu->addAction(caption);
        a->setObjectName(QLatin1String(name));
        a->setShortcut(key);
        a->setShortcutContext(Qt::WindowShortcut);
        const QString procedure = QLatin1String(name);
        connect(a, &QAction::triggered, this, [procedure, run] { Guarded(frmPopupMenusModule, procedure, run); });
        return a;
    };
    m_scripts = m_bar->addMenu(QStringLiteral("&Main"));
    add(m_scripts, "mnuLoadScript", QStringLiteral("Load Script File..."), QKeySequence(Qt::CTRL | Qt::Key_L),
        [this] { LoadScript(); });
    add(m_scripts, "mnuNewScript", QStringLiteral("New Script File"), QKeySequence(Qt::CTRL | Qt::Key_N),
        [this] { NewScript(); });
    add(m_scripts, "mnuSaveScript", QStringLiteral("Save Script File"), QKeySequence(Qt::CTRL | Qt::Key_S),
        [this] { SaveScript(); });
    m_scripts->addSeparator();
    add(m_scripts, "mnuRemoveScript", QStringLiteral("Remove Script"), {}, [this] { RemoveScript(); });
    m_scripts->addSeparator();
    add(m_scripts, "mnuLoadAddin", QStringLiteral("Load Script Addin"), {}, [this] { LoadAddinFile(); });
    add(m_scripts, "mnuRemoveAddin", QStringLiteral("Remove Addin"), {}, [this] { RemoveAddinFile(); });
    m_scripts->addSeparator();
    // m_globalScript is what counts, and the check mark is set from it. Switching it writes
    // nothing by itself: the choice reaches the ini file with the next SaveScript, as the
    // ":global" suffix of the script's entry.
    QAction *global = add(m_scripts, "mnuGlobalScript", QStringLiteral("Make Script Global"), {}, [this] {
        m_globalScript = !m_globalScript;
        Item(QStringLiteral("mnuGlobalScript"))->setChecked(m_globalScript);
    });
    global->setCheckable(true);
    m_scripts->addSeparator();
    QAction *highlight = add(m_scripts, "mnuScripthighlight", QStringLiteral("Script Highlighting"), {}, [this] {
        // The action has already flipped its check.
        const bool on = Item(QStringLiteral("mnuScripthighlight"))->isChecked();
        WriteINI(program().MainIniPath, QStringLiteral("View Settings"), QStringLiteral("ScriptHighlight"),
                 on ? QStringLiteral("1") : QStringLiteral("0"));
        // The text on screen keeps its colours; the whole text is coloured
        // (or not) when a script is next opened, typing follows at once.
        ApplyHighlighting();
    });
    highlight->setCheckable(true);
    add(m_scripts, "mnuReset", QStringLiteral("Reset All Scripts"), {}, [this] { ResetScripts(); });
    m_scripts->addSeparator();
    add(m_scripts, "mnuUpdateScripts", QStringLiteral("Update Scripts"), {}, [this] { UpdateScripts(false); });
    add(m_scripts, "mnuLoadScripts", QStringLiteral("Close and Update Scripts"), QKeySequence(Qt::CTRL | Qt::Key_W),
        [this] { UpdateScripts(true); });

    m_popups = m_bar->addMenu(QStringLiteral("&Popups"));
    // Each entry captures its own index by value. The items are checkable but in no exclusive
    // group, so ChoosePopup itself has to see to it that only one stays checked.
    for (int i = 0; i < PopupEntryCount; ++i) {
        const QByteArray name = "mnuPopup" + QByteArray::number(i);
        m_popupItems[i] = add(m_popups, name.constData(), PopupEntryCaption(i), {}, [this, i] { ChoosePopup(i); });
        m_popupItems[i]->setCheckable(true);
    }
    m_popups->addSeparator();
    add(m_popups, "mnuSave", QStringLiteral("Save Current Menu"), {}, [this] { SavePopup(); });
    add(m_popups, "mnuExit", QStringLiteral("Exit"), {}, [this] { close(); });

    // The text box's own edits, as its keys make them, and the caret label
    // after each. The changed mark follows the text, not the key: Copy and
    // Select All leave it as it was.
    QMenu *edit = m_bar->addMenu(QStringLiteral("&Edit"));
    add(edit, "mnuUndo", QStringLiteral("Undo"), {}, [this] {
        txtPopups->undo();
        UpdateLineLabel();
    });
    edit->addSeparator();
    add(edit, "mnuCut", QStringLiteral("Cut"), {}, [this] {
        txtPopups->cut();
        UpdateLineLabel();
    });
    add(edit, "mnuCopy", QStringLiteral("Copy"), {}, [this] {
        txtPopups->copy();
        UpdateLineLabel();
    });
    add(edit, "mnuPaste", QStringLiteral("Paste"), {}, [this] {
        txtPopups->paste();
        UpdateLineLabel();
    });
    add(edit, "mnuSelectAll", QStringLiteral("Select All"), {}, [this] {
        txtPopups->selectAll();
        UpdateLineLabel();
    });
    edit->addSeparator();
    add(edit, "mnuClear", QStringLiteral("Clear"), {}, [this] {
        // The text is gone: a later Save must not write the empty box over
        // the script it came from.
        const bool changed = m_textChanged;
        // The changed flag is put back to what it was before the load, so clearing neither creates
        // nor removes unsaved work. With m_scriptFile empty, the next SaveScript with text in the
        // box asks for a file name.
        txtPopups->LoadText(QString());
        m_textChanged = changed;
        m_scriptFile.clear();
    });
    edit->addSeparator();
    add(edit, "mnuFind", QStringLiteral("Find"), QKeySequence(Qt::CTRL | Qt::Key_F), [this] { Find(); });
    add(edit, "mnuFindNext", QStringLiteral("Find Next"), QKeySequence(Qt::Key_F3), [this] { FindNext(); });

    m_run = m_bar->addMenu(QStringLiteral("&Run"));
    add(m_run, "mnuRunScript", QStringLiteral("Run a Script Command"), {}, [this] { RunScriptCommand(); });
    m_viewScript = m_bar->addMenu(QStringLiteral("&Script Files"));
    m_functions = m_bar->addMenu(QStringLiteral("&Functions"));
    m_events = m_bar->addMenu(QStringLiteral("Script E&vents"));
    m_commands = m_bar->addMenu(QStringLiteral("Script &Commands"));
    // Each list menu starts with a placeholder and gets one again whenever a refresh finds
    // nothing, so the menu never opens empty.
    m_viewScript->addAction(NoScripts);
    m_functions->addAction(NoProcedures);
    m_events->addAction(NoneLoaded);
    m_commands->addAction(NoneLoaded);
    // One connection on the menu serves all its items, since they are thrown away and rebuilt at
    // each refresh. An item is identified by its position, which the handlers look up again in the
    // same list of actions.
    connect(m_viewScript, &QMenu::triggered, this, [this](QAction *a) {
        Guarded(frmPopupMenusModule, QStringLiteral("mnuScript:"), [&] { OpenListedScript(int(m_viewScript->actions().indexOf(a))); });
    });
    connect(m_functions, &QMenu::triggered, this, [this](QAction *a) {
        JumpToProcedure(int(m_functions->actions().indexOf(a)));
    });
    connect(m_events, &QMenu::triggered, this, [this](QAction *a) {
        Guarded(frmPopupMenusModule, QStringLiteral("mnuEvent_Click"), [&] { InsertSnippet(true, int(m_events->actions().indexOf(a))); });
    });
    connect(m_commands, &QMenu::triggered, this, [this](QAction *a) {
        Guarded(frmPopupMenusModule, QStringLiteral("mnuCommand_Click"),
                [&] { InsertSnippet(false, int(m_commands->actions().indexOf(a))); });
    });

    QMenu *help = m_bar->addMenu(QStringLiteral("Help"));
    add(help, "mnuHelpScript", QStringLiteral("Help with Scripts"), {},
        [this] { HelpTopic(1004, QStringLiteral("/pages/help5/scripting.htm")); });
    add(help, "mnuHelpPopup", QStringLiteral("Help for PopupMenus"), {},
        [this] { HelpTopic(1015, QStringLiteral("/pages/help5/popups.htm")); });
    add(help, "mnuMSDNScript", QStringLiteral("VBScript Help"), {},
        [this] { HelpTopic(1012, QStringLiteral("https://www.w3schools.com/vbscript/default.asp")); });
}

void frmPopupMenus::HelpTopic(int context, const QString &page)
{
    // ShowHelp is a callback that may be unset; the user then gets a line of text in place of the
    // help page.
    if (ShowHelp)
        ShowHelp(context, page);
    else
        AddTextCurrent(QStringLiteral("* Help is not available"), program().CurrentServerKey, program().ColorSlots[11], 4);
}

void frmPopupMenus::Refuse(const QString &text, const QString &title)
{
    // The box has only an OK button, so its answer is ignored. Callers still have to return by
    // themselves after a refusal.
    askPopups(text, BoxStyle(Prompter::OkOnly, Prompter::Critical), title);
}

// ---- Opening, tabs and layout -------------------------------------------------

void frmPopupMenus::Open(int tab)
{
    // closeEvent clears m_loaded, so the state is built afresh the first time the window opens
    // after a close. Opening it while it is already loaded only switches the tab and brings it to
    // the front, and the text stays.
    if (!m_loaded)
        Guarded(frmPopupMenusModule, QStringLiteral("Form_Load"), [&] { Load(); });
    m_selected = tab;
    // m_placed is never cleared here, so later openings leave the window where the user moved it.
    // The position is the main window's centre less half the editor's size: with a centre of (800,
    // 500) and an editor of 510 by 332, whose own centre is (254, 165), it moves to (546, 335).
    if (!m_placed && parentWidget()) {
        // First shown centred on the main window.
        m_placed = true;
        move(parentWidget()->frameGeometry().center() - rect().center());
    }
    // Selecting another tab can bring up the question about unsaved changes, and the user may
    // refuse. The check that follows therefore reads m_currentTab, the tab really in force, and
    // not the tab asked for.
    SelectType(tab);
    // The Popups tab never opens on an empty box: the console's menu until
    // the user picks another (text typed with no menu chosen could not be
    // saved anywhere).
    if (m_currentTab == 1 && CheckedPopup() < 0 && !m_textChanged)
        ChoosePopup(0);
    show();
    raise();
    activateWindow();
}

void frmPopupMenus::Load()
{
    // Set before the work is done, so a load that stops half way is not tried again until the
    // window has been closed.
    m_loaded = true;
    for (QMenu *m : {m_scripts, m_run, m_viewScript, m_functions, m_events, m_commands})
        m->menuAction()->setVisible(false);
    // With no entry checked, CheckedPopup() gives -1, which is what lets Open choose entry 0 after
    // a fresh load.
    for (QAction *a : m_popupItems)
        a->setChecked(false);
    txtPopups->LoadText(QString());
    m_textChanged = false;
    lblFile->setText(QStringLiteral("File:"));
    lblLineNumber->setText(QStringLiteral("Line 1/1:Column 0"));
    m_currentTab = 1;
    m_functions->clear();
    m_functions->addAction(NoProcedures);
    RefreshViewMenu();
    RefreshSnippetMenu(true);
    RefreshSnippetMenu(false);
    // "1" is the default, so highlighting is on when the setting is absent from the ini file.
    const QString value =
        ReadINI(program().MainIniPath, QStringLiteral("View Settings"), QStringLiteral("ScriptHighlight"), QStringLiteral("1"));
    const std::optional<bool> highlight = IniFlag(value);
    if (!highlight) {
        // Not a truth value: the check stays as it was, and the layout waits
        // for the next resize.
        LogError(frmPopupMenusModule, QStringLiteral("Form_Load"), 13,
                 QStringLiteral("Type mismatch: ScriptHighlight \"%1\"").arg(value));
        return;
    }
    Item(QStringLiteral("mnuScripthighlight"))->setChecked(*highlight);
    Layout();
}

void frmPopupMenus::SelectType(int tab)
{
    // The keys must match those given to AddTab. Any number other than 1 or 2 leaves the selected
    // tab alone.
    if (tab == 1)
        gnPopups->setSelectedTab(QStringLiteral("Popups"));
    else if (tab == 2)
        gnPopups->setSelectedTab(QStringLiteral("Scripts"));
}

bool frmPopupMenus::ConfirmDrop()
{
    // True means the text may be replaced. It never clears m_textChanged, so the caller must do
    // that once it really drops the text, or the next check asks again.
    if (!m_textChanged)
        return true;
    const QString label = lblFile->text();
    // The question can name a file when the label has text and, on the script tab, when
    // m_scriptFile is set too. A new script has the label "Editing:" but no file, so it goes on to
    // the "not saved to a file" question below.
    if (!label.isEmpty() && (m_currentTab != 2 || !m_scriptFile.isEmpty()))
        return askPopups(ChangedText, BoxStyle(Prompter::YesNo, Prompter::Exclamation),
                   QStringLiteral("Changes made to ") + afterColon(label)) == Prompter::Yes;
    // Only blanks are trimmed: a line break counts as text.
    static const QRegularExpression blanks(QStringLiteral("\\A *\\z"));
    // Blank text goes without a question only while the label is empty as well. Two spaces under
    // an empty label are dropped silently; the same two spaces in a new script, labelled
    // "Editing:", are asked about.
    if (blanks.match(txtPopups->Text()).hasMatch() && label.isEmpty())
        return true;
    return askPopups(QStringLiteral("You have not saved this to a file, do you wish to continue?"),
               BoxStyle(Prompter::YesNo, Prompter::Exclamation), QStringLiteral("No File Saved")) == Prompter::Yes;
}

void frmPopupMenus::TabChanged(int index)
{
    // Change arrives when the tab has already switched, so a refusal has to switch it back, and
    // that raises Change again. Say tab 2 has changes and the user clicks tab 1 but answers No:
    // the first call selects "Scripts" and returns, and the nested call with index 2 skips the
    // question because of m_revertingTab, sets m_currentTab to 2, clears the flag and leaves
    // before the text is touched.
    if (m_textChanged && !m_revertingTab && !ConfirmDrop()) {
        m_revertingTab = true;
        gnPopups->setSelectedTab(m_currentTab == 1 ? QStringLiteral("Popups") : QStringLiteral("Scripts"));
        return;
    }
    m_currentTab = index;
    if (m_revertingTab) {
        m_revertingTab = false;
        return;
    }
    // From here on the old text is given up. The changed flag is now off, so the ChoosePopup call
    // further down opens its file without asking a second time.
    ResetText();
    RefreshViewMenu();
    const bool scripts = index == 2;
    m_popups->menuAction()->setVisible(!scripts);
    for (QMenu *m : {m_scripts, m_run, m_viewScript, m_functions, m_events, m_commands})
        m->menuAction()->setVisible(scripts);
    // A hidden menu's shortcuts would still fire (Ctrl+S saving the popup
    // text as a script).
    for (QAction *a : m_scripts->actions())
        a->setEnabled(scripts);
    // The syntax help belongs to scripts, so it is hidden with the popup tab and starts empty on
    // the script tab.
    picSyntax->setVisible(scripts);
    picSyntax->clear();
    ApplyHighlighting();
    Layout();
    if (scripts) {
        // An empty label means that no script is open: RemoveScript does nothing then, and
        // ConfirmDrop lets blank text go unasked.
        lblFile->clear();
        lblLineNumber->clear();
    } else {
        // Returning to this tab reads the popup checked earlier from its file again, or entry 0 if
        // none was checked.
        const int checked = CheckedPopup();
        ChoosePopup(checked >= 0 ? checked : 0);
    }
}

void frmPopupMenus::EmptyScriptTab()
{
    // The state after a script or add-in was removed. The label must be set before
    // RefreshViewMenu, which checks the item named after the label's colon; "Editing:" leaves an
    // empty name there, so no script is checked.
    txtPopups->LoadText(QString());
    m_textChanged = false;
    lblFile->setText(QStringLiteral("Editing:"));
    lblLineNumber->clear();
    m_scriptFile.clear();
    RefreshViewMenu();
}

void frmPopupMenus::ResetText()
{
    txtPopups->LoadText(QString());
    m_textChanged = false;
    // Text that no longer comes from the script must never be saved over it.
    m_scriptFile.clear();
    // The ending that a save will write. It holds for text begun here, until ShowTextLoaded
    // replaces it with the one found in a file.
    m_lineEnd = QStringLiteral("\r\n");
}

void frmPopupMenus::ApplyHighlighting()
{
    // Colouring while typing needs both the script tab and the checked menu item, so popup files
    // stay plain whatever the setting. It has to be called again after either of the two changes.
    txtPopups->setScriptTyping(m_currentTab == 2 && Item(QStringLiteral("mnuScripthighlight"))->isChecked());
}

void frmPopupMenus::Layout()
{
    // The box layout keeps every size at zero or above, also in a tiny window.
    updateGeometry();
}

void frmPopupMenus::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    Layout();
}

void frmPopupMenus::closeEvent(QCloseEvent *event)
{
    // Ignoring the event keeps the window open with its text. Once the close is accepted,
    // everything tied to the text is reset, and the cleared m_loaded makes the next Open go
    // through Load.
    if (!ConfirmDrop()) {
        event->ignore();
        return;
    }
    txtPopups->LoadText(QString());
    m_textChanged = false;
    m_scriptFile.clear();
    m_loaded = false;
    event->accept();
}

QString frmPopupMenus::KeepForRecovery()
{
    // Beside the file being edited; text never saved goes to the scripts
    // folder as "untitled".
    QString file = m_currentTab == 2 ? m_scriptFile : PopupEntryPath(CheckedPopup());
    if (file.isEmpty())
        file = ScriptsFolder() + QStringLiteral("untitled");
    // The copy takes the text and the line ending in use, just as a normal save would. An empty
    // return value tells the caller that no copy was made, with the reason in the error log. The
    // changed flag is cleared, so a close that follows asks nothing.
    QString error;
    const QString kept = WriteRecoveryCopy(file, {txtPopups->Text(), m_lineEnd}, &error);
    LogError(frmPopupMenusModule, QStringLiteral("Form_Unload"), kept.isEmpty() ? 75 : 0,
             kept.isEmpty() ? QStringLiteral("The unsaved text could not be kept: ") + error
                            : QStringLiteral("The unsaved text was kept in ") + kept);
    m_textChanged = false;
    return kept;
}

void frmPopupMenus::UpdateLineLabel()
{
    lblLineNumber->setText(txtPopups->LineLabel());
}

void frmPopupMenus::ShowTextLoaded(const QString &text, const QString &lineEnd)
{
    // Text and line ending belong together: the box holds the text, m_lineEnd remembers the file's
    // ending, and a later save hands both to WriteEditorFile. The caller sets lblFile and, for
    // scripts, m_scriptFile.
    txtPopups->LoadText(text);
    m_lineEnd = lineEnd;
    m_textChanged = false;
    UpdateLineLabel();
    txtPopups->setFocus();
}

// ---- Find -----------------------------------------------------------------------

bool frmPopupMenus::SearchFrom(int start)
{
    // Looks for the trimmed text without regard to case, from the given position to the end and
    // not round to the start. An input of only blanks trims to nothing, which indexOf would find
    // anywhere, so it is reported as not found.
    const QString wanted = m_findText.trimmed();
    const int at = int(txtPopups->Text().indexOf(wanted, start, Qt::CaseInsensitive));
    if (wanted.isEmpty() || at < 0) {
        askPopups(QLatin1Char('\'') + m_findText + QStringLiteral("' not found"), BoxStyle(Prompter::OkOnly, Prompter::Information),
            QStringLiteral("Scripts - Search for: ") + m_findText);
        return false;
    }
    // The index into Text() is used directly as a document position, which holds as long as Text()
    // has exactly one character for each line break. The second setPosition keeps the anchor, so
    // the match ends up selected.
    QTextCursor c = txtPopups->textCursor();
    c.setPosition(at);
    c.setPosition(at + int(wanted.size()), QTextCursor::KeepAnchor);
    txtPopups->setTextCursor(c);
    // The next search starts one character after the start of this match, not after its end, so
    // overlapping matches are found: "aa" in "aaaa" is found at 0, 1 and 2. A failed search leaves
    // the position as it was.
    m_findStart = at + 1;
    txtPopups->setFocus();
    return true;
}

void frmPopupMenus::Find()
{
    // The old search is forgotten before the question, so after a cancel there is nothing to
    // repeat and F3 asks for a text again.
    m_findText.clear();
    m_findStart = 0;
    const std::optional<QString> answer = prompter().InputBox(QStringLiteral("Find What"), QStringLiteral("Find"), QString());
    if (!answer || answer->isEmpty())
        return;
    m_findText = *answer;
    SearchFrom(m_findStart);
    // Found or not, the text box takes the focus back.
    activateWindow();
    txtPopups->setFocus();
}

void frmPopupMenus::FindNext()
{
    if (m_findText.isEmpty()) {
        Find();
        return;
    }
    SearchFrom(m_findStart);
}

// ---- Popup files ------------------------------------------------------------------

int frmPopupMenus::CheckedPopup() const
{
    // Gives -1 when nothing is checked, as after Load. ChoosePopup keeps at most one entry
    // checked, so the first one found is the open one.
    for (int i = 0; i < PopupEntryCount; ++i) {
        if (m_popupItems[i]->isChecked())
            return i;
    }
    return -1;
}

void frmPopupMenus::ChoosePopup(int index)
{
    if (index < 0 || index >= PopupEntryCount)
        return;
    // The item flipped its own check when clicked; the question decides.
    const int before = [&] {
        for (int i = 0; i < PopupEntryCount; ++i) {
            if (i != index && m_popupItems[i]->isChecked())
                return i;
        }
        return -1;
    }();
    if (!ConfirmDrop()) {
        // After a refusal the check goes back to the popup still open. With 2 open and 5 clicked,
        // both are checked at this point and only 2 remains so. A click on the open entry itself
        // has just unchecked it; no other is checked then, "before" is -1, and the entry gets its
        // check back.
        for (int i = 0; i < PopupEntryCount; ++i)
            m_popupItems[i]->setChecked(i == (before >= 0 ? before : index));
        return;
    }
    for (int i = 0; i < PopupEntryCount; ++i)
        m_popupItems[i]->setChecked(i == index);
    m_textChanged = false;
    txtPopups->LoadText(QString());
    const QString name = PopupEntryFileName(index);
    const QString path = PopupEntryPath(index);
    // An entry without a path and a file that cannot be read are treated alike: both leave an
    // empty box.
    const std::optional<EditorText> text = path.isEmpty() ? std::nullopt : ReadEditorFile(path);
    if (text) {
        ShowTextLoaded(text->text, text->lineEnd);
        lblFile->setText(QStringLiteral("Editing:") + name);
    } else {
        // The entry stays checked although there was no file to show, so SavePopup still knows
        // where text typed now belongs. The empty label shows that nothing was read.
        m_lineEnd = QStringLiteral("\r\n");
        lblFile->clear();
    }
    Layout();
    txtPopups->setFocus();
}

bool frmPopupMenus::SavePopup()
{
    // Returns true only when the file has been written. The checked menu entry, not the label,
    // decides which file that is.
    const int index = CheckedPopup();
    if (index < 0) {
        Refuse(QStringLiteral("Choose a popup menu from the Popups menu before saving."), QStringLiteral("Save Current Menu"));
        return false;
    }
    const QString name = PopupEntryFileName(index);
    if (name.isEmpty()) {
        Refuse(QStringLiteral("The ") + PopupEntryCaption(index) +
                   QStringLiteral(" popup has no file name in the settings, so nothing was saved."),
               QStringLiteral("Save Current Menu"));
        return false;
    }
    // Empty lines are taken out before writing, and the result is put back into the box, so the
    // screen shows what the file holds. The caret keeps its offset but is held inside the shorter
    // text: at 120 in a text cut to 100 characters it lands on 100.
    const QString text = WithoutEmptyLines(txtPopups->Text());
    if (text != txtPopups->Text()) {
        const int caret = txtPopups->textCursor().position();
        txtPopups->LoadText(text);
        QTextCursor c = txtPopups->textCursor();
        c.setPosition(qMin(caret, int(text.size())));
        txtPopups->setTextCursor(c);
    }
    QString error;
    if (!WriteEditorFile(PopupEntryPath(index), {text, m_lineEnd}, &error)) {
        LogError(frmPopupMenusModule, QStringLiteral("Save:"), 75, error);
        Refuse(name + QStringLiteral(" could not be saved: ") + error, QStringLiteral("Save Current Menu"));
        return false;
    }
    // Only reached after a successful write. The window's flag and the text box's own changed
    // state are separate and are cleared together.
    m_textChanged = false;
    txtPopups->MarkUnchanged();
    lblFile->setText(QStringLiteral("Editing:") + name);
    // Entry 4 is the command menu, the same one ResetScripts empties. The menu is rebuilt from the
    // saved file now, so the new items work without a restart.
    if (index == 4)
        popupMenus().CreateScriptMenu();
    txtPopups->setFocus();
    return true;
}

// ---- Script files -------------------------------------------------------------------

QString frmPopupMenus::ScriptAt(int index) const
{
    // The placeholder item carries no data, so it gives an empty string just like an index outside
    // the list.
    const QList<QAction *> items = m_viewScript->actions();
    return index >= 0 && index < items.size() ? items[index]->data().toString() : QString();
}

void frmPopupMenus::RefreshViewMenu()
{
    Guarded(frmPopupMenusModule, QStringLiteral("RefreshViewMenu:"), [&] {
        m_viewScript->clear();
        // Entries whose name ScriptsFilePath does not accept, or whose file is gone, are left out.
        // A position in this menu is therefore not a position in the ini list: with a.vel, a
        // missing b.vel and c.vel listed, c.vel is item 1 in the menu but entry 2 in the list.
        for (const QString &value : ReadScriptList()) {
            const QString name = ScriptEntryName(value);
            if (ScriptsFilePath(name).isEmpty() || !QFileInfo::exists(ScriptsFolder() + name))
                continue;
            QAction *a = m_viewScript->addAction(name);
            // The data holds the bare file name, without any ":" suffix. ScriptAt, LoadScript and
            // OpenListedScript read it, and its absence marks the placeholder.
            a->setData(name);
            a->setCheckable(true);
        }
        if (m_viewScript->actions().isEmpty()) {
            m_viewScript->addAction(NoScripts);
            return;
        }
        const QList<QAction *> items = m_viewScript->actions();
        const QString open = afterColon(lblFile->text());
        // The open script is recognised by the name in lblFile, so the label has to be up to date
        // before this runs. A script that stands alone in the menu is left unchecked.
        for (QAction *a : items)
            a->setChecked(items.size() > 1 && a->data().toString().compare(open, Qt::CaseInsensitive) == 0);
    });
}

void frmPopupMenus::RefreshFunctionMenu(const QString &moduleName)
{
    // The names come from the module as the engine last loaded it, not from the text box, so a
    // procedure just typed does not appear here. Without an engine the list stays empty and the
    // placeholder is shown.
    m_functions->clear();
    ScriptEngineHost *host = InstalledScriptHost();
    QList<vbs::ProcedureInfo> procedures;
    if (host) {
        Guarded(frmPopupMenusModule, QStringLiteral("RefreshFunctionMenu:"), [&] {
            try {
                procedures = host->SE().Module(moduleName).Procedures();
            } catch (const vbs::ScriptException &e) {
                // No such module: the placeholder stays, without a word.
                if (e.number != vbs::ErrInvalidCall)
                    throw RuntimeError(e.number, e.description);
            }
        });
    }
    for (const vbs::ProcedureInfo &p : procedures) {
        QAction *a = m_functions->addAction(p.Name);
        // "1" marks a Function and an empty string a Sub; JumpToProcedure needs this to search for
        // the right keyword.
        a->setData(p.HasReturnValue ? QStringLiteral("1") : QString());
    }
    if (procedures.isEmpty())
        m_functions->addAction(NoProcedures);
}

void frmPopupMenus::RefreshSnippetMenu(bool events)
{
    QMenu *menu = events ? m_events : m_commands;
    Guarded(frmPopupMenusModule, events ? QStringLiteral("RefreshEventMenu:") : QStringLiteral("RefreshCommandMenu:"), [&] {
        menu->clear();
        // Real snippets carry true as their data. The placeholder has none, which reads as false,
        // and InsertSnippet uses that to ignore a click on it.
        const QStringList captions = SnippetCaptions(snippetPath(events));
        for (const QString &caption : captions)
            menu->addAction(caption)->setData(true);
        if (captions.isEmpty())
            menu->addAction(NoneLoaded);
    });
}

void frmPopupMenus::LoadScript()
{
    // Asked first rather than replaced unasked: unsaved script text is not
    // lost by a menu click.
    if (!ConfirmDrop())
        return;
    QString path, title, filter = QStringLiteral("Sctipt File (*.vel)|*.vel");
    int filterIndex = 1;
    bool readOnly = false;
    qint32 flags = 0;
    if (!modFile::ShowOpenFileDialog(path, title, true, false, readOnly, true, filter, filterIndex,
                                     program().ProgramFolder + QStringLiteral("scripts"),
                                     QStringLiteral("Enter Script FileName"), QString(), nullptr, flags))
        return;
    // Scripts are known by file name alone, compared without case, so a file of the same name from
    // another folder counts as already loaded.
    const QString name = QFileInfo(path).fileName();
    const QList<QAction *> items = m_viewScript->actions();
    for (int i = 0; i < items.size(); ++i) {
        const QString tag = items[i]->data().toString();
        if (!tag.isEmpty() && tag.compare(name, Qt::CaseInsensitive) == 0) {
            askPopups(tag + QStringLiteral(" is already loaded"), BoxStyle(Prompter::OkOnly, Prompter::Critical),
                QStringLiteral("Duplicate Script File"));
            // The user has already agreed to drop the text. Without clearing the flag,
            // OpenListedScript would put the same question once more.
            m_textChanged = false;
            OpenListedScript(i);
            return;
        }
    }
    if (NameInScriptsFolder(path).isEmpty()) {
        // The engine only loads scripts from its own folder.
        const QString copy = ScriptsFolder() + name;
        if (QFileInfo::exists(copy)) {
            Refuse(QStringLiteral("A script named ") + name +
                       QStringLiteral(" is already in the scripts folder; the chosen file was not loaded."),
                   QStringLiteral("Load Script File"));
            return;
        }
        if (askPopups(name + QStringLiteral(" is not in the scripts folder. Copy it there and edit the copy?"),
                BoxStyle(Prompter::YesNo, Prompter::Question), QStringLiteral("Load Script File")) != Prompter::Yes)
            return;
        // Read as the engine would read it: a FIFO or a huge file is refused.
        const GuardedFile::Result source = GuardedFile::readReported(path, GuardedFile::ScriptCap);
        QFile target;
        GuardedFile::WriteOptions options;
        // Only a new file may be created, so a script that appeared under this name after the
        // check above is not overwritten.
        options.mode = GuardedFile::WriteMode::New;
        options.createMode |= QFileDevice::ReadGroup | QFileDevice::ReadOther;
        const GuardedFile::WriteResult opened =
            source.ok() ? GuardedFile::openForWriting(target, copy, options) : GuardedFile::WriteResult{};
        // The tests run in order: a failed read leaves "opened" false, so nothing is written or
        // removed. The flush is part of the test because QFile buffers, and a full disk may show
        // only when the buffer goes out.
        if (!opened || target.write(source.bytes) != source.bytes.size() || !target.flush()) {
            // Only a copy begun here goes.
            if (opened)
                QFile::remove(copy);
            Refuse(name + QStringLiteral(" could not be copied into the scripts folder."), QStringLiteral("Load Script File"));
            return;
        }
        path = copy;
    }
    const std::optional<EditorText> text = ReadEditorFile(path);
    if (!text) {
        LogError(frmPopupMenusModule, QStringLiteral("LoadScript"), 53, path);
        // Said, not only logged: the editor would otherwise look as if
        // nothing had been asked of it.
        Refuse(name + QStringLiteral(" could not be read."), QStringLiteral("Load Script File"));
        return;
    }
    // A loaded file comes plain: only a script opened from the Script Files
    // menu is coloured whole.
    ShowTextLoaded(text->text, text->lineEnd);
    lblFile->setText(QStringLiteral("Editing:") + name);
    // Finds the entry that already has this name, or else the first free place after the list.
    // With a.vel and b.vel listed, loading c.vel ends with k = 2 and writes n2=c.vel.
    const QStringList list = ReadScriptList();
    int k = 0;
    while (k < list.size() && list[k].compare(name, Qt::CaseInsensitive) != 0)
        ++k;
    WriteINI(program().MainIniPath, QStringLiteral("Scripts"), QStringLiteral("n%1").arg(k), name);
    m_scriptFile = path;
    m_globalScript = false;
    Item(QStringLiteral("mnuGlobalScript"))->setChecked(false);
    // Comes after both the label and the ini entry are set, so the new script is in the menu and
    // can be checked as the open one.
    RefreshViewMenu();
}

void frmPopupMenus::NewScript()
{
    // Asked first, as Load: unsaved text is not dropped unasked. Once the
    // user let it go, the empty text has no changes to keep a mark for.
    if (!ConfirmDrop())
        return;
    // Without a file path the next SaveScript asks for a name, so the new text cannot overwrite
    // the script that was open before.
    m_scriptFile.clear();
    m_lineEnd = QStringLiteral("\r\n");
    txtPopups->LoadText(QString());
    m_textChanged = false;
    lblFile->setText(QStringLiteral("Editing:"));
    txtPopups->setFocus();
}

bool frmPopupMenus::SaveScript()
{
    // True means that the text is on disk. Empty text is never written and gives false without a
    // message, which also keeps the window open in UpdateScripts.
    const QString text = txtPopups->Text();
    if (text.isEmpty())
        return false;
    // The list entry carries the global mark, not the script file: "tools.vel:global" is global
    // and "tools.vel" is not. Each save writes the entry anew, so unchecking the menu item removes
    // the suffix.
    const QString suffix = m_globalScript ? QStringLiteral(":global") : QString();
    QString name;
    QString error;
    if (!m_scriptFile.isEmpty()) {
        name = QFileInfo(m_scriptFile).fileName();
        if (!WriteEditorFile(m_scriptFile, {text, m_lineEnd}, &error)) {
            LogError(frmPopupMenusModule, QStringLiteral("SaveScript:"), 75, error);
            // Said, not only logged: the user must not leave believing the
            // script was saved.
            Refuse(name + QStringLiteral(" could not be saved: ") + error, QStringLiteral("Save Script File:") + name);
            return false;
        }
        // The entry is compared by its bare name, so it is found with or without a suffix. With
        // a.vel and b.vel:global listed, saving b.vel with the global mark off rewrites n1 as
        // b.vel.
        const QStringList list = ReadScriptList();
        int k = 0;
        while (k < list.size() && ScriptEntryName(list[k]).compare(name, Qt::CaseInsensitive) != 0)
            ++k;
        // A script no longer listed is listed again under its own name.
        const QString listed = k < list.size() ? ScriptEntryName(list[k]) : name;
        WriteINI(program().MainIniPath, QStringLiteral("Scripts"), QStringLiteral("n%1").arg(k), listed + suffix);
        // A script already listed keeps its place, so the menu needs rebuilding only if an entry
        // was added.
        if (k >= list.size())
            RefreshViewMenu();
    } else {
        QString path, title, filter = QStringLiteral("Script Files (*.vel)|*.vel");
        int filterIndex = 1;
        qint32 flags = 0;
        if (!modFile::ShowSaveFileDialog(path, title, true, filter, filterIndex,
                                         program().ProgramFolder + QStringLiteral("scripts"),
                                         QStringLiteral("Enter Filename"), QStringLiteral("vel"), this, flags))
            return false;
        name = QFileInfo(path).fileName();
        if (NameInScriptsFolder(path).isEmpty()) {
            const QString inside = ScriptsFolder() + name;
            if (askPopups(QStringLiteral("Scripts are loaded from the scripts folder only. Save it there as ") + name +
                        QStringLiteral("?"),
                    BoxStyle(Prompter::YesNo, Prompter::Question), QStringLiteral("Save Script File")) != Prompter::Yes)
                return false;
            // A name can be free in the folder the user chose and taken in the scripts folder, so
            // replacing a file there needs its own consent.
            if (QFileInfo::exists(inside) &&
                askPopups(name + QStringLiteral(" already exists in the scripts folder. Do you want to replace it?"),
                    BoxStyle(Prompter::YesNo, Prompter::Exclamation), QStringLiteral("Save Script File")) != Prompter::Yes)
                return false;
            path = inside;
        }
        if (!WriteEditorFile(path, {text, m_lineEnd}, &error)) {
            LogError(frmPopupMenusModule, QStringLiteral("SaveScript:"), 75, error);
            // Said, as above: the text is in no file.
            Refuse(name + QStringLiteral(" could not be saved: ") + error, QStringLiteral("Save Script File:") + name);
            return false;
        }
        // From now on the text belongs to this file, and the next save writes straight to it
        // without the dialog.
        m_scriptFile = path;
        lblFile->setText(QStringLiteral("Editing:") + name);
        const QStringList list = ReadScriptList();
        // The new entry goes after the last one: with two scripts listed, n0 and n1, it becomes
        // n2.
        WriteINI(program().MainIniPath, QStringLiteral("Scripts"), QStringLiteral("n%1").arg(list.size()), name + suffix);
        RefreshViewMenu();
    }
    m_textChanged = false;
    txtPopups->MarkUnchanged();
    askPopups(name + QStringLiteral(" has been saved"), BoxStyle(Prompter::OkOnly, Prompter::Information),
        QStringLiteral("Save Script File:") + name);
    txtPopups->setFocus();
    return true;
}

void frmPopupMenus::RemoveScript()
{
    const QList<QAction *> items = m_viewScript->actions();
    // Acts on the script named in the label, so with an empty label or nothing but the placeholder
    // in the menu there is nothing to remove.
    if (items.isEmpty() || items[0]->text() == NoScripts || lblFile->text().isEmpty())
        return;
    const QString name = afterColon(lblFile->text());
    if (askPopups(QStringLiteral("Are you sure you want to remove this Script?"), BoxStyle(Prompter::YesNo, Prompter::Exclamation),
            QStringLiteral("Remove Script - ") + name) != Prompter::Yes)
        return;
    // Rebuilds the list without the named script and also leaves out entries whose file is gone:
    // from a.vel, a missing b.vel and c.vel, removing a.vel leaves only c.vel. The others are kept
    // as raw values so that their ":" suffix survives. The script file itself stays on disk, and
    // the engine is not reloaded here.
    QStringList kept;
    for (const QString &value : ReadScriptList()) {
        const QString entry = ScriptEntryName(value);
        if (ScriptsFilePath(entry).isEmpty() || !QFileInfo::exists(ScriptsFolder() + entry))
            continue;
        if (entry.compare(name, Qt::CaseInsensitive) != 0)
            kept << value;
    }
    if (!WriteScriptList(kept)) {
        Refuse(QStringLiteral("The script list could not be written."), QStringLiteral("Remove Script - ") + name);
        return;
    }
    EmptyScriptTab();
}

void frmPopupMenus::ResetScripts()
{
    if (askPopups(QStringLiteral("Do you wish to remove all Scripts, reseting the Script Engine?"),
            BoxStyle(Prompter::YesNo, Prompter::Critical), QStringLiteral("Reset Scripts")) != Prompter::Yes)
        return;
    // The list must be emptied before LoadScriptingInfo runs below, so that the engine starts
    // again from a list without scripts. The script files are not deleted.
    WriteScriptList({});
    // The same key the command menu is built from.
    const QString commandMenu = PopupEntryPath(4);
    QString error;
    if (!commandMenu.isEmpty() && !WriteEditorFile(commandMenu, {QString(), m_lineEnd}, &error))
        Refuse(QStringLiteral("The command menu file could not be emptied: ") + error, QStringLiteral("Reset Scripts"));
    if (ScriptEngineHost *host = InstalledScriptHost())
        host->LoadScriptingInfo();
    // The emptied file takes effect at once: the menu's items ran commands
    // of the scripts just removed.
    popupMenus().CreateScriptMenu();
    RefreshViewMenu();
}

void frmPopupMenus::UpdateScripts(bool close)
{
    bool saved = true;
    // Saved first, because the scripts are to be loaded with the text now in the box. The engine
    // is reloaded even if the save failed, and then works with what was on disk before.
    if (m_textChanged)
        saved = SaveScript();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    if (ScriptEngineHost *host = InstalledScriptHost())
        host->LoadScriptingInfo();
    else
        AddTextCurrent(QStringLiteral("* The script engine is not available"), program().CurrentServerKey,
                       program().ColorSlots[11], 4);
    QApplication::restoreOverrideCursor();
    // A refused or failed save keeps the text, and the window with it.
    if (close && saved) {
        // With the flag off, closeEvent asks no question. The parameter hides the method of the
        // same name, hence this->close().
        m_textChanged = false;
        this->close();
    }
}

void frmPopupMenus::RunScriptCommand()
{
    // A cancelled box gives no value and an empty answer gives an empty one; both run nothing. The
    // leading "::" picks the global RunScript function.
    const std::optional<QString> name =
        prompter().InputBox(QStringLiteral("Enter Script Command to run"), QStringLiteral("Run Script"), QString());
    if (name && !name->isEmpty())
        ::RunScript(false, *name);
}

void frmPopupMenus::OpenListedScript(int index)
{
    const QList<QAction *> items = m_viewScript->actions();
    if (index < 0 || index >= items.size() || items[0]->text() == NoScripts)
        return;
    const QString tag = items[index]->data().toString();
    // Asked first, as Load: unsaved text is not dropped unasked.
    if (!ConfirmDrop()) {
        // The click has already flipped the item's check mark, so a refusal flips it back to match
        // the script that stays open.
        items[index]->setChecked(!items[index]->isChecked());
        return;
    }
    for (QAction *a : items)
        a->setChecked(false);
    txtPopups->LoadText(QString());
    m_globalScript = false;
    const QString path = ScriptsFolder() + tag;
    const std::optional<EditorText> text = ReadEditorFile(path);
    if (!text) {
        LogError(frmPopupMenusModule, QStringLiteral("mnuScript:"), 53, path);
        // The box was emptied above, so the path of the script shown before must go too, or a save
        // would write over that file.
        m_scriptFile.clear();
        return;
    }
    ShowTextLoaded(text->text, text->lineEnd);
    // Loading brings in plain text, and the typing highlighter colours only what is typed, so the
    // existing text is coloured here once.
    if (txtPopups->ScriptTyping())
        txtPopups->ColourWholeText();
    m_scriptFile = path;
    // The loader names the module of a file of its own by the count of files
    // loaded so far, plus one.
    int loaded = 1;
    // The count goes up before the comparison and skips entries that cannot be loaded, as their
    // files take no module. With a.vel, a missing b.vel and c.vel listed, a.vel is module "2" and
    // c.vel is module "3". Entries with a colon are counted as well.
    for (const QString &value : ReadScriptList()) {
        const QString entry = ScriptEntryName(value);
        if (!ScriptsFilePath(entry).isEmpty() && QFileInfo::exists(ScriptsFolder() + entry))
            ++loaded;
        else
            continue;
        if (!value.contains(QLatin1Char(':')) && entry.compare(tag, Qt::CaseInsensitive) == 0) {
            RefreshFunctionMenu(QString::number(loaded));
        } else if (value.contains(QLatin1Char(':')) && entry == tag) {
            // What follows the colon is the module's name, so "tools.vel:global" lists the
            // procedures of module "global". Such an entry also turns the global mark on, so that
            // the next save keeps it.
            RefreshFunctionMenu(value.mid(value.indexOf(QLatin1Char(':')) + 1));
            m_globalScript = true;
            break;
        }
    }
    Item(QStringLiteral("mnuGlobalScript"))->setChecked(m_globalScript);
    lblFile->setText(QStringLiteral("Editing:") + tag);
    UpdateLineLabel();
    items[index]->setChecked(true);
}

void frmPopupMenus::JumpToProcedure(int index)
{
    // Searches the text for the keyword, one space and the name, and puts the caret at the first
    // place they occur. Case must match. If the text was changed since the engine loaded it and
    // the words are gone, the caret stays where it is.
    const QList<QAction *> items = m_functions->actions();
    if (index < 0 || index >= items.size() || items[index]->text() == NoProcedures)
        return;
    const QString wanted = (items[index]->data().toString() == QLatin1String("1") ? QStringLiteral("Function ")
                                                                                   : QStringLiteral("Sub ")) +
                           items[index]->text();
    const int at = int(txtPopups->Text().indexOf(wanted));
    if (at < 0)
        return;
    QTextCursor c = txtPopups->textCursor();
    c.setPosition(at);
    txtPopups->setTextCursor(c);
    UpdateLineLabel();
}

void frmPopupMenus::InsertSnippet(bool events, int index)
{
    QMenu *menu = events ? m_events : m_commands;
    const QList<QAction *> items = menu->actions();
    if (index < 0 || index >= items.size() || !items[index]->data().toBool())
        return;
    QTextCursor c = txtPopups->textCursor();
    // The edit block makes the whole snippet one step for Undo. The leading line break ends the
    // line the caret is in, so the snippet starts on a line of its own.
    c.beginEditBlock();
    c.insertText(QStringLiteral("\n"));
    // Menu items count from 0 and snippets from 1, so the first item asks for snippet 1.
    for (const QString &line : SnippetLines(snippetPath(events), index + 1)) {
        c.insertText(line + QLatin1Char('\n'));
        m_textChanged = true;
    }
    c.endEditBlock();
    txtPopups->setTextCursor(c);
    txtPopups->setFocus();
}

// ---- Add-ins ----------------------------------------------------------------------------

void frmPopupMenus::LoadAddinFile()
{
    // Asked at the start because a successful load ends in EmptyScriptTab, which throws the text
    // away.
    if (!ConfirmDrop())
        return;
    QString path, title, filter = QStringLiteral("Script Addins (*.ini)|*.ini");
    int filterIndex = 1;
    bool readOnly = false;
    qint32 flags = 0;
    if (!modFile::ShowOpenFileDialog(path, title, true, false, readOnly, true, filter, filterIndex,
                                     program().ProgramFolder + QStringLiteral("scripts"),
                                     QStringLiteral("Select an Velmora Script Addin File"), QStringLiteral("ini"), this,
                                     flags))
        return;
    // AddinNameOf gives an empty name for a file that is not in the scripts folder, and everything
    // after this works with the name alone.
    const QString name = AddinNameOf(path);
    if (name.isEmpty()) {
        Refuse(QStringLiteral("Add-ins are loaded from the scripts folder only; ") + QFileInfo(path).fileName() +
                   QStringLiteral(" was not loaded."),
               QStringLiteral("Load Script Addin"));
        return;
    }
    const AddinContents contents = ReadAddin(name);
    // Contents that are refused stop here, before the preview, so the user is never asked to agree
    // to an add-in that could not be loaded anyway.
    if (const QString refusal = AddinRefusal(contents); !refusal.isEmpty()) {
        Refuse(refusal + QStringLiteral(" The add-in was not loaded."), QStringLiteral("Load Script Addin"));
        return;
    }
    // An add-in brings code that runs with the user's rights: the user sees
    // all of it before anything is merged.
    if (askPopups(AddinPreview(name, contents), BoxStyle(Prompter::YesNo, Prompter::Question), QStringLiteral("Load Script Addin")) !=
        Prompter::Yes)
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    QString error;
    const bool ok = LoadAddin(name, &error);
    // Restored before any message box opens, so the wait cursor does not cover the question or the
    // error.
    QApplication::restoreOverrideCursor();
    if (!ok) {
        LogError(frmPopupMenusModule, QStringLiteral("LoadAddin:"), 75, error);
        Refuse(QStringLiteral("The add-in was not loaded: ") + error, QStringLiteral("Load Script Addin"));
        return;
    }
    EmptyScriptTab();
}

void frmPopupMenus::RemoveAddinFile()
{
    // Asked first for the same reason as when loading: the text box is emptied at the end.
    if (!ConfirmDrop())
        return;
    QString path, title, filter = QStringLiteral("Addons (*.ini)|*.ini");
    int filterIndex = 1;
    bool readOnly = false;
    qint32 flags = 0;
    if (!modFile::ShowOpenFileDialog(path, title, true, false, readOnly, true, filter, filterIndex,
                                     program().ProgramFolder + QStringLiteral("scripts"),
                                     QStringLiteral("Select an Velmora Script Addin File to Remove"),
                                     QStringLiteral("ini"), this, flags))
        return;
    const QString name = AddinNameOf(path);
    if (name.isEmpty()) {
        Refuse(QStringLiteral("Add-ins live in the scripts folder only; nothing was removed."), QStringLiteral("Remove Addin"));
        return;
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    QString error;
    const bool ok = RemoveAddin(name, &error);
    QApplication::restoreOverrideCursor();
    if (!ok) {
        LogError(frmPopupMenusModule, QStringLiteral("RemoveAddin:"), 75, error);
        Refuse(error, QStringLiteral("Remove Addin"));
    }
    // Runs after a failed removal too, so the Script Files menu is read again from the list in
    // either case.
    EmptyScriptTab();
}
