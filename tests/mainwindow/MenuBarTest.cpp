// The main menu bar, the favourite list's popup, the View menu and the
// toolbar: what each item runs or opens, and the [View Settings] keys the
// toggles write.
#include <QAction>
#include <QDir>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QScrollBar>
#include <QToolBar>
#include <deque>
#include <gtest/gtest.h>

#include "connection/server/clsServer.h"
#include "connection/server/colServerList.h"
#include "core/AddText.h"
#include "core/ChatView.h"
#include "core/IniHelpers.h"
#include "core/OpenWindows.h"
#include "core/Program.h"
#include "core/Services.h"
#include "mainwindow/MenuBar.h"
#include "mainwindow/Toolbar.h"
#include "support/TempProgramFolder.h"
#include "support/WaitFor.h"
#include "windows/frmQuery.h"

namespace {

// One command line as the code under test sent it, with the connection key it was sent for. The
// key is 0 when a DCC prompt ran without a connection.
struct Recorded {
    QString line;
    int key;
};

// Runs nothing: it keeps each line in order and drops the context, so a test can compare the exact
// commands with what a click should have sent.
struct Interpreter : CommandInterpreter {
    QList<Recorded> lines;
    void ParseCommands(const QString &line, int key, const CommandContext &) override { lines.append({line, key}); }
    // Gives only the texts, in the order they were sent. Tests that care which connection got a
    // line read the key from lines instead.
    QStringList texts() const
    {
        QStringList out;
        for (const Recorded &r : lines)
            out.append(r.line);
        return out;
    }
};

// Answers from two queues filled by the test, one for message boxes and one for input boxes. Both
// kinds of question go into asked, in one common order, so a test can also see that nothing more
// was asked than it expected.
struct Prompts : Prompter {
    std::deque<std::optional<QString>> inputs;
    std::deque<int> boxes;
    QStringList asked;
    int MessageBox(const QString &text, int, const QString &) override
    {
        asked.append(text);
        // A message box nobody prepared an answer for gets No, so an unexpected question neither
        // blocks the test nor agrees to anything; it shows up in asked.
        const int a = boxes.empty() ? Prompter::No : boxes.front();
        if (!boxes.empty())
            boxes.pop_front();
        return a;
    }
    std::optional<QString> InputBox(const QString &prompt, const QString &, const QString &) override
    {
        asked.append(prompt);
        // An empty queue counts as a cancelled box. A queued std::nullopt means the same, while a
        // queued QString() is a box confirmed with no text; the tests use both.
        if (inputs.empty())
            return std::nullopt;
        // Copied before pop_front, which destroys the element that front() refers to.
        auto a = inputs.front();
        inputs.pop_front();
        return a;
    }
};

// Writes each request as one line of text, such as "settings 5" or "arrange 2", so that a whole
// click can be checked by comparing calls with a list. The numbers are the arguments as they came.
struct Actions : MainMenuActions {
    QStringList calls;
    // The row the favourite list claims to have selected. 0 stands for no row, and the popup's
    // commands then send nothing.
    int selectedRow = 0;
    // What ShowHelpFile reports back. False makes the caller go on to open a web page on the same
    // subject; true stops it at the help file.
    bool helpShown = false;
    int SelectedFavoriteRow() const override { return selectedRow; }
    void ShowSettings(int page) override { calls.append(QStringLiteral("settings %1").arg(page)); }
    void ShowPopupEditor(int tab) override { calls.append(QStringLiteral("popups %1").arg(tab)); }
    void ShowAliasEditor(int tab) override { calls.append(QStringLiteral("aliases %1").arg(tab)); }
    void ShowFavoriteChannels(bool modal) override { calls.append(QStringLiteral("favourites %1").arg(modal)); }
    void ConnectSelectedServer() override { calls.append(QStringLiteral("connect")); }
    void EditSelectedServer() override { calls.append(QStringLiteral("edit")); }
    void ArrangeWindows(int mode) override { calls.append(QStringLiteral("arrange %1").arg(mode)); }
    bool ShowHelpFile(int command, int data) override
    {
        calls.append(QStringLiteral("help %1 %2").arg(command).arg(data));
        return helpShown;
    }
    bool OpenAddress(const QString &address) override
    {
        calls.append(QStringLiteral("open ") + address);
        return true;
    }
    void OpenSavedChannelList(clsServer &, int key, const QString &name, const QString &file) override
    {
        // The name and the file are put in by one arg call, so a "%3" inside the name would not be
        // replaced by the file. Key 2 with "Net" and "Net.txt" gives "saved list 2 Net Net.txt".
        calls.append(QStringLiteral("saved list %1 %2 %3").arg(key).arg(name, file));
    }
};

class MenuBarTest : public ::testing::Test {
protected:
    TempProgramFolder folder;
    std::shared_ptr<Interpreter> commands = std::make_shared<Interpreter>();
    std::shared_ptr<Prompts> prompts = std::make_shared<Prompts>();
    std::shared_ptr<Actions> actions = std::make_shared<Actions>();
    QMainWindow window;
    MainMenuBar *menus = nullptr;
    MainToolBar *toolbar = nullptr;

