#pragma once
// Watches a TCP connect in progress for the one failure Qt's socket engine
// does not end it on: a reset (a server that accepts and drops at once).
// The engine takes the reset for "still connecting" and calls connect()
// again, which opens a new connection, so a server that resets every
// connection it accepts would be connected to over and over inside one
// attempt. The watch wakes with the engine (after it, in the event loop's
// order of notifiers) and ends a connect the kernel has closed before the
// engine's next call can open a new one.

#include <QString>
#include <QtGlobal>
#include <functional>

class QSocketNotifier;

class ConnectWatch {
public:
    struct Failure {
        int number = 0; // the socket error number users know (10054 reset, ...)
        QString text;
    };
    // descriptor: the engine's descriptor while it connects, else -1.
    // failed: the connect has failed; it may stop or restart the watch.
    ConnectWatch(std::function<qintptr()> descriptor, std::function<void(const Failure &)> failed);
    ~ConnectWatch();
    ConnectWatch(const ConnectWatch &) = delete;
    ConnectWatch &operator=(const ConnectWatch &) = delete;

    // Watches the connect on the engine's current descriptor, if any.
    void watch();
    void stop();

private:
    void onWake();
    void check();
    bool sameSocket(qintptr fd) const;

    std::function<qintptr()> m_descriptor;
    std::function<void(const Failure &)> m_failed;
    QSocketNotifier *m_notifier = nullptr;
    // A duplicate of the engine's descriptor: the watch's notifier must not
    // share a descriptor number with the engine's own notifiers.
    int m_dup = -1;
    bool m_waking = false;
};
