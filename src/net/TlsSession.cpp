/*
 * Runs the client side of a TLS hand-shake on a socket it is handed and decides whether the peer's
 * certificate will do. begin() sets up authorities and an optional client certificate and starts
 * encryption; the socket's signals then lead to Tls::Judge, and from there to Ready or
 * CertificateRefused. The handlers act only while the state is Handshaking, so each hand-shake has
 * one outcome.
 */
#include "net/TlsSession.h"

#include <QSslCipher>
#include <QSslConfiguration>
#include <QSslSocket>

namespace {

// The system's store as a list, for when authorities are added to it: read
// once a run, as it is a long read (a few hundred files).
const QList<QSslCertificate> &systemAuthorities()
{
    // Filled at the first call and then shared: an authority added to the system's store later is
    // not seen until the next run.
    static const QList<QSslCertificate> all = QSslConfiguration::systemCaCertificates();
    return all;
}

} // namespace

TlsSession::TlsSession(QSslSocket *socket, QObject *parent) : QObject(parent)
{
    attach(socket);
}

void TlsSession::attach(QSslSocket *socket)
{
    if (m_socket && m_socket != socket)
        disconnect(m_socket, nullptr, this, nullptr);
    m_socket = socket;
    reset();
    connect(m_socket, &QSslSocket::sslErrors, this, &TlsSession::onSslErrors);
    connect(m_socket, &QSslSocket::encrypted, this, &TlsSession::onEncrypted);
}

// Leaves m_acceptedOnce alone, so the next hand-shake is still judged with it. m_basis stays too,
// and means something only once the state is Accepted.
void TlsSession::reset()
{
    m_state = State::Idle;
    m_clientCertificate = QSslCertificate();
}

bool TlsSession::begin(const Start &start, QString *error)
{
    reset();
    m_start = start;
    QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
    conf.setPeerVerifyMode(QSslSocket::VerifyPeer);
    // The system's store, and what the user added to it: the library is
    // given the whole list only when there is something to add, so without
    // additions it keeps loading the store's authorities as it needs them.
    m_problems.clear();
    m_extraAuthorities = Tls::ExtraAuthorities(start.authorityFile, &m_problems);
    if (!m_extraAuthorities.isEmpty()) {
        // setCaCertificates replaces the list instead of adding to it: without the system's
        // authorities in it, one added file would make ordinary servers fail.
        QList<QSslCertificate> all = conf.caCertificates() + systemAuthorities();
        for (const Tls::AuthoritySource &source : std::as_const(m_extraAuthorities))
            all += source.certificates;
        conf.setCaCertificates(all);
    }
    if (!start.clientCertificateFile.trimmed().isEmpty()) {
        QString why;
        const std::optional<Tls::ClientIdentity> id = Tls::LoadClientIdentity(start.clientCertificateFile.trimmed(), &why);
        if (!id) {
            if (error)
                *error = why;
            // Nothing has reached the socket yet: the state is still Idle and no signal follows,
            // so the return value alone tells of the failure.
            return false;
        }
        conf.setLocalCertificate(id->certificate);
        // The chain replaces the certificate set above and must start with it, the issuers
        // following.
        conf.setLocalCertificateChain(QList<QSslCertificate>{id->certificate} + id->chain);
        conf.setPrivateKey(id->key);
        m_clientCertificate = id->certificate;
    }
    m_socket->setSslConfiguration(conf);
    // The certificate is checked against this name; a socket handed a connected descriptor never
    // learned the host name itself.
    m_socket->setPeerVerifyName(start.host);
    // Set before the hand-shake starts, as both handlers ignore signals in other states.
    m_state = State::Handshaking;
    m_socket->startClientEncryption();
    return true;
}

void TlsSession::onSslErrors(const QList<QSslError> &errors)
{
    if (m_state != State::Handshaking)
        return;
    const QSslCertificate peer = m_socket->peerCertificate();
    const Tls::Verdict verdict = Tls::Judge(errors, peer, m_start.storedFingerprint, m_acceptedOnce);
    if (verdict.trusted) {
        m_basis = verdict.basis;
        // Has to be called before this slot returns to let the hand-shake go on. The state stays
        // Handshaking: onEncrypted makes the final decision.
        m_socket->ignoreSslErrors();
        return;
    }
    // Not ignored: the library ends the hand-shake before anything is sent.
    refuse(peer, verdict);
}

void TlsSession::refuse(const QSslCertificate &peer, const Tls::Verdict &verdict)
{
    // Changed before the signal goes out, so its receiver sees the refusal and a late encrypted
    // signal is ignored.
    m_state = State::CertificateRefused;
    Tls::CertificateQuestion question = Tls::Describe(m_start.host, m_start.port, peer, verdict, m_start.canStore);
    // An authority file that could not be read may be why.
    for (const QString &problem : std::as_const(m_problems))
        question.reason += QStringLiteral("; ") + problem;
    emit CertificateRefused(question);
}

QString TlsSession::vouchingSource() const
{
    // With nothing added only the system's store can have vouched, which spares the long read.
    if (m_extraAuthorities.isEmpty())
        return QLatin1String(Tls::SystemAuthorities);
    QList<Tls::AuthoritySource> sources{
        {QLatin1String(Tls::SystemAuthorities),
         QSslConfiguration::defaultConfiguration().caCertificates() + systemAuthorities()}};
    sources += m_extraAuthorities;
    const QString found = Tls::VouchingSource(m_socket->peerCertificateChain(), sources);
    return found.isEmpty() ? QLatin1String(Tls::SystemAuthorities) : found;
}

void TlsSession::onEncrypted()
{
    if (m_state != State::Handshaking)
        return;
    const QSslCertificate peer = m_socket->peerCertificate();
    // Judged here as well because sslErrors is not emitted for a certificate without errors: this
    // is then the only place that sets its basis.
    const Tls::Verdict verdict =
        Tls::Judge(m_socket->sslHandshakeErrors(), peer, m_start.storedFingerprint, m_acceptedOnce);
    if (!verdict.trusted) {
        refuse(peer, verdict);
        return;
    }
    m_basis = verdict.basis;
    m_state = State::Accepted;
    // Comes last, since a receiver may call straight back into the session and must find it
    // Accepted.
    emit Ready();
}

QString TlsSession::sessionLine() const
{
    const QSslCipher cipher = m_socket->sessionCipher();
    QString who;
    switch (m_basis) {
    case Tls::Basis::Authority: {
        // An issuer can have several common names, joined as "A, B", or none, when its display
        // name stands in.
        const QStringList issuer = m_socket->peerCertificate().issuerInfo(QSslCertificate::CommonName);
        who = QStringLiteral("certificate verified by ") +
              (issuer.isEmpty() ? m_socket->peerCertificate().issuerDisplayName() : issuer.join(QStringLiteral(", "))) +
              QStringLiteral(" (from ") + vouchingSource() + QLatin1Char(')');
        break;
    }
    case Tls::Basis::StoredFingerprint:
        who = QStringLiteral("certificate trusted by its fingerprint, as you chose");
        break;
    case Tls::Basis::AcceptedByUser:
        who = QStringLiteral("certificate accepted by you for this connection");
        break;
    }
    QString line = QStringLiteral("* Secure connection: ") + cipher.protocolString() + QStringLiteral(", ") +
                   cipher.name() + QStringLiteral("; ") + who;
    if (!m_clientCertificate.isNull())
        line += QStringLiteral("; client certificate ") + Tls::Fingerprint(m_clientCertificate);
    for (const QString &problem : m_problems)
        line += QStringLiteral("; ") + problem;
    return line;
}
