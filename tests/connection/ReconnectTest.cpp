// How a connection ends and starts again: the close, error and time-out
// handlers, the reconnect with its wait and attempt limit, the next server of
// a network group, and the final close at shut-down.
#include <QElapsedTimer>
#include <QTcpServer>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "ParseTestSupport.h"
#include "connection/stores/ServerListFile.h"
#include "connection/ServerObjectSupport.h"
#include "connection/server/colServerList.h"
#include "servers/ServersFile.h"
#include "support/RefusingPort.h"
#include "support/TimeBound.h"

namespace {

// A connection held by the registry, as the program holds it: the reconnect
// wait only goes on for a connection the registry still has.
struct Registered {
    // Declared first and so destroyed last: the recorder and this struct's hold on the controller
    // are gone before the settings folder goes.
    ServerTestFolder folder;
    std::shared_ptr<ServerController> controller;
    // Borrowed from the controller, so it is good only while the controller lives; the shared
    // pointer above keeps it alive for the whole test.
    clsServer *server = nullptr;
    std::unique_ptr<ServerRecorder> rec;

    // The defaults reconnect with no wait and allow 30 tries, so a test that names neither value
    // never gets near the limit.
    explicit Registered(const QString &seconds = QStringLiteral("0"), const QString &tries = QStringLiteral("30"))
    {
        folder.set(QStringLiteral("Main Settings"), QStringLiteral("ReconnectServer"), QStringLiteral("1"));
        folder.set(QStringLiteral("Main Settings"), QStringLiteral("ReconnectSeconds"), seconds);
        folder.set(QStringLiteral("Main Settings"), QStringLiteral("ReconnectTries"), tries);
        // A new registry for each instance, so a connection that an earlier test added under the
        // same number 1 is not found here.
        program().Connections = std::make_shared<colServerList>();
        controller = program().Connections->Add(1);
        server = controller->Server();
        // The recorder attaches before the test connects, so the counts and whole-list comparisons
        // below start from the first message.
        rec = std::make_unique<ServerRecorder>(*server);
    }
    // Matches the start of a message only, so a caller can leave off a changing tail such as the
    // address or the number of tries.
    int count(const QString &prefix) const
    {
        int n = 0;
        for (const QString &m : rec->messages)
            n += m.startsWith(prefix) ? 1 : 0;
        return n;
    }
};

// Uses a plain server and writes no settings, unlike the tests built on Registered, so what is
// seen here is the default behaviour.
TEST(Reconnect, OffByDefaultALostConnectionStaysClosed)
{
    ServerTestFolder folder;
    ScriptedPeer peer;
    expectRegistration(peer).close();
    ASSERT_TRUE(peer.listen());
    clsServer s;
    ServerRecorder rec(s);
    fillServer(s, peer.host(), peer.port());
    s.SetConnectedState(true);
    ASSERT_TRUE(waitFor([&] { return rec.closed == 1; }, 5000));
    // A reconnect could only begin after the close just seen, so the loop runs on for a moment to
    // let an unwanted one show itself.
    spinEventLoop(100);
    EXPECT_EQ(s.ConnectedState(), 0);
    EXPECT_FALSE(rec.messageContains(QStringLiteral("re-connect")));
}

TEST(Reconnect, RightAwayConnectsAgainAndTheWelcomeResetsTheCount)
{
    // With a wait of 0 the program takes the "right away" road, which has its own message and no
    // "Waiting" line.
    Registered r;
    ScriptedPeer peer;
    // Two connections in one script: the first registers and is closed by the peer, the second
    // registers again in full and gets the welcome. A client that did not come back would leave
    // the script unfinished.
    peer.expectLine("CAP LS 302").expectLineMatching(QStringLiteral("NICK .*"))
        .expectLineMatching(QStringLiteral("USER .*"))
        .close()
        .acceptNext()
        .expectLine("CAP LS 302").expectLineMatching(QStringLiteral("NICK .*"))
        .expectLineMatching(QStringLiteral("USER .*"))
        .sendLine(":srv 001 velnick :Welcome")
        .sendLine(":srv 376 velnick :End of MOTD");
    ASSERT_TRUE(peer.listen());
    fillServer(*r.server, peer.host(), peer.port());
    r.server->SetConnectedState(true);
    ASSERT_TRUE(peer.waitFinished(5000)) << peer.failure().toStdString();
    // The script ends when its last line is sent, which can be before the client has read it, so
    // state 3 needs a wait of its own.
    ASSERT_TRUE(waitFor([&] { return r.server->ConnectedState() == 3; }, 5000)) << r.rec->allMessages().toStdString();
    EXPECT_EQ(r.rec->closed, 1);
    EXPECT_EQ(r.count(QStringLiteral("* Attempting to re-connect to 127.0.0.1")), 1);
    EXPECT_EQ(r.count(QStringLiteral("* Re-connecting right away")), 1);
    // One attempt was made, so without the reset by the welcome the count would still be 1 here.
    EXPECT_EQ(r.server->ReconnectCount(), 0);
}

TEST(Reconnect, AttemptsWaitAndEndAfterTheLimit)
{
    // The wait may be a fraction of a second, and the text given in the setting appears unchanged
    // in the "Waiting" message.
    Registered r(QStringLiteral("0.2"), QStringLiteral("2"));
    const RefusingPort refusing;
    ASSERT_NE(refusing.port(), 0);
    fillServer(*r.server, QStringLiteral("127.0.0.1"), refusing.port());
    r.server->SetConnectedState(true);
    ASSERT_TRUE(waitFor([&] { return r.rec->messageContains(QStringLiteral("tries exceeded")); }, 10000))
        << r.rec->allMessages().toStdString();
    // Twice the wait of 0.2 seconds: an attempt beyond the limit would have added its messages by
    // then.
    spinEventLoop(400);
    // The whole list is compared, so order and absence count too. The first connect fails and
    // starts try 1, its failure starts try 2, and the failure of that one gives only the
    // "exceeded" line, with no further "Attempting".
    const QStringList expected = {
        QStringLiteral("* Attempting to re-connect to 127.0.0.1"),
        QStringLiteral("* Waiting 0.2 second(s) to re-connect - (1 tries)"),
        QStringLiteral("* Re-connecting after wait"),
        QStringLiteral("* Attempting to re-connect to 127.0.0.1"),
        QStringLiteral("* Waiting 0.2 second(s) to re-connect - (2 tries)"),
        QStringLiteral("* Re-connecting after wait"),
        QStringLiteral("* Re-connect tries exceeded 2 attempts"),
    };
    EXPECT_EQ(r.rec->messages, expected);
    // One error for the first connect and one for each of the two tries: 1 + 2 = 3.
    EXPECT_EQ(r.rec->errors.size(), 3);
    EXPECT_EQ(r.server->ConnectedState(), 0);
}

// A server that resets every connection as soon as it has accepted it: each
// attempt is one connect, right away or after the wait, and the attempts end
// at the limit.
TEST(Reconnect, AServerThatResetsAtOnceGetsOneConnectPerAttempt)
{
    // The two values take the two roads, 0 right away and 0.1 through the wait; both must end with
    // the same counts.
    for (const char *seconds : {"0", "0.1"}) {
        SCOPED_TRACE(seconds);
        Registered r(QLatin1String(seconds), QStringLiteral("3"));
        ScriptedPeer peer;
        // This reset answers the user's own connect; the loop below adds one for each of the three
        // reconnects, so the script expects four connections.
        peer.reset();
        for (int attempt = 1; attempt <= 3; ++attempt)
            peer.acceptNext().reset();
        ASSERT_TRUE(peer.listen());
        fillServer(*r.server, peer.host(), peer.port());
        r.server->SetConnectedState(true);
        ASSERT_TRUE(waitFor([&] { return r.rec->messageContains(QStringLiteral("tries exceeded")); }, 10000))
            << r.rec->allMessages().toStdString();
        ASSERT_TRUE(peer.waitFinished(5000)) << peer.failure().toStdString();
        // A second connect of an attempt would arrive meanwhile.
        spinEventLoop(300);
        // 1 first connect + 3 attempts = 4. An attempt that connected twice would make this
        // larger, while the message counts below could still look right.
        EXPECT_EQ(peer.connectionCount(), 4) << r.rec->allMessages().toStdString();
        EXPECT_EQ(r.count(QStringLiteral("* Attempting to re-connect to 127.0.0.1")), 3);
        EXPECT_EQ(r.count(QStringLiteral("* Re-connect tries exceeded 3 attempts")), 1);
        // Each of the four connections reports its close exactly once, the last one included,
        // although no reconnect follows it.
        EXPECT_EQ(r.rec->closed, 4);
        EXPECT_EQ(r.server->ConnectedState(), 0);
    }
}

TEST(Reconnect, UserDisconnectStartsNoReconnect)
{
    // Reconnecting is switched on and has no wait, so only the stop flag keeps the close from
    // starting an attempt.
    Registered r;
    ScriptedPeer peer;
    ASSERT_TRUE(connectToPeer(*r.server, peer));
    r.server->SendRaw(QStringLiteral("QUIT :bye"));
    // Set before the close, because the close is what would start the reconnect.
    r.server->setStopReconnect(true);
    r.server->SetConnectedState(false);
    spinEventLoop(200);
    EXPECT_EQ(r.rec->closed, 1);
    EXPECT_EQ(peer.connectionCount(), 1);
    EXPECT_FALSE(r.rec->messageContains(QStringLiteral("re-connect")));
}

// The wait is over but the user stopped the reconnect meanwhile.
TEST(Reconnect, StoppedDuringTheWait)
{
    Registered r(QStringLiteral("0.3"));
    const RefusingPort refusing;
    ASSERT_NE(refusing.port(), 0);
    fillServer(*r.server, QStringLiteral("127.0.0.1"), refusing.port());
    r.server->SetConnectedState(true);
    // The flag must be set while the wait is running; set before the first failure, it would test
    // a different case.
    ASSERT_TRUE(waitFor([&] { return r.rec->messageContains(QStringLiteral("* Waiting")); }, 5000));
    r.server->setStopReconnect(true);
    // Twice the wait of 0.3 seconds, so the wait has run out when the messages are checked.
    spinEventLoop(600);
    EXPECT_FALSE(r.rec->messageContains(QStringLiteral("* Re-connecting after wait")));
    EXPECT_EQ(r.server->ConnectedState(), 0);
}

// A loopback port whose accept queue is full: a connect to it hangs.
struct HangingPort {
    int fd = -1;
    // Stays 0 when the set-up fails, which the test checks before it uses the port.
    quint16 port = 0;
    // A member, not a local of the constructor: its connection has to keep its place in the queue
    // for as long as the port is in use.
    QTcpSocket filler;

