// TLS on the server connection against real peers on loopback: ngircd and
// inspircd with certificates made by the fixture, dante (SOCKS 5) and znc in
// between, a plain-text listener behind a TLS entry, and hostile TLS peers.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include "connection/FavouriteEntry.h"
#include "connection/ServerObjectSupport.h"
#include "net/TlsTrust.h"
#include "core/IniHelpers.h"
#include "servers/ServersFile.h"
#include "servers/colServerSetting.h"
#include "support/FakeTlsQuestioner.h"
#include "support/HeldPorts.h"
#include "support/InspircdFixture.h"
#include "support/IrcServerFixture.h"
#include "support/LoopProbe.h"
#include "support/PeerFixtures.h"
#include "support/RawIrcClient.h"
#include "support/TimeBound.h"
#include "support/TlsTestCertificates.h"

namespace {

// The longest the event loop went without turning while a hostile peer was
// served, less the time its thread waited for a core meanwhile (a blocking
// wait counts, a busy machine does not). Quietly it is under 10 ms (the
// medians of five runs of each case, either build); a blocking wait for the
// peer would last as long as its silence, ten times the bound.
constexpr qint64 QuietLoopGapMs = QuietFigureMs(8, 10);
constexpr qint64 LoopGapBoundMs = 3000;
constexpr int PeerSilenceMs = 30000;

// A favourite of the servers file that connects over TLS, and its connection.
struct TlsEntry : FavouriteEntry {
    explicit TlsEntry(const QString &host, quint16 port, const QStringList &extraKeys = {})
        : FavouriteEntry(QStringList{QStringLiteral("ServerName=") + host,
                                     QStringLiteral("Port=") + QString::number(port),
                                     QStringLiteral("Nickname=veltls"), QStringLiteral("Ident=velident"),
                                     QStringLiteral("UseSSL=1")} +
                         extraKeys)
    {
    }
    QString storedFingerprint() const
    {
        return ReadINI(program().ServersIniPath, QStringLiteral("1"), QStringLiteral("SSLFingerprint"));
    }
};

struct TlsNgircd : IrcServerFixture {
    explicit TlsNgircd(const TlsTestCertificates::Pair &pair) { enableTls(pair.certificate, pair.key); }
};

// Certificates made for each test; the test authority is trusted as the
// system's would be.
class TlsConnection : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(certs.make());
        certs.trustAuthorityInProcess();
    }
    TlsTestCertificates certs;
};

TEST_F(TlsConnection, VerifiedCertificateConnectsAndChatsOverTls)
{
    TlsNgircd irc(certs.server);
    ASSERT_TRUE(irc.start()) << irc.log().toStdString();
    TlsEntry tls(QStringLiteral("localhost"), irc.tlsPort());
    ASSERT_TRUE(tls.registers()) << irc.log().toStdString();

    EXPECT_TRUE(tls.server->IsSecure());
    EXPECT_TRUE(tls.questions->asked.isEmpty());
    EXPECT_TRUE(tls.consoleHas(QStringLiteral("* Secure connection: TLSv1."))) << tls.console().toStdString();
    EXPECT_TRUE(tls.consoleHas(QStringLiteral("certificate verified by Velmora Test CA"))) << tls.console().toStdString();
    EXPECT_FALSE(tls.server->HasClientCertificate());
    // The encrypted connection, too, sends each write without waiting.
    EXPECT_TRUE(writesLeaveAtOnce(tls.server->Stream()));

    // A second user on the plain port: messages cross both ways.
    RawIrcClient other;
    ASSERT_TRUE(other.joins(irc.host(), irc.port(), "plainpal", "#tls"));
    QString channel = QStringLiteral("#tls");
    tls.server->JoinChannel(channel);
    ASSERT_TRUE(other.waitForText("JOIN :#tls")) << other.dump().toStdString();
    QString text = QStringLiteral("over tls \u00e9");
    tls.server->SendChannelMessage(text, channel);
    EXPECT_TRUE(other.waitForText("PRIVMSG #tls :over tls \xc3\xa9")) << other.dump().toStdString();
    other.send("PRIVMSG #tls :back in plain text");
    EXPECT_TRUE(waitFor([&] { return tls.rec->gotLineWith("PRIVMSG #tls :back in plain text"); }, 10000));
}