    // program() is shared by all tests in the process, so the ini path, services, window registry
    // and connections are replaced here before the menu bar is made. The toolbar comes last
    // because it takes the menu bar as an argument.
    void SetUp() override
    {
        Program &p = program();
        p.MainIniPath = folder.file(QStringLiteral("velmora.ini"));
        p.Commands = commands;
        p.Prompts = prompts;
        p.OpenWindows = std::make_shared<WindowRegistry>();
        p.Connections = std::make_shared<colServerList>();
        // The saved channel lists are looked for in this folder, below the one that holds the main
        // ini file.
        QDir().mkpath(folder.file(QStringLiteral("logs")));
        menus = new MainMenuBar(&window, actions);
        toolbar = new MainToolBar(&window, menus);
    }

    // Triggers the action directly, so neither a shown window nor an opened menu is needed. The
    // item is not checked for null: the name must be one the menu bar knows.
    void click(const char *item) { menus->Item(QLatin1String(item))->trigger(); }

    // Reads the value back from the ini file, so it proves that a toggle has written its key and
    // not just changed something in memory. A key that was never written comes back empty.
    QString view(const char *key)
    {
        return ReadINI(program().MainIniPath, QStringLiteral("View Settings"), QLatin1String(key));
    }

    // Adds a connection under the given key and ties it to a row of the favourite list through its
    // list index. Several connections may share a row, and the order of the calls is the order in
    // which they are added.
    clsServer *connect(int key, int listIndex)
    {
        clsServer *s = program().Connections->Add(qint16(key))->Server();
        s->setListIndex(qint16(listIndex));
        s->setConnectedState(3);
        return s;
    }
};

} // namespace

TEST_F(MenuBarTest, ItemsCaptionsAndShortcuts)
{
    EXPECT_EQ(window.menuBar(), menus->Bar());
    // An empty shortcut in the table means the item must have none, since an empty key sequence
    // turns into an empty string.
    struct Case {
        const char *item;
        const char *caption;
        const char *shortcut;
    };
    const Case cases[] = {
        {"mnuConnect", "&Connect", "Ctrl+F1"},       {"mnuDebug", "Debug Window", "Ctrl+D"},
        {"mnuColors", "Colors...", "Ctrl+G"},        {"mnuFaveChan", "Favorite Channels...", "Ctrl+L"},
        {"mnuServerListEdit", "&Edit Server...", "Ctrl+E"}, {"mnuFullScreen", "Full Screen Mode", "Ctrl+F12"},
        {"mnuHelp", "Velmora Help", "F1"},           {"mnuAutoUpdate", "Auto Updater", "F12"},
        {"mnuRemoveSrv", "Remove Server", ""},       {"mnuAutoPerformSL", "Run AutoPerform", ""},
    };
    for (const Case &c : cases) {
        QAction *a = menus->Item(QLatin1String(c.item));
        ASSERT_NE(a, nullptr) << c.item;
        EXPECT_EQ(a->text(), QString::fromUtf8(c.caption));
        // toString() gives the portable form by default, so "Ctrl+F1" compares equal whatever the
        // platform or language of the desktop.
        EXPECT_EQ(a->shortcut().toString(), QString::fromUtf8(c.shortcut));
    }
    // Hidden items can still be found by name; only their state tells them apart.
    EXPECT_FALSE(menus->Item(QStringLiteral("mnuTest"))->isVisible());
    EXPECT_FALSE(menus->Item(QStringLiteral("mnuTest"))->isEnabled());
    EXPECT_FALSE(menus->Item(QStringLiteral("mnuScriptMenu"))->isVisible());
    EXPECT_FALSE(menus->Item(QStringLiteral("mnuRestoreTray"))->isVisible());
}

