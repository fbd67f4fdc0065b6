// Registration completed and socket closed: what the connection sends, runs
// and shows, on the favourite road and the /server road.
#include <QScopeGuard>
#include "core/CLiteTimer.h"
#include "core/IniHelpers.h"
#include "servers/QtPrinters.h"
#include "SrvHandlerFixture.h"
#include "net/ServerStreamModule.h"
#include "support/FakeServerStream.h"
#include "support/FakeTlsQuestioner.h"
#include "support/ScriptedPeer.h"
#include "windows/colUserList.h"
#include "windows/frmChannel.h"
#include "windows/frmQuery.h"

using namespace srvtest;

namespace {

// Most tests here call the handler's ServerConnected or SocketClosed directly, then compare the
// lines sent to the peer, the console, the script events and the main window's calls with exact
// lists. Two tests at the end of a TLS or proxy attempt go through the server's own connect
// instead.
class SrvConnectionTest : public SrvHandlerTest {
protected:
    // The own nick joins first, which opens the window; the others then join as members. The own
    // join does not show in the caption count: "#behind" with "cat" is captioned [1] in the close
    // test.
    frmChannel *openChannel(const QString &name, const QStringList &others = {})
    {
        QString c = name, n = QStringLiteral("me"), h = QStringLiteral("u@h");
        handler->ChannelJoin(c, n, h);
        for (const QString &o : others) {
            QString cc = name, nn = o, hh = QStringLiteral("x@y");
            handler->ChannelJoin(cc, nn, hh);
        }
        return handler->ChannelWindow(name);
    }
    // Settings go through the INI file, so they must be written before the handler call that is to
    // read them.
    void setIni(const char *section, const char *key, const char *value)
    {
        WriteINI(program().MainIniPath, QString::fromLatin1(section), QString::fromLatin1(key), QString::fromLatin1(value));
    }
};

} // namespace

// The whole favourite road in one pass. Commands, joins and the mode end up in one list, so a
// change in their order fails the test even if each of them is still sent.
TEST_F(SrvConnectionTest, FavouriteRoadRunsPerformThenJoinsThenModeThenRaisesOnConnect)
{
    connectToPeer();
    // Each command run is echoed to the server as a "RAN ..." line, which lets sent() show
    // performs and JOINs in their common order.
    commands->echoTo = &server();
    entry->setSetModeI(true);
    entry->setEnableAutoPerform(true);
    // Of these four lines two are run: a leading semicolon turns a line off, and a lone semicolon
    // counts as such a line too.
    const QStringList perform{QStringLiteral("/echo one"), QStringLiteral(";/echo skipped"), QStringLiteral(";"),
                              QStringLiteral("/mode me +w")};
    for (int i = 0; i < perform.size(); ++i)
        entry->setAutoPerformListItem(i, perform[i]);
    entry->setEnableAutoJoin(true);
    // The name ends at the first colon and the rest is the key, colons included: "#keyed:sec:ret"
    // goes out as "JOIN #keyed sec:ret".
    entry->setAutoJoinListItem(0, QStringLiteral("#keyed:sec:ret"));
    entry->setAutoJoinListEnabled(0, true);
    // A disabled item is passed over without ending the list, as the item after it must still be
    // joined.
    entry->setAutoJoinListItem(1, QStringLiteral("#off"));
    entry->setAutoJoinListEnabled(1, false);
    // A name without a channel prefix gets one: "plain" is joined as "#plain".
    entry->setAutoJoinListItem(2, QStringLiteral("plain"));
    entry->setAutoJoinListEnabled(2, true);
    entry->setShowServerLag(true);
    entry->setPopupChannels(true);
    setIni("Away Settings", "AutoAway", "1");
    mainWindow->calls.clear();

    handler->ServerConnected();

    // Mode +i after the joins, so a server's penalty for it never holds
    // them back; auto-perform (identifying to services) before them.
    EXPECT_EQ(sent(), (QStringList{QStringLiteral("RAN /echo one"), QStringLiteral("RAN /mode me +w"),
                                   QStringLiteral("JOIN #keyed sec:ret"), QStringLiteral("JOIN #plain"),
                                   QStringLiteral("MODE me +i")}));
    // Every perform line has to carry the AutoPerform origin, so that it can be told from other
    // command sources.
    for (const CommandContext &c : commands->contexts)
        EXPECT_EQ(c.origin, CommandOrigin::AutoPerform);
    EXPECT_TRUE(handler->ServerLagTimer()->Enabled());
    EXPECT_TRUE(handler->AutoAwayTimer()->Enabled());
    EXPECT_EQ(mainWindow->calls, QStringList{QStringLiteral("favourite channels")});
    EXPECT_EQ(scripts->take(), QStringList{QStringLiteral("ONCONNECT|2")});
}

