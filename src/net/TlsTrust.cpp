/*
 * Reads certificates and keys from disk under strict limits, and turns the TLS library's findings
 * and the fingerprints on record into one verdict. Authority bundles, certificate folders and the
 * client identity file all pass through one guarded reader, which differs by caller in its size
 * cap, ownership check and treatment of links. Nothing is kept between calls: results are returned
 * by value, and failures come back as text for the user. Fingerprints are compared in a normalised
 * form, and an empty one stands for none. The order of the tests in the verdict decides which
 * reason for trust wins.
 */
#include "net/TlsTrust.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QFile>
#include <QLocale>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Tls {

namespace {

// A certificate and key file is a few kilobytes; a chain a few more.
constexpr qint64 MaxIdentityFileBytes = 256 * 1024;

// Keeps letters and digits only and raises them to upper case, so "ab:cd 01" and "ABCD01" compare
// equal. Text made of separators alone becomes empty, which callers treat as no fingerprint.
QString normalised(const QString &fingerprint)
{
    QString out;
    out.reserve(fingerprint.size());
    for (QChar c : fingerprint)
        if (c.isLetterOrNumber())
            out += c.toUpper();
    return out;
}

QString joinedNames(const QStringList &names)
{
    return names.join(QStringLiteral(", "));
}

// The folders the library itself reads the system's store from (and
// OpenSSL's own default folder): SSL_CERT_FILE and SSL_CERT_DIR often name
// them, and they then add nothing, only a long read at every connect.
bool inSystemStore(const QString &path)
{
    static const char *const stores[] = {"/etc/ssl/certs",      "/usr/lib/ssl/certs", "/usr/share/ssl/certs",
                                         "/etc/pki/tls/certs",  "/etc/pki/ca-trust/extracted", "/usr/local/ssl/certs",
                                         "/etc/openssl/certs",  "/opt/openssl/certs", "/var/ssl/certs",
                                         "/etc/ssl/cert.pem",   "/etc/ssl/ca-bundle.pem"};
    // Both sides are resolved through links, because one store folder is often a link to another.
    // A path that does not exist resolves to an empty string and counts as outside the store, so
    // the later read can report it as a problem.
    const QString real = QFileInfo(path).canonicalFilePath();
    if (real.isEmpty())
        return false;
    for (const char *store : stores) {
        const QString base = QFileInfo(QString::fromLatin1(store)).canonicalFilePath();
        // The added slash keeps the match on whole path parts: /etc/ssl/certs/a.pem lies in
        // /etc/ssl/certs, while /etc/ssl/certs2 does not.
        if (!base.isEmpty() && (real == base || real.startsWith(base + QLatin1Char('/'))))
            return true;
    }
    return false;
}

// A regular file of at most cap bytes, opened without following a last link
// and without waiting on a FIFO; anything else gives nullopt and why.
// ownedPrivately: also the user's own and not readable by others.
std::optional<QByteArray> readGuarded(const QString &path, qint64 cap, bool ownedPrivately, bool followLink,
                                      QString *error)
{
    auto fail = [&](const QString &why) -> std::optional<QByteArray> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | (followLink ? 0 : O_NOFOLLOW));
    if (fd < 0)
        return fail(QStringLiteral("it cannot be opened (%1)").arg(QString::fromLocal8Bit(std::strerror(errno))));
    // The checks look at the open descriptor, not at the path again, so the file that is checked
    // is the file that is read even if the path is replaced in between.
    struct stat st {};
    QString why;
    if (::fstat(fd, &st) != 0)
        why = QStringLiteral("it cannot be read");
    else if (!S_ISREG(st.st_mode))
        why = QStringLiteral("it is not a regular file");
    else if (ownedPrivately && st.st_uid != ::geteuid())
        why = QStringLiteral("it belongs to another user");
    else if (ownedPrivately && (st.st_mode & (S_IRWXG | S_IRWXO)) != 0)
        why = QStringLiteral("others may read or change it (make it readable by you only: chmod 600)");
    else if (st.st_size > cap)
        why = QStringLiteral("it is larger than %1 KB").arg(cap / 1024);
    // Up to here the descriptor is a bare one, so each early exit has to close it by hand.
    if (!why.isEmpty()) {
        ::close(fd);
        return fail(why);
    }
    QFile file;
    // Once this open succeeds, the QFile owns the descriptor and closes it. When it fails,
    // ownership stays here, hence the explicit close.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return fail(QStringLiteral("it cannot be read"));
    }
    // One byte more than the cap is asked for, because the file may have grown since its size was
    // looked at. With a cap of 262144, a read that returns 262145 bytes proves it too large, and
    // it is refused instead of being cut short.
    QByteArray bytes = file.read(cap + 1);
    file.close();
    if (bytes.size() > cap)
        return fail(QStringLiteral("it is larger than %1 KB").arg(cap / 1024));
    return bytes;
}

