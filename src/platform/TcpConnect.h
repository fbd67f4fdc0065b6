#pragma once
// An outgoing TCP connect of the program's own: the name looked up off the
// event loop (HostLookup), then each of its addresses tried in turn with one
// non-blocking connect() each, watched by a QSocketNotifier. Whatever the
// peer answers (a refusal, a reset, nothing), an address costs one SYN of
// ours; only the kernel's own retransmissions follow it.
//
// Neither outcome is reported from inside start(): both come from the event
// loop. The owner may destroy the connect from inside either callback.

#include <QList>
#include <QString>
#include <functional>

#include "platform/IpAddress.h"

class QObject;
class QSocketNotifier;
class QTimer;

struct TcpConnectFailure {
    enum class Kind {
        NameNotFound,   // the look-up found no address
        DeadlinePassed, // the caller's deadline passed on the last address
        Socket,         // the last address failed with `error`
    };
    Kind kind = Kind::Socket;
    int error = 0; // errno of the last address (ETIMEDOUT for a passed deadline)
};

class TcpConnect {
public:
    // connected takes over the connected, non-blocking, close-on-exec
    // descriptor. Notifiers, timers and the look-up's answer live under
    // context, which must outlive this object.
    TcpConnect(QObject *context, std::function<void(int fd)> connected,
               std::function<void(const TcpConnectFailure &)> failed);
    ~TcpConnect();
    TcpConnect(const TcpConnect &) = delete;
    TcpConnect &operator=(const TcpConnect &) = delete;

    // Starts a connect to host (a name or an address) and port; a connect in
    // progress is dropped first. deadlineMs > 0 bounds the look-up and each
    // address (a passed deadline moves on to the next address); 0 leaves it
    // to the kernel.
    void start(const QString &host, quint16 port, int deadlineMs = 0);
    // Drops the connect in progress; no callback follows.
    void abort();

    enum class Stage { Idle, Lookup, Connecting };
    Stage stage() const { return m_stage; }

private:
    void tryNext();
    void onWritable();
    void onDeadline();
    void closeAttempt();
    void fail(const TcpConnectFailure &failure);
    void armDeadline();

    QObject *m_context;
    std::function<void(int)> m_connected;
    std::function<void(const TcpConnectFailure &)> m_failed;
    Stage m_stage = Stage::Idle;
    QList<IpAddress> m_addresses;
    quint16 m_port = 0;
    int m_deadlineMs = 0;
    int m_lookup = -1;
    int m_fd = -1;
    int m_lastError = 0;
    bool m_lastDeadline = false;
    QSocketNotifier *m_notifier = nullptr;
    QTimer *m_step;     // the first address's connect, posted
    QTimer *m_deadline;
};

// The socket error number users and scripts know for an errno of a socket
// call (10061 refused, 10054 reset, 10060 timed out, ...).
int SocketErrorNumber(int error);
// The text shown beside it: the words the program has always shown for the
// common failures, the system's for the rest.
QString SocketErrorText(int error);
