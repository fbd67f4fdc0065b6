// The capability, login, sts and tag layer against servers and proxies that
// mean harm: one table per area, each case with its bound (lines answered,
// list sizes, bytes shown, files written).
#include "ServerObjectSupport.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <sys/inotify.h>
#include <unistd.h>

#include "connection/negotiation/CapNegotiation.h"
#include "connection/stores/StsPolicies.h"
#include "core/CurrentTime.h"
#include "servers/clsServerSetting.h"
#include "support/CaseAgain.h"
#include "support/FakeTlsQuestioner.h"
#include "support/LoopProbe.h"
#include "support/TlsTestCertificates.h"
#include "support/TlsTestServer.h"
#include "support/ServerEventSignals.h"
#include "support/TimeBound.h"

namespace {

// The loop's longest own gap while a flood of capability lines is handled,
// the slowest of the cases (the late LS of 6 MB): 370-420 ms in the
// sanitizer build beside a loaded machine, nearly all of it CPU time; the
// other cases 7-120 ms.
constexpr qint64 QuietCapFloodGapMs = 420;

int countLines(const QList<QByteArray> &lines, const QByteArray &start)
{
    int n = 0;
    for (const QByteArray &l : lines)
        n += l.startsWith(start) ? 1 : 0;
    return n;
}

// ---- Nothing in clear before TLS -------------------------------------------------

// A proxy that takes its time: lines asked for meanwhile must not reach it,
// and the first byte after its answer is the TLS hello (or, in plain text,
// the registration).
TEST(HostileProtocol, NothingReachesASlowProxyBeforeTheRoadIsThrough)
{
    struct Case {
        const char *name;
        qint16 kind;
        bool tls;
        QList<QPair<QByteArray, QByteArray>> exchange; // what the client sends, what the proxy answers
        const char *refusal;
    };
    const QByteArray socks5Connect = bytesFrom({5, 1, 0, 3, 11}) + "irc.example" + bytesFrom({0x1a, 0x0b});
    const QByteArray socks5Reply = bytesFrom({5, 0, 0, 1, 127, 0, 0, 1, 0x1a, 0x0b});
    const QByteArray socks4Request = bytesFrom({4, 1, 0x1a, 0x0b, 127, 0, 0, 9, 0});
    const QByteArray socks4Reply = bytesFrom({0, 0x5a, 0, 0, 0, 0, 0, 0});
    const QByteArray httpRequest = "CONNECT irc.example:6667 HTTP/1.1\r\nHost: irc.example:6667\r\n\r\n";
    const QByteArray httpReply = "HTTP/1.0 200 Connection established\r\n\r\n";
    const char *secure = "* Not sent: the secure connection is not up yet";
    const char *plain = "* Not sent: the connection is not up yet";
    const Case cases[] = {
        {"http, tls", clsServer::ProxyHttp, true, {{httpRequest, httpReply}}, secure},
        {"socks5, tls", clsServer::ProxySocks5, true, {{bytesFrom({5, 1, 0}), bytesFrom({5, 0})}, {socks5Connect, socks5Reply}}, secure},
        {"socks4, tls", clsServer::ProxySocks4, true, {{socks4Request, socks4Reply}}, secure},
        {"http, plain", clsServer::ProxyHttp, false, {{httpRequest, httpReply}}, plain},
        {"socks5, plain", clsServer::ProxySocks5, false, {{bytesFrom({5, 1, 0}), bytesFrom({5, 0})}, {socks5Connect, socks5Reply}}, plain},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        ServerTestFolder folder;
        ScriptedPeer proxy;
        qsizetype handshakeBytes = 0;
        int waitStep = 0;
        for (const auto &[ask, answer] : k.exchange) {
            proxy.expectBytes(ask);
            handshakeBytes += ask.size();
            waitStep = proxy.stepCount();
            // The slow part: the client acts while the proxy says nothing.
            proxy.pause(400);
            proxy.send(answer);
        }
        ASSERT_TRUE(proxy.listen());
        clsServer server;
        ServerRecorder rec(server);
        ServerEntryRoad entry;
        entry.ProxyType = k.kind;
        entry.ProxyServer = proxy.host();
        entry.ProxyPort = QString::number(proxy.port());
        server.EntryLookup = [&](qint16) { return std::optional<ServerEntryRoad>(entry); };
        fillServer(server, k.kind == clsServer::ProxySocks4 ? QStringLiteral("127.0.0.9") : QStringLiteral("irc.example"),
                   6667);
        server.setProxyConnection(true);
        server.setSSLConnection(k.tls);
        server.setServerSetting(20, QStringLiteral("serverpass"));
        server.SetConnectedState(true);
        // While the last question waits for its answer.
        ASSERT_TRUE(waitFor([&] { return proxy.stepsDone() >= waitStep; }, 5000)) << proxy.failure().toStdString();
        server.SendRaw(QStringLiteral("PRIVMSG #room :typed while the proxy thinks"));
        server.SendRaw(QStringLiteral("NICK early"));
        server.SendRaw(QStringLiteral("QUOTE from a script"));
        EXPECT_EQ(rec.console.filter(QString::fromLatin1(k.refusal)).size(), 3)
            << rec.console.join(QLatin1Char('\n')).toStdString();
        ASSERT_TRUE(proxy.waitFinished(5000)) << proxy.failure().toStdString();
        ASSERT_TRUE(waitFor([&] { return k.tls ? proxy.received().size() > handshakeBytes
                                               : proxy.received().contains("USER "); },
                            5000));
        const QByteArray after = proxy.received().mid(handshakeBytes);
        if (k.tls) {
            EXPECT_EQ(after.at(0), char(0x16)) << "not a TLS record: " << after.left(40).toHex().constData();
            EXPECT_FALSE(proxy.received().contains("PASS")) << proxy.received().constData();
        } else {
            EXPECT_TRUE(after.startsWith("PASS serverpass\r\nCAP LS 302\r\n")) << after.constData();
        }
        EXPECT_FALSE(proxy.received().contains("PRIVMSG")) << proxy.received().constData();
        EXPECT_FALSE(proxy.received().contains("NICK early"));
        EXPECT_FALSE(proxy.received().contains("QUOTE"));
        // Nothing refused was shown as sent either.
        EXPECT_TRUE(rec.debug.filter(QStringLiteral("PRIVMSG")).isEmpty());
        server.SetConnectedState(false);
    }
}

// ---- PLAIN judged by the hop the bytes take ------------------------------------------

// A server named as this machine behind a proxy that is not: the login would
// cross to the proxy in clear. It runs in a network namespace the test makes
// (root only), so no packet leaves the machine.
TEST(HostileProtocol, PlainIsJudgedByTheProxysAddressNotTheServersName)
{
    static const char *Inner = "VELMORA_NETNS_INNER";
    if (qEnvironmentVariableIsEmpty(Inner)) {
        if (geteuid() != 0)
            GTEST_SKIP() << "needs root for a network namespace of its own (unshare -n)";
        if (QProcess::execute(QStringLiteral("unshare"), {QStringLiteral("-n"), QStringLiteral("true")}) != 0)
            GTEST_SKIP() << "unshare -n is not allowed here";
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(Inner), QStringLiteral("1"));
        ASSERT_TRUE(RunThisCaseAgain(env, {QStringLiteral("unshare"), QStringLiteral("-n")}, 120000));
        return;
    }
    // Inside the namespace: loopback up, and an address that is not loopback
    // (on a dummy interface when the kernel has them, else beside 127.0.0.1).
    const QString address = QStringLiteral("10.72.0.1");
    ASSERT_EQ(QProcess::execute(QStringLiteral("ip"), {"link", "set", "lo", "up"}), 0);
    if (QProcess::execute(QStringLiteral("ip"), {"link", "add", "velmora72", "type", "dummy"}) == 0) {
        ASSERT_EQ(QProcess::execute(QStringLiteral("ip"), {"addr", "add", address + "/24", "dev", "velmora72"}), 0);
        ASSERT_EQ(QProcess::execute(QStringLiteral("ip"), {"link", "set", "velmora72", "up"}), 0);
    } else {
        ASSERT_EQ(QProcess::execute(QStringLiteral("ip"), {"addr", "add", address + "/32", "dev", "lo"}), 0);
    }
    struct Case {
        const char *proxyAddress;
        const char *serverName;
        bool plainSent;
    };
    const Case cases[] = {
        {"10.72.0.1", "127.0.0.1", false},
        {"10.72.0.1", "localhost", false},
        {"127.0.0.1", "irc.example", false},
        {"127.0.0.1", "127.0.0.1", true},
        {"127.0.0.1", "localhost", true},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(std::string(k.proxyAddress) + " -> " + k.serverName);
        ServerTestFolder folder;
        ScriptedPeer proxy;
        const QByteArray name(k.serverName);
        proxy.expectBytes(bytesFrom({5, 1, 0}))
            .send(bytesFrom({5, 0}))
            .expectBytes(bytesFrom({5, 1, 0, 3, int(name.size())}) + name + bytesFrom({0x1a, 0x0b}))
            .send(bytesFrom({5, 0, 0, 1, 127, 0, 0, 1, 0x1a, 0x0b}));
        expectRegistration(proxy).sendLine(":srv CAP * LS :sasl multi-prefix");
        if (k.plainSent)
            proxy.expectLine("CAP REQ :multi-prefix sasl")
                .sendLine(":srv CAP velnick ACK :multi-prefix sasl")
                .expectLine("AUTHENTICATE PLAIN")
                .sendLine("AUTHENTICATE +")
                .expectLineMatching(QStringLiteral("AUTHENTICATE .+"));
        else
            proxy.expectLine("CAP REQ :multi-prefix").expectLine("CAP END");
        ASSERT_TRUE(proxy.listenOn(QString::fromLatin1(k.proxyAddress)));
        clsServer server;
        ServerRecorder rec(server);
        ServerEntryRoad entry;
        entry.ProxyType = clsServer::ProxySocks5;
        entry.ProxyServer = proxy.host();
        entry.ProxyPort = QString::number(proxy.port());
        entry.SaslAccount = QStringLiteral("acct");
        entry.SaslPassword = QStringLiteral("secretpw");
        entry.SaslMechanism = clsServerSetting::SaslPlain();
        server.EntryLookup = [&](qint16) { return std::optional<ServerEntryRoad>(entry); };
        fillServer(server, QString::fromLatin1(k.serverName), 6667);
        server.setProxyConnection(true);
        server.SetConnectedState(true);
        ASSERT_TRUE(proxy.waitFinished(8000)) << proxy.failure().toStdString() << proxy.received().constData();
        const QByteArray secret = QByteArray("acct\0acct\0secretpw", 18).toBase64();
        EXPECT_EQ(proxy.received().contains(secret), k.plainSent);
        EXPECT_EQ(rec.console.filter(QStringLiteral("PLAIN was not sent")).size(), k.plainSent ? 0 : 1)
            << rec.console.join(QLatin1Char('\n')).toStdString();
        server.SetConnectedState(false);
    }
}

