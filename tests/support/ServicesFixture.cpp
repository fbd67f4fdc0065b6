/*
 * Runs atheme-services as a child process beside an InspIRCd and links the two over loopback.
 * ServicesNetwork::start() chooses a link port, gives the ircd its link block and starts it, then
 * hands its name, the password and both ports to the services and starts them. The two generated
 * configurations have to agree on server names, port and password, or the link is refused.
 * registerAccount() talks to NickServ as an ordinary client, so it needs a network that start()
 * has already brought up.
 */
#include "ServicesFixture.h"

#include <QDir>
#include <QFile>

#include "RawIrcClient.h"
#include "WaitFor.h"

QString AthemeFixture::binaryPath()
{
    return fromEnv("VELMORA_ATHEME", QStringLiteral("/usr/bin/atheme-services"));
}

QStringList AthemeFixture::arguments() const
{
    // The switch -n keeps atheme in the foreground; otherwise it would fork away and the QProcess
    // would see its child exit at once. Configuration, log, pid file and data all lie below
    // folder().
    return {QStringLiteral("-n"),
            QStringLiteral("-c"),
            folder() + QStringLiteral("/atheme.conf"),
            QStringLiteral("-l"),
            folder() + QStringLiteral("/atheme.log"),
            QStringLiteral("-p"),
            folder() + QStringLiteral("/atheme.pid"),
            QStringLiteral("-D"),
            folder() + QStringLiteral("/data")};
}

void AthemeFixture::prepare(QProcess &)
{
    // Its database goes here; the folder must exist before it starts.
    QDir().mkpath(folder() + QStringLiteral("/data"));
}

QList<QPair<QString, QByteArray>> AthemeFixture::files() const
{
    // %1 is the services' own name, %2 the ircd's name, %3 the link password for both directions
    // and %4 the port. The first arg() call fills three places in one pass, so the port lands in
    // %4, the only one left.
    const QString conf = QStringLiteral(R"(loadmodule "modules/protocol/inspircd";
loadmodule "modules/backend/opensex";
loadmodule "modules/crypto/pbkdf2v2";
loadmodule "modules/nickserv/main";
loadmodule "modules/nickserv/register";
loadmodule "modules/nickserv/identify";
loadmodule "modules/nickserv/cert";
loadmodule "modules/saslserv/main";
loadmodule "modules/saslserv/plain";
loadmodule "modules/saslserv/external";
pbkdf2v2 { };
serverinfo {
	name = "%1";
	desc = "Velmora test services";
	numeric = "00A";
	recontime = 1;
	netname = "VelmoraNet";
	hidehostsuffix = "users.velmora";
	adminname = "tests";
	adminemail = "tests@localhost";
	registeremail = "noreply@localhost";
	loglevel = { error; info; admin; network; };
	maxlogins = 5;
	maxusers = 50;
	mdlimit = 30;
	emaillimit = 10;
	emailtime = 300;
	auth = none;
	casemapping = rfc1459;
};
uplink "%2" {
	host = "127.0.0.1";
	send_password = "%3";
	receive_password = "%3";
	port = %4;
};
nickserv {
	nick = "NickServ";
	user = "NickServ";
	host = "%1";
	real = "Nickname Services";
	maxnicks = 5;
	expire = 30;
};
saslserv {
	nick = "SaslServ";
	user = "SaslServ";
	host = "%1";
	real = "SASL Authentication Agent";
};
general {
	flood_msgs = 100;
	flood_time = 10;
	ratelimit_uses = 100;
	ratelimit_period = 60;
	kline_time = 7;
	commit_interval = 5;
	default_clone_allowed = 50;
	default_clone_warn = 40;
	uplink_sendq_limit = 1048576;
	language = "en";
};
)")
                             .arg(serverName(), m_uplink, m_password)
                             .arg(m_linkPort);
    return {{QStringLiteral("atheme.conf"), conf.toUtf8()}};
}

void AthemeFixture::collectLog(QByteArray &log) const
{
    // Appends to what the caller has gathered; a log that cannot be opened adds nothing.
    QFile f(folder() + QStringLiteral("/atheme.log"));
    if (f.open(QIODevice::ReadOnly))
        log += f.readAll();
}

