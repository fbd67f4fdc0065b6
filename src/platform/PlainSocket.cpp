#include "platform/PlainSocket.h"

#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>
#include <cerrno>
#include <unistd.h>

int AcceptNext(int listenFd, QSocketNotifier *notifier, QObject *context, sockaddr_storage *from)
{
    for (;;) {
        socklen_t length = from ? sizeof *from : 0;
        const int fd = ::accept4(listenFd, reinterpret_cast<sockaddr *>(from), from ? &length : nullptr,
                                 SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd >= 0)
            return fd;
        if (errno == EINTR || errno == ECONNABORTED)
            continue;
        if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
            notifier->setEnabled(false);
            QTimer::singleShot(200, context, [guard = QPointer<QSocketNotifier>(notifier)] {
                if (guard)
                    guard->setEnabled(true);
            });
        }
        return -1;
    }
}

void CloseNotified(int &fd, QSocketNotifier *notifier)
{
    if (fd < 0)
        return;
    notifier->setEnabled(false);
    ::close(fd);
    fd = -1;
}