// ---- CAP: bounded answers to a hostile negotiation -----------------------------------

struct HostileCap {
    ServerTestFolder folder;
    ScriptedPeer peer;
    clsServer server;
    ServerRecorder rec{server};
    ServerEntryRoad entry;
    LoopGapProbe probe;

    // A PLAIN login, its exchange started: the server has the mechanism.
    void loginStarted()
    {
        entry.SaslAccount = QStringLiteral("acct");
        entry.SaslPassword = QStringLiteral("pw");
        entry.SaslMechanism = clsServerSetting::SaslPlain();
        peer.sendLine(":srv CAP * LS :sasl")
            .expectLine("CAP REQ :sasl")
            .sendLine(":srv CAP velnick ACK :sasl")
            .expectLine("AUTHENTICATE PLAIN");
    }
    HostileCap()
    {
        server.EntryLookup = [this](qint16) { return std::optional<ServerEntryRoad>(entry); };
        expectRegistration(peer);
    }
    ::testing::AssertionResult run(int ms = 60000)
    {
        if (!peer.listen())
            return ::testing::AssertionFailure() << "peer cannot listen";
        fillServer(server, peer.host(), peer.port());
        probe.start();
        server.SetConnectedState(true);
        const bool done = peer.waitFinished(ms);
        if (!done)
            return ::testing::AssertionFailure() << peer.failure().toStdString();
        return ::testing::AssertionSuccess();
    }
    // Everything the client sent after the registration's three lines, once
    // the traffic has settled.
    QList<QByteArray> sent()
    {
        probe.stop();
        qsizetype seen = -1;
        for (int i = 0; i < 100; ++i) {
            spinEventLoop(50);
            const qsizetype now = peer.received().size();
            if (now == seen)
                break;
            seen = now;
        }
        return peer.receivedLines().mid(3);
    }
    qsizetype consoleBytes() const
    {
        qsizetype n = 0;
        for (const QString &l : rec.console)
            n += l.size();
        return n;
    }
};

