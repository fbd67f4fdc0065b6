// Capabilities that need TLS, against a real InspIRCd with m_ssl_gnutls,
// certificates made by the fixture and atheme-services linked to it: SASL
// EXTERNAL with the client certificate, and strict transport security (a
// plain connection offered sts=port=N goes over TLS to N at once; the TLS
// connection's duration is kept, and the next plain connect to that host
// goes over TLS).
#include <gtest/gtest.h>

#include "connection/CapNegotiation.h"
#include "connection/ServerObjectSupport.h"
#include "core/IniHelpers.h"
#include "servers/ServersFile.h"
#include "servers/colServerSetting.h"
#include "support/FakeTlsQuestioner.h"
#include "support/RawIrcClient.h"
#include "support/ServicesFixture.h"
#include "support/TlsTestCertificates.h"

namespace {

// A favourite of the servers file, read as the program reads it, and its
// connection.
struct Favourite {
    ServerTestFolder folder;
    std::shared_ptr<FakeTlsQuestioner> questions = std::make_shared<FakeTlsQuestioner>();
    std::unique_ptr<clsServer> server;
    std::unique_ptr<ServerRecorder> rec;

    explicit Favourite(const QStringList &keys)
    {
        Program &p = program();
        p.ServersIniPath = folder.file(QStringLiteral("servers.ini"));
        p.TlsQuestions = questions;
        p.FavoriteServers = std::make_shared<colServerSetting>();
        QByteArray text = "[ServerList]\r\nList=1\r\n[1]\r\nNickname=velsecure\r\nIdent=velident\r\n";
        for (const QString &k : keys)
            text += k.toUtf8() + "\r\n";
        folder.write(QStringLiteral("servers.ini"), text);
        folder.set(QStringLiteral("Main Settings"), QStringLiteral("ReconnectServer"), QStringLiteral("0"));
        connectAgain();
    }
    // A new connection of the entry, as a connect of the favourite makes it.
    void connectAgain()
    {
        if (server)
            server->CloseFinally(QStringLiteral("QUIT :again"));
        rec.reset();
        server.reset();
        ReloadFavoriteServers(1);
        const auto entry = program().FavoriteServers->Item(0);
        server = std::make_unique<clsServer>();
        rec = std::make_unique<ServerRecorder>(*server);
        fillServer(*server, entry->Server_Name(), quint16(entry->ServerPort()), entry->Nick_Name());
        server->setListIndex(1);
        server->setSSLConnection(entry->UseSSL());
        server->SetConnectedState(true);
    }
    ::testing::AssertionResult registered(int ms = 20000)
    {
        if (waitFor([&] { return server->ConnectedState() == 3; }, ms))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "state " << server->ConnectedState() << "; console: "
                                             << rec->console.join(QStringLiteral(" | ")).toStdString()
                                             << "; errors: " << rec->errors.join(QStringLiteral(" | ")).toStdString();
    }
    QStringList said(const QString &part) const { return rec->console.filter(part); }
};

struct SecureNetwork : ::testing::Test {
    TlsTestCertificates certs;
    ServicesNetwork net;