// Each kind of untrusted certificate asks, connects only after the answer,
// and after "Always" the next start connects without asking.
TEST_F(TlsConnection, UntrustedCertificatesAskAndAlwaysIsRemembered)
{
    struct Case {
        const char *name;
        TlsTestCertificates::Pair pair;
        QString reasonPart;
    };
    const QList<Case> cases{
        {"wrong host name", certs.wrongName, QStringLiteral("host name did not match")},
        {"expired", certs.expired, QStringLiteral("expired")},
        {"self-signed", certs.selfSigned, QStringLiteral("self-signed")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TlsNgircd irc(c.pair);
        ASSERT_TRUE(irc.start()) << irc.log().toStdString();
        TlsEntry tls(QStringLiteral("localhost"), irc.tlsPort());
        tls.server->SetConnectedState(true);
        ASSERT_TRUE(waitFor([&] { return tls.questions->openCount() == 1; }, 15000)) << tls.console().toStdString();
        const Tls::CertificateQuestion &q = tls.questions->asked.constFirst();
        EXPECT_TRUE(q.reason.contains(c.reasonPart, Qt::CaseInsensitive)) << q.reason.toStdString();
        EXPECT_EQ(q.fingerprint, TlsTestCertificates::fingerprintOf(c.pair.certificate));
        EXPECT_FALSE(q.changed);
        EXPECT_TRUE(q.canStore);
        EXPECT_EQ(q.host, QStringLiteral("localhost"));
        // Waiting for the answer: closed, not retrying, nothing registered.
        EXPECT_EQ(tls.server->ConnectedState(), 0);
        spinEventLoop(300);
        EXPECT_EQ(tls.rec->registered, 0);
        EXPECT_EQ(tls.questions->asked.size(), 1);

        tls.questions->answerOpen(TlsAnswer::AlwaysTrust);
        ASSERT_TRUE(tls.waitRegistered()) << irc.log().toStdString();
        EXPECT_TRUE(Tls::SameFingerprint(tls.storedFingerprint(), q.fingerprint));
        EXPECT_TRUE(tls.consoleHas(QStringLiteral("certificate trusted by its fingerprint")))
            << tls.console().toStdString();

        // The next start, once the server has let the nick go (it reads a
        // client's lines at its own pace).
        tls.startProgram();
        ASSERT_TRUE(waitFor([&] { return irc.log().contains("Got QUIT command"); }, 10000));
        ASSERT_TRUE(tls.registers()) << tls.console().toStdString() << irc.log().toStdString();
        EXPECT_EQ(tls.questions->asked.size(), 1);
    }
}

// An environment variable set for one block, put back as it was after it.
class ScopedEnv {
public:
    ScopedEnv(const char *name, const QString &value) : m_name(name), m_had(qEnvironmentVariableIsSet(name))
    {
        m_old = qgetenv(name);
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, QFile::encodeName(value));
    }
    ~ScopedEnv()
    {
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }
    ScopedEnv(const ScopedEnv &) = delete;
    ScopedEnv &operator=(const ScopedEnv &) = delete;

private:
    const char *m_name;
    bool m_had;
    QByteArray m_old;
};

