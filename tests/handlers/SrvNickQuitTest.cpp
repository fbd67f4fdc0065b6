// Nick changes, quits, invites and the own user modes.
#include "core/IniHelpers.h"
#include "servers/QtPrinters.h"
#include "SrvHandlerFixture.h"
#include "windows/colUserList.h"
#include "windows/frmChannel.h"
#include "windows/frmQuery.h"

using namespace srvtest;

namespace {
// Drives the handler's entry points directly instead of feeding raw lines. The helpers pass named
// local copies, so whatever the handler does to its arguments cannot reach the test's own strings.
class SrvNickQuitTest : public SrvHandlerTest {
protected:
    // The own nick joins first, as that is what opens the window; the others then join the open
    // channel as "nick@host". The result can be null, so a test asserts it before use.
    frmChannel *openChannel(const QString &name, const QStringList &others)
    {
        QString c = name, n = QStringLiteral("me"), h = QStringLiteral("u@h");
        handler->ChannelJoin(c, n, h);
        for (const QString &o : others) {
            QString cc = name, nn = o, hh = o + QStringLiteral("@host");
            handler->ChannelJoin(cc, nn, hh);
        }
        return handler->ChannelWindow(name);
    }
    // Opens the query the way a real one opens, by a private message. That leaves the line "hi" in
    // the window and records a hook and a script event, which later checks have to allow for.
    frmQuery *openQuery(const QString &nick)
    {
        QString n = nick, h = nick + QStringLiteral("@host"), m = QStringLiteral("hi");
        handler->UserPrivMessage(n, h, m);
        return handler->QueryWindow(nick);
    }
    void nick(const QString &from, const QString &to)
    {
        QString a = from, b = to;
        handler->UserNickChange(a, b);
    }
    void quit(const QString &who, const QString &reason)
    {
        QString n = who, h = who + QStringLiteral("@host"), r = reason;
        handler->UserQuit(n, h, r);
    }
    // The prefix is either a full "nick!user@host" or a bare server name; which one it is decides
    // whether it can tell the own address.
    void mode(const QString &text, const QString &prefix)
    {
        QString m = text, h = prefix;
        handler->ServerModeEvent(m, h);
    }
    // The text after the last line break. Tests compare it with endsWith, so whatever stands
    // before the message on that line does not matter.
    static QString last(ChatView *view) { return view->toPlainText().section(QLatin1Char('\n'), -1); }
};
} // namespace

// One own nick change has to arrive in the connection's settings, the entry in memory, the
// favourites list, servers.ini, the console and the open query.
TEST_F(SrvNickQuitTest, OwnNickChangeReachesEveryWindowAndTheFavourite)
{
    connectToPeer(); // the user's NICK lines go to a registered connection
    frmChannel *chan = openChannel(QStringLiteral("#c"), {QStringLiteral("ann")});
    frmQuery *q = openQuery(QStringLiteral("ann"));
    ASSERT_TRUE(chan && q);
    // Joining and opening the query may have written lines and calls of their own; the exact
    // comparison below needs an empty start.
    console.lines.clear();
    mainWindow->calls.clear();

    // The request has to go out through SendRaw first. Without it the change would count as one
    // made by the server, and neither the entry nor the file would follow.
    server().SendRaw(QStringLiteral("NICK me2"));
    nick(QStringLiteral("me"), QStringLiteral("me2"));
    EXPECT_EQ(server().ServerSetting(9), QStringLiteral("me2"));
    EXPECT_EQ(entry->Nick_Name(), QStringLiteral("me2"));
    EXPECT_EQ(console.take(), QStringList{QStringLiteral("2:20:* You are now known as me2")});
    EXPECT_TRUE(mainWindow->calls.contains(QStringLiteral("text 1 me2")));
    // Section "1" is the connection's list index, not its key, which is 2.
    EXPECT_EQ(ReadINI(program().ServersIniPath, QStringLiteral("1"), QStringLiteral("NickName")), QStringLiteral("me2"));
    EXPECT_TRUE(last(q->ChatView()).endsWith(QStringLiteral("* You are now known as me2")));

    // While away (the away nick in use) only the entry in memory follows.
    server().setServerSetting(15, QStringLiteral("True"));
    server().SendRaw(QStringLiteral("NICK me_away"));
    nick(QStringLiteral("me2"), QStringLiteral("me_away"));
    EXPECT_EQ(entry->Nick_Name(), QStringLiteral("me_away"));
    // The file still holds the nick from before going away, so the away nick does not become the
    // one used at the next start.
    EXPECT_EQ(ReadINI(program().ServersIniPath, QStringLiteral("1"), QStringLiteral("NickName")), QStringLiteral("me2"));

    // The server reporting the own nick in other letters is another user.
    nick(QStringLiteral("ME_AWAY"), QStringLiteral("x"));
    EXPECT_EQ(server().ServerSetting(9), QStringLiteral("me_away"));
}

