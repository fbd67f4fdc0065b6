// Pointer actions of the chat views: the hand over words that act like links,
// double-clicks on nicks, channels, server words and plain words, the
// right-click popups with nick and host filled in as plain text, and the
// console tab strip's popup.
#include <QContextMenuEvent>
#include <QTest>
#include <QTextBlock>
#include <gtest/gtest.h>

#include "MenuFakes.h"
#include "connection/server/colServerList.h"
#include "core/OpenWindows.h"
#include "menus/ChatViewActions.h"
#include "menus/PopupMenuSet.h"
#include "support/TempProgramFolder.h"
#include "windows/MainWindowLink.h"
#include "windows/frmChannel.h"
#include "windows/frmConsole.h"
#include "windows/frmQuery.h"

namespace {

// Keeps the channels whose information was asked for, so a test can tell that request from a
// command sent to the server.
struct RecordingLink : MainWindowLink {
    void ConnectionStateChanged(int) override {}
    QStringList infos;
    void ShowChannelInfo(clsServer *, const QString &channel) override { infos.append(channel); }
};

// Stands in for the user at a popup: while it lives, each menu's captions are added to shown and
// the entry with the wanted caption is picked. The chooser is static and holds this object's
// address, so the destructor has to remove it, and two of these must not overlap.
struct PickCaption {
    QStringList shown;
    explicit PickCaption(const QString &pick)
    {
        clsPopupMenu::setChooser([this, pick](clsPopupMenu &menu) {
            int chosen = 0;
            for (int i = 1; i <= menu.Count(); ++i) {
                shown.append(menu.Caption(i));
                // Only the first match is picked, but the loop runs on so that shown gets the
                // whole menu. Indexes start at 1; 0 means nothing was picked.
                if (menu.Caption(i) == pick && !chosen)
                    chosen = i;
            }
            return chosen;
        });
    }
    ~PickCaption() { clsPopupMenu::setChooser({}); }
};

// Sets up one connected server under key 2 with the program's ini paths in a temporary folder.
// Tests write their popup files there before opening a menu, then compare the recorded commands
// and information requests.
class ChatViewActionsTest : public ::testing::Test {
protected:
    TempProgramFolder folder;
    MenuFakes fakes;
    std::shared_ptr<RecordingLink> link = std::make_shared<RecordingLink>();
    ChatViewActions actions;
    clsServer *server = nullptr;

    void SetUp() override
    {
        Program &p = program();
        p.MainIniPath = folder.file(QStringLiteral("velmora.ini"));
        p.ChannelIniPath = folder.file(QStringLiteral("channel.ini"));
        p.OpenWindows = std::make_shared<WindowRegistry>();
        p.Connections = std::make_shared<colServerList>();
        p.MainWindow = link;
        // Key 2 has to agree with the WindowKey values the tests register and with
        // CurrentServerKey below.
        server = p.Connections->Add(2)->Server();
        server->setConnectedState(3);
        // Slot 9 holds the own nick; the operator test adds a member "Me" to match it.
        server->setServerSetting(9, QStringLiteral("Me"));
        p.CurrentServerKey = 2;
    }

    // The view's text and the point (viewport pixels) in the middle of the
    // first occurrence of a word.
    static QPoint pointOf(ChatView *view, const QString &word)
    {
        const qsizetype found = view->toPlainText().indexOf(word);
        // A missing word is reported without stopping the test, since gtest's ASSERT macros cannot
        // be used in a function that returns a value.
        EXPECT_GE(found, 0) << word.toStdString();
        // The middle of the word's second character.
        const QRect ra = view->CursorRect(found + 1);
        // Averaging the caret positions on both sides of the second character lands inside the
        // glyph, not on a boundary between two. For "<Bob>" that is the "B", not the bracket.
        return QPoint((ra.center().x() + view->CursorRect(found + 2).center().x()) / 2, ra.center().y());
    }