// Mode +i has two independent grounds, the entry's own flag or the two router settings together.
// Each row sets one combination and calls ServerConnected again on the same connection.
TEST_F(SrvConnectionTest, ModePlusIFollowsTheEntryOrTheRouterSettings)
{
    connectToPeer();
    // A null pointer leaves the key out of the INI file, which is a different case from writing
    // "0".
    struct Case {
        bool entryAsks;
        const char *useRouter;    // nullptr: key absent
        const char *autoGetRouter; // nullptr: key absent (default 1)
        bool sends;
    };
    // The third row sends because the absent second key counts as 1. The fourth turns that key off
    // and the fifth turns the router off, and either alone is enough to send nothing.
    const Case cases[] = {
        {true, nullptr, nullptr, true}, {false, nullptr, nullptr, false}, {false, "1", nullptr, true},
        {false, "1", "0", false},       {false, "0", "1", false},
    };
    for (const Case &c : cases) {
        // Starting without the file keeps a key written for one row from being read by the next,
        // whatever the order of the rows.
        QFile::remove(program().MainIniPath);
        if (c.useRouter)
            setIni("DCC Options", "DCCUseRouter", c.useRouter);
        if (c.autoGetRouter)
            setIni("DCC Options", "DCCAutoGetRouterIP", c.autoGetRouter);
        entry->setSetModeI(c.entryAsks);
        handler->ServerConnected();
        EXPECT_EQ(sent(), c.sends ? QStringList{QStringLiteral("MODE me +i")} : QStringList())
            << c.entryAsks << " " << (c.useRouter ? c.useRouter : "-") << " " << (c.autoGetRouter ? c.autoGetRouter : "-");
    }
}

// The same two open windows are taken through both settings of the entry: rejoined with their keys
// first, then released without a line sent.
TEST_F(SrvConnectionTest, OpenChannelsAreRejoinedOrReleased)
{
    connectToPeer();
    frmChannel *keyed = openChannel(QStringLiteral("#keyed"));
    frmChannel *plain = openChannel(QStringLiteral("#plain"));
    ASSERT_TRUE(keyed && plain);
    keyed->strKey = QStringLiteral("k1");
    // sent() hands over what has gone out and empties it, so the comparison below starts after the
    // setup.
    sent();

    entry->setAutoRejoin(true);
    handler->ServerConnected();
    EXPECT_EQ(sent(), (QStringList{QStringLiteral("JOIN #keyed k1"), QStringLiteral("JOIN #plain")}));
    // DoPart stays set for a channel that was rejoined and is cleared for one that was not, as the
    // second half shows.
    EXPECT_TRUE(keyed->DoPart);

    entry->setAutoRejoin(false);
    handler->ServerConnected();
    EXPECT_EQ(sent(), QStringList());
    EXPECT_FALSE(keyed->DoPart);
    EXPECT_FALSE(plain->DoPart);
}

