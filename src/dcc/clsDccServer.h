#pragma once
// The DCC Server: a listener of its own where peers open a chat ("100 nick")
// or send a file ("120 nick size name") without an offer over IRC. Each
// connection first has its request line read (up to LF, with a time-out and
// a limit on waiting requests per address and in total); after that its
// bytes go to the window it was handed to, untouched. A request split over
// two reads is still one request, and chat text or file data that begins
// like one ("100 ...") is never taken for a new request.

#include <QObject>
#include <QPointer>
#include <QString>
#include <map>
#include <memory>

#include "dcc/DccFileProtocol.h"

class QTimer;
class clsConnection;
class clsGenericServer;
class clsServer;

class clsDccServer : public QObject {
    Q_OBJECT
public:
    static constexpr int MaxPendingPerAddress = 3;
    static constexpr int MaxPendingTotal = 16;
    static constexpr int RequestTimeoutMs = 30000;
    static constexpr int MaxEarlyBytes = 64 * 1024;

    explicit clsDccServer(QObject *parent = nullptr);
    ~clsDccServer() override;

    qint32 DccPort = 59;
    clsGenericServer *DccWinsock;

    // Listens on the port; false (with ListenError) when it cannot.
    bool Listen(qint32 port);
    QString ListenError() const { return m_listenError; }
    qint32 ListeningPort() const;

    // The text followed by CR LF on the peer connection (chat lines).
    void SendData(const QString &strData, qint32 lngSocket);
    // The bytes as they are (file acknowledgements: the 4 bytes alone).
    void SendRaw(const QByteArray &bytes, qint32 lngSocket);
    // Ends the peer connection: its window closed or gave up.
    void CloseSocket(qint32 lngSocket);
    // Connections still reading their request or waiting for the user.
    int PendingCount() const;
    int PeerCount() const { return int(m_peers.size()); }

    // The DCC Server while it is switched on, else null.
    static clsDccServer *Current();

private:
    struct Peer {
        QPointer<clsConnection> connection;
        DccRequestBuffer request;
        QPointer<QObject> window; // the chat or file window it was handed to
        QString address;
        qint64 since = 0;
        bool bound = false;
        bool asking = false;
        QByteArray early; // data that came while the user was asked
        QString nick;
        QPointer<QObject> question; // the open question, closed with the peer
    };

    void connectRequest(qint32 listener);
    void dataArrive(qint32 socket);
    void peerClosed(qint32 socket);
    void sweep();
    void request(qint32 socket, const QByteArray &line);
    void chatRequest(qint32 socket, const DccServerRequest &r);
    void fileRequest(qint32 socket, const DccServerRequest &r);
    void readOnLater(qint32 socket);
    void chatAnswered(qint32 socket, const QString &nick, int answer);
    void startReceive(qint32 socket, const QString &nick, qint64 size, const QString &target, bool resume,
                      std::shared_ptr<void> place);
    void deliver(qint32 socket, const QByteArray &data);
    void drop(qint32 socket);
    clsServer *currentServer() const;
    Peer *peer(qint32 socket);

    std::map<qint32, Peer> m_peers;
    QTimer *m_sweep;
    QString m_listenError;
};