// A menu's items go into it when it is first shown; until then every item is
// found by name and its shortcut works, and once shown the menu holds them
// all, in their order, each once.
TEST_F(MenuBarTest, MenusTakeTheirItemsWhenFirstShownAndShortcutsWorkBefore)
{
    window.resize(400, 300);
    window.show();
    QApplication::setActiveWindow(&window);
    // Qt delivers shortcuts only to the active window, so the key presses below would go nowhere
    // if this wait were left out.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QMenu *options = menus->Bar()->findChild<QMenu *>(QStringLiteral("mnuOptions"));
    QMenu *view = menus->Bar()->findChild<QMenu *>(QStringLiteral("mnuView"));
    ASSERT_TRUE(options && view);
    // The rest proves something only if both menus are still unfilled at this point.
    ASSERT_FALSE(menus->ItemsPlaced(options));
    ASSERT_FALSE(menus->ItemsPlaced(view));
    // Shortcuts of items in menus never shown (Options, View, Server List).
    const std::pair<QKeyCombination, const char *> keys[] = {
        {Qt::CTRL | Qt::Key_G, "settings 5"},
        {Qt::CTRL | Qt::Key_E, "edit"},
    };
    for (const auto &k : keys) {
        actions->calls.clear();
        QTest::keyClick(&window, k.first.key(), k.first.keyboardModifiers());
        // The shortcut may be handled after keyClick returns, so the test waits up to five seconds
        // for the call instead of looking once.
        EXPECT_TRUE(waitFor([&] { return actions->calls.contains(QLatin1String(k.second)); }, 5000))
            << k.second << ": " << actions->calls.join(QLatin1Char(',')).toStdString();
    }
    // Running a shortcut must not fill the menu as a side effect; only showing it does.
    EXPECT_FALSE(menus->ItemsPlaced(options));

    // The View menu shown: its items, submenus and lines in their order.
    view->popup(window.mapToGlobal(QPoint(10, 10)));
    // popup() returns at once, without waiting for a choice, and the items must already be in
    // place by then.
    ASSERT_TRUE(menus->ItemsPlaced(view));
    QStringList captions;
    for (QAction *a : view->actions())
        captions << (a->isSeparator() ? QStringLiteral("-") : a->text());
    EXPECT_EQ(captions, (QStringList{"Full Screen Mode", "-", "Toolbar", "-", "Channel Bar", "-", "Nick List",
                                     "Server List", "-", "Dock Channel Bar", "-", "Dock Toolbar", "-",
                                     "Dock Nick List"}));
    view->hide();

    // Every menu, once shown, holds each of its named items exactly once.
    QList<QMenu *> all = menus->Bar()->findChildren<QMenu *>();
    all << menus->ServerListPopup();
    for (QMenu *menu : all) {
        SCOPED_TRACE(menu->objectName().toStdString());
        menu->popup(window.mapToGlobal(QPoint(10, 10)));
        EXPECT_TRUE(menus->ItemsPlaced(menu));
        const QList<QAction *> shown = menu->actions();
        // Only direct children are taken, so the items of a submenu are checked with that submenu
        // and not with its parent.
        for (QAction *item : menu->findChildren<QAction *>(Qt::FindDirectChildrenOnly)) {
            // Passes over children that are not named items, such as the separator lines.
            if (!item->objectName().startsWith(QLatin1String("mnu")))
                continue;
            // A count of exactly 1 catches both an item left out, which gives 0, and one placed
            // twice, which gives 2.
            EXPECT_EQ(shown.count(item), 1) << item->objectName().toStdString();
            EXPECT_EQ(menus->Item(item->objectName()), item);
        }
        menu->hide();
    }
    // Shown again, nothing is added twice.
    const qsizetype before = options->actions().size();
    options->popup(window.mapToGlobal(QPoint(10, 10)));
    EXPECT_EQ(options->actions().size(), before);
    options->hide();
}

// Items of a menu never shown may not exist yet: asking for one by name
// gives a working item, and the menu shown afterwards holds it in its place,
// with its lines and its hidden item as they would be.
TEST_F(MenuBarTest, AnItemAskedForBeforeItsMenuShowsKeepsItsPlace)
{
    window.resize(400, 300);
    window.show();
    QMenu *help = menus->Bar()->findChild<QMenu *>(QStringLiteral("mnuMainHelp"));
    ASSERT_NE(help, nullptr);
    QAction *search = menus->Item(QStringLiteral("mnuHelp2"));
    ASSERT_NE(search, nullptr);
    // Asking twice must give the same object; a second one would leave two actions behind one
    // name.
    EXPECT_EQ(menus->Item(QStringLiteral("mnuHelp2")), search);
    prompts->inputs = {QStringLiteral("velmora")};
    search->trigger();
    // Looks only for the typed word within the opened address, which shows that the item works
    // although its menu has never been shown.
    EXPECT_TRUE(actions->calls.join(QLatin1Char(',')).contains(QLatin1String("velmora"))) << actions->calls.join(QLatin1Char(',')).toStdString();

    help->popup(window.mapToGlobal(QPoint(10, 10)));
    ASSERT_TRUE(menus->ItemsPlaced(help));
    QStringList names;
    for (QAction *a : help->actions())
        names << (a->isSeparator() ? QStringLiteral("-") : a->objectName());
    EXPECT_EQ(names, (QStringList{"mnuHelp", "mnuVelmoraWebSite", "mnuHelp1", "-", "mnuForum", "mnuFAQ",
                                  "mnuEmailSupport", "mnuEmailErrorLog", "-", "mnuShowTips", "mnuQuickStart", "-",
                                  "mnuHelp2", "-", "mnuAbout"}));
    // The list above includes this item although it is hidden, because actions() returns invisible
    // actions too. It keeps its place in the order without being seen.
    QAction *errorLog = menus->Item(QStringLiteral("mnuEmailErrorLog"));
    ASSERT_NE(errorLog, nullptr);
    EXPECT_FALSE(errorLog->isVisible());
    EXPECT_FALSE(errorLog->isEnabled());
    EXPECT_EQ(help->actions().count(search), 1);
    help->hide();
}

