// How a connection begins and ends: the connect (its road runs in
// ConnectRoad), what follows the road's result (registration, or the close),
// the TLS facts of the connection, and the one close path.
#include "connection/server/clsServer.h"

#include <QPointer>
#include <QTimer>
#include <algorithm>

#include "connection/server/BatchCollector.h"
#include "connection/negotiation/CapNegotiation.h"
#include "connection/server/IdentListener.h"
#include "connection/server/OwnEchoes.h"
#include "connection/protocol/ParseSupport.h"
#include "connection/server/ParserWindows.h"
#include "connection/stores/ServerListFile.h"
#include "connection/road/StsRoad.h"
#include "connection/server/clsQueue.h"
#include "connection/server/colServerList.h"
#include "core/CLiteTimer.h"
#include "core/ErrorLog.h"
#include "core/IniHelpers.h"
#include "core/Program.h"
#include "core/Settings.h"
#include "core/SettingsSchema.h"
#include "net/ServerStreamModule.h"
#include "servers/colServerSetting.h"

using ConnectionParse::toLong;

namespace {

const QString LifeModule = QStringLiteral("clsServer");
constexpr int LifeSlotError = 12;
constexpr int LifeSlotConnected = 18;

QString lifeIni()
{
    return program().MainIniPath;
}

// A TLS record's header (change cipher spec, alert, hand-shake or data, then
// version 3.x): what a TLS port answers to a plain client. No IRC line starts
// with these bytes.
bool startsLikeTlsRecord(const QByteArray &data)
{
    if (data.size() < 2)
        return false;
    const auto type = quint8(data.at(0));
    return type >= 20 && type <= 23 && quint8(data.at(1)) == 3 && (data.size() < 3 || quint8(data.at(2)) <= 4);
}

} // namespace

// ---- Connecting ---------------------------------------------------------------

void clsServer::SetConnectedState(bool ConnectState)
{
    BusyGuard busy(this);
    if (!ConnectState) {
        // Disconnect: nothing is sent here; callers send their QUIT first.
        if (m_connectedState == 0)
            return;
        Guarded(LifeModule, QStringLiteral("ServerSocket_Close"), [&] { endConnection(Ending()); });
        return;
    }

    if (m_closing) {
        // Connected again once the close is through; what the old server
        // still sends is not waited for.
        m_connectWhenClosed = true;
        hurryClose();
        return;
    }
    if (m_settings[0].isEmpty() || m_connectedState != 0 || m_port < 1)
        return;
    int step = 2;
    try {
        const qint32 seconds = toLong(ReadKey(lifeIni(), Ini::Main::ReconnectTimeOut));
        step = 3;
        m_connectedState = 1;
        step = 4;
        if (m_identPort != 0) {
            QString error;
            if (!m_ident->listen(m_identPort, &error) && !identServedElsewhere()) {
                if (m_ident->lastFailureWasDenied()) {
                    // What every user who is not the administrator meets:
                    // said once a run, as information.
                    if (!program().IdentDeniedSaid) {
                        program().IdentDeniedSaid = true;
                        consoleLine(QStringLiteral("* Ident server not started: only the administrator may open "
                                                   "port %1 here; connecting without ident")
                                        .arg(m_identPort),
                                    LifeSlotConnected);
                    }
                } else if (!m_identFailureReported) {
                    // Said once: the connection goes on without ident.
                    m_identFailureReported = true;
                    raiseMessage(QStringLiteral("* Ident server not started: port %1 could not be opened (%2); "
                                                "connecting without ident")
                                     .arg(m_identPort)
                                     .arg(error));
                }
            }
        }
        step = 5;
        emit RefreshTabTips();
        step = 7;
        startRoad(seconds);
    } catch (const RuntimeError &e) {
        LogError(LifeModule, QStringLiteral("SetConnectedState:%1:%2").arg(step).arg(streamStateNumber()),
                 e.number(), e.text());
        if (e.number() >= 10001 && e.number() <= 11999) {
            // A socket that could not even start connecting: said, and the
            // connect ends here rather than at the time-out, which would only
            // add its wait and a reconnect to an attempt that cannot succeed.
            QString description = e.text();
            QString number = QString::number(e.number());
            events().ServerError(description, number);
            if (m_connectedState != 0 && streamStateNumber() == int(ServerStream::State::Unconnected))
                SetConnectedState(false);
        }
    } catch (const std::exception &e) {
        LogError(LifeModule, QStringLiteral("SetConnectedState:%1:%2").arg(step).arg(streamStateNumber()), 0,
                 QString::fromUtf8(e.what()));
    }
}