// Every certificate of a PEM bundle; a file without one is a problem.
QList<QSslCertificate> readBundle(const QString &path, const QString &source, QStringList *problems)
{
    QString why;
    // Authority files may be reached through a link and may belong to anyone, since they hold
    // public certificates; only the size and the file type are limited.
    const std::optional<QByteArray> pem = readGuarded(path, MaxAuthorityFileBytes, false, true, &why);
    QList<QSslCertificate> certificates;
    if (pem)
        certificates = QSslCertificate::fromData(*pem, QSsl::Pem);
    if (pem && certificates.isEmpty())
        why = QStringLiteral("it holds no PEM certificate");
    // At this point the reason is set in either case: by the reader when the file was refused, or
    // just above when it was read but held no certificate.
    if (certificates.isEmpty() && problems)
        problems->append(source + QStringLiteral(" ") + path + QStringLiteral(" not used: ") + why);
    return certificates;
}

// The certificates of the files of hashed certificate folders, each once.
QList<QSslCertificate> readFolders(const QString &folders, QStringList *problems)
{
    QList<QSslCertificate> out;
    QSet<QByteArray> seen;
    // Counts files over all the folders together, not per folder, and includes those that turn out
    // to hold no certificate.
    int files = 0;
    for (const QString &folder : folders.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        if (inSystemStore(folder))
            continue;
        const QDir dir(folder);
        if (!dir.exists()) {
            if (problems)
                problems->append(QStringLiteral("SSL_CERT_DIR ") + folder + QStringLiteral(" not used: no such folder"));
            continue;
        }
        // Sorting by name makes the choice of files repeatable when the limit cuts a folder short.
        const QStringList names = dir.entryList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
        for (const QString &name : names) {
            // With a limit of 2000, the 2001st file ends the whole search; the certificates
            // gathered so far are still returned.
            if (++files > MaxAuthorityFiles) {
                if (problems)
                    problems->append(QStringLiteral("SSL_CERT_DIR: only the first %1 files were read")
                                         .arg(MaxAuthorityFiles));
                return out;
            }
            // Links to files elsewhere in the folder are the usual form; what
            // is no certificate (a README) is passed over quietly.
            const std::optional<QByteArray> pem =
                readGuarded(dir.filePath(name), MaxAuthorityFileBytes, false, true, nullptr);
            if (!pem)
                continue;
            for (const QSslCertificate &c : QSslCertificate::fromData(*pem, QSsl::Pem)) {
                // A hashed folder usually shows the same certificate twice, as a file and as a
                // link named by its hash. The digest drops the second, also when it turns up in
                // another folder.
                const QByteArray digest = c.digest(QCryptographicHash::Sha256);
                if (!seen.contains(digest)) {
                    seen.insert(digest);
                    out.append(c);
                }
            }
        }
    }
    return out;
}

