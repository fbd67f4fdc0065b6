/*
 * Edits the user's aliases and identifiers in one window, one list at a time; the tab decides
 * which list and file the shared handlers work on. LoadList copies the program's tables into tree
 * rows, edits change only those rows, and SaveItems checks them, writes the text from fileText and
 * reloads the table. m_listChanged marks edits not yet saved, m_saveRefused a save stopped by a
 * check or a failed write; switching tabs and closing depend on them before rows are dropped.
 * EditorNameProblem holds the name rules shared by adding, renaming and saving.
 */
#include "editors/frmAliases.h"

#include <QAction>
#include <QCloseEvent>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QGuiApplication>
#include <QScreen>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "core/ErrorLog.h"
#include "core/IrcHelpers.h"
#include "core/Program.h"
#include "core/ScreenPlace.h"
#include "core/Services.h"
#include "core/SettingsSchema.h"
#include "editors/EditorFiles.h"
#include "editors/EditorTextBox.h"
#include "scripting/IdentifierText.h"
#include "windows/Twips.h"
#include "windows/gnTab.h"

namespace {

const QString Module = QStringLiteral("frmAliases");
// Column 0 of each row keeps the whole command or value under this role, and the text box shows
// that of the current row.
constexpr int DataRole = Qt::UserRole;

int ask(const QString &text, int style, const QString &title)
{
    return prompter().MessageBox(text, style, title);
}

} // namespace

// Returns the text to show the user, or an empty string when the name will do. With needsSigil
// false the first character is free and an empty name passes too, so callers test for that
// themselves.
QString EditorNameProblem(const QString &name, QChar sigil, bool needsSigil)
{
    const QString kind = sigil == QLatin1Char('/') ? QStringLiteral("aliases") : QStringLiteral("identifiers");
    if (needsSigil && !name.startsWith(sigil))
        return QStringLiteral("All ") + kind + QStringLiteral(" need to start with ") + sigil;
    for (const QChar c : name) {
        // fileText puts ":" or " {" after the name, so one of these inside a name would move the
        // place where it ends. The test below 32 adds control characters that isSpace does not
        // count, such as 1.
        if (c.isSpace() || c == QLatin1Char(':') || c == QLatin1Char('{') || c.unicode() < 32)
            return QStringLiteral("Names of ") + kind + QStringLiteral(" cannot hold a blank, \":\" or \"{\"");
    }
    return QString();
}