void clsServer::startRoad(qint32 connectSeconds)
{
    const std::optional<ServerEntryRoad> entry = entryRoad();
    const QString mainIni = lifeIni();
    const GlobalProxy global{ReadKey(mainIni, Ini::Proxy::UseProxy),      ReadKey(mainIni, Ini::Proxy::ProxyServer),
                             ReadKey(mainIni, Ini::Proxy::ProxyPort),     ReadKey(mainIni, Ini::Proxy::ProxyUserName),
                             ReadKey(mainIni, Ini::Proxy::ProxyPassword), ReadKey(mainIni, Ini::Proxy::ProxyType)};
    bool proxyWanted = m_road->ProxyWanted();
    RoadPlan plan;
    plan.route = ConnectRoad::ChooseRoute(m_settings[0], m_port, m_bncConnection, proxyWanted, entry, global,
                                          m_road->LastProxyKind());
    m_road->setProxyWanted(proxyWanted);
    // A favourite that names a network group moves on to the group's next
    // server from the second attempt on, unless the reconnect step already did.
    if (plan.route.kind == RoadRoute::Kind::Direct && entry && !m_rotatedForReconnect && m_reconnectCount > 1 &&
        !NetworkGroupOf(entry->Server_Name).isEmpty()) {
        const QString next = FindNextServer();
        if (!next.isEmpty())
            applyHostPort(next);
        plan.route.host = m_settings[0];
    }
    plan.server = m_settings[0];
    plan.port = m_port;
    plan.tls = m_road->TlsWanted();
    plan.entry = entry;
    plan.listIndex = m_listIndex;
    plan.connectSeconds = connectSeconds;
    plan.handshakeSeconds = IniLong(ReadKey(mainIni, Ini::Main::ReconnectTimeOut)).value_or(60);
    // The registration has the hand-shakes' deadline, as the road counts it.
    m_registrationSeconds = int(std::clamp<qint64>(plan.handshakeSeconds, 1, 24 * 3600));
    plan.authorityFile = ReadKey(mainIni, Ini::Main::SSLAuthorityFile);
    m_throughProxy = false;
    m_proxyHost.clear();
    m_road->Start(plan);
}

bool clsServer::identServedElsewhere() const
{
    if (const auto &registry = program().Connections) {
        for (const auto &c : registry->NewEnum()) {
            clsServer *s = c ? c->Server() : nullptr;
            if (s && s != this && s->identListening() && s->IdentPort() == m_identPort)
                return true;
        }
    }
    return false;
}

std::optional<ServerEntryRoad> clsServer::entryRoad() const
{
    if (EntryLookup)
        return EntryLookup(m_listIndex);
    const auto &favorites = program().FavoriteServers;
    if (!favorites)
        return std::nullopt;
    const colServerSetting::Record entry = favorites->Item(qint16(KeyOfListIndex(m_listIndex)));
    if (!entry)
        return std::nullopt;
    ServerEntryRoad road;
    road.Server_Name = entry->Server_Name();
    road.BNCServer = entry->BNCServer();
    road.BNCPort = entry->BNCPort();
    road.ProxyServer = entry->ProxyServer();
    road.ProxyPort = entry->ProxyPort();
    road.ProxyType = entry->ProxyType();
    road.ProxyUserName = entry->ProxyUserName();
    road.ProxyPassword = entry->ProxyPassword();
    road.SSLFingerprint = entry->SSLFingerprint();
    road.SSLClientCert = entry->SSLClientCert();
    road.SaslAccount = entry->SaslAccount();
    road.SaslPassword = entry->SaslPassword().isEmpty() ? entry->NickServ_Pass() : entry->SaslPassword();
    road.SaslMechanism = entry->SaslMechanism();
    road.SaslRequired = entry->SaslRequired();
    road.SaslPlainText = entry->SaslPlainText();
    return road;
}