// The entry asks for nearly everything the favourite road does, yet only its mode flag has an
// effect. The open channel is rejoined although the entry's AutoRejoin is off, and ONCONNECT is
// still raised.
TEST_F(SrvConnectionTest, ServerCommandRoadRejoinsAlwaysAndRunsNoPerformJoinOrLagProbe)
{
    connectToPeer();
    openChannel(QStringLiteral("#open"));
    sent();
    scripts->take();
    auto temp = program().FavoriteServers->Add(1500);
    temp->setSetModeI(true);
    temp->setAutoRejoin(false);
    temp->setEnableAutoPerform(true);
    temp->setAutoPerformListItem(0, QStringLiteral("/echo never"));
    temp->setEnableAutoJoin(true);
    temp->setAutoJoinListItem(0, QStringLiteral("#never"));
    temp->setAutoJoinListEnabled(0, true);
    temp->setShowServerLag(true);
    // The list index is one above the entry's own index, so the entry added at 1500 is chosen by
    // 1501.
    server().setListIndex(1501);

    handler->ServerConnected();
    EXPECT_EQ(sent(), (QStringList{QStringLiteral("JOIN #open"), QStringLiteral("MODE me +i")}));
    EXPECT_TRUE(commands->lines.isEmpty());
    EXPECT_FALSE(handler->ServerLagTimer()->Enabled());
    EXPECT_EQ(scripts->take(), QStringList{QStringLiteral("ONCONNECT|2")});
}

// Two ways for ServerConnected to end early: no entry at the list index, and a setting that cannot
// be read as a value. Neither may let ONCONNECT reach the scripts, and both must leave a line in
// the error log.
TEST_F(SrvConnectionTest, MissingEntryOrBadSettingStopsBeforeOnConnect)
{
    connectToPeer();
    server().setListIndex(7);
    handler->ServerConnected();
    EXPECT_TRUE(scripts->events.isEmpty());

    server().setListIndex(1);
    // "sometimes" is no usable value for AutoAway, so the call fails midway although its entry
    // exists.
    setIni("Away Settings", "AutoAway", "sometimes");
    handler->ServerConnected();
    EXPECT_TRUE(scripts->events.isEmpty());
    EXPECT_TRUE(QFile::exists(folder.file(QStringLiteral("logs/errors.txt"))));
    const QString log = QString::fromUtf8(folder.read(QStringLiteral("logs/errors.txt")));
    EXPECT_TRUE(log.contains(QStringLiteral("ServerConnected:1"))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("ServerConnected:7"))) << log.toStdString();
}

// The handler is called without a peer, since these lines need no open connection. The error
// description is put behind "Socket Error: " unchanged.
TEST_F(SrvConnectionTest, SocketStateLines)
{
    handler->SocketConnected();
    QString description = QStringLiteral("Connection refused : 10061");
    handler->SocketError(description);
    EXPECT_EQ(console.take(), (QStringList{QStringLiteral("2:18:* Connection Established"),
                                           QStringLiteral("2:17:* Socket Error: Connection refused : 10061")}));
    EXPECT_EQ(console.level, 1);
}