// A private authority the system's store does not hold: trusted through
// SSL_CERT_FILE, SSL_CERT_DIR or the settings' authority file, each named in
// the connect line; without them, and with a source that cannot be read, the
// user is asked and told why.
TEST(TlsPrivateAuthority, EachWayToAddItIsTrustedAndNamed)
{
    TlsTestCertificates certs;
    ASSERT_TRUE(certs.make());
    TlsNgircd irc(certs.server);
    ASSERT_TRUE(irc.start()) << irc.log().toStdString();
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("certs"));
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(QFile::copy(certs.authorityFile(), folder + QStringLiteral("/private-ca.pem")));
    const QString fifo = dir.filePath(QStringLiteral("fifo.pem"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString ca = certs.authorityFile();

    struct Case {
        const char *name;
        QString file, dirs, settings;
        QString source; // in the connect line; empty: the user is asked
        QString reasonPart;
    };
    const QList<Case> cases{
        {"SSL_CERT_FILE", ca, {}, {}, QStringLiteral("(from SSL_CERT_FILE ") + ca + u')', {}},
        {"SSL_CERT_DIR", {}, folder, {}, QStringLiteral("(from SSL_CERT_DIR ") + folder + u')', {}},
        {"the settings' file", {}, {}, ca, QStringLiteral("(from the authority file ") + ca + u')', {}},
        {"nothing added", {}, {}, {}, {}, QStringLiteral("issuer")},
        {"a FIFO as SSL_CERT_FILE", fifo, {}, {}, {},
         QStringLiteral("SSL_CERT_FILE ") + fifo + QStringLiteral(" not used: it is not a regular file")},
    };
    int quits = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScopedEnv file("SSL_CERT_FILE", c.file);
        ScopedEnv dirs("SSL_CERT_DIR", c.dirs);
        // A nick of its own each: the server may still hold the last one's.
        FavouriteEntry tls({QStringLiteral("ServerName=localhost"),
                            QStringLiteral("Port=") + QString::number(irc.tlsPort()),
                            QStringLiteral("Nickname=velpriv%1").arg(quits), QStringLiteral("UseSSL=1")});
        if (!c.settings.isEmpty())
            tls.folder.set(QStringLiteral("Main Settings"), QStringLiteral("SSLAuthorityFile"), c.settings);
        if (!c.source.isEmpty()) {
            ASSERT_TRUE(tls.registers()) << irc.log().toStdString();
            EXPECT_TRUE(tls.questions->asked.isEmpty());
            EXPECT_TRUE(tls.consoleHas(QStringLiteral("certificate verified by Velmora Test CA ") + c.source))
                << tls.console().toStdString();
            ++quits;
            continue;
        }
        tls.server->SetConnectedState(true);
        ASSERT_TRUE(waitFor([&] { return tls.questions->openCount() == 1; }, 15000)) << tls.console().toStdString();
        EXPECT_TRUE(tls.questions->asked.constFirst().reason.contains(c.reasonPart, Qt::CaseInsensitive))
            << tls.questions->asked.constFirst().reason.toStdString();
        EXPECT_EQ(tls.rec->registered, 0);
    }
}

TEST_F(TlsConnection, ConnectThisTimeIsNotStored)
{
    TlsNgircd irc(certs.selfSigned);
    ASSERT_TRUE(irc.start()) << irc.log().toStdString();
    TlsEntry tls(QStringLiteral("localhost"), irc.tlsPort());
    tls.questions->reply = TlsAnswer::ConnectOnce;
    ASSERT_TRUE(tls.registers());
    EXPECT_TRUE(tls.consoleHas(QStringLiteral("certificate accepted by you for this connection")));
    EXPECT_TRUE(tls.storedFingerprint().isEmpty());
    tls.questions->reply.reset();
    tls.startProgram();
    tls.server->SetConnectedState(true);
    EXPECT_TRUE(waitFor([&] { return tls.questions->asked.size() == 2; }, 15000));
}