bool clsServer::ensureStream()
{
    if (m_stream)
        return true;
    QString error;
    m_stream.reset(NewServerStream(&error));
    if (!m_stream) {
        LogError(LifeModule, QStringLiteral("NetworkModule"), 48, error);
        consoleLine(QStringLiteral("* Connecting is not available: ") + error, LifeSlotError);
        emit ConsoleActivity(1);
        return false;
    }
    // A burst (a large channel's names, a busy channel after a lag) is read
    // ahead into the backlog and handled a slice at a time
    // (clsServerReceive.cpp); what does not fit waits in the kernel, in order.
    m_socketBuffer = ReceiveBacklog::SocketMaxBytes;
    m_stream->setReadBufferSize(m_socketBuffer);
    return true;
}

int clsServer::streamStateNumber() const
{
    return m_stream ? int(m_stream->state()) : 0;
}

void clsServer::applyHostPort(const QString &hostPort)
{
    const qsizetype colon = hostPort.indexOf(QLatin1Char(':'));
    const QString host = colon < 0 ? hostPort : hostPort.left(colon);
    QString portText = colon < 0 ? QString() : hostPort.mid(colon + 1);
    // A "+port" server of the full list speaks TLS; a plain row never turns
    // a TLS connection into a plain one.
    if (portText.startsWith(u'+')) {
        portText.remove(0, 1);
        m_road->setTlsWanted(true);
    }
    const qint32 port = toLong(portText);
    m_settings[0] = host;
    m_port = port;
}

// ---- The road's result ------------------------------------------------------------

void clsServer::RoadBridge::Say(const QString &text, int colorSlot, bool activity)
{
    emit m_s.ConsoleText(text, colorSlot);
    if (activity)
        emit m_s.ConsoleActivity(1);
}

void clsServer::RoadBridge::Tell(const QString &text)
{
    m_s.raiseMessage(text);
}

void clsServer::RoadBridge::Mirror(const QString &shown)
{
    if (!shown.isEmpty())
        m_s.mirror(QString::number(m_s.m_collectionKey) + QStringLiteral("-:") + shown);
}

void clsServer::RoadBridge::UpgradedToTls(quint16 port)
{
    m_s.m_port = port;
}

ServerStream *clsServer::RoadBridge::Stream()
{
    return m_s.ensureStream() ? m_s.m_stream.get() : nullptr;
}

void clsServer::RoadBridge::Ready(const RoadReady &ready)
{
    m_s.roadReady(ready);
}

void clsServer::RoadBridge::Failed(const RoadFailure &failure)
{
    BusyGuard busy(&m_s);
    Ending how;
    how.socketError = failure.socketError;
    how.message = failure.message;
    how.inProxy = failure.inProxy;
    how.refused = failure.refused;
    switch (failure.retry) {
    case RoadFailure::Retry::ByRules: how.reconnect = Ending::Reconnect::ByRules; break;
    case RoadFailure::Retry::ByRulesThenNone: how.reconnect = Ending::Reconnect::ByRulesThenNone; break;
    case RoadFailure::Retry::Always: how.reconnect = Ending::Reconnect::Always; break;
    case RoadFailure::Retry::Never: how.reconnect = Ending::Reconnect::Never; break;
    }
    m_s.endConnection(how);
}

void clsServer::RoadBridge::ConnectAgain()
{
    BusyGuard busy(&m_s);
    if (m_s.m_connectedState == 0)
        m_s.SetConnectedState(true);
}

