#pragma once
// Real proxies and a bouncer for integration tests, each started by the test
// on a free loopback port with a configuration generated in a temporary
// folder, waited for until it accepts, and stopped when the object goes.
//
//   TinyproxyFixture proxy;
//   proxy.allowConnectPort(ircServer.port());
//   ASSERT_TRUE(proxy.start());
//
// A missing binary makes start() fail with a clear message; it is never a
// skip.

#include "PeerProcess.h"

// tinyproxy: HTTP CONNECT. By default every port may be reached; with
// allowConnectPort only the listed ones (others get 403).
class TinyproxyFixture : public PeerProcess {
public:
    void allowConnectPort(quint16 port) { m_connectPorts << port; }
    // Requires Basic authentication with this user and password.
    void setBasicAuth(const QString &user, const QString &password)
    {
        m_user = user;
        m_password = password;
    }

protected:
    QString binary() const override;
    QString package() const override { return QStringLiteral("tinyproxy"); }
    QStringList arguments() const override;
    QList<QPair<QString, QByteArray>> files() const override;

private:
    QList<quint16> m_connectPorts;
    QString m_user, m_password;
};

// danted: SOCKS 4 and 5 without authentication. refuseAll() makes it turn
// every connect request down.
class DanteFixture : public PeerProcess {
public:
    void refuseAll() { m_refuse = true; }

protected:
    QString binary() const override;
    QString package() const override { return QStringLiteral("dante-server"); }
    QStringList arguments() const override;
    QList<QPair<QString, QByteArray>> files() const override;

private:
    bool m_refuse = false;
};

// znc: one user with one network that points at an IRC server. Clients log
// in with PASS user/network:password.
class ZncFixture : public PeerProcess {
public:
    void setNetwork(const QString &host, quint16 port)
    {
        m_ircHost = host;
        m_ircPort = port;
    }
    QString user() const { return QStringLiteral("velbnc"); }
    QString network() const { return QStringLiteral("test"); }
    QString password() const { return QStringLiteral("bncsecret"); }
    QString loginPassword() const { return user() + u'/' + network() + u':' + password(); }
    // Clients connect over TLS with this certificate and key (one PEM file).
    void setTlsListener(const QString &combinedPemFile) { m_tlsPem = combinedPemFile; }

protected:
    QString binary() const override;
    QString package() const override { return QStringLiteral("znc"); }
    QStringList arguments() const override;
    QList<QPair<QString, QByteArray>> files() const override;
    void prepare(QProcess &process) override;

private:
    QString m_ircHost = QStringLiteral("127.0.0.1");
    quint16 m_ircPort = 0;
    QString m_tlsPem;
};