frmAliases::frmAliases(QWidget *owner)
    : QWidget(owner, Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint)
{
    setObjectName(QStringLiteral("frmAliases"));
    setWindowTitle(QStringLiteral("Aliases and Identifiers"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 4);
    m_bar = new QMenuBar(this);
    layout->setMenuBar(m_bar);
    gnScripts = new gnTab(this);
    gnScripts->setObjectName(QStringLiteral("gnScripts"));
    gnScripts->setFixedHeight(23);
    QFont tabFont(QStringLiteral("MS Sans Serif"));
    tabFont.setPointSizeF(8.25);
    gnScripts->setFont(tabFont);
    gnScripts->setActiveTabBackColor(gnTab::SysHighlight);
    gnScripts->setActiveTabTextColor(gnTab::SysHighlightText);
    gnScripts->setSeperatorLineColor(gnTab::SysAppWorkspace);
    layout->addWidget(gnScripts);

    auto *row = new QHBoxLayout;
    auto *left = new QVBoxLayout;
    lblSelect = new QLabel(QStringLiteral("Select Alias:"), this);
    lvAlias = new QTreeWidget(this);
    lvAlias->setObjectName(QStringLiteral("lvAlias"));
    lvAlias->setHeaderLabels({QStringLiteral("Aliases")});
    lvAlias->setRootIsDecorated(false);
    lvAlias->setContextMenuPolicy(Qt::CustomContextMenu);
    left->addWidget(lblSelect);
    left->addWidget(lvAlias);
    auto *right = new QVBoxLayout;
    lblDecscription = new QLabel(QStringLiteral("Description:"), this);
    txtAlias = new EditorTextBox(this);
    txtAlias->setObjectName(QStringLiteral("txtAlias"));
    right->addWidget(lblDecscription);
    right->addWidget(txtAlias);
    row->addLayout(left, 2);
    row->addLayout(right, 3);
    layout->addLayout(row, 1);

    // The name serves twice: as the object name that Item looks up, and as the procedure name
    // given to Guarded. It is copied into a QString and captured by value, because the handler
    // runs after this constructor has returned.
    const auto add = [this](QMenu *menu, const char *name, const QString &caption, std::function<void()> run) {
        QAction *a = menu->addAction(caption);
        a->setObjectName(QLatin1String(name));
        const QString procedure = QLatin1String(name);
        connect(a, &QAction::triggered, this, [procedure, run] { Guarded(Module, procedure, run); });
        return a;
    };
    QMenu *main = m_bar->addMenu(QStringLiteral("Main"));
    add(main, "mnuSave", QStringLiteral("Save Items"), [this] { SaveItems(); });
    main->addSeparator();
    add(main, "mnuClose", QStringLiteral("Close"), [this] {
        // closeEvent can refuse, so the focus moves to the input only when the window has really
        // closed.
        if (close() && FocusInput)
            FocusInput();
    });
    // Both menus call the same methods, which choose between alias and identifier through
    // aliases(); TabChanged shows the menu of the current tab and hides the other.
    m_aliasMenu = m_bar->addMenu(QStringLiteral("Aliases"));
    add(m_aliasMenu, "mnuAddAlias", QStringLiteral("Add Alias..."), [this] { Add(); });
    add(m_aliasMenu, "mnuRemoveAlias", QStringLiteral("Remove Alias"), [this] { Remove(); });
    m_aliasMenu->addSeparator();
    add(m_aliasMenu, "mnuEditName", QStringLiteral("Edit Alias Name..."), [this] { EditName(); });
    add(m_aliasMenu, "mnuEditAlias", QStringLiteral("Edit Alias Command..."), [this] { EditData(); });
    m_identMenu = m_bar->addMenu(QStringLiteral("Identifiers"));
    add(m_identMenu, "mnuAddIdent", QStringLiteral("Add Identifier..."), [this] { Add(); });
    add(m_identMenu, "mnuRemoveIdent", QStringLiteral("Remove Identifier"), [this] { Remove(); });
    m_identMenu->addSeparator();
    add(m_identMenu, "mnuEditIdentName", QStringLiteral("Edit Identifier Name..."), [this] { EditName(); });
    add(m_identMenu, "mnuEditIdent", QStringLiteral("Edit Identifier..."), [this] { EditData(); });
    QMenu *help = m_bar->addMenu(QStringLiteral("Help"));
    // ShowHelp is an optional callback; when it is not set, the user gets a line of text instead
    // of the help page.
    const auto helpTopic = [this](int context, const QString &page) {
        if (ShowHelp)
            ShowHelp(context, page);
        else
            AddTextCurrent(QStringLiteral("* Help is not available"), program().CurrentServerKey,
                           program().ColorSlots[11], 4);
    };
    add(help, "mnuHelpIdent", QStringLiteral("Help on Identifiers"),
        [helpTopic] { helpTopic(1007, QStringLiteral("/pages/help5/identifiers.htm")); });
    add(help, "mnuHelpAliases", QStringLiteral("Help on Aliases"),
        [helpTopic] { helpTopic(1008, QStringLiteral("/pages/help5/aliases.htm")); });

    // A click on the row that is already current raises no currentItemChanged, and moving with the
    // arrow keys raises no itemClicked, so both signals are connected.
    connect(lvAlias, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem *item) { ShowItem(item); });
    connect(lvAlias, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem *item) {
        if (item)
            ShowItem(item);
    });
    connect(lvAlias, &QWidget::customContextMenuRequested, this, [this](const QPoint &pos) {
        (aliases() ? m_aliasMenu : m_identMenu)->popup(lvAlias->viewport()->mapToGlobal(pos));
    });
    // Each edit goes straight into the current row. Moving to another row therefore loses nothing,
    // and saving can read the rows without looking at the text box.
    connect(txtAlias, &EditorTextBox::Edited_, this, [this] {
        m_listChanged = true;
        if (QTreeWidgetItem *item = lvAlias->currentItem())
            item->setData(0, DataRole, txtAlias->Text());
    });
    // A key released in the text box ends the refusal that makes closeEvent ignore a close.
    connect(txtAlias, &EditorTextBox::KeyReleased, this, [this](int) { m_saveRefused = false; });
    connect(gnScripts, &gnTab::Change, this, [this](int index, const QString &, const QString &) { TabChanged(index); });
    gnScripts->AddTab(QStringLiteral("Aliases"), QStringLiteral("Aliases"), QStringLiteral("The Alias Editor"));
    gnScripts->AddTab(QStringLiteral("Identifiers"), QStringLiteral("Identifiers"), QStringLiteral("The Identifier Editor"));
    // The border is fixed: the designed size, or what the menu bar and the
    // labels need in this font.
    setFixedSize(QSize(TwipsToPixelsX(this, 6960), TwipsToPixelsY(this, 3150)).expandedTo(minimumSizeHint()));
}

