/*
 * Describes three servers that tests run as separate processes: an HTTP proxy, a SOCKS proxy and
 * an IRC bouncer. For each, files() builds the configuration from the port and the options set on
 * the fixture, and arguments() points the program at the same file or folder, so the names in both
 * must agree. Each also has its own way to give up root's rights: tinyproxy and dante through
 * configuration lines, znc through prepare(), which changes the child process itself.
 */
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

// ---- tinyproxy ----------------------------------------------------------

QString TinyproxyFixture::binary() const
{
    return fromEnv("VELMORA_TINYPROXY", QStringLiteral("/usr/bin/tinyproxy"));
}

QStringList TinyproxyFixture::arguments() const
{
    // -d keeps tinyproxy in the foreground, so the started process is the server itself.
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
    // Without a ConnectPort line tinyproxy lets CONNECT reach any port; the first such line limits
    // it to the ports listed.
    for (quint16 p : m_connectPorts)
        conf += "ConnectPort " + QByteArray::number(p) + "\n";
    // An empty user leaves the proxy open without a login. A space separates the two values, so
    // neither can contain one.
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
    // The pid file goes into the fixture's folder because the usual place is not writable for an
    // ordinary user. -N 1 asks for a single server process.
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
    // Only root can switch users, so these lines are left out for anyone else.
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
    // znc looks for configs/znc.conf below the data folder, which is why files() uses that name.
    return {QStringLiteral("--foreground"), QStringLiteral("--no-color"), QStringLiteral("--datadir"), folder()};
}

QList<QPair<QString, QByteArray>> ZncFixture::files() const
{
    // The listener speaks TLS only when a PEM file was set. The "plain#" prefix tells znc that the
    // password follows as clear text and not as a hash.
    const QByteArray conf = "Version = 1.8.2\n"
                            "<Listener l>\n"
                            "  Port = " +
                            QByteArray::number(port()) +
                            "\n"
                            "  IPv4 = true\n"
                            "  IPv6 = false\n"
                            "  SSL = " + QByteArray(m_tlsPem.isEmpty() ? "false" : "true") + "\n"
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
    QList<QPair<QString, QByteArray>> out{{QStringLiteral("configs/znc.conf"), conf}};
    if (!m_tlsPem.isEmpty()) {
        // znc takes its listener's certificate from znc.pem in its folder.
        QFile pem(m_tlsPem);
        if (pem.open(QIODevice::ReadOnly))
            out.append({QStringLiteral("znc.pem"), pem.readAll()});
    }
    return out;
}

void ZncFixture::prepare(QProcess &process)
{
    // An ordinary user already owns the folder and can start znc directly.
    if (!runningAsRoot())
        return;
    // As root znc waits half a minute before it starts; run it as nobody,
    // owning its folder.
    constexpr uid_t nobody = 65534;
    (void)::chown(folder().toLocal8Bit().constData(), nobody, nobody);
    // chown on the folder does not reach what is inside, so each entry is handed over too. This
    // has to happen before the child starts, as nobody could not do it later; a file that root
    // adds afterwards stays root's.
    QDirIterator it(folder(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        (void)::chown(it.next().toLocal8Bit().constData(), nobody, nobody);
    // Runs in the child before znc is loaded. The extra groups go first, then the group, and the
    // user last, because the first two steps need root's rights. If one fails the child exits with
    // 127, so znc does not start with rights it should have lost.
    process.setChildProcessModifier([] {
        if (::setgroups(0, nullptr) != 0 || ::setgid(nobody) != 0 || ::setuid(nobody) != 0)
            ::_exit(127);
    });
}
