#include "desktop/SignalShutdown.h"

#include <QApplication>
#include <QSocketNotifier>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

#include "core/ChatLogFlush.h"
#include "core/ErrorLog.h"
#include "mainwindow/frmMain.h"

namespace {
int signalPipe[2] = {-1, -1};
volatile sig_atomic_t signalsSeen = 0;

// Async-signal-safe only: write, alarm and _exit.
void onTermination(int)
{
    signalsSeen = signalsSeen + 1;
    alarm(signalsSeen == 1 ? SignalShutdown::WatchdogSeconds : 1);
    const char c = 1;
    [[maybe_unused]] const auto n = ::write(signalPipe[1], &c, 1);
}

void onWatchdog(int)
{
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