frmAliases::~frmAliases() = default;

// Finds a menu action by the name given in the constructor, such as "mnuSave"; null for a name
// that does not exist.
QAction *frmAliases::Item(const QString &name) const { return findChild<QAction *>(name); }
QString frmAliases::Description() const { return lblDecscription->text(); }
QString frmAliases::SelectLabel() const { return lblSelect->text(); }

// Copies the rows from top to bottom as pairs of name and data. fileText builds on it, so the file
// keeps the order of the list.
QList<QPair<QString, QString>> frmAliases::Items() const
{
    QList<QPair<QString, QString>> items;
    for (int i = 0; i < lvAlias->topLevelItemCount(); ++i)
        items.append({lvAlias->topLevelItem(i)->text(0), lvAlias->topLevelItem(i)->data(0, DataRole).toString()});
    return items;
}

// A tab of 2 selects Identifiers, any other value Aliases. The window is centred on the first call
// only, so later calls leave it where the user moved it.
void frmAliases::Open(int tab)
{
    m_selected = tab;
    if (!m_placed) {
        // First shown in the centre of the screen.
        m_placed = true;
        CentreOnScreen(*this, parentWidget() ? parentWidget()->screen() : nullptr);
    }
    gnScripts->setSelectedTab(tab == 2 ? QStringLiteral("Identifiers") : QStringLiteral("Aliases"));
    show();
    raise();
    activateWindow();
}

// Settles unsaved rows first, then switches the menus and fills the list for the new tab. Index 1
// stands for Aliases and 2 for Identifiers.
void frmAliases::TabChanged(int index)
{
    // This is the change caused by going back to the old tab below. The rows still belong to that
    // tab, so nothing is asked or loaded, and the flag is used up.
    if (m_reverting) {
        m_reverting = false;
        return;
    }
    if (m_listChanged) {
        // The list is built anew, also for the tab already shown: its edits
        // are saved or dropped, never lost unasked.
        if (ask(QStringLiteral("You have unsaved changes. Do you wish to save them?"), Prompter::YesNo,
                QStringLiteral("Save changes?")) == Prompter::Yes) {
            // The save must come before m_tab is set, because the rows still belong to the tab
            // being left and have to go into that tab's file.
            SaveItems();
            if (m_saveRefused) {
                // The tab control already stands on the new tab while the rows of the old one are
                // kept, so it is set back. The flag goes up first, because setting the tab can
                // lead back into this method.
                m_reverting = true;
                gnScripts->setSelectedTab(aliases() ? QStringLiteral("Aliases") : QStringLiteral("Identifiers"));
                return;
            }
        }
        // Reached after a good save and after a No; in the second case LoadList puts the entries
        // of the program's table in place of the edited rows.
        m_listChanged = false;
    }
    m_tab = index;
    m_aliasMenu->menuAction()->setVisible(index == 1);
    m_identMenu->menuAction()->setVisible(index == 2);
    LoadList();
}