QByteArray repeated(int count, const std::function<QByteArray(int)> &line)
{
    QByteArray out;
    for (int i = 0; i < count; ++i)
        out += line(i) + "\r\n";
    return out;
}

TEST(HostileProtocol, CapNegotiationStaysBounded)
{
    const QByteArray longValue(60000, 'v');
    // After registration, each case's flood; then a marker line the client answers.
    struct Case {
        const char *name;
        QByteArray flood;
        int maxCapReq;         // CAP REQ lines the flood may draw
        int maxAuthAbort;      // AUTHENTICATE * lines
        qsizetype maxConsole;  // characters said in the console for the whole flood
        QStringList enabled;   // enabled afterwards
    };
    const Case cases[] = {
        {"late LS of 100 capabilities with 60 KB values, 3 times",
         repeated(3,
                  [&](int) {
                      QByteArray l;
                      for (int i = 0; i < 100; ++i)
                          l += ":srv CAP velnick LS * :vendor.example/cap-" + QByteArray::number(i) + "=" +
                               longValue + "\r\n";
                      return l + ":srv CAP velnick LS :last";
                  }),
         0, 0, 3 * 600, {"multi-prefix"}},
        {"ACK of 40,000 names never asked for",
         repeated(400,
                  [](int j) {
                      QByteArray l = ":srv CAP velnick ACK :";
                      for (int i = 0; i < 100; ++i)
                          l += "x" + QByteArray::number(j * 100 + i) + " ";
                      return l + "chghost away-notify";
                  }),
         0, 0, 0, {"multi-prefix"}},
        {"20,000 NEW/DEL pairs",
         repeated(10000, [](int) { return QByteArray(":srv CAP velnick NEW :chghost\r\n:srv CAP velnick DEL :chghost"); }),
         1, 0, 0, {"multi-prefix"}},
        {"30,000 AUTHENTICATE challenges", repeated(30000, [](int) { return QByteArray("AUTHENTICATE Zm9v"); }), 0,
         0, 0, {"multi-prefix"}},
        {"lines without their parameters",
         QByteArray(":srv CAP\r\n:srv CAP *\r\nCAP\r\nAUTHENTICATE\r\n:a!b@c CHGHOST\r\n:a!b@c CHGHOST x\r\n"
                    ":a!b@c ACCOUNT\r\n:a!b@c INVITE velnick\r\n:a!b@c JOIN\r\n:a!b@c JOIN :"),
         0, 0, 0, {"multi-prefix"}},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        HostileCap c;
        c.peer.sendLine(":srv CAP * LS :multi-prefix cap-notify=x")
            .expectLine("CAP REQ :cap-notify multi-prefix")
            .expectLine("CAP END")
            .sendLine(":srv CAP velnick ACK :multi-prefix")
            .sendLine(":srv 001 velnick :Welcome")
            .sendLine(":srv 376 velnick :End of MOTD")
            .send(k.flood)
            .sendLine("PING :marker");
        const qsizetype consoleBefore = 0;
        ASSERT_TRUE(c.run()) << c.rec.console.join(QLatin1Char('\n')).left(2000).toStdString();
        // Handled up to the marker, the flood included.
        ASSERT_TRUE(waitFor([&] { return c.rec.received.endsWith("PING :marker\r\n"); }, 120000));
        const QList<QByteArray> sent = c.sent();
        const int capReq = countLines(sent, "CAP REQ") - 1;
        const int aborts = countLines(sent, "AUTHENTICATE *");
        EXPECT_LE(capReq, k.maxCapReq);
        EXPECT_LE(aborts, k.maxAuthAbort);
        EXPECT_LE(c.consoleBytes() - consoleBefore, k.maxConsole + 400);
        QStringList enabled = c.server.Caps().EnabledList();
        EXPECT_EQ(enabled, k.enabled);
        EXPECT_LE(c.server.Caps().Offered().size(), CapNegotiation::MaxOffered);
        for (const auto &[n, v] : c.server.Caps().Offered())
            EXPECT_LE(v.size(), CapNegotiation::MaxValueLength);
        EXPECT_TRUE(c.folder.read(QStringLiteral("logs/errors.txt")).isEmpty())
            << c.folder.read(QStringLiteral("logs/errors.txt")).left(400).constData();
        std::printf("[ figure ] %s: %d CAP REQ, %d AUTHENTICATE *, %lld console chars, longest loop gap %lld ms "
                    "(own %lld ms, CPU %lld ms)\n",
                    k.name, capReq, aborts, static_cast<long long>(c.consoleBytes()),
                    static_cast<long long>(c.probe.longest()), static_cast<long long>(c.probe.longestOwn()),
                    static_cast<long long>(c.probe.longestCpu()));
        // The loop's own gaps (less the time its thread waited for a core);
        // before these bounds the ACK flood stalled the loop for 11 to 33
        // seconds.
        EXPECT_TRUE(TookLessThan("the loop's longest own gap", c.probe.longestOwn(), QuietCapFloodGapMs, 5000));
    }
}

