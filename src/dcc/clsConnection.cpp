#include "dcc/clsConnection.h"

#include <algorithm>

#include <QHostAddress>
#include <QHostInfo>
#include <QTcpSocket>
#include <QTimer>

namespace {
constexpr qint64 RecvLimit = 8192;
constexpr int CloseDeadlineMs = 10000;

// The IPv4 form of an address Qt may report as IPv4-mapped IPv6.
QString dotted(const QHostAddress &a)
{
    bool ok = false;
    const quint32 v4 = a.toIPv4Address(&ok);
    return ok ? QHostAddress(v4).toString() : a.toString();
}

QString hostOf(const QHostAddress &a)
{
    if (a.isNull())
        return QStringLiteral("-1");
    // Nothing in the program reads host names of DCC ends; a reverse look-up
    // would block the UI, so the address stands in for the name.
    return dotted(a);
}
} // namespace

clsConnection::clsConnection(QTcpSocket *socket, qint32 id, QObject *parent)
    : QObject(parent), m_socket(socket), m_id(id)
{
    socket->setParent(this);
    connect(socket, &QTcpSocket::connected, this, [this] { Q_EMIT Connected(m_id); });
    connect(socket, &QTcpSocket::readyRead, this, &clsConnection::readyRead);
    connect(socket, &QTcpSocket::bytesWritten, this, [this](qint64 count) { Q_EMIT SendProgress(m_id, count); });
    connect(socket, &QTcpSocket::disconnected, this, &clsConnection::peerGone);
    connect(socket, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError e) {
        if (!m_socket)
            return;
        // An orderly close by the peer is no error; it ends as a close.
        if (e != QAbstractSocket::RemoteHostClosedError)
            Q_EMIT Error(m_id, int(e), m_socket->errorString());
        // A reset or a refused connect ends it as a close does.
        if (m_socket && m_socket->state() != QAbstractSocket::ConnectedState)
            peerGone();
    });
}

clsConnection::~clsConnection()
{
    if (m_socket) {
        m_socket->disconnect(this);
        m_socket->abort();
    }
}

clsConnection *clsConnection::ConnectTo(const QString &host, quint16 port, qint32 id, QObject *parent, ReadMode mode)
{
    auto *socket = new QTcpSocket;
    auto *c = new clsConnection(socket, id, parent);
    c->m_direct = mode == ReadMode::Direct;
    socket->connectToHost(host, port,
                          c->m_direct ? QIODevice::ReadWrite | QIODevice::Unbuffered : QIODevice::ReadWrite);
    return c;
}

QString clsConnection::LocalHost() const
{
    return m_socket ? hostOf(m_socket->localAddress()) : QStringLiteral("-1");
}

QString clsConnection::LocalIP() const
{
    return m_socket && !m_socket->localAddress().isNull() ? dotted(m_socket->localAddress()) : QStringLiteral("-1");
}

qint32 clsConnection::LocalPort() const
{
    return m_socket && m_socket->state() != QAbstractSocket::UnconnectedState ? m_socket->localPort() : -1;
}

QString clsConnection::RemoteHost() const
{
    return m_socket ? hostOf(m_socket->peerAddress()) : QStringLiteral("-1");
}

QString clsConnection::RemoteIP() const
{
    return m_socket && !m_socket->peerAddress().isNull() ? dotted(m_socket->peerAddress()) : QStringLiteral("-1");
}

qint32 clsConnection::RemotePort() const
{
    return m_socket && m_socket->state() == QAbstractSocket::ConnectedState ? m_socket->peerPort() : -1;
}

bool clsConnection::IsConnected() const
{
    return m_socket && m_socket->state() == QAbstractSocket::ConnectedState;
}

qint64 clsConnection::Send(const QByteArray &data)
{
    if (!IsConnected())
        return -1;
    // The socket keeps what the kernel does not take yet and writes it as
    // the peer reads; nothing is dropped.
    const qint64 taken = m_socket->write(data);
    // A direct socket that fails a write has closed, and no read event will
    // say so.
    if (taken < 0 && m_direct)
        peerGoneSoon();
    return taken;
}

qint64 clsConnection::BytesWaiting() const
{
    return m_socket ? m_socket->bytesAvailable() : 0;
}

void clsConnection::setReadLimit(qint64 bytes)
{
    if (m_socket)
        m_socket->setReadBufferSize(std::max<qint64>(0, bytes));
}

