#pragma once
// A small network for tests of capabilities and logins: a real InspIRCd with
// its IRCv3 modules (cap-notify, multi-prefix, userhost-in-names,
// away-notify, account-notify, extended-join, chghost, invite-notify,
// server-time) and SASL, and atheme-services linked to it over loopback as
// the services server (NickServ, SaslServ). Accounts are registered through
// NickServ by a raw client while the test sets up. With ircd.enableTls the
// ircd takes TLS clients too, and NickServ CERT ADD ties a client
// certificate to an account (SASL EXTERNAL).
//
//   ServicesNetwork net;
//   ASSERT_TRUE(net.start());
//   ASSERT_TRUE(net.registerAccount("alice", "secretpw"));
//   ... connect to net.ircd.host(), net.ircd.port() ...
//
// An operator block ("hostadmin", password operPassword()) may CHGHOST. A
// missing binary fails start() with a clear message; it is never a skip.

#include "InspircdFixture.h"
#include "PeerProcess.h"

class AthemeFixture : public PeerProcess {
public:
    // The server it links to: its name, loopback server port and password.
    void setUplink(const QString &serverName, quint16 linkPort, const QString &password)
    {
        m_uplink = serverName;
        m_linkPort = linkPort;
        m_password = password;
    }
    // The ircd's client port, where readiness is checked: NickServ is known.
    void setClientPort(quint16 port) { m_clientPort = port; }
    QString serverName() const { return QStringLiteral("services.velmora.test"); }

    static QString binaryPath();

protected:
    QString binary() const override { return binaryPath(); }
    QString package() const override { return QStringLiteral("atheme-services"); }
    QStringList arguments() const override;
    QList<QPair<QString, QByteArray>> files() const override;
    void prepare(QProcess &process) override;
    void collectLog(QByteArray &log) const override;
    bool waitReady(int timeoutMs) const override;

private:
    QString m_uplink;
    quint16 m_linkPort = 0;
    quint16 m_clientPort = 0;
    QString m_password;
};

struct ServicesNetwork {
    InspircdFixture ircd;
    AthemeFixture services;

    static QString operName() { return QStringLiteral("hostadmin"); }
    static QString operPassword() { return QStringLiteral("operpw"); }

    // Configures both, starts the ircd, then the services, and waits until
    // NickServ answers on the network.
    ::testing::AssertionResult start(int timeoutMs = 30000);
    // Registers the account (the nick) with the password through NickServ.
    ::testing::AssertionResult registerAccount(const QByteArray &account, const QByteArray &password);
    // The ircd's configuration beyond InspircdFixture's own.
    static QString ircdModules(const QString &servicesName, quint16 linkPort, const QString &password);
};