TEST(HostileProtocol, SaslChallengesGetOneAbortPerExchange)
{
    HostileCap c;
    c.loginStarted();
    c.peer.send(repeated(30000, [](int) { return QByteArray("AUTHENTICATE Zm9v"); }))
        .expectLine("AUTHENTICATE *")
        .sendLine(":srv 906 velnick :SASL authentication aborted")
        .expectLine("CAP END");
    ASSERT_TRUE(c.run());
    EXPECT_EQ(countLines(c.sent(), "AUTHENTICATE *"), 1);
}

// A server that ends the MOTD without a welcome: the negotiation ends (CAP
// END) before the registration counts as complete.
TEST(HostileProtocol, MotdEndBeforeTheWelcomeEndsTheNegotiationFirst)
{
    for (const char *end : {":srv 376 velnick :End of MOTD", ":srv 422 velnick :MOTD File is missing"}) {
        SCOPED_TRACE(end);
        HostileCap c;
        c.loginStarted();
        c.peer.sendLine(end)
            .expectLine("AUTHENTICATE *")
            .expectLine("CAP END");
        ASSERT_TRUE(c.run());
        EXPECT_FALSE(c.server.Caps().Negotiating());
        ASSERT_TRUE(waitFor([&] { return c.rec.registered > 0; }, 3000));
        spinEventLoop(100);
        EXPECT_EQ(countLines(c.sent(), "CAP END"), 1);
        EXPECT_EQ(c.rec.console.filter(QStringLiteral("SASL login as acct failed")).size(), 1);
    }
}

