#pragma once
// What the user is asked about a server's certificate that is not trusted,
// as plain facts: the windows that ask need no TLS library.

#include <QDateTime>
#include <QObject>
#include <QString>
#include <functional>

namespace Tls {

// The default port of IRC over TLS.
constexpr quint16 DefaultPort = 6697;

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
    // The host keeps a strict transport security policy: its certificate
    // cannot be let through, only Cancel is offered.
    bool strictTransport = false;
};

// The question's text, as the window shows it above its answers.
QString QuestionText(const CertificateQuestion &q);

} // namespace Tls

enum class TlsAnswer { ConnectOnce, AlwaysTrust, Cancel };

// Asks the user about a certificate without waiting: the call returns at once
// and `answer` runs when the user answers. With a context (the connection),
// the question closes without an answer when the context goes, and a new
// question with the same context replaces one still open, whose answer is
// then no longer awaited. The main window installs the real one; without one
// the connection cancels and says why.
class TlsQuestioner {
public:
    virtual ~TlsQuestioner() = default;
    virtual void AskCertificate(const Tls::CertificateQuestion &question, std::function<void(TlsAnswer)> answer,
                                QObject *context) = 0;
};
