#pragma once
// A TCP listener of the DCC layer and the connections it accepted, with
// integer ids in place of socket handles. Events arrive on the UI thread,
// one at a time, with the id they concern: the listener's id for a waiting
// connection request, a connection's id for its data and its close.

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

#include "platform/IpAddress.h"

class QSocketNotifier;
class QTimer;
class clsConnection;

class clsGenericServer : public QObject {
    Q_OBJECT
public:
    explicit clsGenericServer(QObject *parent = nullptr);
    ~clsGenericServer() override;

    // Listens on the port (0: any free port) of the address; the new
    // listener's id, or 0 when the port cannot be bound (ListenError says
    // why). A port outside 0..65535 throws RuntimeError 6 (Overflow).
    qint32 Listen(qint32 lngLocalPort, const IpAddress &address = IpAddress::FromV4(0));
    QString ListenError() const { return m_listenError; }
    // As Listen, but a port that another program has (it listens there, or
    // a connection uses it as its source port) is passed over for the next
    // one `next` gives, until one listens, none is left, or one is refused
    // for another reason. OnListen follows with the new listener's id, or
    // with 0 and ListenError saying why the first port could not listen; at
    // once when the first port settles it.
    // A long walk goes on over turns of the event loop, a few milliseconds
    // each; StopListening, CloseAll and another Listen end it unreported.
    void ListenFirstFree(qint32 lngLocalPort, std::function<std::optional<qint32>()> next,
                         const IpAddress &address = IpAddress::FromV4(0));
    // The port actually listened on; 0 when not listening.
    qint32 ListenPort() const;
    bool IsListening() const;

    // The next connection waiting on the listener, appended to the list;
    // null when none waits or the id is not the listener's.
    clsConnection *Accept(qint32 lngSocketHandle);
    // Stops taking connections (those not accepted yet are closed);
    // ListenSocket() keeps its value.
    void StopListening();
    // Closes and drops every accepted connection (last first), then the
    // listener; ListenSocket() becomes 0.
    void CloseAll();

    // Negative n: the connection at position -n (1-based) of the list,
    // throwing RuntimeError 9 when there is none; 0 or more: the connection
    // whose id is n, or null.
    clsConnection *Connection(qint32 lngConnection) const;
    int ConnectionCount() const { return int(m_connections.size()); }
    qint32 ListenSocket() const { return m_listenId; }
    QString LocalComputerName() const;

Q_SIGNALS:
    void OnClose(qint32 lngSocket);
    void OnConnectRequest(qint32 lngSocket);
    void OnDataArrive(qint32 lngSocket);
    void OnError(int number, const QString &description);
    void OnListen(qint32 lngSocket);

private:
    struct Walk;
    void takeWaiting();
    qint32 adopt(int fd);
    void walkOn();
    void endWalk(qint32 id);

    int m_listenFd = -1;
    QSocketNotifier *m_notifier = nullptr;
    quint16 m_port = 0;
    // Taken from the kernel as they come; Accept hands them out.
    std::deque<int> m_waiting;
    QList<QPointer<clsConnection>> m_connections;
    qint32 m_listenId = 0;
    qint32 m_nextId = 0;
    QString m_listenError;
    int m_listenErrno = 0;
    std::unique_ptr<Walk> m_walk;
    QTimer *m_walkLater = nullptr;
};

// Port and word conversions of the socket layer.
// 0..32767 unchanged, 32768..65535 minus 65536; other values throw
// RuntimeError 6.
qint16 UnsignedToInteger(qint64 value);
// Negative values plus 65536.
qint32 IntegerToUnsigned(qint16 value);
// The high 16 bits as 0..65535.
qint32 HiWord(qint32 value);

// Lets a DCC window go of its connection and its listener: both stop telling
// the window anything, close, and are deleted once the event loop turns (the
// window may be inside one of their signals).
void DropDccSockets(QObject *window, QPointer<clsConnection> &socket, QPointer<clsGenericServer> &listener);