// The same with a login the entry requires: the connection ends there, and
// the MOTD's end does not make the closed connection a registered one.
TEST(HostileProtocol, MotdEndBeforeARequiredLoginEndsTheConnection)
{
    HostileCap c;
    c.entry.SaslRequired = true;
    c.loginStarted();
    c.peer.sendLine(":srv 376 velnick :End of MOTD");
    ASSERT_TRUE(c.run());
    ASSERT_TRUE(waitFor([&] { return !c.rec.console.filter(QStringLiteral("requires a login")).isEmpty(); }, 5000))
        << c.rec.console.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(countLines(c.sent(), "CAP END"), 0);
    EXPECT_EQ(c.server.ConnectedState(), 0);
    EXPECT_EQ(c.rec.registered, 0);
    EXPECT_EQ(c.rec.console.filter(QStringLiteral("requires a login")).size(), 1);
}

// ---- Tags --------------------------------------------------------------------------

// A time tag sets the shown time only once server-time is negotiated, and
// never ahead of the clock.
TEST(HostileProtocol, TimeTagsCountOnlyWhenNegotiatedAndNotInTheFuture)
{
    struct Case {
        const char *name;
        bool serverTime;
        QByteArray tag;
        bool honoured;
    };
    const Case cases[] = {
        {"negotiated, past", true, "2001-02-03T04:05:06.000Z", true},
        {"not negotiated", false, "2001-02-03T04:05:06.000Z", false},
        {"negotiated, year 9999", true, "9999-12-31T23:59:59.000Z", false},
        {"negotiated, 1970", true, "1970-01-01T00:00:00.000Z", true},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        Connected c;
        ASSERT_TRUE(c.open());
        if (k.serverTime) {
            c.server.SendRaw(QStringLiteral("CAP REQ :server-time"));
            c.server.ParseData(QStringLiteral(":srv CAP velnick ACK :server-time"));
        }
        ASSERT_EQ(c.server.Caps().ServerTime(), k.serverTime);
        QDateTime shown;
        ServerEventSignals events(c.server);
        QObject::connect(&events, &ServerEventSignals::ServerMOTD, &c.server,
                         [&](QString &) { shown = CurrentLocalTime(); });
        const qint64 before = QDateTime::currentMSecsSinceEpoch();
        c.server.IncomingData("@time=" + k.tag + " :srv 372 velnick :- MOTD line\r\n");
        ASSERT_TRUE(shown.isValid());
        const QDateTime tagged = QDateTime::fromString(QString::fromLatin1(k.tag), Qt::ISODateWithMs);
        if (k.honoured)
            EXPECT_EQ(shown.toMSecsSinceEpoch(), tagged.toMSecsSinceEpoch());
        else
            EXPECT_GE(shown.toMSecsSinceEpoch(), before - 1000);
    }
}

