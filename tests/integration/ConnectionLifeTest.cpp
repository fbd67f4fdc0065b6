// A connection's life against real ngircd servers: it survives a server
// restart, moves to the next server of its network when the first is down,
// and registers with the alternative nick when its nick is taken.
#include <QTcpSocket>
#include <gtest/gtest.h>

#include "connection/ServerObjectSupport.h"
#include "connection/server/colServerList.h"
#include "servers/ServersFile.h"
#include "servers/colServerSetting.h"
#include "support/IrcServerFixture.h"

namespace {

// A connection held by the registry with the reconnect switched on.
struct Reconnecting {
    ServerTestFolder folder;
    std::shared_ptr<ServerController> controller;
    clsServer *server = nullptr;
    std::unique_ptr<ServerRecorder> rec;

    explicit Reconnecting(const QString &seconds)
    {
        folder.set(QStringLiteral("Main Settings"), QStringLiteral("ReconnectServer"), QStringLiteral("1"));
        folder.set(QStringLiteral("Main Settings"), QStringLiteral("ReconnectSeconds"), seconds);
        folder.set(QStringLiteral("Main Settings"), QStringLiteral("ReconnectTries"), QStringLiteral("30"));
        program().ServersIniPath = folder.file(QStringLiteral("servers.ini"));
        program().Connections = std::make_shared<colServerList>();
        controller = program().Connections->Add(1);
        server = controller->Server();
        rec = std::make_unique<ServerRecorder>(*server);
    }
    QString said() const { return rec->allMessages(); }
};

TEST(ConnectionLife, ServerRestartReconnectsAndRegistersAgain)
{
    IrcServerFixture irc;
    ASSERT_TRUE(irc.start());
    Reconnecting c(QStringLiteral("0.5"));
    fillServer(*c.server, irc.host(), irc.port());
    c.server->SetConnectedState(true);
    ASSERT_TRUE(waitFor([&] { return c.rec->registered == 1; }, 15000)) << c.said().toStdString();

    ASSERT_TRUE(irc.restart());
    ASSERT_TRUE(waitFor([&] { return c.rec->registered == 2; }, 20000)) << c.said().toStdString();
    EXPECT_EQ(c.server->ConnectedState(), 3);
    EXPECT_GE(c.rec->closed, 1);
    EXPECT_TRUE(c.rec->messageContains(QStringLiteral("* Attempting to re-connect to 127.0.0.1")));
    EXPECT_TRUE(c.rec->messageContains(QStringLiteral("* Re-connecting after wait")));
    // The welcome of the new session reset the attempts.
    EXPECT_EQ(c.server->ReconnectCount(), 0);
}

// Two servers of one network in the full server list; the first is down. A
// favourite of the servers file moves on in the reconnect step, a /server
// connection (outside the file) in the connect step.
TEST(ConnectionLife, NextServerOfTheNetworkWhenTheFirstIsDown)
{
    IrcServerFixture first, second;
    first.setServerName(QStringLiteral("one.velmora.test"));
    second.setServerName(QStringLiteral("two.velmora.test"));
    ASSERT_TRUE(first.start());
    ASSERT_TRUE(second.start());
    const quint16 downPort = first.port();
    first.stop();

    for (const qint16 listIndex : {qint16(1), qint16(1500)}) {
        SCOPED_TRACE(listIndex);
        Reconnecting c(QStringLiteral("0.2"));
        c.folder.write(QStringLiteral("ServerList.ini"),
                       "OneSERVER:127.0.0.1:" + QByteArray::number(downPort) +
                           "GROUP:VelNet\r\n"
                           "TwoSERVER:127.0.0.1:" +
                           QByteArray::number(second.port()) + "GROUP:VelNet\r\n");
        program().FavoriteServers = std::make_shared<colServerSetting>();
        program().FavoriteServers->Add(qint16(listIndex - 1))->setServer_Name(QStringLiteral("VelNet"));
        if (listIndex < 1000)
            WriteLastGoodServer(listIndex, 1); // the first connect took row 1
        c.server->setListIndex(listIndex);
        fillServer(*c.server, QStringLiteral("127.0.0.1"), downPort, QStringLiteral("vel%1").arg(listIndex));
        c.server->SetConnectedState(true);
        ASSERT_TRUE(waitFor([&] { return c.rec->registered == 1; }, 20000)) << c.said().toStdString();
        EXPECT_EQ(c.server->ServerSetting(4), QString::number(second.port()));
        EXPECT_EQ(c.server->ServerSetting(1), QStringLiteral("two.velmora.test"));
        EXPECT_TRUE(c.rec->messageContains(QStringLiteral("* Connecting to Next server in Network Group")));
        if (listIndex < 1000) {
            EXPECT_EQ(ReadLastGoodServer(listIndex), 2);
            EXPECT_TRUE(c.server->RotatedForReconnect());
        } else {
            EXPECT_FALSE(c.server->RotatedForReconnect());
        }
        c.server->setStopReconnect(true);
        c.server->SetConnectedState(false);
    }
}

// The nick is held by another client: the alternative nick is sent at once
// and registration completes with it.
TEST(ConnectionLife, NickInUseRegistersWithTheAlternativeNick)
{
    IrcServerFixture irc;
    ASSERT_TRUE(irc.start());
    QTcpSocket holder;
    holder.connectToHost(irc.host(), irc.port());
    ASSERT_TRUE(holder.waitForConnected(5000));
    holder.write("NICK velnick\r\nUSER holder 0 * :Holder\r\n");
    QByteArray got;
    ASSERT_TRUE(waitFor(
        [&] {
            got += holder.readAll();
            return got.contains(" 001 velnick ");
        },
        10000))
        << got.toStdString();

    ServerTestFolder folder;
    clsServer s;
    ServerRecorder rec(s);
    fillServer(s, irc.host(), irc.port());
    s.setServerSetting(10, QStringLiteral("velalt"));
    s.SetConnectedState(true);
    ASSERT_TRUE(waitFor([&] { return s.ConnectedState() == 3; }, 15000)) << rec.allMessages().toStdString();
    EXPECT_EQ(s.ServerSetting(9), QStringLiteral("velalt"));
    EXPECT_TRUE(rec.gotLineWith(" 433 "));
    EXPECT_TRUE(rec.gotLineWith(" 001 velalt "));
    EXPECT_TRUE(rec.messages.contains(QStringLiteral("* Trying alternative nick name (velalt)")));
}

} // namespace
