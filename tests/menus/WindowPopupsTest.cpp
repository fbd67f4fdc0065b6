// The window bar's popups: their items by window kind and connection state,
// what each item runs, and that an item never acts on a window or
// connection that went away while the menu was open.
#include <QDir>
#include <deque>
#include <gtest/gtest.h>

#include "MenuFakes.h"
#include "connection/server/colServerList.h"
#include "core/IniHelpers.h"
#include "core/OpenWindows.h"
#include "menus/PopupMenuSet.h"
#include "menus/WindowPopups.h"
#include "servers/colServerSetting.h"
#include "support/TempProgramFolder.h"
#include "windows/FindBar.h"
#include "windows/frmChannel.h"
#include "windows/frmConsole.h"
#include "windows/frmDebug.h"
#include "windows/frmQuery.h"

namespace {

// Answers are used up from the front, one for each question. With none left the reply is No, so a
// question the test did not expect confirms nothing. The text is recorded either way.
struct FakePrompter : Prompter {
    std::deque<int> answers;
    QStringList asked;
    int MessageBox(const QString &text, int, const QString &) override
    {
        asked.append(text);
        if (answers.empty())
            return Prompter::No;
        const int a = answers.front();
        answers.pop_front();
        return a;
    }
    std::optional<QString> InputBox(const QString &, const QString &, const QString &) override { return {}; }
};

// Chooses by caption and remembers what the menu showed ("caption" with a
// "[x]" for a ticked item).
struct Chooser {
    QStringList shown;
    QString pick;
    std::function<void()> whileOpen;
    Chooser()
    {
        // The function keeps a pointer to this object, so the object must stay in place until its
        // destructor takes the function out of the shared chooser again.
        clsPopupMenu::setChooser([this](clsPopupMenu &menu) {
            shown.clear();
            int chosen = 0;
            for (int i = 1; i <= menu.Count(); ++i) {
                shown.append(menu.Caption(i) + (menu.Checked(i) ? QStringLiteral("[x]") : QString()));
                // The first item with the wanted caption wins, as captions such as "-" can occur
                // twice. An empty pick leaves the result at 0, which means that nothing was
                // chosen.
                if (!pick.isEmpty() && menu.Caption(i) == pick && !chosen)
                    chosen = i;
            }
            // This runs after the item is picked but before the menu returns it. A change made
            // here therefore falls between the user's choice and the action that follows from it.
            if (whileOpen)
                whileOpen();
            return chosen;
        });
    }
    ~Chooser() { clsPopupMenu::setChooser({}); }
};

// The chooser is declared last and so is destroyed first, which removes it from the menu class
// while the popups and fakes still exist.
class WindowPopupsTest : public ::testing::Test {
protected:
    TempProgramFolder folder;
    MenuFakes fakes;
    std::shared_ptr<FakePrompter> prompts = std::make_shared<FakePrompter>();
    WindowPopups popups;
    Chooser chooser;

    void SetUp() override
    {
        // The program state is shared by all tests. Fresh registries and lists keep windows and
        // connections from carrying over, and the ini paths point into the temporary folder.
        Program &p = program();
        p.MainIniPath = folder.file(QStringLiteral("velmora.ini"));
        p.ServersIniPath = folder.file(QStringLiteral("servers.ini"));
        p.ChannelIniPath = folder.file(QStringLiteral("channel.ini"));
        p.OpenWindows = std::make_shared<WindowRegistry>();
        p.Connections = std::make_shared<colServerList>();
        p.FavoriteServers = std::make_shared<colServerSetting>();
        p.Prompts = prompts;
        QDir().mkpath(folder.file(QStringLiteral("logs")));
    }

    // Sets up a connection entry without any network. State 0 is offered Connect, 1 Cancel, 2
    // Disconnect and 3 Quit. The list index also names the connection's section in the servers
    // file; the tests use 1001 for one that is not a favourite.
    clsServer *connect(int key, const QString &host, int state, int listIndex)
    {
        clsServer *server = program().Connections->Add(qint16(key))->Server();
        server->setServerSetting(0, host);
        server->setConnectedState(state);
        server->setListIndex(qint16(listIndex));
        return server;
    }

    // Right-clicks the window's button and picks an item (empty: none).
    QStringList rightClick(QObject *window, const QString &pick = QString())
    {
        chooser.pick = pick;
        // The captions are cleared first, so if no menu opens the result is empty and not the list
        // of the popup before.
        chooser.shown.clear();
        ChildWindow *child = AsChildWindow(window);
        popups.ChanBar_PopupMenu(OpenWindows().PositionOf(child), window, QPoint());
        return chooser.shown;
    }

