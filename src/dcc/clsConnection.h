#pragma once
// One TCP connection of the DCC layer: raw bytes in and out, events on the
// UI thread, an integer id. Writes are buffered by the socket until the peer
// takes them, so a send the kernel takes only in part is never lost; reads
// hand over at most 8192 bytes at a time and the data event repeats while
// more is waiting.
//
// A connection made with ReadMode::Direct keeps no read buffer of its own:
// each read goes from the kernel straight into the caller's buffer, and
// what the caller leaves waits in the kernel (so TCP holds back a peer that
// sends faster than the owner takes). Its owner reads in every DataArrive
// (the event repeats on the next turn while data waits); a write goes out
// at once when nothing is queued before it.

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariant>
#include <deque>
#include <memory>

#include "platform/IpAddress.h"

class QSocketNotifier;
class QTimer;
class TcpConnect;

class clsConnection : public QObject {
    Q_OBJECT
public:
    enum class ReadMode { Buffered, Direct };

    // Takes over a connected, non-blocking socket descriptor; id 0 means
    // "closed".
    clsConnection(int fd, qint32 id, QObject *parent = nullptr, ReadMode mode = ReadMode::Buffered);
    ~clsConnection() override;

    // A new outgoing connection to host:port (a name is looked up first,
    // each of its addresses tried in turn). Connected() follows, or Error()
    // and Closed() when the peer refuses, the name is unknown or 30 seconds
    // pass.
    static clsConnection *ConnectTo(const QString &host, quint16 port, qint32 id, QObject *parent = nullptr,
                                    ReadMode mode = ReadMode::Buffered);

    qint32 Socket() const { return m_id; }
    void setSocket(qint32 id) { m_id = id; }
    QVariant Tag;

    // Addresses of the two ends; "-1" / -1 while the socket has none.
    QString LocalHost() const;
    QString LocalIP() const;
    qint32 LocalPort() const;
    QString RemoteHost() const;
    QString RemoteIP() const;
    qint32 RemotePort() const;
    bool IsConnected() const;

    // Queues all of data for the peer; the byte count taken, -1 when the
    // connection is not open.
    qint64 Send(const QByteArray &data);
    // Takes up to 8192 waiting bytes into buffer; their count (0 when none
    // wait, -1 when the connection is closed and nothing is left).
    qint64 Recv(QByteArray &buffer);
    // As Recv, for streams that take larger blocks: up to `limit` bytes.
    // A direct connection reads once, straight into the buffer, and gives -1
    // once the peer closed and everything before the close was taken.
    qint64 RecvBlock(QByteArray &buffer, qint64 limit);
    qint64 BytesWaiting() const;
    // Holds at most this many received bytes (0: no limit); the rest waits
    // in the kernel, so a peer that sends faster than the owner takes is
    // slowed down by TCP instead of filling memory.
    void setReadLimit(qint64 bytes);
    // Direct connections: the socket reports data only once at least this
    // many bytes wait (1, the default, reports every arrival); a close or an
    // error still reports at once. False when the system refused it.
    bool setReceiveLowWater(qint64 bytes);
    // Bytes queued by Send that the kernel has not taken yet.
    qint64 BytesQueued() const;
    // Closes; data still queued goes out first (within a deadline).
    // Socket() becomes 0. No Closed() follows a close of our own.
    void CloseSocket();

Q_SIGNALS:
    void Connected(qint32 socket);
    void DataArrive(qint32 socket);
    // The kernel took `count` more of the queued bytes.
    void SendProgress(qint32 socket, qint64 count);
    // The peer closed or reset the connection, or it failed; once.
    void Closed(qint32 socket);
    void Error(qint32 socket, int number, const QString &description);

private:
    enum class State { Unconnected, Connecting, Connected };
    clsConnection(qint32 id, QObject *parent, ReadMode mode);
    void adopt(int fd);
    void connectDone(int fd);
    void connectFailed(int number, const QString &text);
    void canRead();
    void canWrite();
    qint64 writeNow(const char *data, qint64 size);
    void lost(int error);
    void closeFd();
    void readyRead();
    void peerGone();
    bool bufferedHasRoom() const;

    int m_fd = -1;
    QSocketNotifier *m_readNotifier = nullptr;
    QSocketNotifier *m_writeNotifier = nullptr;
    State m_state = State::Unconnected;
    qint32 m_id;
    bool m_direct = false;
    bool m_closedSignalled = false;
    bool m_readPending = false;
    // Direct: a read found the end of the stream (or the socket failed).
    bool m_atEnd = false;
    // Direct: the data event went out and no read followed it yet.
    bool m_unread = false;

    // Outgoing, until connected.
    std::unique_ptr<TcpConnect> m_connect;

    IpAddress m_localAddress, m_peerAddress;
    quint16 m_localPort = 0, m_peerPort = 0;

    // Buffered: received bytes from m_inStart on.
    QByteArray m_in;
    qsizetype m_inStart = 0;
    qint64 m_readLimit = 0;
    // Bytes the kernel did not take yet; the front one from m_outStart on.
    std::deque<QByteArray> m_out;
    qsizetype m_outStart = 0;
    qint64 m_queued = 0;
};