// A connection that goes plain between two TLS connects (a plain connect
// takes a plain socket of its own) still holds what the user accepted for it
// on the first: the third connect asks nothing.
TEST_F(TlsConnection, ConnectThisTimeHoldsAcrossAPlainConnectBetween)
{
    TlsNgircd irc(certs.selfSigned);
    ASSERT_TRUE(irc.start()) << irc.log().toStdString();
    TlsEntry tls(QStringLiteral("localhost"), irc.tlsPort());
    tls.questions->reply = TlsAnswer::ConnectOnce;
    ASSERT_TRUE(tls.registers());
    ASSERT_EQ(tls.questions->asked.size(), 1);
    tls.questions->reply.reset();
    struct Leg {
        const char *name;
        quint16 port;
        bool tls;
        const char *nick; // the server may still hold the last one
    };
    for (const Leg &leg : {Leg{"plain", irc.port(), false, "velplain"}, Leg{"tls again", irc.tlsPort(), true, "veltls2"}}) {
        tls.server->SetConnectedState(false);
        fillServer(*tls.server, QStringLiteral("localhost"), leg.port, QString::fromLatin1(leg.nick));
        tls.server->setSSLConnection(leg.tls);
        ASSERT_TRUE(tls.registers()) << leg.name;
        EXPECT_EQ(tls.server->IsSecure(), leg.tls) << leg.name;
    }
    EXPECT_EQ(tls.questions->asked.size(), 1);
}

// A pinned certificate that changes asks again, even when the new one is
// verified; Cancel leaves the connection closed for good.
TEST_F(TlsConnection, ChangedCertificateAsksAgainAndCancelStops)
{
    TlsNgircd irc(certs.server2);
    ASSERT_TRUE(irc.start()) << irc.log().toStdString();
    TlsEntry tls(QStringLiteral("localhost"), irc.tlsPort(),
                 {QStringLiteral("SSLFingerprint=") + TlsTestCertificates::fingerprintOf(certs.server.certificate)});
    tls.folder.set(QStringLiteral("Main Settings"), QStringLiteral("ReconnectServer"), QStringLiteral("1"));
    tls.folder.set(QStringLiteral("Main Settings"), QStringLiteral("ReconnectSeconds"), QStringLiteral("0"));
    tls.server->SetConnectedState(true);
    ASSERT_TRUE(waitFor([&] { return tls.questions->openCount() == 1; }, 15000)) << tls.console().toStdString();
    EXPECT_TRUE(tls.questions->asked.constFirst().changed);
    EXPECT_TRUE(tls.questions->asked.constFirst().reason.contains(QStringLiteral("changed")));
    tls.questions->answerOpen(TlsAnswer::Cancel);
    ASSERT_TRUE(waitFor([&] { return tls.consoleHas(QStringLiteral("cancelled: its certificate was not accepted")); },
                        5000));
    spinEventLoop(500);
    EXPECT_EQ(tls.server->ConnectedState(), 0);
    EXPECT_EQ(tls.rec->registered, 0);
    EXPECT_EQ(tls.questions->asked.size(), 1);
}

// A TLS entry that reaches a plain-text server says so and sends it nothing
// of the registration: no password, no nick, also not on a reconnect.
TEST_F(TlsConnection, PlainListenerBehindTlsEntryGetsNoRegistration)
{
    QTcpServer plain;
    ASSERT_TRUE(plain.listen(QHostAddress::LocalHost, 0));
    QByteArray received;
    int connections = 0;
    QList<QTcpSocket *> sockets;
    QObject::connect(&plain, &QTcpServer::newConnection, [&] {
        while (QTcpSocket *s = plain.nextPendingConnection()) {
            ++connections;
            sockets.append(s);
            s->write(":plain.server NOTICE AUTH :*** Looking up your hostname\r\n");
            QObject::connect(s, &QTcpSocket::readyRead, [s, &received] { received += s->readAll(); });
        }
    });
    TlsEntry tls(QStringLiteral("127.0.0.1"), plain.serverPort(), {QStringLiteral("ServerPassword=sekrit")});
    tls.server->setServerSetting(20, QStringLiteral("sekrit"));
    tls.folder.set(QStringLiteral("Main Settings"), QStringLiteral("ReconnectServer"), QStringLiteral("1"));
    tls.folder.set(QStringLiteral("Main Settings"), QStringLiteral("ReconnectSeconds"), QStringLiteral("0"));
    tls.folder.set(QStringLiteral("Main Settings"), QStringLiteral("ReconnectTries"), QStringLiteral("2"));
    tls.server->SetConnectedState(true);
    ASSERT_TRUE(waitFor([&] { return tls.rec->errors.size() >= 2 && connections >= 2; }, 20000))
        << tls.console().toStdString();
    spinEventLoop(200);
    EXPECT_TRUE(received.startsWith('\x16')) << received.toHex().toStdString(); // a TLS hand-shake record
    for (const char *secret : {"PASS", "NICK", "USER", "sekrit"})
        EXPECT_FALSE(received.contains(secret)) << secret;
    EXPECT_TRUE(tls.rec->errors.constFirst().startsWith(QStringLiteral("TLS hand-shake with 127.0.0.1 failed: ")))
        << tls.rec->errors.join(u'|').toStdString();
    EXPECT_EQ(tls.rec->registered, 0);
    qDeleteAll(sockets);
}