TEST_F(MenuBarTest, ItemsOpenTheirWindowsAndPages)
{
    const std::pair<const char *, const char *> cases[] = {
        {"mnuProgramSettings", "settings 1"}, {"mnuSounds", "settings 9"},   {"mnuDCCOptions", "settings 10"},
        {"mnuScriptEditor", "popups 2"},       {"mnuIdentEdit", "aliases 2"}, {"mnuFaveChan", "favourites 0"},
        {"mnuConnectSL", "connect"},           {"mnuTileVert", "arrange 2"},  {"mnuIconize", "arrange 3"},
        {"mnuForum", "open https://velmora.example/forum/"},
    };
    // The calls are cleared before each click and compared whole, so an item that opened a second
    // window besides its own would fail.
    for (const auto &c : cases) {
        actions->calls.clear();
        click(c.first);
        EXPECT_EQ(actions->calls, QStringList{QLatin1String(c.second)}) << c.first;
    }
    // Help: the help file, else the page of the same subject.
    actions->calls.clear();
    // helpShown is still false here: the help file is tried first and reported as not shown, and
    // only then is the page opened. With true, below, the first call is the only one.
    click("mnuHelp1");
    EXPECT_EQ(actions->calls,
              (QStringList{"help 15 1000", "open https://velmora.example/pages/help5/ircbasics.htm"}));
    actions->helpShown = true;
    actions->calls.clear();
    click("mnuHelp");
    EXPECT_EQ(actions->calls, QStringList{"help 0 0"});
    // The home page key, present but empty, opens an empty address.
    WriteINI(program().MainIniPath, QStringLiteral("Main Settings"), QStringLiteral("HomePage"), QString());
    actions->calls.clear();
    click("mnuVelmoraWebSite");
    EXPECT_EQ(actions->calls, QStringList{"open "});
}

TEST_F(MenuBarTest, CommandsForTheCurrentConnectionAndDccPrompts)
{
    // Without a current connection these two items send nothing, rather than sending a line with
    // key 0.
    click("mnuURLCatch");
    click("mnuAutoJoin");
    EXPECT_TRUE(commands->lines.isEmpty());
    // The DCC prompts run also without a connection.
    prompts->inputs = {QStringLiteral("bob"), std::nullopt, QString()};
    // The three clicks use up the three answers in turn: "bob" sends a line, the cancelled box and
    // the empty text send none. So a single command is left.
    click("mnuDCCSend");
    click("mnuDCCChat");
    click("mnuDCCChat");
    ASSERT_EQ(commands->texts(), QStringList{"/dcc send bob"});
    EXPECT_EQ(commands->lines[0].key, 0);

    // The key alone is enough for these commands: no connection with key 4 has been added, yet the
    // lines go out with it.
    program().CurrentServerKey = 4;
    commands->lines.clear();
    click("mnuTriggerList");
    click("mnuAutoPerform");
    EXPECT_EQ(commands->texts(), (QStringList{"/trigger", "/autoperform"}));
    EXPECT_EQ(commands->lines[1].key, 4);
}

TEST_F(MenuBarTest, FavouritePopupCommandsFindTheEntrysConnections)
{
    click("mnuAutoJoinSL");
    click("mnuRemoveSrv");
    EXPECT_TRUE(commands->lines.isEmpty()); // no row selected
    // The keys are added out of number order to make the order visible. Row 2 has connections 5
    // and 3, row 1 has connection 4, which must be left alone.
    connect(5, 2);
    connect(3, 2);
    connect(4, 1);
    actions->selectedRow = 2;
    click("mnuAutoJoinSL");
    // Autojoin goes to every connection of the row in the order they were added, 5 and then 3.
    ASSERT_EQ(commands->texts(), (QStringList{"/autojoin", "/autojoin"}));
    EXPECT_EQ(commands->lines[0].key, 5);
    EXPECT_EQ(commands->lines[1].key, 3);
    commands->lines.clear();
    click("mnuRemoveSrv");
    // Remove is sent once although two connections match, and it goes to key 3, the one added
    // last.
    ASSERT_EQ(commands->texts(), QStringList{"/remove"});
    EXPECT_EQ(commands->lines[0].key, 3);
}

