/*
 * Builds the command line and the configuration files that an ngircd process is started with.
 * Setters, addConfigLines() and enableTls() only store values; configText() turns them into
 * sections when files() is called, so they have to come before that. A non-zero m_tlsPort is the
 * sign that TLS is on, and it makes files() add the DH parameters that the SSL section points to.
 */
#include "IrcServerFixture.h"

#include <QFile>


QString IrcServerFixture::binaryPath()
{
    return fromEnv("VELMORA_NGIRCD", QStringLiteral("/usr/sbin/ngircd"));
}

void IrcServerFixture::addConfigLines(const QString &section, const QStringList &lines)
{
    // Lines are kept in call order, repeated section names included; configText() decides where
    // they go.
    m_extra.append({section, lines});
}

namespace {
// The ffdhe2048 group (RFC 7919): without a DH file ngircd makes its own
// parameters at every start, seconds of CPU time that a busy machine
// stretches past the fixture's deadline.
const QByteArray Ffdhe2048 = "-----BEGIN DH PARAMETERS-----\n"
                             "MIIBCAKCAQEA//////////+t+FRYortKmq/cViAnPTzx2LnFg84tNpWp4TZBFGQz\n"
                             "+8yTnc4kmz75fS/jY2MMddj2gbICrsRhetPfHtXV/WVhJDP1H18GbtCFY2VVPe0a\n"
                             "87VXE15/V8k1mE8McODmi3fipona8+/och3xWKE2rec1MKzKT0g6eXq8CrGCsyT7\n"
                             "YdEIqUuyyOP7uWrat2DX9GgdT0Kj3jlN9K5W7edjcrsZCwenyO4KbXCeAvzhzffi\n"
                             "7MA0BM0oNC9hkXL+nOmFg/+OTxIy7vKBg8P+OxtMb61zO7X8vC7CIAXFjvGDfRaD\n"
                             "ssbzSibBsu/6iGtCOGEoXJf//////////wIBAg==\n"
                             "-----END DH PARAMETERS-----\n";
} // namespace

void IrcServerFixture::enableTls(const QString &certificateFile, const QString &keyFile)
{
    // Taken first because the Ports line needs the number. Setting it also makes files() write
    // ngircd-dh.pem, the file named by DHFile below.
    m_tlsPort = extraPort();
    addConfigLines(QStringLiteral("SSL"), {QStringLiteral("CertFile = %1").arg(certificateFile),
                                           QStringLiteral("KeyFile = %1").arg(keyFile),
                                           QStringLiteral("DHFile = %1/ngircd-dh.pem").arg(folder()),
                                           QStringLiteral("Ports = %1").arg(m_tlsPort)});
}

QStringList IrcServerFixture::arguments() const
{
    // -n keeps ngircd in the foreground, so the started process is the server itself.
    return {QStringLiteral("-n"), QStringLiteral("-f"), configFile()};
}

QList<QPair<QString, QByteArray>> IrcServerFixture::files() const
{
    // The folder may hold a message from an earlier call. If the text has since been cleared, the
    // old file would still be served and the 422 reply would not come.
    QFile::remove(folder() + QStringLiteral("/ngircd.motd"));
    QList<QPair<QString, QByteArray>> out{{QStringLiteral("ngircd.conf"), configText().toUtf8()}};
    if (m_tlsPort != 0)
        out.append({QStringLiteral("ngircd-dh.pem"), Ffdhe2048});
    if (!m_motd.isEmpty())
        out.append({QStringLiteral("ngircd.motd"), m_motd.toUtf8()});
    return out;
}

QString IrcServerFixture::configText() const
{
    QStringList global{
        QStringLiteral("Name = %1").arg(m_serverName),
        QStringLiteral("Info = Velmora test server"),
        QStringLiteral("Listen = 127.0.0.1"),
        QStringLiteral("Ports = %1").arg(port()),
        QStringLiteral("MotdFile = %1/ngircd.motd").arg(folder()),
        QStringLiteral("AdminInfo1 = Velmora tests"),
        QStringLiteral("AdminInfo2 = loopback"),
        QStringLiteral("AdminEMail = nobody@localhost"),
    };
    if (!m_password.isEmpty())
        global << QStringLiteral("Password = %1").arg(m_password);
    // Only a server started as root can change its user, so the two ids are left out otherwise.
    if (runningAsRoot())
        global << QStringLiteral("ServerUID = 65534") << QStringLiteral("ServerGID = 65534");
    // Test clients share one loopback address, so the limit per address is lifted: 0 means no
    // limit.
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
    // Extra lines for the three standard sections are merged into them, whatever the case of the
    // name. For example, addConfigLines("limits", {"MaxJoins = 5"}) puts its line under [Limits]
    // after PongTimeout, while two calls with "Channel" give two [Channel] blocks.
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
    // The name "SSL" with the line "Ports = 7000" becomes "[SSL]", then a tab and "Ports = 7000",
    // then an empty line that ends the section.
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

