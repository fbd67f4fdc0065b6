// The ident listener (RFC 1413) a connection opens while it connects.
#include "connection/server/IdentListener.h"

#include <QSocketNotifier>
#include <QTimer>
#include <cerrno>
#include <cstring>
#include <utility>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "connection/server/colServerList.h"
#include "connection/server/clsServer.h"
#include "core/ErrorLog.h"
#include "core/Program.h"
#include "platform/PlainSocket.h"

namespace {

// A port of a query: 1 to 65535, digits only (blanks around it allowed).
bool parsePort(const QByteArray &text, quint16 *port)
{
    // The length limit comes before the conversion, so toInt sees at most 99999 and cannot
    // overflow. For example " 6667 " gives 6667, while "65536" passes the length and digit tests
    // and is refused by the range test. The port is written only on success.
    const QByteArray t = text.trimmed();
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
    // Works on the UTF-8 bytes, compared unsigned so that the bytes of non-ASCII letters, 0x80 and
    // up, are kept. "a b:c" becomes "abc". A name made only of dropped characters comes back
    // empty, which answer() reports as NO-USER.
    QByteArray out;
    for (char c : ident.toUtf8())
        if (uchar(c) > 0x20 && c != ':' && c != ',' && c != 0x7f)
            out.append(c);
    return out;
}

// Why the port could not be opened, in the words the console has always
// used for it.
QString openError(int error)
{
    switch (error) {
    case EADDRINUSE: return QStringLiteral("The bound address is already in use");
    case EACCES:
    case EPERM: return QStringLiteral("The address is protected");
    case EADDRNOTAVAIL: return QStringLiteral("The address is not available");
    default: return QString::fromLocal8Bit(std::strerror(error));
    }
}

// FromV4 is given host byte order, hence the ntohl. An IPv4 peer of the dual-stack socket arrives
// in the IPv6 branch as a mapped address, ::ffff:a.b.c.d; a family other than the two gives a
// default address.
IpAddress peerOf(const sockaddr_storage &from)
{
    if (from.ss_family == AF_INET)
        return IpAddress::FromV4(ntohl(reinterpret_cast<const sockaddr_in *>(&from)->sin_addr.s_addr));
    if (from.ss_family == AF_INET6)
        return IpAddress::FromV6(reinterpret_cast<const sockaddr_in6 *>(&from)->sin6_addr.s6_addr);
    return {};
}

} // namespace

// One query connection: read until its line end, answered once, closed.
class IdentListener::Query : public QObject {
public:
    Query(IdentListener *listener, int fd, const IpAddress &peer) : QObject(listener), m_fd(fd), m_peer(peer)
    {
        m_notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this, [this, listener] { listener->onReadable(this); });
        // The deadline counts from the accept and is not extended by data that arrives, so a peer
        // sending a byte now and then is still dropped. With this as the context, the timer does
        // nothing once the query is gone.
        QTimer::singleShot(QueryDeadlineMs, this, [this] { drop(); });
    }
    ~Query() override { closeSocket(); }

    bool open() const { return m_fd >= 0; }
    int fd() const { return m_fd; }
    const IpAddress &peer() const { return m_peer; }
    QByteArray &buffer() { return m_buffer; }

    // The socket closes at once but the object goes later, because a drop can come from
    // onReadable, inside the signal of this query's own notifier.
    void drop()
    {
        closeSocket();
        deleteLater();
    }
    // The reply goes out and the connection closes after it. What the peer
    // sent beyond its line is read first, so the close is an orderly one.
    void reply(const QByteArray &bytes)
    {
        if (m_fd < 0)
            return;
        ::send(m_fd, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL | MSG_DONTWAIT);
        // Closing a TCP socket with unread input can reset the connection and lose the reply. The
        // rounds are bounded, 64 times 1024 or 65536 bytes at most, so a peer that keeps sending
        // cannot hold the event loop here.
        char rest[1024];
        for (int i = 0; i < 64 && ::recv(m_fd, rest, sizeof rest, MSG_DONTWAIT) > 0; ++i) {
        }
        drop();
    }