TEST_F(MenuBarTest, ChannelSearchAddress)
{
    // Every "##" in the template is replaced by the typed text in percent-encoded form, so
    // "#linux" goes in as "%23linux". A template without "##" comes back unchanged.
    const QString t = MainMenuBar::ChannelSearchTemplate();
    EXPECT_EQ(MainMenuBar::ChannelSearchAddress(t, QStringLiteral("#linux")),
              QStringLiteral("https://searchirc.com/search.php?F=partial&I=%23linux&T=chan"));
    // The whole text is one value: blanks and "&" cannot add parameters.
    EXPECT_EQ(MainMenuBar::ChannelSearchAddress(QStringLiteral("x?q=##&y=##"), QStringLiteral("a b&c=d")),
              QStringLiteral("x?q=a%20b%26c%3Dd&y=a%20b%26c%3Dd"));
    EXPECT_EQ(MainMenuBar::ChannelSearchAddress(QStringLiteral("http://h/fixed"), QStringLiteral("x")),
              QStringLiteral("http://h/fixed"));

    prompts->inputs = {QStringLiteral("#chan"), std::nullopt};
    click("mnuHelp2");
    click("mnuHelp2");
    // Two clicks but one address: the second prompt was cancelled, and nothing is opened for it.
    EXPECT_EQ(actions->calls, QStringList{"open https://searchirc.com/search.php?F=partial&I=%23chan&T=chan"});
}

TEST_F(MenuBarTest, ViewTogglesWriteTheirKeysAtOnce)
{
    // Plain widgets take the place of the main window's panels; the menu bar only needs something
    // to show and hide.
    QWidget dock, lower, side, bottom, serverButtons, nickHeader;
    for (QWidget *w : {&dock, &lower, &side, &bottom, &serverButtons, &nickHeader})
        w->setVisible(false);
    // Counts how often the toggles ask for a new layout after changing what is visible.
    int layouts = 0;
    MenuViewTargets &v = menus->View();
    v.Dock = &dock;
    v.LowerPanel = &lower;
    v.SideButtons = &side;
    v.BottomButtons = &bottom;
    v.ServerButtons = &serverButtons;
    v.NickListHeader = &nickHeader;
    v.SizeControls = [&] { ++layouts; };
    // At the start the bottom strip shows while the side strip and the nick list header are
    // hidden. The checks on the strips and the header below depend on this.
    dock.show();
    lower.show();
    bottom.show();
    serverButtons.show();
    menus->SetViewTicks(true, true, true, false, true, false, true, true, false);

    click("mnuViewToolbar");
    // The window is never shown in this test, so isVisible() would be false in any case.
    // isHidden() tells whether the widget itself was hidden.
    EXPECT_TRUE(toolbar->Bar()->isHidden());
    EXPECT_EQ(view("HideToolbar"), QStringLiteral("1"));
    EXPECT_FALSE(menus->Item(QStringLiteral("mnuViewToolbar"))->isChecked());
    click("mnuViewToolbar");
    EXPECT_EQ(view("HideToolbar"), QStringLiteral("0"));

    // Side buttons while the bottom strip shows: only the side strip stays.
    click("mnuNicklistSideButtons");
    EXPECT_FALSE(side.isHidden());
    EXPECT_TRUE(bottom.isHidden());
    // These two keys hold 1 for a strip that shows, the reverse of the "Hide..." keys, which hold
    // 1 for something hidden.
    EXPECT_EQ(view("SideNickButton"), QStringLiteral("1"));
    EXPECT_EQ(view("BottomNickButton"), QStringLiteral("0"));
    EXPECT_FALSE(menus->Item(QStringLiteral("mnuNicklistBottomButtons"))->isChecked());
    click("mnuNicklistSideButtons");
    EXPECT_TRUE(side.isHidden());
    EXPECT_EQ(view("SideNickButton"), QStringLiteral("0"));

    click("mnuNicklistHeader");
    EXPECT_FALSE(nickHeader.isHidden());
    EXPECT_EQ(view("HideNickListHeader"), QStringLiteral("0"));
    EXPECT_TRUE(menus->Item(QStringLiteral("mnuNicklistHeader"))->isChecked());

    click("mnuViewServerList");
    EXPECT_TRUE(lower.isHidden());
    EXPECT_EQ(view("HideServerList"), QStringLiteral("1"));
    click("mnuViewServerButtons");
    EXPECT_EQ(view("HideServerButtons"), QStringLiteral("1"));
    click("mnuViewNicklist");
    EXPECT_TRUE(dock.isHidden());
    EXPECT_EQ(view("HideNickList"), QStringLiteral("1"));
    // A lower bound, not an exact count, so a toggle may ask for the layout more than once.
    EXPECT_GE(layouts, 5);

    // Dock menus tick one side and write nothing.
    int chanBarSide = 0;
    // The menu bar does not move the channel bar itself but passes the side on, 3 for left, to
    // whoever set this function.
    v.SetChanBarDock = [&](int s) { chanBarSide = s; };
    click("mnuDockLeft");
    EXPECT_EQ(chanBarSide, 3);
    EXPECT_TRUE(menus->Item(QStringLiteral("mnuDockLeft"))->isChecked());
    EXPECT_FALSE(menus->Item(QStringLiteral("mnuDockTop"))->isChecked());
    EXPECT_EQ(view("ChanBarDock"), QString());
    click("mnuDockTBRight");
    EXPECT_EQ(window.toolBarArea(toolbar->Bar()), Qt::RightToolBarArea);
}

