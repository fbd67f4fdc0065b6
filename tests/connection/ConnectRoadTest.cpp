// The connect road on its own: a fake stream plays the server, the bouncer or
// the proxy, and a recording link takes what the road says and its one
// result. No connection object is involved.
#include <QDateTime>
#include <gtest/gtest.h>

#include "connection/road/ConnectRoad.h"
#include "connection/stores/StsPolicies.h"
#include "connection/ServerObjectSupport.h"
#include "core/ErrorLog.h"
#include "core/Program.h"
#include "support/FakeServerStream.h"
#include "support/FakeTlsQuestioner.h"
#include "support/WaitFor.h"

namespace {

// The control character 0x02, which the road puts on both sides of the server name in its
// "Attempting to connect" line. The expected text has to carry it too, or the comparison fails on
// characters nobody sees.
const QChar B(2);

// Stands in for the connection: it decides nothing and only keeps what the road calls. The last
// Ready and the last Failed are stored as copies, so a test can still read them when the road is
// done.
struct RecordingLink : RoadLink {
    FakeServerStream *stream = nullptr;
    QStringList said;
    QStringList told;
    QStringList mirrored;
    std::optional<RoadReady> ready;
    std::optional<RoadFailure> failed;
    // Counts Ready and Failed together. The optionals above would hide a second result by
    // overwriting the first, so "exactly one result" can only be checked here; it is also what the
    // timed cases wait on.
    int results = 0;
    int again = 0;
    quint16 upgradedTo = 0;

    // The two further arguments are dropped, so no test in this file notices a change in them;
    // only the text and its order are checked.
    void Say(const QString &text, int, bool) override { said << text; }
    void Tell(const QString &text) override { told << text; }
    void Mirror(const QString &shown) override { mirrored << shown; }
    void UpgradedToTls(quint16 port) override { upgradedTo = port; }
    ServerStream *Stream() override { return stream; }
    void Ready(const RoadReady &r) override
    {
        ready = r;
        ++results;
    }
    void Failed(const RoadFailure &f) override
    {
        failed = f;
        ++results;
    }
    // Only counted. Nothing connects again by itself here, so a test sees the road's wish for a
    // new attempt without a second attempt disturbing the stream's records.
    void ConnectAgain() override { ++again; }
};

// One road with all it needs. The order of the members matters: road is built from link, so link
// must come before it, and since members are destroyed in reverse, link and stream are still there
// when the road goes.
struct Road {
    ServerTestFolder folder;
    FakeServerStream stream;
    RecordingLink link;
    ConnectRoad road{link};

    // The road member already exists when this body runs, so link.Stream() gives null until this
    // line. The road gets its stream in time because each test calls Start only afterwards.
    Road() { link.stream = &stream; }

