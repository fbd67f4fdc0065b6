#include "net/TlsTrust.h"

#include <QCryptographicHash>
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

} // namespace

QString Fingerprint(const QSslCertificate &certificate)
{
    if (certificate.isNull())
        return QString();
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
    if (SameFingerprint(accepted, fingerprint)) {
        v.trusted = true;
        v.basis = Basis::AcceptedByUser;
        return v;
    }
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
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return fail(QStringLiteral("it cannot be opened (%1)").arg(QString::fromLocal8Bit(std::strerror(errno))));
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        ::close(fd);
        return fail(QStringLiteral("it cannot be read"));
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return fail(QStringLiteral("it is not a regular file"));
    }
    if (st.st_uid != ::geteuid()) {
        ::close(fd);
        return fail(QStringLiteral("it belongs to another user"));
    }
    if ((st.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        ::close(fd);
        return fail(QStringLiteral("others may read or change it (make it readable by you only: chmod 600)"));
    }
    if (st.st_size > MaxIdentityFileBytes) {
        ::close(fd);
        return fail(QStringLiteral("it is larger than %1 KB").arg(MaxIdentityFileBytes / 1024));
    }
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return fail(QStringLiteral("it cannot be read"));
    }
    const QByteArray pem = file.read(MaxIdentityFileBytes + 1);
    file.close();
    if (pem.size() > MaxIdentityFileBytes)
        return fail(QStringLiteral("it is larger than %1 KB").arg(MaxIdentityFileBytes / 1024));

    ClientIdentity id;
    const QList<QSslCertificate> certificates = QSslCertificate::fromData(pem, QSsl::Pem);
    if (certificates.isEmpty())
        return fail(QStringLiteral("it holds no PEM certificate"));
    id.certificate = certificates.first();
    id.chain = certificates.mid(1);
    for (QSsl::KeyAlgorithm algorithm : {QSsl::Rsa, QSsl::Ec, QSsl::Dsa}) {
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
