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

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

// One peer program: its folder, its process, its port.
class PeerProcess {
public:
    PeerProcess();
    virtual ~PeerProcess();
    PeerProcess(const PeerProcess &) = delete;
    PeerProcess &operator=(const PeerProcess &) = delete;

    ::testing::AssertionResult start(int timeoutMs = 10000);
    void stop(int timeoutMs = 5000);
    bool isRunning() const;

    QString host() const { return QStringLiteral("127.0.0.1"); }
    quint16 port() const { return m_port; }
    QString folder() const { return m_dir.path(); }
    // What the program printed so far.
    QByteArray log() const;

protected:
    // The binary, its Debian package (for the message), the arguments, and
    // the files to write before each start (path relative to folder(), text).
    virtual QString binary() const = 0;
    virtual QString package() const = 0;
    virtual QStringList arguments() const = 0;
    virtual QList<QPair<QString, QByteArray>> files() const = 0;
    // Last changes to the process (and the written files) before it starts.
    virtual void prepare(QProcess &process) {}
    static bool runningAsRoot();

private:
    bool waitAccepting(int timeoutMs) const;

    QTemporaryDir m_dir;
    std::unique_ptr<QProcess> m_process;
    mutable QByteArray m_log;
    quint16 m_port = 0;
};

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

protected:
    QString binary() const override;
    QString package() const override { return QStringLiteral("znc"); }
    QStringList arguments() const override;
    QList<QPair<QString, QByteArray>> files() const override;
    void prepare(QProcess &process) override;

private:
    QString m_ircHost = QStringLiteral("127.0.0.1");
    quint16 m_ircPort = 0;
};