// ---- STS ---------------------------------------------------------------------------

struct StsConnection : ::testing::Test {
    TlsTestCertificates certs;
    std::shared_ptr<FakeTlsQuestioner> questions = std::make_shared<FakeTlsQuestioner>();
    void SetUp() override
    {
        ASSERT_TRUE(certs.make());
        certs.trustAuthorityInProcess();
        program().TlsQuestions = questions;
    }
    void TearDown() override { program().TlsQuestions.reset(); }
};

QString storedPolicy()
{
    return ReadINI(program().MainIniPath, QStringLiteral("STS Policies"), QStringLiteral("127.0.0.1"));
}

// A policy counts only over a connection whose certificate the authorities
// verified: not one let through for this time, not one pinned.
TEST_F(StsConnection, PolicyIsKeptOnlyFromAVerifiedCertificate)
{
    struct Case {
        const char *name;
        bool selfSigned;
        bool pinned;
        bool kept;
    };
    const Case cases[] = {
        {"verified by the authority", false, false, true},
        {"accepted with Connect this time", true, false, false},
        {"pinned by its fingerprint", true, true, false},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        ServerTestFolder folder;
        TlsTestServer tls;
        const TlsTestCertificates::Pair &pair = k.selfSigned ? certs.selfSigned : certs.server;
        ASSERT_TRUE(tls.listen(pair));
        clsServer server;
        ServerRecorder rec(server);
        ServerEntryRoad entry;
        if (k.pinned)
            entry.SSLFingerprint = TlsTestCertificates::fingerprintOf(pair.certificate);
        server.EntryLookup = [&](qint16) { return std::optional<ServerEntryRoad>(entry); };
        questions->reply = TlsAnswer::ConnectOnce;
        fillServer(server, QStringLiteral("127.0.0.1"), tls.port());
        server.setSSLConnection(true);
        server.SetConnectedState(true);
        ASSERT_TRUE(tls.waitLine("USER ")) << rec.console.join(QLatin1Char('\n')).toStdString();
        tls.send(":srv CAP * LS :sts=duration=300 multi-prefix\r\n");
        ASSERT_TRUE(tls.waitLine("CAP END"));
        EXPECT_EQ(!storedPolicy().isEmpty(), k.kept) << storedPolicy().toStdString();
        server.SetConnectedState(false);
        EXPECT_EQ(!storedPolicy().isEmpty(), k.kept);
    }
}

