// The real main window with the menus the program installs (offscreen, on a
// temporary program folder): the menu bar and toolbar after Load, the View
// menu on the window's own bars, a favourite connected from the menu against
// a real ngircd, the nick list popup, help mode and the command menu rebuild.
#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include "connection/server/clsServer.h"
#include "connection/server/colServerList.h"
#include "core/IniHelpers.h"
#include "core/Program.h"
#include "core/Services.h"
#include "mainwindow/InputArea.h"
#include "mainwindow/MenuBar.h"
#include "mainwindow/Toolbar.h"
#include "mainwindow/frmMain.h"
#include "mainwindow/frmMainMenus.h"
#include "menus/PopupMenuSet.h"
#include "menus/clsPopupMenu.h"
#include "resources/DefaultFiles.h"
#include "servers/colServerSetting.h"
#include "support/IrcServerFixture.h"
#include "MainWindowTestSupport.h"
#include "support/TempProgramFolder.h"
#include "support/WaitFor.h"
#include "windows/ChanBar.h"
#include "windows/MainWindowLink.h"
#include "windows/NickListModel.h"
#include "support/NickRows.h"
#include "windows/NickListPanel.h"

namespace {

// Stands in for the command interpreter a test puts in program().Commands, so popup items and nick
// buttons leave their lines here and nothing is executed. Each call appends one entry to both
// lists, so they match index by index only while a test clears them together.
class RecordingCommands : public CommandInterpreter {
public:
    void ParseCommands(const QString &line, int, const CommandContext &context) override
    {
        lines << line;
        network << context.networkText;
    }
    QStringList lines;
    QList<bool> network;
};

struct Tip {
    QString title, text;
};

// Fixture for one main window on its own temporary program folder. SetUp only writes the settings
// files. Each test calls load() itself, after it has replaced any file or service that the window
// should find at start.
class MainWindowMenusTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        UseFolderForMainWindow(folder, prompts);
        // A test that writes velmora.ini again replaces this text, so it must repeat the
        // CheckBeforeClose line if it wants to keep it.
        folder.write(QStringLiteral("velmora.ini"), "[Main Settings]\nCheckBeforeClose=0\n");
        writeServers(6660);
    }
    void TearDown() override
    {
        // The chooser is a static hook, and the one pick() installs captures this fixture, so it
        // must go before the fixture does.
        clsPopupMenu::setChooser({});
        // There is no window when a test stopped before load(). The window is unloaded first and
        // destroyed after, and the last test has already unloaded it once by itself.
        if (window)
            window->QueryUnload(false);
        window.reset();
    }
    void writeServers(quint16 port)
    {
        folder.write(QStringLiteral("servers.ini"),
                     "[ServerList]\nList=2\n[1]\nServerName=irc.one.example\nNickname=alpha\nPort=6660\n"
                     "[2]\nServerName=127.0.0.1\nNickname=menuser\nPort=" +
                         QByteArray::number(port) + "\n");
    }
    // Creates the window with the menu hooks, loads it and picks up its menus. Settings, popup
    // files and program().Commands are put in place before this call by the tests that need them.
    void load()
    {
        window = std::make_unique<frmMain>(QStringList{}, MainWindowMenuHooks());
        window->Load();
        // Lets events queued during Load run, so that a test sees the window in its settled state.
        spinEventLoop(20);
        menus = frmMainMenus::Of(*window);
        ASSERT_NE(menus, nullptr);
        // Collects the tips in a list in place of a balloon. Since no balloon closes here, the
        // replacement has to end help mode itself, and the help mode test relies on that.
        menus->ShowTip = [this](const QString &title, const QString &text, int, int, int, int) {
            tips.append({title, text});
            MainWindow().EndHelpMode(); // as the balloon does when it closes
        };
    }
    QAction *item(const char *name) const { return menus->Bar()->Item(QLatin1String(name)); }
    QWidget *widget(const char *name) const { return window->findChild<QWidget *>(QLatin1String(name)); }
    // Reads the value back from the settings file, not from the window, so a toggle passes only if
    // it was written. The default "?" keeps a missing key apart from a stored "0" or "1".
    QString view(const char *key) const
    {
        return ReadINI(program().MainIniPath, QStringLiteral("View Settings"), QLatin1String(key), QStringLiteral("?"));
    }
    // Picks the item with the caption; records the captions offered.
    void pick(const QString &caption)
    {
        // Captions count from 1 and a result of 0 means nothing was chosen. The loop goes on after
        // a match so that all captions are recorded, and the first match wins: with "NickName
        // Commands" and "Other" on offer, picking "Other" records both and returns 2. The offered
        // list grows from popup to popup until a test clears it.
        clsPopupMenu::setChooser([this, caption](clsPopupMenu &menu) {
            int chosen = 0;
            for (int i = 1; i <= menu.Count(); ++i) {
                offered << menu.Caption(i);
                if (menu.Caption(i) == caption && !chosen)
                    chosen = i;
            }
            return chosen;
        });
    }

    // Declared before the window, so it is destroyed after it and the window's files outlive the
    // window.
    TempProgramFolder folder;
    // Answers Yes to each question and keeps the texts in asked, so a confirmation neither blocks
    // a test nor goes unnoticed.
    std::shared_ptr<OneAnswerPrompter> prompts = std::make_shared<OneAnswerPrompter>(Prompter::Yes);
    std::unique_ptr<frmMain> window;
    // Not owned here; null until load() fetches it from the window.
    frmMainMenus *menus = nullptr;
    QList<Tip> tips;
    QStringList offered;
};

