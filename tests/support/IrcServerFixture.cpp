#include "IrcServerFixture.h"

#include <QFile>


QString IrcServerFixture::binaryPath()
{
    return fromEnv("VELMORA_NGIRCD", QStringLiteral("/usr/sbin/ngircd"));
}

void IrcServerFixture::addConfigLines(const QString &section, const QStringList &lines)
{
    m_extra.append({section, lines});
}

void IrcServerFixture::enableTls(const QString &certificateFile, const QString &keyFile)
{
    m_tlsPort = freePort();
    addConfigLines(QStringLiteral("SSL"), {QStringLiteral("CertFile = %1").arg(certificateFile),
                                           QStringLiteral("KeyFile = %1").arg(keyFile),
                                           QStringLiteral("Ports = %1").arg(m_tlsPort)});
}

QStringList IrcServerFixture::arguments() const
{
    return {QStringLiteral("-n"), QStringLiteral("-f"), configFile()};
}

QList<QPair<QString, QByteArray>> IrcServerFixture::files() const
{
    QFile::remove(folder() + QStringLiteral("/ngircd.motd"));
    QList<QPair<QString, QByteArray>> out{{QStringLiteral("ngircd.conf"), configText().toUtf8()}};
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
    if (runningAsRoot())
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