// Through SOCKS 5 the certificate names the IRC server, not the proxy.
TEST_F(TlsConnection, TlsThroughSocks5)
{
    TlsNgircd irc(certs.server);
    ASSERT_TRUE(irc.start()) << irc.log().toStdString();
    DanteFixture socks;
    ASSERT_TRUE(socks.start()) << socks.log().toStdString();
    TlsEntry tls(QStringLiteral("127.0.0.1"), irc.tlsPort(),
                 {QStringLiteral("UseProxy=1"), QStringLiteral("ProxyType=2"),
                  QStringLiteral("ProxyServer=127.0.0.1:") + QString::number(socks.port())});
    tls.server->setProxyConnection(true);
    ASSERT_TRUE(tls.registers()) << socks.log().toStdString();
    EXPECT_TRUE(tls.consoleHas(QStringLiteral("*** Socks 5 Connection Established with 127.0.0.1")));
    EXPECT_TRUE(tls.consoleHas(QStringLiteral("certificate verified by Velmora Test CA"))) << tls.console().toStdString();
    EXPECT_TRUE(tls.server->IsSecure());
}

// TLS to the bouncer: znc's listener speaks TLS, the certificate names it.
TEST_F(TlsConnection, TlsToZncBouncer)
{
    IrcServerFixture irc;
    ASSERT_TRUE(irc.start());
    ZncFixture znc;
    znc.setNetwork(irc.host(), irc.port());
    znc.setTlsListener(certs.server.combined);
    ASSERT_TRUE(znc.start()) << znc.log().toStdString();
    TlsEntry tls(QStringLiteral("irc.invalid"), 6667,
                 {QStringLiteral("UseBNC=1"), QStringLiteral("BNCServer=127.0.0.1:") + QString::number(znc.port())});
    tls.server->setServerSetting(20, znc.loginPassword());
    tls.server->setBNCConnection(true);
    ASSERT_TRUE(tls.registers(30000)) << znc.log().toStdString();
    EXPECT_TRUE(tls.server->IsSecure());
    EXPECT_TRUE(tls.consoleHas(QStringLiteral("certificate verified by Velmora Test CA"))) << tls.console().toStdString();
}

