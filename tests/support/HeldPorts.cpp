/*
 * Holds ports by keeping bound sockets open for as long as the object lives. One port is left to
 * the kernel to choose; a longer run is tried at random places in the ephemeral range until every
 * port of it binds. The descriptors stay in port order, so an index means the same port in port()
 * and release().
 */
#include "HeldPorts.h"

#include <QFile>
#include <QRandomGenerator>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// A socket bound to the port (0: one the kernel picks) on every address,
// not listening; -1 when the port is taken.
int holdOne(quint16 port, quint16 *bound)
{
    // Close-on-exec keeps the descriptor out of programs the test starts; a copy there would hold
    // the port after release().
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    const int one = 1;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    a.sin_port = htons(port);
    socklen_t length = sizeof a;
    // The option counts only if set before the bind. getsockname() then tells which port the
    // kernel chose when 0 was asked for.
    if (::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0 ||
        ::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &length) != 0) {
        ::close(fd);
        return -1;
    }
    *bound = ntohs(a.sin_port);
    return fd;
}

} // namespace

std::pair<quint16, quint16> EphemeralPorts()
{
    QFile f(QStringLiteral("/proc/sys/net/ipv4/ip_local_port_range"));
    if (f.open(QIODevice::ReadOnly)) {
        // The two numbers are parted by a tab and end in a newline; simplified() makes that one
        // space. A word that is no number reads as 0 and fails the check below.
        const QList<QByteArray> words = f.readAll().simplified().split(' ');
        if (words.size() == 2) {
            const uint low = words[0].toUInt(), high = words[1].toUInt();
            if (low > 0 && low <= high && high <= 65535)
                return {quint16(low), quint16(high)};
        }
    }
    return {32768, 60999};
}

HeldPorts::HeldPorts(int count)
{
    if (count == 1) {
        quint16 bound = 0;
        if (const int fd = holdOne(0, &bound); fd >= 0) {
            m_fds.push_back(fd);
            m_first = bound;
        }
    } else {
        const auto [low, high] = EphemeralPorts();
        // A run the kernel has not handed out shows up within a few tries on
        // any machine but one out of ports.
        for (int attempt = 0; attempt < 1000 && m_fds.empty() && high - low + 1 >= count; ++attempt) {
            // bounded() leaves out its upper limit. For 32768 to 60999 and three ports it draws 0
            // to 28229, so the last possible run is 60997 to 60999.
            const quint16 first = quint16(low + QRandomGenerator::global()->bounded(high - low + 2 - count));
            std::vector<int> fds;
            for (int i = 0; i < count; ++i) {
                quint16 bound = 0;
                const int fd = holdOne(quint16(first + i), &bound);
                if (fd < 0)
                    break;
                fds.push_back(fd);
            }
            if (int(fds.size()) == count) {
                m_fds = std::move(fds);
                m_first = first;
            } else {
                // One taken port spoils the run, so those already bound are let go before the next
                // try.
                for (const int fd : fds)
                    ::close(fd);
            }
        }
    }
    // This does not stop the test: it goes on with ok() false and port() giving 0.
    if (!ok())
        ADD_FAILURE() << "no run of " << count << " free ports to hold";
}

HeldPorts::~HeldPorts()
{
    for (const int fd : m_fds)
        if (fd >= 0)
            ::close(fd);
}

void HeldPorts::release(int i)
{
    if (i >= 0 && i < int(m_fds.size()) && m_fds[size_t(i)] >= 0) {
        ::close(m_fds[size_t(i)]);
        // The slot stays, so the other indexes do not shift. The -1 keeps a second release or the
        // destructor from closing a number that may by then belong to another file.
        m_fds[size_t(i)] = -1;
    }
}