private:
    void closeSocket() { CloseNotified(m_fd, m_notifier); }

    int m_fd;
    IpAddress m_peer;
    QSocketNotifier *m_notifier = nullptr;
    QByteArray m_buffer;
};

IdentListener::IdentListener(clsServer *owner) : QObject(owner), m_owner(owner) {}

IdentListener::~IdentListener()
{
    close();
}

bool IdentListener::listen(quint16 port, QString *error)
{
    // A listener already open stays as it is and the port asked for is not compared; close() has
    // to come first to change it.
    if (m_fd >= 0)
        return true;
    // Every address: one IPv6 socket that takes IPv4 too, or IPv4 alone on
    // a system without IPv6.
    int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    const bool v6 = fd >= 0;
    if (!v6)
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    m_denied = false;
    // The error number is taken as an argument, before the ::close below can overwrite errno.
    // m_denied tells a refusal for lack of rights from other failures.
    auto fail = [&](int number) {
        m_denied = number == EACCES || number == EPERM;
        if (error)
            *error = openError(number);
        if (fd >= 0)
            ::close(fd);
        return false;
    };
    if (fd < 0)
        return fail(errno);
    // Lets the port be bound again while connections of an earlier listener are still in
    // TIME_WAIT.
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_storage address{};
    socklen_t length = 0;
    if (v6) {
        // Turned off explicitly because the system default may make an IPv6 socket refuse IPv4
        // peers.
        const int zero = 0;
        ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &zero, sizeof zero);
        auto *a = reinterpret_cast<sockaddr_in6 *>(&address);
        a->sin6_family = AF_INET6;
        a->sin6_addr = in6addr_any;
        a->sin6_port = htons(port);
        length = sizeof(sockaddr_in6);
    } else {
        auto *a = reinterpret_cast<sockaddr_in *>(&address);
        a->sin_family = AF_INET;
        a->sin_addr.s_addr = htonl(INADDR_ANY);
        a->sin_port = htons(port);
        length = sizeof(sockaddr_in);
    }
    if (::bind(fd, reinterpret_cast<const sockaddr *>(&address), length) != 0 || ::listen(fd, 50) != 0)
        return fail(errno);
    // The port is read back from the socket, since asking for port 0 lets the system choose one.
    sockaddr_storage bound{};
    socklen_t boundLength = sizeof bound;
    if (::getsockname(fd, reinterpret_cast<sockaddr *>(&bound), &boundLength) != 0)
        return fail(errno);
    m_port = ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<const sockaddr_in6 *>(&bound)->sin6_port
                                                : reinterpret_cast<const sockaddr_in *>(&bound)->sin_port);
    // The members are set only after the last step that can fail, so a failed listen leaves the
    // listener closed and ready for another try.
    m_fd = fd;
    m_notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &IdentListener::onNewConnection);
    return true;
}

void IdentListener::close()
{
    // The notifier goes before its descriptor, so it never watches a number that is closed or
    // already reused. Calling this on a closed listener only drops the queries left.
    if (m_fd >= 0) {
        delete m_notifier;
        m_notifier = nullptr;
        ::close(m_fd);
        m_fd = -1;
        m_port = 0;
    }
    const auto queries = std::exchange(m_queries, {});
    for (const QPointer<Query> &q : queries) {
        if (q)
            q->drop();
    }
}

void IdentListener::onNewConnection()
{
    while (m_fd >= 0) {
        sockaddr_storage from{};
        const int fd = AcceptNext(m_fd, m_notifier, this, &from);
        if (fd < 0)
            return;
        // Finished queries leave null pointers behind, cleared here before the count. One that is
        // dropped but not yet deleted still takes a place.
        m_queries.removeAll(nullptr);
        if (m_queries.size() >= MaxOpenQueries) {
            ::close(fd);
            // Connections over the limit are accepted and closed rather than left in the backlog,
            // where they would keep waking the notifier.
            continue;
        }
        m_queries.append(new Query(this, fd, peerOf(from)));
    }
}

