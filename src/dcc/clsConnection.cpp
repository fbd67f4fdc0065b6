#include "dcc/clsConnection.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include "platform/PlainSocket.h"
#include "platform/TcpConnect.h"

namespace {
constexpr qint64 RecvLimit = 8192;
constexpr int CloseDeadlineMs = 10000;
constexpr int ConnectDeadlineMs = 30000;
// A buffered connection without a read limit takes at most this much per
// turn, so a flooding peer cannot hold the event loop.
constexpr qint64 BufferedTurn = 1024 * 1024;
constexpr qint64 ReadChunk = 64 * 1024;
constexpr int MaxGather = 64;

// Error numbers as the DCC windows have always shown them.
enum SocketError { Refused = 0, HostNotFound = 2, Access = 3, Resources = 4, TimedOut = 5, Network = 7 };

// The IPv4 form of an address a socket may report as IPv4-mapped IPv6.
QString dotted(const IpAddress &a)
{
    quint32 v4 = 0;
    return a.toIPv4(&v4) ? IpAddress::FromV4(v4).toString() : a.toString();
}

QString hostOf(const IpAddress &a)
{
    if (a.isNull())
        return QStringLiteral("-1");
    // Nothing in the program reads host names of DCC ends; a reverse look-up
    // would block the UI, so the address stands in for the name.
    return dotted(a);
}

// Why a connect failed, in the numbers the DCC windows show.
int connectErrorNumber(int error)
{
    switch (error) {
    case ECONNREFUSED:
    case EINVAL: return Refused;
    case EACCES:
    case EPERM: return Access;
    case EMFILE:
    case ENFILE:
    case ENOBUFS:
    case ENOMEM: return Resources;
    default: return Network;
    }
}

bool wouldBlock(int error)
{
    return error == EAGAIN || error == EWOULDBLOCK;
}

// Sends what the owner queued before it closed, then waits for the peer's
// end (so the last bytes are not lost to a reset), within the deadline.
class Flusher : public QObject {
public:
    Flusher(int fd, std::deque<QByteArray> out, qsizetype start, QObject *parent)
        : QObject(parent), m_fd(fd), m_out(std::move(out)), m_start(start),
          m_notifier(new QSocketNotifier(fd, QSocketNotifier::Write, this))
    {
        connect(m_notifier, &QSocketNotifier::activated, this, &Flusher::step);
        QTimer::singleShot(CloseDeadlineMs, this, &Flusher::finish);
    }
    ~Flusher() override { CloseNotified(m_fd, m_notifier); }

private:
    void step()
    {
        if (m_draining) {
            // A peer that keeps sending must not hold the event loop: the
            // rest waits for the next turn.
            char sink[65536];
            for (int reads = 0; reads < 16; ++reads) {
                const ssize_t n = ::recv(m_fd, sink, sizeof sink, 0);
                if (n > 0)
                    continue;
                if (n < 0 && errno == EINTR)
                    continue;
                if (n < 0 && wouldBlock(errno))
                    return;
                finish();
                return;
            }
            return;
        }
        while (!m_out.empty()) {
            const QByteArray &front = m_out.front();
            const ssize_t n = ::send(m_fd, front.constData() + m_start, size_t(front.size() - m_start),
                                     MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && wouldBlock(errno))
                return;
            if (n < 0) {
                finish();
                return;
            }
            m_start += n;
            if (m_start == front.size()) {
                m_out.pop_front();
                m_start = 0;
            }
        }
        ::shutdown(m_fd, SHUT_WR);
        m_draining = true;
        // Inside its own signal.
        m_notifier->setEnabled(false);
        m_notifier->deleteLater();
        m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this, &Flusher::step);
    }
    void finish()
    {
        CloseNotified(m_fd, m_notifier);
        deleteLater();
    }

    int m_fd;
    std::deque<QByteArray> m_out;
    qsizetype m_start;
    QSocketNotifier *m_notifier;
    bool m_draining = false;
};
} // namespace

clsConnection::clsConnection(qint32 id, QObject *parent, ReadMode mode)
    : QObject(parent), m_id(id), m_direct(mode == ReadMode::Direct)
{
}

clsConnection::clsConnection(int fd, qint32 id, QObject *parent, ReadMode mode) : clsConnection(id, parent, mode)
{
    adopt(fd);
    m_state = State::Connected;
    m_localAddress = SocketEnd(fd, false, &m_localPort);
    m_peerAddress = SocketEnd(fd, true, &m_peerPort);
}

clsConnection::~clsConnection()
{
    m_connect.reset();
    closeFd();
}