TEST_F(MainWindowMenusTest, LoadPutsTheMenuBarAndToolbarOnTheWindow)
{
    load();
    QStringList titles;
    // Hidden entries are skipped, so the comparison covers just the titles a user can see, in
    // their order.
    for (QAction *a : window->menuBar()->actions())
        if (a->isVisible())
            titles << a->text();
    EXPECT_EQ(titles, (QStringList{"&Main", "&Options", "&DCC", "&Server List", "&View", "S&kins", "&Window",
                                   "&Help"}));
    auto *bar = window->findChild<QToolBar *>(QStringLiteral("tBar"));
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar, menus->ToolBar()->Bar());
    EXPECT_TRUE(bar->isVisible());
    EXPECT_EQ(window->toolBarArea(bar), Qt::TopToolBarArea);
    // Separators are actions too in a QToolBar, so they would count towards this number.
    EXPECT_EQ(bar->actions().size(), 15);
    EXPECT_EQ(popupMenus().Owner, window.get());
    // Design ticks with an empty settings file.
    for (const char *on : {"mnuViewToolbar", "mnuViewChannelBar", "mnuViewNicklist", "mnuViewServerList",
                           "mnuViewServerButtons", "mnuNicklistHeader", "mnuServerListHeader", "mnuDockTop",
                           "mnuDockTBTop", "mnuDockNLRight"})
        EXPECT_TRUE(item(on)->isChecked()) << on;
    for (const char *off : {"mnuNicklistSideButtons", "mnuNicklistBottomButtons", "mnuSmallIcons", "mnuDockNLLeft"})
        EXPECT_FALSE(item(off)->isChecked()) << off;
}

TEST_F(MainWindowMenusTest, StartupTicksAndSidesFollowTheViewSettings)
{
    // Written before load(), because these values are to be applied at start. In the side numbers
    // used here 2 is the bottom and 3 the left, and the -1 for the small icons counts as on, just
    // as a 1 does for the other switches.
    folder.write(QStringLiteral("velmora.ini"),
                 "[View Settings]\nHideServerList=1\nHideToolbar=1\nToolBarDock=2\nToolBarSmallIcons=-1\n"
                 "NickDockSide=3\nChanBarDock=7\nHideServerHeader=1\nSideNickButton=1\n");
    load();
    EXPECT_TRUE(widget("picLower")->isHidden());
    EXPECT_FALSE(item("mnuViewServerList")->isChecked());
    auto *bar = menus->ToolBar()->Bar();
    EXPECT_TRUE(bar->isHidden());
    EXPECT_FALSE(item("mnuViewToolbar")->isChecked());
    EXPECT_EQ(window->toolBarArea(bar), Qt::BottomToolBarArea);
    EXPECT_TRUE(item("mnuDockTBBottom")->isChecked());
    EXPECT_TRUE(item("mnuSmallIcons")->isChecked());
    EXPECT_TRUE(menus->ToolBar()->SmallIcons());
    EXPECT_TRUE(item("mnuDockNLLeft")->isChecked());
    EXPECT_FALSE(item("mnuDockNLRight")->isChecked());
    EXPECT_TRUE(item("mnuDockTop")->isChecked()); // 7 is not a side: the top
    EXPECT_FALSE(item("mnuServerListHeader")->isChecked());
    EXPECT_TRUE(item("mnuNicklistSideButtons")->isChecked());
    // Only the side strip was set in the file, so the bottom strip keeps its unticked default.
    EXPECT_FALSE(item("mnuNicklistBottomButtons")->isChecked());

    // Showing the server list again from the menu shows the real panel.
    item("mnuViewServerList")->trigger();
    EXPECT_FALSE(widget("picLower")->isHidden());
    EXPECT_EQ(view("HideServerList"), "0");
}