void clsServer::roadReady(const RoadReady &ready)
{
    BusyGuard busy(this);
    const QPointer<clsServer> self(this);
    Guarded(LifeModule, QStringLiteral("ServerSocket_Connect:2"), [&] {
        m_throughProxy = ready.throughProxy;
        m_proxyHost = ready.proxyHost;
        m_stream->setEvents(this);
        ResetIncoming();
        m_streamThrough = true;
        m_plainStream = !ready.secure;
        m_heardFromServer = false;
        m_tlsAnswered = false;
        m_registrationDeadline->setEnabled(false);
        m_registrationDeadline->setInterval(m_registrationSeconds * 1000);
        m_registrationDeadline->setEnabled(true);
        if (ready.throughProxy) {
            // A proxied connection stays at 1 until it is registered.
            sendRegistration(false);
            // What the server sent right behind the proxy's reply is the
            // start of the IRC stream.
            if (!ready.early.isEmpty() && m_connectedState != 0 && firstBytesPlain(ready.early))
                deliver(ready.early);
        } else {
            registerConnected();
        }
    });
    // Bytes that came with the road's last read get no readyRead of their own.
    if (self && m_connectedState != 0 && m_stream && m_stream->bytesAvailable() > 0 && !m_readScheduled) {
        m_readScheduled = true;
        QTimer::singleShot(0, this, [this] {
            m_readScheduled = false;
            if (m_stream && m_stream->bytesAvailable() > 0)
                onSocketReadyRead();
        });
    }
}

void clsServer::registerConnected()
{
    events().SocketConnected();
    if (!SocketIsConnected())
        return; // a receiver disconnected
    m_connectedState = 2;
    m_triedAltNick = false;
    m_settings[18].clear();
    m_settings[1].clear();
    m_settings[2].clear();
    m_settings[3].clear();
    sendRegistration(m_bncConnection);
}

void clsServer::sendRegistration(bool bouncerMessage)
{
    if (!m_settings[20].isEmpty())
        SendRaw(QStringLiteral("PASS ") + m_settings[20]);
    if (bouncerMessage)
        raiseMessage(QStringLiteral("*** BNC Connection Established"));
    if (m_connectedState == 0)
        return;
    // An entry whose nick was lost (an empty NickName in the servers file)
    // still registers.
    if (m_settings[9].trimmed().isEmpty())
        m_settings[9] = DefaultNick();
    m_sts->Registering(m_settings[0], !m_bncConnection && VerifiedByAuthority());
    m_caps->Begin();
    SendRaw(QStringLiteral("NICK ") + m_settings[9]);
    SendRaw(QStringLiteral("USER ") + m_settings[5] + QStringLiteral(" \"localhost\" \"") + m_settings[0] +
            QStringLiteral("\" :") + m_settings[8]);
}

// ---- The registration's deadline and the first bytes ---------------------------

void clsServer::EndRegistrationDeadline()
{
    m_registrationDeadline->setEnabled(false);
}

void clsServer::NoteAskedForNewNick()
{
    m_askedForNewNick = true;
    EndRegistrationDeadline();
}

void clsServer::onRegistrationDeadline()
{
    BusyGuard busy(this);
    Guarded(LifeModule, QStringLiteral("RegistrationDeadline"), [&] {
        m_registrationDeadline->setEnabled(false);
        if (!m_streamThrough || m_connectedState == 0 || m_connectedState == 3)
            return;
        const QString seconds = QString::number(m_registrationDeadline->Interval() / 1000);
        // Like the connect time-out: said, then the reconnect rules.
        endConnection(Ending::Said(
            m_heardFromServer
                ? QStringLiteral("* Registration time-out: no welcome from ") + m_settings[0] +
                      QStringLiteral(" within ") + seconds + QStringLiteral(" seconds of connecting")
                : QStringLiteral("* Registration time-out: ") + m_settings[0] + QStringLiteral(" sent nothing within ") +
                      seconds + QStringLiteral(" seconds of connecting")));
    });
}

QString clsServer::tlsPortHint(bool answeredWithTls) const
{
    const QString where = QStringLiteral("port ") + QString::number(m_port) + QStringLiteral(" of ") + m_settings[0];
    return (answeredWithTls ? QStringLiteral("* The server answered in TLS: ")
                            : QStringLiteral("* The server closed the connection before sending anything: ")) +
           where + QStringLiteral(" may expect a secure connection (TLS)");
}

bool clsServer::firstBytesPlain(const QByteArray &data)
{
    if (data.isEmpty() || m_heardFromServer)
        return !m_tlsAnswered;
    m_heardFromServer = true;
    if (!m_plainStream || !startsLikeTlsRecord(data))
        return true;
    // The TLS record is no text for anyone; the connection ends on the next
    // turn, outside the read that found it.
    m_tlsAnswered = true;
    QTimer::singleShot(0, this, [this] {
        BusyGuard busy(this);
        if (m_tlsAnswered && m_connectedState != 0)
            Guarded(LifeModule, QStringLiteral("TlsAnswer"), [&] { endConnection(Ending()); });
    });
    return false;
}