// The client certificate reaches the server, which shows its fingerprint;
// a certificate file that others may read is refused before any connect.
TEST_F(TlsConnection, ClientCertificateReachesInspircd)
{
    InspircdFixture irc;
    irc.enableTls(certs.server.certificate, certs.server.key);
    ASSERT_TRUE(irc.start()) << irc.log().toStdString();

    TlsEntry tls(QStringLiteral("localhost"), irc.tlsPort(), {QStringLiteral("SSLClientCert=") + certs.client.combined});
    ASSERT_TRUE(tls.registers()) << irc.log().toStdString();
    const QString fingerprint = TlsTestCertificates::fingerprintOf(certs.client.certificate);
    EXPECT_EQ(tls.server->ClientCertificateFingerprint(), fingerprint);
    EXPECT_TRUE(tls.consoleHas(QStringLiteral("; client certificate ") + fingerprint));
    tls.server->SendRaw(QStringLiteral("WHOIS veltls"));
    const QByteArray expected = fingerprint.toLatin1().replace(":", "").toLower();
    EXPECT_TRUE(waitFor([&] { return tls.rec->received.contains(" 276 veltls veltls :") &&
                                     tls.rec->received.contains(expected); },
                        10000))
        << tls.rec->received.toStdString();

    // The same file readable by others.
    QFile::setPermissions(certs.client.combined, QFile::permissions(certs.client.combined) | QFileDevice::ReadOther);
    TlsEntry loose(QStringLiteral("localhost"), irc.tlsPort(), {QStringLiteral("SSLClientCert=") + certs.client.combined});
    loose.server->SetConnectedState(true);
    ASSERT_TRUE(waitFor([&] { return loose.consoleHas(QStringLiteral(" not used: others may read or change it")); },
                        10000))
        << loose.console().toStdString();
    spinEventLoop(300);
    EXPECT_EQ(loose.server->ConnectedState(), 0);
    EXPECT_EQ(loose.rec->registered, 0);
}

