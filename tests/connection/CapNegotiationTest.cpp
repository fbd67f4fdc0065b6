// Capability negotiation and SASL against a scripted server: the exact lines
// a real server will not produce on demand (multi-line lists, refusals,
// silence, a proxy in the way).
#include "ServerObjectSupport.h"

#include <QDateTime>
#include <QTcpServer>
#include <QTcpSocket>

#include "connection/negotiation/CapNegotiation.h"
#include "connection/stores/StsPolicies.h"
#include "servers/clsServerSetting.h"

namespace {

// A connection to a scripted server that has eaten CAP LS, NICK and USER.
struct CapServer {
    // Members are built from top to bottom and destroyed in reverse. rec is constructed from
    // server, so it must stay below it, and folder and peer outlive the server that uses them.
    ServerTestFolder folder;
    ScriptedPeer peer;
    clsServer server;
    ServerRecorder rec{server};
    ServerEntryRoad entry;

    CapServer()
    {
        // The lookup copies entry each time it is called, so what sasl() writes after construction
        // still reaches the server. It captures this, so a CapServer must stay where it was built.
        server.EntryLookup = [this](qint16) { return std::optional<ServerEntryRoad>(entry); };
        // These three steps come before whatever a test appends. A count of 3 in receivedLines()
        // therefore means that nothing but the registration was sent, and 5 means two further
        // lines.
        peer.expectLine("CAP LS 302")
            .expectLineMatching(QStringLiteral("NICK .*"))
            .expectLineMatching(QStringLiteral("USER .*"));
    }
    // Call this before run(), which connects and blocks until the script has ended. With required
    // set, a login that fails closes the connection instead of letting registration go on.
    void sasl(const QString &account, const QString &password, bool required = false)
    {
        entry.SaslAccount = account;
        entry.SaslPassword = password;
        entry.SaslMechanism = clsServerSetting::SaslPlain();
        entry.SaslRequired = required;
    }
    ::testing::AssertionResult run(int ms = 8000)
    {
        // Listening comes first because the address and port given to the server are read from the
        // peer afterwards. The result carries the peer's failure text and the bytes it received,
        // so a caller's ASSERT_TRUE prints them.
        if (!peer.listen())
            return ::testing::AssertionFailure() << "peer cannot listen";
        fillServer(server, peer.host(), peer.port());
        server.SetConnectedState(true);
        // This waits for the script and not for the client: when the last step is a send, the
        // client may not have read that line yet. Tests ending that way follow run() with waitFor.
        if (!peer.waitFinished(ms))
            return ::testing::AssertionFailure() << peer.failure().toStdString() << "\nreceived:\n"
                                                 << peer.received().constData();
        return ::testing::AssertionSuccess();
    }
    // Picks console lines by case-sensitive text; "capabilit" matches both "capability" and
    // "capabilities". Tests use the count to show that a failure is reported exactly once, or that
    // nothing was reported.
    QStringList errors() const
    {
        QStringList out;
        for (const QString &line : rec.console)
            if (line.contains(QLatin1String("SASL")) || line.contains(QLatin1String("capabilit")))
                out << line;
        return out;
    }
};

TEST(CapNegotiation, ServerWithoutCapabilitiesRegistersAsBefore)
{
    CapServer c;
    // A 421 for CAP is how a server without capability support answers, and here the welcome
    // follows without any negotiation.
    c.peer.sendLine(":srv 421 velnick CAP :Unknown command")
        .sendLine(":srv 001 velnick :Welcome")
        .sendLine(":srv 376 velnick :End of MOTD");
    ASSERT_TRUE(c.run());
    ASSERT_TRUE(waitFor([&] { return c.rec.registered == 1; }, 5000));
    // Nothing held, nothing ended, nothing said about it.
    spinEventLoop(100);
    // The 100 ms pause before this gives a stray CAP END time to arrive. The three lines are CAP
    // LS, NICK and USER.
    EXPECT_EQ(c.peer.receivedLines().size(), 3) << c.peer.received().constData();
    EXPECT_FALSE(c.rec.messageContains(QStringLiteral("CAP"))) << c.rec.allMessages().toStdString();
    EXPECT_TRUE(c.errors().isEmpty());
    EXPECT_TRUE(c.server.Caps().EnabledList().isEmpty());
}

TEST(CapNegotiation, MultiLineListWithValuesIsAskedForInOneRequest)
{
    CapServer c;
    // The "*" after LS says that more of the list follows, so the request has to wait for the
    // second line. It then names known capabilities in the client's own order, not the server's:
    // cap-notify is offered last but asked for first. away-notify=x is requested without its
    // value, and sasl is left out because no account is set.
    c.peer.sendLine(":srv CAP * LS * :multi-prefix sasl=PLAIN,EXTERNAL unknown-cap")
        .sendLine(":srv CAP * LS :server-time away-notify=x cap-notify draft/foo draft/languages=2,en,~de")
        // The end follows the request at once: no second round trip.
        .expectLine("CAP REQ :cap-notify multi-prefix away-notify server-time")
        .expectLine("CAP END")
        .sendLine(":srv CAP velnick ACK :cap-notify multi-prefix away-notify server-time")
        .sendLine(":srv 001 velnick :Welcome")
        .sendLine(":srv 376 velnick :End of MOTD");
    ASSERT_TRUE(c.run());
    ASSERT_TRUE(waitFor([&] { return c.rec.registered == 1; }, 3000));
    const CapNegotiation &caps = c.server.Caps();
    EXPECT_EQ(caps.EnabledList(), (QStringList{"cap-notify", "multi-prefix", "away-notify", "server-time"}));
    bool found = false;
    // Offered() keeps the whole list, including what was not requested, with the value split from
    // the name. That is why sasl is found here although it is absent from EnabledList().
    for (const auto &[name, value] : caps.Offered())
        if (name == QLatin1String("sasl")) {
            found = true;
            EXPECT_EQ(value, QStringLiteral("PLAIN,EXTERNAL"));
        }
    EXPECT_TRUE(found);
    EXPECT_FALSE(caps.Negotiating());
    EXPECT_TRUE(c.errors().isEmpty()) << c.rec.console.join(QLatin1Char('\n')).toStdString();
}

TEST(CapNegotiation, RefusedRequestStillEnds)
{
    CapServer c;
    // The CAP lines here carry no ":srv" prefix, so this also covers parsing them without a
    // source. CAP END has gone out before the NAK arrives, so the refusal must not trigger another
    // one.
    c.peer.sendLine("CAP * LS :multi-prefix chghost")
        .expectLine("CAP REQ :multi-prefix chghost")
        .expectLine("CAP END")
        .sendLine("CAP velnick NAK :multi-prefix chghost")
        .sendLine(":srv 001 velnick :Welcome")
        .sendLine(":srv 376 velnick :End of MOTD");
    ASSERT_TRUE(c.run());
    ASSERT_TRUE(waitFor([&] { return c.rec.registered == 1; }, 3000));
    EXPECT_TRUE(c.server.Caps().EnabledList().isEmpty());
    // Three registration lines, one request and one end; a second CAP END after the NAK would make
    // six.
    EXPECT_EQ(c.peer.receivedLines().size(), 5) << c.peer.received().constData();
}

TEST(CapNegotiation, NothingWantedEndsAtOnce)
{
    CapServer c;
    // Neither offered name is one the client knows, so an empty request must not be sent: the next
    // line has to be the end itself.
    c.peer.sendLine(":srv CAP * LS :draft/chathistory example.org/x").expectLine("CAP END");
    ASSERT_TRUE(c.run());
}

TEST(CapNegotiation, SilentServerIsEndedAfterTheDeadline)
{
    CapServer c;
    // Shortened before connecting, so that the client gives up well inside the 8000 ms that run()
    // allows. The script sends nothing at all, which leaves the deadline as the sole cause of the
    // CAP END.
    c.server.Caps().setDeadline(300);
    c.peer.expectLine("CAP END");
    ASSERT_TRUE(c.run());
    EXPECT_EQ(c.errors().size(), 1) << c.rec.console.join(QLatin1Char('\n')).toStdString();
}

TEST(CapNegotiation, CapNotifyAddsAndRemovesWhileConnected)
{
    CapServer c;
    // After the welcome, NEW starts a fresh request for the names the client knows, so unknown-x
    // is dropped from it. The earlier CAP END belongs to registration and is not part of this
    // later exchange.
    c.peer.sendLine(":srv CAP * LS :cap-notify")
        .expectLine("CAP REQ :cap-notify")
        .expectLine("CAP END")
        .sendLine(":srv CAP velnick ACK :cap-notify")
        .sendLine(":srv 001 velnick :Welcome")
        .sendLine(":srv CAP velnick NEW :chghost unknown-x")
        .expectLine("CAP REQ :chghost")
        .sendLine(":srv CAP velnick ACK :chghost");
    ASSERT_TRUE(c.run());
    // The script ends by sending the ACK, so its effect has to be waited for. The DEL below is
    // passed straight to ParseData and can be checked as soon as that returns.
    ASSERT_TRUE(waitFor([&] { return c.server.Caps().IsEnabled(u"chghost"); }, 3000));
    c.server.ParseData(QStringLiteral(":srv CAP velnick DEL :chghost"));
    EXPECT_FALSE(c.server.Caps().IsEnabled(u"chghost"));
    EXPECT_TRUE(c.server.Caps().IsEnabled(u"cap-notify"));
}

TEST(CapNegotiation, SaslPlainToLoopbackLogsInBeforeTheEnd)
{
    CapServer c;
    c.sasl(QStringLiteral("acct"), QStringLiteral("s3cret"));
    // With a login to make, CAP END is held back until the 903, unlike the tests where it follows
    // the request at once. The payload is account, NUL, account, NUL, password: 4 + 1 + 4 + 1 + 6
    // = 16 bytes. The length must be given, since QByteArray would otherwise stop at the first
    // NUL.
    c.peer.sendLine(":srv CAP * LS :sasl=PLAIN,EXTERNAL multi-prefix")
        .expectLine("CAP REQ :multi-prefix sasl")
        .sendLine(":srv CAP velnick ACK :multi-prefix sasl")
        .expectLine("AUTHENTICATE PLAIN")
        .sendLine("AUTHENTICATE +")
        .expectLine("AUTHENTICATE " + QByteArray("acct\0acct\0s3cret", 16).toBase64())
        .sendLine(":srv 900 velnick velnick!velident@127.0.0.1 acct :You are now logged in as acct")
        .sendLine(":srv 903 velnick :SASL authentication successful")
        .expectLine("CAP END");
    ASSERT_TRUE(c.run());
    // No wait is needed: the script ends on CAP END, which the client sends after it has handled
    // the 900 and 903.
    EXPECT_TRUE(c.server.Caps().LoggedIn());
    EXPECT_EQ(c.server.Caps().Account(), QStringLiteral("acct"));
    EXPECT_TRUE(c.errors().isEmpty()) << c.rec.console.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(c.rec.messageContains(QStringLiteral("You are now logged in as acct")));
}

TEST(CapNegotiation, SaslFailureIsOneLineThenGoesOnOrEnds)
{
    // A refused password, and a challenge that neither mechanism expects
    // (aborted by us, then by the server).
    struct Case {
        const char *challenge;
        // A regular expression, so the "*" with which the client aborts is escaped. ".+" accepts
        // any answer, because the payload itself is checked in the test above.
        const char *expectedAnswer;
        const char *failure;
        const char *reason;
    };
    const Case cases[] = {
        {":srv AUTHENTICATE +", "AUTHENTICATE .+", ":srv 904 velnick :SASL authentication failed",
         "SASL authentication failed"},
        {":srv AUTHENTICATE :Zm9v", "AUTHENTICATE \\*", ":srv 906 velnick :SASL authentication aborted",
         "SASL authentication aborted"},
    };
    for (const Case &k : cases) {
        for (const bool required : {false, true}) {
            CapServer c;
            c.sasl(QStringLiteral("acct"), QStringLiteral("wrong"), required);
            c.peer.sendLine(":srv CAP * LS :sasl")
                .expectLine("CAP REQ :sasl")
                .sendLine(":srv CAP velnick ACK :sasl")
                .expectLine("AUTHENTICATE PLAIN")
                .sendLine(k.challenge)
                .expectLineMatching(QString::fromLatin1(k.expectedAnswer))
                .sendLine(k.failure);
            // The same failure ends in one of two ways: a required login closes the connection, an
            // optional one sends CAP END and registers without the account.
            if (required)
                c.peer.expectClose();
            else
                c.peer.expectLine("CAP END");
            ASSERT_TRUE(c.run()) << k.reason << required;
            const QStringList errors = c.errors();
            ASSERT_EQ(errors.size(), 1) << c.rec.console.join(QLatin1Char('\n')).toStdString();
            EXPECT_TRUE(errors[0].contains(QLatin1String("SASL login as acct failed: ") + QLatin1String(k.reason)))
                << errors[0].toStdString();
            // When the login is required, the server object must also stop reconnecting; otherwise
            // the same refused password would be sent again and again.
            EXPECT_EQ(c.server.ConnectedState() == 0, required);
            EXPECT_EQ(c.server.StopReconnect(), required);
            // mid(5, 3) skips ":srv " and takes the three digits, for example "904".
            EXPECT_FALSE(c.server.Caps().LoggedIn());
            // The numeric itself is not echoed beside the line.
            EXPECT_FALSE(c.rec.messageContains(QString::fromLatin1(k.failure).mid(5, 3))) << k.reason;
        }
    }
}

TEST(CapNegotiation, LoginTheServerCannotOffer)
{
    // No sasl in the list, a mechanism the server does not name, and a
    // server without any capabilities: one line each, and with "require"
    // the connection ends.
    struct Case {
        // What the server sends, in order. An ACK among the lines makes the loop below expect the
        // matching request first, so that the ACK answers something.
        QList<QByteArray> lines;
        const char *reason;
    };
    const Case cases[] = {
        {{":srv CAP * LS :multi-prefix"}, "the server offers no SASL login"},
        {{":srv CAP * LS :sasl=EXTERNAL", ":srv CAP velnick ACK :sasl"}, "the server offers EXTERNAL, not PLAIN"},
        {{":srv 421 velnick CAP :Unknown command", ":srv 001 velnick :Welcome"}, "the server offers no SASL login"},
    };
    for (const Case &k : cases) {
        for (const bool required : {false, true}) {
            CapServer c;
            c.sasl(QStringLiteral("acct"), QStringLiteral("pw"), required);
            for (const QByteArray &l : k.lines) {
                if (l.contains(" ACK "))
                    c.peer.expectLine("CAP REQ :sasl");
                c.peer.sendLine(l);
            }
            if (required)
                c.peer.expectClose();
            ASSERT_TRUE(c.run()) << k.reason << required;
            // Without "require" the script ends on a send, so the report may still be on its way
            // when run() returns.
            ASSERT_TRUE(waitFor([&] { return !c.errors().isEmpty(); }, 3000)) << k.reason;
            EXPECT_TRUE(c.errors().first().contains(QLatin1String(k.reason))) << c.errors().first().toStdString();
            EXPECT_EQ(c.errors().size(), 1) << c.errors().join(QLatin1Char('\n')).toStdString();
            EXPECT_EQ(c.server.ConnectedState() == 0, required) << k.reason;
            EXPECT_FALSE(c.peer.received().contains("AUTHENTICATE")) << k.reason;
        }
    }
}

// PLAIN never goes in plain text to a server that is not this machine:
// here the way to it leads through an HTTP proxy on loopback, which must not
// count as the server being local.
TEST(CapNegotiation, PlainIsNotSentInPlainTextBeyondThisMachine)
{
    for (const bool allowed : {false, true}) {
        // CapServer does not fit here, as its script starts with CAP LS while this peer must first
        // answer a CONNECT. The proxy settings are written before the server object exists, and
        // the port can be stored once the proxy listens.
        ServerTestFolder folder;
        folder.set(QStringLiteral("Proxy Settings"), QStringLiteral("UseProxy"), QStringLiteral("1"));
        folder.set(QStringLiteral("Proxy Settings"), QStringLiteral("ProxyType"), QStringLiteral("1"));
        ScriptedPeer proxy;
        ASSERT_TRUE(proxy.listen());
        folder.set(QStringLiteral("Proxy Settings"), QStringLiteral("ProxyServer"), proxy.host());
        folder.set(QStringLiteral("Proxy Settings"), QStringLiteral("ProxyPort"), QString::number(proxy.port()));
        // One socket plays both parts: after the 200 reply, the same peer speaks as the IRC server
        // behind the proxy.
        proxy.expectBytes("CONNECT irc.example.net:6667 HTTP/1.1\r\nHost: irc.example.net:6667\r\n\r\n")
            .send("HTTP/1.0 200 Connection established\r\n\r\n")
            .expectLine("CAP LS 302")
            .expectLineMatching(QStringLiteral("NICK .*"))
            .expectLineMatching(QStringLiteral("USER .*"))
            .sendLine(":srv CAP * LS :sasl multi-prefix");
        // Without permission sasl is dropped from the request and the negotiation ends at once.
        // With it the script stops at the request, which is enough to show the choice.
        if (allowed)
            proxy.expectLine("CAP REQ :multi-prefix sasl");
        else
            proxy.expectLine("CAP REQ :multi-prefix").expectLine("CAP END");

        clsServer server;
        ServerRecorder rec(server);
        ServerEntryRoad entry;
        entry.SaslAccount = QStringLiteral("acct");
        entry.SaslPassword = QStringLiteral("pw");
        entry.SaslMechanism = clsServerSetting::SaslPlain();
        entry.SaslPlainText = allowed;
        server.EntryLookup = [&](qint16) { return std::optional<ServerEntryRoad>(entry); };
        fillServer(server, QStringLiteral("irc.example.net"), 6667);
        server.SetConnectedState(true);
        ASSERT_TRUE(proxy.waitFinished(8000)) << proxy.failure().toStdString() << proxy.received().constData();
        QStringList said;
        for (const QString &line : rec.console)
            if (line.contains(QLatin1String("SASL")))
                said << line;
        if (allowed) {
            EXPECT_TRUE(said.isEmpty()) << said.join(QLatin1Char('\n')).toStdString();
        } else {
            ASSERT_EQ(said.size(), 1);
            EXPECT_TRUE(said[0].contains(QLatin1String("PLAIN was not sent: the connection to irc.example.net is "
                                                       "not encrypted")))
                << said[0].toStdString();
        }
    }
}

// In plain text an sts offer with a port means: over TLS to that port at
// once, and nothing more on this connection; a duration alone says nothing
// there and is not kept.
TEST(CapNegotiation, StsOfferInPlainText)
{
    // A bare listener that never answers the handshake; the client's first byte is all the test
    // needs. It lives outside both blocks so that the second can show that no further connection
    // came.
    QTcpServer tls;
    ASSERT_TRUE(tls.listen(QHostAddress::LocalHost));
    {
        CapServer c;
        c.peer.sendLine(":srv CAP * LS :multi-prefix sts=port=" + QByteArray::number(tls.serverPort()) +
                        ",duration=300")
            .expectClose();
        ASSERT_TRUE(c.run()) << c.rec.console.join(QLatin1Char('\n')).toStdString();
        // The three registration lines and nothing else: neither a request nor a CAP END may
        // follow the sts offer.
        EXPECT_EQ(c.peer.receivedLines().size(), 3) << c.peer.received().constData();
        ASSERT_TRUE(waitFor([&] { return tls.hasPendingConnections(); }, 5000));
        QTcpSocket *upgraded = tls.nextPendingConnection();
        ASSERT_TRUE(waitFor([&] { return upgraded->bytesAvailable() > 0; }, 5000));
        // 0x16 is the TLS record type for a handshake, so the client opened with TLS and not with
        // an IRC line.
        EXPECT_EQ(upgraded->peek(1), QByteArray("\x16")) << "no TLS hand-shake record";
        EXPECT_EQ(c.server.ServerSetting(4), QString::number(tls.serverPort()));
        EXPECT_EQ(c.rec.console.filter(QStringLiteral("connecting again over TLS on port ") +
                                       QString::number(tls.serverPort()))
                      .size(),
                  1)
            << c.rec.console.join(QLatin1Char('\n')).toStdString();
        // The offer did contain a duration, but it arrived unencrypted, so no policy may be stored
        // from it.
        EXPECT_FALSE(StsPolicies::Find(c.peer.host(), QDateTime::currentSecsSinceEpoch()));
        // The handshake can't complete, so the attempt is ended here before the next block checks
        // the same listener.
        c.server.CloseFinally(QString());
    }
    {
        CapServer c;
        c.peer.sendLine(":srv CAP * LS :multi-prefix sts=duration=300")
            .expectLine("CAP REQ :multi-prefix")
            .expectLine("CAP END");
        ASSERT_TRUE(c.run());
        EXPECT_FALSE(StsPolicies::Find(c.peer.host(), QDateTime::currentSecsSinceEpoch()));
        EXPECT_TRUE(c.rec.console.filter(QStringLiteral("TLS")).isEmpty())
            << c.rec.console.join(QLatin1Char('\n')).toStdString();
        // This check relies on the first block having taken its connection with
        // nextPendingConnection().
        EXPECT_FALSE(tls.hasPendingConnections());
    }
}

TEST(CapNegotiation, AuthenticatePiecesAndRequestLines)
{
    // 300 bytes give 400 base64 characters: one piece and then "+".
    const QByteArray exact(300, 'a');
    EXPECT_EQ(CapNegotiation::AuthenticateArguments(exact),
              (QStringList{QString::fromLatin1(exact.toBase64()), QStringLiteral("+")}));
    // 301 bytes give 101 groups of 4, so 404 characters: pieces of 400 and 4. The last piece is
    // shorter than 400 and so marks the end itself, with no "+" after it.
    const QByteArray longer(301, 'a');
    const QString text = QString::fromLatin1(longer.toBase64());
    EXPECT_EQ(CapNegotiation::AuthenticateArguments(longer), (QStringList{text.left(400), text.mid(400)}));
    // An empty payload still needs one line, and "+" stands for it.
    EXPECT_EQ(CapNegotiation::AuthenticateArguments(QByteArray()), QStringList{QStringLiteral("+")});
    // The name is sent as UTF-8, where it takes 7 bytes: 7 + 1 + 7 + 1 + 2 = 18.
    EXPECT_EQ(CapNegotiation::PlainPayload(QStringLiteral("j\u00fcrgen"), QStringLiteral("pw")),
              QByteArray("j\xc3\xbcrgen\0j\xc3\xbcrgen\0pw", 18));

    // Sixty names of 27 or 28 characters make 1729 with the spaces between them, too much for one
    // request.
    QStringList many;
    for (int i = 0; i < 60; ++i)
        many << QStringLiteral("vendor.example/capability-%1").arg(i);
    const QStringList lines = CapNegotiation::RequestLines(many);
    ASSERT_GT(lines.size(), 1);
    QStringList back;
    for (const QString &line : lines) {
        EXPECT_TRUE(line.startsWith(QLatin1String("CAP REQ :")));
        // 9 is the length of "CAP REQ :", so the limit applies to the names and the spaces between
        // them.
        EXPECT_LE(line.size() - 9, CapNegotiation::MaxRequestText);
        back << line.mid(9).split(QLatin1Char(' '));
    }
    // Joining the pieces again must give the same list, which shows that no name was lost,
    // repeated, reordered or cut in two at a line end.
    EXPECT_EQ(back, many);
}

} // namespace
