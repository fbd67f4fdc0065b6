#include "WaitFor.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QMetaObject>
#include <QThread>

#include <memory>

bool waitFor(const std::function<bool()> &cond, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!cond()) {
        // The events that came in by the deadline are still handled once.
        const bool last = deadline.hasExpired();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (last)
            return cond();
        QThread::msleep(1);
    }
    return true;
}

void spinEventLoop(int ms)
{
    // At least one pass: on a busy core the deadline may be over before the
    // first one.
    QDeadlineTimer deadline(ms);
    do {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(1);
    } while (!deadline.hasExpired());
}

bool drainPostedEvents(int timeoutMs)
{
    // Shared: a call still queued at the deadline must not write to a gone
    // stack frame.
    const auto reached = std::make_shared<bool>(false);
    QMetaObject::invokeMethod(QCoreApplication::instance(), [reached] { *reached = true; }, Qt::QueuedConnection);
    return waitFor([&] { return *reached; }, timeoutMs);
}