// True when the issuer name in the first certificate equals the subject name of the second. Only
// names are compared, not signatures, and the order of the attributes does not matter.
bool sameName(const QSslCertificate &issuerOf, const QSslCertificate &subjectOf)
{
    const QList<QByteArray> issuer = issuerOf.issuerInfoAttributes();
    const QList<QByteArray> subject = subjectOf.subjectInfoAttributes();
    // Without the test for an empty issuer, two certificates that lack these names would match
    // each other. Equal counts, with each issuer attribute found in the subject, rule out extra
    // attributes on either side.
    if (issuer.isEmpty() || issuer.size() != subject.size())
        return false;
    for (const QByteArray &attribute : issuer) {
        if (!subject.contains(attribute) || issuerOf.issuerInfo(attribute) != subjectOf.subjectInfo(attribute))
            return false;
    }
    return true;
}

} // namespace

// The order of the result matters: VouchingSource returns the first source that matches, so
// SSL_CERT_FILE goes before SSL_CERT_DIR, and both before the file from the settings. A source
// that yields no certificate is left out of the list.
QList<AuthoritySource> ExtraAuthorities(const QString &environmentFile, const QString &environmentDirs,
                                        const QString &settingsFile, QStringList *problems)
{
    QList<AuthoritySource> out;
    if (!environmentFile.isEmpty() && !inSystemStore(environmentFile)) {
        const QList<QSslCertificate> c = readBundle(environmentFile, QStringLiteral("SSL_CERT_FILE"), problems);
        if (!c.isEmpty())
            out.append({QStringLiteral("SSL_CERT_FILE ") + environmentFile, c});
    }
    if (!environmentDirs.isEmpty()) {
        const QList<QSslCertificate> c = readFolders(environmentDirs, problems);
        if (!c.isEmpty())
            out.append({QStringLiteral("SSL_CERT_DIR ") + environmentDirs, c});
    }
    const QString named = settingsFile.trimmed();
    if (!named.isEmpty() && !inSystemStore(named)) {
        const QList<QSslCertificate> c = readBundle(named, QStringLiteral("The authority file"), problems);
        if (!c.isEmpty())
            out.append({QStringLiteral("the authority file ") + named, c});
    }
    return out;
}

// An unset variable reads as an empty string, which the other overload skips without adding a
// problem.
QList<AuthoritySource> ExtraAuthorities(const QString &settingsFile, QStringList *problems)
{
    return ExtraAuthorities(qEnvironmentVariable("SSL_CERT_FILE"), qEnvironmentVariable("SSL_CERT_DIR"), settingsFile,
                            problems);
}

QString VouchingSource(const QList<QSslCertificate> &peerChain, const QList<AuthoritySource> &sources)
{
    // The top of the chain first: the authority that issued it is the anchor.
    for (qsizetype i = peerChain.size() - 1; i >= 0; --i) {
        const QSslCertificate &sent = peerChain.at(i);
        for (const AuthoritySource &source : sources) {
            for (const QSslCertificate &authority : source.certificates) {
                // Either the server sent the authority itself, or it left it out and the sent
                // certificate names it as issuer. If the last certificate matches no source, the
                // loop goes on down towards the server's own.
                if (authority == sent || sameName(sent, authority))
                    return source.name;
            }
        }
    }
    return QString();
}

QString Fingerprint(const QSslCertificate &certificate)
{
    if (certificate.isNull())
        return QString();
    // A SHA-256 digest has 32 bytes, so the text is 32 pairs of hex digits with 31 colons, 95
    // characters in all.
    return QString::fromLatin1(certificate.digest(QCryptographicHash::Sha256).toHex(':').toUpper());
}

bool SameFingerprint(const QString &a, const QString &b)
{
    const QString na = normalised(a);
    return !na.isEmpty() && na == normalised(b);
}

QString ReasonsText(const QList<QSslError> &errors)
{
    QStringList reasons;
    for (const QSslError &e : errors) {
        const QString text = e.errorString();
        if (!reasons.contains(text))
            reasons.append(text);
    }
    return reasons.join(QStringLiteral("; "));
}

