/*
 * Opens a TCP connection without blocking, trying a host's addresses in turn. start parses a
 * numeric address itself or asks HostLookup; tryNext takes addresses from the front of the list,
 * and onWritable or onDeadline then finishes or moves on to the next. m_step delays the first try
 * of a numeric address, and m_deadline limits the lookup and then each attempt. A start has at
 * most one outcome, m_connected or m_failed, and abort runs before either, so the callback finds
 * the object idle and may call start again.
 */
#include "platform/TcpConnect.h"

#include <QObject>
#include <QSocketNotifier>
#include <QTimer>
#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>

#include "platform/HostLookup.h"
#include "platform/PlainSocket.h"

TcpConnect::TcpConnect(QObject *context, std::function<void(int)> connected,
                       std::function<void(const TcpConnectFailure &)> failed)
    : m_context(context), m_connected(std::move(connected)), m_failed(std::move(failed)),
      m_step(new QTimer(context)), m_deadline(new QTimer(context))
{
    m_step->setSingleShot(true);
    m_deadline->setSingleShot(true);
    // The timers are children of context and these lambdas hold a plain this, so the destructor
    // has to cut the connections itself.
    QObject::connect(m_step, &QTimer::timeout, m_step, [this] { tryNext(); });
    QObject::connect(m_deadline, &QTimer::timeout, m_deadline, [this] { onDeadline(); });
}

TcpConnect::~TcpConnect()
{
    abort();
    // Possibly destroyed from inside one of their signals.
    for (QTimer *timer : {m_step, m_deadline}) {
        // After this no timeout can reach the destroyed object, and deleteLater keeps the timer
        // alive until its signal has returned.
        QObject::disconnect(timer, nullptr, nullptr, nullptr);
        timer->deleteLater();
    }
}

void TcpConnect::start(const QString &host, quint16 port, int deadlineMs)
{
    // A new start drops a lookup or attempt still under way, without a callback for it.
    abort();
    m_port = port;
    m_deadlineMs = deadlineMs;
    m_lastError = 0;
    m_lastDeadline = false;
    armDeadline();
    if (const IpAddress address = IpAddress::Parse(host); !address.isNull()) {
        m_addresses << address;
        m_stage = Stage::Connecting;
        // Never from inside start(): the caller connects to the outcome after it.
        m_step->start(0);
        return;
    }
    m_stage = Stage::Lookup;
    m_lookup = HostLookup::Start(host, m_context, [this](const HostLookupResult &found) {
        // The lookup is over. fail calls abort, which would otherwise pass the finished number to
        // HostLookup::Abort.
        m_lookup = -1;
        m_addresses = found.addresses;
        if (m_addresses.isEmpty()) {
            fail({TcpConnectFailure::Kind::NameNotFound, 0});
            return;
        }
        m_stage = Stage::Connecting;
        tryNext();
    });
}

// Brings each stage back to Idle and calls neither callback. start, the destructor and both
// outcomes use it, so it must work when there is nothing to stop.
void TcpConnect::abort()
{
    if (m_lookup >= 0)
        HostLookup::Abort(m_lookup);
    m_lookup = -1;
    closeAttempt();
    m_addresses.clear();
    m_stage = Stage::Idle;
    m_step->stop();
    m_deadline->stop();
}

void TcpConnect::armDeadline()
{
    // Zero or less means no limit. Starting a running timer begins its time again.
    if (m_deadlineMs > 0)
        m_deadline->start(m_deadlineMs);
}