    // Word positions depend on the layout, so the window gets a fixed size and is exposed before
    // pointOf measures anything.
    static void show(QWidget *w)
    {
        w->resize(600, 300);
        w->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(w));
    }

    // Hovers the word, then double-clicks it.
    void doubleClick(ChatView *view, const QString &word)
    {
        // DoubleClick is given no point: it acts on the word the last Hover left for this view, so
        // the order matters.
        actions.Hover(view, pointOf(view, word));
        actions.DoubleClick(view);
    }

    // Builds a shown #test window with the members Bob and [Joe] and one line holding a sample of
    // each kind of word. pointOf takes the first occurrence, so the order of the words in that
    // line matters: the bare "Bob" must stand before "<Bob>".
    std::unique_ptr<frmChannel> channel()
    {
        auto w = std::make_unique<frmChannel>();
        w->setServer(server);
        w->ChannelName = QStringLiteral("#test");
        w->Register(WindowKey::Channel(2, QStringLiteral("#test")));
        // The host looks like a script call on purpose: the popup test checks that it is passed on
        // as text and not evaluated.
        w->AddUser(QStringLiteral("Bob"), QStringLiteral("evil$read(x)"), QStringLiteral("id"), false, false, false,
                   false, false, false, false, false);
        w->AddUser(QStringLiteral("[Joe]"), QStringLiteral("h"), QStringLiteral("id"), false, false, false, false,
                   false, false, false, false);
        w->AddText(QStringLiteral("Bob <Bob> [Joe] #test abc#other irc.example.net irc://host:7000 IRC.EXAMPLE "
                                  "http://x.org HTTPS://secure.example/x ircs://host:6697 plainword"),
                   1);
        show(w.get());
        return w;
    }
};

} // namespace

TEST_F(ChatViewActionsTest, ChannelHoverShowsTheHandOverWordsThatAct)
{
    auto w = channel();
    ChatView *view = w->ChatView();
    struct Case {
        const char *word;
        bool hand;
    };
    // The window's own channel shows no hand, while another channel's name does, even inside a
    // longer word. "IRC.EXAMPLE" shows that the hand ignores case; the double-click test below
    // treats the same word differently.
    const Case cases[] = {
        {"Bob", true},   {"<Bob>", true},       {"[Joe]", true},       {"#test", false},
        {"abc#other", true}, {"irc.example.net", true}, {"IRC.EXAMPLE", true}, {"plainword", false},
        {"http://x.org", true}, {"HTTPS://secure.example/x", true}, {"ircs://host:6697", true},
    };
    for (const Case &c : cases) {
        actions.Hover(view, pointOf(view, QString::fromUtf8(c.word)));
        EXPECT_EQ(ChatViewActions::ShowsHand(view), c.hand) << c.word;
    }
}

TEST_F(ChatViewActionsTest, ChannelDoubleClicks)
{
    auto w = channel();
    ChatView *view = w->ChatView();
    struct Case {
        const char *word;
        QStringList lines;
        QStringList infos;
    };
    const Case cases[] = {
        {"<Bob>", {"/query Bob"}, {}},
        {"irc.example.net", {"/server irc.example.net"}, {}},
        {"irc://host:7000", {"/server host:7000"}, {}},
        {"ircs://host:6697", {"/server host:6697"}, {}},
        // A web link belongs to the view: no channel information over it.
        {"HTTPS://secure.example/x", {}, {}},
        // The hand but no exact "irc.": nothing at all.
        {"IRC.EXAMPLE", {}, {}},
        {"plainword", {}, {"#test"}},
        {"#test", {}, {"#test"}},
        // The brackets end the word of a double-click: no query with [Joe];
        // the hand shows over it, so nothing else happens either.
        {"[Joe]", {}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.word);
        // The fakes live for the whole test, so both records are emptied before each case.
        fakes.commands->lines.clear();
        link->infos.clear();
        doubleClick(view, QString::fromUtf8(c.word));
        EXPECT_EQ(fakes.commands->texts(), c.lines);
        EXPECT_EQ(link->infos, c.infos);
        // Commands must go to the server of the clicked window, key 2.
        for (const RecordedCommand &r : fakes.commands->lines)
            EXPECT_EQ(r.key, 2);
    }
}

