// The scripted peer is what protocol tests lean on: its steps must run in
// order, report mismatches, and really split sends into separate reads.
#include <QTcpServer>
#include <QTcpSocket>
#include <gtest/gtest.h>

#include "support/ScriptedPeer.h"
#include "support/WaitFor.h"

namespace {
// The port comes from the peer, so listen() must have succeeded before this is called. A false
// result means the connection was not up within 5 seconds.
bool connectClient(QTcpSocket &s, const ScriptedPeer &peer)
{
    s.connectToHost(peer.host(), peer.port());
    return waitFor([&] { return s.state() == QAbstractSocket::ConnectedState; }, 5000);
}
} // namespace

TEST(ScriptedPeer, PlaysExchangeInOrderAndSplitsChunks)
{
    ScriptedPeer peer;
    peer.expectLine("NICK me")
        .expectLineMatching("USER \\S+ 0 \\* :.*")
        .sendLine(":srv 001 me :hi")
        .sendChunks({":srv 00", "5 me A=1\r", "\n"}, 40)
        .expectBytes(QByteArray("\x05\x01\x00", 3))
        .close();
    ASSERT_TRUE(peer.listen());

    QTcpSocket client;
    QList<QByteArray> reads;
    // Each readyRead adds one entry, so the length of the list shows how the peer's sends were
    // split, and joining it gives the whole stream.
    QObject::connect(&client, &QTcpSocket::readyRead, [&] { reads.append(client.readAll()); });
    ASSERT_TRUE(connectClient(client, peer));
    // One line ends in CR LF and the other in LF alone; the peer must take both and report them
    // without their line ends.
    client.write("NICK me\r\nUSER u 0 * :Real Name\n");
    // The first four steps need only the two lines just written. The fifth waits for three bytes
    // not yet sent, so the script cannot be finished here.
    ASSERT_TRUE(peer.waitForStep(4, 5000)) << peer.failure().toStdString();
    EXPECT_FALSE(peer.finished());
    // The explicit length keeps the zero byte; read as a C string the array would hold only two
    // bytes.
    client.write(QByteArray("\x05\x01\x00", 3));
    ASSERT_TRUE(peer.waitFinished(5000)) << peer.failure().toStdString();
    ASSERT_TRUE(waitFor([&] { return client.state() == QAbstractSocket::UnconnectedState; }, 5000));

    // sendLine() adds CR LF itself, while chunks go out as given: ":srv 00", "5 me A=1\r" and "\n"
    // join to one line.
    EXPECT_EQ(reads.join(), QByteArray(":srv 001 me :hi\r\n:srv 005 me A=1\r\n"));
    // The chunks went out 40 ms apart, so they did not all arrive in one read.
    EXPECT_GE(reads.size(), 2);
    EXPECT_EQ(peer.receivedLines(), (QList<QByteArray>{"NICK me", "USER u 0 * :Real Name"}));
}

TEST(ScriptedPeer, MismatchAndEarlyCloseAreReported)
{
    {
        ScriptedPeer peer;
        peer.expectLine("NICK me").sendLine("never");
        ASSERT_TRUE(peer.listen());
        QTcpSocket client;
        ASSERT_TRUE(connectClient(client, peer));
        client.write("NICK you\r\n");
        EXPECT_FALSE(peer.waitFinished(3000));
        EXPECT_TRUE(peer.failed());
        EXPECT_TRUE(peer.failure().contains(QStringLiteral("NICK you"))) << peer.failure().toStdString();
        // The failed step does not count as done, and the sendLine() after it is not played.
        EXPECT_EQ(peer.stepsDone(), 0);
    }
    {
        ScriptedPeer peer;
        peer.waitForLine("QUIT.*");
        ASSERT_TRUE(peer.listen());
        QTcpSocket client;
        ASSERT_TRUE(connectClient(client, peer));
        // A line that does not match is passed over by waitForLine(), unlike expectLine(): the
        // failure checked below is the close, not this PING.
        client.write("PING x\r\n");
        client.disconnectFromHost();
        EXPECT_FALSE(peer.waitFinished(3000));
        EXPECT_TRUE(peer.failure().contains(QStringLiteral("closed"))) << peer.failure().toStdString();
    }
}

TEST(ScriptedPeer, AcceptNextContinuesOnTheNextConnection)
{
    ScriptedPeer peer;
    peer.expectLine("one").close().acceptNext().expectLine("two").sendLine("ok");
    ASSERT_TRUE(peer.listen());
    QTcpSocket first;
    ASSERT_TRUE(connectClient(first, peer));
    first.write("one\r\n");
    // The peer's close() step must reach the first client before the second connects, so that the
    // new connection is the one acceptNext() takes.
    ASSERT_TRUE(waitFor([&] { return first.state() == QAbstractSocket::UnconnectedState; }, 5000));
    QTcpSocket second;
    ASSERT_TRUE(connectClient(second, peer));
    second.write("two\r\n");
    ASSERT_TRUE(peer.waitFinished(5000)) << peer.failure().toStdString();
    // "ok" and its CR LF make 4 bytes; waiting for all of them keeps readAll() from taking half a
    // line.
    ASSERT_TRUE(waitFor([&] { return second.bytesAvailable() >= 4; }, 5000));
    EXPECT_EQ(second.readAll(), QByteArray("ok\r\n"));
    EXPECT_EQ(peer.connectionCount(), 2);
}

TEST(ScriptedPeer, ConnectToPlaysAsTheConnectingSide)
{
    QTcpServer listener;
    // Port 0 lets the system pick a free port, which serverPort() then gives to the peer.
    ASSERT_TRUE(listener.listen(QHostAddress::LocalHost, 0));
    ScriptedPeer peer;
    peer.sendLine("hello").expectLine("back");
    peer.connectTo(QStringLiteral("127.0.0.1"), listener.serverPort());
    ASSERT_TRUE(waitFor([&] { return listener.hasPendingConnections(); }, 5000));
    // The listener owns this socket, so the test does not delete it.
    QTcpSocket *accepted = listener.nextPendingConnection();
    ASSERT_TRUE(waitFor([&] { return accepted->canReadLine(); }, 5000));
    EXPECT_EQ(accepted->readLine(), QByteArray("hello\r\n"));
    accepted->write("back\n");
    EXPECT_TRUE(peer.waitFinished(5000)) << peer.failure().toStdString();
}