void IdentListener::onReadable(Query *query)
{
    // The report below runs the connection's event receivers, which may
    // release the connection; it then waits until this handler is done.
    const clsServer::BusyGuard busy(m_owner);
    Guarded(QStringLiteral("clsServer"), QStringLiteral("IdentSocket_DataArrival:2:3"), [&] {
        if (!query->open())
            return;
        QByteArray &buffer = query->buffer();
        bool ended = false;
        char chunk[1024];
        // Read until the line end; a query without one is held up to the
        // size limit.
        while (!buffer.contains('\n') && buffer.size() <= MaxQueryBytes) {
            const ssize_t n = ::recv(query->fd(), chunk, sizeof chunk, 0);
            if (n > 0) {
                buffer.append(chunk, qsizetype(n));
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            // A result of 0 means the peer closed its side. EAGAIN only means nothing more has
            // come yet: the part read stays in the buffer for the next activation.
            ended = n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
            break;
        }
        // The line end is looked for before the size is judged, so a line completed by the last
        // chunk is answered even if that chunk took the buffer past MaxQueryBytes.
        const qsizetype lf = buffer.indexOf('\n');
        if (lf < 0) {
            if (ended || buffer.size() > MaxQueryBytes)
                query->drop();
            return;
        }
        // Only the first line counts. The receivers run inside answer() and may close the
        // listener, which drops this query, so reply() tests the socket again.
        const QByteArray reply = answer(buffer.left(lf), query->peer());
        query->reply(reply);
    });
}

clsServer *IdentListener::findConnection(const IpAddress &from, quint16 localPort, quint16 remotePort) const
{
    // Both ports and the peer's address must match, so a host learns only about connections to
    // itself.
    auto matches = [&](clsServer *s) {
        return s && s->ConnectedState() != 0 && s->serverLocalPort() == localPort &&
               s->serverPeerPort() == remotePort && s->serverAddress().sameHost(from);
    };
    if (matches(m_owner))
        return m_owner;
    // The owner was tried first, as the connection most likely asked about need not be in the
    // registry; here it is skipped.
    if (const auto &registry = program().Connections) {
        for (const auto &c : registry->NewEnum()) {
            clsServer *s = c ? c->Server() : nullptr;
            if (s != m_owner && matches(s))
                return s;
        }
    }
    return nullptr;
}

QByteArray IdentListener::answer(const QByteArray &query, const IpAddress &from)
{
    QByteArray q = query;
    q.replace('\r', QByteArray());
    const qsizetype comma = q.indexOf(',');
    quint16 local = 0, remote = 0;
    // The first number is the port on this side, the second the server's: "50123, 6667" looks for
    // local port 50123 and peer port 6667. A second comma lands in the second part and fails its
    // digit test.
    if (comma < 0 || !parsePort(q.left(comma), &local) || !parsePort(q.mid(comma + 1), &remote))
        return QByteArray("0, 0 : ERROR : INVALID-PORT\r\n");
    const QByteArray pair = QByteArray::number(local) + ", " + QByteArray::number(remote);

    clsServer *s = findConnection(from, local, remote);
    const QByteArray user = s ? replyUser(s->identUser()) : QByteArray();
    if (!s || user.isEmpty())
        return pair + " : ERROR : NO-USER\r\n";

    const QByteArray reply = pair + " : USERID : UNIX : " + user;
    quint32 ip4 = 0;
    // A mapped IPv4 address is shown in its plain IPv4 form.
    const QString address = from.toIPv4(&ip4) ? IpAddress::FromV4(ip4).toString() : from.toString();
    if (s == m_owner) {
        QString trigger;
        QString text = QStringLiteral("*** Ident Request from ") + address;
        m_owner->events().ServerMessage(trigger, text);
        trigger.clear();
        text = QStringLiteral("*** Sent Ident Reply : ") + QString::fromUtf8(reply);
        m_owner->events().ServerMessage(trigger, text);
    } else {
        QString first = QStringLiteral("** Ident Request from ") + address;
        s->SendServerMessage(first);
        QString second = QStringLiteral("** Sent Ident Reply : ") + QString::fromUtf8(reply);
        s->SendServerMessage(second);
    }
    // The line end is added only to what is sent, so the text shown above stays without it.
    return reply + "\r\n";
}