TEST_F(ChatViewActionsTest, DoubleClickOnAnOpenChannelShowsIt)
{
    auto w = channel();
    frmChannel other;
    other.setServer(server);
    other.ChannelName = QStringLiteral("#other");
    // Looked for under the whole word, as the window list knows it.
    other.Register(WindowKey::Channel(2, QStringLiteral("abc#other")));
    // With the channel already open, the click activates its window and sends no command.
    doubleClick(w->ChatView(), QStringLiteral("abc#other"));
    EXPECT_EQ(program().ActiveWindow.data(), &other);
    EXPECT_TRUE(fakes.commands->lines.isEmpty());
}

TEST_F(ChatViewActionsTest, NickPopupFillsNickAndHostAsPlainText)
{
    // The "|" separates two commands within one entry, and both $nick and $$1 stand for the
    // clicked member.
    folder.write(QStringLiteral("pop-nicklist.ini"), "Whois:whois $nick $host|msg $$1 hi $me\r\n");
    folder.write(QStringLiteral("pop-channel.ini"), "Topic:topic $chan\r\n");
    auto w = channel();
    ChatView *view = w->ChatView();
    {
        PickCaption pick(QStringLiteral("Whois"));
        // No Hover comes first here: the member is found from the point passed in.
        EXPECT_TRUE(actions.RightClick(view, pointOf(view, QStringLiteral("Bob")), QPoint()));
        EXPECT_EQ(pick.shown.first(), QStringLiteral("NickName Commands"));
    }
    // $read(x) comes out unchanged, so the host was filled in without being evaluated as script.
    ASSERT_EQ(fakes.commands->texts(), (QStringList{"/whois Bob evil$read(x)", "/msg Bob hi OwnNick"}));
    EXPECT_TRUE(fakes.commands->lines[0].context.networkText);
    EXPECT_EQ(fakes.commands->lines[0].key, 2);

    // Off a member: the channel popup; on a word that shows the hand: none.
    fakes.commands->lines.clear();
    {
        PickCaption pick(QStringLiteral("Topic"));
        actions.Hover(view, pointOf(view, QStringLiteral("plainword")));
        EXPECT_TRUE(actions.RightClick(view, pointOf(view, QStringLiteral("plainword")), QPoint()));
        // The hover decides the result: the hand is showing and the word is no member, so
        // RightClick returns false and opens nothing. "/topic #here" below therefore comes from
        // the first click only.
        actions.Hover(view, pointOf(view, QStringLiteral("abc#other")));
        EXPECT_FALSE(actions.RightClick(view, pointOf(view, QStringLiteral("abc#other")), QPoint()));
    }
    EXPECT_EQ(fakes.commands->texts(), QStringList{"/topic #here"});
}

TEST_F(ChatViewActionsTest, NickPopupNamesTheMembersAccountWhenKnown)
{
    folder.write(QStringLiteral("pop-nicklist.ini"), "Whois:whois $nick\r\n");
    auto w = channel();
    // The tab has to appear as a space in the caption, "Account: bobs account".
    w->Users().Find(QStringLiteral("Bob"))->setAccount(QStringLiteral("bobs\taccount"));
    ChatView *view = w->ChatView();
    struct Case {
        const char *nick;
        const char *line; // the popup's last caption
    };
    const Case cases[] = {{"Bob", "Account: bobs account"}, {"[Joe]", "Whois"}};
    for (const Case &c : cases) {
        // The same caption is wanted in both rounds. [Joe] has no account, so nothing matches
        // there and the chooser returns 0.
        PickCaption pick(QStringLiteral("Account: bobs account"));
        EXPECT_TRUE(actions.RightClick(view, pointOf(view, QLatin1String(c.nick)), QPoint()));
        ASSERT_FALSE(pick.shown.isEmpty());
        EXPECT_EQ(pick.shown.last(), QLatin1String(c.line)) << c.nick;
        clsPopupMenu *menu = popupMenus().Popup(PopupKind::NickList);
        ASSERT_NE(menu, nullptr);
        // The last entry is the disabled account line for Bob, but the ordinary, enabled Whois for
        // [Joe].
        EXPECT_EQ(menu->Enabled(menu->Count()), QLatin1String(c.nick) == u"[Joe]");
    }
    // The account line runs nothing even when picked.
    EXPECT_TRUE(fakes.commands->texts().isEmpty()) << fakes.commands->texts().join(u'|').toStdString();
}

