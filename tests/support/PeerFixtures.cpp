#include "PeerFixtures.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QDirIterator>
#include <QThread>
#include <grp.h>
#include <unistd.h>

namespace {

quint16 freeLoopbackPort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    return probe.serverPort();
}

QString fromEnv(const char *name, const QString &fallback)
{
    const QByteArray env = qgetenv(name);
    return env.isEmpty() ? fallback : QString::fromLocal8Bit(env);
}

} // namespace

PeerProcess::PeerProcess()
{
    // Peers that drop to an unprivileged user must still read their folder.
    QFile::setPermissions(m_dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                            QFileDevice::ReadGroup | QFileDevice::ExeGroup |
                                            QFileDevice::ReadOther | QFileDevice::ExeOther);
}

PeerProcess::~PeerProcess()
{
    stop();
}

bool PeerProcess::runningAsRoot()
{
    return ::geteuid() == 0;
}

bool PeerProcess::waitAccepting(int timeoutMs) const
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

::testing::AssertionResult PeerProcess::start(int timeoutMs)
{
    const QString program = binary();
    if (!QFileInfo(program).isExecutable())
        return ::testing::AssertionFailure() << program.toStdString() << " not found: install the Debian package '"
                                             << package().toStdString() << "' (scripts/install-deps.sh does)";
    if (isRunning())
        return ::testing::AssertionFailure() << program.toStdString() << " already running";
    if (!m_dir.isValid())
        return ::testing::AssertionFailure() << "cannot create a temporary folder";

    QDeadlineTimer deadline(timeoutMs);
    // Another process may take the probed port first; retry on a fresh one.
    for (int attempt = 0; attempt < 3 && !deadline.hasExpired(); ++attempt) {
        m_port = freeLoopbackPort();
        if (m_port == 0)
            return ::testing::AssertionFailure() << "no free loopback port";
        for (const auto &[relative, text] : files()) {
            const QString path = m_dir.path() + u'/' + relative;
            QDir().mkpath(QFileInfo(path).absolutePath());
            QFile f(path);
            if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(text) != text.size())
                return ::testing::AssertionFailure() << "cannot write " << path.toStdString();
        }
        m_log.clear();
        m_process = std::make_unique<QProcess>();
        m_process->setProcessChannelMode(QProcess::MergedChannels);
        m_process->setWorkingDirectory(m_dir.path());
        prepare(*m_process);
        m_process->start(program, arguments());
        if (!m_process->waitForStarted(int(qMax<qint64>(1, deadline.remainingTime()))))
            return ::testing::AssertionFailure()
                   << "cannot start " << program.toStdString() << ": " << m_process->errorString().toStdString();
        if (waitAccepting(int(qMax<qint64>(1, deadline.remainingTime()))))
            return ::testing::AssertionSuccess();
        stop();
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
    m_log += m_process->readAll();
    m_process.reset();
}

bool PeerProcess::isRunning() const
{
    return m_process && m_process->state() == QProcess::Running;
}

QByteArray PeerProcess::log() const
{
    if (m_process)
        m_log += m_process->readAll();
    return m_log;
}

// ---- tinyproxy ----------------------------------------------------------

QString TinyproxyFixture::binary() const
{
    return fromEnv("VELMORA_TINYPROXY", QStringLiteral("/usr/bin/tinyproxy"));
}

QStringList TinyproxyFixture::arguments() const
{
    return {QStringLiteral("-d"), QStringLiteral("-c"), folder() + QStringLiteral("/tinyproxy.conf")};
}

QList<QPair<QString, QByteArray>> TinyproxyFixture::files() const
{
    QByteArray conf = "Port " + QByteArray::number(port()) +
                      "\n"
                      "Listen 127.0.0.1\n"
                      "Timeout 60\n"
                      "MaxClients 20\n"
                      "Allow 127.0.0.1\n"
                      "LogLevel Info\n";
    if (runningAsRoot())
        conf += "User nobody\nGroup nogroup\n";
    for (quint16 p : m_connectPorts)
        conf += "ConnectPort " + QByteArray::number(p) + "\n";
    if (!m_user.isEmpty())
        conf += "BasicAuth " + m_user.toUtf8() + " " + m_password.toUtf8() + "\n";
    return {{QStringLiteral("tinyproxy.conf"), conf}};
}