    HangingPort()
    {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        // Zeroed, so the port asked for is 0 and the system picks a free one; getsockname below
        // finds out which.
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // With a backlog of 0 Linux still queues one finished connection. Nothing here calls
        // accept, so the filler takes that place for good and later connects get no answer.
        if (::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || ::listen(fd, 0) != 0)
            return;
        socklen_t len = sizeof a;
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len);
        port = ntohs(a.sin_port);
        filler.connectToHost(QHostAddress::LocalHost, port);
        // Waits until the filler is really in the queue; otherwise the connect under test could
        // take the free place and succeed.
        filler.waitForConnected(2000);
    }
    ~HangingPort()
    {
        // The descriptor is still -1 if the socket could not be made; after a failed bind or
        // listen it is open and is closed here.
        if (fd >= 0)
            ::close(fd);
    }
};

// A time-out is one reconnect attempt, whether or not the reconnect had been
// stopped before it.
TEST(Reconnect, TimeOutIsOneAttempt)
{
    for (const bool stopped : {false, true}) {
        SCOPED_TRACE(stopped ? "stopped before" : "not stopped");
        HangingPort hanging;
        ASSERT_NE(hanging.port, 0);
        // A wait of 30 seconds keeps the one attempt waiting, so no second connect or time-out can
        // disturb the counts below.
        Registered r(QStringLiteral("30"));
        r.folder.set(QStringLiteral("Main Settings"), QStringLiteral("ReconnectTimeOut"), QStringLiteral("1"));
        fillServer(*r.server, QStringLiteral("127.0.0.1"), hanging.port);
        r.server->SetConnectedState(true);
        // Set once the connect is under way, so the flag is already there when the time-out comes
        // a second later.
        r.server->setStopReconnect(stopped);
        ASSERT_TRUE(waitFor([&] { return r.rec->messageContains(QStringLiteral("time-out")); }, 5000))
            << r.rec->allMessages().toStdString();
        spinEventLoop(100);
        EXPECT_EQ(r.count(QStringLiteral("* Connection time-out (1 seconds elasped)")), 1);
        EXPECT_EQ(r.count(QStringLiteral("* Attempting to re-connect")), 1);
        EXPECT_EQ(r.server->ReconnectCount(), 1);
        // The time-out clears the flag: in the "stopped before" round it was true until then.
        EXPECT_FALSE(r.server->StopReconnect());
        EXPECT_EQ(r.server->ConnectedState(), 0);
    }
}