TEST_F(MainWindowMenusTest, ViewTogglesHideTheRealBarsAndALaterLayoutKeepsThem)
{
    load();
    // One View menu item, the widget it controls and the key it writes. The keys say "Hide", so
    // they are the reverse of the tick: an unticked item stores "1" and a ticked one "0".
    struct Case {
        const char *item;
        const char *widget;
        const char *key;
    };
    const Case cases[] = {
        {"mnuViewNicklist", "picDock", "HideNickList"},
        {"mnuViewServerList", "picLower", "HideServerList"},
        {"mnuViewServerButtons", "picServerButtons", "HideServerButtons"},
        {"mnuViewChannelBar", "ChanBar", "HideChanBar"},
        {"mnuViewToolbar", "tBar", "HideToolbar"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.item);
        QWidget *w = widget(c.widget);
        ASSERT_NE(w, nullptr);
        // isVisible() also needs every parent to be shown, while isHidden() tells whether this
        // widget itself was hidden. Each case shows its bar again at the end, so the next one
        // starts with a complete window.
        ASSERT_TRUE(w->isVisible());
        item(c.item)->trigger();
        EXPECT_TRUE(w->isHidden());
        EXPECT_FALSE(item(c.item)->isChecked());
        EXPECT_EQ(view(c.key), "1");
        // Re-docking and re-laying out the window keep the user's choice.
        window->setChanBarSide(2);
        // Moves the window bar to the bottom and the nick list to the left, then both back again,
        // with a layout after each move. Code that placed a bar by simply showing it would bring
        // the hidden one back here.
        window->setDockSide(3);
        window->SizeControls(window->SplitTop());
        window->setChanBarSide(1);
        window->setDockSide(4);
        window->SizeControls(window->SplitTop());
        EXPECT_TRUE(w->isHidden());
        item(c.item)->trigger();
        EXPECT_TRUE(w->isVisible());
        EXPECT_TRUE(item(c.item)->isChecked());
        EXPECT_EQ(view(c.key), "0");
    }

    // Header rows of the two lists.
    QHeaderView *nickHeader = window->NickList()->List()->header();
    item("mnuNicklistHeader")->trigger();
    EXPECT_TRUE(nickHeader->isHidden());
    EXPECT_EQ(view("HideNickListHeader"), "1");
    item("mnuServerListHeader")->trigger();
    EXPECT_TRUE(window->lvServers()->header()->isHidden());
    EXPECT_EQ(view("HideServerHeader"), "1");

    // Nick button strips: one at a time, laid out by the window. The buttons
    // are made when a strip first shows: each strip shows its own ten, laid
    // out side by side in it.
    const auto buttonsShown = [&](const char *strip) {
        QWidget *w = widget(strip);
        // Qt applies a new layout through a posted LayoutRequest. Sending it now gives the buttons
        // their final geometry before it is checked.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        int shown = 0;
        for (auto *b : w->findChildren<QToolButton *>()) {
            EXPECT_TRUE(b->isVisible()) << b->objectName().toStdString();
            EXPECT_FALSE(b->geometry().isEmpty()) << b->objectName().toStdString();
            EXPECT_TRUE(w->rect().contains(b->geometry())) << b->objectName().toStdString();
            shown += b->isVisible() ? 1 : 0;
        }
        return shown;
    };
    item("mnuNicklistSideButtons")->trigger();
    EXPECT_TRUE(widget("picButton1")->isVisible());
    EXPECT_EQ(buttonsShown("picButton1"), 10);
    // Showing the bottom strip takes the side strip away and stores "0" for it, though its own
    // item was not triggered a second time.
    item("mnuNicklistBottomButtons")->trigger();
    EXPECT_TRUE(widget("picButton2")->isVisible());
    EXPECT_FALSE(widget("picButton1")->isVisible());
    EXPECT_EQ(buttonsShown("picButton2"), 10);
    // Both strips have ten buttons, so NickButton() has to answer with the one in the strip now
    // shown; here button 10 must be the child of the bottom strip.
    EXPECT_EQ(widget("picButton2")->findChild<QToolButton *>(QStringLiteral("cmdNickCommand10")),
              window->NickButton(10));
    EXPECT_EQ(view("SideNickButton"), "0");
    EXPECT_EQ(view("BottomNickButton"), "1");

    // Dock menus move the real bars.
    item("mnuDockLeft")->trigger();
    EXPECT_EQ(window->WindowBar()->DockSide(), 3);
    item("mnuDockNLLeft")->trigger();
    EXPECT_EQ(window->DockSide(), 3);
    item("mnuDockTBRight")->trigger();
    EXPECT_EQ(window->toolBarArea(menus->ToolBar()->Bar()), Qt::RightToolBarArea);
    // Dragging the window bar ticks its side in the menu.
    emit window->WindowBar()->ChangeDock(2);
    EXPECT_TRUE(item("mnuDockBottom")->isChecked());
    EXPECT_FALSE(item("mnuDockLeft")->isChecked());
    // The toolbar's side is ticked separately, so moving the window bar leaves the earlier choice
    // of the right side alone.
    EXPECT_TRUE(item("mnuDockTBRight")->isChecked());
}

