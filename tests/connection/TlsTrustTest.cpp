// The trust decision on a server certificate and the checks of a client
// certificate file, without a server.
#include <QDir>
#include <QFile>
#include <QSslError>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "connection/road/TlsReason.h"
#include "net/TlsTrust.h"
#include "support/TlsTestCertificates.h"

namespace {

// Takes a file path, not PEM text, and returns the first certificate found there. A path that
// yields none gives a null certificate instead of calling first() on an empty list, so a bad path
// shows up as a failed comparison in the test.
QSslCertificate load(const QString &pem)
{
    const QList<QSslCertificate> list = QSslCertificate::fromPath(pem);
    return list.isEmpty() ? QSslCertificate() : list.first();
}

// Each row is one call of Judge with a hand-made error list. Together the rows fix the order of
// weight: the user's answer for this time beats a stored pin, and a stored pin beats the
// authorities.
TEST(TlsTrust, JudgeWeighsAuthorityPinAndTheUsersAnswer)
{
    TlsTestCertificates certs;
    ASSERT_TRUE(certs.make());
    const QSslCertificate peer = load(certs.selfSigned.certificate);
    const QString fp = Tls::Fingerprint(peer);
    // The fingerprint of a real second certificate, so the rows that use it fail on its value and
    // not because it is malformed.
    const QString other = TlsTestCertificates::fingerprintOf(certs.server.certificate);
    // Stored pins are compared without colons and case.
    const QString fpLoose = QString(fp).remove(u':').toLower();
    // An empty error list stands for a certificate the library verified; this list stands for one
    // it refused. No hand-shake is needed for either.
    const QList<QSslError> selfSigned{QSslError(QSslError::SelfSignedCertificate, peer)};
    // The basis is compared only in trusted rows, so the {} in the refused rows is a filler that
    // no check reads.
    struct Case {
        const char *name;
        QList<QSslError> errors;
        QString stored, accepted;
        bool trusted, changed;
        Tls::Basis basis;
    };
    // With no errors but a pin for another certificate, the row "pinned to another, now verified"
    // must give trusted false and changed true: a valid authority does not excuse a changed
    // certificate. In the last row the same foreign pin is stored and there is an error as well,
    // yet accepted equals fp, so the verdict is trusted, with changed false.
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
        // A verdict explains itself one way or the other: a trusted one by its basis, a refused
        // one by a reason that must not be empty, since the question shows it to the user.
        if (c.trusted)
            EXPECT_EQ(v.basis, c.basis);
        else
            EXPECT_FALSE(v.reason.isEmpty());
    }
    // No certificate at all is never trusted, whatever is stored.
    EXPECT_FALSE(Tls::Judge({}, QSslCertificate(), QString(), QString()).trusted);
    // An empty string means "nothing stored" or "nothing accepted" in the rows above. Plain string
    // equality would call two of them a match, so the comparison has to refuse empty input itself.
    EXPECT_FALSE(Tls::SameFingerprint(QString(), QString()));
}

TEST(TlsTrust, QuestionShowsWhatTheUserNeedsToDecide)
{
    TlsTestCertificates certs;
    ASSERT_TRUE(certs.make());
    const QSslCertificate peer = load(certs.expired.certificate);
    // The verdict is filled in by hand rather than taken from Judge, so the test covers only how
    // Describe and QuestionText carry its reason and changed flag into the text.
    Tls::Verdict v;
    v.reason = QStringLiteral("The certificate has expired");
    const Tls::CertificateQuestion q = Tls::Describe(QStringLiteral("irc.test"), 6697, peer, v, true);
    const QString text = Tls::QuestionText(q);
    // The parts are looked for one by one, so the text between them and their order may change
    // without breaking the test, but each of these facts must stay.
    for (const QString &part : {QStringLiteral("irc.test (port 6697) is not trusted"),
                                QStringLiteral("Reason: The certificate has expired"), QStringLiteral("Subject: localhost"),
                                QStringLiteral("Issuer: Velmora Test CA"), QStringLiteral("Valid until: "),
                                QStringLiteral("SHA-256 fingerprint: ") + Tls::Fingerprint(peer)})
        EXPECT_TRUE(text.contains(part)) << part.toStdString() << "\n" << text.toStdString();
    // Only the flag differs from the question before; the reason is the same, so the warning has
    // to come from changed.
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
    // QFile::copy carries the source's permissions over, so the wanted ones are set after it. The
    // copy's result is not checked here, but a missing copy would be refused with "cannot be
    // opened", which is not the reason expected for any of the three copies.
    auto copyAs = [&](const QString &name, QFileDevice::Permissions perms, const QString &from) {
        const QString path = dir.filePath(name);
        QFile::copy(from, path);
        QFile::setPermissions(path, perms);
        return path;
    };
    const auto owner = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    // Each of these two copies has just one bit more than the owner's read and write: 0640 here
    // and 0602 for the next. The refusal can therefore only come from that bit.
    const QString groupReadable = copyAs(QStringLiteral("group.pem"), owner | QFileDevice::ReadGroup, good);
    const QString worldWritable = copyAs(QStringLiteral("world.pem"), owner | QFileDevice::WriteOther, good);
    const QString certOnly = copyAs(QStringLiteral("certonly.pem"), owner, certs.client.certificate);
    // The link leads to the file that loads successfully at the end of this test, so it is refused
    // for being a link and not for what it points to.
    const QString link = dir.filePath(QStringLiteral("link.pem"));
    ASSERT_TRUE(QFile::link(good, link));
    const QString fifo = dir.filePath(QStringLiteral("fifo.pem"));
    // Mode 0600 keeps the permission check from being the reason for the refusal. A plain blocking
    // open for reading would wait here for a writer that never comes, so the loader has to find
    // out the file type without hanging.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);

    struct Case {
        QString path;
        const char *reasonPart;
    };
    // The reasons are matched as parts of the message. "others may read" also occurs inside
    // "others may read or change", so the first two rows can be met by one and the same wording.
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
    // The unchanged source of the copies must load, which shows that the refusals above came from
    // what was altered. The certificate and the key both come out of this one combined file.
    const auto id = Tls::LoadClientIdentity(good, &error);
    ASSERT_TRUE(id) << error.toStdString();
    EXPECT_EQ(Tls::Fingerprint(id->certificate), TlsTestCertificates::fingerprintOf(certs.client.certificate));
    EXPECT_FALSE(id->key.isNull());
}