// A socket that cannot even start connecting is a ServerError, and the
// connect ends at once instead of at the time-out.
TEST(Reconnect, SocketFailureAtConnectIsAServerError)
{
    ServerTestFolder folder;
    clsServer s;
    ParseRecorder rec(s);
    fillServer(s, QStringLiteral("127.0.0.1"), 1);
    // Replaces the port 1 filled in above. 70000 is over 65535, the highest TCP port, so the
    // failure needs no network at all.
    s.setServerSetting(4, QStringLiteral("70000"));
    s.SetConnectedState(true);
    // Compared without turning the event loop, so both events must have come inside
    // SetConnectedState, the error before the close.
    EXPECT_EQ(rec.events, (QStringList{"ServerError(Invalid port 70000 for 127.0.0.1|10049)", "SocketClosed()"}));
    EXPECT_EQ(s.ConnectedState(), 0);
}

// ---- The next server of a network group ----------------------------------------

struct Network {
    ServerTestFolder folder;
    clsServer server;
    ServerRecorder rec{server};
    // Held here and copied out on each lookup, so a test can change the group's name between two
    // calls.
    ServerEntryRoad entry;

    Network()
    {
        program().ServersIniPath = folder.file(QStringLiteral("servers.ini"));
        // Three rows belong to the group, one of them written in another case, and the ElseNet row
        // between them must be skipped. Places are counted within the group: One is 1, Two is 2,
        // Three is 3.
        folder.write(QStringLiteral("ServerList.ini"),
                     "; full server list\r\n"
                     "[Servers]\r\n"
                     "One serverSERVER:one.example:6667GROUP:TestNet\r\n"
                     "OtherSERVER:other.example:7000GROUP:ElseNet\r\n"
                     "key=Two serverSERVER:two.example:16660-16669GROUP:testnet\r\n"
                     "ThreeSERVER:three.example 6665,6666GROUP:TestNet\r\n");
        entry.Server_Name = QStringLiteral("TestNet");
        // Gives the same entry for whatever index is asked, so an index outside the servers file
        // finds the group too. The lambda holds this object's address, so the object must stay
        // where it was built.
        server.EntryLookup = [this](qint16) { return std::optional<ServerEntryRoad>(entry); };
        server.setListIndex(1);
    }
};

