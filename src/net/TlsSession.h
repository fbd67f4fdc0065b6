#pragma once
// TLS on a connection's socket: the hand-shake after the TCP connect (or after
// a proxy's hand-shake), the client certificate, and the trust decision on
// the server's certificate. The connection sends nothing until Accepted.
//
// A certificate that is not trusted ends in CertificateRefused, whichever
// way it is found: the library refuses it in the hand-shake (its errors are
// not ignored, so the library ends the hand-shake), or the library verified
// it but another one is pinned (the connection closes the stream).

#include <QObject>
#include <QPointer>
#include <QSslCertificate>
#include <QSslError>
#include <QString>

#include "connection/road/ServerStream.h"
#include "net/TlsTrust.h"

class QSslSocket;

class TlsSession : public QObject {
    Q_OBJECT
public:
    explicit TlsSession(QSslSocket *socket, QObject *parent = nullptr);
    // Each connect has a socket of its own; the session, and with it what the
    // user accepted, goes on with the connection's next one.
    void attach(QSslSocket *socket);

    using Start = ServerStream::TlsStart;
    // See ServerStream::TlsState for the states and their moves.
    using State = ServerStream::TlsState;

    // Starts the hand-shake on the connected socket. False, with the reason,
    // when the client certificate is refused; nothing is started then.
    bool begin(const Start &start, QString *error);
    // Back to Idle for the next connect (keeps what the user accepted).
    void reset();

    State state() const { return m_state; }
    Tls::Basis basis() const { return m_basis; }

    // What the user accepted with "Connect this time" for this connection:
    // kept here only, across its connects.
    void setAcceptedFingerprint(const QString &fingerprint) { m_acceptedOnce = fingerprint; }

    // The client certificate sent in this connect's hand-shake (null: none).
    QSslCertificate clientCertificate() const { return m_clientCertificate; }
    // One line on the protocol, cipher and who vouched for the certificate.
    QString sessionLine() const;

Q_SIGNALS:
    // The hand-shake finished and the certificate is trusted: Accepted.
    void Ready();
    // The certificate is not trusted: CertificateRefused, with what the user
    // is to be asked.
    void CertificateRefused(const Tls::CertificateQuestion &question);

private:
    void onSslErrors(const QList<QSslError> &errors);
    void onEncrypted();
    void refuse(const QSslCertificate &peer, const Tls::Verdict &verdict);
    // Which source of authorities vouched for a verified certificate.
    QString vouchingSource() const;

    // A plain connect may come between two TLS ones: the socket of the
    // last TLS connect is gone by the next one.
    QPointer<QSslSocket> m_socket;
    Start m_start;
    QString m_acceptedOnce;
    QSslCertificate m_clientCertificate;
    Tls::Basis m_basis = Tls::Basis::Authority;
    // What this connect added to the system's authorities, and the sources
    // that could not be read.
    QList<Tls::AuthoritySource> m_extraAuthorities;
    QStringList m_problems;
    State m_state = State::Idle;
};
