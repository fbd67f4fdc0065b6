#include "InspircdFixture.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <unistd.h>

namespace {

quint16 freePort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    return probe.serverPort();
}

bool writeText(const QString &path, const QString &text)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const QByteArray bytes = text.toUtf8();
    return f.write(bytes) == bytes.size();
}

} // namespace

InspircdFixture::InspircdFixture() = default;

InspircdFixture::~InspircdFixture()
{
    stop();
}

QString InspircdFixture::binaryPath()
{
    const QByteArray env = qgetenv("VELMORA_INSPIRCD");
    return env.isEmpty() ? QStringLiteral("/usr/sbin/inspircd") : QString::fromLocal8Bit(env);
}

QString InspircdFixture::configText() const
{
    const QString dir = m_dir.path();
    return QStringLiteral(R"(<server name="%1" description="Velmora test server" network="%2">
<admin name="Velmora tests" nick="admin" email="nobody@localhost">
<bind address="127.0.0.1" port="%3" type="clients">
<connect allow="*" timeout="60" threshold="100" pingfreq="120" hardsendq="1048576" softsendq="65536"
         recvq="65536" localmax="100" globalmax="100" resolvehostnames="no" useident="no" limit="100">
<files motd="%4/motd.txt">
<dns server="127.0.0.1" timeout="1">
<log method="file" type="* -USERINPUT -USEROUTPUT" level="default" target="%4/ircd.log">
<options prefixquit="Quit: " syntaxhints="no" announcets="yes" hostintopic="yes">
<security userstats="Pu" hidebans="no" maxtargets="20">
<performance softlimit="128" quietbursts="yes">
<module name="customprefix">
<customprefix name="founder" letter="q" prefix="~" rank="50000" ranktoset="50000">
<customprefix name="admin" letter="a" prefix="&amp;" rank="40000" ranktoset="50000">
<customprefix name="halfop" letter="h" prefix="%" rank="20000" ranktoset="30000">
)")
        .arg(m_serverName, m_network)
        .arg(m_port)
        .arg(dir);
}

bool InspircdFixture::waitAccepting(int timeoutMs) const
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

::testing::AssertionResult InspircdFixture::start(int timeoutMs)
{
    const QString binary = binaryPath();
    if (!QFileInfo(binary).isExecutable())
        return ::testing::AssertionFailure()
               << "inspircd not found at " << binary.toStdString()
               << ": install the Debian package 'inspircd' (scripts/install-deps.sh does)";
    if (isRunning())
        return ::testing::AssertionFailure() << "inspircd already running";
    if (!m_dir.isValid())
        return ::testing::AssertionFailure() << "cannot create a temporary folder";
    if (!writeText(m_dir.path() + QStringLiteral("/motd.txt"), QStringLiteral("Velmora test server\n")))
        return ::testing::AssertionFailure() << "cannot write the MOTD file";

    QDeadlineTimer deadline(timeoutMs);
    // Another process may take the probed port before inspircd binds it;
    // retry on a fresh port then.
    for (int attempt = 0; attempt < 3 && !deadline.hasExpired(); ++attempt) {
        m_port = freePort();
        if (m_port == 0)
            return ::testing::AssertionFailure() << "no free loopback port";
        if (!writeText(configFile(), configText()))
            return ::testing::AssertionFailure() << "cannot write " << configFile().toStdString();
        QStringList args{QStringLiteral("--nofork"), QStringLiteral("--nopid"), QStringLiteral("--config"),
                         configFile()};
        if (::geteuid() == 0)
            args << QStringLiteral("--runasroot");
        m_log.clear();
        m_process = std::make_unique<QProcess>();
        m_process->setProcessChannelMode(QProcess::MergedChannels);
        m_process->setWorkingDirectory(m_dir.path());
        m_process->start(binary, args);
        if (!m_process->waitForStarted(int(qMax<qint64>(1, deadline.remainingTime()))))
            return ::testing::AssertionFailure()
                   << "cannot start " << binary.toStdString() << ": " << m_process->errorString().toStdString();
        if (waitAccepting(int(qMax<qint64>(1, deadline.remainingTime()))))
            return ::testing::AssertionSuccess();
        stop();
    }
    return ::testing::AssertionFailure() << "inspircd did not accept connections on 127.0.0.1:" << m_port
                                         << "; its output:\n"
                                         << m_log.toStdString();
}

void InspircdFixture::stop(int timeoutMs)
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
    QFile ircdLog(m_dir.path() + QStringLiteral("/ircd.log"));
    if (ircdLog.open(QIODevice::ReadOnly))
        m_log += ircdLog.readAll();
}

bool InspircdFixture::isRunning() const
{
    return m_process && m_process->state() == QProcess::Running;
}

QByteArray InspircdFixture::log() const
{
    if (m_process)
        m_log += m_process->readAll();
    return m_log;
}