// What each source of added authorities gives, and what it refuses without
// hanging or reading without end.
TEST(TlsTrust, AddedAuthoritiesAreReadFromTheirSourcesAndProblemsNamed)
{
    TlsTestCertificates certs;
    ASSERT_TRUE(certs.make());
    QTemporaryDir dir;
    const QString hashed = dir.filePath(QStringLiteral("certs"));
    ASSERT_TRUE(QDir().mkpath(hashed));
    // A folder as c_rehash leaves it: the file and a hash-named link to it,
    // beside a file that is no certificate and a FIFO.
    ASSERT_TRUE(QFile::copy(certs.authorityFile(), hashed + QStringLiteral("/test-ca.pem")));
    ASSERT_TRUE(QFile::link(hashed + QStringLiteral("/test-ca.pem"), hashed + QStringLiteral("/1a2b3c4d.0")));
    // Files in a folder that hold no certificate are passed over silently: the row "all three, in
    // order" reads this folder and expects no problem at all. A file named directly is different,
    // as the FIFO and empty file rows show.
    QFile readme(hashed + QStringLiteral("/README"));
    ASSERT_TRUE(readme.open(QIODevice::WriteOnly) && readme.write("not a certificate\n") > 0);
    readme.close();
    ASSERT_EQ(::mkfifo(QFile::encodeName(hashed + QStringLiteral("/fifo")).constData(), 0600), 0);
    const QString fifo = dir.filePath(QStringLiteral("fifo.pem"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString empty = dir.filePath(QStringLiteral("empty.pem"));
    QFile e(empty);
    ASSERT_TRUE(e.open(QIODevice::WriteOnly));
    e.close();
    const QString missing = dir.filePath(QStringLiteral("missing.pem"));
    const QString ca = certs.authorityFile();

    // The source names are compared whole and in order, the problems only by parts of their text.
    struct Case {
        const char *name;
        QString file, dirs, settings;
        QStringList sources;    // names, in order
        QStringList problemParts;
    };
    // In the third row the value splits at the colon: the missing folder gives one problem,
    // reading goes on to the second folder, and the source is still named by the whole value. In
    // the row with blanks, the name holds the trimmed path.
    const QList<Case> cases{
        {"nothing added", {}, {}, {}, {}, {}},
        {"SSL_CERT_FILE", ca, {}, {}, {QStringLiteral("SSL_CERT_FILE ") + ca}, {}},
        {"SSL_CERT_DIR, a missing folder first", {}, missing + u':' + hashed, {},
         {QStringLiteral("SSL_CERT_DIR ") + missing + u':' + hashed}, {QStringLiteral("no such folder")}},
        {"the settings' file, with blanks", {}, {}, QStringLiteral("  ") + ca + QStringLiteral(" "),
         {QStringLiteral("the authority file ") + ca}, {}},
        {"all three, in order", ca, hashed, ca,
         {QStringLiteral("SSL_CERT_FILE ") + ca, QStringLiteral("SSL_CERT_DIR ") + hashed,
          QStringLiteral("the authority file ") + ca},
         {}},
        {"a FIFO, an empty file and a missing one", fifo, {}, empty, {},
         {QStringLiteral("SSL_CERT_FILE ") + fifo + QStringLiteral(" not used: it is not a regular file"),
          QStringLiteral("The authority file ") + empty + QStringLiteral(" not used: it holds no PEM certificate")}},
        {"a missing settings' file", {}, {}, missing, {}, {QStringLiteral("cannot be opened")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QStringList problems;
        // The values of the two variables go in as arguments, so the cases need not touch the
        // process environment.
        const QList<Tls::AuthoritySource> sources = Tls::ExtraAuthorities(c.file, c.dirs, c.settings, &problems);
        QStringList names;
        for (const Tls::AuthoritySource &source : sources) {
            names << source.name;
            // The folder's file and its link are one authority.
            ASSERT_EQ(source.certificates.size(), 1) << source.name.toStdString();
            EXPECT_EQ(source.certificates.first(), certs.authority());
        }
        EXPECT_EQ(names, c.sources);
        // The count is compared as well as the parts, so an unexpected extra problem fails the row
        // even when each expected part is found.
        EXPECT_EQ(problems.size(), c.problemParts.size()) << problems.join(u'|').toStdString();
        for (const QString &part : c.problemParts)
            EXPECT_TRUE(problems.join(u'|').contains(part)) << problems.join(u'|').toStdString();
    }
}

// A folder of large files is read up to a total, not to its end.
TEST(TlsTrust, AFolderIsReadUpToItsTotal)
{
    QTemporaryDir dir;
    // The five files together must come to more than 16 MB for the problem below to appear. If
    // MaxAuthorityFileBytes is lowered, this test may need more files.
    const QByteArray filler(int(Tls::MaxAuthorityFileBytes), 'x');
    for (int i = 0; i < 5; ++i) {
        QFile f(dir.filePath(QStringLiteral("big%1.pem").arg(i)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(filler), filler.size());
    }
    QStringList problems;
    EXPECT_TRUE(Tls::ExtraAuthorities(QString(), dir.path(), QString(), &problems).isEmpty());
    // The whole list is compared: reaching the total is reported once for the folder, and the
    // filler files add no problems of their own.
    EXPECT_EQ(problems, QStringList{QStringLiteral("SSL_CERT_DIR: only the first 16 MB were read")});
}

TEST(TlsTrust, AFailedHandShakeAlwaysNamesAReason)
{
    const QString why = QStringLiteral("the connection ended without a reason from the server (does it speak TLS "
                                       "on this port?)");
    struct Case {
        const char *library;
        QString shown;
    };
    // A message that stops at its colon, with or without a blank after it, keeps its beginning and
    // gets the substitute reason. One with nothing but blanks and a colon, such as " : ", is
    // replaced entirely. A message that already names a reason passes unchanged.
    for (const Case &c : {Case{"Error during SSL handshake: ", QStringLiteral("Error during SSL handshake: ") + why},
                          Case{"Error during SSL handshake:", QStringLiteral("Error during SSL handshake: ") + why},
                          Case{"", why}, Case{" : ", why},
                          Case{"Error during SSL handshake: error:0A00010B:SSL routines::wrong version number",
                               QStringLiteral("Error during SSL handshake: error:0A00010B:SSL routines::wrong version "
                                              "number")},
                          Case{"no answer within 5 seconds", QStringLiteral("no answer within 5 seconds")}}) {
        SCOPED_TRACE(c.library);
        EXPECT_EQ(TlsReasonGiven(QString::fromLatin1(c.library)), c.shown);
    }
}

TEST(TlsTrust, TheSourceThatVouchedIsTheFirstHoldingTheChainsIssuer)
{
    TlsTestCertificates certs;
    ASSERT_TRUE(certs.make());
    const QSslCertificate leaf = load(certs.server.certificate);
    const QSslCertificate selfSigned = load(certs.selfSigned.certificate);
    const QSslCertificate authority = certs.authority();
    // This source holds a certificate that did not issue the leaf. It stands first in the next
    // call, so an answer that merely took the first source would be wrong.
    const Tls::AuthoritySource system{QStringLiteral("system"), {selfSigned}};
    const Tls::AuthoritySource added{QStringLiteral("added"), {authority}};
    // The same authority under a second name, so that only the order of the list decides between
    // the two; swapping them in the second call changes the answer.
    const Tls::AuthoritySource again{QStringLiteral("again"), {authority}};
    EXPECT_EQ(Tls::VouchingSource({leaf}, {system, added, again}), QStringLiteral("added"));
    // A server that sends the authority along with its own certificate.
    EXPECT_EQ(Tls::VouchingSource({leaf, authority}, {system, again, added}), QStringLiteral("again"));
    // A certificate named as trusted itself.
    EXPECT_EQ(Tls::VouchingSource({selfSigned}, {added, system}), QStringLiteral("system"));
    // With no issuer in the sources, or with no chain at all, the name is empty; it never falls
    // back to some source.
    EXPECT_EQ(Tls::VouchingSource({leaf}, {system}), QString());
    EXPECT_EQ(Tls::VouchingSource({}, {system, added}), QString());
}

} // namespace
