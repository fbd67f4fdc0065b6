/*
 * Accepts and reads through Qt signals, so nothing is recorded unless the test lets the event loop
 * turn. m_buffers and m_sockets grow together, and one index names the same connection in both.
 */
#pragma once
// A loopback listener that records what each accepted connection writes, one
// buffer per socket in order of acceptance.

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

class LinePeer : public QObject {
public:
    LinePeer()
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            // One signal can stand for several waiting connections.
            while (QTcpSocket *s = m_server.nextPendingConnection()) {
                const int index = int(m_buffers.size());
                m_buffers.append(QByteArray());
                m_sockets.append(s);
                // The index is captured, not a reference to the buffer, which a later append could
                // leave dangling.
                connect(s, &QTcpSocket::readyRead, this, [this, s, index] { m_buffers[index] += s->readAll(); });
            }
        });
    }
    quint16 port() const { return m_server.serverPort(); }
    int count() const { return int(m_buffers.size()); }
    QByteArray &buffer(int i) { return m_buffers[i]; }
    // Null for an index out of range or a socket already deleted; buffer() needs a valid index.
    QTcpSocket *socket(int i) { return m_sockets.value(i); }

private:
    QTcpServer m_server;
    QList<QByteArray> m_buffers;
    QList<QPointer<QTcpSocket>> m_sockets;
};