    // The server is irc.example:6667 whatever the kind; only the first hop changes. Direct goes to
    // the server itself, a bouncer or proxy to hop.example:1080, so a test can tell from the host
    // which of the two the road used.
    static RoadPlan plan(RoadRoute::Kind kind = RoadRoute::Kind::Direct, bool tls = false)
    {
        RoadPlan p;
        p.server = QStringLiteral("irc.example");
        p.port = 6667;
        p.tls = tls;
        p.route.kind = kind;
        p.route.host = kind == RoadRoute::Kind::Direct ? p.server : QStringLiteral("hop.example");
        // The route has its own port, as text. A test that changes p.port afterwards leaves this
        // one as it was: with p.port = 6697 a direct plan still has "6667" here.
        p.route.port = kind == RoadRoute::Kind::Direct ? QStringLiteral("6667") : QStringLiteral("1080");
        // One second is the shortest whole limit, which keeps the silent cases quick. The same
        // number appears in the expected messages ("1 seconds"), so changing it here means
        // changing those texts too.
        p.connectSeconds = 1;
        p.handshakeSeconds = 1;
        return p;
    }
    static RoadPlan viaProxy(ProxyKind kind, bool tls = false, const QString &user = QString(),
                             const QString &pass = QString())
    {
        RoadPlan p = plan(RoadRoute::Kind::Proxy, tls);
        p.route.proxy = kind;
        p.route.proxyUser = user;
        p.route.proxyPassword = pass;
        return p;
    }
    // The stream went back to its owner with the result.
    bool handedBack() const { return stream.events() == nullptr && !road.Pending(); }
};

// The reason and the fingerprint come back later: the reason inside the line said to the user, and
// "ab:cd" as the fingerprint the stream must accept after ConnectOnce.
Tls::CertificateQuestion questionFor(const QString &host)
{
    Tls::CertificateQuestion q;
    q.host = host;
    q.port = 6697;
    q.reason = QStringLiteral("The certificate is self-signed, and untrusted");
    q.fingerprint = QStringLiteral("ab:cd");
    return q;
}

// ---- Routes --------------------------------------------------------------------

TEST(ConnectRoute, BouncerProxyOrDirectAsTheEntryAndSettingsSay)
{
    // The entry has a bouncer and a proxy of its own, both complete, so that no row is decided by
    // a missing setting. What decides is the two flags and the global proxy; the row without a
    // bouncer uses an empty entry instead.
    ServerEntryRoad withBouncer;
    withBouncer.BNCServer = QStringLiteral("bnc.example");
    withBouncer.BNCPort = QStringLiteral("7000");
    withBouncer.ProxyServer = QStringLiteral("own-proxy.example");
    withBouncer.ProxyPort = QStringLiteral("3128");
    withBouncer.ProxyType = 1;
    const GlobalProxy none{QStringLiteral("0"), {}, {}, {}, {}, {}};
    const GlobalProxy socks{QStringLiteral("1"), QStringLiteral("global.example"), QStringLiteral("1080"), {}, {},
                            QStringLiteral("2")};
    // bouncer and proxy are what the caller asks for; bouncerAfter and proxyAfter are what
    // ChooseRoute must leave in the same variables. A request that cannot be met is taken back:
    // with an empty entry, bouncer goes in true and comes out false.
    struct Case {
        const char *name;
        bool bouncer, proxy;
        std::optional<ServerEntryRoad> entry;
        GlobalProxy global;
        RoadRoute::Kind kind;
        QString host;
        bool bouncerAfter, proxyAfter;
        ProxyKind proxyKind;
    };
    // The fourth and the sixth row ask for the same with the same entry and differ only in the
    // global proxy. Without one, the entry's own proxy wins; with one, the bouncer wins and proxy
    // comes back false. A change to the order of the checks in ChooseRoute shows up in this pair
    // first.
    const Case cases[] = {
        {"direct", false, false, withBouncer, none, RoadRoute::Kind::Direct, "irc.example", false, false,
         ProxyKind::None},
        {"bouncer", true, false, withBouncer, none, RoadRoute::Kind::Bouncer, "bnc.example", true, false,
         ProxyKind::None},
        {"bouncer asked, entry has none", true, false, ServerEntryRoad(), none, RoadRoute::Kind::Direct,
         "irc.example", false, false, ProxyKind::None},
        {"the entry's own proxy wins over its bouncer", true, true, withBouncer, none, RoadRoute::Kind::Proxy,
         "own-proxy.example", false, true, ProxyKind::Http},
        {"the global proxy", false, false, withBouncer, socks, RoadRoute::Kind::Proxy, "global.example", false, true,
         ProxyKind::Socks5},
        {"a bouncer goes around the global proxy", true, true, withBouncer, socks, RoadRoute::Kind::Bouncer,
         "bnc.example", true, false, ProxyKind::None},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Copies, because ChooseRoute writes its decision back into the flags and the rows are
        // const.
        bool bouncer = c.bouncer, proxy = c.proxy;
        // Starts at None for each row, so a proxy kind in the result comes from that row and not
        // from the one before.
        ProxyKind last = ProxyKind::None;
        const RoadRoute r =
            ConnectRoad::ChooseRoute(QStringLiteral("irc.example"), 6667, bouncer, proxy, c.entry, c.global, last);
        EXPECT_EQ(r.kind, c.kind);
        EXPECT_EQ(r.host, c.host);
        EXPECT_EQ(bouncer, c.bouncerAfter);
        EXPECT_EQ(proxy, c.proxyAfter);
        EXPECT_EQ(r.proxy, c.proxyKind);
    }
    // A global proxy of no known type keeps the kind the last one had.
    bool bouncer = false, proxy = false;
    ProxyKind last = ProxyKind::Socks4;
    GlobalProxy odd = socks;
    odd.type = QStringLiteral("9");
    // With no entry and both flags false only the global proxy is left to choose. Its type "9"
    // names no kind, so the Socks4 held in last must come back instead of None.
    EXPECT_EQ(ConnectRoad::ChooseRoute(QStringLiteral("irc.example"), 6667, bouncer, proxy, std::nullopt, odd, last).proxy,
              ProxyKind::Socks4);
}

// ---- The TCP connect ----------------------------------------------------------

TEST(ConnectRoadPlain, DirectConnectIsReadyAtOnce)
{
    Road r;
    r.road.Start(Road::plan());
    ASSERT_EQ(r.stream.connects.size(), 1);
    EXPECT_EQ(r.stream.connects[0], (QPair<QString, quint16>(QStringLiteral("irc.example"), 6667)));
    EXPECT_EQ(r.link.said, QStringList{QStringLiteral("* Attempting to connect to ") + B + "irc.example" + B +
                                       " on port 6667"});
    // The road stays pending between Start and the stream's answer; connected() then gives the
    // result in the same call, so no waiting is needed below.
    EXPECT_TRUE(r.road.Pending());
    r.stream.connected();
    ASSERT_TRUE(r.link.ready);
    EXPECT_FALSE(r.link.ready->secure);
    EXPECT_FALSE(r.link.ready->throughProxy);
    EXPECT_TRUE(r.handedBack());
    // A plain road sends nothing of its own. The first bytes to the server belong to whoever takes
    // the stream after Ready.
    EXPECT_TRUE(r.stream.written.isEmpty());
}

// Each way the first hop fails is one result, with the stream closed and the
// reconnect rules the failure calls for.
TEST(ConnectRoadPlain, RefusedSilentAndClosedConnectsFailOnce)
{
    {
        SCOPED_TRACE("refused");
        Road r;
        r.road.Start(Road::plan());
        r.stream.fail(10061, QStringLiteral("Connection refused"));
        ASSERT_TRUE(r.link.failed);
        // The road joins number and text as "number : text"; the 10061 given to fail() must reach
        // the user unchanged.
        EXPECT_EQ(r.link.failed->socketError, QStringLiteral("10061 : Connection refused"));
        EXPECT_EQ(r.link.failed->retry, RoadFailure::Retry::ByRulesThenNone);
        EXPECT_FALSE(r.link.failed->inProxy);
        EXPECT_TRUE(r.handedBack());
    }
    {
        // The fake stream neither connects nor fails, so only the road's own time limit can end
        // this. The wait of 10 seconds leaves ample room for the limit of one.
        SCOPED_TRACE("silent");
        Road r;
        r.road.Start(Road::plan());
        ASSERT_TRUE(waitFor([&] { return r.link.results > 0; }, 10000));
        ASSERT_TRUE(r.link.failed);
        EXPECT_EQ(r.link.failed->message, QStringLiteral("* Connection time-out (1 seconds elasped)"));
        EXPECT_EQ(r.link.failed->retry, RoadFailure::Retry::Always);
        // Nobody else ends a silent attempt, so the road must abort the stream itself. How often
        // it does so is left open.
        EXPECT_GE(r.stream.aborts, 1);
    }
    {
        // The same socket error as in the first block, but from the first hop of a proxy route:
        // only inProxy tells the connection that the proxy and not the server refused.
        SCOPED_TRACE("proxy refuses the connect");
        Road r;
        r.road.Start(Road::viaProxy(ProxyKind::Http));
        r.stream.fail(10061, QStringLiteral("Connection refused"));
        ASSERT_TRUE(r.link.failed);
        EXPECT_TRUE(r.link.failed->inProxy);
    }
    {
        SCOPED_TRACE("an invalid port is no attempt at all");
        Road r;
        RoadPlan p = Road::plan();
        // Only the server's port is made invalid; the route still says "6667". The throw must come
        // before the connect, which the empty list of connects proves.
        p.port = 0;
        EXPECT_THROW(r.road.Start(p), RuntimeError);
        EXPECT_TRUE(r.stream.connects.isEmpty());
    }
    // A failure after the result is not the road's: the connection has the
    // stream by then.
    Road r;
    r.road.Start(Road::plan());
    r.stream.connected();
    // Cleared so that only a new call could fill it again. The count staying at 1 then shows that
    // the late close brought neither a Ready nor a Failed.
    r.link.ready.reset();
    r.stream.peerCloses();
    EXPECT_FALSE(r.link.failed);
    EXPECT_EQ(r.link.results, 1);
}

// ---- Proxies ------------------------------------------------------------------------

TEST(ConnectRoadProxy, EachKindSpeaksItsHandShakeThenHandsOnWhatFollows)
{
    struct Case {
        const char *name;
        RoadPlan plan;
        QList<QPair<QByteArray, QByteArray>> exchange; // what the road writes, what the proxy answers
    };
    // The length is given because the bytes contain zeros: a QByteArray built from a bare char
    // pointer would end at the first one.
    const QByteArray socksReply("\x05\x00\x00\x01\x7f\x00\x00\x01\x1a\x0b", 10);
    const Case cases[] = {
        {"HTTP", Road::viaProxy(ProxyKind::Http),
         {{"CONNECT irc.example:6667 HTTP/1.1\r\nHost: irc.example:6667\r\n\r\n",
           "HTTP/1.1 200 Connection established\r\n\r\n"}}},
        {"HTTP with a login", Road::viaProxy(ProxyKind::Http, false, QStringLiteral("u"), QStringLiteral("p")),
         {{"CONNECT irc.example:6667 HTTP/1.1\r\nHost: irc.example:6667\r\nProxy-Authorization: Basic dTpw\r\n\r\n",
           "HTTP/1.0 200 OK\r\n\r\n"}}},
        {"SOCKS 5", Road::viaProxy(ProxyKind::Socks5),
         {{QByteArray("\x05\x01\x00", 3), QByteArray("\x05\x00", 2)},
          {QByteArray("\x05\x01\x00\x03\x0birc.example\x1a\x0b", 18), socksReply}}},
        {"SOCKS 5 with a login", Road::viaProxy(ProxyKind::Socks5, false, QStringLiteral("u"), QStringLiteral("pw")),
         {{QByteArray("\x05\x02\x00\x02", 4), QByteArray("\x05\x02", 2)},
          {QByteArray("\x01\x01u\x02pw", 6), QByteArray("\x01\x00", 2)},
          {QByteArray("\x05\x01\x00\x03\x0birc.example\x1a\x0b", 18), socksReply}}},
        {"SOCKS 4", [] {
             RoadPlan p = Road::viaProxy(ProxyKind::Socks4);
             p.server = QStringLiteral("192.0.2.7");
             return p;
         }(),
         {{QByteArray("\x04\x01\x1a\x0b\xc0\x00\x02\x07\x00", 9), QByteArray("\x00\x5a\x00\x00\x00\x00\x00\x00", 8)}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Road r;
        r.road.Start(c.plan);
        // The connect goes to the proxy; the server's name may appear only inside the hand-shake.
        // value(0) gives an empty pair if there was no connect, so the check fails instead of
        // reading past the end.
        EXPECT_EQ(r.stream.connects.value(0), (QPair<QString, quint16>(QStringLiteral("hop.example"), 1080)));
        r.stream.connected();
        // Plays the hand-shake in turns: the road must have written exactly this step's bytes
        // before the proxy answers. SOCKS 5 with a login takes three turns, HTTP and SOCKS 4 take
        // one.
        for (qsizetype i = 0; i < c.exchange.size(); ++i) {
            ASSERT_EQ(r.stream.written, c.exchange[i].first) << "step " << i;
            // Emptied so that the next comparison sees the next message alone.
            r.stream.written.clear();
            QByteArray answer = c.exchange[i].second;
            // The server's first line arrives in the same receive as the proxy's last answer. The
            // road must find where the answer ends and hand the rest on as early; if it read too
            // far, the connection would lose that line.
            if (i + 1 == c.exchange.size())
                answer += ":irc.example NOTICE * :first\r\n"; // the IRC stream starts right behind it
            ASSERT_FALSE(r.link.ready) << "step " << i;
            r.stream.receive(answer);
        }
        ASSERT_TRUE(r.link.ready) << (r.link.failed ? r.link.failed->message.toStdString() : "");
        EXPECT_TRUE(r.link.ready->throughProxy);
        EXPECT_EQ(r.link.ready->proxyHost, QStringLiteral("hop.example"));
        EXPECT_EQ(r.link.ready->early, QByteArray(":irc.example NOTICE * :first\r\n"));
        EXPECT_TRUE(r.handedBack());
        EXPECT_FALSE(r.road.ProxyWanted()) << "a proxy's road is used up once it is through";
        // The login never reaches the debug window.
        for (const QString &shown : r.link.mirrored)
            EXPECT_FALSE(shown.contains(QLatin1String("dTpw")) || shown.contains(QLatin1String("pw")))
                << shown.toStdString();
    }
}

// A proxy that refuses, says something that is no answer, or says nothing
// ends the road with one line naming the proxy's fault; nothing of the
// registration was written. Only the proxy's own refusal is never retried.
TEST(ConnectRoadProxy, RefusalGarbageAndSilenceEndTheRoad)
{
    struct Case {
        const char *name;
        RoadPlan plan;
        QByteArray answer; // empty: the proxy stays silent
        QString reasonPart;
        bool refused = false; // the proxy's own refusal: no retry
    };
    // Two HTTP answers mark the border between the retry rules: 403 is the proxy's own no, so
    // refused is set and retry is Never, while 504 says the server could not be reached through
    // it, which leaves retry at ByRules. Garbage and silence count like the 504.
    const Case cases[] = {
        {"HTTP refusal", Road::viaProxy(ProxyKind::Http), "HTTP/1.1 403 Forbidden\r\n\r\n", "403", true},
        {"HTTP server out of reach", Road::viaProxy(ProxyKind::Http), "HTTP/1.1 504 Gateway Timeout\r\n\r\n", "504"},
        {"HTTP garbage", Road::viaProxy(ProxyKind::Http), "SSH-2.0-OpenSSH\r\n\r\n", ""},
        {"SOCKS 5 refuses every method", Road::viaProxy(ProxyKind::Socks5), QByteArray("\x05\xff", 2), ""},
        {"SOCKS 5 garbage", Road::viaProxy(ProxyKind::Socks5), "HTTP/1.1 400 Bad Request\r\n", ""},
        {"SOCKS 5 asks for a login nobody set", Road::viaProxy(ProxyKind::Socks5), QByteArray("\x05\x02", 2),
         "user name"},
        {"silent", Road::viaProxy(ProxyKind::Http), QByteArray(), "no answer within 1 seconds"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Road r;
        r.road.Start(c.plan);
        r.stream.connected();
        // Kept to compare with at the end: after its first message the road must write nothing
        // more, whatever the answer. For the login nobody set this means that no empty login is
        // sent.
        const QByteArray hello = r.stream.written;
        if (!c.answer.isEmpty())
            r.stream.receive(c.answer);
        ASSERT_TRUE(waitFor([&] { return r.link.results > 0; }, 10000));
        ASSERT_TRUE(r.link.failed);
        EXPECT_TRUE(r.link.failed->message.startsWith(QStringLiteral("*** Proxy Server Error - ")))
            << r.link.failed->message.toStdString();
        EXPECT_TRUE(r.link.failed->message.contains(c.reasonPart)) << r.link.failed->message.toStdString();
        EXPECT_TRUE(r.link.failed->message.endsWith(QStringLiteral(" - Connection Closed")));
        EXPECT_TRUE(r.link.failed->inProxy);
        EXPECT_EQ(r.link.failed->retry, c.refused ? RoadFailure::Retry::Never : RoadFailure::Retry::ByRules);
        EXPECT_EQ(r.link.failed->refused, c.refused);
        EXPECT_EQ(r.stream.written, hello);
        EXPECT_TRUE(r.handedBack());
    }
}

// ---- TLS ---------------------------------------------------------------------------

TEST(ConnectRoadTls, DirectTlsChecksTheHostItReachedAndSaysTheSession)
{
    Road r;
    RoadPlan p = Road::plan(RoadRoute::Kind::Direct, true);
    // The hand-shake must be given this port, as the check below shows, although the route still
    // holds "6667".
    p.port = 6697;
    // entry is an optional, so it needs a value before the fingerprint can be set through it.
    p.entry = ServerEntryRoad();
    p.entry->SSLFingerprint = QStringLiteral("11:22");
    r.road.Start(p);
    r.stream.connected();
    ASSERT_EQ(r.stream.tlsStarts.size(), 1);
    EXPECT_EQ(r.stream.tlsStarts[0].host, QStringLiteral("irc.example"));
    EXPECT_EQ(r.stream.tlsStarts[0].port, 6697);
    EXPECT_EQ(r.stream.tlsStarts[0].storedFingerprint, QStringLiteral("11:22"));
    // Nothing is read from a server not yet trusted.
    r.stream.receive("NOTICE * :too early\r\n");
    EXPECT_FALSE(r.link.ready);
    r.stream.tlsAccept(true);
    ASSERT_TRUE(r.link.ready);
    EXPECT_TRUE(r.link.ready->secure);
    EXPECT_TRUE(r.link.ready->verifiedByAuthority);
    // What came in before the hand-shake was accepted must not turn up as early data, or it would
    // pass for something said over the secure connection.
    EXPECT_TRUE(r.link.ready->early.isEmpty());
    EXPECT_EQ(r.link.said.last(), QStringLiteral("* Secure connection: TLSv1.3 (test)"));
}

TEST(ConnectRoadTls, AfterAProxyTheCertificateMustNameTheServer)
{
    Road r;
    r.road.Start(Road::viaProxy(ProxyKind::Http, true));
    r.stream.connected();
    // The answer ends exactly with its blank line. Any byte behind it would end the road before
    // TLS, as the last row of the failed hand-shakes shows.
    r.stream.receive("HTTP/1.1 200 OK\r\n\r\n");
    ASSERT_EQ(r.stream.tlsStarts.size(), 1);
    EXPECT_EQ(r.stream.tlsStarts[0].host, QStringLiteral("irc.example"));
    EXPECT_EQ(r.stream.tlsStarts[0].port, 6667);
    // Once the proxy has let the road through, a failure is the server's; InProxy has to be false
    // from here on for the result to say so.
    EXPECT_FALSE(r.road.InProxy());
    r.stream.tlsAccept(false);
    ASSERT_TRUE(r.link.ready);
    EXPECT_TRUE(r.link.ready->throughProxy);
    EXPECT_TRUE(r.link.ready->secure);
    // Secure and verified are separate facts: tlsAccept(false) still gives an encrypted
    // connection, but without an authority behind the certificate.
    EXPECT_FALSE(r.link.ready->verifiedByAuthority);
}

// A failed hand-shake is one socket error naming the host the certificate was
// to name; it never falls back to plain text.
TEST(ConnectRoadTls, FailedHandShakesNameTheirHost)
{
    struct Case {
        const char *name;
        RoadPlan plan;
        // Plays the peer's part after Start. The silent row only connects and leaves the rest to
        // the one-second hand-shake limit.
        std::function<void(Road &)> play;
        QString error;
        RoadFailure::Retry retry;
    };
    const Case cases[] = {
        {"the server closes", Road::plan(RoadRoute::Kind::Direct, true),
         [](Road &r) {
             r.stream.connected();
             r.stream.peerCloses();
         },
         "TLS hand-shake with irc.example failed: the server closed the connection", RoadFailure::Retry::ByRules},
        {"the server is silent", Road::plan(RoadRoute::Kind::Direct, true), [](Road &r) { r.stream.connected(); },
         "TLS hand-shake with irc.example failed: no answer within 1 seconds", RoadFailure::Retry::ByRules},
        {"the proxy talks before the hello", Road::viaProxy(ProxyKind::Http, true),
         [](Road &r) {
             r.stream.connected();
             // On a plain road the bytes behind the proxy's answer would be handed on as early
             // data. With TLS wanted they are unencrypted words ahead of the hand-shake, so the
             // road must fail instead of passing them on.
             r.stream.receive("HTTP/1.1 200 OK\r\n\r\n:irc.example NOTICE * :plain\r\n");
         },
         "TLS hand-shake with irc.example failed: the proxy sent data before the hand-shake",
         RoadFailure::Retry::ByRules},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Road r;
        r.road.Start(c.plan);
        c.play(r);
        ASSERT_TRUE(waitFor([&] { return r.link.results > 0; }, 10000));
        ASSERT_TRUE(r.link.failed);
        EXPECT_EQ(r.link.failed->socketError, c.error);
        EXPECT_EQ(r.link.failed->retry, c.retry);
        EXPECT_FALSE(r.link.failed->inProxy);
        // On a direct route nothing at all may have been written, which rules out a fall back to
        // plain text. A proxy route has its CONNECT request in there, so it is left out of this
        // check.
        EXPECT_TRUE(r.stream.written.isEmpty() || c.plan.route.kind == RoadRoute::Kind::Proxy);
        EXPECT_TRUE(r.handedBack());
    }
    // A client certificate that cannot be used stops the road for good,
    // before any connect (also behind a proxy).
    for (const RoadPlan &plan : {Road::plan(RoadRoute::Kind::Direct, true), Road::viaProxy(ProxyKind::Socks5, true)}) {
        Road r;
        r.stream.refuseClientCertificate = QStringLiteral("others may read it");
        RoadPlan p = plan;
        p.entry = ServerEntryRoad();
        p.entry->SSLClientCert = QStringLiteral("/keys/me.pem");
        r.road.Start(p);
        // No wait here: the certificate is checked inside Start, so the failure is there when
        // Start returns.
        ASSERT_TRUE(r.link.failed);
        EXPECT_EQ(r.link.failed->retry, RoadFailure::Retry::Never);
        // Holds for the SOCKS 5 plan too: the road stopped before it reached any proxy.
        EXPECT_FALSE(r.link.failed->inProxy);
        EXPECT_EQ(r.link.said.last(),
                  QStringLiteral("* Client certificate /keys/me.pem not used: others may read it - connection stopped"));
        EXPECT_EQ(r.stream.certificateChecks, QStringList{QStringLiteral("/keys/me.pem")});
        EXPECT_TRUE(r.stream.connects.isEmpty());
        EXPECT_TRUE(r.handedBack());
    }
}

// A refused certificate closes the stream and asks; the road waits for the
// answer, which alone decides what follows.
TEST(ConnectRoadTls, ARefusedCertificateIsAskedAboutAndTheAnswerDecides)
{
    // Shared by both rounds. Each expects exactly one open question, so the answer of the first
    // round must have closed its own.
    auto questioner = std::make_shared<FakeTlsQuestioner>();
    for (const TlsAnswer answer : {TlsAnswer::ConnectOnce, TlsAnswer::Cancel}) {
        Road r;
        program().TlsQuestions = questioner;
        r.road.Start(Road::plan(RoadRoute::Kind::Direct, true));
        r.stream.connected();
        r.stream.tlsRefuse(questionFor(QStringLiteral("irc.example")));
        ASSERT_TRUE(waitFor([&] { return r.link.results > 0; }, 5000));
        ASSERT_TRUE(r.link.failed);
        // asking goes with Retry::Never: no automatic reconnect may start while the user is still
        // thinking. The road has given its result but keeps waiting for the answer.
        EXPECT_TRUE(r.link.failed->asking);
        EXPECT_EQ(r.link.failed->retry, RoadFailure::Retry::Never);
        EXPECT_TRUE(r.road.WaitingForAnswer());
        EXPECT_GE(r.stream.aborts, 1);
        EXPECT_EQ(r.link.said.last(), QStringLiteral("* The certificate of irc.example is not trusted (The certificate "
                                                     "is self-signed, and untrusted): nothing was sent; waiting for "
                                                     "your answer"));
        ASSERT_EQ(questioner->openCount(), 1);
        questioner->answerOpen(answer);
        // The answer is waited for, as it need not reach the road within answerOpen itself.
        ASSERT_TRUE(waitFor([&] { return !r.road.WaitingForAnswer(); }, 5000));
        if (answer == TlsAnswer::ConnectOnce) {
            // The accepted fingerprint is given to the stream, and the road asks its link for a
            // new attempt, once. Cancel must do neither, so the stream stays without a fingerprint
            // and again stays 0.
            EXPECT_EQ(r.stream.acceptedFingerprint, QStringLiteral("ab:cd"));
            EXPECT_EQ(r.link.said.last(), QStringLiteral("* You accepted the certificate of irc.example for this "
                                                         "connection"));
            EXPECT_EQ(r.link.again, 1);
        } else {
            EXPECT_TRUE(r.stream.acceptedFingerprint.isEmpty());
            EXPECT_EQ(r.link.said.last(),
                      QStringLiteral("* Connection to irc.example cancelled: its certificate was not accepted"));
            EXPECT_EQ(r.link.again, 0);
        }
        program().TlsQuestions.reset();
    }
}

// ---- Strict transport security ------------------------------------------------------

TEST(ConnectRoadSts, AStoredPolicyTakesAPlainConnectToTlsButNotABouncer)
{
    Road r;
    // The policy is stored with the current time, so it is in force when Start looks for it.
    ASSERT_TRUE(StsPolicies::Store(QStringLiteral("irc.example"), 6697, 3600, QDateTime::currentSecsSinceEpoch()));
    r.road.Start(Road::plan());
    // The plan asked for plain 6667. The link is told the new port, so the connection can keep its
    // own record in step with what the road really does.
    EXPECT_EQ(r.link.upgradedTo, 6697);
    EXPECT_TRUE(r.road.TlsWanted());
    ASSERT_EQ(r.stream.connects.size(), 1);
    EXPECT_EQ(r.stream.connects[0].second, 6697);
    // The order counts: first why the port changes, then the attempt, which must already name
    // 6697.
    ASSERT_EQ(r.link.said.size(), 2);
    EXPECT_TRUE(r.link.said[0].startsWith(QStringLiteral("* irc.example takes TLS only (strict transport security")))
        << r.link.said[0].toStdString();
    EXPECT_TRUE(r.link.said[1].endsWith(QStringLiteral("on port 6697")));
    r.stream.connected();
    // The plan had tls false, so this hand-shake comes from the policy alone.
    EXPECT_EQ(r.stream.tlsStarts.size(), 1);

    // A bouncer's own name holds no policy of the server's.
    Road b;
    // The plan still names irc.example as its server, but the first hop is the bouncer. The port
    // stays the route's 1080, upgradedTo keeps its 0, and the road is ready without a hand-shake.
    b.road.Start(Road::plan(RoadRoute::Kind::Bouncer));
    EXPECT_EQ(b.link.upgradedTo, 0);
    EXPECT_EQ(b.stream.connects.value(0).second, 1080);
    b.stream.connected();
    EXPECT_TRUE(b.stream.tlsStarts.isEmpty());
    EXPECT_TRUE(b.link.ready);
}

} // namespace
