// What follows the TCP connect of a plain road until the welcome: a server
// that never speaks, or never welcomes, is timed out and the reconnect rules
// follow; a port that answers in TLS, or closes before a byte, is named as
// one that may expect TLS.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "connection/ServerObjectSupport.h"
#include "connection/server/colServerList.h"

namespace {

// A connection of the registry with a one-second connect time-out, the
// reconnect rules on (one attempt, right away).
struct Deadline {
    ServerTestFolder folder;
    std::shared_ptr<ServerController> controller;
    clsServer *server = nullptr;
    std::unique_ptr<ServerRecorder> rec;
    ScriptedPeer peer;

    Deadline()
    {
        folder.set(QStringLiteral("Main Settings"), QStringLiteral("ReconnectTimeOut"), QStringLiteral("1"));
        folder.set(QStringLiteral("Main Settings"), QStringLiteral("ReconnectServer"), QStringLiteral("1"));
        folder.set(QStringLiteral("Main Settings"), QStringLiteral("ReconnectSeconds"), QStringLiteral("0"));
        folder.set(QStringLiteral("Main Settings"), QStringLiteral("ReconnectTries"), QStringLiteral("1"));
        program().Connections = std::make_shared<colServerList>();
        controller = program().Connections->Add(1);
        server = controller->Server();
        rec = std::make_unique<ServerRecorder>(*server);
    }
    void connect()
    {
        ASSERT_TRUE(peer.listen());
        fillServer(*server, peer.host(), peer.port());
        server->setServerSetting(10, QStringLiteral("velalt"));
        server->SetConnectedState(true);
    }
    int count(const QString &part) const
    {
        int n = 0;
        for (const QString &m : rec->messages)
            n += m.contains(part) ? 1 : 0;
        return n;
    }
};

TEST(RegistrationDeadline, AServerThatDoesNotWelcomeIsTimedOutAndTriedAgain)
{
    const struct {
        const char *name;
        QList<QByteArray> lines; // the server's, after the registration lines
        QString said;            // empty: no time-out
    } cases[] = {
        {"silent", {}, QStringLiteral("* Registration time-out: 127.0.0.1 sent nothing within 1 seconds of connecting")},
        {"speaks, no welcome",
         {":srv NOTICE * :*** Looking up your hostname"},
         QStringLiteral("* Registration time-out: no welcome from 127.0.0.1 within 1 seconds of connecting")},
        {"welcomes", {":srv 001 velnick :Welcome"}, QString()},
        // Both nicks taken: what the registration waits for is the user's nick.
        {"asks for a nick", {":srv 433 * velnick :in use", ":srv 433 * velalt :in use"}, QString()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Deadline d;
        expectRegistration(d.peer);
        for (const QByteArray &line : c.lines) {
            d.peer.sendLine(line);
            if (line.contains(" 433 * velnick "))
                d.peer.expectLine("NICK velalt");
        }
        // The attempt that follows is welcomed, so the deadline is said once.
        if (!c.said.isEmpty())
            expectRegistration(d.peer.expectClose().acceptNext()).sendLine(":srv 001 velnick :Welcome");
        d.connect();
        if (c.said.isEmpty()) {
            ASSERT_TRUE(d.peer.waitFinished(5000)) << d.peer.failure().toStdString();
            // The deadline has passed twice over: a fixed wait shows what did not happen.
            spinEventLoop(2000);
            EXPECT_EQ(d.count(QStringLiteral("time-out")), 0) << d.rec->allMessages().toStdString();
            EXPECT_NE(d.server->ConnectedState(), 0);
            EXPECT_EQ(d.peer.connectionCount(), 1);
            continue;
        }
        // Said once, closed, and one attempt by the rules: the server sees a
        // second registration.
        ASSERT_TRUE(d.peer.waitFinished(10000)) << d.peer.failure().toStdString() << d.rec->allMessages().toStdString();
        EXPECT_EQ(d.count(c.said), 1) << d.rec->allMessages().toStdString();
        EXPECT_EQ(d.count(QStringLiteral("* Attempting to re-connect to 127.0.0.1")), 1);
        EXPECT_EQ(d.rec->closed, 1);
        EXPECT_EQ(d.peer.connectionCount(), 2);
    }
}

// Stopped reconnects stay stopped: the time-out follows the rules, unlike the
// connect time-out's one attempt.
TEST(RegistrationDeadline, AStoppedReconnectStaysStopped)
{
    Deadline d;
    expectRegistration(d.peer).expectClose();
    d.connect();
    d.server->setStopReconnect(true);
    ASSERT_TRUE(d.peer.waitFinished(10000)) << d.peer.failure().toStdString();
    EXPECT_EQ(d.count(QStringLiteral("Registration time-out")), 1);
    spinEventLoop(300);
    EXPECT_EQ(d.count(QStringLiteral("re-connect")), 0) << d.rec->allMessages().toStdString();
    EXPECT_EQ(d.peer.connectionCount(), 1);
    EXPECT_EQ(d.server->ConnectedState(), 0);
}

// A plain connect to a port that speaks TLS: its record is no line for the
// windows, and the close says what the port may expect.
TEST(TlsPortHint, ATlsAnswerOrASilentCloseNamesThePort)
{
    // A TLS alert (fatal, unexpected message) as a TLS server sends it to a
    // client that speaks plain text.
    const QByteArray alert("\x15\x03\x03\x00\x02\x02\x0a", 7);
    const struct {
        const char *name;
        QByteArray sent; // then the server closes
        QString hint;    // empty: none
    } cases[] = {
        {"TLS record", alert + QByteArray(200, '\x17'),
         QStringLiteral("* The server answered in TLS: port %1 of 127.0.0.1 may expect a secure connection (TLS)")},
        {"silent close", {},
         QStringLiteral("* The server closed the connection before sending anything: port %1 of 127.0.0.1 may expect "
                        "a secure connection (TLS)")},
        {"an IRC close", "ERROR :Closing link (too many connections)\r\n", QString()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Deadline d;
        d.folder.set(QStringLiteral("Main Settings"), QStringLiteral("ReconnectServer"), QStringLiteral("0"));
        expectRegistration(d.peer);
        if (!c.sent.isEmpty())
            d.peer.send(c.sent);
        d.peer.close();
        d.connect();
        ASSERT_TRUE(waitFor([&] { return d.rec->closed == 1; }, 5000)) << d.rec->allMessages().toStdString();
        const QString hint = c.hint.isEmpty() ? QString() : c.hint.arg(d.peer.port());
        EXPECT_EQ(d.count(QStringLiteral("may expect a secure connection")), c.hint.isEmpty() ? 0 : 1)
            << d.rec->allMessages().toStdString();
        if (!c.hint.isEmpty()) {
            EXPECT_TRUE(d.rec->messages.contains(hint)) << d.rec->allMessages().toStdString();
            // Nothing of the record reached the parser or the windows.
            EXPECT_TRUE(d.rec->received.isEmpty());
        }
        EXPECT_EQ(d.server->ConnectedState(), 0);
    }
}

// The first bytes may be read by the close itself (a disconnect that finds
// them waiting in the socket): a TLS record is no line there either.
TEST(TlsPortHint, ATlsAnswerFoundByTheCloseIsNoLine)
{
    // A peer of plain sockets: it writes while the client's event loop does
    // not run, so the bytes wait in the kernel for the close to read.
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 1), 0);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length), 0);
    Deadline d;
    d.folder.set(QStringLiteral("Main Settings"), QStringLiteral("ReconnectServer"), QStringLiteral("0"));
    fillServer(*d.server, QStringLiteral("127.0.0.1"), ntohs(address.sin_port));
    d.server->SetConnectedState(true);
    int peer = -1;
    QByteArray got;
    ASSERT_TRUE(waitFor(
        [&] {
            if (peer < 0)
                peer = ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            char buffer[4096];
            const ssize_t n = peer >= 0 ? ::read(peer, buffer, sizeof buffer) : -1;
            if (n > 0)
                got.append(buffer, n);
            return got.contains("USER ");
        },
        5000))
        << got.constData();
    const QByteArray record = QByteArray("\x15\x03\x03\x00\x02\x02\x0a", 7) + "junk\r\n:srv 001 velalt :hi\r\n";
    ASSERT_EQ(::write(peer, record.constData(), size_t(record.size())), record.size());
    // Bytes waiting: the close reads them in later turns.
    d.server->SetConnectedState(false);
    EXPECT_TRUE(waitFor([&] { return d.server->ConnectedState() == 0; }, 10000));
    EXPECT_TRUE(d.rec->received.isEmpty()) << d.rec->received.toHex().constData();
    ::close(peer);
    ::close(listener);
}

} // namespace
