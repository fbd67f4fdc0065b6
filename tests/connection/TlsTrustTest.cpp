// The trust decision on a server certificate and the checks of a client
// certificate file, without a server.
#include <QDir>
#include <QFile>
#include <QSslError>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "net/TlsTrust.h"
#include "support/TlsTestCertificates.h"

namespace {

QSslCertificate load(const QString &pem)
{
    const QList<QSslCertificate> list = QSslCertificate::fromPath(pem);
    return list.isEmpty() ? QSslCertificate() : list.first();
}

TEST(TlsTrust, JudgeWeighsAuthorityPinAndTheUsersAnswer)
{
    TlsTestCertificates certs;
    ASSERT_TRUE(certs.make());
    const QSslCertificate peer = load(certs.selfSigned.certificate);
    const QString fp = Tls::Fingerprint(peer);
    const QString other = TlsTestCertificates::fingerprintOf(certs.server.certificate);
    // Stored pins are compared without colons and case.
    const QString fpLoose = QString(fp).remove(u':').toLower();
    const QList<QSslError> selfSigned{QSslError(QSslError::SelfSignedCertificate, peer)};
    struct Case {
        const char *name;
        QList<QSslError> errors;
        QString stored, accepted;
        bool trusted, changed;
        Tls::Basis basis;
    };
    const QList<Case> cases{
        {"verified, nothing stored", {}, {}, {}, true, false, Tls::Basis::Authority},
        {"self-signed, nothing stored", selfSigned, {}, {}, false, false, {}},
        {"self-signed, pinned", selfSigned, fpLoose, {}, true, false, Tls::Basis::StoredFingerprint},
        {"self-signed, accepted this time", selfSigned, {}, fp, true, false, Tls::Basis::AcceptedByUser},
        {"self-signed, another accepted", selfSigned, {}, other, false, false, {}},
        {"pinned to another, now verified", {}, other, {}, false, true, {}},
        {"pinned to another, self-signed", selfSigned, other, {}, false, true, {}},
        {"pinned to another, accepted this time", selfSigned, other, fp, true, false, Tls::Basis::AcceptedByUser},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Tls::Verdict v = Tls::Judge(c.errors, peer, c.stored, c.accepted);
        EXPECT_EQ(v.trusted, c.trusted);
        EXPECT_EQ(v.changed, c.changed);
        if (c.trusted)
            EXPECT_EQ(v.basis, c.basis);
        else
            EXPECT_FALSE(v.reason.isEmpty());
    }
    // No certificate at all is never trusted, whatever is stored.
    EXPECT_FALSE(Tls::Judge({}, QSslCertificate(), QString(), QString()).trusted);
    EXPECT_FALSE(Tls::SameFingerprint(QString(), QString()));
}

TEST(TlsTrust, QuestionShowsWhatTheUserNeedsToDecide)
{
    TlsTestCertificates certs;
    ASSERT_TRUE(certs.make());
    const QSslCertificate peer = load(certs.expired.certificate);
    Tls::Verdict v;
    v.reason = QStringLiteral("The certificate has expired");
    const Tls::CertificateQuestion q = Tls::Describe(QStringLiteral("irc.test"), 6697, peer, v, true);
    const QString text = Tls::QuestionText(q);
    for (const QString &part : {QStringLiteral("irc.test (port 6697) is not trusted"),
                                QStringLiteral("Reason: The certificate has expired"), QStringLiteral("Subject: localhost"),
                                QStringLiteral("Issuer: Velmora Test CA"), QStringLiteral("Valid until: "),
                                QStringLiteral("SHA-256 fingerprint: ") + Tls::Fingerprint(peer)})
        EXPECT_TRUE(text.contains(part)) << part.toStdString() << "\n" << text.toStdString();
    v.changed = true;
    EXPECT_TRUE(Tls::QuestionText(Tls::Describe(QStringLiteral("irc.test"), 6697, peer, v, true)).contains(
        QStringLiteral("has CHANGED")));
}

TEST(TlsTrust, ClientIdentityFileMustBeTheUsersOwnAndPrivate)
{
    TlsTestCertificates certs;
    ASSERT_TRUE(certs.make());
    QTemporaryDir dir;
    const QString good = certs.client.combined;
    auto copyAs = [&](const QString &name, QFileDevice::Permissions perms, const QString &from) {
        const QString path = dir.filePath(name);
        QFile::copy(from, path);
        QFile::setPermissions(path, perms);
        return path;
    };
    const auto owner = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    const QString groupReadable = copyAs(QStringLiteral("group.pem"), owner | QFileDevice::ReadGroup, good);
    const QString worldWritable = copyAs(QStringLiteral("world.pem"), owner | QFileDevice::WriteOther, good);
    const QString certOnly = copyAs(QStringLiteral("certonly.pem"), owner, certs.client.certificate);
    const QString link = dir.filePath(QStringLiteral("link.pem"));
    ASSERT_TRUE(QFile::link(good, link));
    const QString fifo = dir.filePath(QStringLiteral("fifo.pem"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);

    struct Case {
        QString path;
        const char *reasonPart;
    };
    const QList<Case> refused{
        {groupReadable, "others may read"},
        {worldWritable, "others may read or change"},
        {certOnly, "no unencrypted PEM private key"},
        {link, "cannot be opened"},
        {fifo, "not a regular file"},
        {dir.path(), "not a regular file"},
        {dir.filePath(QStringLiteral("missing.pem")), "cannot be opened"},
    };
    for (const Case &c : refused) {
        SCOPED_TRACE(c.path.toStdString());
        QString error;
        EXPECT_FALSE(Tls::LoadClientIdentity(c.path, &error));
        EXPECT_TRUE(error.contains(QLatin1String(c.reasonPart))) << error.toStdString();
    }

    QString error;
    const auto id = Tls::LoadClientIdentity(good, &error);
    ASSERT_TRUE(id) << error.toStdString();
    EXPECT_EQ(Tls::Fingerprint(id->certificate), TlsTestCertificates::fingerprintOf(certs.client.certificate));
    EXPECT_FALSE(id->key.isNull());
}

} // namespace