TEST_F(MainWindowMenusTest, ConnectAndDisconnectItemsDriveTheSelectedFavourite)
{
    // A local of the test body, so it is gone before TearDown unloads the window. The test
    // therefore disconnects and waits for state 0 before it returns.
    IrcServerFixture server;
    const auto started = server.start();
    ASSERT_TRUE(started) << started.message();
    // The port is known only once the server has started, and the favourites have to be rewritten
    // before load() reads them.
    writeServers(server.port());
    load();
    window->SelectRow(2);
    item("mnuConnect")->trigger();
    ASSERT_EQ(program().Connections->Count(), 1);
    // The row's tag is the number of its connection, which is why the same 1 finds the connection
    // in Server(1) below.
    EXPECT_EQ(window->RowTag(2), 1);
    // The row's icon follows the connection: 3 goes with connected state 3, and it is back to 1
    // once the state has dropped to 0.
    ASSERT_TRUE(waitFor([&] { return window->RowIcon(2) == 3; }, 10000)) << "icon " << window->RowIcon(2);
    clsServer *connection = program().Connections->Server(1);
    EXPECT_EQ(connection->ConnectedState(), 3);

    // The favourite list's popup acts on the same row.
    program().CurrentServerKey = 1;
    menus->Bar()->Item(QStringLiteral("mnuDisconnectSL"))->trigger();
    // Disconnecting asks exactly once, and the prompter's Yes lets it go on. The text must name
    // the selected favourite and not the first in the list.
    ASSERT_EQ(prompts->asked.size(), 1);
    EXPECT_TRUE(prompts->asked[0].contains("disconnect from 127.0.0.1"));
    ASSERT_TRUE(waitFor([&] { return connection->ConnectedState() == 0; }, 10000));
    EXPECT_EQ(window->RowIcon(2), 1);
}

TEST_F(MainWindowMenusTest, RightReleaseOverTheFavouritesShowsTheirPopup)
{
    load();
    QString shown;
    // No chooser is set in this test, so a real QMenu opens. The timer must be running before the
    // release, because a menu run with its own event loop would not let mouseRelease return until
    // something closes it.
    QTimer::singleShot(50, [&] {
        if (auto *m = qobject_cast<QMenu *>(QApplication::activePopupWidget())) {
            shown = m->objectName();
            m->close();
        }
    });
    QWidget *viewport = window->lvServers()->viewport();
    QTest::mouseRelease(viewport, Qt::RightButton, {}, QPoint(5, viewport->height() - 3));
    ASSERT_TRUE(waitFor([&] { return !shown.isEmpty(); }, 2000));
    EXPECT_EQ(shown, "mnuServerListPopup");
}