TEST_F(ChatViewActionsTest, QueryViewActions)
{
    // The file holds "\|", an escaped bar: it stays in the text as "|" and does not start a second
    // command, as the plain bar does in the nick popup test.
    folder.write(QStringLiteral("pop-query.ini"), "Info:whois $nick\\|x $host\r\n");
    frmQuery query;
    query.setServer(server);
    query.setUser_Name(QStringLiteral("Bob"));
    query.sethost_name(QStringLiteral("id@host"));
    query.Register(WindowKey::Query(2, QStringLiteral("Bob")));
    query.AddText(QStringLiteral("hello http://x.org there"), 1);
    show(&query);
    ChatView *view = query.ChatView();
    // In a query any plain word stands for the other user, so "hello" leads to a whois on Bob.
    doubleClick(view, QStringLiteral("hello"));
    EXPECT_EQ(fakes.commands->texts(), QStringList{"/whois Bob"});

    // Also over a web link the query popup shows.
    fakes.commands->lines.clear();
    PickCaption pick(QStringLiteral("Info"));
    actions.Hover(view, pointOf(view, QStringLiteral("http://x.org")));
    EXPECT_TRUE(actions.RightClick(view, pointOf(view, QStringLiteral("http://x.org")), QPoint()));
    EXPECT_EQ(fakes.commands->texts(), QStringList{"/whois Bob|x id@host"});
}

// Here the installed handlers do the work, not the fixture's own actions object; the results are
// read through the static functions and the recorded commands.
TEST_F(ChatViewActionsTest, RealEventsReachTheActions)
{
    InstallChatViewActions();
    auto w = channel();
    ChatView *view = w->ChatView();
    const QPoint bob = pointOf(view, QStringLiteral("Bob"));
    // Mouse events go to the viewport, the child widget that receives them in a Qt scroll area.
    QTest::mouseMove(view->viewport(), bob);
    EXPECT_TRUE(ChatViewActions::ShowsHand(view));
    EXPECT_EQ(ChatViewActions::PointedWord(view), QStringLiteral("Bob"));
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, bob);
    EXPECT_EQ(fakes.commands->texts(), QStringList{"/query Bob"});

    // A right click arrives as the viewport's context-menu event (the
    // double click's selection would keep the view's own copy menu).
    view->clearSelection();
    folder.write(QStringLiteral("pop-nicklist.ini"), "Whois:whois $nick\r\n");
    fakes.commands->lines.clear();
    {
        PickCaption pick(QStringLiteral("Whois"));
        QContextMenuEvent menu(QContextMenuEvent::Mouse, bob, view->viewport()->mapToGlobal(bob));
        // sendEvent delivers the event before it returns, so the popup opens and closes while the
        // chooser is still in place.
        QCoreApplication::sendEvent(view->viewport(), &menu);
        ASSERT_FALSE(pick.shown.isEmpty());
        EXPECT_EQ(pick.shown.first(), QStringLiteral("NickName Commands"));
    }
    EXPECT_EQ(fakes.commands->texts(), QStringList{"/whois Bob"});
}