// The cases run in order on one connection, and each starts from the nick the last one left: me,
// Guest4242, mine, oTHER, Guest7, then "a,b".
TEST_F(SrvNickQuitTest, TheSavedNickFollowsOnlyTheUsersOwnValidRequests)
{
    connectToPeer();
    const auto saved = [] {
        return ReadINI(program().ServersIniPath, QStringLiteral("1"), QStringLiteral("NickName"));
    };
    // The file is seeded so that "left alone" can be told from "nothing stored yet" in the first
    // case.
    WriteINI(program().ServersIniPath, QStringLiteral("1"), QStringLiteral("NickName"), QStringLiteral("me"));
    struct Case {
        const char *what;
        const char *sent; // the NICK line the user sent first, or null
        const char *renamed;
        // Stands for three things that go together: the file, the entry in memory and the text in
        // the favourites list.
        bool written;
    };
    // A request matches without regard to letter case, and what is stored is the server's
    // spelling: "NICK Other" answered by "oTHER" saves "oTHER". In the last case request and
    // answer agree, yet the comma keeps the nick out of the file while the connection still takes
    // it.
    const Case cases[] = {
        {"services rename nobody asked for", nullptr, "Guest4242", false},
        {"the user's own request", "NICK :mine", "mine", true},
        {"the request in other letters", "NICK Other", "oTHER", true},
        {"a request the server answered with another nick", "NICK wanted", "Guest7", false},
        {"a requested nick the servers file cannot hold", "NICK a,b", "a,b", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Read anew in each round, since an earlier case may have changed the nick, the file and
        // the entry.
        const QString before = server().ServerSetting(9);
        const QString fileBefore = saved();
        const QString entryBefore = entry->Nick_Name();
        mainWindow->calls.clear();
        if (c.sent)
            server().SendRaw(QLatin1String(c.sent));
        nick(before, QLatin1String(c.renamed));
        // The connection always goes by the nick the server gave.
        EXPECT_EQ(server().ServerSetting(9), QLatin1String(c.renamed));
        EXPECT_EQ(saved(), c.written ? QLatin1String(c.renamed) : fileBefore);
        EXPECT_EQ(entry->Nick_Name(), c.written ? QLatin1String(c.renamed) : entryBefore);
        EXPECT_EQ(mainWindow->calls.contains(QStringLiteral("text 1 ") + QLatin1String(c.renamed)), c.written);
    }

    // A NICK with no new nick renames nothing and writes nothing.
    const QString now = server().ServerSetting(9);
    console.lines.clear();
    nick(now, QString());
    EXPECT_EQ(server().ServerSetting(9), now);
    // The file holds "oTHER" here, from the last case that was written. A blank nick stored over
    // it would show up as an empty value.
    EXPECT_FALSE(saved().isEmpty());
    EXPECT_TRUE(console.take().isEmpty());
}

// A rename touches each channel the user is in and the query with that user. The query window
// stays the same object and is found under the new nick afterwards.
TEST_F(SrvNickQuitTest, AnotherUsersNickChangeRenamesMembersAndRekeysTheQuery)
{
    frmChannel *a = openChannel(QStringLiteral("#a"), {QStringLiteral("bob")});
    frmChannel *b = openChannel(QStringLiteral("#b"), {QStringLiteral("bob"), QStringLiteral("carl")});
    frmQuery *q = openQuery(QStringLiteral("bob"));
    ASSERT_TRUE(a && b && q);
    SetActiveWindow(&console); // a window in use shows no level
    // The levels start at 0, so the 4 checked below can only come from the rename.
    a->setEventTrigger(0);
    b->setEventTrigger(0);
    q->NewQuery = false;
    console.lines.clear();

    nick(QStringLiteral("bob"), QStringLiteral("robert"));
    for (frmChannel *c : {a, b}) {
        EXPECT_TRUE(c->Users().ItemExists(QStringLiteral("robert")));
        EXPECT_FALSE(c->Users().ItemExists(QStringLiteral("bob")));
        EXPECT_TRUE(last(c->ChatView()).endsWith(QStringLiteral("* bob is now known as robert")));
        EXPECT_EQ(c->EventTrigger(), 4);
    }
    EXPECT_TRUE(console.take().isEmpty());
    // The same pointer under the new nick: the window was rekeyed, not closed and opened again, so
    // its text is kept.
    EXPECT_EQ(handler->QueryWindow(QStringLiteral("robert")), q);
    EXPECT_FALSE(handler->QueryWindow(QStringLiteral("bob")));
    EXPECT_EQ(q->User_Name(), QStringLiteral("robert"));
    // Only the last three count, because the message that opened the query recorded a hook too.
    // The order is new nick, old nick, window, key. The query is already called "=robert", so the
    // hook is given the new name.
    EXPECT_EQ(scripts->hooks.mid(scripts->hooks.size() - 3),
              (QStringList{QStringLiteral("NICK|robert|bob|#a|2"), QStringLiteral("NICK|robert|bob|#b|2"),
                           QStringLiteral("NICK|robert|bob|=robert|2")}));

    // A later message from the new nick lands in the same window.
    QString n = QStringLiteral("robert"), h = QStringLiteral("bob@host"), m = QStringLiteral("it's me");
    handler->UserPrivMessage(n, h, m);
    EXPECT_TRUE(last(q->ChatView()).endsWith(QStringLiteral("<robert> it's me")));
}

// When the new nick already has a query, the renamed user's window keeps its old key. Taking over
// "rob" would leave the window already there open but impossible to find.
TEST_F(SrvNickQuitTest, RekeyOntoAnOpenQueryKeepsBothWindowsReachable)
{
    frmQuery *bob = openQuery(QStringLiteral("bob"));
    frmQuery *rob = openQuery(QStringLiteral("rob"));
    nick(QStringLiteral("bob"), QStringLiteral("rob"));
    EXPECT_EQ(handler->QueryWindow(QStringLiteral("rob")), rob);
    EXPECT_EQ(handler->QueryWindow(QStringLiteral("bob")), bob);
    EXPECT_TRUE(last(bob->ChatView()).endsWith(QStringLiteral("* bob is now known as rob")));
}

// ChannelQuit decides where the line appears: in the channels the user was in, or in the console.
// Removing the member and running the script happen either way.
TEST_F(SrvNickQuitTest, QuitsGoToTheChannelsOrTheConsole)
{
    frmChannel *a = openChannel(QStringLiteral("#a"), {QStringLiteral("bob")});
    frmChannel *b = openChannel(QStringLiteral("#b"), {QStringLiteral("carl")});
    console.lines.clear();
    const QString line = QStringLiteral("* bob (bob@host) Quit (gone)");

    program().Settings.ChannelQuit = true;
    quit(QStringLiteral("bob"), QStringLiteral("gone"));
    EXPECT_FALSE(a->Users().ItemExists(QStringLiteral("bob")));
    EXPECT_TRUE(last(a->ChatView()).endsWith(line));
    EXPECT_EQ(a->EventTrigger(), 3);
    // bob was not in #b, so that channel is not told.
    EXPECT_FALSE(last(b->ChatView()).endsWith(line));
    EXPECT_TRUE(console.take().isEmpty());
    quit(QStringLiteral("stranger"), QStringLiteral("bye")); // shares no channel: nothing shown

    program().Settings.ChannelQuit = false;
    quit(QStringLiteral("carl"), QStringLiteral("gone"));
    // The member goes although the line is sent to the console; otherwise carl would stay in the
    // list of a channel he has left.
    EXPECT_FALSE(b->Users().ItemExists(QStringLiteral("carl")));
    // The comparison is exact, so it also proves that the stranger's quit, which came after the
    // last take, printed nothing.
    EXPECT_EQ(console.take(), QStringList{QStringLiteral("2:21:* carl (carl@host) Quit (gone)")});
    EXPECT_EQ(console.level, 3);
    // Filtered because the joins at the start may have recorded events as well. The stranger
    // shares no channel, yet the script hears of that quit too.
    EXPECT_EQ(scripts->take().filter(QStringLiteral("ONQUIT")),
              (QStringList{QStringLiteral("ONQUIT|bob|bob@host|gone|2"), QStringLiteral("ONQUIT|stranger|stranger@host|bye|2"),
                           QStringLiteral("ONQUIT|carl|carl@host|gone|2")}));
}

// An invite gives a console line, level 4 and a script event with nick and channel but no host.
// The empty command list shows that the channel is not joined on its own.
TEST_F(SrvNickQuitTest, InvitesAreReportedNotActedUpon)
{
    QString n = QStringLiteral("ann"), h = QStringLiteral("a@h"), c = QStringLiteral("#party");
    handler->UserInvite(n, h, c);
    EXPECT_EQ(console.take(), QStringList{QStringLiteral("2:22:* ann invites you to join #party")});
    EXPECT_EQ(console.level, 4);
    EXPECT_EQ(scripts->take(), QStringList{QStringLiteral("ONINVITE|ann|#party|2")});
    EXPECT_TRUE(commands->lines.isEmpty());
}

// Setting 17 collects the own modes without signs. Setting 6 takes the full own prefix and setting
// 7 the part after its "@".
TEST_F(SrvNickQuitTest, OwnModesAccumulateAndTheOwnAddressComesFromTheOwnPrefix)
{
    // Mode i would otherwise start an address look-up, and this test checks the modes alone.
    WriteINI(program().MainIniPath, QStringLiteral("DCC Options"), QStringLiteral("DCCAutoGetRouterIP"), QStringLiteral("0"));
    // The leading colon belongs to the message format and is dropped before the modes are read.
    mode(QStringLiteral(":+iw"), QStringLiteral("me!ident@127.0.0.1"));
    EXPECT_EQ(server().ServerSetting(17), QStringLiteral("iw"));
    EXPECT_TRUE(server().ServerModeOnByChar(QStringLiteral("w")));
    EXPECT_EQ(server().ServerSetting(6), QStringLiteral("me!ident@127.0.0.1"));
    EXPECT_EQ(server().ServerSetting(7), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(console.take(), QStringList{QStringLiteral("2:7:* Your mode is now +iw")});

    // A bare server name is no own prefix, so it changes the modes but not the stored address.
    mode(QStringLiteral("-w"), QStringLiteral("irc.test"));
    EXPECT_EQ(server().ServerSetting(17), QStringLiteral("i"));
    EXPECT_FALSE(server().ServerModeOnByChar(QStringLiteral("w")));
    // Traced from "i": +i finds i already there and does not double it, -x removes nothing, +w
    // adds w, which gives "iw".
    mode(QStringLiteral("+i-x+w"), QStringLiteral("OperServ!svc@services.example"));
    EXPECT_EQ(server().ServerSetting(17), QStringLiteral("iw"));
    EXPECT_EQ(server().ServerSetting(7), QStringLiteral("127.0.0.1")) << "another's prefix never names the own host";
    EXPECT_TRUE(commands->lines.isEmpty()) << "no address look-up while DCCAutoGetRouterIP is off";
}

// No switch is written here, so this also shows that the look-up is on when the setting is absent.
TEST_F(SrvNickQuitTest, ModeIStartsTheRouterAddressLookUp)
{
    // From the own prefix: the host is resolved here.
    mode(QStringLiteral("+i"), QStringLiteral("me!ident@127.0.0.1"));
    // The look-up finishes later, outside this call, so the test waits for the address to appear
    // in the file.
    EXPECT_TRUE(waitFor(
        [] { return ReadINI(program().MainIniPath, QStringLiteral("DCC Options"), QStringLiteral("DCCRouterIP")) == QStringLiteral("127.0.0.1"); },
        5000));
    EXPECT_TRUE(commands->lines.isEmpty());

    // A prefix without an address: the /dns command asks the server.
    mode(QStringLiteral("+i"), QStringLiteral("irc.test"));
    EXPECT_EQ(commands->take(), QStringList{QStringLiteral("2:/dns me")});

    // A failed look-up keeps the address found before and says so.
    SetActiveWindow(&console);
    // The failure message is awaited in the console, so the console is the active window and this
    // connection the current one.
    program().CurrentServerKey = 2;
    // The sign makes no difference: -i starts a look-up as +i does. The host after the "@" is
    // empty, so resolving it has to fail.
    mode(QStringLiteral("-i"), QStringLiteral("me!ident@"));
    EXPECT_TRUE(waitFor([&] { return console.lines.join(QString()).contains(QStringLiteral("Unable to resolve")); }, 10000));
    EXPECT_EQ(ReadINI(program().MainIniPath, QStringLiteral("DCC Options"), QStringLiteral("DCCRouterIP")),
              QStringLiteral("127.0.0.1"));

    // An IPv6 host as ngircd writes it: the address inside the brackets is
    // looked up (no name query for "[0::1]"); it has no IPv4 form.
    console.take();
    // The console was emptied just before; the earlier "Unable to resolve" would otherwise end the
    // wait below at once.
    mode(QStringLiteral("+i"), QStringLiteral("me!ident@[0::1]"));
    EXPECT_TRUE(waitFor([&] { return console.lines.join(QString()).contains(QStringLiteral("Unable to resolve")); }, 10000));
    EXPECT_TRUE(console.lines.join(QString()).contains(QStringLiteral("* Unable to resolve Address 0::1")))
        << console.lines.join(u'\n').toStdString();
    EXPECT_FALSE(console.lines.join(QString()).contains(QStringLiteral("[0::1]")));
    EXPECT_EQ(ReadINI(program().MainIniPath, QStringLiteral("DCC Options"), QStringLiteral("DCCRouterIP")),
              QStringLiteral("127.0.0.1"));
}

// The look-up switch is read as a number, as the other DCC switches are.
TEST_F(SrvNickQuitTest, TheRouterLookUpSwitchIsReadAsANumber)
{
    // Spaces and a leading zero still read as 1. "2" is a number but not 1, and "yes" is no
    // number; both leave the look-up off.
    const struct {
        const char *value;
        bool looksUp;
    } cases[] = {{"1", true}, {"01", true}, {" 1 ", true}, {"0", false}, {"2", false}, {"yes", false}};
    for (const auto &c : cases) {
        WriteINI(program().MainIniPath, QStringLiteral("DCC Options"), QStringLiteral("DCCAutoGetRouterIP"),
                 QString::fromLatin1(c.value));
        // A server name as prefix leads to the /dns command, which is recorded within the call, so
        // no waiting is needed.
        mode(QStringLiteral("+i"), QStringLiteral("irc.test"));
        EXPECT_EQ(commands->take(), c.looksUp ? QStringList{QStringLiteral("2:/dns me")} : QStringList()) << c.value;
    }
}