// The rows come from the program's tables and not from the file, which is only tested for
// existence. Edits in the old rows are gone after this, so TabChanged settles them before the
// call.
void frmAliases::LoadList()
{
    const QString procedure =
        aliases() ? QStringLiteral("LoadAliases:3") : QStringLiteral("LoadIdentifiers:3:") + program().IdentifiersIniPath;
    Guarded(Module, procedure, [&] {
        // Clearing and filling can change the current row; blocked, this does not run ShowItem for
        // rows on the way.
        const QSignalBlocker block(lvAlias);
        lvAlias->clear();
        lblSelect->setText(aliases() ? QStringLiteral("Select Alias:") : QStringLiteral("Select Identifier:"));
        // Heading and description belong to the tab shown, not the one before:
        // a list of $names headed "Aliases" would misname what it holds.
        lvAlias->setHeaderLabels({aliases() ? QStringLiteral("Aliases") : QStringLiteral("Identifiers")});
        lblDecscription->setText(QStringLiteral("Description:"));
        if (!aliases())
            txtAlias->LoadText(QString());
        const Program &p = program();
        // This leaves only the lambda. Without the file the list stays empty even if the table has
        // entries, and the code after Guarded finds no row to select.
        if (!QFile::exists(aliases() ? p.AliasesIniPath : p.IdentifiersIniPath))
            return;
        if (aliases()) {
            for (const AliasEntry &e : p.AliasTable) {
                if (e.Name.isEmpty())
                    continue;
                auto *item = new QTreeWidgetItem(lvAlias, {e.Name});
                // fileText tells the two file forms apart by the line break: an alias of one line
                // has none and gets the short form, two or more lines give a block.
                item->setData(0, DataRole, e.Lines.join(QLatin1Char('\n')));
            }
        } else {
            for (const IdentifierEntry &e : p.IdentifierTable) {
                if (e.Name.isEmpty())
                    continue;
                auto *item = new QTreeWidgetItem(lvAlias, {e.Name});
                item->setData(0, DataRole, e.Value);
            }
        }
    });
    if (lvAlias->topLevelItemCount() > 0) {
        // With the signals blocked, selecting the row does not show it, so ShowItem is called by
        // hand.
        const QSignalBlocker block(lvAlias);
        lvAlias->setCurrentItem(lvAlias->topLevelItem(0));
        ShowItem(lvAlias->topLevelItem(0));
    }
}

void frmAliases::ShowItem(QTreeWidgetItem *item)
{
    if (!item)
        return;
    txtAlias->LoadText(item->data(0, DataRole).toString());
    lblDecscription->setText(QStringLiteral("Description: ") + item->text(0));
}

// The input box starts with the sigil. An answer left at just "/" passes the name check, but a
// save drops names of fewer than two characters.
void frmAliases::Add()
{
    const bool a = aliases();
    const QChar sigil = a ? QLatin1Char('/') : QLatin1Char('$');
    const std::optional<QString> answer =
        prompter().InputBox(a ? QStringLiteral("Enter Alias Name") : QStringLiteral("Enter Identifer"),
                            a ? QStringLiteral("Enter Alias Name") : QStringLiteral("Enter Identifier"), QString(sigil));
    if (!answer || answer->isEmpty())
        return;
    if (const QString problem = EditorNameProblem(*answer, sigil, true); !problem.isEmpty()) {
        ask(problem, Prompter::OkOnly, a ? QStringLiteral("Enter Alias Name") : QStringLiteral("Enter Identifier"));
        return;
    }
    // Compared lower-cased: with "/hi" in the list, "/Hi" is refused.
    for (const auto &item : Items()) {
        if (item.first.toLower() == answer->toLower()) {
            ask((a ? QStringLiteral("Alias ") : QStringLiteral("Identifier ")) + *answer +
                    QStringLiteral(" already exists, no duplicated allowed"),
                Prompter::OkOnly, QString());
            return;
        }
    }
    // With the tree as its parent, the row is appended to it and owned by it. It starts without
    // data, and a save drops it unless the trimmed data has at least three characters by then.
    auto *item = new QTreeWidgetItem(lvAlias, {*answer});
    item->setData(0, DataRole, QString());
    {
        const QSignalBlocker block(lvAlias);
        lvAlias->setCurrentItem(item);
    }
    ShowItem(item);
    txtAlias->setFocus();
    m_listChanged = true;
}

