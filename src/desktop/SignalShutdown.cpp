#include "desktop/SignalShutdown.h"

#include <QApplication>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "core/ChatLogFlush.h"
#include "core/ErrorLog.h"
#include "mainwindow/frmMain.h"

namespace {
int signalPipe[2] = {-1, -1};
volatile sig_atomic_t signalsSeen = 0;
// The first signal's moment and the main thread's wait for a core until then.
volatile long long armedWallNs = 0;
volatile long long armedWaitNs = 0;

long long monotonicNs()
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000000000LL + now.tv_nsec;
}

// Nanoseconds the main thread spent runnable but waiting for a core (the
// second field of its schedstat); 0 where the kernel keeps no such figure.
// open, read and close only: called from the handlers.
long long coreWaitNs()
{
    const int fd = ::open("/proc/self/schedstat", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    char text[96];
    const ssize_t n = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (n <= 0)
        return 0;
    ssize_t at = 0;
    while (at < n && text[at] != ' ')
        ++at;
    long long waited = 0;
    for (++at; at < n && text[at] >= '0' && text[at] <= '9'; ++at)
        waited = waited * 10 + (text[at] - '0');
    return waited;
}

// Async-signal-safe only: write, alarm, open, read, close, clock_gettime and _exit.
// Both keep errno as the interrupted code had it.
void onTermination(int)
{
    const int savedErrno = errno;
    signalsSeen = signalsSeen + 1;
    if (signalsSeen == 1) {
        armedWallNs = monotonicNs();
        armedWaitNs = coreWaitNs();
    }
    alarm(signalsSeen == 1 ? SignalShutdown::WatchdogSeconds : 1);
    const char c = 1;
    [[maybe_unused]] const auto n = ::write(signalPipe[1], &c, 1);
    errno = savedErrno;
}

// The shut-down's time is its own: what a busy machine kept it waiting for a
// core does not count, or a healthy shut-down would be cut short before its
// logs and settings reach the disk. A machine that never gives it a core ends
// it all the same at WatchdogCeilingSeconds.
void onWatchdog(int)
{
    const int savedErrno = errno;
    if (signalsSeen == 1) {
        const long long wall = monotonicNs() - armedWallNs;
        const long long own = wall - (coreWaitNs() - armedWaitNs);
        const long long limit = SignalShutdown::WatchdogSeconds * 1000000000LL;
        if (own < limit && wall < SignalShutdown::WatchdogCeilingSeconds * 1000000000LL) {
            alarm(unsigned((limit - own + 999999999LL) / 1000000000LL));
            errno = savedErrno;
            return;
        }
    }
    _exit(128 + SIGTERM);
}

void setHandler(int signal, void (*handler)(int))
{
    struct sigaction sa {};
    sa.sa_handler = handler;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(signal, &sa, nullptr);
}
} // namespace

void EndEventLoop()
{
    QCoreApplication::exit(0);
}

SignalShutdown::SignalShutdown(frmMain &window, QObject *parent) : QObject(parent), m_window(&window)
{
    if (signalPipe[0] >= 0 || ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0)
        return;
    signalsSeen = 0;
    m_notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &SignalShutdown::signalled);
    setHandler(SIGALRM, onWatchdog);
    setHandler(SIGTERM, onTermination);
    setHandler(SIGINT, onTermination);
}

SignalShutdown::~SignalShutdown()
{
    if (!m_notifier)
        return;
    setHandler(SIGTERM, SIG_DFL);
    setHandler(SIGINT, SIG_DFL);
    alarm(0);
    setHandler(SIGALRM, SIG_DFL);
    delete m_notifier;
    ::close(signalPipe[0]);
    ::close(signalPipe[1]);
    signalPipe[0] = signalPipe[1] = -1;
}

void SignalShutdown::signalled()
{
    char bytes[16];
    const auto n = ::read(signalPipe[0], bytes, sizeof bytes);
    if (n <= 0)
        return;
    m_received += int(n);
    // Only the first runs the shut-down; it sends the QUITs and closes every
    // window, editors keeping their unsaved text aside.
    if (m_window && !m_window->ShuttingDown())
        m_window->QueryUnload(false);
    FlushAllChatLogs();
    FlushErrorLog();
    EndEventLoop();
}
