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

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

class InspircdFixture {
public:
    InspircdFixture();
    ~InspircdFixture();
    InspircdFixture(const InspircdFixture &) = delete;
    InspircdFixture &operator=(const InspircdFixture &) = delete;

    void setServerName(const QString &name) { m_serverName = name; }
    void setNetworkName(const QString &name) { m_network = name; }

    // Writes the configuration, starts inspircd and waits until it accepts
    // connections (deadline in ms).
    ::testing::AssertionResult start(int timeoutMs = 15000);
    // Terminates the server, then kills it if it has not ended by the
    // deadline. Safe to call twice.
    void stop(int timeoutMs = 5000);
    bool isRunning() const;

    QString serverName() const { return m_serverName; }
    QString networkName() const { return m_network; }
    QString host() const { return QStringLiteral("127.0.0.1"); }
    quint16 port() const { return m_port; }
    QString configFile() const { return m_dir.path() + QStringLiteral("/inspircd.conf"); }
    // What the server printed and logged so far, for failure messages.
    QByteArray log() const;

    static QString binaryPath();

private:
    QString configText() const;
    bool waitAccepting(int timeoutMs) const;

    QTemporaryDir m_dir;
    std::unique_ptr<QProcess> m_process;
    mutable QByteArray m_log;
    quint16 m_port = 0;
    QString m_serverName = QStringLiteral("insp.velmora.test");
    QString m_network = QStringLiteral("VelmoraNet");
};
