#pragma once
// A peer program for integration tests (an IRC server, a proxy, a bouncer):
// its configuration written into a temporary folder, started on a loopback
// port held for it (HeldPorts.h) from before its start until the object
// goes, waited for until it accepts, and stopped when the object goes. A
// missing binary makes start() fail with a clear message; it is never a
// skip.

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
#include <vector>

#include "HeldPorts.h"

class PeerProcess {
public:
    PeerProcess();
    virtual ~PeerProcess();
    PeerProcess(const PeerProcess &) = delete;
    PeerProcess &operator=(const PeerProcess &) = delete;

    // Writes the files, starts the program and waits until it accepts
    // connections (deadline in ms).
    ::testing::AssertionResult start(int timeoutMs = 10000);
    // Stops the program and starts it again on the same port (a peer that
    // goes away and comes back).
    ::testing::AssertionResult restart(int timeoutMs = 10000);
    // Terminates the program, then kills it if it has not ended by the
    // deadline. Safe to call twice.
    void stop(int timeoutMs = 5000);
    bool isRunning() const;

    QString host() const { return QStringLiteral("127.0.0.1"); }
    // Another port for the program to listen on (TLS, a server link), held
    // for it as port() is.
    quint16 extraPort();
    quint16 port() const { return m_port; }
    QString folder() const { return m_dir.path(); }
    // What the program printed (and logged) so far, for failure messages.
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
    // Called when the program has ended: adds what it wrote elsewhere (a log file).
    virtual void collectLog(QByteArray &log) const {}
    // True once the program is ready for the test (by default: it accepts
    // connections on port()); false at the deadline or when it ended.
    virtual bool waitReady(int timeoutMs) const { return waitAccepting(timeoutMs); }
    bool waitAccepting(int timeoutMs) const;
    static bool runningAsRoot();
    // The environment variable's value, else the fallback (binary overrides).
    static QString fromEnv(const char *name, const QString &fallback);

private:
    ::testing::AssertionResult launch(QDeadlineTimer deadline, bool samePort);

    QTemporaryDir m_dir;
    std::unique_ptr<QProcess> m_process;
    mutable QByteArray m_log;
    std::unique_ptr<HeldPorts> m_held;
    std::vector<std::unique_ptr<HeldPorts>> m_extra;
    quint16 m_port = 0;
};