TEST_F(MenuBarTest, FullScreenHidesTheBarsAndShowsAllThreeAfter)
{
    // Only these two targets are set. The others, and the layout function, stay as the menu bar
    // made them, and full screen has to work with that.
    QWidget dock, bar;
    menus->View().Dock = &dock;
    menus->View().ChannelBar = &bar;
    dock.show();
    bar.show();
    menus->SetViewTicks(true, true, true, false, false, false, true, true, false);
    click("mnuViewToolbar"); // the toolbar is hidden before
    click("mnuFullScreen");
    EXPECT_TRUE(toolbar->Bar()->isHidden());
    EXPECT_TRUE(dock.isHidden());
    EXPECT_TRUE(bar.isHidden());
    EXPECT_EQ(view("HideChanBar"), QStringLiteral("1"));
    click("mnuFullScreen");
    // The toolbar was hidden before full screen began and still comes back, because leaving full
    // screen shows all three bars and does not restore how they were. The keys follow, each ending
    // at 0.
    EXPECT_FALSE(toolbar->Bar()->isHidden());
    EXPECT_FALSE(dock.isHidden());
    EXPECT_FALSE(bar.isHidden());
    for (const char *key : {"HideToolbar", "HideNickList", "HideChanBar"})
        EXPECT_EQ(view(key), QStringLiteral("0")) << key;
}

TEST_F(MenuBarTest, DebugWindowOpensOnce)
{
    click("mnuDebug");
    ASSERT_TRUE(program().DebugWindowOpen);
    ASSERT_TRUE(WindowExists(WindowKey::Debug()));
    // The second click must find the registered window instead of adding another, so the count has
    // to stay the same.
    const int count = OpenWindows().Count();
    click("mnuDebug");
    EXPECT_EQ(OpenWindows().Count(), count);
    // The window was opened through the menu and belongs to no variable of the test, so it is
    // deleted here to keep it from outliving the test.
    delete OpenWindows().Find(WindowKey::Debug())->Object();
}

TEST_F(MenuBarTest, SupportAsksBeforeConnectingToTheSupportServerOfTheSettings)
{
    // The default names no host of anybody's: a reserved name.
    prompts->asked.clear();
    // One No for one question: the host is named in the text and no command goes out.
    prompts->boxes = {Prompter::No};
    toolbar->ButtonClick(QStringLiteral("Support"));
    ASSERT_EQ(prompts->asked.size(), 1);
    EXPECT_TRUE(prompts->asked[0].contains(QStringLiteral("irc.velmora.example"))) << prompts->asked[0].toStdString();
    EXPECT_TRUE(commands->texts().isEmpty());

    // Written after the toolbar was made, so the test also shows that the setting is read at the
    // click and not kept from the start.
    WriteINI(program().MainIniPath, "Main Settings", "SupportServer", QStringLiteral("irc.help.test"));
    prompts->boxes = {Prompter::Yes};
    toolbar->ButtonClick(QStringLiteral("Support"));
    EXPECT_EQ(commands->texts(), (QStringList{"/joinserv irc.help.test #velmora"}));

    // The support mail goes to the address of the settings, else the reserved one.
    actions->calls.clear();
    click("mnuEmailSupport");
    WriteINI(program().MainIniPath, "Main Settings", "SupportEmail", QStringLiteral("help@mail.test"));
    click("mnuEmailSupport");
    EXPECT_EQ(actions->calls, (QStringList{"open mailto:support@velmora.example?subject=Velmora%20Support",
                                           "open mailto:help@mail.test?subject=Velmora%20Support"}));
}

TEST_F(MenuBarTest, ToolbarButtons)
{
    EXPECT_EQ(MainToolBar::Keys().size(), 15);
    EXPECT_EQ(toolbar->Button(QStringLiteral("Help"))->toolTip(), QStringLiteral("Context sensative help"));
    // The toolbar differs from the menus in places: its Channels button opens the favourites as a
    // modal window, "favourites 1", where the menu item gives "favourites 0".
    const std::pair<const char *, const char *> cases[] = {
        {"Colors", "settings 5"}, {"Settings", "settings 1"}, {"Fonts", "settings 8"},
        {"Popups", "popups 1"},   {"Aliases", "aliases 1"},   {"Channels", "favourites 1"},
        {"ServerEdit", "edit"},
    };
    for (const auto &c : cases) {
        actions->calls.clear();
        toolbar->Button(QLatin1String(c.first))->trigger();
        EXPECT_EQ(actions->calls, QStringList{QLatin1String(c.second)}) << c.first;
    }
    // Without a connection: List and Away do nothing, Chat still runs.
    prompts->inputs = {QStringLiteral("amy")};
    for (const char *key : {"List", "Away", "Chat"})
        toolbar->ButtonClick(QLatin1String(key));
    EXPECT_EQ(commands->texts(), (QStringList{"/dcc chat amy"}));
    // A key no button has must simply do nothing; the test only needs the call to return.
    toolbar->ButtonClick(QStringLiteral("NoSuchKey"));

    // Help twice: back to the arrow and the help file.
    toolbar->ButtonClick(QStringLiteral("Help"));
    EXPECT_TRUE(toolbar->HelpMode());
    actions->calls.clear();
    toolbar->ButtonClick(QStringLiteral("Help"));
    EXPECT_FALSE(toolbar->HelpMode());
    // Only the first call is compared, since helpShown is false here and a page may be opened
    // after the help file was tried.
    EXPECT_EQ(actions->calls.first(), QStringLiteral("help 0 0"));
}