void TcpConnect::closeAttempt()
{
    if (m_notifier) {
        // The notifier stops before the descriptor is closed; the number may soon belong to
        // another socket, and a live notifier would then watch that one.
        m_notifier->setEnabled(false);
        QObject::disconnect(m_notifier, nullptr, nullptr, nullptr);
        // Possibly inside its own signal.
        m_notifier->deleteLater();
        m_notifier = nullptr;
    }
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

void TcpConnect::tryNext()
{
    // An address that fails at once leads straight to the next. The loop ends with one attempt
    // pending or with the list used up.
    while (!m_addresses.isEmpty()) {
        const IpAddress address = m_addresses.takeFirst();
        sockaddr_storage to{};
        const socklen_t length = ToSockaddr(address, m_port, to);
        // The family comes from what ToSockaddr wrote, so the socket matches the address.
        const int fd = ::socket(to.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            m_lastError = errno;
            m_lastDeadline = false;
            continue;
        }
        // One call: a second connect() on a socket whose first one failed
        // would send a new SYN. An interrupted call goes on in the kernel.
        if (::connect(fd, reinterpret_cast<const sockaddr *>(&to), length) == 0 || errno == EINPROGRESS ||
            errno == EINTR) {
            // A connect that succeeds at once takes the same path as a pending one: the socket is
            // writable, so onWritable reports it from the event loop.
            m_fd = fd;
            m_notifier = new QSocketNotifier(fd, QSocketNotifier::Write, m_context);
            QObject::connect(m_notifier, &QSocketNotifier::activated, m_notifier, [this] { onWritable(); });
            // Each address gets the full time: with 5000 ms and three silent addresses, failure
            // comes after about 15 seconds, plus the time of the lookup.
            armDeadline();
            return;
        }
        // Saved before close, which may change errno.
        m_lastError = errno;
        m_lastDeadline = false;
        ::close(fd);
    }
    // The last attempt decides what is reported: a refusal followed by a timeout gives
    // DeadlinePassed, a timeout followed by a refusal gives Socket.
    fail({m_lastDeadline ? TcpConnectFailure::Kind::DeadlinePassed : TcpConnectFailure::Kind::Socket, m_lastError});
}

void TcpConnect::onWritable()
{
    // Without an open attempt there is nothing to judge.
    if (m_fd < 0)
        return;
    int error = 0;
    socklen_t size = sizeof error;
    // Reading SO_ERROR also clears it, so the value is fetched once and kept in error. If the call
    // itself fails, its errno stands in.
    if (::getsockopt(m_fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0)
        error = errno;
    // Still connecting: the notifier stays on and a later wake-up decides.
    if (error == EINPROGRESS || error == EALREADY)
        return;
    // Writable without an error but not connected: the connection was
    // closed again before this wake-up.
    if (error == 0) {
        sockaddr_storage peer{};
        socklen_t peerSize = sizeof peer;
        if (::getpeername(m_fd, reinterpret_cast<sockaddr *>(&peer), &peerSize) != 0 && errno == ENOTCONN)
            error = ECONNRESET;
    }
    if (error != 0) {
        m_lastError = error;
        m_lastDeadline = false;
        closeAttempt();
        armDeadline();
        tryNext();
        return;
    }
    // Takes the descriptor out of m_fd, or abort would close it. From here on the connected
    // callback owns it and has to close it.
    const int fd = std::exchange(m_fd, -1);
    abort();
    m_connected(fd);
}

void TcpConnect::onDeadline()
{
    // During the lookup there is no address to move on to, so the whole start ends here.
    if (m_stage == Stage::Lookup) {
        abort();
        m_failed({TcpConnectFailure::Kind::DeadlinePassed, ETIMEDOUT});
        return;
    }
    closeAttempt();
    // No system call failed, so the error is set by hand. The next address, if there is one, is
    // tried with fresh time.
    m_lastError = ETIMEDOUT;
    m_lastDeadline = true;
    armDeadline();
    tryNext();
}

void TcpConnect::fail(const TcpConnectFailure &failure)
{
    abort();
    m_failed(failure);
}

// Folds errno values into fewer numbers, so the way back is not unique: EMFILE and ENOMEM both
// give 10055. An unlisted value, 0 included, gives 10050 just as ENETDOWN does.
int SocketErrorNumber(int error)
{
    switch (error) {
    case ECONNREFUSED:
    case EINVAL: return 10061;
    case ECONNRESET:
    case EPIPE: return 10054;
    case ECONNABORTED: return 10053;
    case ETIMEDOUT: return 10060;
    case EHOSTUNREACH: return 10065;
    case ENETUNREACH: return 10051;
    case ENETDOWN: return 10050;
    case EACCES:
    case EPERM: return 10013;
    case EADDRINUSE: return 10048;
    case EADDRNOTAVAIL: return 10049;
    case EAFNOSUPPORT: return 10047;
    case EMFILE:
    case ENFILE:
    case ENOBUFS:
    case ENOMEM: return 10055;
    default: return 10050;
    }
}

// Gives fixed English wording for the listed errors. The rest, ECONNRESET among them, take the C
// library's text.
QString SocketErrorText(int error)
{
    switch (error) {
    case ECONNREFUSED:
    case EINVAL: return QStringLiteral("Connection refused");
    case ETIMEDOUT: return QStringLiteral("Connection timed out");
    case EHOSTUNREACH: return QStringLiteral("Host unreachable");
    case ENETUNREACH: return QStringLiteral("Network unreachable");
    case EACCES:
    case EPERM: return QStringLiteral("Permission denied");
    case EADDRNOTAVAIL: return QStringLiteral("The address is not available");
    case EMFILE:
    case ENFILE:
    case ENOBUFS:
    case ENOMEM: return QStringLiteral("Out of resources");
    // strerror answers in the locale's encoding and may reuse its buffer, so the text is converted
    // into a QString at once.
    default: return QString::fromLocal8Bit(std::strerror(error));
    }
}
