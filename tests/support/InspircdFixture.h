#pragma once
// A real InspIRCd for integration tests: a generated configuration in a
// temporary folder, a free loopback port, started in the foreground and
// stopped when the object goes away. The founder (q, "~"), admin (a, "&")
// and halfop (h, "%") prefixes are configured, so the server announces
// PREFIX=(qaohv)~&@%+.
//
//   InspircdFixture server;
//   ASSERT_TRUE(server.start());
//   socket.connectToHost(server.host(), server.port());
//
// A missing inspircd binary makes start() fail with a clear message; it is
// never a skip.

#include "PeerProcess.h"

class InspircdFixture : public PeerProcess {
public:
    void setServerName(const QString &name) { m_serverName = name; }
    void setNetworkName(const QString &name) { m_network = name; }
    // Configuration tags added after the standard ones (modules and their
    // settings), written at the next start.
    void addConfig(const QString &tags) { m_extra += tags + QLatin1Char('\n'); }
    // A TLS listener (m_ssl_gnutls) on a port of its own that asks clients
    // for a certificate; m_sslinfo shows its SHA-256 fingerprint in WHOIS.
    void enableTls(const QString &certificateFile, const QString &keyFile);
    quint16 tlsPort() const { return m_tlsPort; }

    // inspircd takes a while to load its modules.
    ::testing::AssertionResult start(int timeoutMs = 15000) { return PeerProcess::start(timeoutMs); }

    QString serverName() const { return m_serverName; }
    QString networkName() const { return m_network; }
    QString configFile() const { return folder() + QStringLiteral("/inspircd.conf"); }

    static QString binaryPath();

protected:
    QString binary() const override { return binaryPath(); }
    QString package() const override { return QStringLiteral("inspircd"); }
    QStringList arguments() const override;
    QList<QPair<QString, QByteArray>> files() const override;
    void collectLog(QByteArray &log) const override;

private:
    QString configText() const;

    QString m_serverName = QStringLiteral("insp.velmora.test");
    QString m_network = QStringLiteral("VelmoraNet");
    QString m_extra;
    quint16 m_tlsPort = 0;
};
