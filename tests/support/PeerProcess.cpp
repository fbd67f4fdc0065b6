/*
 * Runs an outside server program as a child process for a test. start() and restart() both end in
 * launch(), which settles the port, writes the files the derived class supplies, starts the
 * program and asks waitReady() whether it can be used. stop() ends the process and gathers its
 * last output in m_log, the buffer log() also fills while the process lives. The port holders
 * outlive a single process, which is what lets restart() come back on the same port.
 */
#include "PeerProcess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QTcpSocket>
#include <QThread>
#include <unistd.h>

namespace {

// Never below 1, since Qt's wait functions read a negative timeout as no limit; an expired
// deadline still gives them a 1 ms wait.
int remaining(const QDeadlineTimer &deadline)
{
    return int(qMax<qint64>(1, deadline.remainingTime()));
}

} // namespace

// The holder stays in m_extra for the object's whole life, so the number survives restarts and
// launch()'s change of the main port.
quint16 PeerProcess::extraPort()
{
    m_extra.push_back(std::make_unique<HeldPorts>());
    return m_extra.back()->port();
}

PeerProcess::PeerProcess()
{
    // Peers that drop to an unprivileged user must still read their folder.
    QFile::setPermissions(m_dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                            QFileDevice::ReadGroup | QFileDevice::ExeGroup |
                                            QFileDevice::ReadOther | QFileDevice::ExeOther);
}

// In the worst case this blocks for 10 seconds, 5 after terminate() and 5 after kill().
PeerProcess::~PeerProcess()
{
    // Derived parts are gone by now, so no collectLog() here.
    if (m_process && m_process->state() != QProcess::NotRunning) {
        m_process->terminate();
        if (!m_process->waitForFinished(5000)) {
            m_process->kill();
            m_process->waitForFinished(5000);
        }
    }
}

bool PeerProcess::runningAsRoot()
{
    return ::geteuid() == 0;
}

// A variable set to nothing counts as unset, because qgetenv() returns an empty array for both.
QString PeerProcess::fromEnv(const char *name, const QString &fallback)
{
    const QByteArray env = qgetenv(name);
    return env.isEmpty() ? fallback : QString::fromLocal8Bit(env);
}

// Tries real connections, so the program sees one short client that leaves again. A refused
// connect comes back at once, hence the 20 ms sleep between tries; one that hangs is cut off after
// 500 ms or at the deadline.
bool PeerProcess::waitAccepting(int timeoutMs) const
{
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        if (!isRunning())
            return false;
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, m_port);
        if (probe.waitForConnected(qMin(500, remaining(deadline)))) {
            probe.abort();
            return true;
        }
        QThread::msleep(20);
    }
    return false;
}

::testing::AssertionResult PeerProcess::start(int timeoutMs)
{
    if (isRunning())
        return ::testing::AssertionFailure() << binary().toStdString() << " already running";
    return launch(QDeadlineTimer(timeoutMs), false);
}

::testing::AssertionResult PeerProcess::restart(int timeoutMs)
{
    // Port 0 means no launch has chosen a port yet.
    if (m_port == 0)
        return ::testing::AssertionFailure() << "restart() before start()";
    stop();
    return launch(QDeadlineTimer(timeoutMs), true);
}

::testing::AssertionResult PeerProcess::launch(QDeadlineTimer deadline, bool samePort)
{
    const QString program = binary();
    if (!QFileInfo(program).isExecutable())
        return ::testing::AssertionFailure() << QFileInfo(program).fileName().toStdString() << " not found at "
                                             << program.toStdString() << ": install the Debian package '"
                                             << package().toStdString() << "' (scripts/install-deps.sh does)";
    if (!m_dir.isValid())
        return ::testing::AssertionFailure() << "cannot create a temporary folder";

    // A peer that did not come up is tried again on a fresh port (or, on
    // restart, on the same one until the deadline).
    for (int attempt = 0; !deadline.hasExpired() && (samePort || attempt < 3); ++attempt) {
        // A restart skips this block and so keeps both m_held and m_port.
        if (!samePort) {
            m_held = std::make_unique<HeldPorts>();
            m_port = m_held->port();
            if (m_port == 0)
                return ::testing::AssertionFailure() << "no free loopback port";
        }
        // Asked for again on each attempt, as the texts may name the port, which has just changed.
        for (const auto &[relative, text] : files()) {
            const QString path = m_dir.path() + u'/' + relative;
            QDir().mkpath(QFileInfo(path).absolutePath());
            QFile f(path);
            if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(text) != text.size())
                return ::testing::AssertionFailure() << "cannot write " << path.toStdString();
            f.close();
            f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                             QFileDevice::ReadOther);
        }
        // Only the latest attempt's output remains for the failure message.
        m_log.clear();
        m_process = std::make_unique<QProcess>();
        m_process->setProcessChannelMode(QProcess::MergedChannels);
        m_process->setWorkingDirectory(m_dir.path());
        prepare(*m_process);
        m_process->start(program, arguments());
        if (!m_process->waitForStarted(remaining(deadline)))
            return ::testing::AssertionFailure()
                   << "cannot start " << program.toStdString() << ": " << m_process->errorString().toStdString();
        // This may use up all the time left, so another attempt follows only when it gives up
        // early.
        if (waitReady(remaining(deadline)))
            return ::testing::AssertionSuccess();
        stop(); // keeps its output in m_log for the message below
        if (samePort)
            QThread::msleep(100);
    }
    return ::testing::AssertionFailure() << program.toStdString() << " did not accept connections on 127.0.0.1:"
                                         << m_port << "; its output:\n"
                                         << m_log.toStdString();
}

void PeerProcess::stop(int timeoutMs)
{
    if (!m_process)
        return;
    if (m_process->state() != QProcess::NotRunning) {
        m_process->terminate();
        if (!m_process->waitForFinished(timeoutMs)) {
            m_process->kill();
            m_process->waitForFinished(timeoutMs);
        }
    }
    // Must come before the reset, which destroys the process along with its unread output.
    m_log += m_process->readAll();
    m_process.reset();
    collectLog(m_log);
}

bool PeerProcess::isRunning() const
{
    return m_process && m_process->state() == QProcess::Running;
}

// readAll() empties the process's buffer, so the output is added to m_log and repeated calls
// return the full text.
QByteArray PeerProcess::log() const
{
    if (m_process)
        m_log += m_process->readAll();
    return m_log;
}
