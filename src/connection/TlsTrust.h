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

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QSslCertificate>
#include <QSslError>
#include <QSslKey>
#include <QString>
#include <functional>
#include <optional>

namespace Tls {

// The default port of IRC over TLS.
constexpr quint16 DefaultPort = 6697;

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

// What the question shows.
struct CertificateQuestion {
    QString host;
    quint16 port = 0;
    QString subject;
    QString issuer;
    QDateTime validFrom;
    QDateTime validUntil;
    QString fingerprint;
    QString reason;
    bool changed = false;
    // "Always trust" is offered only for an entry of the servers file.
    bool canStore = false;
};

CertificateQuestion Describe(const QString &host, quint16 port, const QSslCertificate &peer, const Verdict &verdict,
                             bool canStore);

// The question's text, as the window shows it above its answers.
QString QuestionText(const CertificateQuestion &q);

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

enum class TlsAnswer { ConnectOnce, AlwaysTrust, Cancel };

// Asks the user about a certificate without waiting: the call returns at once
// and `answer` runs when the user answers. With a context, the question closes
// without an answer when the context goes. The main window installs the real
// one; without one the connection cancels and says why.
class TlsQuestioner {
public:
    virtual ~TlsQuestioner() = default;
    virtual void AskCertificate(const Tls::CertificateQuestion &question, std::function<void(TlsAnswer)> answer,
                                QObject *context) = 0;
};
