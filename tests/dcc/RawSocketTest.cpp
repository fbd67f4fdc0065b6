// The DCC socket layer against plain QTcpSocket peers on loopback: ids and
// positions of accepted connections, raw bytes both ways (every byte value,
// large arrivals in 8192-byte reads), buffered sends that survive a peer
// that reads late or goes mid-write, closes by reset and by the owner,
// name look-ups, and the direct connection that reads straight into its
// owner's buffer.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QPointer>
#include <QSet>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <memory>
#include <thread>
#include <vector>

#include "core/ErrorLog.h"
#include "dcc/clsConnection.h"
#include "dcc/clsGenericServer.h"
#include "support/HeldPorts.h"
#include "support/LoopProbe.h"
#include "support/RefusingPort.h"
#include "support/TimeBound.h"
#include "support/WaitFor.h"

namespace {

QByteArray everyByte(int repeat)
{
    QByteArray out;
    for (int r = 0; r < repeat; ++r)
        for (int b = 0; b < 256; ++b)
            out.append(char(b));
    return out;
}

struct Listener {
    clsGenericServer server;
    QList<qint32> requests, arrivals, closes;
    Listener()
    {
        QObject::connect(&server, &clsGenericServer::OnConnectRequest, [this](qint32 id) { requests << id; });
        QObject::connect(&server, &clsGenericServer::OnDataArrive, [this](qint32 id) { arrivals << id; });
        QObject::connect(&server, &clsGenericServer::OnClose, [this](qint32 id) { closes << id; });
    }
    // Listens, lets one peer in and accepts it; null when that fails.
    clsConnection *acceptOne(std::unique_ptr<QTcpSocket> &peerSocket)
    {
        if (server.Listen(0, IpAddress::FromV4(0x7f000001)) == 0)
            return nullptr;
        peerSocket = peer();
        if (!waitFor([&] { return !requests.isEmpty(); }, 3000))
            return nullptr;
        return server.Accept(requests.first());
    }
    std::unique_ptr<QTcpSocket> peer()
    {
        auto s = std::make_unique<QTcpSocket>();
        s->connectToHost(QHostAddress::LocalHost, quint16(server.ListenPort()));
        return s;
    }
};

// Linger 0 makes the close a reset (RST), not an orderly FIN.
void resetPeer(QTcpSocket &peer)
{
    ::linger lg{1, 0};
    ::setsockopt(int(peer.socketDescriptor()), SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
    peer.abort();
}

} // namespace

TEST(RawSocket, AcceptedConnectionsKeepTheirOrderAndIds)
{
    Listener l;
    const qint32 listenId = l.server.Listen(0, IpAddress::FromV4(0x7f000001));
    ASSERT_NE(listenId, 0) << l.server.ListenError().toStdString();
    EXPECT_EQ(l.server.Connection(5), nullptr);
    l.server.CloseAll(); // only the listener: nothing else to close
    EXPECT_EQ(l.server.ListenSocket(), 0);
    EXPECT_FALSE(l.server.IsListening());

    ASSERT_NE(l.server.Listen(0, IpAddress::FromV4(0x7f000001)), 0);
    auto a = l.peer();
    auto b = l.peer();
    ASSERT_TRUE(waitFor([&] { return l.requests.size() >= 1; }, 3000));
    clsConnection *first = l.server.Accept(l.server.ListenSocket());
    ASSERT_TRUE(first);
    ASSERT_TRUE(waitFor([&] { return l.server.Accept(l.server.ListenSocket()) != nullptr; }, 3000));
    ASSERT_EQ(l.server.ConnectionCount(), 2);
    clsConnection *second = l.server.Connection(-2);
    EXPECT_EQ(l.server.Connection(-1), first);
    EXPECT_NE(first->Socket(), second->Socket());
    EXPECT_EQ(l.server.Connection(second->Socket()), second);
    EXPECT_EQ(l.server.Connection(-1)->RemoteIP(), "127.0.0.1");
    EXPECT_GT(l.server.Connection(-1)->RemotePort(), 0);
    EXPECT_EQ(first->LocalPort(), l.server.ListenPort());
    try {
        l.server.Connection(-3);
        ADD_FAILURE() << "no third connection";
    } catch (const RuntimeError &e) {
        EXPECT_EQ(e.number(), 9);
    }
    // Accept on an id that is not the listener's takes nothing.
    EXPECT_EQ(l.server.Accept(l.server.ListenSocket() + 100), nullptr);

    l.server.StopListening();
    EXPECT_NE(l.server.ListenSocket(), 0);
    QTcpSocket late;
    late.connectToHost(QHostAddress::LocalHost, quint16(first->LocalPort()));
    EXPECT_FALSE(late.waitForConnected(2000)) << "a stopped listener takes no one";

    l.server.CloseAll();
    EXPECT_EQ(l.server.ConnectionCount(), 0);
    EXPECT_TRUE(waitFor([&] { return a->state() == QAbstractSocket::UnconnectedState; }, 3000));
}

TEST(RawSocket, BytesTravelUnchangedInBothDirections)
{
    Listener l;
    std::unique_ptr<QTcpSocket> peer;
    clsConnection *c = l.acceptOne(peer);
    ASSERT_TRUE(c);

    // 20 KiB with every byte value arrives in reads of at most 8192 bytes,
    // the data event repeating while the owner takes them.
    const QByteArray sent = everyByte(80);
    QByteArray got;
    int biggest = 0;
    QObject::connect(&l.server, &clsGenericServer::OnDataArrive, [&](qint32 id) {
        QByteArray chunk;
        if (clsConnection *from = l.server.Connection(id); from && from->Recv(chunk) > 0) {
            got += chunk;
            biggest = std::max(biggest, int(chunk.size()));
        }
    });
    peer->write(sent);
    ASSERT_TRUE(waitFor([&] { return got.size() >= sent.size(); }, 5000)) << got.size();
    EXPECT_EQ(got, sent);
    EXPECT_LE(biggest, 8192);

    // 4 MiB queued at once while the peer does not read: the kernel takes
    // part, the rest waits in the queue and goes out as the peer reads, each
    // step reported; nothing is lost.
    QByteArray big;
    for (int i = 0; i < 16384; ++i)
        big += everyByte(1);
    qint64 progress = 0;
    QObject::connect(c, &clsConnection::SendProgress, [&](qint32, qint64 count) { progress += count; });
    peer->setReadBufferSize(1024);
    EXPECT_EQ(c->Send(big), big.size());
    spinEventLoop(50);
    const qint64 queued = c->BytesQueued();
    EXPECT_GT(queued, 0);
    EXPECT_LT(queued, big.size());
    EXPECT_EQ(c->Send("tail"), 4);
    EXPECT_EQ(c->BytesQueued(), queued + 4);
    big += "tail";
    peer->setReadBufferSize(0);
    QByteArray received;
    ASSERT_TRUE(waitFor(
        [&] {
            received += peer->readAll();
            return received.size() >= big.size();
        },
        10000))
        << received.size();
    EXPECT_EQ(received, big);
    EXPECT_TRUE(waitFor([&] { return c->BytesQueued() == 0; }, 3000));
    EXPECT_EQ(progress, queued + 4);
}

TEST(RawSocket, APeerResetStillReportsTheClose)
{
    Listener l;
    std::unique_ptr<QTcpSocket> peer;
    clsConnection *c = l.acceptOne(peer);
    ASSERT_TRUE(c);
    const qint32 id = c->Socket();
    // Data sent just before the reset is handed over before the close.
    QByteArray got;
    QObject::connect(c, &clsConnection::DataArrive, [&] {
        QByteArray chunk;
        while (c->Recv(chunk) > 0)
            got += chunk;
    });
    peer->write("last words\n");
    peer->flush();
    ASSERT_TRUE(waitFor([&] { return got == "last words\n"; }, 3000));
    resetPeer(*peer);
    ASSERT_TRUE(waitFor([&] { return l.closes.contains(id); }, 3000));
    EXPECT_EQ(l.closes.count(id), 1);
    EXPECT_EQ(c->Send("x"), -1);

    c->CloseSocket();
    EXPECT_EQ(c->Socket(), 0);
    EXPECT_EQ(c->RemotePort(), -1);
    EXPECT_EQ(c->RemoteIP(), "-1");
}

TEST(RawSocket, ARefusedConnectEndsWithErrorAndClose)
{
    const RefusingPort refusing;
    ASSERT_NE(refusing.port(), 0);
    const quint16 closedPort = refusing.port();
    for (const auto mode : {clsConnection::ReadMode::Buffered, clsConnection::ReadMode::Direct}) {
        SCOPED_TRACE(int(mode));
        std::unique_ptr<clsConnection> c(
            clsConnection::ConnectTo(QStringLiteral("127.0.0.1"), closedPort, 7, nullptr, mode));
        int errors = 0, closes = 0, connects = 0;
        QObject::connect(c.get(), &clsConnection::Error, [&](qint32, int number, const QString &text) {
            ++errors;
            // The file window shows these as "Error #0-Connection refused".
            EXPECT_EQ(number, 0);
            EXPECT_EQ(text, QStringLiteral("Connection refused"));
        });
        QObject::connect(c.get(), &clsConnection::Closed, [&](qint32 id) {
            EXPECT_EQ(id, 7);
            ++closes;
        });
        QObject::connect(c.get(), &clsConnection::Connected, [&] { ++connects; });
        ASSERT_TRUE(waitFor([&] { return closes > 0; }, 5000));
        EXPECT_EQ(errors, 1);
        EXPECT_EQ(connects, 0);
        spinEventLoop(50);
        EXPECT_EQ(closes, 1);
    }
}

TEST(RawSocket, ADirectConnectionHandsOverEveryByteBeforeThePeersClose)
{
    // The peer sends a stream with every byte value, an acknowledgement-
    // sized answer comes back, and it closes at once: the owner, taking a
    // little per event into the one buffer it keeps, still gets all of it,
    // in order, before the close, which comes once.
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    const QByteArray sent = everyByte(800);
    QByteArray answers;
    QPointer<QTcpSocket> peer;
    QObject::connect(&server, &QTcpServer::newConnection, [&] {
        peer = server.nextPendingConnection();
        QObject::connect(peer, &QTcpSocket::readyRead, [&] { answers += peer->readAll(); });
    });
    std::unique_ptr<clsConnection> c(clsConnection::ConnectTo(QStringLiteral("127.0.0.1"), server.serverPort(), 4,
                                                              nullptr, clsConnection::ReadMode::Direct));
    QByteArray buffer, got;
    buffer.reserve(4096);
    QSet<const char *> places;
    int closes = 0;
    bool dataAfterClose = false;
    QObject::connect(c.get(), &clsConnection::DataArrive, [&] {
        if (closes > 0)
            dataAfterClose = true;
        if (c->RecvBlock(buffer, 4096) > 0) {
            got.append(buffer.constData(), buffer.size());
            places << buffer.constData();
        }
    });
    QObject::connect(c.get(), &clsConnection::Closed, [&] { ++closes; });
    ASSERT_TRUE(waitFor([&] { return c->IsConnected() && peer; }, 3000));
    const QByteArray ackLike("\x00\x01\x02\x03", 4);
    EXPECT_EQ(c->Send(ackLike), 4);
    ASSERT_TRUE(waitFor([&] { return answers.size() == 4; }, 3000));
    EXPECT_EQ(answers, ackLike);
    peer->write(sent);
    peer->disconnectFromHost();
    ASSERT_TRUE(waitFor([&] { return closes > 0; }, 5000)) << got.size();
    EXPECT_EQ(got, sent);
    EXPECT_FALSE(dataAfterClose);
    EXPECT_EQ(places.size(), 1);
    QByteArray after;
    EXPECT_EQ(c->RecvBlock(after, 4096), -1);
    EXPECT_EQ(c->Send("x"), -1);
    spinEventLoop(50);
    EXPECT_EQ(closes, 1);
}

TEST(RawSocket, ListenReportsABusyPortAndRefusesOutOfRangePorts)
{
    QTcpServer taken;
    ASSERT_TRUE(taken.listen(QHostAddress::AnyIPv4, 0));
    clsGenericServer s;
    EXPECT_EQ(s.Listen(taken.serverPort()), 0);
    EXPECT_EQ(s.ListenError(), QStringLiteral("The bound address is already in use"));
    EXPECT_EQ(s.ListenSocket(), 0);
    EXPECT_FALSE(s.IsListening());
    for (const qint32 bad : {65536, -1, 70000}) {
        try {
            s.Listen(bad);
            ADD_FAILURE() << bad;
        } catch (const RuntimeError &e) {
            EXPECT_EQ(e.number(), 6) << bad;
        }
    }
}

// Ports another program has, as a listener or as a connection's source
// port, are passed over; the walk's end, or a refusal of another kind,
// reports why the first port could not listen.
TEST(RawSocket, ListenFirstFreePassesOverPortsInUse)
{
    QTcpServer taken;
    ASSERT_TRUE(taken.listen(QHostAddress::AnyIPv4, 0));
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, taken.serverPort());
    ASSERT_TRUE(client.waitForConnected(5000));
    const qint32 listening = taken.serverPort(), source = client.localPort();
    const HeldPorts held;
    const qint32 free = held.port();
    const IpAddress any = IpAddress::FromV4(0), elsewhere = IpAddress::FromV4(0xc0000201); // 192.0.2.1
    const struct {
        const char *name;
        qint32 first;
        QList<qint32> then;
        IpAddress address;
        qint32 listensOn; // 0: fails
        int asked;        // calls for a next port
        const char *error;
    } cases[] = {
        {"taken, then free", listening, {source, listening, free, 1}, any, free, 3, ""},
        {"all taken", source, {listening, source}, any, 0, 3, "The bound address is already in use"},
        {"free at once", free, {1}, any, free, 0, ""},
        {"another refusal", listening, {free}, elsewhere, 0, 0, "The address is not available"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        clsGenericServer s;
        QList<qint32> heard;
        QObject::connect(&s, &clsGenericServer::OnListen, [&](qint32 id) { heard << id; });
        int asked = 0;
        s.ListenFirstFree(
            c.first,
            [&]() -> std::optional<qint32> {
                const int at = asked++;
                return at < c.then.size() ? std::optional<qint32>(c.then[at]) : std::nullopt;
            },
            c.address);
        ASSERT_TRUE(waitFor([&] { return !heard.isEmpty(); }, 5000));
        EXPECT_EQ(asked, c.asked);
        EXPECT_EQ(s.ListenPort(), c.listensOn);
        EXPECT_EQ(heard.constFirst() != 0, c.listensOn != 0);
        EXPECT_EQ(heard.constFirst(), s.ListenSocket());
        EXPECT_EQ(s.ListenError(), QString::fromLatin1(c.error));
        if (c.listensOn) {
            QTcpSocket peer;
            peer.connectToHost(QHostAddress::LocalHost, quint16(c.listensOn));
            EXPECT_TRUE(peer.waitForConnected(5000));
            EXPECT_TRUE(waitFor([&] { return s.Accept(s.ListenSocket()) != nullptr; }, 5000));
        }
        EXPECT_TRUE(drainPostedEvents());
        EXPECT_EQ(heard.size(), 1);
    }
}

// A walk over a wide range that is all taken lets the event loop turn, and
// ends unreported when the listener stops.
TEST(RawSocket, ALongListenWalkLetsTheLoopTurn)
{
    QTcpServer taken;
    ASSERT_TRUE(taken.listen(QHostAddress::AnyIPv4, 0));
    const HeldPorts held;
    constexpr int Taken = 200000;
    for (const bool stop : {false, true}) {
        SCOPED_TRACE(stop ? "stopped" : "to the end");
        clsGenericServer s;
        QList<qint32> heard;
        QObject::connect(&s, &clsGenericServer::OnListen, [&](qint32 id) { heard << id; });
        int asked = 0, turns = 0;
        QTimer ticks;
        QObject::connect(&ticks, &QTimer::timeout, [&] { ++turns; });
        ticks.start(0);
        s.ListenFirstFree(taken.serverPort(), [&]() -> std::optional<qint32> {
            ++asked;
            return asked <= Taken ? taken.serverPort() : held.port();
        });
        if (stop) {
            ASSERT_TRUE(waitFor([&] { return turns > 0; }, 5000));
            ASSERT_TRUE(heard.isEmpty()) << "the walk did not yield";
            s.StopListening();
            const int at = asked;
            EXPECT_TRUE(drainPostedEvents());
            spinEventLoop(20);
            EXPECT_EQ(asked, at);
            EXPECT_TRUE(heard.isEmpty());
            EXPECT_FALSE(s.IsListening());
            continue;
        }
        ASSERT_TRUE(waitFor([&] { return !heard.isEmpty(); }, 120000)) << asked;
        EXPECT_EQ(asked, Taken + 1);
        EXPECT_EQ(s.ListenPort(), held.port());
        // The timer ran between the walk's steps, not only after it.
        EXPECT_GT(turns, 1);
    }
}

TEST(RawSocket, PortAndWordConversions)
{
    const struct {
        qint64 in;
        qint16 out;
    } toInteger[] = {{0, 0}, {32767, 32767}, {32768, -32768}, {65535, -1}};
    for (const auto &c : toInteger)
        EXPECT_EQ(UnsignedToInteger(c.in), c.out) << c.in;
    for (const qint64 bad : {65536LL, -1LL})
        EXPECT_THROW(UnsignedToInteger(bad), RuntimeError) << bad;
    EXPECT_EQ(IntegerToUnsigned(-1), 65535);
    EXPECT_EQ(IntegerToUnsigned(-32768), 32768);
    EXPECT_EQ(IntegerToUnsigned(5), 5);
    EXPECT_EQ(HiWord(-1), 65535);
    EXPECT_EQ(HiWord(0x12345678), 0x1234);
}

TEST(RawSocket, BlockReadsFillTheCallersBufferInPlace)
{
    Listener l;
    std::unique_ptr<QTcpSocket> peer;
    clsConnection *c = l.acceptOne(peer);
    ASSERT_TRUE(c);
    // A file stream's reads land in the one buffer the owner keeps: no read
    // allocates, and every byte arrives in order.
    const QByteArray sent = everyByte(1024);
    QByteArray buffer, got;
    buffer.reserve(64 * 1024);
    QSet<const char *> places;
    QObject::connect(c, &clsConnection::DataArrive, [&] {
        if (c->RecvBlock(buffer, 64 * 1024) > 0) {
            got.append(buffer.constData(), buffer.size());
            places << buffer.constData();
        }
    });
    for (int i = 0; i < 8; ++i) {
        peer->write(sent.mid(i * sent.size() / 8, sent.size() / 8));
        peer->flush();
        spinEventLoop(5);
    }
    ASSERT_TRUE(waitFor([&] { return got.size() >= sent.size(); }, 5000)) << got.size();
    EXPECT_EQ(got, sent);
    EXPECT_EQ(places.size(), 1);
}

TEST(RawSocket, APeerThatGoesMidWriteEndsTheConnectionQuietly)
{
    // The peer resets while megabytes still wait for it: no SIGPIPE, no
    // error, one close, and later sends are refused.
    Listener l;
    std::unique_ptr<QTcpSocket> peer;
    clsConnection *c = l.acceptOne(peer);
    ASSERT_TRUE(c);
    const qint32 id = c->Socket();
    int errors = 0;
    QObject::connect(c, &clsConnection::Error, [&] { ++errors; });
    const QByteArray block(1024 * 1024, 'x');
    for (int i = 0; i < 8; ++i)
        ASSERT_EQ(c->Send(block), block.size());
    spinEventLoop(20);
    resetPeer(*peer);
    // Keep writing into the reset connection until it is seen.
    ASSERT_TRUE(waitFor(
        [&] {
            c->Send(block);
            return l.closes.contains(id);
        },
        5000));
    spinEventLoop(50);
    EXPECT_EQ(l.closes.count(id), 1);
    EXPECT_EQ(errors, 0);
    EXPECT_FALSE(c->IsConnected());
    EXPECT_EQ(c->Send("x"), -1);
    EXPECT_EQ(c->BytesQueued(), 0);
}

TEST(RawSocket, WhatWasQueuedBeforeTheOwnersCloseStillArrives)
{
    // The owner closes and drops the connection while the peer reads
    // nothing yet: every queued byte still reaches the peer, then its end.
    Listener l;
    std::unique_ptr<QTcpSocket> peer;
    clsConnection *c = l.acceptOne(peer);
    ASSERT_TRUE(c);
    const QByteArray sent = everyByte(64 * 1024);
    peer->setReadBufferSize(1024);
    ASSERT_EQ(c->Send(sent), sent.size());
    spinEventLoop(20);
    ASSERT_GT(c->BytesQueued(), 0);
    l.server.CloseAll();
    peer->setReadBufferSize(0);
    EXPECT_EQ(l.server.ConnectionCount(), 0);
    QByteArray received;
    ASSERT_TRUE(waitFor(
        [&] {
            received += peer->readAll();
            return peer->state() == QAbstractSocket::UnconnectedState;
        },
        10000))
        << received.size();
    received += peer->readAll();
    EXPECT_EQ(received.size(), sent.size());
    EXPECT_EQ(received, sent);
}

TEST(RawSocket, AHostNameIsLookedUpAndEachAddressTriedInTurn)
{
    // "localhost" comes from the hosts file (no query leaves the machine);
    // the listener takes IPv4 only, so an IPv6 answer listed first is
    // refused and the next address connects.
    Listener l;
    ASSERT_NE(l.server.Listen(0, IpAddress::FromV4(0x7f000001)), 0);
    std::unique_ptr<clsConnection> c(
        clsConnection::ConnectTo(QStringLiteral("localhost"), quint16(l.server.ListenPort()), 3));
    int errors = 0;
    bool connected = false;
    QObject::connect(c.get(), &clsConnection::Error, [&] { ++errors; });
    QObject::connect(c.get(), &clsConnection::Connected, [&](qint32 id) {
        EXPECT_EQ(id, 3);
        connected = true;
    });
    ASSERT_TRUE(waitFor([&] { return connected; }, 5000));
    EXPECT_EQ(errors, 0);
    EXPECT_EQ(c->RemoteIP(), "127.0.0.1");
    EXPECT_EQ(c->RemotePort(), l.server.ListenPort());
    EXPECT_EQ(c->LocalIP(), "127.0.0.1");
    EXPECT_GT(c->LocalPort(), 0);
    ASSERT_TRUE(waitFor([&] { return !l.requests.isEmpty(); }, 3000));
    clsConnection *in = l.server.Accept(l.requests.first());
    ASSERT_TRUE(in);
    EXPECT_EQ(in->RemotePort(), c->LocalPort());
    QByteArray got;
    QObject::connect(in, &clsConnection::DataArrive, [&] {
        QByteArray chunk;
        while (in->Recv(chunk) > 0)
            got += chunk;
    });
    EXPECT_EQ(c->Send("hello"), 5);
    EXPECT_TRUE(waitFor([&] { return got == "hello"; }, 3000));
}

namespace {

int rawOpenDescriptors()
{
    return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size());
}

// A raw loopback client for peers that must run beside the event loop.
int rawLoopbackConnect(quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr *>(&to), sizeof to) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

TEST(RawSocket, ManyPeersAtOnceNeverAcceptedLeaveNoDescriptorOpen)
{
    const int before = rawOpenDescriptors();
    std::vector<int> peers;
    {
        Listener l;
        ASSERT_NE(l.server.Listen(0, IpAddress::FromV4(0x7f000001)), 0);
        for (int i = 0; i < 100; ++i) {
            const int fd = rawLoopbackConnect(quint16(l.server.ListenPort()));
            ASSERT_GE(fd, 0);
            peers.push_back(fd);
        }
        // The listener takes a bounded number and leaves the rest waiting.
        ASSERT_TRUE(waitFor([&] { return l.requests.size() >= 30; }, 3000));
        spinEventLoop(50);
        EXPECT_EQ(l.requests.size(), 30);
        l.server.CloseAll();
    }
    // Every peer sees its end, taken or still waiting in the kernel.
    for (const int fd : peers) {
        char byte = 0;
        timeval tv{3, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        EXPECT_LE(::recv(fd, &byte, 1, 0), 0);
        ::close(fd);
    }
    spinEventLoop(20);
    EXPECT_EQ(rawOpenDescriptors(), before);
}

TEST(RawSocket, APeerFloodingAfterTheOwnersCloseDoesNotHoldTheEventLoop)
{
    // The owner closes right after a send (queued, or taken by the kernel
    // whole) while the peer keeps sending and never closes: the peer still
    // gets every byte and the end, and the rest of the program keeps turning.
    Listener l;
    ASSERT_NE(l.server.Listen(0, IpAddress::FromV4(0x7f000001)), 0);
    const int peer = rawLoopbackConnect(quint16(l.server.ListenPort()));
    ASSERT_GE(peer, 0);
    ASSERT_TRUE(waitFor([&] { return !l.requests.isEmpty(); }, 3000));
    clsConnection *c = l.server.Accept(l.requests.first());
    ASSERT_TRUE(c);
    timeval wait{0, 100 * 1000};
    ::setsockopt(peer, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    ::setsockopt(peer, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
    std::atomic<bool> stop{false};
    std::atomic<qint64> received{0};
    std::atomic<bool> ended{false};
    std::thread reader([&] {
        char sink[65536];
        while (!stop) {
            const ssize_t n = ::recv(peer, sink, sizeof sink, 0);
            if (n > 0)
                received += n;
            else if (n == 0)
                break;
        }
        ended = true;
    });
    // It stops on its own, so a held loop shows as a late test, not a hung one.
    std::thread flooder([&] {
        const std::vector<char> block(256 * 1024, 'f');
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(6);
        while (!stop && std::chrono::steady_clock::now() < until)
            if (::send(peer, block.data(), block.size(), MSG_NOSIGNAL) < 0 && errno != EAGAIN)
                return;
    });
    const QByteArray queued(4 * 1024 * 1024, 'q');
    ASSERT_EQ(c->Send(queued), queued.size());
    l.server.CloseAll();
    // A loop held by the flood shows as a long gap between ticks: its own
    // part, less the time the loop's thread waited for a core (the flood's
    // threads and a busy machine take cores; a held loop does not wait for
    // one).
    QElapsedTimer sinceTick;
    sinceTick.start();
    qint64 waitedAtTick = ThreadCoreWaitMs();
    qint64 longestGap = 0;
    int ticks = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        ++ticks;
        const qint64 waited = ThreadCoreWaitMs();
        longestGap = std::max(longestGap, LessCoreWait(sinceTick.restart(), waitedAtTick, waited));
        waitedAtTick = waited;
    });
    tick.start(50);
    const bool done = waitFor([&] { return ended && ticks >= 20; }, 60000);
    stop = true;
    flooder.join();
    reader.join();
    ::close(peer);
    EXPECT_TRUE(done) << ticks;
    // A held loop shows as a gap as long as the 6 s flood.
    EXPECT_TRUE(TookLessThan("the longest own gap between 50 ms ticks under the flood", longestGap, 52, 3000));
    EXPECT_EQ(received.load(), queued.size());
}
