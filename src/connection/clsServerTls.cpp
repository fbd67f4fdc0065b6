// TLS on the server connection: the hand-shake after the TCP connect or the
// proxy's hand-shake, the question about a certificate that is not trusted,
// and the answers to it. Nothing is sent before the certificate is accepted.
#include "connection/clsServer.h"

#include <QDateTime>
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <utility>

#include "connection/IdentListener.h"
#include "connection/StsPolicies.h"
#include "connection/TlsReason.h"
#include "core/CLiteTimer.h"
#include "core/ErrorLog.h"
#include "core/IniHelpers.h"
#include "core/Program.h"
#include "core/SettingsSchema.h"
#include "servers/ServersFile.h"
#include "servers/colServerSetting.h"

namespace {

const QString TlsModule = QStringLiteral("clsServer");
constexpr int TlsSlotErrorMessage = 12;
constexpr int TlsSlotConnected = 18;

} // namespace

bool clsServer::IsSecure() const
{
    return m_stream && m_stream->tlsState() == ServerStream::TlsState::Accepted && m_stream->isEncrypted();
}

bool clsServer::VerifiedByAuthority() const
{
    return IsSecure() && m_stream->tlsVerifiedByAuthority();
}

bool clsServer::HasClientCertificate() const
{
    return !ClientCertificateFingerprint().isEmpty();
}

QString clsServer::ClientCertificateFingerprint() const
{
    return m_stream ? m_stream->clientCertificateFingerprint() : QString();
}

bool clsServer::tlsBlocksSending() const
{
    // A proxy's own hand-shake goes before TLS; everything else waits for it.
    return m_tlsThisConnect && m_proxyStep == ProxyStep::None &&
           !(m_stream && m_stream->tlsState() == ServerStream::TlsState::Accepted);
}

QString clsServer::sendingNotYet() const
{
    // A proxy's hand-shake writes its own bytes; a line written meanwhile
    // would reach the proxy (and, on a TLS road, go in clear before the
    // hello). Before the TCP connect a plain road's send loses the
    // connection, as it always did.
    const bool roadPending = m_proxyStep != ProxyStep::None;
    if (m_tlsThisConnect && (roadPending || tlsBlocksSending()))
        return QStringLiteral("* Not sent: the secure connection is not up yet");
    if (roadPending)
        return QStringLiteral("* Not sent: the connection is not up yet");
    return QString();
}

QString clsServer::tlsFailureText(const QString &reason) const
{
    const QString host = m_tlsAfterProxy || !m_stream ? m_settings[0] : m_stream->peerName();
    return QStringLiteral("TLS hand-shake with ") + host + QStringLiteral(" failed: ") + TlsReasonGiven(reason);
}

void clsServer::tlsFailed(const QString &reason)
{
    // Like a failed connect: said once, then the reconnect rules.
    endConnection(Ending::Error(tlsFailureText(reason)));
}

bool clsServer::startTls(bool afterProxy)
{
    const std::optional<ServerEntryRoad> entry = entryRoad();
    ServerStream::TlsStart start;
    // Through a proxy the certificate must name the IRC server; directly or
    // to a bouncer, the host the socket reached.
    start.host = afterProxy ? m_settings[0] : m_stream->peerName();
    start.port = afterProxy ? quint16(m_port) : m_stream->peerPort();
    if (entry) {
        start.storedFingerprint = entry->SSLFingerprint;
        start.clientCertificateFile = entry->SSLClientCert;
    }
    start.canStore = entry.has_value() && IsFavoriteListIndex(m_listIndex);
    start.authorityFile = ReadKey(program().MainIniPath, Ini::Main::SSLAuthorityFile);
    m_tlsAfterProxy = afterProxy;

    const qint32 seconds = IniLong(ReadKey(program().MainIniPath, Ini::Main::ReconnectTimeOut)).value_or(60);
    m_handshakeDeadline->setEnabled(false);
    m_handshakeDeadline->setInterval(int(std::clamp<qint64>(seconds, 1, 24 * 3600) * 1000));
    m_handshakeDeadline->setEnabled(true);

    QString error;
    if (!m_stream->beginTls(start, &error)) {
        consoleLine(QStringLiteral("* Client certificate ") + start.clientCertificateFile.trimmed() +
                        QStringLiteral(" not used: ") + error + QStringLiteral(" - connection stopped"),
                    TlsSlotErrorMessage);
        emit ConsoleActivity(1);
        endConnection(Ending::Without(Ending::Reconnect::Never));
        return false;
    }
    return true;
}