TEST(NextServer, RotatesThroughTheGroupFromTheLastGoodServer)
{
    Network n;
    struct Step {
        int lastGood;
        const char *next;
        int stored;
    };
    // From 3, the last place, the turn wraps to 1; 1 goes to 2 and 2 to 3. With 0, nothing stored
    // yet, and with 9, past the end, it starts at 1. A port range or list gives its first port:
    // 16660-16669 becomes 16660.
    for (const Step &s : {Step{3, "one.example:6667", 1}, Step{1, "two.example:16660", 2},
                          Step{2, "three.example:6665", 3}, Step{0, "one.example:6667", 1},
                          Step{9, "one.example:6667", 1}}) {
        SCOPED_TRACE(s.lastGood);
        WriteLastGoodServer(1, s.lastGood);
        EXPECT_EQ(n.server.FindNextServer(), QString::fromLatin1(s.next));
        // The place is stored when the server is chosen, before any connect to it has succeeded.
        EXPECT_EQ(ReadLastGoodServer(1), s.stored);
    }
    EXPECT_EQ(n.rec.messages.count(QStringLiteral("* Connecting to Next server in Network Group")), 5);

    n.entry.Server_Name = QStringLiteral("NoSuchNet");
    // An unknown group gives an empty string and a message, not a server of another group.
    EXPECT_EQ(n.server.FindNextServer(), QString());
    EXPECT_EQ(n.rec.messages.last(), QStringLiteral("* NoSuchNet can not be found in the Network list"));
}

// An entry outside the servers file (a /server connection) keeps its place in
// memory: the file is never written for it.
TEST(NextServer, EntriesOutsideTheFileRotateInMemory)
{
    Network n;
    n.server.setListIndex(1500);
    EXPECT_EQ(n.server.FindNextServer(), QStringLiteral("one.example:6667"));
    EXPECT_EQ(n.server.FindNextServer(), QStringLiteral("two.example:16660"));
    EXPECT_EQ(n.server.FindNextServer(), QStringLiteral("three.example:6665"));
    // The fourth call wraps round to the first of the three servers, as it does for entries in the
    // file.
    EXPECT_EQ(n.server.FindNextServer(), QStringLiteral("one.example:6667"));
    // The set-up only sets this path and writes the server list, so a file found here would have
    // come from the calls above.
    EXPECT_FALSE(QFile::exists(program().ServersIniPath));
}

