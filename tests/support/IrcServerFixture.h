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

#include <QByteArray>
#include <QDeadlineTimer>
#include <QList>
#include <QPair>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

class IrcServerFixture {
public:
    IrcServerFixture();
    ~IrcServerFixture();
    IrcServerFixture(const IrcServerFixture &) = delete;
    IrcServerFixture &operator=(const IrcServerFixture &) = delete;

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

    // Writes the configuration, starts ngircd and waits until it accepts
    // connections (deadline in ms).
    ::testing::AssertionResult start(int timeoutMs = 10000);
    // Terminates the server, then kills it if it has not ended by the
    // deadline. Safe to call twice.
    void stop(int timeoutMs = 5000);
    // Stops the server and starts it again on the same port (a server that
    // goes away and comes back, for reconnect cases).
    ::testing::AssertionResult restart(int timeoutMs = 10000);
    bool isRunning() const;

    QString serverName() const { return m_serverName; }
    QString host() const { return QStringLiteral("127.0.0.1"); }
    quint16 port() const { return m_port; }
    QString configFolder() const { return m_dir.path(); }
    QString configFile() const { return m_dir.path() + QStringLiteral("/ngircd.conf"); }
    // What the server printed so far (its log), for failure messages.
    QByteArray log() const;

    static QString binaryPath();

private:
    QString configText() const;
    bool waitAccepting(int timeoutMs) const;
    ::testing::AssertionResult launch(QDeadlineTimer deadline, bool samePort);

    QTemporaryDir m_dir;
    std::unique_ptr<QProcess> m_process;
    mutable QByteArray m_log;
    quint16 m_port = 0;
    QString m_serverName = QStringLiteral("irc.velmora.test");
    bool m_ident = false;
    QString m_password;
    QString m_motd;
    QList<QPair<QString, QStringList>> m_extra;
};
