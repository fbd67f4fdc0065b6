// Every road to a registered connection against real peers on loopback: an
// ngircd directly, through tinyproxy (HTTP CONNECT), through danted (SOCKS 4
// and 5) and through znc as the bouncer; refusing proxies end as failures.
#include <QRegularExpression>
#include <QTcpServer>
#include <gtest/gtest.h>
#include <unistd.h>

#include "connection/ServerObjectSupport.h"
#include "support/IrcServerFixture.h"
#include "support/PeerFixtures.h"

namespace {

// One connection and what it said.
struct Road {
    ServerTestFolder folder;
    clsServer server;
    ServerRecorder rec{server};
    ServerEntryRoad entry;

    explicit Road(const IrcServerFixture &irc, const QString &nick = QStringLiteral("velnick"))
    {
        fillServer(server, irc.host(), irc.port(), nick);
        server.EntryLookup = [this](qint16) { return std::optional<ServerEntryRoad>(entry); };
    }
    void viaEntryProxy(qint16 kind, const PeerProcess &proxy)
    {
        entry.ProxyType = kind;
        entry.ProxyServer = proxy.host();
        entry.ProxyPort = QString::number(proxy.port());
        server.setProxyConnection(true);
    }
    ::testing::AssertionResult registers(int ms = 15000)
    {
        server.SetConnectedState(true);
        if (waitFor([&] { return server.ConnectedState() == 3; }, ms))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "state " << server.ConnectedState() << "; messages: "
                                             << rec.allMessages().toStdString() << "; received:\n"
                                             << rec.received.toStdString();
    }
    ::testing::AssertionResult fails(int ms = 15000)
    {
        server.SetConnectedState(true);
        if (!waitFor([&] { return rec.closed > 0; }, ms))
            return ::testing::AssertionFailure() << "no close; state " << server.ConnectedState()
                                                 << "; messages: " << rec.allMessages().toStdString();
        if (server.ConnectedState() != 0 || rec.registered != 0)
            return ::testing::AssertionFailure() << "state " << server.ConnectedState();
        return ::testing::AssertionSuccess();
    }
};

struct Ngircd : IrcServerFixture {
    Ngircd() { setServerName(QStringLiteral("irc.velmora.test")); }
};

TEST(ServerRoads, DirectRegistersAndFillsTheTables)
{
    Ngircd irc;
    ASSERT_TRUE(irc.start());
    Road road(irc);
    ASSERT_TRUE(road.registers());
    EXPECT_EQ(road.rec.registered, 1);
    EXPECT_EQ(road.rec.connected, 1);
    EXPECT_TRUE(road.rec.gotLineWith(" 001 velnick "));
    // ngircd announces its prefixes and channel types in 005; "+" is a
    // channel type only because the server named it.
    EXPECT_GE(road.server.UserModeCount(), 1);
    EXPECT_FALSE(clsServer().IsValidChannel(QStringLiteral("+x")));
    EXPECT_TRUE(road.server.IsValidChannel(QStringLiteral("+x")));
}

// ngircd asks the real port 113 who owns the connection; the answer names
// the connection's ident, which the server then uses without its "~".
TEST(ServerRoads, IdentAnswersTheServersRealQuery)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "binding port 113 needs root (CI runs the tests as root)";
    Ngircd irc;
    irc.setIdent(true);
    // ngircd asks ident only from the look-up it makes with DNS on.
    irc.addConfigLines(QStringLiteral("Options"), {QStringLiteral("DNS = yes")});
    ASSERT_TRUE(irc.start());
    // Other test processes may hold the port for a moment while they
    // connect; take it when it is free.
    std::unique_ptr<Road> attempt;
    for (int i = 0; i < 20 && !attempt; ++i) {
        ASSERT_TRUE(waitFor(
            [] {
                QTcpServer probe;
                return probe.listen(QHostAddress::Any, clsServer::DefaultIdentPort);
            },
            60000))
            << "port 113 stayed busy";
        attempt = std::make_unique<Road>(irc, QStringLiteral("velnick"));
        attempt->server.setIdentPort(clsServer::DefaultIdentPort);
        attempt->server.SetConnectedState(true);
        if (!attempt->server.identListening()) {
            attempt->server.SetConnectedState(false);
            attempt.reset();
        }
    }
    ASSERT_TRUE(attempt) << "could not listen on port 113";
    Road &road = *attempt;
    ASSERT_TRUE(waitFor([&] { return road.server.ConnectedState() == 3; }, 30000))
        << road.rec.allMessages().toStdString();
    EXPECT_TRUE(road.rec.messageContains(QStringLiteral("*** Ident Request from 127.0.0.1")))
        << road.rec.allMessages().toStdString();
    EXPECT_TRUE(road.rec.messageContains(QStringLiteral(" : USERID : UNIX : velident")));
    EXPECT_TRUE(road.rec.gotLineWith("velnick!velident@"))
        << road.rec.received.toStdString() << irc.log().toStdString();
    EXPECT_FALSE(road.rec.gotLineWith("velnick!~velident@"));
    // The welcome closed the listener.
    EXPECT_FALSE(road.server.identListening());
}

TEST(ServerRoads, HttpConnectThroughTinyproxyRegisters)
{
    Ngircd irc;
    ASSERT_TRUE(irc.start());
    TinyproxyFixture proxy;
    proxy.allowConnectPort(irc.port());
    ASSERT_TRUE(proxy.start());
    Road road(irc);
    road.viaEntryProxy(clsServer::ProxyHttp, proxy);
    ASSERT_TRUE(road.registers()) << proxy.log().toStdString();
    EXPECT_EQ(road.rec.connected, 0);
    EXPECT_TRUE(road.rec.console.contains(QStringLiteral("*** Proxy Connection Established with 127.0.0.1")));
}

