/*
 * Wraps the system calls for accepting, closing and inspecting sockets. ToSockaddr and
 * FromSockaddr convert between IpAddress and the kernel's structures and swap byte order at that
 * border; SocketEnd passes what the kernel reports through FromSockaddr. AcceptNext and
 * CloseNotified also switch the descriptor's QSocketNotifier, so they belong on the notifier's
 * thread.
 */
#include "platform/PlainSocket.h"

#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <unistd.h>

int AcceptNext(int listenFd, QSocketNotifier *notifier, QObject *context, sockaddr_storage *from)
{
    for (;;) {
        // accept4 overwrites the length, so it is set afresh on each turn.
        socklen_t length = from ? sizeof *from : 0;
        const int fd = ::accept4(listenFd, reinterpret_cast<sockaddr *>(from), from ? &length : nullptr,
                                 SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd >= 0)
            return fd;
        // An interrupted call, or a peer that gave up while queued, says nothing about the next
        // connection, so the loop tries again.
        if (errno == EINTR || errno == ECONNABORTED)
            continue;
        if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
            notifier->setEnabled(false);
            // The notifier may be deleted within the 200 ms, hence the guarded pointer; if context
            // goes first, the call is dropped.
            QTimer::singleShot(200, context, [guard = QPointer<QSocketNotifier>(notifier)] {
                if (guard)
                    guard->setEnabled(true);
            });
        }
        // An empty queue (EAGAIN) also ends here, with the notifier left on.
        return -1;
    }
}

void CloseNotified(int &fd, QSocketNotifier *notifier)
{
    // Makes a repeated call do nothing, since the first one left -1 behind.
    if (fd < 0)
        return;
    notifier->setEnabled(false);
    ::close(fd);
    fd = -1;
}

socklen_t ToSockaddr(const IpAddress &address, quint16 port, sockaddr_storage &out)
{
    // Clearing first leaves the fields not set below, such as the flow label and the scope, at
    // zero.
    out = {};
    if (address.family() == IpAddress::Family::V4) {
        quint32 v4 = 0;
        address.toIPv4(&v4);
        auto *sin = reinterpret_cast<sockaddr_in *>(&out);
        sin->sin_family = AF_INET;
        sin->sin_port = htons(port);
        sin->sin_addr.s_addr = htonl(v4);
        return sizeof(sockaddr_in);
    }
    // Anything that is not V4 is written as IPv6, so a null address, whose bytes are zero, becomes
    // "::".
    auto *sin6 = reinterpret_cast<sockaddr_in6 *>(&out);
    sin6->sin6_family = AF_INET6;
    sin6->sin6_port = htons(port);
    std::copy(address.v6Bytes().begin(), address.v6Bytes().end(), sin6->sin6_addr.s6_addr);
    if (const QString zone = address.zone(); !zone.isEmpty()) {
        bool numeric = false;
        const uint index = zone.toUInt(&numeric);
        // A zone is either an index such as "2" or an interface name such as "eth0". An unknown
        // name gives 0, which means no scope.
        sin6->sin6_scope_id = numeric ? index : ::if_nametoindex(zone.toLocal8Bit().constData());
    }
    return sizeof(sockaddr_in6);
}

IpAddress FromSockaddr(const sockaddr *address, quint16 *port)
{
    if (address->sa_family == AF_INET) {
        const auto *sin = reinterpret_cast<const sockaddr_in *>(address);
        if (port)
            *port = ntohs(sin->sin_port);
        return IpAddress::FromV4(ntohl(sin->sin_addr.s_addr));
    }
    if (address->sa_family == AF_INET6) {
        const auto *sin6 = reinterpret_cast<const sockaddr_in6 *>(address);
        if (port)
            *port = ntohs(sin6->sin6_port);
        return IpAddress::FromV6(sin6->sin6_addr.s6_addr);
    }
    if (port)
        *port = 0;
    return {};
}

IpAddress SocketEnd(int fd, bool peer, quint16 *port)
{
    sockaddr_storage storage{};
    socklen_t length = sizeof storage;
    auto *a = reinterpret_cast<sockaddr *>(&storage);
    // getpeername fails on a socket that is not connected; the port is then set to 0 along with
    // the null address.
    if ((peer ? ::getpeername(fd, a, &length) : ::getsockname(fd, a, &length)) != 0) {
        if (port)
            *port = 0;
        return {};
    }
    return FromSockaddr(a, port);
}

qint64 BytesWaiting(qintptr fd)
{
    int waiting = 0;
    // A failed call also gives 0, so 0 does not tell an idle connection from a closed one.
    return fd >= 0 && ::ioctl(int(fd), FIONREAD, &waiting) == 0 ? waiting : 0;
}