void clsServer::onTlsReady()
{
    BusyGuard busy(this);
    Guarded(TlsModule, QStringLiteral("ServerSocket_Encrypted"), [&] {
        stopHandshakeDeadline();
        consoleLine(m_stream->tlsSessionLine(), TlsSlotConnected);
        if (m_tlsAfterProxy)
            sendRegistration(false);
        else
            registerConnected();
    });
}

void clsServer::onTlsCertificateRefused(const Tls::CertificateQuestion &question)
{
    // Closed and asked on the next turn, outside the socket's own signal;
    // unless a new connect began meanwhile, which asks for itself.
    QPointer<clsServer> self(this);
    QTimer::singleShot(0, this, [self, question] {
        if (self && self->m_stream && self->m_stream->tlsState() == ServerStream::TlsState::CertificateRefused)
            self->holdForCertificateAnswer(question);
    });
}

void clsServer::holdForCertificateAnswer(Tls::CertificateQuestion question)
{
    BusyGuard busy(this);
    // A host with a policy gets no way around its certificate.
    question.strictTransport =
        !m_bncConnection && StsPolicies::Find(m_settings[0], QDateTime::currentSecsSinceEpoch()).has_value();
    m_stream->resetTls();
    consoleLine(QStringLiteral("* The certificate of ") + question.host + QStringLiteral(" is not trusted (") +
                    question.reason + QStringLiteral("): nothing was sent; waiting for your answer"),
                TlsSlotErrorMessage);
    emit ConsoleActivity(1);
    // The answer decides what follows, not the reconnect rules.
    endConnection(Ending::Without(Ending::Reconnect::Never));
    askAboutCertificate(question);
}

void clsServer::askAboutCertificate(const Tls::CertificateQuestion &question)
{
    const std::shared_ptr<TlsQuestioner> questioner = program().TlsQuestions;
    if (!questioner) {
        consoleLine(QStringLiteral("* No window can ask about the certificate of ") + question.host +
                        QStringLiteral(": connection cancelled"),
                    TlsSlotErrorMessage);
        return;
    }
    QPointer<clsServer> self(this);
    questioner->AskCertificate(
        question,
        [self, question](TlsAnswer answer) {
            if (self)
                self->certificateAnswered(question, answer);
        },
        this);
}

void clsServer::certificateAnswered(const Tls::CertificateQuestion &question, TlsAnswer answer)
{
    BusyGuard busy(this);
    Guarded(TlsModule, QStringLiteral("CertificateAnswered"), [&] {
        if (question.strictTransport)
            answer = TlsAnswer::Cancel;
        switch (answer) {
        case TlsAnswer::Cancel:
            consoleLine(QStringLiteral("* Connection to ") + question.host +
                            QStringLiteral(" cancelled: its certificate was not accepted"),
                        TlsSlotErrorMessage);
            return;
        case TlsAnswer::ConnectOnce:
            if (m_stream)
                m_stream->setAcceptedFingerprint(question.fingerprint);
            consoleLine(QStringLiteral("* You accepted the certificate of ") + question.host +
                            QStringLiteral(" for this connection"),
                        TlsSlotConnected);
            break;
        case TlsAnswer::AlwaysTrust: {
            if (m_stream)
                m_stream->setAcceptedFingerprint(question.fingerprint);
            bool stored = false;
            if (question.canStore && IsFavoriteListIndex(m_listIndex)) {
                if (const auto &favorites = program().FavoriteServers) {
                    if (const colServerSetting::Record entry = favorites->Item(qint16(KeyOfListIndex(m_listIndex))))
                        entry->setSSLFingerprint(question.fingerprint);
                }
                stored = WriteTrustedFingerprint(m_listIndex, question.fingerprint);
            }
            consoleLine(stored ? QStringLiteral("* The certificate of ") + question.host +
                                     QStringLiteral(" is trusted from now on (its fingerprint is stored in the "
                                                    "server entry)")
                               : QStringLiteral("* The certificate of ") + question.host +
                                     QStringLiteral(" could not be stored; it is accepted for this connection"),
                        TlsSlotConnected);
            break;
        }
        }
        if (m_connectedState == 0)
            SetConnectedState(true);
    });
}

void clsServer::ReconnectOverTls(quint16 port)
{
    BusyGuard busy(this);
    m_sslConnection = true;
    m_port = port;
    endConnection(Ending::Without(Ending::Reconnect::Never));
    SetConnectedState(true);
}