// Everything that hangs on the connection is first brought into a state other than the one
// expected after the close: members listed, timers running, settings filled. Otherwise the checks
// at the end would hold even if SocketClosed did nothing.
TEST_F(SrvConnectionTest, CloseMarksEveryWindowAndEmptiesTheMemberLists)
{
    frmChannel *behind = openChannel(QStringLiteral("#behind"), {QStringLiteral("cat")});
    // The ampersand is there for the header check: Qt labels read a single one as a shortcut mark,
    // so the name must arrive there as "#a&&b".
    frmChannel *chan = openChannel(QStringLiteral("#a&b"), {QStringLiteral("ann"), QStringLiteral("bob")});
    ASSERT_TRUE(chan && behind);
    chan->HaveNamesList = true;
    behind->UpdateChannel();
    chan->UpdateChannel();
    // The caption is checked before the close so that the later [0] is known to be a change from
    // [1].
    ASSERT_TRUE(behind->windowTitle().startsWith(QStringLiteral("#behind [1] ")));
    auto *query = new frmQuery;
    query->setServer(&server());
    query->setUser_Name(QStringLiteral("ann"));
    // The query is registered under the server and nick it belongs to, so that it can be found as
    // one of this server's windows.
    query->Register(WindowKey::Query(2, QStringLiteral("ann")));
    // One channel is active and the other is not, because the header belongs to the active window
    // while the captions of both have to be renewed.
    SetActiveWindow(chan);
    handler->ServerLagTimer()->setEnabled(true);
    handler->AutoAwayTimer()->setEnabled(true);
    server().setServerSetting(17, QStringLiteral("iw"));
    server().setServerSetting(18, LagText(QStringLiteral("1secs")));
    ASSERT_TRUE(handler->ClientTimers());
    mainWindow->calls.clear();
    console.lines.clear();

    handler->SocketClosed();

    const QString text = QStringLiteral("* Connection closed from irc.test");
    EXPECT_EQ(console.take(), QStringList{QStringLiteral("2:19:") + text});
    EXPECT_EQ(console.level, 4);
    EXPECT_TRUE(chan->ChatView()->toPlainText().endsWith(text));
    EXPECT_TRUE(query->ChatView()->toPlainText().endsWith(text));
    EXPECT_EQ(query->EventTrigger(), 3);
    EXPECT_EQ(chan->Users().Count(), 0);
    EXPECT_FALSE(chan->HaveNamesList);
    // Both captions count the members left, active window or not.
    EXPECT_TRUE(chan->windowTitle().startsWith(QStringLiteral("#a&b [0] "))) << chan->windowTitle().toStdString();
    EXPECT_TRUE(behind->windowTitle().startsWith(QStringLiteral("#behind [0] "))) << behind->windowTitle().toStdString();
    // The list is exact: one header call, for the active channel, and none for "#behind".
    EXPECT_EQ(mainWindow->calls, (QStringList{QStringLiteral("icon 1 1"), QStringLiteral("header #a&&b"),
                                              QStringLiteral("clear nicks")}));
    EXPECT_FALSE(handler->ServerLagTimer()->Enabled());
    EXPECT_FALSE(handler->AutoAwayTimer()->Enabled());
    EXPECT_EQ(server().ServerSetting(17), QString());
    EXPECT_EQ(server().ServerSetting(18), QString());
    EXPECT_FALSE(handler->ClientTimers()) << "the user timers end with the connection";
}

// The client drops a TLS hand-shake itself to ask about the certificate: the
// console says it waits for the answer, and nothing claims the server closed
// the connection.
TEST_F(SrvConnectionTest, ACertificateQuestionIsNoCloseFromTheServer)
{
    // The maker lambda captures nothing, so it hands out the stream through a static. A later
    // connect overwrites the pointer, and after the answer below it means the second stream.
    static FakeServerStream *made = nullptr;
    SetServerStreamMaker([]() -> ServerStream * { return made = new FakeServerStream; });
    auto questions = std::make_shared<FakeTlsQuestioner>();
    program().TlsQuestions = questions;
    // The guard also runs when an ASSERT returns early, so the fake maker and questioner do not
    // stay behind for later tests.
    const auto restore = qScopeGuard([] {
        SetServerStreamMaker(nullptr);
        program().TlsQuestions.reset();
    });
    clsServer &s = server();
    s.setServerSetting(0, QStringLiteral("irc.host.example"));
    // With no server name known, the close line falls back on the host, which is the name looked
    // for at the end.
    s.setServerSetting(1, QString());
    s.setServerSetting(4, QStringLiteral("6697"));
    s.setIdentPort(0);
    s.setSSLConnection(true);
    s.SetConnectedState(true);
    // The stream is made within SetConnectedState; without this check the calls on it below would
    // go through a null pointer.
    ASSERT_NE(made, nullptr);
    made->connected();
    Tls::CertificateQuestion q;
    q.host = QStringLiteral("irc.host.example");
    q.reason = QStringLiteral("self-signed");
    q.fingerprint = QStringLiteral("ab:cd");
    made->tlsRefuse(q);
    // The question is not expected at once, so the event loop has to run until the questioner
    // holds it.
    ASSERT_TRUE(waitFor([&] { return questions->openCount() == 1; }, 5000));
    const QStringList lines = console.take();
    EXPECT_FALSE(lines.filter(QStringLiteral("* The certificate of irc.host.example is not trusted (self-signed): "
                                             "nothing was sent; waiting for your answer"))
                     .isEmpty())
        << lines.join(u'\n').toStdString();
    EXPECT_TRUE(lines.filter(QStringLiteral("Connection closed")).isEmpty()) << lines.join(u'\n').toStdString();
    // While the question is open the connection counts as closed; the answer starts a new one.
    EXPECT_EQ(s.ConnectedState(), 0);
    // A close the server makes is still said so.
    questions->answerOpen(TlsAnswer::ConnectOnce);
    // Waiting for state 1 makes sure the new attempt has begun before the next calls use the
    // stream.
    ASSERT_TRUE(waitFor([&] { return s.ConnectedState() == 1; }, 5000));
    made->connected();
    made->tlsAccept();
    // The lines of the successful connect are dropped, leaving the close as the one thing to
    // count.
    console.take();
    made->peerCloses();
    EXPECT_EQ(console.take().filter(QStringLiteral("* Connection closed from irc.host.example")).size(), 1);
}

