#pragma once
// SIGTERM and SIGINT end the program the way the user's own close does, but
// without its questions. The signal handler only writes a byte into a socket
// pair; the event loop reads it and runs the main window's shut-down. Every
// signal counts: a second one ends the event loop again, whatever the first
// started. A watchdog armed by the handler itself ends the process when the
// shut-down has not (a window that will not close, a loop that does not come
// back): the first signal gives it WatchdogSeconds of its own time (a wait
// for a core on a busy machine does not count, up to WatchdogCeilingSeconds),
// a second one one second.

#include <QObject>
#include <QPointer>

class QSocketNotifier;
class frmMain;

class SignalShutdown : public QObject {
    Q_OBJECT
public:
    static constexpr unsigned WatchdogSeconds = 8;
    static constexpr unsigned WatchdogCeilingSeconds = 80;

    // One per process: a second object installs nothing (Installed false).
    explicit SignalShutdown(frmMain &window, QObject *parent = nullptr);
    // Puts the default handlers back and disarms the watchdog.
    ~SignalShutdown() override;

    bool Installed() const { return m_notifier != nullptr; }
    int Received() const { return m_received; }

private:
    void signalled();

    QPointer<frmMain> m_window;
    QSocketNotifier *m_notifier = nullptr;
    int m_received = 0;
};

// Ends the event loop unconditionally: QApplication::quit() asks the windows
// first, and one that refuses to close would keep the program running.
void EndEventLoop();
