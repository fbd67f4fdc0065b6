/*
 * Turns a TCP port into a queue of incoming connections and keeps the ones its owner takes. A
 * socket that listens goes through adopt(), whose notifier calls takeWaiting(); that moves
 * connections from the kernel into m_waiting and signals them, and Accept() wraps the oldest as a
 * clsConnection whose signals are passed on. Listen() tries one port, while ListenFirstFree() may
 * walk over several, in turns of the event loop, and answers through OnListen. Listener and
 * connections draw their ids from one counter, so an id of one is not mistaken for the other's.
 */
#include "dcc/clsGenericServer.h"

#include <QElapsedTimer>
#include <QSocketNotifier>
#include <QTimer>
#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

#include "core/ErrorLog.h"
#include "dcc/AddressHelpers.h"
#include "dcc/clsConnection.h"
#include "platform/PlainSocket.h"

namespace {
constexpr int Backlog = SOMAXCONN;
// Connections taken but not accepted yet; beyond it they wait in the kernel.
constexpr size_t MaxWaiting = 30;
// A walk over a wide range that is all taken tries about a thousand ports
// in this time, then lets the event loop turn.
constexpr qint64 WalkTurnMs = 2;

// Why a listener could not be made, in the words the program has always shown.
QString listenError(int error)
{
    switch (error) {
    case EADDRINUSE:
        return QStringLiteral("The bound address is already in use");
    case EACCES:
    case EPERM:
        return QStringLiteral("The address is protected");
    case EADDRNOTAVAIL:
        return QStringLiteral("The address is not available");
    case EMFILE:
    case ENFILE:
    case ENOBUFS:
    case ENOMEM:
        return QStringLiteral("Out of resources");
    default:
        return QString::fromLocal8Bit(std::strerror(error));
    }
}

// Binds the socket to the port and listens: 0, or the error. A socket that
// could not be bound stays open and unbound for the next port, so a walk
// over taken ports costs one call each; one whose listen failed is closed.
int bindAndListen(int &fd, const IpAddress &address, quint16 port)
{
    sockaddr_storage at{};
    const socklen_t length = ToSockaddr(address, port, at);
    const int one = 1;
    if (fd < 0) {
        // Non-blocking, so that accepting from an empty queue returns instead of holding up the UI
        // thread; close-on-exec, so that a program started from here does not keep the port.
        fd = ::socket(at.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return errno;
        // On Linux this lets a port be bound again while old connections of it are in TIME_WAIT; a
        // port with a live listener is still refused.
        if (::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0) {
            // Kept before close(), which may change errno.
            const int error = errno;
            ::close(fd);
            fd = -1;
            return error;
        }
    }
    if (::bind(fd, reinterpret_cast<const sockaddr *>(&at), length) != 0)
        return errno;
    // A socket that is bound cannot be bound to another port, so after a failed listen it is
    // closed and fd becomes -1, which makes the next call create a new one.
    if (::listen(fd, Backlog) != 0) {
        const int error = errno;
        ::close(fd);
        fd = -1;
        return error;
    }
    return 0;
}
} // namespace

// What a walk carries from one turn of the event loop to the next. The first port's error is kept
// because a walk that finds nothing reports that one, not the last; fd is the unbound socket
// reused from port to port, or -1.
struct clsGenericServer::Walk {
    std::function<std::optional<qint32>()> next;
    IpAddress address;
    QString firstError;
    int firstErrno = 0;
    int fd = -1;
};

clsGenericServer::clsGenericServer(QObject *parent) : QObject(parent) {}

// Waiting descriptors are bare numbers that close only through StopListening(), which CloseAll()
// ends with.
clsGenericServer::~clsGenericServer()
{
    CloseAll();
}

qint32 clsGenericServer::Listen(qint32 lngLocalPort, const IpAddress &address)
{
    // Checks the range before the old listener is stopped, so a port that throws leaves it
    // running. The casts cancel out: 40000 becomes -25536 and then 40000 again.
    const quint16 port = quint16(UnsignedToInteger(lngLocalPort));
    StopListening();
    m_listenId = ++m_nextId;
    m_listenError.clear();
    m_listenErrno = 0;
    int fd = -1;
    if (const int error = bindAndListen(fd, address, port); error != 0) {
        if (fd >= 0)
            ::close(fd);
        m_listenError = listenError(error);
        m_listenErrno = error;
        m_listenId = 0;
        return 0;
    }
    return adopt(fd);
}

// Takes ownership of a listening descriptor; m_listenId must already hold its new id, which is
// returned.
qint32 clsGenericServer::adopt(int fd)
{
    m_listenFd = fd;
    // Port 0 lets the system choose, so the number is read back from the socket.
    SocketEnd(fd, false, &m_port);
    m_notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &clsGenericServer::takeWaiting);
    return m_listenId;
}