// An HTTP proxy that refuses: its answer is the one line said, the client
// closes and the attempt ends (the favourite's row shows it closed), nothing
// claims the server closed it, and asking the same proxy again would get the
// same answer, so no reconnect follows. A proxy that could not reach the
// server (5xx) is retried as a refused direct connect is.
TEST_F(SrvConnectionTest, ARefusingHttpProxyEndsTheAttemptWithoutAReconnect)
{
    setIni("Main Settings", "ReconnectServer", "1");
    // A reconnect would begin at once, inside the close.
    setIni("Main Settings", "ReconnectSeconds", "0");
    entry->setUseProxy(true);
    // Type 1 makes the client speak the HTTP CONNECT request that the scripted proxy expects
    // below.
    entry->setProxyType(1);
    // A 5xx answer is retried only in the last row. The words "Proxy Error", whether in the status
    // line (second row) or in the body (third row), make it final even with 502 or 503.
    struct Case {
        QByteArray reply;
        const char *said;
        bool retried;
    } cases[] = {
        {"HTTP/1.0 403 Forbidden\r\nContent-Length: 0\r\n\r\n", "*** Proxy Server Error - HTTP/1.0 403 Forbidden - Connection Closed", false},
        {"HTTP/1.1 502 Proxy Error\r\n\r\n", "*** Proxy Server Error - HTTP/1.1 502 Proxy Error - Connection Closed", false},
        {"HTTP/1.1 503 Unavailable\r\n\r\n<h1>Proxy Error</h1>", "*** Proxy Server Error - HTTP/1.1 503 Unavailable - Connection Closed", false},
        {"HTTP/1.1 503 Unavailable\r\n\r\n", "*** Proxy Server Error - HTTP/1.1 503 Unavailable - Connection Closed", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.reply.toStdString());
        // Each row has a proxy of its own, so its connection count starts at nought and the entry
        // needs the new host and port.
        ScriptedPeer proxy;
        // The request ends with the empty line, and only then is the answer sent. The proxy does
        // not close by itself but expects the client to.
        proxy.expectLine("CONNECT irc.example:6667 HTTP/1.1").expectLine("Host: irc.example:6667").expectLine("")
            .send(c.reply).expectClose();
        ASSERT_TRUE(proxy.listen());
        entry->setProxyServer(proxy.host());
        entry->setProxyPort(QString::number(proxy.port()));
        clsServer &s = server();
        s.setServerSetting(0, QStringLiteral("irc.example"));
        s.setServerSetting(4, QStringLiteral("6667"));
        s.setIdentPort(0);
        // The previous row ended with reconnects stopped, so they have to be allowed again or the
        // retried row would see none.
        s.setStopReconnect(false);
        s.setProxyConnection(true);
        console.lines.clear();
        mainWindow->calls.clear();
        s.SetConnectedState(true);
        // The lines are looked at without being taken, so the checks below still find them.
        ASSERT_TRUE(waitFor([&] { return !console.lines.filter(QStringLiteral("*** Proxy Server Error")).isEmpty(); }, 5000))
            << console.lines.join(u'\n').toStdString();
        ASSERT_TRUE(proxy.waitFinished(5000)) << proxy.failure().toStdString();
        if (c.retried) {
            // A second connection at the same proxy is the proof of a retry.
            EXPECT_TRUE(waitFor([&] { return proxy.connectionCount() == 2; }, 5000))
                << console.lines.join(u'\n').toStdString();
            EXPECT_FALSE(console.lines.filter(QStringLiteral("* Attempting to re-connect to irc.example")).isEmpty());
        } else {
            // A reconnect at once would have begun within the close.
            EXPECT_EQ(s.ConnectedState(), 0);
            // This gives a reconnect that was merely queued time to show up before the connections
            // are counted.
            spinEventLoop(200);
            EXPECT_EQ(proxy.connectionCount(), 1);
            const QStringList lines = console.take();
            const QStringList refusals = lines.filter(QStringLiteral("*** Proxy Server Error"));
            // The end of the line is compared because console lines carry a numeric prefix before
            // their text.
            EXPECT_TRUE(refusals.size() == 1 && refusals[0].endsWith(QString::fromLatin1(c.said)))
                << lines.join(u'\n').toStdString();
            EXPECT_TRUE(lines.filter(QStringLiteral("Connection closed")).isEmpty()) << lines.join(u'\n').toStdString();
            EXPECT_TRUE(lines.filter(QStringLiteral("re-connect")).isEmpty()) << lines.join(u'\n').toStdString();
            EXPECT_TRUE(mainWindow->calls.contains(QStringLiteral("icon 1 1"))) << mainWindow->calls.join(u',').toStdString();
        }
        // Reconnects are stopped before the close; in the other order, with a wait of 0 seconds,
        // the close could dial again while this proxy goes out of scope.
        s.setStopReconnect(true);
        s.SetConnectedState(false);
    }
}

