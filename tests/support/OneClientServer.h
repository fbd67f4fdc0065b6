#pragma once
// A scripted server for tests that start the built program: it takes the
// first client on loopback and plays what the test says, blocking, each wait
// with a deadline. Every line the client sends is kept in lines().

#include <QByteArray>
#include <QDeadlineTimer>
#include <QHostAddress>
#include <QList>
#include <QTcpServer>
#include <QTcpSocket>

class OneClientServer {
public:
    bool listen() { return m_server.listen(QHostAddress::LocalHost, 0); }
    quint16 port() const { return m_server.serverPort(); }
    // Stops listening once the client is in: a second start of the program
    // connects nowhere.
    bool accept(int ms)
    {
        if (!m_server.waitForNewConnection(ms))
            return false;
        m_socket = m_server.nextPendingConnection();
        m_server.close();
        return m_socket != nullptr;
    }
    // Returns once the bytes are written out: what the program has not read
    // yet waits in its kernel. A minute for each wait: a busy machine's
    // sanitizer build reads slowly.
    bool send(const QByteArray &bytes)
    {
        if (!m_socket)
            return false;
        m_socket->write(bytes);
        while (m_socket->bytesToWrite() > 0)
            if (!m_socket->waitForBytesWritten(60000))
                return false;
        return true;
    }
    // Reads until a line containing text; false at the deadline or when the
    // client is gone.
    bool waitLine(const QByteArray &text, int ms)
    {
        if (!m_socket)
            return false;
        const QDeadlineTimer deadline(ms);
        while (!deadline.hasExpired()) {
            while (m_socket->canReadLine()) {
                m_lines << m_socket->readLine().trimmed();
                if (m_lines.last().contains(text))
                    return true;
            }
            if (m_socket->state() != QAbstractSocket::ConnectedState && !m_socket->bytesAvailable())
                return false;
            m_socket->waitForReadyRead(20);
        }
        return false;
    }
    const QList<QByteArray> &lines() const { return m_lines; }

private:
    QTcpServer m_server;
    QTcpSocket *m_socket = nullptr;
    QList<QByteArray> m_lines;
};