void clsGenericServer::ListenFirstFree(qint32 lngLocalPort, std::function<std::optional<qint32>()> next,
                                       const IpAddress &address)
{
    const qint32 id = Listen(lngLocalPort, address);
    // Only a taken port starts a walk; success or another error is reported before this call
    // returns.
    if (id != 0 || m_listenErrno != EADDRINUSE || !next) {
        Q_EMIT OnListen(id);
        return;
    }
    m_walk = std::make_unique<Walk>(Walk{std::move(next), address, m_listenError, m_listenErrno});
    if (!m_walkLater) {
        m_walkLater = new QTimer(this);
        m_walkLater->setSingleShot(true);
        m_walkLater->setInterval(0);
        connect(m_walkLater, &QTimer::timeout, this, [this] {
            // A walk that failed on its way ends as one that found nothing.
            if (!Guarded(QStringLiteral("clsGenericServer"), QStringLiteral("ListenFirstFree"), [&] { walkOn(); }))
                endWalk(0);
        });
    }
    // The first turn runs inside the caller, so OnListen may come before ListenFirstFree() returns
    // here too.
    walkOn();
}

void clsGenericServer::walkOn()
{
    QElapsedTimer turn;
    turn.start();
    while (m_walk) {
        const std::optional<qint32> port = m_walk->next();
        if (!port || *port < 1 || *port > 65535) {
            endWalk(0);
            return;
        }
        const int error = bindAndListen(m_walk->fd, m_walk->address, quint16(*port));
        if (error == 0) {
            const int fd = m_walk->fd;
            // Cleared so that endWalk() does not close the socket that now listens.
            m_walk->fd = -1;
            m_listenId = ++m_nextId;
            endWalk(adopt(fd));
            return;
        }
        if (error != EADDRINUSE) {
            endWalk(0);
            return;
        }
        // Looked at after a try, so a turn gets through at least one port.
        if (turn.elapsed() >= WalkTurnMs) {
            m_walkLater->start();
            return;
        }
    }
}

void clsGenericServer::endWalk(qint32 id)
{
    if (!m_walk)
        return;
    if (m_walk->fd >= 0)
        ::close(m_walk->fd);
    if (id == 0) {
        m_listenError = m_walk->firstError;
        m_listenErrno = m_walk->firstErrno;
    } else {
        m_listenError.clear();
        m_listenErrno = 0;
    }
    // The walk is gone before the signal, so a slot may call Listen() or ListenFirstFree() again
    // at once.
    m_walk.reset();
    m_walkLater->stop();
    Q_EMIT OnListen(id);
}

void clsGenericServer::takeWaiting()
{
    // Each is taken at once, so the listener does not report it again while
    // its owner decides; the owner accepts in its own time.
    while (m_listenFd >= 0 && m_waiting.size() < MaxWaiting) {
        const int fd = AcceptNext(m_listenFd, m_notifier, this);
        if (fd < 0)
            return;
        m_waiting.push_back(fd);
        // A slot may delete this server, after which the loop must not touch a member; one that
        // merely stops it ends the loop through m_listenFd.
        const QPointer<clsGenericServer> alive(this);
        Q_EMIT OnConnectRequest(m_listenId);
        if (!alive)
            return;
    }
    // The queue is full. Left on, the notifier would fire again and again for connections that are
    // not being taken; Accept() turns it back on.
    if (m_listenFd >= 0)
        m_notifier->setEnabled(false);
}