// Only the row changes here; the file and the program's table keep the old name until the list is
// saved.
void frmAliases::EditName()
{
    QTreeWidgetItem *item = lvAlias->currentItem();
    if (!item)
        return;
    const bool a = aliases();
    const std::optional<QString> answer = prompter().InputBox(
        QStringLiteral("Edit: ") + item->text(0), a ? QStringLiteral("Edit Alias Name") : QStringLiteral("Edit Identifier Name"),
        item->text(0));
    if (!answer || answer->isEmpty())
        return;
    // Any first character will do; a name the file would give back as
    // another (a ":" cuts it) is refused.
    if (const QString problem = EditorNameProblem(*answer, a ? QLatin1Char('/') : QLatin1Char('$'), false);
        !problem.isEmpty()) {
        ask(problem, Prompter::OkOnly, a ? QStringLiteral("Edit Alias Name") : QStringLiteral("Edit Identifier Name"));
        return;
    }
    item->setText(0, *answer);
    lblDecscription->setText(QStringLiteral("Description: ") + *answer);
    m_listChanged = true;
}

// Offers the text box's content in an input box. An empty answer changes nothing, so data cannot
// be cleared this way.
void frmAliases::EditData()
{
    QTreeWidgetItem *item = lvAlias->currentItem();
    if (!item)
        return;
    const bool a = aliases();
    const std::optional<QString> answer = prompter().InputBox(
        QStringLiteral("Edit: ") + item->text(0), a ? QStringLiteral("Edit Alias Item") : QStringLiteral("Edit Identifier"),
        txtAlias->Text());
    if (!answer || answer->isEmpty())
        return;
    txtAlias->LoadText(*answer);
    // The row needs the new text as well as the box, because the row is what gets saved.
    item->setData(0, DataRole, *answer);
    m_listChanged = true;
}

void frmAliases::Remove()
{
    QTreeWidgetItem *item = lvAlias->currentItem();
    if (!item)
        return;
    // Taken before the delete, as the row has no position afterwards. Removing the last of three
    // rows gives index 2 and a count of 2, so qMin picks row 1, the new last one; removing the
    // first picks row 0, the one that moved up.
    const int index = lvAlias->indexOfTopLevelItem(item);
    {
        // Deleting the current row can make another one current; the signals stay blocked until
        // the wanted row is selected, and ShowItem below then runs for that one.
        const QSignalBlocker block(lvAlias);
        delete item;
        if (const int count = lvAlias->topLevelItemCount(); count > 0)
            lvAlias->setCurrentItem(lvAlias->topLevelItem(qMin(index, count - 1)));
    }
    m_listChanged = true;
    if (QTreeWidgetItem *now = lvAlias->currentItem()) {
        now->setSelected(true);
        ShowItem(now);
    }
}

// The outcome travels in flags, not in the savers' return values. m_writeFailed is cleared first
// so that an earlier failure does not count, and m_saveRefused is what TabChanged and closeEvent
// look at after the call.
void frmAliases::SaveItems()
{
    m_writeFailed = false;
    if (aliases())
        SaveAliases();
    else
        SaveIdentifiers();
    // A list that could not be written is still unsaved.
    m_listChanged = m_writeFailed;
}