bool clsServer::HandshakePending() const
{
    if (m_road->WaitingForAnswer())
        return true;
    return m_road->Pending() && (m_road->Secure() || m_road->ViaProxy());
}

bool clsServer::WaitingForCertificateAnswer() const
{
    return m_road->WaitingForAnswer();
}

QString clsServer::sendingNotYet() const
{
    // A proxy's hand-shake writes its own bytes; a line written meanwhile
    // would reach the proxy (and, on a TLS road, go in clear before the
    // hello). Before the TCP connect a plain road's send loses the
    // connection, as it always did.
    if (!m_road->Pending() || m_road->WaitingForAnswer())
        return QString();
    if (m_road->Secure())
        return QStringLiteral("* Not sent: the secure connection is not up yet");
    if (m_road->InProxyHandshake())
        return QStringLiteral("* Not sent: the connection is not up yet");
    return QString();
}

// ---- TLS facts -------------------------------------------------------------------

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

void clsServer::ReconnectOverTls(quint16 port)
{
    BusyGuard busy(this);
    m_road->setTlsWanted(true);
    m_port = port;
    endConnection(Ending::Without(Ending::Reconnect::Never));
    SetConnectedState(true);
}

// ---- Closing -------------------------------------------------------------------------

void clsServer::closeSocketQuietly()
{
    if (!m_stream)
        return;
    m_closingSelf = true;
    m_stream->abort();
    m_closingSelf = false;
}

void clsServer::endConnection(const Ending &how)
{
    BusyGuard busy(this);
    const QPointer<clsServer> self(this);
    if (m_closing) {
        // A second close while the first still hands on its lines: no second
        // wait, and no connect asked for meanwhile. The program's exit hands
        // on the rest now.
        if (exiting()) {
            drainHeld();
            if (self && m_closing)
                finishClose();
            return;
        }
        m_connectWhenClosed = false;
        hurryClose();
        return;
    }
    if (closeMustWait()) {
        beginClosing(how);
        return;
    }
    // Lines that arrived before the close are handled before it; one of
    // them may have closed the connection already.
    drainHeld();
    if (!self)
        return;
    closeNow(how, false);
}

bool clsServer::exiting() const
{
    return m_closeFinal || (m_parserWindows && m_parserWindows->ShuttingDown());
}

bool clsServer::closeMustWait() const
{
    // The exit, a close from inside a line (what came after that line goes
    // with it), a hand-shake or a stream not through: as it always was.
    if (exiting() || !m_stream || !m_streamThrough || receivingHandshake() || m_work->Running() || m_inIncoming ||
        m_connectedState == 0)
        return false;
    if (!m_work->IsIdle() || !m_backlog.IsEmpty() || !m_incomingLater.isEmpty() || m_batches->HeldCount() > 0 ||
        m_stream->bytesAvailable() > 0 || m_stream->bytesWaiting() > 0)
        return true;
    // What the peer sent just before may still be on its way: a stream that
    // was quiet a moment has nothing more of it.
    return m_stream->state() == ServerStream::State::Connected && m_lastRead.isValid() &&
           m_lastRead.elapsed() < s_closeQuietMs;
}

void clsServer::beginClosing(const Ending &how)
{
    m_closing = true;
    m_closeReadDone = false;
    m_closeLogsOnly = false;
    m_closeHurried = false;
    m_connectWhenClosed = false;
    m_closeHow = how;
    // Sends while the lines before the close are handled answer into nothing.
    m_draining = true;
    m_registrationDeadline->setEnabled(false);
    m_closeOwed = m_stream->bytesAvailable() + m_stream->bytesWaiting();
    m_closeReadUntil = m_closeOwed > 0 ? QDeadlineTimer(QDeadlineTimer::Forever) : QDeadlineTimer(ReadToEndMs);
    if (!m_closeTimer) {
        m_closeTimer = new QTimer(this);
        m_closeTimer->setInterval(CloseQuietMs / 4);
        connect(m_closeTimer, &QTimer::timeout, this, &clsServer::onClosingTick);
    }
    m_closeTimer->start();
    const QPointer<clsServer> self(this);
    // A slice's worth is shown as ever (a close with a few lines waiting
    // shows them); what a flood left beyond that goes to the logs only: a
    // window would show it long after the close.
    if (!readIntoBacklog() || !self)
        return;
    queueBacklog();
    m_work->RunSlice();
    if (!self || !m_closing)
        return;
    m_closeLogsOnly = true;
    onClosingTick();
}