qint32 clsGenericServer::ListenPort() const
{
    return m_listenFd >= 0 ? m_port : 0;
}

bool clsGenericServer::IsListening() const
{
    return m_listenFd >= 0;
}

clsConnection *clsGenericServer::Accept(qint32 lngSocketHandle)
{
    if (m_listenFd < 0 || lngSocketHandle != m_listenId || m_waiting.empty())
        return nullptr;
    const int fd = m_waiting.front();
    m_waiting.pop_front();
    // True only when the queue goes from full to one below, 30 to 29, the point where
    // takeWaiting() had switched the notifier off.
    if (m_waiting.size() + 1 == MaxWaiting)
        m_notifier->setEnabled(true);
    auto *c = new clsConnection(fd, ++m_nextId, this);
    connect(c, &clsConnection::DataArrive, this, &clsGenericServer::OnDataArrive);
    connect(c, &clsConnection::Closed, this, &clsGenericServer::OnClose);
    m_connections.append(c);
    return c;
}

// Also ends a walk without OnListen. Accepted connections stay open.
void clsGenericServer::StopListening()
{
    if (m_walk) {
        if (m_walk->fd >= 0)
            ::close(m_walk->fd);
        m_walk.reset();
        m_walkLater->stop();
    }
    for (int &fd : m_waiting)
        ::close(fd);
    m_waiting.clear();
    if (m_notifier) {
        CloseNotified(m_listenFd, m_notifier);
        // Possibly inside its own signal.
        m_notifier->deleteLater();
        m_notifier = nullptr;
    }
    m_port = 0;
}

void clsGenericServer::CloseAll()
{
    for (qsizetype i = m_connections.size() - 1; i >= 0; --i) {
        if (clsConnection *c = m_connections[i]) {
            c->CloseSocket();
            // Deleted later, as this may run inside one of the connection's own signals.
            c->deleteLater();
        }
        m_connections.removeAt(i);
    }
    StopListening();
    m_listenId = 0;
}

clsConnection *clsGenericServer::Connection(qint32 lngConnection) const
{
    if (lngConnection < 0) {
        // Widened before the sign changes, since the lowest qint32 has no positive counterpart. -1
        // gives the first entry; a deleted connection keeps its place in the list and gives null.
        const qint64 at = -qint64(lngConnection);
        if (at > m_connections.size())
            throw RuntimeError(9, QStringLiteral("Subscript out of range"));
        return m_connections[at - 1];
    }
    for (const QPointer<clsConnection> &c : m_connections)
        if (c && c->Socket() == lngConnection)
            return c;
    return nullptr;
}

QString clsGenericServer::LocalComputerName() const
{
    return LocalHostName();
}

// For example 32767 stays as it is, 32768 becomes -32768 and 65535 becomes -1.
qint16 UnsignedToInteger(qint64 value)
{
    if (value < 0 || value > 65535)
        throw RuntimeError(6, QStringLiteral("Overflow"));
    return qint16(value > 32767 ? value - 65536 : value);
}

qint32 IntegerToUnsigned(qint16 value)
{
    return value < 0 ? qint32(value) + 65536 : value;
}

qint32 HiWord(qint32 value)
{
    // Shifted as unsigned so the sign does not spread: -1 gives 65535.
    return qint32((quint32(value) >> 16) & 0xFFFFu);
}

void DropDccSockets(QObject *window, QPointer<clsConnection> &socket, QPointer<clsGenericServer> &listener)
{
    if (socket) {
        clsConnection *s = socket;
        // The window's pointer is cleared and its signals cut before the close, so closing does
        // not call back into a window that is letting go.
        socket = nullptr;
        s->disconnect(window);
        s->CloseSocket();
        s->deleteLater();
    }
    if (listener) {
        clsGenericServer *l = listener;
        listener = nullptr;
        l->disconnect(window);
        l->CloseAll();
        l->deleteLater();
    }
}
