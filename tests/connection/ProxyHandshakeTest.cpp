// Proxy hand-shakes against a scripted proxy: the exact bytes of each kind,
// what a refusing proxy leads to, and the bytes that follow a reply.
#include <gtest/gtest.h>

#include "connection/ServerObjectSupport.h"
#include "support/ScriptedPeer.h"

namespace {


// A connection that goes through the scripted proxy, with the entry's own
// proxy settings.
struct ViaProxy {
    // The order of the members counts: the folder exists before the server is built and outlasts
    // it, and the recorder, built on the server, is destroyed before it.
    ServerTestFolder folder;
    ScriptedPeer proxy;
    clsServer server;
    ServerRecorder rec{server};
    ServerEntryRoad entry;

    ViaProxy(qint16 kind, const QString &user = QString(), const QString &pass = QString())
    {
        // An empty user name means that no credentials are set, whatever the password is. The
        // script for the proxy is filled in between this constructor and start().
        entry.ProxyType = kind;
        entry.ProxyUserName = user;
        entry.ProxyPassword = pass;
    }

    ::testing::AssertionResult start(const QString &host = QStringLiteral("irc.example"), quint16 port = 6667)
    {
        // Listening has to come first, as the peer's host and port go into the entry below.
        if (!proxy.listen())
            return ::testing::AssertionFailure() << "proxy cannot listen";
        entry.ProxyServer = proxy.host();
        entry.ProxyPort = QString::number(proxy.port());
        fillServer(server, host, port);
        server.setProxyConnection(true);
        // The lookup ignores the index and copies the entry at the time of the call. It captures
        // this, so the object must stay where it is while the server can ask.
        server.EntryLookup = [this](qint16) { return std::optional<ServerEntryRoad>(entry); };
        // Only starts the attempt; its outcome is awaited in finish() or expectRefused().
        server.SetConnectedState(true);
        return ::testing::AssertionSuccess();
    }
    ::testing::AssertionResult finish()
    {
        // On failure the script's complaint is shown with the connection's messages, since either
        // side may hold the cause.
        if (!proxy.waitFinished(5000))
            return ::testing::AssertionFailure() << proxy.failure().toStdString() << " messages: "
                                                 << rec.allMessages().toStdString();
        return ::testing::AssertionSuccess();
    }
    // The road failed: one error line, the connection closed and back at 0,
    // and no registration line went to the proxy. After the proxy's own
    // refusal this side closed, and the refusal is the one line.
    void expectRefused(const QString &reasonPart, bool byProxy = false)
    {
        // The close is awaited first, because the checks below read the state it leaves behind.
        ASSERT_TRUE(waitFor([&] { return rec.closed == 1; }, 5000)) << rec.allMessages().toStdString();
        EXPECT_EQ(server.ConnectedState(), 0);
        ASSERT_FALSE(rec.messages.isEmpty());
        const QString first = rec.messages.first();
        // The reason is looked for as a part, between a fixed beginning and a fixed end, so
        // callers pass just the words that matter.
        EXPECT_TRUE(first.startsWith(QStringLiteral("*** Proxy Server Error - ")) && first.contains(reasonPart) &&
                    first.endsWith(QStringLiteral(" - Connection Closed")))
            << rec.allMessages().toStdString();
        if (byProxy)
            EXPECT_EQ(rec.messages.size(), 1) << rec.allMessages().toStdString();
        else
            EXPECT_TRUE(rec.messageContains(QStringLiteral("* Proxy Connection closed")));
        EXPECT_EQ(rec.connected, 0);
        // Gives bytes that were sent late the time to reach the proxy; otherwise the check for
        // NICK could pass too early.
        spinEventLoop(50);
        EXPECT_FALSE(proxy.received().contains("NICK"));
        EXPECT_TRUE(proxy.connectionClosed());
    }
};

TEST(ProxyHandshake, HttpConnectRegistersAndKeepsWhatFollowsTheReply)
{
    // The NOTICE behind the blank line contains the words "proxy error". They belong to the server
    // there and must not count as a refusal, while "PROXY ERROR" inside the reply's head does, as
    // a case of the refusal test below shows.
    ViaProxy v(clsServer::ProxyHttp);
    v.proxy.expectBytes("CONNECT irc.example:6667 HTTP/1.1\r\nHost: irc.example:6667\r\n\r\n")
        .send("HTTP/1.0 200 Connection established\r\nProxy-agent: test\r\n\r\n:irc.example NOTICE * :first, no proxy error\r\n")
        .expectLine("CAP LS 302").expectLine("NICK velnick")
        .expectLine("USER velident \"localhost\" \"irc.example\" :Velmora Test");
    ASSERT_TRUE(v.start());
    ASSERT_TRUE(v.finish());
    // The server's words behind the reply are none of the proxy's.
    EXPECT_EQ(v.rec.received, QByteArray(":irc.example NOTICE * :first, no proxy error\r\n"));
    EXPECT_TRUE(v.rec.console.contains(QStringLiteral("*** Proxy Connection Established with 127.0.0.1")));
    // A proxied connection stays at 1 until it is registered.
    EXPECT_EQ(v.server.ConnectedState(), 1);
    EXPECT_EQ(v.rec.connected, 0);
}

TEST(ProxyHandshake, HttpReplyInPiecesWaitsForTheWholeHead)
{
    // The pieces cut the word HTTP, then a CR from its LF, and the fourth both ends the head and
    // begins the server's first line. That beginning, ":srv 0", must be kept and joined with the
    // fifth piece.
    ViaProxy v(clsServer::ProxyHttp);
    v.proxy.expectBytes("CONNECT irc.example:6667 HTTP/1.1\r\nHost: irc.example:6667\r\n\r\n")
        .sendChunks({"HT", "TP/1.1 200 OK\r", "\n", "\r\n:srv 0", "01 velnick :hi\r\n"})
        .expectLine("CAP LS 302").expectLine("NICK velnick");
    ASSERT_TRUE(v.start());
    ASSERT_TRUE(v.finish());
    // The script can finish on NICK, which may be sent once the head is complete and before the
    // last piece is read. 22 is the length of the full line with its CRLF.
    ASSERT_TRUE(waitFor([&] { return v.rec.received.size() >= 22; }, 2000));
    EXPECT_EQ(v.rec.received, QByteArray(":srv 001 velnick :hi\r\n"));
}

TEST(ProxyHandshake, HttpProxyUserAndPasswordGoAsBasicAuthAndStayOutOfTheMirror)
{
    // Without the debug window nothing would be mirrored, and the checks for missing credentials
    // would pass on an empty text.
    program().DebugWindowOpen = true;
    ViaProxy v(clsServer::ProxyHttp, QStringLiteral("alice"), QStringLiteral("s3cret"));
    v.proxy.expectBytes("CONNECT irc.example:6667 HTTP/1.1\r\nHost: irc.example:6667\r\nProxy-Authorization: Basic " +
                        QByteArray("alice:s3cret").toBase64() + "\r\n\r\n")
        .sendLine("HTTP/1.1 200 OK\r\n")
        .expectLine("CAP LS 302").expectLine("NICK velnick");
    ASSERT_TRUE(v.start());
    ASSERT_TRUE(v.finish());
    const QString mirrored = v.rec.debug.join(QString());
    // Shows that the request was mirrored at all, which gives the two checks after it their
    // meaning.
    EXPECT_TRUE(mirrored.contains(QStringLiteral("CONNECT irc.example:6667")));
    // The encoded form is checked as well as the plain password, since Base64 can simply be
    // decoded.
    EXPECT_FALSE(mirrored.contains(QString::fromLatin1(QByteArray("alice:s3cret").toBase64())));
    EXPECT_FALSE(mirrored.contains(QStringLiteral("s3cret")));
}

TEST(ProxyHandshake, RefusingHttpProxyIsAFailedConnection)
{
    // byProxy marks replies that are HTTP but refuse, after which one message is expected; the
    // others are not HTTP and also bring the closing message. In the third case the status is 200
    // and a header alone makes it a refusal. The last reason ends in " - ", so nothing may stand
    // between the escaped bytes and the closing words.
    struct Case {
        QByteArray reply;
        QString reason;
        bool byProxy = false;
    } cases[] = {
        {"HTTP/1.1 403 Filtered\r\nContent-Length: 0\r\n\r\n", QStringLiteral("HTTP/1.1 403 Filtered"), true},
        {"HTTP/1.0 407 Proxy Authentication Required\r\n\r\n", QStringLiteral("HTTP/1.0 407"), true},
        {"HTTP/1.0 200 OK\r\nX-Note: PROXY ERROR\r\n\r\n", QStringLiteral("HTTP/1.0 200 OK"), true},
        {"SSH-2.0-OpenSSH_9.2\r\n", QStringLiteral("not an HTTP reply: SSH-2.0")},
        // Bytes that are no text are shown as what they are, not as Latin-1.
        {"GARBAGE\xff\xfe\x01\\\r\n", QStringLiteral("not an HTTP reply: GARBAGE\\xFF\\xFE\\x01\\\\ - ")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.reply.toStdString());
        ViaProxy v(clsServer::ProxyHttp);
        // The script ends by expecting a close, so this side has to hang up after the reply.
        v.proxy.expectBytes("CONNECT irc.example:6667 HTTP/1.1\r\nHost: irc.example:6667\r\n\r\n").send(c.reply).expectClose();
        ASSERT_TRUE(v.start());
        v.expectRefused(c.reason, c.byProxy);
        // The proxy's reply must not be handed on as if the server had said it.
        EXPECT_TRUE(v.rec.received.isEmpty());
    }
}

TEST(ProxyHandshake, HostThatWouldAddAHeaderIsRefusedBeforeSending)
{
    ViaProxy v(clsServer::ProxyHttp);
    // The line break in the host would end the CONNECT line early and start a header of its own.
    // The connection is refused before a byte is written, so the script expects nothing but the
    // close.
    v.proxy.expectClose();
    ASSERT_TRUE(v.start(QStringLiteral("irc.example\r\nX-Injected: 1")));
    v.expectRefused(QStringLiteral("blanks or control characters"));
    EXPECT_TRUE(v.proxy.received().isEmpty());
}

TEST(ProxyHandshake, Socks5WithoutUserName)
{
    ViaProxy v(clsServer::ProxySocks5);
    // One method is offered, 0, as no user is set. The request then carries the host as a name
    // with its length, 11 for "irc.example", and port 6667 as 0x1A 0x0B (26 * 256 + 11). The reply
    // is ten bytes long, and what follows them is the server's.
    v.proxy.expectBytes(bytesFrom({5, 1, 0}))
        .send(bytesFrom({5, 0}))
        .expectBytes(bytesFrom({5, 1, 0, 3, 11}) + "irc.example" + bytesFrom({0x1A, 0x0B}))
        .send(bytesFrom({5, 0, 0, 1, 127, 0, 0, 1, 0x1A, 0x0B}) + ":irc.example NOTICE * :after\r\n")
        .expectLine("CAP LS 302").expectLine("NICK velnick")
        .expectLineMatching(QStringLiteral("USER .*"));
    ASSERT_TRUE(v.start());
    ASSERT_TRUE(v.finish());
    EXPECT_TRUE(v.rec.console.contains(QStringLiteral("*** Socks 5 Connection Established with 127.0.0.1")));
    EXPECT_EQ(v.rec.received, QByteArray(":irc.example NOTICE * :after\r\n"));
}

TEST(ProxyHandshake, Socks5WithUserNameAndDomainReply)
{
    program().DebugWindowOpen = true;
    ViaProxy v(clsServer::ProxySocks5, QStringLiteral("bob"), QStringLiteral("s3cret"));
    // With a user set, methods 0 and 2 are both offered, and the proxy picks 2. Name and password
    // follow, each behind its length, 3 and 6. Port 40000 is 0x9C 0x40 (156 * 256 + 64).
    v.proxy.expectBytes(bytesFrom({5, 2, 0, 2}))
        .send(bytesFrom({5, 2}))
        .expectBytes(bytesFrom({1, 3}) + "bob" + bytesFrom({6}) + "s3cret")
        .send(bytesFrom({1, 0}))
        .expectBytes(bytesFrom({5, 1, 0, 3, 11}) + "irc.example" + bytesFrom({0x9C, 0x40}))
        // A reply naming the bound address as a domain, cut in two reads.
        .sendChunks({bytesFrom({5, 0, 0, 3, 4}) + "pr", "ox" + bytesFrom({0, 1})})
        .expectLine("CAP LS 302").expectLine("NICK velnick");
    ASSERT_TRUE(v.start(QStringLiteral("irc.example"), 40000));
    ASSERT_TRUE(v.finish());
    // The reply with a domain has 5 + 4 + 2 = 11 bytes, its length depending on the 4 before
    // "prox". Had it been measured like the ten-byte form, a byte would be left over and show up
    // here.
    EXPECT_TRUE(v.rec.received.isEmpty());
    // The hand-shake is mirrored, the credentials are not.
    EXPECT_EQ(v.rec.debug.value(0), QStringLiteral("0-:05 02 00 02\r\n"));
    // value() gives an empty string when the entry is missing, so a short mirror fails the
    // comparison instead of reading past the list.
    EXPECT_EQ(v.rec.debug.value(1), QStringLiteral("0-:<SOCKS 5 user name and password>\r\n"));
    EXPECT_FALSE(v.rec.debug.join(QString()).contains(QStringLiteral("s3cret")));
}

TEST(ProxyHandshake, RefusingSocks5ProxyIsAFailedConnection)
{
    // The cases fail at different steps: no method accepted, a login asked for without a user, a
    // login turned down, a connect answered with code 2 or 5, and a first byte that is not 5.
    struct Case {
        QString user;
        QList<QByteArray> replies; // one per step of the proxy
        QString reason;
    } cases[] = {
        {QString(), {bytesFrom({5, 0xFF})}, QStringLiteral("accepts none of the offered")},
        {QString(), {bytesFrom({5, 2})}, QStringLiteral("asks for a user name and none is set")},
        {QStringLiteral("bob"), {bytesFrom({5, 2}), bytesFrom({1, 1})}, QStringLiteral("refused the user name or password")},
        {QString(), {bytesFrom({5, 0}), bytesFrom({5, 2, 0, 1, 0, 0, 0, 0, 0, 0})},
         QStringLiteral("connection not allowed by ruleset")},
        {QString(), {bytesFrom({5, 0}), bytesFrom({5, 5, 0, 1, 0, 0, 0, 0, 0, 0})}, QStringLiteral("connection refused")},
        {QString(), {bytesFrom({4, 0})}, QStringLiteral("not a SOCKS 5 reply")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.reason.toStdString());
        ViaProxy v(clsServer::ProxySocks5, c.user, QStringLiteral("pw"));
        for (const QByteArray &reply : c.replies) {
            // The script does not read the requests, so the pause spaces the replies out; sent
            // together, the second could arrive before its request was made.
            v.proxy.pause(20);
            v.proxy.send(reply);
        }
        v.proxy.expectClose();
        ASSERT_TRUE(v.start());
        v.expectRefused(c.reason);
    }
}

TEST(ProxyHandshake, Socks4SendsPortAddressAndUserThenRegisters)
{
    ViaProxy v(clsServer::ProxySocks4);
    v.proxy.expectBytes(bytesFrom({4, 1, 0x9C, 0x40, 10, 1, 2, 3, 0}))
        .send(bytesFrom({0, 90, 0, 0, 0, 0, 0, 0}) + ":srv NOTICE * :x\r\n")
        .expectLine("CAP LS 302").expectLine("NICK velnick");
    ASSERT_TRUE(v.start(QStringLiteral("10.1.2.3"), 40000));
    ASSERT_TRUE(v.finish());
    EXPECT_TRUE(v.rec.console.contains(QStringLiteral("*** Socks 4 Connection Established with 127.0.0.1")));
    EXPECT_EQ(v.rec.received, QByteArray(":srv NOTICE * :x\r\n"));
}

TEST(ProxyHandshake, Socks4ResolvesAHostNameAndCarriesTheUser)
{
    ViaProxy v(clsServer::ProxySocks4, QStringLiteral("u1"));
    // This request carries an IPv4 address, so "localhost" is resolved here before sending, to
    // 127.0.0.1. The user name stands before the closing 0.
    v.proxy.expectBytes(bytesFrom({4, 1, 0x1A, 0x0B, 127, 0, 0, 1}) + "u1" + bytesFrom({0}))
        .send(bytesFrom({0, 90, 0, 0, 0, 0, 0, 0}))
        .expectLine("CAP LS 302").expectLine("NICK velnick");
    ASSERT_TRUE(v.start(QStringLiteral("localhost"), 6667));
    ASSERT_TRUE(v.finish());
}

TEST(ProxyHandshake, RefusingSocks4ProxyIsAFailedConnection)
{
    ViaProxy v(clsServer::ProxySocks4);
    // The same eight-byte reply with 91 in place of 90 is the refusal.
    v.proxy.expectBytes(bytesFrom({4, 1, 0x1A, 0x0B, 10, 1, 2, 3, 0})).send(bytesFrom({0, 91, 0, 0, 0, 0, 0, 0})).expectClose();
    ASSERT_TRUE(v.start(QStringLiteral("10.1.2.3"), 6667));
    v.expectRefused(QStringLiteral("request rejected or failed"));
}

TEST(ProxyHandshake, SilentProxyEndsAtTheDeadline)
{
    ViaProxy v(clsServer::ProxySocks5);
    // Set before start(), so that the attempt runs with a limit of one second, well inside the
    // five that expectRefused() waits.
    v.folder.set(QStringLiteral("Main Settings"), QStringLiteral("ReconnectTimeOut"), QStringLiteral("1"));
    v.proxy.expectBytes(bytesFrom({5, 1, 0})).expectClose();
    ASSERT_TRUE(v.start());
    v.expectRefused(QStringLiteral("no answer within 1 seconds"));
}

TEST(ProxyHandshake, ProxyClosingMidHandshakeIsReportedOnce)
{
    ViaProxy v(clsServer::ProxyHttp);
    v.proxy.expectBytes("CONNECT irc.example:6667 HTTP/1.1\r\nHost: irc.example:6667\r\n\r\n").close();
    ASSERT_TRUE(v.start());
    ASSERT_TRUE(waitFor([&] { return v.rec.closed == 1; }, 5000));
    // Time for a second report of the same close to turn up, if there were one.
    spinEventLoop(100);
    EXPECT_EQ(v.rec.closed, 1);
    EXPECT_EQ(v.server.ConnectedState(), 0);
    // A close without a reply brings this one message and no "Proxy Server Error" line, which is
    // why expectRefused() is not used here.
    EXPECT_EQ(v.rec.messages, QStringList{QStringLiteral("* Proxy Connection closed")});
}

// The global proxy of the main settings file wins over the entry's own.
TEST(ProxyHandshake, GlobalProxySettingsChooseTheKind)
{
    ServerTestFolder folder;
    ScriptedPeer proxy;
    // The leading 4 and the user "g" show that the kind and the name came from the settings below,
    // where type 3 selects SOCKS 4.
    proxy.expectBytes(bytesFrom({4, 1, 0x1A, 0x0B, 10, 9, 8, 7}) + "g" + bytesFrom({0}))
        .send(bytesFrom({0, 90, 0, 0, 0, 0, 0, 0}))
        .expectLine("CAP LS 302").expectLine("NICK velnick");
    ASSERT_TRUE(proxy.listen());
    folder.set(QStringLiteral("Proxy Settings"), QStringLiteral("UseProxy"), QStringLiteral("1"));
    folder.set(QStringLiteral("Proxy Settings"), QStringLiteral("ProxyType"), QStringLiteral("3"));
    folder.set(QStringLiteral("Proxy Settings"), QStringLiteral("ProxyServer"), proxy.host());
    folder.set(QStringLiteral("Proxy Settings"), QStringLiteral("ProxyPort"), QString::number(proxy.port()));
    folder.set(QStringLiteral("Proxy Settings"), QStringLiteral("ProxyUserName"), QStringLiteral("g"));
    clsServer s;
    ServerRecorder rec(s);
    fillServer(s, QStringLiteral("10.9.8.7"), 6667);
    // The entry's own proxy is not used while the global one is on.
    s.setProxyConnection(true);
    // This entry names another port and another kind of proxy. If it were used, the scripted proxy
    // would never see its bytes and the wait below would fail.
    s.EntryLookup = [](qint16) {
        ServerEntryRoad e;
        e.ProxyServer = QStringLiteral("127.0.0.1");
        e.ProxyPort = QStringLiteral("1");
        e.ProxyType = clsServer::ProxyHttp;
        return std::optional<ServerEntryRoad>(e);
    };
    s.SetConnectedState(true);
    ASSERT_TRUE(proxy.waitFinished(5000)) << proxy.failure().toStdString() << rec.allMessages().toStdString();
    EXPECT_TRUE(rec.console.first().startsWith(QStringLiteral("* Attempting to connect to Proxy Server ")));
}

TEST(ProxyHandshake, GlobalProxyWithABadPortOpensNothing)
{
    ServerTestFolder folder;
    folder.set(QStringLiteral("Proxy Settings"), QStringLiteral("UseProxy"), QStringLiteral("1"));
    folder.set(QStringLiteral("Proxy Settings"), QStringLiteral("ProxyType"), QStringLiteral("1"));
    folder.set(QStringLiteral("Proxy Settings"), QStringLiteral("ProxyServer"), QStringLiteral("127.0.0.1"));
    // A port that is not a number: no stream may be opened for it, yet the state stays at 1, as
    // for an attempt still under way.
    folder.set(QStringLiteral("Proxy Settings"), QStringLiteral("ProxyPort"), QStringLiteral("eighty"));
    clsServer s;
    fillServer(s, QStringLiteral("irc.example"), 6667);
    s.SetConnectedState(true);
    spinEventLoop(50);
    EXPECT_TRUE(streamIdle(s));
    // The connect time-out still ends the attempt.
    EXPECT_EQ(s.ConnectedState(), 1);
    // Ending the attempt by hand has to bring the state back to 0 although no stream was opened.
    s.SetConnectedState(false);
    EXPECT_EQ(s.ConnectedState(), 0);
}

} // namespace