TEST(ServerRoads, HttpConnectWithBasicAuthThroughTinyproxy)
{
    Ngircd irc;
    ASSERT_TRUE(irc.start());
    TinyproxyFixture proxy;
    proxy.allowConnectPort(irc.port());
    proxy.setBasicAuth(QStringLiteral("proxyuser"), QStringLiteral("proxypass"));
    ASSERT_TRUE(proxy.start());
    {
        Road road(irc);
        road.viaEntryProxy(clsServer::ProxyHttp, proxy);
        road.entry.ProxyUserName = QStringLiteral("proxyuser");
        road.entry.ProxyPassword = QStringLiteral("proxypass");
        ASSERT_TRUE(road.registers()) << proxy.log().toStdString();
    }
    Road wrong(irc, QStringLiteral("velwrong"));
    wrong.viaEntryProxy(clsServer::ProxyHttp, proxy);
    wrong.entry.ProxyUserName = QStringLiteral("proxyuser");
    wrong.entry.ProxyPassword = QStringLiteral("nope");
    ASSERT_TRUE(wrong.fails());
    EXPECT_TRUE(wrong.rec.messageContains(QStringLiteral("*** Proxy Server Error - HTTP/1.")))
        << wrong.rec.allMessages().toStdString();
    // tinyproxy answers a wrong password with 401, others with 407.
    EXPECT_TRUE(wrong.rec.allMessages().contains(QRegularExpression(QStringLiteral(" 40[17] "))))
        << wrong.rec.allMessages().toStdString();
}

TEST(ServerRoads, TinyproxyRefusingThePortIsAFailure)
{
    Ngircd irc;
    ASSERT_TRUE(irc.start());
    TinyproxyFixture proxy;
    proxy.allowConnectPort(443);
    ASSERT_TRUE(proxy.start());
    Road road(irc);
    road.viaEntryProxy(clsServer::ProxyHttp, proxy);
    // Asking the refusing proxy again gets the same answer: with the
    // reconnect on (and at once, inside the close), none follows.
    road.folder.set(QStringLiteral("Main Settings"), QStringLiteral("ReconnectServer"), QStringLiteral("1"));
    road.folder.set(QStringLiteral("Main Settings"), QStringLiteral("ReconnectSeconds"), QStringLiteral("0"));
    ASSERT_TRUE(road.fails());
    EXPECT_TRUE(road.rec.messageContains(QStringLiteral("403"))) << road.rec.allMessages().toStdString();
    EXPECT_FALSE(road.rec.gotLineWith(" 001 "));
    spinEventLoop(200);
    EXPECT_EQ(road.rec.closed, 1);
    EXPECT_EQ(road.server.ConnectedState(), 0);
    // The refusal is all that is said: the client closed the connection.
    EXPECT_EQ(road.rec.messages.size(), 1) << road.rec.allMessages().toStdString();
}

TEST(ServerRoads, SocksThroughDanteRegisters)
{
    Ngircd irc;
    ASSERT_TRUE(irc.start());
    DanteFixture proxy;
    ASSERT_TRUE(proxy.start());
    for (qint16 kind : {clsServer::ProxySocks5, clsServer::ProxySocks4}) {
        SCOPED_TRACE(kind == clsServer::ProxySocks5 ? "SOCKS 5" : "SOCKS 4");
        Road road(irc, kind == clsServer::ProxySocks5 ? QStringLiteral("velfive") : QStringLiteral("velfour"));
        road.viaEntryProxy(kind, proxy);
        ASSERT_TRUE(road.registers()) << proxy.log().toStdString();
    }
}

TEST(ServerRoads, DanteRefusingIsAFailure)
{
    Ngircd irc;
    ASSERT_TRUE(irc.start());
    DanteFixture proxy;
    proxy.refuseAll();
    ASSERT_TRUE(proxy.start());
    for (qint16 kind : {clsServer::ProxySocks5, clsServer::ProxySocks4}) {
        SCOPED_TRACE(kind == clsServer::ProxySocks5 ? "SOCKS 5" : "SOCKS 4");
        Road road(irc);
        road.viaEntryProxy(kind, proxy);
        ASSERT_TRUE(road.fails());
        EXPECT_TRUE(road.rec.messageContains(QStringLiteral("*** Proxy Server Error - ")))
            << road.rec.allMessages().toStdString();
    }
}

TEST(ServerRoads, ZncBouncerRegistersAndEndsTheBouncerPhase)
{
    Ngircd irc;
    ASSERT_TRUE(irc.start());
    ZncFixture bnc;
    bnc.setNetwork(irc.host(), irc.port());
    ASSERT_TRUE(bnc.start());
    Road road(irc);
    road.server.setServerSetting(20, bnc.loginPassword());
    road.entry.BNCServer = bnc.host();
    road.entry.BNCPort = QString::number(bnc.port());
    road.server.setBNCConnection(true);
    program().DebugWindowOpen = true;
    ASSERT_TRUE(road.registers(30000)) << bnc.log().toStdString();
    EXPECT_TRUE(road.rec.console.first().startsWith(QStringLiteral("* Attempting to connect to BNC Server ")));
    EXPECT_TRUE(road.rec.messages.contains(QStringLiteral("*** BNC Connection Established")));
    EXPECT_EQ(road.rec.connected, 1);
    // The bouncer's password never reached the debug mirror.
    EXPECT_FALSE(road.rec.debug.join(QString()).contains(bnc.password()));
    // The welcome ended the bouncer phase: losing the bouncer now is an
    // ordinary close.
    bnc.stop();
    ASSERT_TRUE(waitFor([&] { return road.rec.closed == 1; }, 10000));
    EXPECT_FALSE(road.rec.messages.contains(QStringLiteral("* BNC Connection closed")));
}

} // namespace