// The order of the tests is the rule here. A missing certificate is never trusted, and a matching
// fingerprint outweighs the library's errors. A stored fingerprint that does not match blocks the
// trust that a clean verification would give.
Verdict Judge(const QList<QSslError> &errors, const QSslCertificate &peer, const QString &stored,
              const QString &accepted)
{
    Verdict v;
    const QString fingerprint = Fingerprint(peer);
    if (fingerprint.isEmpty()) {
        v.reason = errors.isEmpty() ? QStringLiteral("The server sent no certificate") : ReasonsText(errors);
        return v;
    }
    if (SameFingerprint(stored, fingerprint)) {
        v.trusted = true;
        v.basis = Basis::StoredFingerprint;
        return v;
    }
    // Tested before the change of a stored fingerprint, so a user who accepted the new certificate
    // for this connection is not asked again at its next connect.
    if (SameFingerprint(accepted, fingerprint)) {
        v.trusted = true;
        v.basis = Basis::AcceptedByUser;
        return v;
    }
    // Reached only when neither fingerprint matched. With a stored AB:..., a peer CD:... and no
    // errors, the verdict is untrusted and changed, although the library verified the certificate.
    if (!normalised(stored).isEmpty()) {
        v.changed = true;
        v.reason = QStringLiteral("The certificate changed since you chose to trust it");
        if (!errors.isEmpty())
            v.reason += QStringLiteral(": ") + ReasonsText(errors);
        return v;
    }
    if (errors.isEmpty()) {
        v.trusted = true;
        v.basis = Basis::Authority;
        return v;
    }
    v.reason = ReasonsText(errors);
    return v;
}

CertificateQuestion Describe(const QString &host, quint16 port, const QSslCertificate &peer, const Verdict &verdict,
                             bool canStore)
{
    CertificateQuestion q;
    q.host = host;
    q.port = port;
    // A certificate may carry several common names, or none; in the latter case the library's
    // display name is used so the question still names something.
    q.subject = joinedNames(peer.subjectInfo(QSslCertificate::CommonName));
    if (q.subject.isEmpty())
        q.subject = peer.subjectDisplayName();
    q.issuer = joinedNames(peer.issuerInfo(QSslCertificate::CommonName));
    if (q.issuer.isEmpty())
        q.issuer = peer.issuerDisplayName();
    q.validFrom = peer.effectiveDate();
    q.validUntil = peer.expiryDate();
    q.fingerprint = Fingerprint(peer);
    q.reason = verdict.reason;
    q.changed = verdict.changed;
    q.canStore = canStore;
    return q;
}

std::optional<ClientIdentity> LoadClientIdentity(const QString &path, QString *error)
{
    auto fail = [&](const QString &why) -> std::optional<ClientIdentity> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    QString why;
    // Stricter than for authorities, because this file holds a private key: it must be the user's
    // own, closed to group and others, and not itself a link. Mode 0640 is refused, 0600 and 0400
    // pass.
    const std::optional<QByteArray> read = readGuarded(path, MaxIdentityFileBytes, true, false, &why);
    if (!read)
        return fail(why);
    const QByteArray &pem = *read;

    ClientIdentity id;
    const QList<QSslCertificate> certificates = QSslCertificate::fromData(pem, QSsl::Pem);
    if (certificates.isEmpty())
        return fail(QStringLiteral("it holds no PEM certificate"));
    // The order in the file counts: the first certificate is taken as the client's own, and those
    // after it as its chain.
    id.certificate = certificates.first();
    id.chain = certificates.mid(1);
    for (QSsl::KeyAlgorithm algorithm : {QSsl::Rsa, QSsl::Ec, QSsl::Dsa}) {
        // The constructor has to be told the algorithm and gives a null key when the PEM does not
        // fit it, so each is tried in turn. No passphrase is passed, so an encrypted key ends up
        // null as well.
        QSslKey key(pem, algorithm, QSsl::Pem, QSsl::PrivateKey);
        if (!key.isNull()) {
            id.key = key;
            break;
        }
    }
    if (id.key.isNull())
        return fail(QStringLiteral("it holds no unencrypted PEM private key"));
    return id;
}

} // namespace Tls
