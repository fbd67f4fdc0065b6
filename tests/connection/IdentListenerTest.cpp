// The ident listener on a port the test holds for it: which queries get a user name,
// which get the error reply, and who reports them.
#include <QTcpServer>
#include <QTcpSocket>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include <cstdlib>
#include <unistd.h>

#include "connection/server/IdentListener.h"
#include "connection/ServerObjectSupport.h"
#include "connection/server/colServerList.h"
#include "support/HeldPorts.h"
#include "support/ScriptedPeer.h"
#include "support/WaitFor.h"

namespace {

// Sends one query to the ident port and returns the reply; the listener
// closes the connection after it.
QByteArray ask(quint16 identPort, const QByteArray &query, bool *closed = nullptr,
               const QHostAddress &from = QHostAddress())
{
    QTcpSocket s;
    if (!from.isNull() && !s.bind(from))
        return "<cannot bind>";
    s.connectToHost(QHostAddress::LocalHost, identPort);
    if (!waitFor([&] { return s.state() == QAbstractSocket::ConnectedState; }, 3000))
        return "<no connection>";
    s.write(query);
    QByteArray reply;
    waitFor(
        [&] {
            reply += s.readAll();
            return s.state() == QAbstractSocket::UnconnectedState;
        },
        3000);
    reply += s.readAll();
    if (closed)
        *closed = s.state() == QAbstractSocket::UnconnectedState;
    return reply;
}

// A connection to a scripted server, its ident listener on a free port.
struct Identified {
    ScriptedPeer peer;
    clsServer &server;
    ServerRecorder rec{server};