// Empty text means that no entry is left: the file is then deleted instead of written, and one
// that does not exist counts as done. A failure is logged, marked in both flags and shown to the
// user.
bool frmAliases::WriteFile(const QString &path, const QString &text)
{
    QString error;
    if (text.isEmpty()) {
        if (!QFile::exists(path) || QFile::remove(path))
            return true;
        error = QStringLiteral("the file cannot be deleted");
    } else if (WriteEditorFile(path, {text, QStringLiteral("\r\n")}, &error)) {
        return true;
    }
    LogError(Module, aliases() ? QStringLiteral("SaveAliases:2") : QStringLiteral("SaveIdentifiers:2"), 75, error);
    // The list is still unsaved: closing must not drop it.
    m_saveRefused = true;
    m_writeFailed = true;
    ask(path.section(QLatin1Char('/'), -1) + QStringLiteral(" could not be written: ") + error,
        BoxStyle(Prompter::OkOnly, Prompter::Critical), aliases() ? QStringLiteral("Save Aliases") : QStringLiteral("Save Identifiers"));
    return false;
}

// Checks the rows, writes the file and then reloads the alias table, so the table is not reloaded
// after a failed write. The first row that fails a check ends the save with the file untouched.
bool frmAliases::SaveAliases()
{
    // From the bottom up, because deleting a row shifts only the rows after it, and those have
    // been visited already.
    for (int i = lvAlias->topLevelItemCount() - 1; i >= 0; --i) {
        QTreeWidgetItem *item = lvAlias->topLevelItem(i);
        const QString name = item->text(0);
        const QString command = item->data(0, DataRole).toString();
        // Such rows leave the list without a question: the name "/" is too short, and so is the
        // command "/j" with its two characters.
        if (name.size() < 2 || TrimBlanks(command).size() < 3) {
            delete item;
            continue;
        }
        const QString title = QStringLiteral("Alias Error for ") + name;
        QString problem = EditorNameProblem(name, QLatin1Char('/'), false);
        // Only the first word counts: "/hi" with the command "/HI there" is refused, with "/say
        // /hi" it is accepted.
        if (problem.isEmpty() && command.section(QLatin1Char(' '), 0, 0).compare(name, Qt::CaseInsensitive) == 0)
            problem = QStringLiteral("Can not have Alias Name and Alias Data with same name.");
        // Only data with a line break is written as a block, so one-line data needs no such test.
        // The match is exact: a "}" with a blank before it passes.
        if (problem.isEmpty() && command.contains(QLatin1Char('\n'))) {
            for (const QString &line : command.split(QLatin1Char('\n'))) {
                // A lone "}" would end the block early when the file is read.
                if (line == QLatin1String("}"))
                    problem = QStringLiteral("A line of an alias cannot be only \"}\".");
            }
        }
        if (!problem.isEmpty()) {
            ask(problem, BoxStyle(Prompter::OkOnly, Prompter::Critical), title);
            // Keeps the window open and the tab in place when the save came from closing or from a
            // tab change.
            m_saveRefused = true;
            return false;
        }
    }
    if (!WriteFile(program().AliasesIniPath, fileText()))
        return false;
    ReloadAliasTable();
    m_saveRefused = false;
    return true;
}