    std::unique_ptr<frmChannel> channel(clsServer *server, const QString &name)
    {
        auto w = std::make_unique<frmChannel>();
        w->setServer(server);
        w->ChannelName = name;
        // The key joins the connection's key and the channel name, so the server has to be known
        // first. The caller owns the window, and resetting the pointer stands for closing it.
        w->Register(WindowKey::Channel(server->CollectionKey(), name));
        return w;
    }
};

} // namespace

TEST_F(WindowPopupsTest, ConsoleItemsFollowTheCurrentConnection)
{
    frmConsole console;
    console.Register(WindowKey::Console());
    // The first four connections cover states 0 to 3. The fifth repeats state 3 with list index
    // 1001, so the extra favourites item can only come from the index.
    connect(1, QStringLiteral("irc.one"), 0, 1);
    connect(2, QStringLiteral("irc.two"), 1, 2);
    connect(3, QStringLiteral("irc.three"), 2, 3);
    connect(4, QStringLiteral("irc.four"), 3, 4);
    connect(5, QStringLiteral("irc.five"), 3, 1001);
    struct Case {
        int key;
        QStringList items;
    };
    // Key 0 belongs to no connection, so only the three items that need none are left. For the
    // others a separator and the item that fits the state follow.
    const Case cases[] = {
        {0, {"Clear Current Window", "Find...", "Export Log"}},
        {1, {"Clear Current Window", "Find...", "Export Log", "-", "Remove Server", "Connect Server"}},
        {2, {"Clear Current Window", "Find...", "Export Log", "-", "Cancel Connect"}},
        {3, {"Clear Current Window", "Find...", "Export Log", "-", "Disconnect Server"}},
        {4, {"Clear Current Window", "Find...", "Export Log", "-", "Quit from Server"}},
        {5, {"Clear Current Window", "Find...", "Export Log", "-", "Quit from Server", "-", "Add Server to Favorites..."}},
    };
    for (const Case &c : cases) {
        program().CurrentServerKey = c.key;
        EXPECT_EQ(rightClick(&console), c.items) << c.key;
    }
    // Export Log runs on the current connection.
    program().CurrentServerKey = 3;
    rightClick(&console, QStringLiteral("Export Log"));
    // The count is asserted because the next lines read the first entry, which would not exist if
    // nothing had run.
    ASSERT_EQ(fakes.commands->lines.size(), 1);
    EXPECT_EQ(fakes.commands->lines[0].line, QStringLiteral("/exportlog"));
    EXPECT_EQ(fakes.commands->lines[0].key, 3);
}

TEST_F(WindowPopupsTest, QuitAsksAndNeverActsOnAConnectionThatWentAway)
{
    frmConsole console;
    console.Register(WindowKey::Console());
    clsServer *server = connect(4, QStringLiteral("irc.four"), 3, 4);
    // The command expected further down shows that setting 16 holds the quit text and that $me in
    // it is replaced by the own nickname before the line is sent.
    server->setServerSetting(16, QStringLiteral("bye from $me"));
    program().CurrentServerKey = 4;

    prompts->answers = {Prompter::No};
    rightClick(&console, QStringLiteral("Quit from Server"));
    EXPECT_EQ(prompts->asked, QStringList{"Are you sure you want to disconnect from irc.four?"});
    EXPECT_TRUE(fakes.commands->lines.isEmpty());

    // Each question takes one answer from the queue, so it is filled again before every choice
    // that asks.
    prompts->answers = {Prompter::Yes};
    rightClick(&console, QStringLiteral("Quit from Server"));
    EXPECT_EQ(fakes.commands->texts(), QStringList{"/quit bye from OwnNick"});

    // The connection is removed while the menu is open: nothing runs.
    fakes.commands->lines.clear();
    // Yes is queued so that an empty command list cannot be the result of a refusal. Only the
    // missing connection is left to stop the command.
    prompts->answers = {Prompter::Yes};
    chooser.whileOpen = [] { program().Connections->Remove(4); };
    rightClick(&console, QStringLiteral("Quit from Server"));
    chooser.whileOpen = {};
    EXPECT_TRUE(fakes.commands->lines.isEmpty());
}