qint64 clsConnection::BytesQueued() const
{
    return m_socket ? m_socket->bytesToWrite() : 0;
}

qint64 clsConnection::Recv(QByteArray &buffer)
{
    return RecvBlock(buffer, RecvLimit);
}

qint64 clsConnection::RecvBlock(QByteArray &buffer, qint64 limit)
{
    if (!m_socket)
        return -1;
    if (m_direct) {
        if (m_atEnd)
            return -1;
        if (m_socket->state() != QAbstractSocket::ConnectedState)
            return m_socket->state() == QAbstractSocket::UnconnectedState ? -1 : 0;
        // One read, from the kernel into the caller's buffer (kept by the
        // caller, so its room is reused): what it gives is what waited.
        const qint64 want = std::max<qint64>(1, limit);
        buffer.resize(want);
        const qint64 got = m_socket->read(buffer.data(), want);
        if (got < 0) {
            buffer.resize(0);
            m_atEnd = true;
            return -1;
        }
        buffer.resize(got);
        return got;
    }
    const qint64 waiting = m_socket->bytesAvailable();
    if (waiting <= 0)
        return m_socket->state() == QAbstractSocket::ConnectedState ? 0 : -1;
    // Into the caller's buffer: one kept by the caller keeps its room, so a
    // stream is not a fresh allocation (and its page faults) per read.
    const qint64 want = std::min(waiting, std::max<qint64>(1, limit));
    buffer.resize(want);
    const qint64 got = m_socket->read(buffer.data(), want);
    buffer.resize(std::max<qint64>(0, got));
    return got < 0 ? -1 : got;
}

void clsConnection::CloseSocket()
{
    m_id = 0;
    m_closedSignalled = true;
    QTcpSocket *s = m_socket;
    m_socket = nullptr;
    if (!s)
        return;
    s->disconnect(this);
    if (s->state() == QAbstractSocket::ConnectedState && s->bytesToWrite() > 0) {
        // What was sent last still goes out before the close, within a
        // deadline; the socket outlives this object until then.
        s->setParent(nullptr);
        QObject::connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
        QObject::connect(s, &QTcpSocket::errorOccurred, s, &QObject::deleteLater);
        QTimer::singleShot(CloseDeadlineMs, s, [s] {
            s->abort();
            s->deleteLater();
        });
        s->disconnectFromHost();
        return;
    }
    s->abort();
    s->deleteLater();
}

void clsConnection::readyRead()
{
    if (m_direct) {
        // No count of waiting bytes first (that is a system call each turn):
        // the owner reads until the kernel has no more for it, and the
        // socket reports again what it leaves.
        if (m_closedSignalled || !m_socket)
            return;
        const QPointer<clsConnection> alive(this);
        Q_EMIT DataArrive(m_id);
        if (alive && m_socket && (m_atEnd || m_socket->state() != QAbstractSocket::ConnectedState))
            peerGone();
        return;
    }
    if (!m_socket || m_socket->bytesAvailable() <= 0)
        return;
    const QPointer<clsConnection> alive(this);
    const qint64 before = m_socket->bytesAvailable();
    Q_EMIT DataArrive(m_id);
    if (!alive || !m_socket)
        return;
    // The owner takes a bounded amount per event: tell it again while it
    // takes and more is waiting, from the event loop so other events run
    // between.
    const qint64 after = m_socket->bytesAvailable();
    if (after > 0 && after < before && !m_readPending) {
        m_readPending = true;
        QTimer::singleShot(0, this, [this] {
            m_readPending = false;
            readyRead();
            if (m_socket && !m_readPending && m_socket->state() != QAbstractSocket::ConnectedState)
                peerGone();
        });
    }
}

void clsConnection::peerGone()
{
    if (m_closedSignalled || !m_socket)
        return;
    // Data that arrived with the close is handed over first; a read still
    // pending reports the close once it has taken the rest. (A direct
    // socket reports its close only after a read found the end.)
    if (!m_direct && m_socket->bytesAvailable() > 0) {
        const QPointer<clsConnection> alive(this);
        readyRead();
        if (!alive || !m_socket || m_readPending)
            return;
    }
    m_closedSignalled = true;
    Q_EMIT Closed(m_id);
}

void clsConnection::peerGoneSoon()
{
    m_atEnd = true;
    // Not inside the caller's own call: its owner may be in the middle of
    // an event of this connection.
    QTimer::singleShot(0, this, [this] {
        if (m_socket)
            peerGone();
    });
}