// Takes the same steps as SaveAliases, from the bottom up and with the same short rows dropped,
// but tests the data by the rules for identifiers.
bool frmAliases::SaveIdentifiers()
{
    for (int i = lvAlias->topLevelItemCount() - 1; i >= 0; --i) {
        QTreeWidgetItem *item = lvAlias->topLevelItem(i);
        const QString name = item->text(0);
        const QString value = item->data(0, DataRole).toString();
        if (name.size() < 2 || TrimBlanks(value).size() < 3) {
            delete item;
            continue;
        }
        QString problem = EditorNameProblem(name, QLatin1Char('$'), false);
        // One line per identifier in the file: a line break would cut the
        // value and make its rest a line of its own.
        if (problem.isEmpty() && (value.contains(QLatin1Char('\n')) || value.contains(QLatin1Char('\r'))))
            problem = QStringLiteral("An identifier's value must be one line.");
        if (problem.isEmpty()) {
            // The name is compared with each piece between blanks, whatever the case: "$x" with
            // the value "a $X b" is refused, with "a$x b" it is not.
            for (const QString &piece : value.split(QLatin1Char(' '))) {
                if (piece.compare(name, Qt::CaseInsensitive) == 0)
                    problem = QStringLiteral("Can not have Identifier Name and Identifier Data contain the same name");
            }
        }
        if (!problem.isEmpty()) {
            ask(problem, BoxStyle(Prompter::OkOnly, Prompter::Critical), QStringLiteral("Identifier Error for ") + name);
            m_saveRefused = true;
            return false;
        }
    }
    if (!WriteFile(program().IdentifiersIniPath, fileText()))
        return false;
    ReloadIdentifierTable();
    m_saveRefused = false;
    return true;
}

// "/hi" with the data "/say a" becomes the line "/hi:/say a"; with a second line "/say b" it
// becomes "/hi {", the two lines and a closing "}". Identifiers take the first form in either
// case. An empty list gives empty text, on which WriteFile deletes the file.
QString frmAliases::fileText() const
{
    QString text;
    for (const auto &[name, data] : Items()) {
        if (!aliases() || !data.contains(QLatin1Char('\n')))
            text += name + QLatin1Char(':') + data + QLatin1Char('\n');
        else
            text += name + QStringLiteral(" {\n") + data + QStringLiteral("\n}\n");
    }
    return text;
}

// Both flags count: after a save stopped by a check, SaveItems has cleared m_listChanged and
// m_saveRefused alone marks the rows as unsaved.
bool frmAliases::HasUnsavedWork() const
{
    return m_listChanged || m_saveRefused;
}

// Writes the rows of the current tab to a recovery copy without the checks of a save, so rows that
// a save refused are kept too. Returns the path of the copy, or an empty string when it could not
// be written; both outcomes are logged.
QString frmAliases::KeepForRecovery()
{
    const Program &p = program();
    QString file = aliases() ? p.AliasesIniPath : p.IdentifiersIniPath;
    // With no path set, the default file name is put directly after ProgramFolder; no separator is
    // added here.
    if (file.isEmpty())
        file = p.ProgramFolder + QLatin1String(aliases() ? Ini::AliasesIniFile : Ini::IdentifiersIniFile);
    QString error;
    const QString kept = WriteRecoveryCopy(file, {fileText(), QStringLiteral("\r\n")}, &error);
    const QString what = aliases() ? QStringLiteral("The unsaved aliases") : QStringLiteral("The unsaved identifiers");
    LogError(Module, QStringLiteral("Form_Unload"), kept.isEmpty() ? 75 : 0,
             kept.isEmpty() ? what + QStringLiteral(" could not be kept: ") + error
                            : what + QStringLiteral(" were kept in ") + kept);
    // With both flags down, a close after this neither asks nor refuses.
    m_listChanged = false;
    m_saveRefused = false;
    return kept;
}

// A refusal from an earlier save ends the close at once, without asking again. Otherwise unsaved
// edits lead to the question, and a Yes closes the window only if the save was not refused.
void frmAliases::closeEvent(QCloseEvent *event)
{
    if (m_saveRefused) {
        event->ignore();
        return;
    }
    if (m_listChanged) {
        if (ask(QStringLiteral("You have unsaved changes. Do you wish to save them?"), Prompter::YesNo,
                QStringLiteral("Save changes?")) == Prompter::Yes) {
            SaveItems();
            // A refused save keeps the window and the list.
            if (m_saveRefused) {
                event->ignore();
                return;
            }
        }
    }
    // Also reached after a No: the edits no longer count as unsaved and the window closes.
    m_listChanged = false;
    event->accept();
}
