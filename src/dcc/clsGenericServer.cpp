#include "dcc/clsGenericServer.h"

#include <QHostInfo>
#include <QTcpServer>
#include <QTcpSocket>

#include "core/ErrorLog.h"
#include "dcc/clsConnection.h"

clsGenericServer::clsGenericServer(QObject *parent) : QObject(parent) {}

clsGenericServer::~clsGenericServer()
{
    CloseAll();
}

qint32 clsGenericServer::Listen(qint32 lngLocalPort, const QHostAddress &address)
{
    const quint16 port = quint16(UnsignedToInteger(lngLocalPort));
    StopListening();
    delete m_server;
    m_server = new QTcpServer(this);
    m_listenId = ++m_nextId;
    m_listenError.clear();
    if (!m_server->listen(address, port)) {
        m_listenError = m_server->errorString();
        delete m_server;
        m_server = nullptr;
        m_listenId = 0;
        return 0;
    }
    const qint32 id = m_listenId;
    connect(m_server, &QTcpServer::newConnection, this, [this, id] { Q_EMIT OnConnectRequest(id); });
    return id;
}

qint32 clsGenericServer::ListenPort() const
{
    return m_server && m_server->isListening() ? m_server->serverPort() : 0;
}

bool clsGenericServer::IsListening() const
{
    return m_server && m_server->isListening();
}

clsConnection *clsGenericServer::Accept(qint32 lngSocketHandle)
{
    if (!m_server || lngSocketHandle != m_listenId || !m_server->hasPendingConnections())
        return nullptr;
    QTcpSocket *socket = m_server->nextPendingConnection();
    if (!socket)
        return nullptr;
    auto *c = new clsConnection(socket, ++m_nextId, this);
    connect(c, &clsConnection::DataArrive, this, &clsGenericServer::OnDataArrive);
    connect(c, &clsConnection::Closed, this, &clsGenericServer::OnClose);
    m_connections.append(c);
    return c;
}

void clsGenericServer::StopListening()
{
    if (m_server)
        m_server->close();
}

void clsGenericServer::CloseAll()
{
    for (qsizetype i = m_connections.size() - 1; i >= 0; --i) {
        if (clsConnection *c = m_connections[i]) {
            c->CloseSocket();
            c->deleteLater();
        }
        m_connections.removeAt(i);
    }
    if (m_server) {
        m_server->close();
        m_server->deleteLater();
        m_server = nullptr;
    }
    m_listenId = 0;
}

clsConnection *clsGenericServer::Connection(qint32 lngConnection) const
{
    if (lngConnection < 0) {
        const qint64 at = -qint64(lngConnection);
        if (at > m_connections.size())
            throw RuntimeError(9, QStringLiteral("Subscript out of range"));
        return m_connections[at - 1];
    }
    for (const QPointer<clsConnection> &c : m_connections)
        if (c && c->Socket() == lngConnection)
            return c;
    return nullptr;
}

QString clsGenericServer::LocalComputerName() const
{
    return QHostInfo::localHostName();
}

qint16 UnsignedToInteger(qint64 value)
{
    if (value < 0 || value > 65535)
        throw RuntimeError(6, QStringLiteral("Overflow"));
    return qint16(value > 32767 ? value - 65536 : value);
}

qint32 IntegerToUnsigned(qint16 value)
{
    return value < 0 ? qint32(value) + 65536 : value;
}

qint32 HiWord(qint32 value)
{
    return qint32((quint32(value) >> 16) & 0xFFFFu);
}

void DropDccSockets(QObject *window, QPointer<clsConnection> &socket, QPointer<clsGenericServer> &listener)
{
    if (socket) {
        clsConnection *s = socket;
        socket = nullptr;
        s->disconnect(window);
        s->CloseSocket();
        s->deleteLater();
    }
    if (listener) {
        clsGenericServer *l = listener;
        listener = nullptr;
        l->disconnect(window);
        l->CloseAll();
        l->deleteLater();
    }
}