TEST(NextServer, ServerListLines)
{
    TempProgramFolder folder;
    // Rows with and without a "key=" part, with a colon or a space before the port, and with
    // either line end must all be read. The row without a group and the empty line belong to no
    // network.
    folder.write(QStringLiteral("ServerList.ini"),
                 "key=Random serverSERVER:host:6660-6669GROUP:SomeNet\r\n"
                 "MyServerSERVER:host2 7000,7001GROUP:SomeNet\n"
                 "EuSERVER:eu.host:6667GROUP:EU\r\n"
                 "NoGroupSERVER:x.host:6667\r\n"
                 "\r\n"
                 "CaseSERVER:case.host:6668GROUP:SOMENET\r\n");
    const QList<NetworkServer> rows = ReadNetworkServers(folder.file(QStringLiteral("ServerList.ini")),
                                                         QStringLiteral("somenet"));
    // Random, MyServer and Case match; the name is compared without regard to case, so SOMENET
    // counts as somenet.
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0].name, QStringLiteral("Random server"));
    EXPECT_EQ(rows[0].address + u'|' + rows[0].port, QStringLiteral("host|6660"));
    EXPECT_EQ(rows[1].address + u'|' + rows[1].port, QStringLiteral("host2|7000"));
    EXPECT_EQ(rows[2].address + u'|' + rows[2].port, QStringLiteral("case.host|6668"));
    // Two-letter networks are networks too.
    const QList<NetworkServer> eu = ReadNetworkServers(folder.file(QStringLiteral("ServerList.ini")), QStringLiteral("EU"));
    ASSERT_EQ(eu.size(), 1);
    EXPECT_EQ(eu[0].address + u'|' + eu[0].port, QStringLiteral("eu.host|6667"));
    // A list that is not there reads as an empty one.
    EXPECT_TRUE(ReadNetworkServers(folder.file(QStringLiteral("missing.ini")), QStringLiteral("SomeNet")).isEmpty());
}

// ---- The final close at shut-down ----------------------------------------------

TEST(FinalClose, QuitLeavesAndTheSocketCloses)
{
    Connected c;
    ASSERT_TRUE(c.open());
    // Handed straight to the parser, so the connection reaches state 3 without the peer having to
    // send anything.
    c.server.IncomingData(":srv 376 velnick :End of MOTD\r\n");
    ASSERT_EQ(c.server.ConnectedState(), 3);
    EXPECT_TRUE(c.server.CloseFinally(QStringLiteral("QUIT :shutting down")));
    EXPECT_TRUE(c.server.FinallyClosed());
    EXPECT_EQ(c.server.ConnectedState(), 0);
    // The close has already returned, but the peer reads what was sent only when the event loop
    // turns.
    ASSERT_TRUE(waitFor([&] { return c.peer.received().endsWith("QUIT :shutting down\r\n"); }, 3000));
    // The test never sets this itself: the final close does, so that its own close starts no
    // reconnect.
    EXPECT_TRUE(c.server.StopReconnect());
}

// A server that stops reading cannot hold the shut-down: the wait ends after
// its limit.
TEST(FinalClose, WaitIsBounded)
{
    ServerTestFolder folder;
    QTcpServer listener;
    ASSERT_TRUE(listener.listen(QHostAddress::LocalHost));
    clsServer s;
    fillServer(s, QStringLiteral("127.0.0.1"), listener.serverPort());
    s.SetConnectedState(true);
    ASSERT_TRUE(waitFor([&] { return listener.hasPendingConnections(); }, 3000));
    QTcpSocket *peer = listener.nextPendingConnection();
    // The peer's socket stops reading after one byte and its system buffer is made small, so the
    // data soon backs up to the sender.
    peer->setReadBufferSize(1);
    peer->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 4096);
    ASSERT_TRUE(waitFor([&] { return s.ConnectedState() == 2; }, 3000));
    s.IncomingData(":srv 376 velnick :End of MOTD\r\n");
    // Far more than the socket buffers on both sides hold, in lines of the
    // length a line may have.
    const QString filler(480, u'x');
    // Each line is 12 + 480 characters and a line end, 494 bytes and so within the 512 of an IRC
    // line; 25000 of them make about 12 MB.
    for (int i = 0; i < 25000; ++i)
        s.SendRaw(QStringLiteral("PRIVMSG #c :") + filler);
    QElapsedTimer clock;
    clock.start();
    // False says that the limit ended the wait with data still unsent; the connection is in state
    // 0 afterwards all the same.
    EXPECT_FALSE(s.CloseFinally(QStringLiteral("QUIT :bye"), 500));
    // The wait is 500 ms; a close that ignored it would hang on the full socket.
    EXPECT_GE(clock.elapsed(), 400);
    EXPECT_TRUE(WithinTenTimesQuiet("a final close with a full socket", clock.elapsed(), 510));
    EXPECT_EQ(s.ConnectedState(), 0);
}

} // namespace