void clsServer::onClosingTick()
{
    if (!m_closing || m_closeReadDone)
        return;
    BusyGuard busy(this);
    Guarded(LifeModule, QStringLiteral("ServerSocket_Close:Closing"), [&] {
        const bool connected = m_stream && m_stream->state() == ServerStream::State::Connected;
        // The kernel holds more while the socket's buffer is empty and the
        // backlog has room: taken now (a socket's own notice may come later).
        if (connected && m_stream->bytesAvailable() == 0 && m_stream->bytesWaiting() > 0 && m_backlog.Room() > 0 &&
            m_stream->readNow() && m_stream && readIntoBacklog())
            queueBacklog();
        const bool more = m_stream && (m_stream->bytesAvailable() > 0 || m_stream->bytesWaiting() > 0);
        const bool quiet = !more && (!m_lastRead.isValid() || m_lastRead.elapsed() >= s_closeQuietMs);
        if (!connected || quiet || m_closeReadUntil.hasExpired() || (m_closeHurried && m_closeOwed <= 0))
            stopReadingForClose();
    });
}

void clsServer::hurryClose()
{
    // What had arrived is still read; the quiet and the read to the end are
    // not waited for.
    m_closeHurried = true;
    onClosingTick();
}

void clsServer::stopReadingForClose()
{
    if (!m_closing || m_closeReadDone)
        return;
    m_closeReadDone = true;
    if (m_closeTimer)
        m_closeTimer->stop();
    const QPointer<clsServer> self(this);
    // What the socket buffers came before the close too; what the kernel
    // still holds past the deadline goes with the socket.
    if (m_stream && m_stream->bytesAvailable() > 0 && !takeFromSocket(m_stream->readAll()))
        return;
    if (!self)
        return;
    closeSocketQuietly();
    queueBacklog();
    queueEndOfBatches();
    queueCloseFinish();
}

void clsServer::queueCloseFinish()
{
    // The close itself runs outside the slices, whose lines go to the logs
    // only: its own lines are for the windows.
    const auto finish = [this] {
        QTimer::singleShot(0, this, [this] {
            if (!m_closing)
                return;
            if (m_work->IsIdle())
                finishClose();
            else
                queueCloseFinish();
        });
    };
    m_work->Add(
        [finish](SliceBudget &) {
            finish();
            return false;
        },
        finish);
}

void clsServer::finishClose()
{
    BusyGuard busy(this);
    Guarded(LifeModule, QStringLiteral("ServerSocket_Close"), [&] {
        m_closing = false;
        m_closeLogsOnly = false;
        m_closeReadDone = false;
        if (m_closeTimer)
            m_closeTimer->stop();
        const bool connect = std::exchange(m_connectWhenClosed, false);
        const Ending how = m_closeHow;
        const QPointer<clsServer> self(this);
        closeNow(how, connect);
        if (self && connect && m_connectedState == 0)
            SetConnectedState(true);
    });
}