TEST_F(WindowPopupsTest, ChannelItems)
{
    clsServer *own = connect(2, QStringLiteral("irc.two"), 3, 1001);
    connect(1, QStringLiteral("irc.one"), 3, 1);
    // The current connection is 1 while the channel belongs to 2. A command sent through the wrong
    // one would show up as key 1 in the checks below.
    program().CurrentServerKey = 1;
    auto chan = channel(own, QStringLiteral("#test"));
    EXPECT_EQ(rightClick(chan.get()),
              (QStringList{"Clear Window", "Find...", "-", "Close Channel", "Rejoin Channel", "Channel Info", "-",
                           "Add to AutoJoin", "Disable AutoJoin", "-", "Disable Logging", "-", "Add to Favorites",
                           "Export Log"}));

    // Rejoin: /join without a nick list, /hop with one; on the channel's own
    // connection, not the current one.
    rightClick(chan.get(), QStringLiteral("Rejoin Channel"));
    // One user is enough to make the nick list non-empty, which turns the next rejoin from /join
    // into /hop.
    chan->AddUser(QStringLiteral("me"), QStringLiteral("h"), QStringLiteral("i"), false, false, false, false, false,
                  false, false, false);
    rightClick(chan.get(), QStringLiteral("Rejoin Channel"));
    ASSERT_EQ(fakes.commands->texts(), (QStringList{"/join #test", "/hop #test"}));
    EXPECT_EQ(fakes.commands->lines[0].key, 2);
    EXPECT_EQ(fakes.commands->lines[1].key, 2);

    rightClick(chan.get(), QStringLiteral("Find..."));
    ASSERT_TRUE(FindBar::Of(chan->ChatView()));
    // The channel window is never shown here, so isVisible would be false even for an opened bar.
    // isHidden looks only at the bar's own state.
    EXPECT_FALSE(FindBar::Of(chan->ChatView())->isHidden());

    // Disable Logging: the tick shows the flag; choosing flips it.
    rightClick(chan.get(), QStringLiteral("Disable Logging"));
    EXPECT_TRUE(chan->DisableLogging);
    // The popup is opened again without a pick, because the tick is read when the menu is built
    // and this time the flag must stay as it is.
    EXPECT_TRUE(rightClick(chan.get()).contains(QStringLiteral("Disable Logging[x]")));
    rightClick(chan.get(), QStringLiteral("Disable Logging"));
    EXPECT_FALSE(chan->DisableLogging);
}

TEST_F(WindowPopupsTest, AnItemNeverActsOnAWindowThatClosedWhileTheMenuWasOpen)
{
    clsServer *server = connect(2, QStringLiteral("irc.two"), 3, 2);
    auto chan = channel(server, QStringLiteral("#gone"));
    auto other = channel(server, QStringLiteral("#stays"));
    // The clicked channel closes and another window takes its position.
    chooser.whileOpen = [&] { chan.reset(); };
    // The pointer and the position are both taken before the menu opens, and the channel is
    // destroyed while it is open. Neither can be relied on after the choice: the pointer is stale
    // and the position now leads to #stays, which must not be rejoined.
    rightClick(chan.get(), QStringLiteral("Rejoin Channel"));
    chooser.whileOpen = {};
    EXPECT_TRUE(fakes.commands->lines.isEmpty());
    EXPECT_EQ(other->ChannelName, QStringLiteral("#stays"));
}

TEST_F(WindowPopupsTest, DebugPopupListsConnectionsAndFlipsMirroring)
{
    frmDebug debug;
    // With no connection to list, one placeholder item takes the place of the connection entries.
    EXPECT_EQ(rightClick(&debug), (QStringList{"No Connections", "Clear Window", "-", "Close Window"}));
    clsServer *one = connect(1, QStringLiteral("irc.one"), 3, 1);
    // Keys 1 and 3 leave a gap, so this connection is the second item but has key 3. Flipping by
    // row instead of by key would miss it.
    clsServer *three = connect(3, QStringLiteral("irc.three"), 3, 3);
    one->setDebugWindow(true);
    three->setDebugWindow(false);
    EXPECT_EQ(rightClick(&debug), (QStringList{"1:irc.one[x]", "3:irc.three", "Clear Window", "-", "Close Window"}));
    rightClick(&debug, QStringLiteral("3:irc.three"));
    EXPECT_TRUE(three->DebugWindow());
    // The other connection keeps its setting, as each item flips only its own.
    EXPECT_TRUE(one->DebugWindow());
}

TEST_F(WindowPopupsTest, QueryItemsAndPositionsBeyondTheLastWindow)
{
    clsServer *server = connect(2, QStringLiteral("irc.two"), 3, 2);
    frmQuery query;
    query.setServer(server);
    query.setUser_Name(QStringLiteral("Bob"));
    query.Register(WindowKey::Query(2, QStringLiteral("Bob")));
    EXPECT_EQ(rightClick(&query), (QStringList{"Clear Window", "Find...", "-", "Close Window", "-", "Export Log"}));
    // Find... opens the window's find bar.
    rightClick(&query, QStringLiteral("Find..."));
    FindBar *bar = FindBar::Of(query.ChatView());
    ASSERT_TRUE(bar);
    EXPECT_FALSE(bar->isHidden());
    const int remembered = popups.PopupWindowIndex();
    // The captions of the last popup are still stored here, so they are cleared to show that the
    // next call opens no menu.
    chooser.shown.clear();
    popups.ChanBar_PopupMenu(OpenWindows().Count() + 1, nullptr, QPoint());
    EXPECT_TRUE(chooser.shown.isEmpty());
    // A position past the last window is refused before anything is stored, so the index
    // remembered from the earlier click stays.
    EXPECT_EQ(popups.PopupWindowIndex(), remembered);
}