TEST_F(MenuBarTest, AwayToggle)
{
    clsServer *server = connect(2, 1);
    program().CurrentServerKey = 2;
    prompts->inputs = {QStringLiteral("lunch"), QString()};
    toolbar->ButtonClick(QStringLiteral("Away"));
    toolbar->ButtonClick(QStringLiteral("Away"));
    // Set by hand because the recorded commands never reach a server. The three clicks then go:
    // "lunch" sends "/away lunch", the empty text sends nothing, and with this setting "True" a
    // plain "/away" goes out without a prompt.
    server->setServerSetting(15, QStringLiteral("True"));
    toolbar->ButtonClick(QStringLiteral("Away"));
    EXPECT_EQ(commands->texts(), (QStringList{"/away lunch", "/away"}));
}

TEST_F(MenuBarTest, FullChannelListDecisions)
{
    clsServer *server = connect(2, 1);
    program().CurrentServerKey = 2;
    // Setting 0 holds the host whose name is used when the network, setting 2, is empty. The dots
    // become underscores for the file, so "irc.host.net" is looked up as "irc_host_net.txt".
    server->setServerSetting(0, QStringLiteral("irc.host.net"));
    server->setServerSetting(1, QStringLiteral("srv.net"));
    // One press of the List button: the state before it, the answers given in order, and what must
    // follow. A null savedFile means no file on disk, and a null loaded means no saved list may be
    // opened.
    struct Case {
        const char *name;
        const char *network;
        const char *savedFile; // under logs/
        qint32 channels;
        std::deque<int> answers;
        QStringList questions; // starts of the texts asked
        const char *loaded;
    };
    const Case cases[] = {
        {"network without a file", "Net", nullptr, 0, {Prompter::No}, {"Get the full"}, nullptr},
        {"network, file, Yes loads", "Net", "Net.txt", 0, {Prompter::Yes}, {"You have a file"},
         "saved list 2 Net Net.txt"},
        {"network, file, No, then No", "Net", "Net.txt", 0, {Prompter::No, Prompter::No},
         {"You have a file", "Get the full"}, nullptr},
        {"cancel ends it", "Net", "Net.txt", 0, {Prompter::Cancel}, {"You have a file"}, nullptr},
        {"no network: the host's file", "", "irc_host_net.txt", 0, {Prompter::Yes}, {"Channel File exists"},
         "saved list 2 irc.host.net irc_host_net.txt"},
        {"10000 channels: the short question", "Net", nullptr, 10000, {Prompter::No}, {"Get the full"}, nullptr},
        {"10001 channels: the count", "Net", nullptr, 10001, {Prompter::No}, {"There are 10001 Channels"},
         nullptr},
    };
    // With a saved file, Yes loads it, No goes on to the question about fetching the full list,
    // and Cancel stops there. Without one, that question comes first, and it names the count only
    // above 10000 channels.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share one connection and one folder. A "Net.txt" left from an earlier case
        // would bring up the question about the file in the cases that expect none.
        QDir(folder.file(QStringLiteral("logs"))).removeRecursively();
        QDir().mkpath(folder.file(QStringLiteral("logs")));
        if (c.savedFile)
            folder.write(QStringLiteral("logs/") + QLatin1String(c.savedFile), "#a 1 topic\r\n");
        server->setServerSetting(2, QLatin1String(c.network));
        server->setTotalServerChannels(c.channels);
        prompts->boxes = c.answers;
        prompts->asked.clear();
        actions->calls.clear();
        commands->lines.clear();
        // LIST goes raw on the connection, never as a command line.
        toolbar->ButtonClick(QStringLiteral("List"));
        // Must hold before the texts are indexed below. It also catches an extra question, which
        // the prompter would otherwise quietly answer with No.
        ASSERT_EQ(prompts->asked.size(), c.questions.size());
        for (int i = 0; i < c.questions.size(); ++i)
            EXPECT_TRUE(prompts->asked[i].startsWith(c.questions[i])) << prompts->asked[i].toStdString();
        EXPECT_EQ(actions->calls, c.loaded ? QStringList{QLatin1String(c.loaded)} : QStringList{});
        // No case answers Yes to fetching the list, so this checks that refusing, cancelling or
        // loading a file sends no command.
        EXPECT_TRUE(commands->lines.isEmpty());
    }
}

