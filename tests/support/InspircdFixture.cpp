/*
 * Builds the command line and the configuration that an inspircd process is started with. The
 * configuration is assembled from the member values when files() runs, so a setter, addConfig() or
 * enableTls() changes only what a later files() call returns. The server is told to log to
 * ircd.log in the fixture's folder, which is where collectLog() reads it back.
 */
#include "InspircdFixture.h"

#include <QFile>

QString InspircdFixture::binaryPath()
{
    return fromEnv("VELMORA_INSPIRCD", QStringLiteral("/usr/sbin/inspircd"));
}

void InspircdFixture::enableTls(const QString &certificateFile, const QString &keyFile)
{
    // The port comes first because the bind tag below needs its number; tlsPort() is 0 until this
    // has run.
    m_tlsPort = extraPort();
    addConfig(QStringLiteral("<module name=\"ssl_gnutls\">\n<module name=\"sslinfo\">\n"
                             "<sslprofile name=\"VelmoraTls\" provider=\"gnutls\" certfile=\"%1\" keyfile=\"%2\" "
                             "hash=\"sha256\" requestclientcert=\"yes\">\n"
                             "<bind address=\"127.0.0.1\" port=\"%3\" type=\"clients\" sslprofile=\"VelmoraTls\">")
                  .arg(certificateFile, keyFile)
                  .arg(m_tlsPort));
}

QStringList InspircdFixture::arguments() const
{
    QStringList args{QStringLiteral("--nofork"), QStringLiteral("--nopid"), QStringLiteral("--config"), configFile()};
    // inspircd refuses to run as root unless it is told to.
    if (runningAsRoot())
        args << QStringLiteral("--runasroot");
    return args;
}

QList<QPair<QString, QByteArray>> InspircdFixture::files() const
{
    return {{QStringLiteral("motd.txt"), QByteArrayLiteral("Velmora test server\n")},
            {QStringLiteral("inspircd.conf"), configText().toUtf8()}};
}

void InspircdFixture::collectLog(QByteArray &log) const
{
    // A log that cannot be opened adds nothing, and what the caller has already gathered in log
    // stays.
    QFile ircdLog(folder() + QStringLiteral("/ircd.log"));
    if (ircdLog.open(QIODevice::ReadOnly))
        log += ircdLog.readAll();
}

QString InspircdFixture::configText() const
{
    const QString dir = folder();
    // arg() replaces only a % followed by a digit, so the bare % of the halfop prefix stays.
    // m_extra is joined after the last arg(), so a "%1" in added tags is kept as written.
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
        .arg(port())
        .arg(dir) + m_extra;
}

