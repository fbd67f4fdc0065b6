#pragma once
// A real ngircd for integration tests: a generated configuration in a
// temporary folder, a free loopback port, started in the foreground and
// stopped when the object goes away.
//
//   IrcServerFixture server;
//   server.setServerName("irc.one.test");
//   ASSERT_TRUE(server.start());
//   socket.connectToHost(server.host(), server.port());
//
// A missing ngircd binary makes start() fail with a clear message; it is
// never a skip.

#include "PeerProcess.h"

class IrcServerFixture : public PeerProcess {
public:
    // Options; set them before start().
    void setServerName(const QString &name) { m_serverName = name; }
    void setIdent(bool on) { m_ident = on; }
    // Connection password every client must send with PASS.
    void setPassword(const QString &password) { m_password = password; }
    // Message of the day. Without one the server answers 422 (no MOTD).
    void setMotd(const QString &text) { m_motd = text; }
    // Extra lines for a section ("Global", "Limits", "Options", "Operator",
    // "Channel", ...). Each call to a section name other than Global, Limits
    // and Options opens a new block of that section.
    void addConfigLines(const QString &section, const QStringList &lines);
    // A TLS listener on a port of its own with this certificate and key
    // (PEM files); tlsPort() names it. ngircd reads them before it drops
    // its rights.
    void enableTls(const QString &certificateFile, const QString &keyFile);
    quint16 tlsPort() const { return m_tlsPort; }

    QString serverName() const { return m_serverName; }
    QString configFolder() const { return folder(); }
    QString configFile() const { return folder() + QStringLiteral("/ngircd.conf"); }

    static QString binaryPath();

protected:
    QString binary() const override { return binaryPath(); }
    QString package() const override { return QStringLiteral("ngircd"); }
    QStringList arguments() const override;
    QList<QPair<QString, QByteArray>> files() const override;

private:
    QString configText() const;

    QString m_serverName = QStringLiteral("irc.velmora.test");
    bool m_ident = false;
    QString m_password;
    QString m_motd;
    QList<QPair<QString, QStringList>> m_extra;
    quint16 m_tlsPort = 0;
};