// A first start's nick menu: the shipped file, the first right-click.
TEST_F(MainWindowMenusTest, TheShippedNickMenuActsOnTheChosenNick)
{
    auto commands = std::make_shared<RecordingCommands>();
    program().Commands = commands;
    ASSERT_TRUE(DefaultFiles::InstallMissing(folder.path()).isEmpty());
    load();
    // The nick list model is shared and can be filled directly, without a connection. It is
    // cleared first so that row 0 is certain to be bob.
    NickListModel &model = sharedNickList().Model();
    model.Clear();
    AddNickRow(model, QStringLiteral("bob"), QStringLiteral("bob"), QStringLiteral("~bob@127.0.0.1"));
    NickListTable *list = window->NickList()->List();
    list->selectionModel()->select(model.index(0, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    // The "#" stays in the expected lines because the recorder gets them before anything fills in
    // a channel. "Ban and Kick" shows one item running two commands in order.
    const std::pair<const char *, QStringList> cases[] = {
        {"Whois", {"/whois bob"}},
        {"Op", {"/mode # +o bob"}},
        {"Devoice", {"/mode # -v bob"}},
        {"Ban and Kick", {"/ban # bob", "/kick # bob"}},
        {"Version", {"/ctcp bob VERSION"}},
        {"Ignore", {"/ignore bob!*@*"}},
    };
    for (const auto &[caption, lines] : cases) {
        SCOPED_TRACE(caption);
        commands->lines.clear();
        offered.clear();
        pick(QLatin1String(caption));
        QTest::mouseRelease(list->viewport(), Qt::RightButton, {}, QPoint(3, 3));
        spinEventLoop(20);
        // value(0) gives an empty string when no popup was offered, so a missing popup fails this
        // check without reading past the list's end.
        EXPECT_EQ(offered.value(0), QStringLiteral("NickName Commands"));
        EXPECT_EQ(commands->lines, lines);
    }
}

TEST_F(MainWindowMenusTest, NickListPopupRunsTheItemForTheSelectedMembers)
{
    auto commands = std::make_shared<RecordingCommands>();
    program().Commands = commands;
    // Each line is a caption, a colon and the commands, with a bare bar between two commands.
    // After C++ escaping the file holds "x\|y", whose bar belongs to the text, so "Two" has two
    // commands and not three.
    folder.write(QStringLiteral("pop-nicklist.ini"),
                 "Whois:whois $nick $host\r\nTwo:mode # +v $nick|notice $$1 x\\|y\r\nFull:ignore $fullhost\r\n");
    load();
    NickListModel &model = sharedNickList().Model();
    model.Clear();
    for (int i = 0; i < 7; ++i)
        AddNickRow(model, QStringLiteral("u%1").arg(i), QStringLiteral("@ u%1").arg(i), QStringLiteral("id@h%1").arg(i));
    NickListTable *list = window->NickList()->List();
    QWidget *viewport = list->viewport();
    // Replaces the selection with whole rows; an empty list leaves nothing selected.
    const auto select = [&](std::initializer_list<int> rows) {
        list->selectionModel()->clearSelection();
        for (int r : rows)
            list->selectionModel()->select(model.index(r, 0),
                                           QItemSelectionModel::Select | QItemSelectionModel::Rows);
    };
    // Sends a release without a press, so no press can change the selection made just before. It
    // clears the recorded lines but not the network flags, which the case loop clears for itself.
    const auto release = [&](Qt::MouseButton button) {
        commands->lines.clear();
        QTest::mouseRelease(viewport, button, {}, QPoint(3, 3));
        spinEventLoop(20);
    };

    struct Case {
        QString caption;
        std::initializer_list<int> rows;
        QStringList lines;
    };
    const Case cases[] = {
        // The prefix is not part of the nick; the host goes in as text.
        {"Whois", {2}, {"/whois u2 id@h2"}},
        {"Full", {0}, {"/ignore u0!id@h0"}},
        // Each part for every row in turn; "\|" stays in its command.
        {"Two", {1, 3}, {"/mode # +v u3", "/mode # +v u1", "/notice u3 x|y", "/notice u1 x|y"}},
        // Seven rows without a connection's MODES: the five nearest the bottom.
        {"Whois", {0, 1, 2, 3, 4, 5, 6},
         {"/whois u6 id@h6", "/whois u5 id@h5", "/whois u4 id@h4", "/whois u3 id@h3", "/whois u2 id@h2"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.caption.toStdString());
        select(c.rows);
        pick(c.caption);
        release(Qt::RightButton);
        EXPECT_EQ(commands->lines, c.lines);
        // Nicks and hosts come from the network, so each line built from them must reach the
        // interpreter marked as such.
        for (bool n : commands->network)
            EXPECT_TRUE(n);
        commands->network.clear();
    }

    // A left release rebuilds the popup from its file but shows nothing.
    folder.write(QStringLiteral("pop-nicklist.ini"), "Other:whois $nick\r\n");
    // Emptied because the cases above filled it; from here on, any entry would mean that a popup
    // was shown.
    offered.clear();
    select({1});
    release(Qt::LeftButton);
    EXPECT_TRUE(offered.isEmpty());
    EXPECT_TRUE(commands->lines.isEmpty());
    ASSERT_NE(popupMenus().Popup(PopupKind::NickList), nullptr);
    // The file has a single item, yet it is found at 2, as a heading takes the first place.
    EXPECT_EQ(popupMenus().Popup(PopupKind::NickList)->Caption(2), "Other");
    // Nothing selected: no popup.
    select({});
    // Set again with a caption that the menu does have, so an unwanted popup would be recorded and
    // would run a command.
    pick("Other");
    release(Qt::RightButton);
    EXPECT_TRUE(offered.isEmpty());
}

TEST_F(MainWindowMenusTest, NickListPopupOpensBesideTheDockAsHighAsThePointerIsDownTheList)
{
    folder.write(QStringLiteral("pop-nicklist.ini"), "Whois:whois $nick\r\n");
    load();
    // A fixed size followed by a layout, so that the dock and the list have settled positions
    // before they are measured.
    window->resize(900, 600);
    window->SizeControls();
    NickListModel &model = sharedNickList().Model();
    model.Clear();
    for (int i = 0; i < 3; ++i)
        AddNickRow(model, QStringLiteral("u%1").arg(i), QStringLiteral("u%1").arg(i), QString());
    NickListTable *list = window->NickList()->List();
    list->selectionModel()->select(model.index(1, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    QWidget *dock = widget("picDock");
    ASSERT_NE(dock, nullptr);
    // Docked right first, then left. The popup takes its x from a different edge in each case,
    // while the rule for its height stays the same.
    for (int side : {4, 3}) {
        SCOPED_TRACE(side);
        window->setDockSide(side);
        window->SizeControls();
        pick(QString()); // nothing chosen
        const QPoint at(5, 30);
        QTest::mouseRelease(list->viewport(), Qt::RightButton, {}, at);
        spinEventLoop(20);
        clsPopupMenu *menu = popupMenus().Popup(PopupKind::NickList);
        ASSERT_NE(menu, nullptr);
        const QPoint shown = menu->ShownAt();
        // Its left edge on the dock's left edge (docked right), or just inside
        // the list (docked left); its top as far below the window's top as the
        // pointer is below the list's.
        const int dockLeft = dock->mapToGlobal(QPoint(0, 0)).x();
        // Screen positions with some slack. With the dock's left edge at 700, anything from 694 to
        // 706 passes. Docked left, a window at 100 and a list 2 pixels into its panel give 109,
        // and 107 to 111 passes.
        if (side == 4)
            EXPECT_NEAR(shown.x(), dockLeft, 6);
        else
            EXPECT_NEAR(shown.x(), window->mapToGlobal(QPoint(0, 0)).x() + list->mapTo(window->NickList(), QPoint(0, 0)).x() +
                                       7, 2);
        // Mapping from the viewport to the list adds what lies above the rows, such as the header.
        // With a header 20 pixels high, the pointer's 30 becomes 50, and the popup's top must be
        // 50 pixels below the window's, give or take one.
        EXPECT_NEAR(shown.y() - window->mapToGlobal(QPoint(0, 0)).y(),
                    list->viewport()->mapTo(list, at).y(), 1);
    }
}

TEST_F(MainWindowMenusTest, NickListPopupNamesTheAccountOfOneMember)
{
    auto commands = std::make_shared<RecordingCommands>();
    program().Commands = commands;
    folder.write(QStringLiteral("pop-nicklist.ini"), "Whois:whois $nick\r\n");
    load();
    NickListModel &model = sharedNickList().Model();
    model.Clear();
    // Qt menus read a single "&" as a shortcut mark, so this account name checks that the
    // character still comes back in the caption.
    AddNickRow(model, QStringLiteral("logged"), QStringLiteral("logged"), QStringLiteral("id@h"),
               QStringLiteral("acct&co"));
    AddNickRow(model, QStringLiteral("guest"), QStringLiteral("guest"), QStringLiteral("id@h"));
    NickListTable *list = window->NickList()->List();
    // Rows are looked up by nick, so the test does not depend on where the model puts them.
    const int logged = model.RowOf(QStringLiteral("logged"));
    const int guest = model.RowOf(QStringLiteral("guest"));
    struct Case {
        std::initializer_list<int> rows;
        bool named;
    };
    // Only a popup about one member, whose account is known, names it.
    const Case cases[] = {{{logged}, true}, {{guest}, false}, {{logged, guest}, false}};
    for (const Case &c : cases) {
        list->selectionModel()->clearSelection();
        for (int r : c.rows)
            list->selectionModel()->select(model.index(r, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
        offered.clear();
        // Chooses the account line on purpose. Where it is offered the chooser returns it, and the
        // check after the loop shows that even then no command ran; where it is not, the result is
        // 0.
        pick(QStringLiteral("Account: acct&co"));
        QTest::mouseRelease(list->viewport(), Qt::RightButton, {}, QPoint(3, 3));
        ASSERT_TRUE(waitFor([&] { return !offered.isEmpty(); }, 5000));
        EXPECT_EQ(offered.contains(QStringLiteral("Account: acct&co")), c.named) << offered.join(u'|').toStdString();
        clsPopupMenu *menu = popupMenus().Popup(PopupKind::NickList);
        ASSERT_NE(menu, nullptr);
        // The account line comes last, so Count() is its index. Both the menu's own flag and the
        // Qt action have to be disabled.
        if (c.named) {
            // Shown, never run.
            EXPECT_FALSE(menu->Enabled(menu->Count()));
            EXPECT_FALSE(menu->Action(menu->Count())->isEnabled());
        }
    }
    EXPECT_TRUE(commands->lines.isEmpty());
}

TEST_F(MainWindowMenusTest, NickButtonsRunForTheTopRowsUpToTheLimit)
{
    auto commands = std::make_shared<RecordingCommands>();
    program().Commands = commands;
    // The buttons are made when their strip first shows, so the side strip is switched on in the
    // settings before the window loads.
    folder.write(QStringLiteral("velmora.ini"), "[Main Settings]\nCheckBeforeClose=0\n[View Settings]\nSideNickButton=1\n");
    load();
    // Adds a connection entry and makes it the current one without connecting, so no MODES value
    // has arrived and the limit of five applies.
    program().Connections->Add(1);
    program().CurrentServerKey = 1;
    NickListModel &model = sharedNickList().Model();
    model.Clear();
    for (int i = 0; i < 7; ++i)
        AddNickRow(model, QStringLiteral("u%1").arg(i), QStringLiteral("u%1").arg(i),
                   i == 1 ? QString() : QStringLiteral("id@h%1").arg(i));
    NickListTable *list = window->NickList()->List();
    ASSERT_TRUE(window->NickButton(4)->isVisible());

    struct Case {
        int button;
        std::initializer_list<int> rows;
        QStringList lines;
        bool focused; // the input box has the focus after the click
    };
    // Button 4 bans by host where one is known: u2 with id@h2 becomes *!*id@h2, while u1 has none
    // and is banned by nick. Button 6 sends one whois for each row.
    const Case cases[] = {
        {4, {2}, {"/ban # *!*id@h2"}, true},
        {4, {1}, {"/ban # u1"}, true}, // no host: the nick
        {6, {3}, {"/whois u3"}, true},
        // Seven rows without a connection's MODES: the five nearest the top,
        // and the limit ends the handling before the focus moves.
        {6, {0, 1, 2, 3, 4, 5, 6}, {"/whois u0", "/whois u1", "/whois u2", "/whois u3", "/whois u4"}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.button);
        list->selectionModel()->clearSelection();
        for (int r : c.rows)
            list->selectionModel()->select(model.index(r, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
        commands->lines.clear();
        // Puts the focus elsewhere first, so that finding it in the input box afterwards proves
        // that this click moved it.
        window->lvServers()->setFocus();
        QTest::mouseClick(window->NickButton(c.button), Qt::LeftButton);
        EXPECT_EQ(commands->lines, c.lines);
        // Asks the window for its focus child and not the application for the focus widget, so the
        // answer does not depend on the window being active.
        EXPECT_EQ(window->focusWidget() == window->Input()->txtEdit(), c.focused);
    }
    // The model and the current connection belong to the program and not to the window, so they
    // are put back before TearDown unloads it.
    model.Clear();
    program().CurrentServerKey = 0;
}

TEST_F(MainWindowMenusTest, HelpModeTurnsClicksIntoTipsAndEnds)
{
    load();
    QAction *help = menus->ToolBar()->Button(QStringLiteral("Help"));
    ASSERT_NE(help, nullptr);
    help->trigger();
    // Help mode is held by the main window and shown by the toolbar, so both are checked on the
    // way in and on the way out.
    ASSERT_TRUE(MainWindow().HelpMode());
    EXPECT_TRUE(menus->ToolBar()->HelpMode());

    // A click on the nick list shows its tip and ends help mode; the next
    // click shows nothing.
    QWidget *nicks = window->NickList()->List()->viewport();
    QTest::mouseClick(nicks, Qt::LeftButton, {}, QPoint(3, 3));
    spinEventLoop(20);
    ASSERT_EQ(tips.size(), 1);
    EXPECT_EQ(tips[0].title, "Velmora User Tip");
    EXPECT_TRUE(tips[0].text.startsWith("This is the NickName List."));
    EXPECT_FALSE(MainWindow().HelpMode());
    EXPECT_FALSE(menus->ToolBar()->HelpMode());
    QTest::mouseClick(nicks, Qt::LeftButton, {}, QPoint(3, 3));
    spinEventLoop(20);
    EXPECT_EQ(tips.size(), 1);

    // The favourite list, the window bar and the input buttons in help mode.
    struct Case {
        // Stored as a function because the click may happen only after the loop has switched help
        // mode on.
        std::function<void()> click;
        const char *start;
    };
    const Case cases[] = {
        {[&] { QTest::mouseClick(window->lvServers()->viewport(), Qt::LeftButton, {}, QPoint(3, 3)); },
         "This is the Favorite Server List."},
        {[&] { QTest::mouseClick(window->WindowBar(), Qt::LeftButton, {}, QPoint(3, 3)); }, "This is the Channel Bar"},
        {[&] { window->Input()->cmdColor()->click(); }, "This is to show the Color Picker"},
        {[&] { window->Input()->cmdEmoticon()->click(); }, "This is to show the Emoticon Picker"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.start);
        tips.clear();
        // Cleared for each case, so the last check speaks only of this click: in help mode a
        // button must give its tip and not do its usual work.
        prompts->asked.clear();
        help->trigger();
        ASSERT_TRUE(MainWindow().HelpMode());
        c.click();
        spinEventLoop(20);
        ASSERT_EQ(tips.size(), 1);
        EXPECT_TRUE(tips[0].text.startsWith(QLatin1String(c.start))) << tips[0].text.toStdString();
        EXPECT_FALSE(MainWindow().HelpMode());
        EXPECT_TRUE(prompts->asked.isEmpty()); // no "Emoticons are not enabled" box
    }

    // The quick help tip shows at any time.
    tips.clear();
    item("mnuShowTips")->trigger();
    ASSERT_EQ(tips.size(), 1);
    EXPECT_EQ(tips[0].title, "Velmora New User Tip");
}

TEST_F(MainWindowMenusTest, HelpButtonMenuComesFromTheHelpPopupFile)
{
    // The text after the first colon goes into the input box and is not sent: picking "List"
    // leaves "/list" there.
    folder.write(QStringLiteral("help-commands.ini"), "Join a channel:/join #\r\nList:/list\r\n");
    program().HelpPopupFileExists = true; // the loader's look at the file
    load();
    pick("List");
    window->Input()->cmdIRCHelp()->click();
    spinEventLoop(20);
    EXPECT_TRUE(offered.contains("Join a channel"));
    EXPECT_EQ(window->Input()->txtEdit()->text(), "/list");
}

TEST_F(MainWindowMenusTest, LoadingLinesIntoTheCommandMenuRebuildsIt)
{
    load();
    // Without any lines for the command menu, its entry exists but stays invisible.
    QAction *entry = item("mnuScriptMenu");
    EXPECT_FALSE(entry->isVisible());
    folder.write(QStringLiteral("extra.txt"), "Hello:say hello\r\n");
    // Goes through the real command parser, as no recorder is installed here. The menu must be
    // rebuilt within this call, since no events are processed before the checks.
    ParseCommands(QStringLiteral("/load -pm ") + folder.file(QStringLiteral("extra.txt")), 0, CommandContext{});
    EXPECT_TRUE(entry->isVisible());
    ASSERT_NE(popupMenus().Popup(PopupKind::CommandMenu), nullptr);
    // Unlike the nick list popup, this menu has no heading, so the first loaded line is item 1.
    EXPECT_EQ(popupMenus().Popup(PopupKind::CommandMenu)->Caption(1), "Hello");

    // Shut-down drops the popups.
    window->QueryUnload(false);
    EXPECT_EQ(popupMenus().Popup(PopupKind::CommandMenu), nullptr);
}

} // namespace