TEST(AutoJoinItems, ListAndFileText)
{
    struct Case {
        const char *name;
        QStringList items;       // "item" or ";item" for a disabled one
        const char *file;        // AutoJoinList before
        bool add;
        const char *channel;
        const char *message;
        const char *fileAfter;
    };
    // Names match without regard to case, and a key after ":" is not part of the name, so "#a"
    // finds "#A:key". A leading ";" marks a disabled channel: ";#a:key,#x" becomes "#a:key,#x"
    // when #a is enabled again, and #x is left alone.
    const Case cases[] = {
        {"empty list", {}, "", true, "#a", "* Added #a to AutoJoin list", "#a"},
        {"appended", {"#x"}, "#x", true, "#a", "* Added #a to AutoJoin list", "#x,#a"},
        {"already there", {"#A:key"}, "#A:key", true, "#a", "* #a is already in the AutoJoin list", "#A:key"},
        {"re-enabled keeps the key", {";#a:key"}, ";#a:key,#x", true, "#a", "* Re-enabled #a in AutoJoin list",
         "#a:key,#x"},
        {"re-enabled takes the window's spelling", {";#a"}, ";#a", true, "#A", "* Re-enabled #A in AutoJoin list",
         "#A"},
        {"disabled keeps the key", {"#a:key", "#b"}, "#a:key,#b", false, "#a", "* Disabled #a on AutoJoin list",
         ";#a:key,#b"},
        {"disabled spelled by the window", {"#a"}, "#a", false, "#A", "* Disabled #A on AutoJoin list", ";#A"},
        {"not there", {"#b"}, "#b", false, "#a", "* #a not in AutoJoin list", "#b"},
        {"nothing listed", {}, "", false, "#a", "* #a not in AutoJoin list", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        clsServerSetting entry;
        for (int i = 0; i < c.items.size(); ++i) {
            // The list in memory keeps the enabled state as a separate flag, so the ";" is cut off
            // before the name is stored.
            const bool off = c.items[i].startsWith(QLatin1Char(';'));
            entry.setAutoJoinListItem(i, off ? c.items[i].mid(1) : c.items[i]);
            entry.setAutoJoinListEnabled(i, !off);
        }
        QString file = QString::fromUtf8(c.file);
        // Both functions return the message to show and change the file text through the pointer.
        // When the channel is already there, or is not found for disabling, the text must come
        // back as it was.
        const QString message = c.add ? AddToAutoJoin(entry, &file, QString::fromUtf8(c.channel))
                                      : DisableAutoJoin(entry, &file, QString::fromUtf8(c.channel));
        EXPECT_EQ(message, QString::fromUtf8(c.message));
        EXPECT_EQ(file, QString::fromUtf8(c.fileAfter));
    }
}

TEST_F(WindowPopupsTest, AutoJoinWritesOnlyFavouriteSections)
{
    program().FavoriteServers->Add(0);
    // List index 1 names section "1" in the servers file and belongs to favourite 0, so the two
    // counts are one apart.
    clsServer *favourite = connect(1, QStringLiteral("irc.one"), 3, 1);
    clsServer *adhoc = connect(2, QStringLiteral("irc.two"), 3, 1001);
    auto chan = channel(favourite, QStringLiteral("#a"));
    auto other = channel(adhoc, QStringLiteral("#b"));

    program().CurrentServerKey = 1;
    rightClick(chan.get(), QStringLiteral("Add to AutoJoin"));
    EXPECT_EQ(ReadINI(program().ServersIniPath, QStringLiteral("1"), QStringLiteral("AutoJoinList")),
              QStringLiteral("#a"));
    EXPECT_EQ(ReadINI(program().ServersIniPath, QStringLiteral("1"), QStringLiteral("AutoJoinListEnable")),
              QStringLiteral("1"));
    // The favourite in memory has to change together with the file, or the running program would
    // not know that auto-join is now on.
    EXPECT_TRUE(program().FavoriteServers->Item(0)->EnableAutoJoin());

    // A connection made by /server has no section: nothing is written.
    program().CurrentServerKey = 2;
    rightClick(other.get(), QStringLiteral("Add to AutoJoin"));
    // The section would be named after the list index 1001, so an empty read there shows that the
    // choice wrote nothing for this connection.
    EXPECT_TRUE(ReadINISection(program().ServersIniPath, QStringLiteral("1001")).isEmpty());
}
