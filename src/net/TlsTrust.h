#pragma once
// Whether a server's certificate is trusted, and what the user is asked when
// it is not. No widget here: the connection judges, the main window's layer
// shows the question through TlsQuestioner.
//
// A certificate is trusted when the TLS library verified it against the
// system's authorities and the host name, when its SHA-256 fingerprint is the
// one stored in the server entry, or when the user accepted it for this
// connection. A stored fingerprint pins the certificate: another one, even a
// verified one, is asked about again.

#include <QList>
#include <QSslCertificate>
#include <QSslError>
#include <QSslKey>
#include <QString>
#include <QStringList>
#include <optional>

#include "connection/road/TlsQuestion.h"

namespace Tls {

// "AB:CD:..." of the certificate's SHA-256 digest.
QString Fingerprint(const QSslCertificate &certificate);
// True when two fingerprints name the same digest (colons, blanks and case
// do not matter); an empty one matches nothing.
bool SameFingerprint(const QString &a, const QString &b);

enum class Basis { Authority, StoredFingerprint, AcceptedByUser };

struct Verdict {
    bool trusted = false;
    Basis basis = Basis::Authority;
    // Why it is not trusted (the library's reasons, or the change).
    QString reason;
    // A fingerprint was stored and this certificate has another one.
    bool changed = false;
};

// errors: what the library found (empty: verified). stored: the entry's
// fingerprint; accepted: what the user accepted for this connection.
Verdict Judge(const QList<QSslError> &errors, const QSslCertificate &peer, const QString &stored,
              const QString &accepted);

// The library's reasons, once each, joined for one line.
QString ReasonsText(const QList<QSslError> &errors);

CertificateQuestion Describe(const QString &host, quint16 port, const QSslCertificate &peer, const Verdict &verdict,
                             bool canStore);

// Where trusted authorities come from besides the system's store: the
// files OpenSSL's own tools read (SSL_CERT_FILE, a PEM bundle, and
// SSL_CERT_DIR, folders separated by ':'), and the PEM bundle the user named
// in the settings. A source that cannot be read adds a problem and no
// certificates; a folder is read up to MaxAuthorityFiles files and four
// times MaxAuthorityFileBytes in all. A source that
// is (or lies in) a folder of the system's store is the system's, and adds
// nothing.
struct AuthoritySource {
    QString name; // for the console: "SSL_CERT_FILE /path", ...
    QList<QSslCertificate> certificates;
};
inline constexpr int MaxAuthorityFiles = 2000;
inline constexpr qint64 MaxAuthorityFileBytes = 4 * 1024 * 1024;
QList<AuthoritySource> ExtraAuthorities(const QString &environmentFile, const QString &environmentDirs,
                                        const QString &settingsFile, QStringList *problems);
// The same, with SSL_CERT_FILE and SSL_CERT_DIR read from the environment.
QList<AuthoritySource> ExtraAuthorities(const QString &settingsFile, QStringList *problems);
// The name of the first source (in list order) holding the authority that
// issued the top of the chain the server sent (or that certificate itself);
// empty when none does.
QString VouchingSource(const QList<QSslCertificate> &peerChain, const QList<AuthoritySource> &sources);
inline constexpr const char *SystemAuthorities = "the system's authorities";

// A client certificate and its key from one PEM file. The file must be a
// regular file of the user's own that nobody else may read or write;
// anything else is refused with a reason and never read.
struct ClientIdentity {
    QSslCertificate certificate;
    QList<QSslCertificate> chain;
    QSslKey key;
};
std::optional<ClientIdentity> LoadClientIdentity(const QString &path, QString *error);

} // namespace Tls
