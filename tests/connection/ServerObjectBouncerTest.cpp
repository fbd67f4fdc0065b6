// The bouncer phase against a scripted bouncer, and how a connect ends when
// the socket fails or the user disconnects.
#include <QTcpServer>
#include <QTcpSocket>
#include <gtest/gtest.h>

#include "connection/ServerObjectSupport.h"
#include "core/Program.h"
#include "core/Services.h"
#include "support/RefusingPort.h"
#include "support/ScriptedPeer.h"

namespace {

// A connection set up to go through a scripted bouncer. The folder comes first because its
// constructor sets the settings path, and rec follows server because it is bound to it. Tests
// change hookResult, installHook and the script before they call start().
struct ViaBouncer {
    ServerTestFolder folder;
    ScriptedPeer bnc;
    clsServer server;
    ServerRecorder rec{server};
    QStringList hookBlocks;
    // What the hook answers for each block. "BNC" and "3" end the phase in the tests below, while
    // "0" lets it go on.
    QString hookResult;
    bool installHook = true;

    ::testing::AssertionResult start()
    {
        // The peer has to listen before the connect, as the lookup below hands out its host and
        // port.
        if (!bnc.listen())
            return ::testing::AssertionFailure() << "cannot listen";
        // This address is not where the connection goes: the host and port from EntryLookup take
        // its place.
        fillServer(server, QStringLiteral("irc.real.example"), 6667);
        // The bouncer login, which the scripts expect on the wire as "PASS user:pw".
        server.setServerSetting(20, QStringLiteral("user:pw"));
        // The hook gets this key as its second argument, and the script call gets it as its last.
        server.setCollectionKey(3);
        server.setBNCConnection(true);
        server.EntryLookup = [this](qint16) {
            ServerEntryRoad e;
            e.BNCServer = bnc.host();
            e.BNCPort = QString::number(bnc.port());
            return std::optional<ServerEntryRoad>(e);
        };
        // Left unset when a test wants the loaded scripts to be asked.
        if (installHook)
            server.BncConnectHook = [this](const QString &block, qint16 key) {
                hookBlocks << block;
                // Has to be an EXPECT: a fatal ASSERT returns without a value, which this lambda
                // cannot do.
                EXPECT_EQ(key, 3);
                return hookResult;
            };
        // bncMirror() counts debug lines, so the debug window is marked open before the first
        // block can arrive.
        program().DebugWindowOpen = true;
        // Comes last, since settings, lookup and hook must be in place when the connect begins.
        // Success here only means that it was started; the tests wait for the outcome themselves.
        server.SetConnectedState(true);
        return ::testing::AssertionSuccess();
    }
    // Two blocks from the bouncer, then it hangs up.
    void twoBlocksThenClose()
    {
        // The pause keeps the two notices apart. TCP could otherwise deliver them as one block,
        // and a hook called once would then prove nothing.
        bnc.expectLine("PASS user:pw")
            .expectLine("CAP LS 302").expectLine("NICK velnick")
            .expectLineMatching(QStringLiteral("USER .*"))
            .sendLine(":bnc.example NOTICE AUTH :one")
            .pause(50)
            .sendLine(":bnc.example NOTICE AUTH :two")
            .close();
    }
    // The blocks that were treated as the bouncer's, picked from the debug lines by their "BNC="
    // prefix.
    QStringList bncMirror() const
    {
        QStringList out;
        for (const QString &d : rec.debug)
            if (d.startsWith(QStringLiteral("BNC=")))
                out << d;
        return out;
    }
};

TEST(ServerObjectBouncer, PhaseLastsUntilTheRealWelcome)
{
    ViaBouncer v;
    // The second send carries a bouncer notice and the 001 together. The phase is judged by the
    // block, so that notice is neither mirrored nor given to the hook, although it stands before
    // the welcome.
    v.bnc.expectLine("PASS user:pw")
        .expectLine("CAP LS 302").expectLine("NICK velnick")
        .expectLineMatching(QStringLiteral("USER velident .*"))
        .sendLine(":bnc.example NOTICE AUTH :*** logging in")
        .pause(50)
        .sendLine(":bnc.example NOTICE velnick :still the bouncer\r\n:irc.real.example 001 velnick :Welcome")
        .pause(50)
        .sendLine(":irc.real.example NOTICE velnick :after");
    ASSERT_TRUE(v.start());
    ASSERT_TRUE(v.bnc.waitFinished(5000)) << v.bnc.failure().toStdString();
    // The peer being finished only means that its lines were sent; this waits until the connection
    // has read the last one.
    ASSERT_TRUE(waitFor([&] { return v.rec.received.contains(":after"); }, 3000));
    EXPECT_TRUE(v.rec.console.first().startsWith(QStringLiteral("* Attempting to connect to BNC Server \x02") +
                                                 v.bnc.host()));
    // Guards first(), which must not be called on an empty list.
    ASSERT_FALSE(v.rec.messages.isEmpty());
    EXPECT_EQ(v.rec.messages.first(), QStringLiteral("*** BNC Connection Established"));
    EXPECT_EQ(v.server.ConnectedState(), 2);
    // Only the block before the welcome was the bouncer's.
    EXPECT_EQ(v.bncMirror(), QStringList{QStringLiteral("BNC=:bnc.example NOTICE AUTH :*** logging in\r\n")});
    // The hook gets the block as it came, line end included and without the "BNC=" of the mirror.
    EXPECT_EQ(v.hookBlocks, QStringList{QStringLiteral(":bnc.example NOTICE AUTH :*** logging in\r\n")});
    // Every block was parsed as usual, the bouncer's too.
    EXPECT_TRUE(v.rec.received.startsWith(":bnc.example NOTICE AUTH"));
    EXPECT_TRUE(v.rec.received.contains(" 001 velnick "));
}

TEST(ServerObjectBouncer, ScriptHookCanEndThePhase)
{
    // Each answer gets a fresh connection, so the counts start from nothing.
    for (const QString &result : {QStringLiteral("BNC"), QStringLiteral("3")}) {
        ViaBouncer v;
        v.hookResult = result;
        v.twoBlocksThenClose();
        ASSERT_TRUE(v.start());
        ASSERT_TRUE(waitFor([&] { return v.rec.closed == 1; }, 5000));
        // Two blocks were sent but the hook ran once: its first answer ended the phase, so the
        // second block was neither offered nor mirrored.
        EXPECT_EQ(v.hookBlocks.size(), 1) << result.toStdString();
        EXPECT_EQ(v.bncMirror().size(), 1);
        // Phase over: the close is an ordinary one.
        EXPECT_FALSE(v.rec.messages.contains(QStringLiteral("* BNC Connection closed")));
    }
}

// Without a hook of its own the connection asks the loaded scripts.
TEST(ServerObjectBouncer, LoadedScriptsAnswerTheHook)
{
    // A script host that writes down each value call as "name|argument|argument" and answers
    // "BNC", which ends the phase.
    struct Scripts : ScriptHost {
        QStringList calls;
        bool RunScript(bool, const QString &, const ScriptArgs &) override { return false; }
        QString RunScriptValue(const QString &name, ScriptArgs &args) override
        {
            QStringList parts{name};
            for (const QVariant &a : args)
                parts << a.toString();
            calls << parts.join(QLatin1Char('|'));
            return QStringLiteral("BNC");
        }
        QString RunRawHook(const QString &, const QString &, const QString &, const QString &, qint16) override
        {
            return QString();
        }
        // Says yes to any name, so a check for the procedure before the call cannot hold the call
        // back.
        bool HasProcedure(const QString &) const override { return true; }
    };
    // Shared, so the recorded calls can still be read after the program has let go of its pointer.
    auto scripts = std::make_shared<Scripts>();
    program().Scripts = scripts;
    ViaBouncer v;
    v.installHook = false;
    v.twoBlocksThenClose();
    ASSERT_TRUE(v.start());
    ASSERT_TRUE(waitFor([&] { return v.rec.closed == 1; }, 5000));
    // The program object outlives this test, so the stub is taken out before the checks and does
    // not answer for later tests.
    program().Scripts.reset();
    // One call for two blocks: the procedure name, the first block with its line end, and the
    // collection key 3.
    EXPECT_EQ(scripts->calls, QStringList{QStringLiteral("ONBNCCONNECT|:bnc.example NOTICE AUTH :one\r\n|3")});
    EXPECT_EQ(v.bncMirror().size(), 1);
}

TEST(ServerObjectBouncer, ClosedDuringThePhaseSaysSo)
{
    ViaBouncer v;
    v.hookResult = QStringLiteral("0");
    // The bouncer hangs up right after its first notice. The answer "0" has not ended the phase,
    // so this close must be reported as the bouncer's, unlike the one in ScriptHookCanEndThePhase.
    v.bnc.expectLine("PASS user:pw").sendLine(":bnc.example NOTICE AUTH :bad password").close();
    ASSERT_TRUE(v.start());
    ASSERT_TRUE(waitFor([&] { return v.rec.closed == 1; }, 5000));
    EXPECT_TRUE(v.rec.messages.contains(QStringLiteral("* BNC Connection closed")));
    EXPECT_EQ(v.server.ConnectedState(), 0);
}

// With the global proxy on, a bouncer connect goes to the bouncer directly.
TEST(ServerObjectBouncer, GlobalProxyLeavesTheBouncerRoadAlone)
{
    ViaBouncer v;
    // Set after the fixture is built, because its folder decides which settings file is written,
    // and before start(), which connects.
    v.folder.set(QStringLiteral("Proxy Settings"), QStringLiteral("UseProxy"), QStringLiteral("1"));
    v.folder.set(QStringLiteral("Proxy Settings"), QStringLiteral("ProxyType"), QStringLiteral("2"));
    v.folder.set(QStringLiteral("Proxy Settings"), QStringLiteral("ProxyServer"), QStringLiteral("127.0.0.1"));
    // The proxy address is not the scripted bouncer's. If the connect went to the proxy, the
    // bouncer would not get its PASS line and the wait below would fail.
    v.folder.set(QStringLiteral("Proxy Settings"), QStringLiteral("ProxyPort"), QStringLiteral("1"));
    v.bnc.expectLine("PASS user:pw").expectLine("CAP LS 302").expectLine("NICK velnick");
    ASSERT_TRUE(v.start());
    ASSERT_TRUE(v.bnc.waitFinished(5000)) << v.bnc.failure().toStdString() << v.rec.allMessages().toStdString();
    EXPECT_EQ(v.server.ConnectedState(), 2);
}

TEST(ServerObjectBouncer, EntryWithoutBouncerHostConnectsDirectly)
{
    ServerTestFolder folder;
    ScriptedPeer irc;
    // The first line expected is CAP LS, not PASS: without a bouncer host the connection registers
    // as with any server.
    irc.expectLine("CAP LS 302").expectLine("NICK velnick");
    ASSERT_TRUE(irc.listen());
    clsServer s;
    ServerRecorder rec(s);
    fillServer(s, irc.host(), irc.port());
    s.setBNCConnection(true);
    // The entry is found but names no bouncer, which is a different case from a lookup that
    // returns no entry.
    s.EntryLookup = [](qint16) { return std::optional<ServerEntryRoad>(ServerEntryRoad()); };
    s.SetConnectedState(true);
    ASSERT_TRUE(irc.waitFinished(5000)) << irc.failure().toStdString();
    EXPECT_FALSE(rec.messages.contains(QStringLiteral("*** BNC Connection Established")));
}

TEST(ServerObjectClosing, RefusedConnectIsASocketErrorAndAClose)
{
    ServerTestFolder folder;
    const RefusingPort refusing;
    ASSERT_NE(refusing.port(), 0);
    clsServer s;
    ServerRecorder rec(s);
    fillServer(s, QStringLiteral("127.0.0.1"), refusing.port());
    s.SetConnectedState(true);
    ASSERT_TRUE(waitFor([&] { return rec.closed > 0; }, 5000));
    // Gives a second close the time to turn up before the count is checked; the wait above ends at
    // the first.
    spinEventLoop(50);
    EXPECT_EQ(rec.closed, 1);
    ASSERT_EQ(rec.errors.size(), 1);
    // 10061 is the Winsock number for a refused connection; the text must carry it here too, where
    // the sockets are POSIX ones.
    EXPECT_TRUE(rec.errors.first().startsWith(QStringLiteral("10061 : Connection refused")))
        << rec.errors.first().toStdString();
    EXPECT_EQ(s.ConnectedState(), 0);
    // A refused connect must not count as the user's wish to stay offline.
    EXPECT_FALSE(s.StopReconnect());
}

TEST(ServerObjectClosing, UserDisconnectClosesOnceWithoutAWord)
{
    ServerTestFolder folder;
    ScriptedPeer irc;
    irc.expectLine("CAP LS 302").expectLine("NICK velnick").expectLineMatching(QStringLiteral("USER .*")).expectClose();
    ASSERT_TRUE(irc.listen());
    clsServer s;
    ServerRecorder rec(s);
    fillServer(s, irc.host(), irc.port());
    s.SetConnectedState(true);
    // Waits until the registration lines have been taken. An earlier disconnect could cut them
    // short, and the count of three below would fail.
    ASSERT_TRUE(irc.waitForStep(3, 5000)) << irc.failure().toStdString();
    s.setStopReconnect(true);
    s.SetConnectedState(false);
    // No event loop has run since the disconnect, so the state and the close event must come from
    // within the call itself.
    EXPECT_EQ(s.ConnectedState(), 0);
    EXPECT_EQ(rec.closed, 1);
    ASSERT_TRUE(irc.waitFinished(3000)) << irc.failure().toStdString();
    // Lets late events of the socket arrive; they must not raise a second close.
    spinEventLoop(50);
    EXPECT_EQ(rec.closed, 1);
    EXPECT_TRUE(rec.messages.isEmpty());
    // Nothing more after CAP LS, NICK and USER: no QUIT from here.
    EXPECT_EQ(irc.receivedLines().size(), 3);
    // A second disconnect does nothing.
    s.SetConnectedState(false);
    EXPECT_EQ(rec.closed, 1);
}

TEST(ServerObjectClosing, SendingBeforeTheSocketIsUpLosesTheConnection)
{
    ServerTestFolder folder;
    ScriptedPeer irc;
    irc.expectClose();
    ASSERT_TRUE(irc.listen());
    clsServer s;
    ServerRecorder rec(s);
    fillServer(s, irc.host(), irc.port());
    s.SetConnectedState(true);
    // Follows the connect with no turn of the event loop between, so the socket is still
    // connecting. The loss is checked straight after and so must be reported within this call.
    s.SendRaw(QStringLiteral("PRIVMSG #a :too early"));
    EXPECT_TRUE(rec.console.contains(QStringLiteral("* Connection lost")));
    EXPECT_EQ(rec.closed, 1);
    EXPECT_EQ(s.ConnectedState(), 0);
    // The half-open socket went with it: nothing registers later.
    spinEventLoop(200);
    EXPECT_EQ(rec.connected, 0);
    EXPECT_FALSE(irc.received().contains("NICK"));
}

} // namespace