TEST_F(ChatViewActionsTest, ConsoleTabPopupBindsItsCommandsWhenBuilt)
{
    frmConsole console;
    console.Register(WindowKey::Console());
    server->setServerSetting(0, QStringLiteral("irc.host"));
    // The menu's second line is slot 1, "Net.Server", not the address in slot 0.
    server->setServerSetting(1, QStringLiteral("Net.Server"));
    struct Case {
        int state;
        int listIndex;
        QStringList items;
    };
    // The state picks the commands: 3 offers to quit, 1 to cancel and 0 to remove or connect. List
    // index 1001 adds the favourites entry and its separator, which index 1 does not get.
    const Case cases[] = {
        {3, 1001, {"Server Commands for", "Net.Server", "Quit from Server", "-", "Add Server to Favorites",
                   "Force Disconnect"}},
        {3, 1, {"Server Commands for", "Net.Server", "Quit from Server", "Force Disconnect"}},
        {1, 1, {"Server Commands for", "Net.Server", "Cancel Connect"}},
        {0, 1, {"Server Commands for", "Net.Server", "Remove Server", "Connect Server"}},
    };
    for (const Case &c : cases) {
        server->setConnectedState(c.state);
        server->setListIndex(qint16(c.listIndex));
        PickCaption pick(QString{});
        actions.ConsoleTabRelease(&console, Qt::RightButton, QPoint());
        EXPECT_EQ(pick.shown, c.items) << c.state;
    }

    // The state changes while the menu is open: "Quit from Server" stays /quit.
    server->setConnectedState(3);
    // Dropping the state to 0 inside the chooser happens after the menu was built but before its
    // pick is carried out. If the command were worked out from the state afterwards, "Quit from
    // Server" could not give /quit.
    clsPopupMenu::setChooser([this](clsPopupMenu &menu) {
        server->setConnectedState(0);
        for (int i = 1; i <= menu.Count(); ++i)
            if (menu.Caption(i) == QLatin1String("Quit from Server"))
                return i;
        return 0;
    });
    actions.ConsoleTabRelease(&console, Qt::RightButton, QPoint());
    // The chooser captures this test object and is static, so it must be removed before the test
    // ends.
    clsPopupMenu::setChooser({});
    EXPECT_EQ(fakes.commands->texts(), QStringList{"/quit"});
}

TEST_F(ChatViewActionsTest, OperatorItemsFollowTheOwnNicksRankInTheActiveChannel)
{
    // "$isop:" limits an entry to operators, and the leading dot puts "Kick all" beneath it. "Kick
    // all" has no condition of its own; it goes and comes with its parent.
    folder.write(QStringLiteral("pop-channel.ini"), "Who:who $chan\r\n$isop:Op menu\r\n.Kick all:kick # *\r\n");
    auto w = channel();
    // The popup takes its channel from the active window, so the rank is looked up there.
    SetActiveWindow(w.get());
    // Builds the popup anew on each call, because the conditions are evaluated at creation; a menu
    // built earlier would not show a later change of rank.
    const auto captions = [] {
        popupMenus().CreateChannelPopup();
        QStringList out;
        clsPopupMenu *menu = popupMenus().Popup(PopupKind::Channel);
        for (int i = 1; menu && i <= menu->Count(); ++i)
            out.append(menu->Caption(i));
        return out;
    };
    w->AddUser(QStringLiteral("Me"), QStringLiteral("h"), QStringLiteral("i"), false, false, false, false, false,
               false, false, false);
    EXPECT_EQ(captions(), (QStringList{"Channel Commands", "Who"}));
    // Opped (as a +o would set it): the operator item and its subtree show.
    ASSERT_NE(w->Users().Find(QStringLiteral("Me")), nullptr);
    // The flag is set directly on the member, so the next captions() call is what brings the two
    // operator entries in.
    w->Users().Find(QStringLiteral("Me"))->Opped = true;
    EXPECT_EQ(captions(), (QStringList{"Channel Commands", "Who", "Op menu", "Kick all"}));
}
