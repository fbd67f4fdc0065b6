#include "IrcServerFixture.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <unistd.h>

namespace {

quint16 freeLoopbackPort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    return probe.serverPort();
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const bool ok = f.write(bytes) == bytes.size();
    f.close();
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                     QFileDevice::ReadOther);
    return ok;
}

} // namespace

IrcServerFixture::IrcServerFixture()
{
    // ngircd drops to an unprivileged user when started as root; it must
    // still be able to read its folder afterwards.
    QFile::setPermissions(m_dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                            QFileDevice::ReadGroup | QFileDevice::ExeGroup |
                                            QFileDevice::ReadOther | QFileDevice::ExeOther);
}

IrcServerFixture::~IrcServerFixture()
{
    stop();
}

QString IrcServerFixture::binaryPath()
{
    const QByteArray env = qgetenv("VELMORA_NGIRCD");
    return env.isEmpty() ? QStringLiteral("/usr/sbin/ngircd") : QString::fromLocal8Bit(env);
}

void IrcServerFixture::addConfigLines(const QString &section, const QStringList &lines)
{
    m_extra.append({section, lines});
}

QString IrcServerFixture::configText() const
{
    QStringList global{
        QStringLiteral("Name = %1").arg(m_serverName),
        QStringLiteral("Info = Velmora test server"),
        QStringLiteral("Listen = 127.0.0.1"),
        QStringLiteral("Ports = %1").arg(m_port),
        QStringLiteral("MotdFile = %1/ngircd.motd").arg(m_dir.path()),
        QStringLiteral("AdminInfo1 = Velmora tests"),
        QStringLiteral("AdminInfo2 = loopback"),
        QStringLiteral("AdminEMail = nobody@localhost"),
    };
    if (!m_password.isEmpty())
        global << QStringLiteral("Password = %1").arg(m_password);
    if (::geteuid() == 0)
        global << QStringLiteral("ServerUID = 65534") << QStringLiteral("ServerGID = 65534");
    QStringList limits{
        QStringLiteral("MaxConnectionsIP = 0"),
        QStringLiteral("ConnectRetry = 60"),
        QStringLiteral("PingTimeout = 120"),
        QStringLiteral("PongTimeout = 60"),
    };
    QStringList options{
        QStringLiteral("PAM = no"),
        QStringLiteral("DNS = no"),
        QStringLiteral("Ident = %1").arg(m_ident ? QStringLiteral("yes") : QStringLiteral("no")),
    };
    QList<QPair<QString, QStringList>> blocks;
    for (const auto &[section, lines] : m_extra) {
        const QString lower = section.toLower();
        if (lower == QLatin1String("global"))
            global << lines;
        else if (lower == QLatin1String("limits"))
            limits << lines;
        else if (lower == QLatin1String("options"))
            options << lines;
        else
            blocks.append({section, lines});
    }
    QString text;
    auto addSection = [&text](const QString &name, const QStringList &lines) {
        text += QLatin1Char('[') + name + QStringLiteral("]\n");
        for (const QString &l : lines)
            text += QLatin1Char('\t') + l + QLatin1Char('\n');
        text += QLatin1Char('\n');
    };
    addSection(QStringLiteral("Global"), global);
    addSection(QStringLiteral("Limits"), limits);
    addSection(QStringLiteral("Options"), options);
    for (const auto &[section, lines] : blocks)
        addSection(section, lines);
    return text;
}

bool IrcServerFixture::waitAccepting(int timeoutMs) const
{
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        if (!isRunning())
            return false;
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, m_port);
        if (probe.waitForConnected(int(qMin<qint64>(500, qMax<qint64>(1, deadline.remainingTime()))))) {
            probe.abort();
            return true;
        }
        QThread::msleep(20);
    }
    return false;
}

::testing::AssertionResult IrcServerFixture::start(int timeoutMs)
{
    if (isRunning())
        return ::testing::AssertionFailure() << "ngircd already running";
    return launch(QDeadlineTimer(timeoutMs), false);
}

::testing::AssertionResult IrcServerFixture::restart(int timeoutMs)
{
    if (m_port == 0)
        return ::testing::AssertionFailure() << "restart() before start()";
    stop();
    return launch(QDeadlineTimer(timeoutMs), true);
}

::testing::AssertionResult IrcServerFixture::launch(QDeadlineTimer deadline, bool samePort)
{
    const QString binary = binaryPath();
    if (!QFileInfo(binary).isExecutable())
        return ::testing::AssertionFailure()
               << "ngircd not found at " << binary.toStdString()
               << ": install the Debian package 'ngircd' (scripts/install-deps.sh does)";
    if (!m_dir.isValid())
        return ::testing::AssertionFailure() << "cannot create a temporary folder";

    // Another process may grab a probed port before ngircd binds it: retry
    // on a fresh port then (or, on restart, on the same one until the deadline).
    for (int attempt = 0; !deadline.hasExpired() && (samePort || attempt < 3); ++attempt) {
        if (!samePort) {
            m_port = freeLoopbackPort();
            if (m_port == 0)
                return ::testing::AssertionFailure() << "no free loopback port";
        }
        QFile::remove(m_dir.path() + QStringLiteral("/ngircd.motd"));
        if (!m_motd.isEmpty() && !writeFile(m_dir.path() + QStringLiteral("/ngircd.motd"), m_motd.toUtf8()))
            return ::testing::AssertionFailure() << "cannot write the MOTD file";
        if (!writeFile(configFile(), configText().toUtf8()))
            return ::testing::AssertionFailure() << "cannot write " << configFile().toStdString();

        m_log.clear();
        m_process = std::make_unique<QProcess>();
        m_process->setProcessChannelMode(QProcess::MergedChannels);
        m_process->setWorkingDirectory(m_dir.path());
        m_process->start(binary, {QStringLiteral("-n"), QStringLiteral("-f"), configFile()});
        if (!m_process->waitForStarted(int(qMax<qint64>(1, deadline.remainingTime()))))
            return ::testing::AssertionFailure()
                   << "cannot start " << binary.toStdString() << ": " << m_process->errorString().toStdString();
        if (waitAccepting(int(qMax<qint64>(1, deadline.remainingTime()))))
            return ::testing::AssertionSuccess();
        stop(); // keeps its output in m_log for the message below
        if (samePort)
            QThread::msleep(100);
    }
    return ::testing::AssertionFailure() << "ngircd did not accept connections on 127.0.0.1:" << m_port
                                         << "; its output:\n"
                                         << m_log.toStdString();
}

void IrcServerFixture::stop(int timeoutMs)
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
    m_log += m_process->readAll();
    m_process.reset();
}

bool IrcServerFixture::isRunning() const
{
    return m_process && m_process->state() == QProcess::Running;
}

QByteArray IrcServerFixture::log() const
{
    if (m_process)
        m_log += m_process->readAll();
    return m_log;
}