// A client certificate that cannot be used is found before the connect: the
// server never sees a connection (it used to see one per attempt, each a
// failed hand-shake), and no attempt follows, reconnect rules or not.
TEST_F(TlsConnection, UnusableClientCertificateCostsNoConnect)
{
    ScriptedPeer server;
    ASSERT_TRUE(server.listen());
    QTemporaryDir keys;
    ASSERT_TRUE(keys.isValid());
    const QString loose = keys.filePath(QStringLiteral("loose.pem"));
    ASSERT_TRUE(QFile::copy(certs.client.combined, loose));
    QFile::setPermissions(loose, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther);
    const QString noPem = keys.filePath(QStringLiteral("nothing.pem"));
    {
        QFile f(noPem);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not a certificate\n");
    }
    QFile::setPermissions(noPem, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const struct {
        QString file;
        QString reason;
    } cases[] = {
        {loose, QStringLiteral("not used: others may read or change it")},
        {keys.filePath(QStringLiteral("missing.pem")), QStringLiteral("not used: it cannot be opened")},
        {noPem, QStringLiteral("not used: it holds no PEM certificate")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.reason.toStdString());
        TlsEntry tls(QStringLiteral("127.0.0.1"), server.port(), {QStringLiteral("SSLClientCert=") + c.file});
        tls.folder.set(QStringLiteral("Main Settings"), QStringLiteral("ReconnectServer"), QStringLiteral("1"));
        tls.folder.set(QStringLiteral("Main Settings"), QStringLiteral("ReconnectSeconds"), QStringLiteral("0"));
        tls.server->SetConnectedState(true);
        ASSERT_TRUE(waitFor([&] { return tls.consoleHas(c.reason); }, 10000)) << tls.console().toStdString();
        EXPECT_EQ(tls.server->ConnectedState(), 0);
        // Nothing follows it: a fixed wait only shows what did not happen.
        spinEventLoop(300);
        EXPECT_EQ(server.connectionCount(), 0);
        EXPECT_EQ(tls.said(QStringLiteral("not used: ")).size(), 1) << tls.console().toStdString();
        EXPECT_FALSE(tls.rec->messageContains(QStringLiteral("re-connect"))) << tls.rec->allMessages().toStdString();
    }
}

// A plain connect to ngircd's TLS port: the server's answer (a TLS record,
// or a close without a byte) says that the port may expect TLS, and nothing
// of it is shown as a line.
TEST_F(TlsConnection, APlainConnectToTheTlsPortNamesIt)
{
    TlsNgircd irc(certs.server);
    ASSERT_TRUE(irc.start()) << irc.log().toStdString();
    FavouriteEntry plain({QStringLiteral("ServerName=127.0.0.1"), QStringLiteral("Port=") + QString::number(irc.tlsPort()),
                          QStringLiteral("Nickname=velplain")});
    plain.server->SetConnectedState(true);
    ASSERT_TRUE(waitFor([&] { return plain.rec->closed == 1; }, 30000)) << plain.rec->allMessages().toStdString();
    EXPECT_TRUE(plain.rec->messageContains(QStringLiteral("port ") + QString::number(irc.tlsPort()) +
                                           QStringLiteral(" of 127.0.0.1 may expect a secure connection (TLS)")))
        << plain.rec->allMessages().toStdString();
    EXPECT_TRUE(plain.rec->received.isEmpty()) << plain.rec->received.toHex().toStdString();
}

// Hostile TLS peers: bytes that are no TLS, a peer that never answers the
// hello, and one that renegotiates mid-session. None may freeze the event
// loop while it waits for the peer, or crash; the first two end as one
// failure line.
TEST_F(TlsConnection, HostilePeersNeitherStallNorCrash)
{
    {
        SCOPED_TRACE("garbage");
        ScriptedPeer peer;
        QByteArray junk;
        for (int i = 0; i < 64 * 1024; ++i)
            junk.append(char((i * 7919) & 0xff));
        peer.send(junk).pause(PeerSilenceMs);
        ASSERT_TRUE(peer.listen());
        TlsEntry tls(QStringLiteral("127.0.0.1"), peer.port());
        LoopGapProbe probe;
        probe.start();
        tls.server->SetConnectedState(true);
        ASSERT_TRUE(waitFor([&] { return !tls.rec->errors.isEmpty(); }, 10000)) << tls.console().toStdString();
        EXPECT_TRUE(tls.rec->errors.constFirst().startsWith(QStringLiteral("TLS hand-shake with 127.0.0.1 failed: ")));
        EXPECT_EQ(tls.rec->errors.size(), 1);
        EXPECT_TRUE(TookLessThan("the loop's longest own gap beside a peer sending no TLS", probe.longestOwn(),
                                 QuietLoopGapMs, LoopGapBoundMs));
    }
    {
        SCOPED_TRACE("reset during the hand-shake");
        QTcpServer listener;
        ASSERT_TRUE(listener.listen(QHostAddress::LocalHost, 0));
        std::unique_ptr<QTcpSocket> accepted;
        QObject::connect(&listener, &QTcpServer::newConnection, [&] {
            accepted.reset(listener.nextPendingConnection());
            QObject::connect(accepted.get(), &QTcpSocket::readyRead, [&] {
                // The client's hello arrived: a reset, not a close.
                const linger hard{1, 0};
                ::setsockopt(int(accepted->socketDescriptor()), SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
                accepted->abort();
            });
        });
        TlsEntry tls(QStringLiteral("127.0.0.1"), listener.serverPort());
        tls.server->SetConnectedState(true);
        ASSERT_TRUE(waitFor([&] { return !tls.rec->errors.isEmpty(); }, 10000)) << tls.console().toStdString();
        const QString prefix = QStringLiteral("TLS hand-shake with 127.0.0.1 failed: ");
        const QString line = tls.rec->errors.constFirst();
        ASSERT_TRUE(line.startsWith(prefix)) << line.toStdString();
        // Always a reason, never a text cut at its colon.
        const QString reason = line.mid(prefix.size()).trimmed();
        EXPECT_FALSE(reason.isEmpty());
        EXPECT_FALSE(reason.endsWith(u':')) << line.toStdString();
    }
    {
        SCOPED_TRACE("hand-shake stall");
        ScriptedPeer peer;
        peer.pause(PeerSilenceMs);
        ASSERT_TRUE(peer.listen());
        TlsEntry tls(QStringLiteral("127.0.0.1"), peer.port());
        tls.folder.set(QStringLiteral("Main Settings"), QStringLiteral("ReconnectTimeOut"), QStringLiteral("1"));
        LoopGapProbe probe;
        probe.start();
        tls.server->SetConnectedState(true);
        // A line sent while the hand-shake waits is refused aloud, not sent.
        ASSERT_TRUE(waitFor([&] { return peer.connectionCount() == 1; }, 5000));
        tls.server->SendRaw(QStringLiteral("PRIVMSG #x :not in plain text"));
        EXPECT_TRUE(tls.consoleHas(QStringLiteral("* Not sent: the secure connection is not up yet")));
        ASSERT_TRUE(waitFor([&] { return !tls.rec->errors.isEmpty(); }, 8000)) << tls.console().toStdString();
        EXPECT_FALSE(peer.received().contains("PRIVMSG"));
        EXPECT_EQ(tls.rec->errors.constFirst(),
                  QStringLiteral("TLS hand-shake with 127.0.0.1 failed: no answer within 1 seconds"));
        EXPECT_EQ(tls.server->ConnectedState(), 0);
        EXPECT_TRUE(TookLessThan("the loop's longest own gap beside a silent peer", probe.longestOwn(), QuietLoopGapMs,
                                 LoopGapBoundMs));
    }
    {
        SCOPED_TRACE("renegotiation");
        const HeldPorts held;
        const quint16 port = held.port();
        QProcess server;
        server.setProcessChannelMode(QProcess::MergedChannels);
        // -msg shows the hand-shake's messages, the client's answer among them.
        server.start(QStringLiteral("openssl"),
                     {QStringLiteral("s_server"), QStringLiteral("-accept"), QStringLiteral("127.0.0.1:%1").arg(port),
                      QStringLiteral("-tls1_2"), QStringLiteral("-cert"), certs.server.certificate,
                      QStringLiteral("-key"), certs.server.key, QStringLiteral("-naccept"), QStringLiteral("1"),
                      QStringLiteral("-msg")});
        ASSERT_TRUE(server.waitForStarted(5000));
        QByteArray out;
        ASSERT_TRUE(waitFor([&] {
            out += server.readAll();
            return out.contains("ACCEPT");
        }, 10000)) << out.toStdString();
        TlsEntry tls(QStringLiteral("localhost"), port);
        LoopGapProbe probe;
        probe.start();
        tls.server->SetConnectedState(true);
        ASSERT_TRUE(waitFor([&] {
            out += server.readAll();
            return out.contains("USER velident");
        }, 10000)) << out.toStdString() << tls.console().toStdString();
        const qsizetype asked = out.size();
        server.write("r\n");
        // The client either goes through the server's new hand-shake (its
        // Finished reaches the server) or ends the connection with an error.
        ASSERT_TRUE(waitFor([&] {
            out += server.readAll();
            return out.indexOf("<<< TLS 1.2, Handshake [length 0010], Finished", asked) >= 0 ||
                   !tls.rec->errors.isEmpty();
        }, 10000)) << out.mid(asked).toStdString() << tls.console().toStdString();
        if (tls.rec->errors.isEmpty()) {
            // s_server reads lines typed during its hand-shake as nothing, so
            // the line goes after it.
            server.write(":reneg.test 001 veltls :after renegotiation\r\n");
            EXPECT_TRUE(waitFor([&] { return tls.rec->gotLineWith("after renegotiation"); }, 10000))
                << out.mid(asked).toStdString();
        }
        std::printf("[ figure   ] renegotiation: %s\n",
                    tls.rec->errors.isEmpty() ? "renegotiated, the connection goes on" : "ended with an error");
        EXPECT_TRUE(TookLessThan("the loop's longest own gap beside a renegotiating peer", probe.longestOwn(),
                                 QuietLoopGapMs, LoopGapBoundMs));
        server.kill();
        server.waitForFinished(5000);
    }
}

} // namespace
