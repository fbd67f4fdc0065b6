#include "net/ConnectWatch.h"

#include <QSocketNotifier>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

int errorNumberOf(int error)
{
    switch (error) {
    case ECONNREFUSED: return 10061;
    case ETIMEDOUT: return 10060;
    case EHOSTUNREACH: return 10065;
    case ENETUNREACH: return 10051;
    default: return 10054;
    }
}

} // namespace

ConnectWatch::ConnectWatch(std::function<qintptr()> descriptor, std::function<void(const Failure &)> failed)
    : m_descriptor(std::move(descriptor)), m_failed(std::move(failed))
{
}

ConnectWatch::~ConnectWatch()
{
    stop();
}

void ConnectWatch::watch()
{
    const qintptr fd = m_descriptor();
    if (m_dup >= 0 && sameSocket(fd))
        return;
    stop();
    if (fd < 0)
        return;
    m_dup = ::fcntl(int(fd), F_DUPFD_CLOEXEC, 0);
    if (m_dup < 0)
        return;
    m_notifier = new QSocketNotifier(m_dup, QSocketNotifier::Write);
    QObject::connect(m_notifier, &QSocketNotifier::activated, m_notifier, [this] { onWake(); });
}

void ConnectWatch::stop()
{
    if (m_notifier) {
        m_notifier->setEnabled(false);
        // Not the notifier whose wake-up is running.
        if (m_waking)
            m_notifier->deleteLater();
        else
            delete m_notifier;
        m_notifier = nullptr;
    }
    // The duplicate also kept the socket open: it goes at once.
    if (m_dup >= 0)
        ::close(m_dup);
    m_dup = -1;
}

bool ConnectWatch::sameSocket(qintptr fd) const
{
    // The engine may have closed its descriptor and reused the number for
    // the next address's socket.
    struct stat mine {}, theirs {};
    return fd >= 0 && m_dup >= 0 && ::fstat(m_dup, &mine) == 0 && ::fstat(int(fd), &theirs) == 0 &&
           mine.st_ino == theirs.st_ino && mine.st_dev == theirs.st_dev;
}

void ConnectWatch::onWake()
{
    m_waking = true;
    check();
    m_waking = false;
}

void ConnectWatch::check()
{
    // The engine moved on to another address, or stopped connecting.
    if (!sameSocket(m_descriptor())) {
        watch();
        return;
    }
    tcp_info info {};
    socklen_t size = sizeof info;
    if (::getsockopt(m_dup, IPPROTO_TCP, TCP_INFO, &info, &size) != 0)
        return;
    if (info.tcpi_state != TCP_CLOSE) {
        // Connected: the engine takes it from here; the socket stays
        // writable, so the watch rests until it is stopped.
        if (info.tcpi_state == TCP_ESTABLISHED)
            m_notifier->setEnabled(false);
        return;
    }
    // Closed while the engine still connects: it has swallowed a reset. Had
    // it woken after the watch, the error is still waiting and is taken here.
    int error = 0;
    size = sizeof error;
    ::getsockopt(m_dup, SOL_SOCKET, SO_ERROR, &error, &size);
    const Failure failure{errorNumberOf(error), QString::fromLocal8Bit(std::strerror(error ? error : ECONNRESET))};
    stop();
    m_failed(failure);
}
