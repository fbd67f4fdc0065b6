#pragma once
// TLS on a connection's socket: the hand-shake after the TCP connect (or after
// a proxy's hand-shake), the client certificate, and the trust decision on
// the server's certificate. The connection sends nothing until Ready.
//
// A certificate that is not trusted makes the hand-shake fail (the library's
// errors are not ignored) or, when the library verified it but another one is
// pinned, the connection closes it: either way questionPending() then says
// that the user is to be asked before anything goes on.

#include <QObject>
#include <QSslCertificate>
#include <QSslError>
#include <QString>

#include "connection/ServerStream.h"
#include "net/TlsTrust.h"

class QSslSocket;

class TlsSession : public QObject {
    Q_OBJECT
public:
    explicit TlsSession(QSslSocket *socket, QObject *parent = nullptr);

    using Start = ServerStream::TlsStart;
    // Starts the hand-shake on the connected socket. False, with the reason,
    // when the client certificate is refused; nothing is started then.
    bool begin(const Start &start, QString *error);
    // Forgets this connect's state (not what the user accepted).
    void reset();

    // The hand-shake was started for this connect.
    bool started() const { return m_started; }
    // Started and not yet accepted or refused.
    bool handshaking() const { return m_started && !m_accepted && !m_pending; }
    // Encrypted and the certificate accepted: the connection may send.
    bool accepted() const { return m_accepted; }
    bool questionPending() const { return m_pending; }
    const Tls::CertificateQuestion &question() const { return m_question; }
    Tls::Basis basis() const { return m_basis; }

    // What the user accepted with "Connect this time" for this connection.
    void setAcceptedFingerprint(const QString &fingerprint) { m_acceptedOnce = fingerprint; }
    // The fingerprint stored for the entry, once the user chose "Always".
    void setStoredFingerprint(const QString &fingerprint) { m_start.storedFingerprint = fingerprint; }

    // The client certificate sent in this connect's hand-shake (null: none).
    QSslCertificate clientCertificate() const { return m_clientCertificate; }
    // One line on the protocol, cipher and who vouched for the certificate.
    QString sessionLine() const;

Q_SIGNALS:
    // The hand-shake finished and the certificate is trusted.
    void Ready();
    // The hand-shake finished with a certificate that is pinned to another
    // fingerprint: the connection must close it and ask.
    void Untrusted();

private:
    void onSslErrors(const QList<QSslError> &errors);
    void onEncrypted();
    void withProblems(QString &reason) const;
    // Which source of authorities vouched for a verified certificate.
    QString vouchingSource() const;

    QSslSocket *m_socket;
    Start m_start;
    QString m_acceptedOnce;
    QSslCertificate m_clientCertificate;
    Tls::CertificateQuestion m_question;
    Tls::Basis m_basis = Tls::Basis::Authority;
    // What this connect added to the system's authorities, and the sources
    // that could not be read.
    QList<Tls::AuthoritySource> m_extraAuthorities;
    QStringList m_problems;
    bool m_started = false;
    bool m_accepted = false;
    bool m_pending = false;
};