void clsConnection::adopt(int fd)
{
    m_fd = fd;
    m_readNotifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    m_writeNotifier = new QSocketNotifier(fd, QSocketNotifier::Write, this);
    m_writeNotifier->setEnabled(false);
    connect(m_readNotifier, &QSocketNotifier::activated, this, &clsConnection::canRead);
    connect(m_writeNotifier, &QSocketNotifier::activated, this, &clsConnection::canWrite);
}

void clsConnection::closeFd()
{
    for (QSocketNotifier **n : {&m_readNotifier, &m_writeNotifier}) {
        if (*n) {
            (*n)->setEnabled(false);
            // Possibly inside its own signal.
            (*n)->deleteLater();
            *n = nullptr;
        }
    }
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

clsConnection *clsConnection::ConnectTo(const QString &host, quint16 port, qint32 id, QObject *parent, ReadMode mode)
{
    auto *c = new clsConnection(id, parent, mode);
    c->m_connect = std::make_unique<TcpConnect>(
        c, [c](int fd) { c->connectDone(fd); },
        [c](const TcpConnectFailure &failure) {
            switch (failure.kind) {
            case TcpConnectFailure::Kind::NameNotFound:
                c->connectFailed(HostNotFound, QStringLiteral("Host not found"));
                break;
            case TcpConnectFailure::Kind::DeadlinePassed:
                c->connectFailed(TimedOut, QStringLiteral("Connection timed out"));
                break;
            case TcpConnectFailure::Kind::Socket:
                c->connectFailed(connectErrorNumber(failure.error), SocketErrorText(failure.error));
                break;
            }
        });
    c->m_state = State::Connecting;
    c->m_connect->start(host, port, ConnectDeadlineMs);
    return c;
}

void clsConnection::connectDone(int fd)
{
    m_connect.reset();
    adopt(fd);
    m_state = State::Connected;
    m_localAddress = SocketEnd(m_fd, false, &m_localPort);
    m_peerAddress = SocketEnd(m_fd, true, &m_peerPort);
    Q_EMIT Connected(m_id);
}

void clsConnection::connectFailed(int number, const QString &text)
{
    if (m_closedSignalled || m_state == State::Connected)
        return;
    m_connect.reset();
    closeFd();
    m_state = State::Unconnected;
    m_atEnd = true;
    const QPointer<clsConnection> alive(this);
    Q_EMIT Error(m_id, number, text);
    if (alive)
        peerGone();
}

QString clsConnection::LocalHost() const
{
    return hostOf(m_localAddress);
}

QString clsConnection::LocalIP() const
{
    return m_localAddress.isNull() ? QStringLiteral("-1") : dotted(m_localAddress);
}

qint32 clsConnection::LocalPort() const
{
    return m_state != State::Unconnected ? m_localPort : -1;
}

QString clsConnection::RemoteHost() const
{
    return hostOf(m_peerAddress);
}

QString clsConnection::RemoteIP() const
{
    return m_peerAddress.isNull() ? QStringLiteral("-1") : dotted(m_peerAddress);
}

qint32 clsConnection::RemotePort() const
{
    return m_state == State::Connected ? m_peerPort : -1;
}

bool clsConnection::IsConnected() const
{
    return m_state == State::Connected;
}

qint64 clsConnection::writeNow(const char *data, qint64 size)
{
    for (;;) {
        const ssize_t n = ::send(m_fd, data, size_t(size), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n >= 0)
            return n;
        if (errno == EINTR)
            continue;
        if (wouldBlock(errno))
            return 0;
        lost(errno);
        return -1;
    }
}

qint64 clsConnection::Send(const QByteArray &data)
{
    if (!IsConnected())
        return -1;
    if (data.isEmpty())
        return 0;
    // Straight to the kernel when nothing waits before it; what it does not
    // take is queued and goes out as the peer reads. Nothing is dropped.
    qint64 taken = 0;
    if (m_out.empty()) {
        taken = writeNow(data.constData(), data.size());
        if (taken < 0)
            return -1;
        if (taken == data.size())
            return taken;
        m_outStart = taken;
    }
    m_out.push_back(data);
    m_queued += data.size() - taken;
    m_writeNotifier->setEnabled(true);
    return data.size();
}

void clsConnection::canWrite()
{
    qint64 written = 0;
    while (!m_out.empty()) {
        // Several queued blocks in one call.
        iovec parts[MaxGather];
        int count = 0;
        qint64 offered = 0;
        for (auto it = m_out.begin(); it != m_out.end() && count < MaxGather; ++it, ++count) {
            const qsizetype from = count == 0 ? m_outStart : 0;
            parts[count].iov_base = const_cast<char *>(it->constData() + from);
            parts[count].iov_len = size_t(it->size() - from);
            offered += it->size() - from;
        }
        msghdr message{};
        message.msg_iov = parts;
        message.msg_iovlen = size_t(count);
        const ssize_t n = ::sendmsg(m_fd, &message, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (wouldBlock(errno))
                break;
            lost(errno);
            return;
        }
        written += n;
        m_queued -= n;
        for (qint64 left = n; left > 0;) {
            const qint64 inFront = m_out.front().size() - m_outStart;
            if (left < inFront) {
                m_outStart += left;
                break;
            }
            left -= inFront;
            m_out.pop_front();
            m_outStart = 0;
        }
        if (n < offered)
            break;
    }
    if (m_out.empty() && m_writeNotifier)
        m_writeNotifier->setEnabled(false);
    if (written > 0)
        Q_EMIT SendProgress(m_id, written);
}

void clsConnection::lost(int error)
{
    // A reset or a closed peer ends as a close does; other failures are
    // reported first. Never from inside the owner's own call.
    const bool quiet = error == EPIPE || error == ECONNRESET;
    closeFd();
    m_state = State::Unconnected;
    m_atEnd = true;
    m_out.clear();
    m_outStart = 0;
    m_queued = 0;
    QTimer::singleShot(0, this, [this, quiet] {
        if (m_closedSignalled)
            return;
        const QPointer<clsConnection> alive(this);
        if (!quiet)
            Q_EMIT Error(m_id, Network, QStringLiteral("Unable to write"));
        if (alive)
            peerGone();
    });
}

qint64 clsConnection::BytesWaiting() const
{
    if (!m_direct)
        return m_in.size() - m_inStart;
    int waiting = 0;
    return m_fd >= 0 && ::ioctl(m_fd, FIONREAD, &waiting) == 0 ? waiting : 0;
}

bool clsConnection::bufferedHasRoom() const
{
    return m_readLimit <= 0 || m_in.size() - m_inStart < m_readLimit;
}

void clsConnection::setReadLimit(qint64 bytes)
{
    m_readLimit = std::max<qint64>(0, bytes);
    if (m_state == State::Connected && m_readNotifier && bufferedHasRoom())
        m_readNotifier->setEnabled(true);
}

bool clsConnection::setReceiveLowWater(qint64 bytes)
{
    if (!m_direct || m_fd < 0 || m_state != State::Connected)
        return false;
    const int value = int(std::clamp<qint64>(bytes, 1, 1 << 30));
    return ::setsockopt(m_fd, SOL_SOCKET, SO_RCVLOWAT, &value, sizeof value) == 0;
}

qint64 clsConnection::BytesQueued() const
{
    return m_queued;
}

qint64 clsConnection::Recv(QByteArray &buffer)
{
    return RecvBlock(buffer, RecvLimit);
}

qint64 clsConnection::RecvBlock(QByteArray &buffer, qint64 limit)
{
    if (m_direct) {
        if (m_atEnd)
            return -1;
        if (m_state != State::Connected)
            return m_state == State::Unconnected ? -1 : 0;
        // One read, from the kernel into the caller's buffer (kept by the
        // caller, so its room is reused): what it gives is what waited.
        const qint64 want = std::max<qint64>(1, limit);
        buffer.resize(want);
        ssize_t got = 0;
        do {
            got = ::recv(m_fd, buffer.data(), size_t(want), 0);
        } while (got < 0 && errno == EINTR);
        m_unread = false;
        if (got > 0) {
            buffer.resize(got);
            if (m_readNotifier && !m_readNotifier->isEnabled())
                m_readNotifier->setEnabled(true);
            return got;
        }
        buffer.resize(0);
        if (got < 0 && wouldBlock(errno)) {
            if (m_readNotifier && !m_readNotifier->isEnabled())
                m_readNotifier->setEnabled(true);
            return 0;
        }
        // The end of the stream, or a reset: the connection is over.
        m_atEnd = true;
        closeFd();
        m_state = State::Unconnected;
        m_out.clear();
        m_queued = 0;
        return -1;
    }
    const qint64 waiting = m_in.size() - m_inStart;
    if (waiting <= 0)
        return m_state == State::Connected ? 0 : -1;
    // Into the caller's buffer: one kept by the caller keeps its room, so a
    // stream is not a fresh allocation (and its page faults) per read.
    const qint64 want = std::min(waiting, std::max<qint64>(1, limit));
    buffer.resize(want);
    std::memcpy(buffer.data(), m_in.constData() + m_inStart, size_t(want));
    m_inStart += want;
    if (m_inStart == m_in.size()) {
        m_in.resize(0);
        m_inStart = 0;
    } else if (m_inStart > m_in.size() / 2) {
        m_in.remove(0, m_inStart);
        m_inStart = 0;
    }
    if (m_state == State::Connected && m_readNotifier && !m_readNotifier->isEnabled() && bufferedHasRoom())
        m_readNotifier->setEnabled(true);
    return want;
}

void clsConnection::CloseSocket()
{
    m_id = 0;
    m_closedSignalled = true;
    m_connect.reset();
    m_in.clear();
    m_inStart = 0;
    int unsent = 0;
    if (m_fd >= 0 && m_state == State::Connected && m_out.empty() && ::ioctl(m_fd, SIOCOUTQ, &unsent) != 0)
        unsent = 0;
    if (m_fd >= 0 && m_state == State::Connected && (!m_out.empty() || unsent > 0)) {
        // What was sent last still goes out before the close, within a
        // deadline; the descriptor outlives this object until then. Also
        // when the kernel alone holds it: a close with unread input would
        // reset the connection and throw away what the peer has not got.
        const int fd = m_fd;
        m_fd = -1;
        closeFd();
        new Flusher(fd, std::move(m_out), m_outStart, QCoreApplication::instance());
    } else {
        closeFd();
    }
    m_out.clear();
    m_outStart = 0;
    m_queued = 0;
    m_state = State::Unconnected;
    m_localAddress = {};
    m_peerAddress = {};
}

void clsConnection::canRead()
{
    if (m_closedSignalled || m_fd < 0)
        return;
    if (m_direct) {
        // No count of waiting bytes first (that is a system call each turn):
        // the owner reads until the kernel has no more for it, and the
        // socket reports again what it leaves. An owner that did not read
        // since the last report is not told again until it does.
        if (m_unread) {
            m_readNotifier->setEnabled(false);
            return;
        }
        m_unread = true;
        const QPointer<clsConnection> alive(this);
        Q_EMIT DataArrive(m_id);
        if (alive && m_atEnd)
            peerGone();
        return;
    }
    bool arrived = false;
    bool ended = false;
    int failure = 0;
    for (qint64 turn = 0;;) {
        const qint64 held = m_in.size() - m_inStart;
        const qint64 room = m_readLimit > 0 ? m_readLimit - held : BufferedTurn - turn;
        if (room <= 0)
            break;
        const qint64 want = std::min(room, ReadChunk);
        const qsizetype before = m_in.size();
        m_in.resize(before + want);
        const ssize_t n = ::recv(m_fd, m_in.data() + before, size_t(want), 0);
        const int error = errno;
        m_in.resize(before + std::max<qsizetype>(0, n));
        if (n > 0) {
            arrived = true;
            turn += n;
            if (n < want)
                break;
            continue;
        }
        if (n == 0 || error == ECONNRESET) {
            ended = true;
        } else if (error == EINTR) {
            continue;
        } else if (!wouldBlock(error)) {
            ended = true;
            failure = error;
        }
        break;
    }
    // A full buffer rests the socket until the owner takes some.
    if (!ended && !bufferedHasRoom())
        m_readNotifier->setEnabled(false);
    const QPointer<clsConnection> alive(this);
    if (arrived)
        readyRead();
    if (!alive || !ended || m_closedSignalled)
        return;
    closeFd();
    m_state = State::Unconnected;
    m_out.clear();
    m_queued = 0;
    if (failure != 0) {
        Q_EMIT Error(m_id, Network, QString::fromLocal8Bit(std::strerror(failure)));
        if (!alive)
            return;
    }
    peerGone();
}

void clsConnection::readyRead()
{
    if (m_closedSignalled || m_in.size() - m_inStart <= 0)
        return;
    const QPointer<clsConnection> alive(this);
    const qint64 before = m_in.size() - m_inStart;
    Q_EMIT DataArrive(m_id);
    if (!alive || m_closedSignalled)
        return;
    // The owner takes a bounded amount per event: tell it again while it
    // takes and more is waiting, from the event loop so other events run
    // between.
    const qint64 after = m_in.size() - m_inStart;
    if (after > 0 && after < before && !m_readPending) {
        m_readPending = true;
        QTimer::singleShot(0, this, [this] {
            m_readPending = false;
            readyRead();
            if (!m_readPending && m_state != State::Connected)
                peerGone();
        });
    }
}

void clsConnection::peerGone()
{
    if (m_closedSignalled)
        return;
    // Data that arrived with the close is handed over first; a read still
    // pending reports the close once it has taken the rest. (A direct
    // socket reports its close only after a read found the end.)
    if (!m_direct && m_in.size() - m_inStart > 0) {
        const QPointer<clsConnection> alive(this);
        readyRead();
        if (!alive || m_closedSignalled || m_readPending)
            return;
    }
    m_closedSignalled = true;
    Q_EMIT Closed(m_id);
}
