// Every way a connection ends goes one way: the lines it had read are handled
// first, in order, then the close is raised once, with the connection already
// closed for whoever hears it.
#include <QScopeGuard>
#include <gtest/gtest.h>

#include "connection/ServerObjectSupport.h"

namespace {

// What the connection raised, in order: "msg N" for each channel message,
// "closed" (with the state it was raised in) for each close.
struct Order : IServerEvents {
    explicit Order(clsServer &s) : server(s) {}
    void ChannelMessage(QString &, QString &, QString &, QString &text) override { got << text; }
    void SocketClosed() override
    {
        got << QStringLiteral("closed");
        stateAtClose = server.ConnectedState();
    }
    int closes() const { return int(got.count(QStringLiteral("closed"))); }
    clsServer &server;
    QStringList got;
    int stateAtClose = -1;
};

QByteArray burst(int lines)
{
    QByteArray out;
    for (int i = 0; i < lines; ++i)
        out += ":pal!u@h.example PRIVMSG #room :line " + QByteArray::number(i) + " of the burst, padded out a little\r\n";
    return out;
}

TEST(ClosePath, EveryEndHandlesWhatWasReadThenClosesOnce)
{
    enum class End { ServerCloses, ServerResets, UserDisconnects, ShutDown };
    struct Case {
        const char *name;
        End end;
    };
    const Case cases[] = {
        {"the server closes", End::ServerCloses},
        {"the server resets", End::ServerResets},
        {"the user disconnects", End::UserDisconnects},
        {"the program shuts down", End::ShutDown},
    };
    // One piece of 1 KB a turn: most of the burst waits for later turns when
    // the close comes.
    clsServer::setReceiveTurnMs(0);
    const auto turns = qScopeGuard([] { clsServer::setReceiveTurnMs(25); });
    constexpr int Lines = 300;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ServerTestFolder folder;
        ScriptedPeer peer;
        clsServer server;
        ServerRecorder rec(server);
        Order order(server);
        server.setEvents(&order);
        expectRegistration(peer).send(burst(Lines));
        if (c.end == End::ServerCloses)
            peer.close();
        else if (c.end == End::ServerResets)
            peer.reset();
        else
            peer.pause(60000);
        ASSERT_TRUE(peer.listen());
        fillServer(server, peer.host(), peer.port());
        server.SetConnectedState(true);
        if (c.end == End::UserDisconnects || c.end == End::ShutDown) {
            // The burst has arrived and its first piece is handled.
            ASSERT_TRUE(waitFor([&] { return rec.received.count('\n') == Lines && !order.got.isEmpty(); }, 10000));
            if (c.end == End::UserDisconnects)
                server.SetConnectedState(false);
            else
                server.CloseFinally(QStringLiteral("QUIT :bye"), 1000);
        }
        ASSERT_TRUE(waitFor([&] { return order.closes() > 0; }, 10000)) << order.got.join(u'\n').toStdString();
        spinEventLoop(100);

        EXPECT_EQ(order.closes(), 1);
        EXPECT_EQ(order.got.last(), QStringLiteral("closed"));
        EXPECT_EQ(order.stateAtClose, 0);
        EXPECT_EQ(server.ConnectedState(), 0);
        // Every line that was read is handled, in order, before the close.
        const int read = int(rec.received.count('\n'));
        if (c.end != End::ServerResets) {
            EXPECT_EQ(read, Lines);
        }
        ASSERT_EQ(order.got.size(), read + 1);
        for (int i = 0; i < read; ++i)
            ASSERT_TRUE(order.got[i].startsWith(QStringLiteral("line %1 ").arg(i))) << order.got[i].toStdString();
        server.setEvents(nullptr);
    }
}

} // namespace
