#pragma once
// A TLS server on loopback for tests of the client's TLS: it accepts with the
// certificate it is given, keeps what the client sends, and sends what the
// test says.
//
//   TlsTestServer tls;
//   ASSERT_TRUE(tls.listen(certs.server));
//   ... connect the code under test to 127.0.0.1, tls.port() ...
//   ASSERT_TRUE(tls.waitLine("NICK "));

#include <QFile>
#include <QPointer>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>

#include "support/TlsTestCertificates.h"
#include "support/WaitFor.h"

class TlsTestServer : public QObject {
public:
    bool listen(const TlsTestCertificates::Pair &pair)
    {
        QFile c(pair.certificate), k(pair.key);
        if (!c.open(QIODevice::ReadOnly) || !k.open(QIODevice::ReadOnly))
            return false;
        QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
        conf.setLocalCertificate(QSslCertificate(c.readAll()));
        const QByteArray key = k.readAll();
        QSslKey privateKey(key, QSsl::Ec);
        if (privateKey.isNull())
            privateKey = QSslKey(key, QSsl::Rsa);
        conf.setPrivateKey(privateKey);
        conf.setPeerVerifyMode(QSslSocket::VerifyNone);
        m_server.setSslConfiguration(conf);
        connect(&m_server, &QSslServer::pendingConnectionAvailable, this, [this] {
            while (QTcpSocket *s = m_server.nextPendingConnection()) {
                ++connections;
                m_socket = qobject_cast<QSslSocket *>(s);
                received.clear();
                connect(s, &QTcpSocket::readyRead, this, [this, s] { received += s->readAll(); });
                received += s->readAll(); // what came with the hand-shake
            }
        });
        return m_server.listen(QHostAddress::LocalHost, 0);
    }
    quint16 port() const { return m_server.serverPort(); }
    bool waitLine(const QByteArray &start, int ms = 8000)
    {
        return waitFor([&] { return received.contains("\n" + start) || received.startsWith(start); }, ms);
    }
    void send(const QByteArray &bytes)
    {
        if (m_socket)
            m_socket->write(bytes);
    }
    QByteArray received;
    int connections = 0;

private:
    QSslServer m_server;
    QPointer<QSslSocket> m_socket;
};