    explicit Identified(clsServer &s, const QString &ident, quint16 identPort) : server(s)
    {
        expectRegistration(peer);
        if (!peer.listen())
            return;
        fillServer(server, peer.host(), peer.port(), QStringLiteral("n"), ident);
        server.setIdentPort(identPort);
        server.SetConnectedState(true);
        peer.waitFinished(5000);
    }
    QByteArray pair() const
    {
        return QByteArray::number(server.serverLocalPort()) + ", " + QByteArray::number(server.serverPeerPort());
    }
};

TEST(IdentListener, AnswersOnlyThePortPairOfALiveConnection)
{
    ServerTestFolder folder;
    const HeldPorts held;
    const quint16 port = held.port();
    clsServer s;
    Identified c(s, QStringLiteral("velident"), port);
    ASSERT_TRUE(c.peer.finished()) << c.peer.failure().toStdString();
    ASSERT_TRUE(s.identListening());
    const QByteArray L = QByteArray::number(s.serverLocalPort()), P = QByteArray::number(s.serverPeerPort());
    struct Case {
        QByteArray query;
        QByteArray reply;
    } cases[] = {
        {L + ", " + P + "\r\n", L + ", " + P + " : USERID : UNIX : velident\r\n"},
        {L + " , " + P + "\r\n", L + ", " + P + " : USERID : UNIX : velident\r\n"},
        // No blank after the comma is still a valid query.
        {L + "," + P + "\n", L + ", " + P + " : USERID : UNIX : velident\r\n"},
        // Ports that are not ours, or swapped, name no user.
        {P + ", " + L + "\r\n", P + ", " + L + " : ERROR : NO-USER\r\n"},
        {L + ", 1\r\n", L + ", 1 : ERROR : NO-USER\r\n"},
        {"x, y\r\n", "0, 0 : ERROR : INVALID-PORT\r\n"},
        {L + ", 70000\r\n", "0, 0 : ERROR : INVALID-PORT\r\n"},
        // Not a port pair at all.
        {"hello\r\n", "0, 0 : ERROR : INVALID-PORT\r\n"},
        {"\r\n", "0, 0 : ERROR : INVALID-PORT\r\n"},
    };
    for (const Case &cs : cases) {
        bool closed = false;
        EXPECT_EQ(ask(port, cs.query, &closed), cs.reply) << cs.query.toStdString();
        EXPECT_TRUE(closed);
    }
    // The answered queries were reported by this connection.
    const QString reply = QString::fromLatin1(L + ", " + P + " : USERID : UNIX : velident");
    EXPECT_EQ(c.rec.messages.count(QStringLiteral("*** Ident Request from 127.0.0.1")), 3);
    EXPECT_EQ(c.rec.messages.count(QStringLiteral("*** Sent Ident Reply : ") + reply), 3);
}

// The right port pair asked from another machine than the connection's
// server names nobody.
TEST(IdentListener, RightPortsFromAnotherAddressNameNoUser)
{
    ServerTestFolder folder;
    const HeldPorts held;
    const quint16 port = held.port();
    clsServer s;
    Identified c(s, QStringLiteral("velident"), port);
    ASSERT_TRUE(s.identListening());
    EXPECT_EQ(ask(port, c.pair() + "\r\n", nullptr, QHostAddress(QStringLiteral("127.0.0.2"))),
              c.pair() + " : ERROR : NO-USER\r\n");
    EXPECT_TRUE(c.rec.messages.isEmpty());
}

// Every address is listened on: a query over IPv6 is answered too (the
// connection's server is an IPv4 peer, so it names nobody).
TEST(IdentListener, QueriesOverIPv6AreAnswered)
{
    ServerTestFolder folder;
    const HeldPorts held;
    const quint16 port = held.port();
    clsServer s;
    Identified c(s, QStringLiteral("velident"), port);
    ASSERT_TRUE(s.identListening());
    QTcpSocket v6;
    v6.connectToHost(QHostAddress::LocalHostIPv6, port);
    ASSERT_TRUE(waitFor([&] { return v6.state() == QAbstractSocket::ConnectedState; }, 3000))
        << v6.errorString().toStdString();
    v6.write(c.pair() + "\r\n");
    QByteArray reply;
    EXPECT_TRUE(waitFor(
        [&] {
            reply += v6.readAll();
            return v6.state() == QAbstractSocket::UnconnectedState;
        },
        3000));
    reply += v6.readAll();
    EXPECT_EQ(reply, c.pair() + " : ERROR : NO-USER\r\n");
}

// Silent connections hold a query slot each; those beyond the limit are
// closed as they arrive, and a slot given back takes a query again.
TEST(IdentListener, SilentConnectionsBeyondTheLimitAreClosedAtOnce)
{
    ServerTestFolder folder;
    const HeldPorts held;
    const quint16 port = held.port();
    clsServer s;
    Identified c(s, QStringLiteral("velident"), port);
    ASSERT_TRUE(s.identListening());
    std::vector<std::unique_ptr<QTcpSocket>> silent;
    for (int i = 0; i < IdentListener::MaxOpenQueries + 4; ++i) {
        silent.push_back(std::make_unique<QTcpSocket>());
        silent.back()->connectToHost(QHostAddress::LocalHost, port);
        // One at a time, so that the first ones are the ones held (the
        // others may be closed as soon as they are connected).
        ASSERT_TRUE(waitFor(
            [&] {
                const auto state = silent.back()->state();
                return state == QAbstractSocket::ConnectedState || state == QAbstractSocket::UnconnectedState;
            },
            3000));
        spinEventLoop(10);
    }
    const auto open = [&] {
        return std::count_if(silent.begin(), silent.end(),
                             [](const auto &q) { return q->state() == QAbstractSocket::ConnectedState; });
    };
    ASSERT_TRUE(waitFor([&] { return open() == IdentListener::MaxOpenQueries; }, 3000)) << open();
    // Well inside the query deadline, the held ones stay.
    spinEventLoop(200);
    EXPECT_EQ(open(), IdentListener::MaxOpenQueries);
    silent.front()->abort();
    spinEventLoop(100);
    bool closed = false;
    EXPECT_EQ(ask(port, c.pair() + "\r\n", &closed), c.pair() + " : USERID : UNIX : velident\r\n");
    EXPECT_TRUE(closed);
}

TEST(IdentListener, QueryWithoutLineEndIsDroppedAtTheSizeLimit)
{
    ServerTestFolder folder;
    const HeldPorts held;
    const quint16 port = held.port();
    clsServer s;
    Identified c(s, QStringLiteral("velident"), port);
    ASSERT_TRUE(s.identListening());
    bool closed = false;
    EXPECT_EQ(ask(port, QByteArray(IdentListener::MaxQueryBytes + 10, '1'), &closed), QByteArray());
    EXPECT_TRUE(closed);
}

TEST(IdentListener, ListenerOfOneConnectionAnswersForAnotherWithItsIdent)
{
    ServerTestFolder folder;
    program().Connections = std::make_shared<colServerList>();
    auto &list = *program().Connections;
    const HeldPorts held;
    const quint16 port = held.port();
    clsServer *a = list.Add(1)->Server();
    clsServer *b = list.Add(2)->Server();
    Identified first(*a, QStringLiteral("identa"), port);
    Identified second(*b, QStringLiteral("identb"), port); // cannot listen: a holds the port
    ASSERT_TRUE(a->identListening());
    EXPECT_FALSE(b->identListening());
    // b says nothing about it: a's listener serves it.
    EXPECT_FALSE(second.rec.messageContains(QStringLiteral("Ident server not started")));

    EXPECT_EQ(ask(port, second.pair() + "\r\n"), second.pair() + " : USERID : UNIX : identb\r\n");
    EXPECT_EQ(second.rec.messages,
              (QStringList{QStringLiteral("** Ident Request from 127.0.0.1"),
                           QStringLiteral("** Sent Ident Reply : ") + QString::fromLatin1(second.pair()) +
                               QStringLiteral(" : USERID : UNIX : identb")}));
    EXPECT_FALSE(first.rec.messageContains(QStringLiteral("Ident")));

    EXPECT_EQ(ask(port, first.pair() + "\r\n"), first.pair() + " : USERID : UNIX : identa\r\n");
    EXPECT_TRUE(first.rec.messageContains(QStringLiteral("*** Ident Request from 127.0.0.1")));
    program().Connections.reset();
}

TEST(IdentListener, FailedBindIsReportedOnceAndTheConnectGoesOn)
{
    ServerTestFolder folder;
    QTcpServer holder;
    ASSERT_TRUE(holder.listen(QHostAddress::Any, 0));
    clsServer s;
    for (int attempt = 0; attempt < 2; ++attempt) {
        Identified c(s, QStringLiteral("velident"), holder.serverPort());
        EXPECT_TRUE(c.peer.finished()) << c.peer.failure().toStdString();
        EXPECT_EQ(s.ConnectedState(), 2);
        const int reports = c.rec.messages.count(QStringLiteral("* Ident server not started: port %1 could not be "
                                                                 "opened (%2); connecting without ident")
                                                      .arg(holder.serverPort())
                                                      .arg(QStringLiteral("The bound address is already in use")));
        EXPECT_EQ(reports, attempt == 0 ? 1 : 0) << c.rec.allMessages().toStdString();
        EXPECT_FALSE(s.identListening());
        s.SetConnectedState(false);
    }
}

// Port 113 as a user who may not open it. Run as the administrator, the
// test drops to another user for the moment the port is opened.
class NotAdministrator {
public:
    NotAdministrator() : m_dropped(::geteuid() == 0 && ::seteuid(65534) == 0) {}
    ~NotAdministrator()
    {
        if (m_dropped && ::seteuid(0) != 0)
            std::abort();
    }
    NotAdministrator(const NotAdministrator &) = delete;
    NotAdministrator &operator=(const NotAdministrator &) = delete;
    bool ok() const { return ::geteuid() != 0; }

private:
    bool m_dropped;
};

TEST(IdentListener, APortThisUserMayNotOpenIsDeniedNotAFault)
{
    ServerTestFolder folder;
    clsServer s;
    IdentListener listener(&s);
    QString error;
    bool listened = true;
    {
        NotAdministrator user;
        ASSERT_TRUE(user.ok());
        listened = listener.listen(113, &error);
    }
    EXPECT_FALSE(listened);
    EXPECT_TRUE(listener.lastFailureWasDenied());
    EXPECT_EQ(error, QStringLiteral("The address is protected"));
    // A port in use is a fault of another kind.
    QTcpServer holder;
    ASSERT_TRUE(holder.listen(QHostAddress::Any, 0));
    EXPECT_FALSE(listener.listen(holder.serverPort(), &error));
    EXPECT_FALSE(listener.lastFailureWasDenied());
}

// Every connect of every connection tries the port; the console says once a
// run, in the colour of the connect lines, that it goes on without ident.
TEST(IdentListener, ADeniedPortIsSaidOnceARunInTheConnectColour)
{
    ServerTestFolder folder;
    struct Line {
        QString text;
        int slot;
    };
    QList<Line> lines;
    clsServer first, second;
    for (clsServer *s : {&first, &second})
        QObject::connect(s, &clsServer::ConsoleText, [&](const QString &text, int slot) { lines.append({text, slot}); });
    for (clsServer *s : {&first, &first, &second}) {
        ScriptedPeer peer;
        expectRegistration(peer);
        ASSERT_TRUE(peer.listen());
        fillServer(*s, peer.host(), peer.port());
        s->setIdentPort(113);
        {
            NotAdministrator user;
            ASSERT_TRUE(user.ok());
            s->SetConnectedState(true);
        }
        EXPECT_TRUE(peer.waitFinished(5000)) << peer.failure().toStdString();
        EXPECT_EQ(s->ConnectedState(), 2);
        EXPECT_FALSE(s->identListening());
        s->SetConnectedState(false);
    }
    QList<Line> ident;
    for (const Line &l : std::as_const(lines))
        if (l.text.contains(QStringLiteral("Ident")))
            ident.append(l);
    ASSERT_EQ(ident.size(), 1);
    EXPECT_EQ(ident[0].text, QStringLiteral("* Ident server not started: only the administrator may open port 113 "
                                             "here; connecting without ident"));
    EXPECT_EQ(ident[0].slot, 18);
}

TEST(IdentListener, DisconnectClosesTheListener)
{
    ServerTestFolder folder;
    const HeldPorts held;
    const quint16 port = held.port();
    clsServer s;
    Identified c(s, QStringLiteral("velident"), port);
    ASSERT_TRUE(s.identListening());
    s.SetConnectedState(false);
    EXPECT_FALSE(s.identListening());
    QTcpServer again;
    EXPECT_TRUE(again.listen(QHostAddress::Any, port));
}

} // namespace
