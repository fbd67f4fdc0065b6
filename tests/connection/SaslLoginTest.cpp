// The SASL login and the negotiation's reports, driven through a recording
// link: what they write, say and ask of the connection on roads that a
// scripted server cannot set up on demand (a connection that ends half way
// through a payload, a verified certificate, a bouncer).
#include <gtest/gtest.h>

#include "connection/negotiation/CapLink.h"
#include "connection/negotiation/CapNegotiation.h"
#include "connection/negotiation/SaslLogin.h"
#include "servers/clsServerSetting.h"

namespace {

// Stands in for the connection: its public fields are the answers to what the login or negotiation
// asks, and its lists and counter keep what they wrote, said or requested. A test sets the fields
// first, makes the calls, then compares the lists.
class RecordingCapLink final : public CapLink {
public:
    QStringList sent;
    QStringList said;
    QList<qint64> kept;
    QList<quint16> reconnects;
    int endedForLogin = 0;
    CapRoad road;
    QString host = QStringLiteral("irc.example.net");
    bool secure = false;
    bool verified = false;
    bool clientCertificate = false;
    bool peerLoopback = false;
    bool connected = true;
    // The connection ends with this write (0: never).
    int endAfterWrites = 0;

    void Send(const QString &line) override
    {
        // The line is recorded before the connection drops, so the write that ends it still
        // counts. With endAfterWrites at 2, `sent` holds two lines when Connected() turns false.
        sent << line;
        if (endAfterWrites > 0 && sent.size() >= endAfterWrites)
            connected = false;
    }
    // Errors get the prefix "E:", so one list shows both the text and how it was reported.
    void Say(const QString &text, bool error) override { said << (error ? QStringLiteral("E:") : QString()) + text; }
    bool Connected() const override { return connected; }
    CapRoad Road() const override { return road; }
    QString Host() const override { return host; }
    bool Secure() const override { return secure; }
    bool VerifiedByAuthority() const override { return verified; }
    bool HasClientCertificate() const override { return clientCertificate; }
    bool PeerLoopback() const override { return peerLoopback; }
    void KeepStsPolicy(qint64 duration) override { kept << duration; }
    void ReconnectOverTls(quint16 port) override { reconnects << port; }
    // Only counted: `connected` stays true, so anything written or said after the request would
    // still show up.
    void EndForLogin() override { ++endedForLogin; }
    // Runs the body at once on the caller's stack, so its effects can be checked as soon as the
    // call returns.
    void Entered(const std::function<void()> &body) override { body(); }
};

// A road with a PLAIN login for the account "acct". It is returned by value, so a test can change
// the proxy, mechanism or plain-text permission before handing it to Begin.
CapRoad plainLogin(const QString &password, bool required = false)
{
    CapRoad road;
    road.sasl = SaslSettings{QStringLiteral("acct"), password, clsServerSetting::SaslPlain(), required, false};
    return road;
}

// One login object goes through two exchanges. Each must send its own "AUTHENTICATE *", so the
// mark that an abort was sent may not outlive Begin.
TEST(SaslLogin, AbortsOnceAnExchangeAndAgainInTheNext)
{
    RecordingCapLink link;
    link.secure = true;
    SaslLogin login(link);
    for (int exchange = 0; exchange < 2; ++exchange) {
        link.sent.clear();
        login.Begin(plainLogin(QStringLiteral("pw")));
        ASSERT_TRUE(login.Start(QString()));
        // PLAIN answers only the empty challenge "+", so this one aborts the exchange. The second
        // challenge and the explicit Abort are two more occasions to abort, and neither may write
        // another "*".
        login.OnAuthenticate(u"Y2hhbGxlbmdl");
        login.OnAuthenticate(u"bW9yZQ==");
        login.Abort();
        EXPECT_EQ(link.sent, (QStringList{"AUTHENTICATE PLAIN", "AUTHENTICATE *"})) << "exchange " << exchange;
    }
}

TEST(SaslLogin, PayloadPiecesStopWhenTheConnectionEnds)
{
    // 600 bytes of payload: 800 characters of base64, two full pieces and "+".
    const QString password(600 - 2 * 4 - 2, QLatin1Char('p'));
    // The payload is the account, a NUL, the account again, a NUL and the password: 4 + 1 + 4 + 1
    // + 590 = 600 bytes. Base64 turns 3 bytes into 4 characters, hence 800.
    ASSERT_EQ(SaslLogin::PlainPayload(QStringLiteral("acct"), password).toBase64().size(), 800);

    RecordingCapLink whole;
    whole.secure = true;
    SaslLogin a(whole);
    a.Begin(plainLogin(password));
    ASSERT_TRUE(a.Start(QStringLiteral("PLAIN,EXTERNAL")));
    a.OnAuthenticate(u"+");
    // The mechanism line, two pieces of 400 characters and the closing "+". A last piece of
    // exactly 400 looks as if more would follow, so the "+" has to mark the end.
    ASSERT_EQ(whole.sent.size(), 4) << whole.sent.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(whole.sent.at(1).size(), QStringLiteral("AUTHENTICATE ").size() + 400);
    EXPECT_EQ(whole.sent.at(3), QStringLiteral("AUTHENTICATE +"));

    // The first piece ends the connection: nothing more is written to it.
    RecordingCapLink cut;
    cut.secure = true;
    // Write 1 is the mechanism line and write 2 the first piece, so the connection ends between
    // the two pieces. A sender that did not ask Connected() before each piece would reach four
    // writes.
    cut.endAfterWrites = 2;
    SaslLogin b(cut);
    b.Begin(plainLogin(password));
    ASSERT_TRUE(b.Start(QString()));
    b.OnAuthenticate(u"+");
    EXPECT_EQ(cut.sent.size(), 2) << cut.sent.join(QLatin1Char('\n')).toStdString();
}

// PLAIN may go over TLS, to a loopback peer, or anywhere once plain text is allowed. Behind a
// loopback proxy the host must be local too, since the proxy carries the password onward. EXTERNAL
// needs both TLS and a client certificate; neither loopback nor the plain-text permission replaces
// them.
TEST(SaslLogin, WhereEachMechanismMayGo)
{
    struct Case {
        const char *name;
        bool external, secure, clientCertificate, peerLoopback, throughProxy, plainText;
        const char *host;
        bool allowed;
    };
    const Case cases[] = {
        {"plain over TLS", false, true, false, false, false, false, "irc.example.net", true},
        {"plain to a loopback peer", false, false, false, true, false, false, "127.0.0.1", true},
        {"plain in plain text", false, false, false, false, false, false, "irc.example.net", false},
        {"plain in plain text, allowed", false, false, false, false, false, true, "irc.example.net", true},
        {"loopback proxy to a remote name", false, false, false, true, true, false, "irc.example.net", false},
        {"loopback proxy to localhost", false, false, false, true, true, false, "LOCALHOST", true},
        {"loopback proxy to a loopback address", false, false, false, true, true, false, "127.0.0.2", true},
        {"external without TLS", true, false, true, true, false, true, "127.0.0.1", false},
        {"external without a certificate", true, true, false, false, false, false, "irc.example.net", false},
        {"external with both", true, true, true, false, false, false, "irc.example.net", true},
    };
    for (const Case &c : cases) {
        RecordingCapLink link;
        link.secure = c.secure;
        link.clientCertificate = c.clientCertificate;
        link.peerLoopback = c.peerLoopback;
        link.host = QString::fromLatin1(c.host);
        CapRoad road = plainLogin(QStringLiteral("pw"));
        road.throughProxy = c.throughProxy;
        road.sasl->PlainText = c.plainText;
        if (c.external)
            road.sasl->Mechanism = clsServerSetting::SaslExternal();
        SaslLogin login(link);
        login.Begin(road);
        // An empty refusal means the login may go. It is asked after Begin, which hands over the
        // road, and no exchange has to be started for it.
        const QString refusal = login.Refusal();
        EXPECT_EQ(refusal.isEmpty(), c.allowed) << c.name << ": " << refusal.toStdString();
        // The refusal is text for the user, so the password must not appear in it.
        EXPECT_FALSE(refusal.contains(QLatin1String("pw"))) << c.name;
    }
}

// A refused PLAIN names the hop that breaks the rule: the proxy when it is
// the one away from this machine, else the server.
TEST(SaslLogin, TheRefusalNamesTheHopThatBreaksTheRule)
{
    struct Case {
        const char *name;
        bool peerLoopback, throughProxy;
        const char *host;
        const char *named;
    };
    // With a remote proxy and a remote server both hops break the rule, and the proxy, the first
    // hop, is named. The space that ends each expected text makes sure the host name ends there.
    const Case cases[] = {
        {"remote server, no proxy", false, false, "irc.example.net", "the connection to irc.example.net "},
        {"remote proxy to a loopback server", false, true, "127.0.0.1", "the connection to the proxy proxy.example "},
        {"remote proxy to a remote server", false, true, "irc.example.net",
         "the connection to the proxy proxy.example "},
        {"loopback proxy to a remote server", true, true, "irc.example.net", "the connection to irc.example.net "},
    };
    for (const Case &c : cases) {
        RecordingCapLink link;
        link.peerLoopback = c.peerLoopback;
        link.host = QString::fromLatin1(c.host);
        CapRoad road = plainLogin(QStringLiteral("pw"));
        road.throughProxy = c.throughProxy;
        // Set in the rows without a proxy as well: the first row shows that throughProxy decides
        // which hop is named, not a filled-in proxy host.
        road.proxyHost = QStringLiteral("proxy.example");
        SaslLogin login(link);
        login.Begin(road);
        EXPECT_TRUE(login.Refusal().contains(QLatin1String(c.named))) << c.name << ": " << login.Refusal().toStdString();
    }
}

TEST(SaslLogin, OutcomesAreSaidOnceAndARequiredLoginEnds)
{
    for (const bool required : {false, true}) {
        RecordingCapLink link;
        link.secure = true;
        SaslLogin login(link);
        login.Begin(plainLogin(QStringLiteral("pw"), required));

        // Before an exchange of ours, the numerics are the server's to show.
        bool finished = true;
        // `finished` goes in as true, so the check below proves that OnNumeric writes false itself
        // and does not just leave the variable alone.
        EXPECT_FALSE(login.OnNumeric(904, {}, u"failed", &finished));
        EXPECT_FALSE(finished);

        // Not among the server's mechanisms: one line, nothing sent.
        EXPECT_FALSE(login.Start(QStringLiteral("EXTERNAL,SCRAM-SHA-256")));
        EXPECT_TRUE(link.sent.isEmpty());
        ASSERT_EQ(link.said.size(), 1);
        EXPECT_TRUE(link.said.at(0).startsWith(QLatin1String("E:* SASL login as acct failed: the server offers "
                                                             "EXTERNAL,SCRAM-SHA-256, not PLAIN")))
            << link.said.at(0).toStdString();
        // Both kinds of login report the failure; only a required one also asks for the connection
        // to end.
        EXPECT_EQ(link.endedForLogin, required ? 1 : 0);

        // A second failure of the same registration says nothing more.
        login.Failed(QStringLiteral("again"));
        EXPECT_EQ(link.said.size(), 1);
        EXPECT_EQ(link.endedForLogin, required ? 1 : 0);
    }
}

// OnNumeric returns true for a numeric the login keeps to itself and false for one left to be
// shown. `finished` tells separately whether the exchange is over, so 903 is shown and finishes at
// once.
TEST(SaslLogin, NumericsOfAnExchange)
{
    RecordingCapLink link;
    link.secure = true;
    SaslLogin login(link);
    login.Begin(plainLogin(QStringLiteral("pw")));
    ASSERT_TRUE(login.Start(QString()));
    bool finished = false;
    // The mechanisms list of a running exchange is not echoed.
    EXPECT_TRUE(login.OnNumeric(908, {QStringLiteral("PLAIN")}, u"are available", &finished));
    EXPECT_FALSE(finished);
    // The account comes from the second parameter, after the user's mask. 900 alone sets LoggedIn,
    // but the exchange runs on until 903.
    EXPECT_FALSE(login.OnNumeric(900, {QStringLiteral("me!u@h"), QStringLiteral("acct")}, u"logged in", &finished));
    EXPECT_TRUE(login.LoggedIn());
    EXPECT_EQ(login.Account(), QStringLiteral("acct"));
    EXPECT_FALSE(login.OnNumeric(903, {}, u"success", &finished));
    EXPECT_TRUE(finished);
    EXPECT_TRUE(login.Reported());
    // A late failure after the success is the server's to show.
    EXPECT_FALSE(login.OnNumeric(904, {}, u"failed", &finished));
    // `finished` still held true from the 903, so this shows that the late 904 cleared it and
    // cannot finish the exchange a second time.
    EXPECT_FALSE(finished);
    EXPECT_TRUE(link.said.isEmpty()) << link.said.join(QLatin1Char('\n')).toStdString();
}

// Over plain text an sts offer can only move the connection to the TLS port; its duration is not
// kept. Over verified TLS only the duration counts, and 0 is passed on to end the policy.
// Unverified TLS, a bouncer and a port above 65535 lead to neither.
TEST(CapNegotiationLink, StsOffersAreReportedByRoad)
{
    struct Case {
        const char *name;
        bool secure, verified, bouncer;
        const char *value;
        QList<qint64> kept;
        QList<quint16> reconnects;
    };
    const Case cases[] = {
        {"plain text, port", false, false, false, "port=6697,duration=300", {}, {6697}},
        {"plain text, duration only", false, false, false, "duration=300", {}, {}},
        {"verified TLS", true, true, false, "port=6697,duration=300", {300}, {}},
        {"verified TLS takes the policy back", true, true, false, "duration=0", {0}, {}},
        {"TLS the user let through", true, false, false, "duration=300", {}, {}},
        {"through a bouncer", false, false, true, "port=6697", {}, {}},
        {"unusable value", false, false, false, "port=99999", {}, {}},
    };
    for (const Case &c : cases) {
        RecordingCapLink link;
        link.secure = c.secure;
        link.verified = c.verified;
        link.road.throughBouncer = c.bouncer;
        CapNegotiation caps(link, nullptr);
        caps.Begin();
        caps.OnCap(u"LS", QStringLiteral("multi-prefix sts=%1").arg(QLatin1String(c.value)), false);
        EXPECT_EQ(link.kept, c.kept) << c.name;
        EXPECT_EQ(link.reconnects, c.reconnects) << c.name;
        if (!c.reconnects.isEmpty()) {
            // The connection is replaced: nothing more goes to this one.
            EXPECT_EQ(link.sent, QStringList{"CAP LS 302"}) << c.name;
            EXPECT_FALSE(caps.Negotiating()) << c.name;
        } else {
            // Only multi-prefix is requested: sts informs the client and is not a capability to
            // ask for. CAP END is written before any ACK has been fed in.
            EXPECT_EQ(link.sent, (QStringList{"CAP LS 302", "CAP REQ :multi-prefix", "CAP END"})) << c.name;
        }
    }
}

} // namespace