bool AthemeFixture::waitReady(int timeoutMs) const
{
    // Ready when the network knows NickServ: the services have linked and
    // burst.
    QDeadlineTimer deadline(timeoutMs);
    RawIrcClient probe;
    // The probe is a normal client on the ircd's client port, so setClientPort() has to come
    // before the services start.
    if (!probe.registers(QStringLiteral("127.0.0.1"), m_clientPort, "svcprobe", int(deadline.remainingTime())))
        return false;
    // Stops early when the services process dies, instead of using up the whole timeout.
    while (!deadline.hasExpired() && isRunning()) {
        // Drops older replies, so that a 401 from the last round is not taken for the answer to
        // this WHOIS.
        probe.lines().clear();
        probe.send("WHOIS NickServ");
        // 311 means that the nick exists, 401 that it does not. With neither in time the WHOIS is
        // sent again.
        if (!probe.waitForCommand({"311", "401"}, 2000))
            continue;
        if (probe.findCommand({"311"}) >= 0) {
            probe.send("QUIT");
            return true;
        }
        // NickServ is still unknown here; the pause spaces out the queries while events go on
        // being handled.
        spinEventLoop(200);
    }
    return false;
}

QString ServicesNetwork::ircdModules(const QString &servicesName, quint16 linkPort, const QString &password)
{
    // %2 appears in both bind and link, so the ircd listens on the port its link block names. The
    // services' name (%1) also marks them as a U-lined server and as the target of SASL requests.
    return QStringLiteral(R"(<module name="cap">
<module name="ircv3">
<module name="ircv3_capnotify">
<module name="ircv3_chghost">
<module name="ircv3_invitenotify">
<module name="ircv3_servertime">
<module name="namesx">
<module name="uhnames">
<module name="sasl">
<module name="services_account">
<module name="spanningtree">
<module name="chghost">
<ircv3 accountnotify="yes" awaynotify="yes" extendedjoin="yes">
<bind address="127.0.0.1" port="%2" type="servers">
<link name="%1" ipaddr="127.0.0.1" port="%2" allowmask="127.0.0.0/8" sendpass="%3" recvpass="%3">
<uline server="%1" silent="yes">
<sasl target="%1">
<class name="Hosts" commands="CHGHOST" privs="users/auspex" usermodes="*" chanmodes="*">
<type name="HostAdmin" classes="Hosts" host="admin.velmora.test">
<oper name="%4" password="%5" host="*@*" type="HostAdmin">)")
        .arg(servicesName)
        .arg(linkPort)
        .arg(password, operName(), operPassword());
}

::testing::AssertionResult ServicesNetwork::start(int timeoutMs)
{
    const quint16 linkPort = ircd.extraPort();
    if (linkPort == 0)
        return ::testing::AssertionFailure() << "no free loopback port for the server link";
    const QString password = QStringLiteral("linkpw");
    ircd.addConfig(ircdModules(services.serverName(), linkPort, password));
    if (auto started = ircd.start(timeoutMs); !started)
        return started;
    // The services' files() and waitReady() read these values, so both setters come before
    // start().
    services.setUplink(ircd.serverName(), linkPort, password);
    services.setClientPort(ircd.port());
    // The ircd's log is added because a refused link may be explained only on that side.
    if (auto started = services.start(timeoutMs); !started)
        return started << "\nircd:\n" << ircd.log().toStdString();
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult ServicesNetwork::registerAccount(const QByteArray &account, const QByteArray &password)
{
    RawIrcClient c;
    // The client takes the account name as its nick, because NickServ registers the nick that
    // sends REGISTER.
    if (auto registered = c.registers(ircd.host(), ircd.port(), account); !registered)
        return registered;
    c.send("PRIVMSG NickServ :REGISTER " + password + " " + account + "@example.org");
    if (!c.waitForText(" is now registered ", 10000))
        return ::testing::AssertionFailure() << "NickServ did not register " << account.constData() << ":\n"
                                             << c.dump().constData();
    c.send("QUIT");
    // Gives QUIT up to a second to leave the socket's buffer before the client is destroyed.
    c.socket().waitForBytesWritten(1000);
    return ::testing::AssertionSuccess();
}