void clsServer::closeNow(const Ending &how, bool connectAfter)
{
    const QPointer<clsServer> self(this);
    if (!self || m_connectedState == 0)
        return;
    m_registrationDeadline->setEnabled(false);
    // A plain connect to a port that speaks TLS: its answer, or a close
    // before a single byte, says so.
    QString tlsHint;
    if (m_streamThrough && m_plainStream && (m_tlsAnswered || (how.byPeer && !m_heardFromServer)))
        tlsHint = tlsPortHint(m_tlsAnswered);
    m_streamThrough = false;
    m_tlsAnswered = false;
    if (!how.socketError.isEmpty()) {
        QString description = how.socketError;
        events().SocketError(description);
    }
    if (!how.message.isEmpty())
        raiseMessage(how.message);
    if (how.lost) {
        consoleLine(QStringLiteral("* Connection lost"), LifeSlotError);
        emit ConsoleActivity(1);
    }
    if (!tlsHint.isEmpty() && self && m_connectedState != 0)
        raiseMessage(tlsHint);
    // A receiver of those may have closed it itself: the close is raised once.
    if (!self || m_connectedState == 0)
        return;
    // The road, if it still runs, ends here; one waiting for the user's
    // answer about a certificate goes on waiting.
    const bool inProxy = how.inProxy || m_road->InProxy();
    if (!m_road->WaitingForAnswer())
        m_road->Stop();
    m_ident->close();
    closeSocketQuietly();
    // Own lines still waiting for their echo are said, and logged as every
    // own line is, while the connection still counts as registered.
    m_echoes->Closed();
    if (!self)
        return;
    m_connectedState = 0;
    // After a proxy's refusal this side closed: its line said so, and no
    // close of the proxy's or the server's is to be reported.
    if (inProxy && !how.refused)
        raiseMessage(QStringLiteral("* Proxy Connection closed"));
    else if (m_bncConnection && !inProxy)
        raiseMessage(QStringLiteral("* BNC Connection closed"));
    m_closeSaid = how.refused;
    events().SocketClosed();
    m_closeSaid = false;
    m_askedForNewNick = false;
    m_triedAltNick = false;
    m_away = false;
    m_gotNetworkInfo = false;
    // A /motd the server never answered belongs to this connect: the next
    // registration's end of the MOTD must complete it.
    m_forceMOTD = false;
    // Nothing of this connect may outlive it.
    m_ident->close();
    ResetIncoming();
    m_caps->Reset();
    m_sts->Closed();
    m_monitor.Reset();
    m_batches->Reset();
    m_labels.Reset();
    m_taggedAccounts.clear();
    // Lines this connection queued for later go with it; other connections'
    // lines stay.
    if (program().SendQueue)
        program().SendQueue->DropConnection(this);
    if (m_parserWindows)
        m_parserWindows->RefreshBuddyList();
    // A connect asked for during the close follows it instead.
    if (connectAfter)
        return;
    const bool byRule = toLong(ReadKey(lifeIni(), Ini::Main::ReconnectServer)) == 1;
    switch (how.reconnect) {
    case Ending::Reconnect::Never:
        break;
    case Ending::Reconnect::ByRules:
        if (byRule && !m_stopReconnect)
            AttemptReconnect();
        break;
    case Ending::Reconnect::ByRulesThenNone:
        if (byRule && !m_stopReconnect)
            AttemptReconnect();
        m_stopReconnect = false;
        break;
    case Ending::Reconnect::Always:
        m_stopReconnect = false;
        AttemptReconnect();
        break;
    }
}

void clsServer::onSocketDisconnected()
{
    if (m_closingSelf || m_readingAhead || !m_stream)
        return;
    // The peer's close ends the reading of a close under way.
    if (m_closing) {
        stopReadingForClose();
        return;
    }
    // Lines that arrived before the close are handled before it, in slices.
    if (closeAfterBacklog(&clsServer::onSocketDisconnected))
        return;
    BusyGuard busy(this);
    Guarded(LifeModule, QStringLiteral("ServerSocket_Close"), [&] {
        Ending how;
        how.byPeer = true;
        endConnection(how);
    });
}

void clsServer::onSocketError()
{
    if (m_closingSelf || m_readingAhead || !m_stream)
        return;
    if (m_closing) {
        stopReadingForClose();
        return;
    }
    // A close by the peer arrives as the disconnect event as well.
    if (m_stream->closedByPeer() && m_stream->state() != ServerStream::State::Unconnected)
        return;
    if (closeAfterBacklog(&clsServer::onSocketError))
        return;
    BusyGuard busy(this);
    Guarded(LifeModule, QStringLiteral("ServerSocket_Error"), [&] {
        Ending how = Ending::Error(QString::number(m_stream->errorNumber()) + QStringLiteral(" : ") +
                                       m_stream->errorString(),
                                   Ending::Reconnect::ByRulesThenNone);
        // A reset is the server's close as well.
        how.byPeer = m_stream->errorNumber() == 10054;
        endConnection(how);
    });
}