TEST_F(MenuBarTest, ToolbarPicturesAndLayout)
{
    toolbar->SmallIconsClick();
    // This key is written as -1 for on, unlike the 1 of the other toggles, and as 0 for off.
    EXPECT_EQ(view("ToolBarSmallIcons"), QStringLiteral("-1"));
    EXPECT_EQ(toolbar->Bar()->iconSize(), QSize(16, 16));
    EXPECT_TRUE(menus->Item(QStringLiteral("mnuSmallIcons"))->isChecked());
    menus->Item(QStringLiteral("mnuSmallIcons"))->trigger();
    EXPECT_EQ(view("ToolBarSmallIcons"), QStringLiteral("0"));
    EXPECT_EQ(toolbar->Bar()->iconSize(), QSize(32, 32));
    EXPECT_FALSE(menus->Item(QStringLiteral("mnuSmallIcons"))->isChecked());

    // Restore with nothing saved changes nothing; a saved layout comes back.
    const QStringList all = toolbar->Layout();
    EXPECT_EQ(all, MainToolBar::Keys());
    toolbar->RestoreToolbar();
    EXPECT_EQ(toolbar->Layout(), all);
    // The unknown name must not survive: after saving, going back to the full set and restoring,
    // only "Help" and "List" are left, in the saved order.
    toolbar->SetLayout({QStringLiteral("Help"), QStringLiteral("List"), QStringLiteral("Bogus")});
    menus->Item(QStringLiteral("mnuSaveToolBar"))->trigger();
    toolbar->SetLayout(MainToolBar::Keys());
    menus->Item(QStringLiteral("mnuRestoreToolBar"))->trigger();
    EXPECT_EQ(toolbar->Layout(), (QStringList{"Help", "List"}));
}

// Window > Jump to Marker Line: its key is no other item's, and it brings the
// active query's last line read to the top of its view.
TEST_F(MenuBarTest, JumpToMarkerLineHasAKeyOfItsOwn)
{
    QAction *jump = menus->Item(QStringLiteral("mnuJumpToMarker"));
    ASSERT_NE(jump, nullptr);
    EXPECT_EQ(jump->shortcut(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_M));
    QMenu *windowMenu = menus->Bar()->findChild<QMenu *>(QStringLiteral("mnuWindow"));
    ASSERT_NE(windowMenu, nullptr);
    // Fills the menu without showing it, so the check on its contents needs no popup.
    menus->PlaceItems(windowMenu);
    EXPECT_TRUE(windowMenu->actions().contains(jump));
    // Maps each shortcut to the first item found with it, so that a clash is reported with both
    // names.
    QHash<QKeySequence, QString> keys;
    for (QAction *a : window.findChildren<QAction *>()) {
        if (a->shortcut().isEmpty())
            continue;
        EXPECT_FALSE(keys.contains(a->shortcut()))
            << a->objectName().toStdString() << " and " << keys.value(a->shortcut()).toStdString();
        keys.insert(a->shortcut(), a->objectName());
    }

    // The query is small, and sixty lines lie on each side of the marker, so the marker line can
    // be at neither the top nor the bottom of the scroll range.
    frmQuery query;
    query.resize(300, 120);
    query.show();
    ChatView *view = query.ChatView();
    for (int i = 0; i < 60; ++i)
        AddTextToRTB(view, QStringLiteral("read %1").arg(i), 1, false);
    view->SetMarker();
    for (int i = 0; i < 60; ++i)
        AddTextToRTB(view, QStringLiteral("new %1").arg(i), 1, false);
    view->ScrollToEnd();
    const int end = view->verticalScrollBar()->value();
    // Without a scroll range the comparisons below would mean nothing, so the test stops here if
    // everything fits in the view.
    ASSERT_GT(end, 0);
    program().ActiveWindow = &query;
    jump->trigger();
    // Below the end means the view moved up from the newest line; above 0 means it stopped before
    // the oldest one.
    EXPECT_LT(view->verticalScrollBar()->value(), end);
    EXPECT_GT(view->verticalScrollBar()->value(), 0);
    // The query is a local variable, so the shared pointer to it has to be cleared before it goes
    // out of scope.
    program().ActiveWindow = nullptr;
}

// The find bar's keys reach the input box: no action of the main window
// takes Ctrl+F, F3 or Shift+F3 first.
TEST_F(MenuBarTest, TheFindKeysAreNoMenuItemsShortcut)
{
    const QList<QKeySequence> findKeys{QKeySequence(Qt::CTRL | Qt::Key_F), QKeySequence(Qt::Key_F3),
                                       QKeySequence(Qt::SHIFT | Qt::Key_F3)};
    // Counts the shortcuts looked at, because the loop would also pass if it found no actions at
    // all.
    int withKeys = 0;
    for (QAction *a : window.findChildren<QAction *>()) {
        if (a->shortcut().isEmpty())
            continue;
        ++withKeys;
        EXPECT_FALSE(findKeys.contains(a->shortcut())) << a->objectName().toStdString();
    }
    EXPECT_GT(withKeys, 0); // the menus are there
}