// A host with a policy gets no way around an untrusted certificate.
TEST_F(StsConnection, HostWithAPolicyOffersOnlyCancel)
{
    ServerTestFolder folder;
    TlsTestServer tls;
    ASSERT_TRUE(tls.listen(certs.selfSigned));
    StsPolicies::Store(QStringLiteral("127.0.0.1"), tls.port(), 300, QDateTime::currentSecsSinceEpoch());
    clsServer server;
    ServerRecorder rec(server);
    questions->reply = TlsAnswer::ConnectOnce; // what a click-through would answer
    fillServer(server, QStringLiteral("127.0.0.1"), tls.port());
    server.setSSLConnection(true);
    server.SetConnectedState(true);
    ASSERT_TRUE(waitFor([&] { return !rec.console.filter(QStringLiteral("cancelled")).isEmpty(); }, 8000))
        << rec.console.join(QLatin1Char('\n')).toStdString();
    ASSERT_EQ(questions->asked.size(), 1);
    EXPECT_TRUE(questions->asked[0].strictTransport);
    EXPECT_TRUE(Tls::QuestionText(questions->asked[0]).contains(QLatin1String("strict transport security")));
    spinEventLoop(200);
    EXPECT_EQ(server.ConnectedState(), 0);
    EXPECT_FALSE(tls.received.contains("NICK"));
}

// The expiry moves on to now + duration when a connection with a policy
// closes; a flood of sts offers writes the settings file only when the
// policy changes.
TEST_F(StsConnection, ClosingReschedulesAndOffersWriteOnlyChanges)
{
    ServerTestFolder folder;
    TlsTestServer tls;
    ASSERT_TRUE(tls.listen(certs.server));
    const qint64 start = QDateTime::currentSecsSinceEpoch();
    // Kept from an earlier connection, soon to run out.
    WriteINI(program().MainIniPath, QStringLiteral("STS Policies"), QStringLiteral("127.0.0.1"),
             QStringLiteral("%1,%2,3000").arg(tls.port()).arg(start + 100));
    clsServer server;
    ServerRecorder rec(server);
    fillServer(server, QStringLiteral("127.0.0.1"), tls.port());
    server.setSSLConnection(true);
    server.SetConnectedState(true);
    ASSERT_TRUE(tls.waitLine("USER "));

    // Every write of the settings file, counted by the kernel.
    const int watch = inotify_init1(IN_NONBLOCK);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, QFileInfo(program().MainIniPath).absolutePath().toLocal8Bit().constData(),
                                IN_CLOSE_WRITE | IN_MOVED_TO),
              0);
    QByteArray flood = ":srv CAP * LS :multi-prefix\r\n:srv 001 velnick :Welcome\r\n";
    // A duration that changes with every line: each one is a change.
    for (int i = 0; i < 20000; ++i)
        flood += ":srv CAP velnick NEW :sts=duration=" + QByteArray::number(3000 + i % 2) + "\r\n";
    QElapsedTimer took;
    took.start();
    flood += "PING :marker\r\n";
    tls.send(flood);
    ASSERT_TRUE(waitFor([&] { return rec.received.endsWith("PING :marker\r\n"); }, 120000));
    char buffer[65536];
    int writes = 0;
    for (;;) {
        const ssize_t n = read(watch, buffer, sizeof buffer);
        if (n <= 0)
            break;
        for (ssize_t at = 0; at < n;) {
            const auto *e = reinterpret_cast<const inotify_event *>(buffer + at);
            if (e->len && QByteArray(e->name) == "velmora.ini")
                ++writes;
            at += qsizetype(sizeof(inotify_event) + e->len);
        }
    }
    ::close(watch);
    const qint64 seconds = took.elapsed() / 1000;
    std::printf("[ figure ] 20,000 changing sts offers over TLS in %lld s: %d writes of velmora.ini\n",
                static_cast<long long>(seconds), writes);
    // At most one write a second, and one at the end of it.
    EXPECT_LE(writes, 2 + 2 * seconds);
    EXPECT_GE(writes, 1);

    server.SetConnectedState(false);
    const qint64 expiry = storedPolicy().section(QLatin1Char(','), 1, 1).toLongLong();
    EXPECT_GE(expiry, start + 3000) << storedPolicy().toStdString();
    EXPECT_LE(expiry, QDateTime::currentSecsSinceEpoch() + 3001);
}

} // namespace
