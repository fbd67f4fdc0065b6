#pragma once
// A bare TCP client for the DCC server's port: it writes what a test gives it
// and keeps everything the program sends back.

#include <QHostAddress>
#include <QTcpSocket>
#include <sys/socket.h>

struct RawDccClient {
    QTcpSocket socket;
    QByteArray got;
    bool open(quint16 port)
    {
        QObject::connect(&socket, &QTcpSocket::readyRead, [this] { got += socket.readAll(); });
        socket.connectToHost(QHostAddress::LocalHost, port);
        return socket.waitForConnected(3000);
    }
    void send(const QByteArray &b)
    {
        socket.write(b);
        socket.flush();
    }
    bool closed() const { return socket.state() == QAbstractSocket::UnconnectedState; }
    // A reset instead of an orderly close.
    void reset()
    {
        ::linger lg{1, 0};
        ::setsockopt(int(socket.socketDescriptor()), SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
        socket.abort();
    }
};