// Setting 1 holds the name the server gave itself and setting 0 the host dialled. With the first
// empty, the close line takes the second.
TEST_F(SrvConnectionTest, CloseBeforeTheServerNamedItselfNamesTheHost)
{
    server().setServerSetting(1, QString());
    server().setServerSetting(0, QStringLiteral("irc.host.example"));
    server().setListIndex(1501);
    mainWindow->calls.clear();
    handler->SocketClosed();
    EXPECT_EQ(console.take(), QStringList{QStringLiteral("2:19:* Connection closed from irc.host.example")});
    EXPECT_TRUE(mainWindow->calls.isEmpty()) << "a /server connection has no favourite row";
}

// When the main window is shutting down, SocketClosed must leave console, windows and member lists
// as they are.
TEST_F(SrvConnectionTest, CloseDuringShutDownChangesNothing)
{
    frmChannel *chan = openChannel(QStringLiteral("#c"), {QStringLiteral("ann")});
    console.lines.clear();
    mainWindow->calls.clear();
    mainWindow->shuttingDown = true;
    const int members = chan->Users().Count();
    // With an empty list the comparison at the end would hold even if the members had been
    // cleared.
    ASSERT_GT(members, 0);
    handler->SocketClosed();
    EXPECT_TRUE(console.lines.isEmpty());
    EXPECT_TRUE(mainWindow->calls.isEmpty());
    EXPECT_EQ(chan->Users().Count(), members);
}