namespace {

// A listener whose accept queue is full: the kernel drops further SYNs, so a
// connect to it neither succeeds nor fails.
TEST(ServerObjectClosing, ConnectThatNeverCompletesEndsAtTheTimeOut)
{
    ServerTestFolder folder;
    // Replaces the 60 seconds that the folder's constructor wrote, so the time-out falls well
    // inside the five-second wait below.
    folder.set(QStringLiteral("Main Settings"), QStringLiteral("ReconnectTimeOut"), QStringLiteral("1"));
    QTcpServer full;
    full.setListenBacklogSize(0);
    ASSERT_TRUE(full.listen(QHostAddress::LocalHost, 0));
    // Keeps Qt from accepting the waiting connections, which would free places in the queue.
    full.pauseAccepting();
    QList<QTcpSocket *> fillers;
    // Several fillers, because a kernel may let in more connections than the backlog asks for.
    // They are children of the server and are deleted with it.
    for (int i = 0; i < 4; ++i) {
        auto *f = new QTcpSocket(&full);
        f->connectToHost(QHostAddress::LocalHost, full.serverPort());
        fillers << f;
    }
    // The fillers' connects need the event loop to get going, and they must hold the queue before
    // the connection under test tries.
    spinEventLoop(100);

    clsServer s;
    ServerRecorder rec(s);
    fillServer(s, QStringLiteral("127.0.0.1"), full.serverPort());
    s.SetConnectedState(true);
    // Either outcome ends the wait, since how a full queue is treated is up to the kernel; if the
    // connect came through, there is no time-out to test.
    ASSERT_TRUE(waitFor([&] { return rec.closed > 0 || rec.connected > 0; }, 5000));
    if (rec.connected > 0)
        GTEST_SKIP() << "this kernel completed the connect despite the full queue";
    // The 1 in the message is the ReconnectTimeOut set above.
    EXPECT_EQ(rec.messages.first(), QStringLiteral("* Connection time-out (1 seconds elasped)"));
    EXPECT_EQ(rec.closed, 1);
    EXPECT_EQ(s.ConnectedState(), 0);
}

} // namespace

namespace {

TEST(ServerObjectClosing, TimeOutThatIsNotANumberOpensNothingAndIsLogged)
{
    ServerTestFolder folder;
    // Text where a number is needed: the connect must give up before it opens a socket, so no
    // listener is set up for port 6667.
    folder.set(QStringLiteral("Main Settings"), QStringLiteral("ReconnectTimeOut"), QStringLiteral("soon"));
    folder.write(QStringLiteral("logs/errors.txt"), QByteArray()); // the loader makes the folder
    clsServer s;
    fillServer(s, QStringLiteral("127.0.0.1"), 6667);
    s.SetConnectedState(true);
    EXPECT_EQ(s.ConnectedState(), 0);
    // Checked right after the call, without waiting: there must be no stream at all, or one that
    // is not connecting.
    EXPECT_TRUE(streamIdle(s));
    const QByteArray log = folder.read(QStringLiteral("logs/errors.txt"));
    // The failure must not pass in silence: the log has to name the class and the method it
    // happened in.
    EXPECT_TRUE(log.contains("clsServer")) << log.toStdString();
    EXPECT_TRUE(log.contains("SetConnectedState:2:0")) << log.toStdString();
}

} // namespace
