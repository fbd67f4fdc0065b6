/*
 * Answers ident queries about the program's own connections. An accepted socket gathers bytes
 * until the first LF, the two ports and the peer address pick the matching connection, and one
 * reply is written before the socket is closed. The partial text and the answered mark live as
 * properties on the socket itself, while a list of guarded pointers serves the limit on open
 * queries and the shutdown.
 */
#include "connection/IdentListener.h"

#include <QTcpSocket>
#include <QTimer>

#include "connection/colServerList.h"
#include "connection/clsServer.h"
#include "core/ErrorLog.h"
#include "core/Program.h"

namespace {

bool sameHost(const QHostAddress &a, const QHostAddress &b)
{
    return a.isEqual(b, QHostAddress::TolerantConversion);
}

// A port of a query: 1 to 65535, digits only (blanks around it allowed).
bool parsePort(const QByteArray &text, quint16 *port)
{
    const QByteArray t = text.trimmed();
    // Five characters at most keep the number below 100000, so toInt cannot overflow and the range
    // test alone rejects 65536 to 99999.
    if (t.isEmpty() || t.size() > 5)
        return false;
    for (char c : t)
        if (c < '0' || c > '9')
            return false;
    const int v = t.toInt();
    if (v < 1 || v > 65535)
        return false;
    *port = quint16(v);
    return true;
}

// The user name as the reply may carry it: no blanks, colons, commas or
// control characters, so a setting cannot change the reply's shape.
QByteArray replyUser(const QString &ident)
{
    QByteArray out;
    for (char c : ident.toUtf8())
        if (uchar(c) > 0x20 && c != ':' && c != ',' && c != 0x7f)
            out.append(c);
    return out;
}

} // namespace

IdentListener::IdentListener(clsServer *owner) : QObject(owner), m_owner(owner)
{
    connect(&m_server, &QTcpServer::newConnection, this, &IdentListener::onNewConnection);
}

IdentListener::~IdentListener()
{
    close();
}

bool IdentListener::listen(quint16 port, QString *error)
{
    // A second call while listening succeeds without looking at the port it was given.
    if (m_server.isListening())
        return true;
    if (m_server.listen(QHostAddress::Any, port))
        return true;
    if (error)
        *error = m_server.errorString();
    return false;
}

void IdentListener::close()
{
    m_server.close();
    // The loop walks a copy and the member is emptied first, because abort() can emit signals at
    // once and what they run must not disturb the iteration.
    const auto queries = m_queries;
    m_queries.clear();
    for (const QPointer<QTcpSocket> &s : queries) {
        if (s) {
            s->abort();
            s->deleteLater();
        }
    }
}

void IdentListener::onNewConnection()
{
    while (QTcpSocket *s = m_server.nextPendingConnection()) {
        // Sockets deleted since the last connection have left null pointers here; they are purged
        // so that the limit counts live queries only.
        m_queries.removeAll(nullptr);
        if (m_queries.size() >= MaxOpenQueries) {
            s->abort();
            s->deleteLater();
            continue;
        }
        m_queries.append(s);
        connect(s, &QTcpSocket::readyRead, this, [this, s] { onReadyRead(s); });
        connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
        QPointer<QTcpSocket> guard(s);
        // The deadline runs from the accept and is not renewed by arriving data. The socket may be
        // deleted long before it fires, which the guarded pointer then shows as null.
        QTimer::singleShot(QueryDeadlineMs, this, [guard] {
            if (guard) {
                guard->abort();
                guard->deleteLater();
            }
        });
    }
}

void IdentListener::onReadyRead(QTcpSocket *socket)
{
    // The report below runs the connection's event receivers, which may
    // release the connection; it then waits until this handler is done.
    struct Busy {
        clsServer *s;
        explicit Busy(clsServer *s) : s(s) { ++s->m_busy; }
        ~Busy() { --s->m_busy; }
    } busy(m_owner);
    const QString procedure = QStringLiteral("IdentSocket_DataArrival:2:") + QString::number(int(socket->state()));
    Guarded(QStringLiteral("clsServer"), procedure, [&] {
        // One query per socket: whatever follows the first line is read and thrown away.
        if (socket->property("answered").toBool()) {
            socket->readAll();
            return;
        }
        // A query may arrive in pieces, so "6193, " kept from one read and "6667\n" from the next
        // are joined before the line end is looked for.
        QByteArray buffer = socket->property("query").toByteArray() + socket->readAll();
        const qsizetype lf = buffer.indexOf('\n');
        if (lf < 0) {
            if (buffer.size() > MaxQueryBytes) {
                socket->abort();
                socket->deleteLater();
                return;
            }
            socket->setProperty("query", buffer);
            return;
        }
        const QByteArray reply = answer(buffer.left(lf), socket->peerAddress());
        socket->setProperty("answered", true);
        socket->write(reply);
        // Closed once the reply has left.
        socket->disconnectFromHost();
    });
}

clsServer *IdentListener::findConnection(const QHostAddress &from, quint16 localPort, quint16 remotePort) const
{
    auto matches = [&](clsServer *s) {
        return s && s->ConnectedState() != 0 && s->serverLocalPort() == localPort &&
               s->serverPeerPort() == remotePort && sameHost(s->serverAddress(), from);
    };
    // The owner is tried first and passed over in the registry loop, so it is found even when the
    // registry is absent.
    if (matches(m_owner))
        return m_owner;
    if (const auto &registry = program().Connections) {
        for (const auto &c : registry->NewEnum()) {
            clsServer *s = c ? c->Server() : nullptr;
            if (s != m_owner && matches(s))
                return s;
        }
    }
    return nullptr;
}

QByteArray IdentListener::answer(const QByteArray &query, const QHostAddress &from)
{
    QByteArray q = query;
    q.replace('\r', QByteArray());
    const qsizetype comma = q.indexOf(',');
    quint16 local = 0, remote = 0;
    // For "50123 , 6667\r" the parts are 50123, the port on this machine, and 6667, the server's
    // port; the reply then starts with "50123, 6667". A missing comma or a bad port is answered
    // with zeros instead of an echo of the text.
    if (comma < 0 || !parsePort(q.left(comma), &local) || !parsePort(q.mid(comma + 1), &remote))
        return QByteArray("0, 0 : ERROR : INVALID-PORT\r\n");
    const QByteArray pair = QByteArray::number(local) + ", " + QByteArray::number(remote);

    clsServer *s = findConnection(from, local, remote);
    const QByteArray user = s ? replyUser(s->identUser()) : QByteArray();
    // An ident made up only of filtered characters ends up empty and is answered like an unknown
    // connection.
    if (!s || user.isEmpty())
        return pair + " : ERROR : NO-USER\r\n";

    const QByteArray reply = pair + " : USERID : UNIX : " + user;
    bool v4 = false;
    // A mapped IPv6 peer converts too, so the message shows the plain dotted form.
    const quint32 ip4 = from.toIPv4Address(&v4);
    const QString address = v4 ? QHostAddress(ip4).toString() : from.toString();
    if (s == m_owner) {
        m_owner->raiseMessage(QStringLiteral("*** Ident Request from ") + address);
        m_owner->raiseMessage(QStringLiteral("*** Sent Ident Reply : ") + QString::fromUtf8(reply));
    } else {
        QString first = QStringLiteral("** Ident Request from ") + address;
        s->SendServerMessage(first);
        QString second = QStringLiteral("** Sent Ident Reply : ") + QString::fromUtf8(reply);
        s->SendServerMessage(second);
    }
    // The line end is added last, which keeps it out of the texts reported above.
    return reply + "\r\n";
}
