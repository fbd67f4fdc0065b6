// Capabilities that need TLS, against a real InspIRCd with m_ssl_gnutls,
// certificates made by the fixture and atheme-services linked to it: SASL
// EXTERNAL with the client certificate, and strict transport security (a
// plain connection offered sts=port=N goes over TLS to N at once; the TLS
// connection's duration is kept, and the next plain connect to that host
// goes over TLS).
#include <gtest/gtest.h>

#include "connection/negotiation/CapNegotiation.h"
#include "connection/FavouriteEntry.h"
#include "core/IniHelpers.h"
#include "support/RawIrcClient.h"
#include "support/ServicesFixture.h"
#include "support/TlsTestCertificates.h"

namespace {

// The entry's own lines beside the server's.
QStringList entryKeys(const QStringList &keys)
{
    return QStringList{QStringLiteral("Nickname=velsecure"), QStringLiteral("Ident=velident"),
                       QStringLiteral("ServerName=localhost")} +
           keys;
}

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

    FavouriteEntry f(entryKeys({QStringLiteral("Port=") + QString::number(net.ircd.tlsPort()),
                                QStringLiteral("UseSSL=1"), QStringLiteral("SSLClientCert=") + certs.client.combined,
                                QStringLiteral("SaslMechanism=EXTERNAL"), QStringLiteral("SaslRequired=1")}));
    ASSERT_TRUE(f.registers());
    EXPECT_TRUE(f.server->IsSecure());
    EXPECT_TRUE(f.server->Caps().LoggedIn());
    EXPECT_EQ(f.server->Caps().Account(), QStringLiteral("velext"));
    EXPECT_TRUE(f.said(QStringLiteral("SASL login")).isEmpty()) << f.console().toStdString();
}

TEST_F(SecureNetwork, ExternalWithoutAClientCertificateIsOneLine)
{
    ASSERT_TRUE(net.start());
    FavouriteEntry f(entryKeys({QStringLiteral("Port=") + QString::number(net.ircd.tlsPort()),
                                QStringLiteral("UseSSL=1"), QStringLiteral("SaslMechanism=EXTERNAL")}));
    ASSERT_TRUE(f.registers());
    const QStringList said = f.said(QStringLiteral("SASL login"));
    ASSERT_EQ(said.size(), 1) << f.console().toStdString();
    EXPECT_TRUE(said[0].contains(QLatin1String("EXTERNAL needs a TLS client certificate"))) << said[0].toStdString();
}

TEST_F(SecureNetwork, StrictTransportSecurityUpgradesAndIsKept)
{
    net.ircd.addConfig(QStringLiteral("<module name=\"ircv3_sts\">\n<sts host=\"localhost\" port=\"%1\" "
                                      "duration=\"300\">")
                           .arg(net.ircd.tlsPort()));
    ASSERT_TRUE(net.start());
    const QString plainPort = QString::number(net.ircd.port());
    FavouriteEntry f(entryKeys({QStringLiteral("Port=") + plainPort}));
    ASSERT_TRUE(f.registers());
    // Offered TLS in plain text: over TLS to the offered port at once.
    EXPECT_TRUE(f.server->IsSecure());
    EXPECT_EQ(f.server->ServerSetting(4), QString::number(net.ircd.tlsPort()));
    EXPECT_EQ(f.said(QStringLiteral("takes TLS only (strict transport security): connecting again over TLS on "
                                    "port "))
                  .size(),
              1)
        << f.console().toStdString();
    // Over TLS the duration was kept for the host.
    const QString stored = ReadINI(program().MainIniPath, QStringLiteral("STS Policies"), QStringLiteral("localhost"));
    ASSERT_FALSE(stored.isEmpty());
    EXPECT_TRUE(stored.startsWith(QString::number(net.ircd.tlsPort()) + QLatin1Char(',')));
    const qint64 expiry = stored.section(QLatin1Char(','), 1, 1).toLongLong();
    EXPECT_EQ(stored.section(QLatin1Char(','), 2), QStringLiteral("300"));
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    EXPECT_GT(expiry, now + 250);
    EXPECT_LE(expiry, now + 300);

    // The next plain connect to the host goes over TLS from the start.
    f.startProgram();
    ASSERT_TRUE(f.registers());
    EXPECT_TRUE(f.server->IsSecure());
    EXPECT_EQ(f.said(QStringLiteral("connecting again over TLS")).size(), 0);
    EXPECT_EQ(f.said(QStringLiteral("takes TLS only (strict transport security, until ")).size(), 1)
        << f.console().toStdString();
}

} // namespace