    void SetUp() override
    {
        ASSERT_TRUE(certs.make());
        certs.trustAuthorityInProcess();
        net.ircd.enableTls(certs.server.certificate, certs.server.key);
    }
};

TEST_F(SecureNetwork, SaslExternalLogsInWithTheClientCertificate)
{
    ASSERT_TRUE(net.start());
    ASSERT_TRUE(net.registerAccount("velext", "extpw"));
    // The account owner adds the certificate's fingerprint as the network
    // reports it (lower case hex).
    RawIrcClient owner;
    ASSERT_TRUE(owner.registers(net.ircd.host(), net.ircd.port(), "velowner"));
    owner.send("PRIVMSG NickServ :IDENTIFY velext extpw");
    ASSERT_TRUE(owner.waitForText("You are now logged in as velext")) << owner.dump().constData();
    const QString fingerprint =
        TlsTestCertificates::fingerprintOf(certs.client.certificate).remove(QLatin1Char(':')).toLower();
    owner.send("PRIVMSG NickServ :CERT ADD " + fingerprint.toUtf8());
    ASSERT_TRUE(owner.waitForText(fingerprint.toUtf8())) << owner.dump().constData();

    Favourite f({QStringLiteral("ServerName=localhost"), QStringLiteral("Port=") + QString::number(net.ircd.tlsPort()),
                 QStringLiteral("UseSSL=1"), QStringLiteral("SSLClientCert=") + certs.client.combined,
                 QStringLiteral("SaslMechanism=EXTERNAL"), QStringLiteral("SaslRequired=1")});
    ASSERT_TRUE(f.registered());
    EXPECT_TRUE(f.server->IsSecure());
    EXPECT_TRUE(f.server->Caps().LoggedIn());
    EXPECT_EQ(f.server->Caps().Account(), QStringLiteral("velext"));
    EXPECT_TRUE(f.said(QStringLiteral("SASL login")).isEmpty()) << f.rec->console.join(QLatin1Char('\n')).toStdString();
}

TEST_F(SecureNetwork, ExternalWithoutAClientCertificateIsOneLine)
{
    ASSERT_TRUE(net.start());
    Favourite f({QStringLiteral("ServerName=localhost"), QStringLiteral("Port=") + QString::number(net.ircd.tlsPort()),
                 QStringLiteral("UseSSL=1"), QStringLiteral("SaslMechanism=EXTERNAL")});
    ASSERT_TRUE(f.registered());
    const QStringList said = f.said(QStringLiteral("SASL login"));
    ASSERT_EQ(said.size(), 1) << f.rec->console.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(said[0].contains(QLatin1String("EXTERNAL needs a TLS client certificate"))) << said[0].toStdString();
}

TEST_F(SecureNetwork, StrictTransportSecurityUpgradesAndIsKept)
{
    net.ircd.addConfig(QStringLiteral("<module name=\"ircv3_sts\">\n<sts host=\"localhost\" port=\"%1\" "
                                      "duration=\"300\">")
                           .arg(net.ircd.tlsPort()));
    ASSERT_TRUE(net.start());
    const QString plainPort = QString::number(net.ircd.port());
    Favourite f({QStringLiteral("ServerName=localhost"), QStringLiteral("Port=") + plainPort});
    ASSERT_TRUE(f.registered());
    // Offered TLS in plain text: over TLS to the offered port at once.
    EXPECT_TRUE(f.server->IsSecure());
    EXPECT_EQ(f.server->ServerSetting(4), QString::number(net.ircd.tlsPort()));
    EXPECT_EQ(f.said(QStringLiteral("takes TLS only (strict transport security): connecting again over TLS on "
                                    "port "))
                  .size(),
              1)
        << f.rec->console.join(QLatin1Char('\n')).toStdString();
    // Over TLS the duration was kept for the host.
    const QString stored = ReadINI(program().MainIniPath, QStringLiteral("STS Policies"), QStringLiteral("localhost"));
    ASSERT_FALSE(stored.isEmpty());
    EXPECT_TRUE(stored.startsWith(QString::number(net.ircd.tlsPort()) + QLatin1Char(',')));
    const qint64 expiry = stored.section(QLatin1Char(','), 1).toLongLong();
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    EXPECT_GT(expiry, now + 250);
    EXPECT_LE(expiry, now + 300);

    // The next plain connect to the host goes over TLS from the start.
    f.connectAgain();
    ASSERT_TRUE(f.registered());
    EXPECT_TRUE(f.server->IsSecure());
    EXPECT_EQ(f.said(QStringLiteral("connecting again over TLS")).size(), 0);
    EXPECT_EQ(f.said(QStringLiteral("takes TLS only (strict transport security, until ")).size(), 1)
        << f.rec->console.join(QLatin1Char('\n')).toStdString();
}

} // namespace
