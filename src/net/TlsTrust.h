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
#include <optional>

#include "connection/TlsQuestion.h"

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