// ---- dante --------------------------------------------------------------

QString DanteFixture::binary() const
{
    return fromEnv("VELMORA_DANTED", QStringLiteral("/usr/sbin/danted"));
}

QStringList DanteFixture::arguments() const
{
    return {QStringLiteral("-f"), folder() + QStringLiteral("/danted.conf"), QStringLiteral("-p"),
            folder() + QStringLiteral("/danted.pid"), QStringLiteral("-N"), QStringLiteral("1")};
}

QList<QPair<QString, QByteArray>> DanteFixture::files() const
{
    QByteArray conf = "logoutput: stderr\n"
                      "internal: 127.0.0.1 port = " +
                      QByteArray::number(port()) +
                      "\n"
                      "external: 127.0.0.1\n"
                      "clientmethod: none\n"
                      "socksmethod: none\n";
    if (runningAsRoot())
        conf += "user.privileged: root\nuser.unprivileged: nobody\n";
    conf += "client pass {\n  from: 127.0.0.1/32 to: 0.0.0.0/0\n}\n";
    if (m_refuse)
        conf += "socks block {\n  from: 0.0.0.0/0 to: 0.0.0.0/0\n  log: error\n}\n";
    else
        conf += "socks pass {\n  from: 127.0.0.1/32 to: 127.0.0.0/8\n  command: connect\n  protocol: tcp\n}\n";
    return {{QStringLiteral("danted.conf"), conf}};
}

// ---- znc ----------------------------------------------------------------

QString ZncFixture::binary() const
{
    return fromEnv("VELMORA_ZNC", QStringLiteral("/usr/bin/znc"));
}

QStringList ZncFixture::arguments() const
{
    return {QStringLiteral("--foreground"), QStringLiteral("--no-color"), QStringLiteral("--datadir"), folder()};
}

QList<QPair<QString, QByteArray>> ZncFixture::files() const
{
    const QByteArray conf = "Version = 1.8.2\n"
                            "<Listener l>\n"
                            "  Port = " +
                            QByteArray::number(port()) +
                            "\n"
                            "  IPv4 = true\n"
                            "  IPv6 = false\n"
                            "  SSL = false\n"
                            "  Host = 127.0.0.1\n"
                            "</Listener>\n"
                            "<User " +
                            user().toUtf8() +
                            ">\n"
                            "  Pass = plain#" +
                            password().toUtf8() +
                            "\n"
                            "  Admin = true\n"
                            "  Nick = velbnc\n"
                            "  AltNick = velbnc_\n"
                            "  Ident = velbnc\n"
                            "  RealName = Velmora bouncer\n"
                            "  <Network " +
                            network().toUtf8() +
                            ">\n"
                            "    Server = " +
                            m_ircHost.toUtf8() + " " + QByteArray::number(m_ircPort) +
                            "\n"
                            "  </Network>\n"
                            "</User>\n";
    return {{QStringLiteral("configs/znc.conf"), conf}};
}

void ZncFixture::prepare(QProcess &process)
{
    if (!runningAsRoot())
        return;
    // As root znc waits half a minute before it starts; run it as nobody,
    // owning its folder.
    constexpr uid_t nobody = 65534;
    (void)::chown(folder().toLocal8Bit().constData(), nobody, nobody);
    QDirIterator it(folder(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        (void)::chown(it.next().toLocal8Bit().constData(), nobody, nobody);
    process.setChildProcessModifier([] {
        if (::setgroups(0, nullptr) != 0 || ::setgid(nobody) != 0 || ::setuid(nobody) != 0)
            ::_exit(127);
    });
}
