#include "connection/clsServer.h"
#include "connection/ParseSupport.h"

#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <utility>

#include "connection/BatchCollector.h"
#include "connection/CapNegotiation.h"
#include "connection/StsRoad.h"
#include "connection/IdentListener.h"
#include "connection/OwnEchoes.h"
#include "connection/ParserWindows.h"
#include "connection/clsQueue.h"
#include "connection/ProxyReplies.h"
#include "connection/SendFilter.h"
#include "connection/SocketAddresses.h"
#include "connection/ServerListFile.h"
#include "connection/colServerList.h"
#include "core/CLiteTimer.h"
#include "core/ErrorLog.h"
#include "core/IniHelpers.h"
#include "core/SettingsSchema.h"
#include "core/Program.h"
#include "core/Services.h"
#include "net/ServerStreamModule.h"
#include "core/Settings.h"
#include "core/TextHelpers.h"
#include "platform/HostLookup.h"
#include "servers/colServerSetting.h"

using ConnectionParse::toLong;
using ConnectionParse::typeMismatch;

namespace {

const QString Module = QStringLiteral("clsServer");
const QChar ServerBoldChar(2);
const QChar ServerCtcpChar(1);
const QChar ServerColorChar(3);
// How the program's own texts write the colour code.
const QString ColorNotation = QStringLiteral("\\%C");

constexpr int SlotOwnText = 2;
constexpr int SlotErrorMessage = 12;
constexpr int SlotConnected = 18;

QString mainIni()
{
    return program().MainIniPath;
}

// The pacing delay; a delay of 0 still has to tick, or the queue would stop
// after its first message.
int antiFloodInterval()
{
    return qMax<qint32>(1, qint32(program().Settings.AntiFloodDelay) * 1000);
}

// A binary hand-shake message as the debug window shows it.
QString shownBytes(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toHex(' ')) + QStringLiteral("\r\n");
}

qint64 toTick(const QString &text)
{
    bool ok = false;
    const qint64 v = text.trimmed().toLongLong(&ok);
    if (ok)
        return v;
    const auto d = IniDouble(text);
    if (!d || *d > 9.2e18 || *d < -9.2e18)
        typeMismatch();
    return qint64(std::llround(*d));
}

// Received bytes handled in one turn of the event loop: about 300 chat
// lines, some milliseconds of parsing, rendering and logging. A larger slice
// saves the layout of more lines that the view's trim drops anyway (see
// ChatView::ReceiveBatch), a smaller one keeps the turns shorter.
constexpr qint64 ReceiveSliceBytes = 32 * 1024;
// The piece of received bytes handed to the parser between looks at the
// clock (s_receiveTurnMs bounds the turn). A line may open a window, so a
// slice's bytes alone do not bound the turn.
constexpr qsizetype ReceivePieceBytes = 1024;

} // namespace


clsServer::clsServer(QObject *parent) : QObject(parent)
{
    m_ident = new IdentListener(this);
    m_caps = new CapNegotiation(m_capBridge, this);
    m_sts = new StsRoad(this);
    m_batches = new BatchCollector(*this);
    m_echoes = std::make_unique<OwnEchoes>(*this);

    m_serverTimeOut = new CLiteTimer(this);
    m_serverTimeOut->setRepetitions(1);
    connect(m_serverTimeOut, &CLiteTimer::Timer, this, &clsServer::onTimeOut);

    m_handshakeDeadline = new CLiteTimer(this);
    m_handshakeDeadline->setRepetitions(1);
    connect(m_handshakeDeadline, &CLiteTimer::Timer, this, &clsServer::onHandshakeDeadline);

    m_antiFloodTimer = new CLiteTimer(this);
    connect(m_antiFloodTimer, &CLiteTimer::Timer, this, &clsServer::onAntiFloodTick);
    m_antiFloodTimer->setInterval(antiFloodInterval());
    if (program().Settings.AntiFlood)
        m_antiFloodTimer->setEnabled(true);
}

clsServer::~clsServer()
{
    // No QUIT and no event: the socket goes without a word.
    m_closingSelf = true;
    if (m_hostLookupId >= 0)
        HostLookup::Abort(m_hostLookupId);
    if (m_stream) {
        m_stream->setEvents(nullptr);
        m_stream->abort();
    }
    m_ident->close();
    m_antiFloodTimer->setEnabled(false);
    if (program().SendQueue)
        program().SendQueue->DropConnection(this);
}

// ---- Settings vector ------------------------------------------------------

QString clsServer::ServerSetting(int Item) const
{
    if (Item < 0 || Item >= SettingCount)
        return QString();
    switch (Item) {
    case 4: return QString::number(m_port);
    case 13: return QString::number(m_awayTick);
    case 15: return m_away ? QStringLiteral("True") : QStringLiteral("False");
    case 19: return QString::number(m_setting19);
    default: return m_settings[Item];
    }
}

void clsServer::setServerSetting(int Item, const QString &Value)
{
    if (Item < 0 || Item >= SettingCount)
        return;
    switch (Item) {
    case 4: m_port = toLong(Value); break;
    case 13: m_awayTick = toTick(Value); break;
    case 15: {
        const auto flag = IniFlag(Value);
        if (!flag)
            typeMismatch();
        m_away = *flag;
        break;
    }
    case 19: m_setting19 = toLong(Value); break;
    default: m_settings[Item] = Value; break;
    }
}

// ---- Small helpers --------------------------------------------------------

void clsServer::mirror(const QString &text)
{
    if (program().DebugWindowOpen && m_debugWindow)
        emit DebugText(text);
}

void clsServer::consoleLine(const QString &text, int colorSlot)
{
    emit ConsoleText(text, colorSlot);
}

void clsServer::raiseMessage(const QString &text)
{
    QString trigger;
    QString message = text;
    events().ServerMessage(trigger, message);
}

IpAddress clsServer::serverAddress() const
{
    return m_stream ? ToIpAddress(m_stream->peerAddress()) : IpAddress();
}

IpAddress clsServer::SocketLocalAddress() const
{
    return m_stream ? ToIpAddress(m_stream->localAddress()) : IpAddress();
}

bool clsServer::SocketIsConnected() const
{
    return m_stream && m_stream->state() == ServerStream::State::Connected;
}

quint16 clsServer::serverLocalPort() const
{
    return m_stream ? m_stream->localPort() : 0;
}

quint16 clsServer::serverPeerPort() const
{
    return m_stream ? m_stream->peerPort() : 0;
}

bool clsServer::identListening() const
{
    return m_ident->isListening();
}

void clsServer::CloseIdentListener()
{
    m_ident->close();
}

QString clsServer::channelTypeChars() const
{
    if (!m_tables.hasChannelTypes())
        return QStringLiteral("#&");
    // The count only creates the table when there is none; there is one.
    auto &tables = const_cast<ServerTables &>(m_tables);
    QString out;
    const int last = tables.ChannelTypeCount();
    for (int i = 0; i <= last; ++i)
        out += tables.ChannelTypeIndex(i);
    return out;
}

// ---- Connecting -----------------------------------------------------------

void clsServer::SetConnectedState(bool ConnectState)
{
    BusyGuard busy(this);
    if (!ConnectState) {
        // Disconnect: nothing is sent here; callers send their QUIT first.
        if (m_connectedState == 0)
            return;
        Guarded(Module, QStringLiteral("ServerSocket_Close"), [&] { endConnection(Ending()); });
        return;
    }

    if (m_settings[0].isEmpty() || m_connectedState != 0 || m_port < 1)
        return;
    int step = 2;
    try {
        const qint32 seconds =
            toLong(ReadKey(mainIni(), Ini::Main::ReconnectTimeOut));
        m_serverTimeOut->setEnabled(false);
        m_serverTimeOut->setInterval(int(std::clamp<qint64>(seconds, 1, 24 * 3600) * 1000));
        m_serverTimeOut->setEnabled(true);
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
                                    SlotConnected);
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
        applyStsPolicy();
        m_tlsThisConnect = m_sslConnection;
        connectStep();
    } catch (const RuntimeError &e) {
        LogError(Module, QStringLiteral("SetConnectedState:%1:%2").arg(step).arg(streamStateNumber()),
                 e.number(), e.text());
        if (e.number() >= 10001 && e.number() <= 11999) {
            // A socket that could not even start connecting: said, and the
            // connect ends here rather than at the time-out.
            QString description = e.text();
            QString number = QString::number(e.number());
            events().ServerError(description, number);
            if (m_connectedState != 0 && streamStateNumber() == int(ServerStream::State::Unconnected))
                SetConnectedState(false);
        }
    } catch (const std::exception &e) {
        LogError(Module, QStringLiteral("SetConnectedState:%1:%2").arg(step).arg(streamStateNumber()), 0,
                 QString::fromUtf8(e.what()));
    }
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
        LogError(Module, QStringLiteral("NetworkModule"), 48, error);
        consoleLine(QStringLiteral("* Connecting is not available: ") + error, SlotErrorMessage);
        emit ConsoleActivity(1);
        return false;
    }
    // A burst (a large channel's names, a busy channel after a lag) is read
    // and handled a slice at a time, one slice per turn of the event loop:
    // timers, painting and input run between slices, and the rest waits in
    // the kernel, in order, until the next turn.
    m_stream->setReadBufferSize(ReceiveSliceBytes);
    m_stream->setEvents(this);
    return true;
}

int clsServer::streamStateNumber() const
{
    return m_stream ? int(m_stream->state()) : 0;
}

void clsServer::openSocket(const QString &host, qint32 port)
{
    closeSocketQuietly();
    if (m_stream)
        m_stream->resetTls();
    m_proxyStep = ProxyStep::None;
    m_proxyBuffer.clear();
    if (port < 1 || port > 65535)
        throw RuntimeError(10049, QStringLiteral("Invalid port %1 for %2").arg(port).arg(host));
    if (!ensureStream()) {
        // Nothing to retry until the program is mended: no reconnect.
        endConnection(Ending::Without(Ending::Reconnect::Never));
        return;
    }
    m_stream->connectToHost(host, quint16(port), m_tlsThisConnect);
    // Most failures arrive later as the error event; one the socket reports
    // at once is the connect's own failure.
    if (m_connectedState != 0 && m_stream->state() == ServerStream::State::Unconnected && m_stream->hasError())
        throw RuntimeError(m_stream->errorNumber(), m_stream->errorString());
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
        m_sslConnection = true;
    }
    const qint32 port = toLong(portText);
    m_settings[0] = host;
    m_port = port;
}

void clsServer::connectStep()
{
    const std::optional<ServerEntryRoad> entry = entryRoad();

    // Bouncer.
    if (m_bncConnection) {
        if (entry && !entry->BNCServer.isEmpty()) {
            const qint32 port = toLong(entry->BNCPort);
            consoleLine(QStringLiteral("* Attempting to connect to BNC Server ") + ServerBoldChar + entry->BNCServer +
                            ServerBoldChar + QStringLiteral(" on port ") + QString::number(port),
                        SlotConnected);
            openSocket(entry->BNCServer, port);
            if (m_connectedState == 0)
                return;
        } else {
            m_bncConnection = false;
        }
    }

    // Proxy choice.
    const QString useProxy = ReadKey(mainIni(), Ini::Proxy::UseProxy);
    if (useProxy == QLatin1String("0")) {
        if (!m_proxyConnection) {
            if (m_bncConnection)
                return;
            // Direct. A favourite that names a network group moves on to the
            // group's next server from the second attempt on, unless the
            // reconnect step already did.
            if (entry && !m_rotatedForReconnect && m_reconnectCount > 1 &&
                !NetworkGroupOf(entry->Server_Name).isEmpty()) {
                const QString next = FindNextServer();
                if (!next.isEmpty())
                    applyHostPort(next);
            }
            consoleLine(QStringLiteral("* Attempting to connect to ") + ServerBoldChar + m_settings[0] + ServerBoldChar +
                            QStringLiteral(" on port ") + QString::number(m_port),
                        SlotConnected);
            openSocket(m_settings[0], m_port);
            return;
        }
        // The entry's own proxy.
        m_bncConnection = false;
        const ServerEntryRoad e = entry.value_or(ServerEntryRoad());
        m_proxyHost = e.ProxyServer;
        m_proxyPort = toLong(e.ProxyPort);
        m_proxyKind = e.ProxyType;
        m_proxyUser = e.ProxyUserName;
        m_proxyPass = e.ProxyPassword;
    } else if (m_bncConnection) {
        m_proxyConnection = false;
        return;
    } else {
        // The global proxy, read afresh for every connect.
        m_proxyConnection = true;
        m_proxyHost = ReadKey(mainIni(), Ini::Proxy::ProxyServer);
        m_proxyPort = toLong(ReadKey(mainIni(), Ini::Proxy::ProxyPort));
        m_proxyUser = ReadKey(mainIni(), Ini::Proxy::ProxyUserName);
        m_proxyPass = ReadKey(mainIni(), Ini::Proxy::ProxyPassword);
        const QString type = ReadKey(mainIni(), Ini::Proxy::ProxyType);
        if (type == QLatin1String("1"))
            m_proxyKind = ProxyHttp;
        else if (type == QLatin1String("2"))
            m_proxyKind = ProxySocks5;
        else if (type == QLatin1String("3"))
            m_proxyKind = ProxySocks4;
    }
    consoleLine(QStringLiteral("* Attempting to connect to Proxy Server ") + ServerBoldChar + m_proxyHost + ServerBoldChar +
                    QStringLiteral(" on port ") + QString::number(m_proxyPort),
                SlotConnected);
    openSocket(m_proxyHost, m_proxyPort);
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

void clsServer::onSocketConnected()
{
    BusyGuard busy(this);
    int step = 1;
    const auto body = [&] {
        // The time-out covers the TCP connect only; a hand-shake has its own.
        m_serverTimeOut->setEnabled(false);
        // Lines are whole when they are written, one write per turn: waiting
        // for the acknowledgement of earlier lines (Nagle) only delays a
        // reply such as a PONG by a delayed ACK, up to 40 ms after a burst.
        m_stream->setLowDelay();
        ResetIncoming();
        step = 2;
        if (!m_proxyConnection) {
            if (m_tlsThisConnect)
                startTls(false);
            else
                registerConnected();
            return;
        }
        step = 3;
        const qint32 seconds = IniLong(ReadKey(mainIni(), Ini::Main::ReconnectTimeOut)).value_or(60);
        m_handshakeDeadline->setEnabled(false);
        m_handshakeDeadline->setInterval(int(std::clamp<qint64>(seconds, 1, 24 * 3600) * 1000));
        m_handshakeDeadline->setEnabled(true);
        m_proxyBuffer.clear();
        switch (m_proxyKind) {
        case ProxyHttp: {
            consoleLine(QStringLiteral("*** Proxy Connection Established with ") + m_proxyHost, SlotConnected);
            // The host goes into the request line: nothing in it may start
            // another line or header.
            for (QChar c : m_settings[0]) {
                if (c.unicode() <= 0x20 || c.unicode() == 0x7f) {
                    failHandshake(QStringLiteral("the server name holds blanks or control characters"));
                    return;
                }
            }
            const QString host = m_settings[0].contains(u':') ? u'[' + m_settings[0] + u']' : m_settings[0];
            const QString target = host + u':' + QString::number(m_port);
            // HTTP/1.1 asks for Host: on every request, CONNECT included.
            QByteArray request = "CONNECT " + target.toUtf8() + " HTTP/1.1\r\nHost: " + target.toUtf8() + "\r\n";
            QString shown = QStringLiteral("CONNECT ") + target + QStringLiteral(" HTTP/1.1\r\nHost: ") + target +
                            QStringLiteral("\r\n");
            if (!m_proxyUser.isEmpty()) {
                const QByteArray credentials = (m_proxyUser + u':' + m_proxyPass).toUtf8();
                request += "Proxy-Authorization: Basic " + credentials.toBase64() + "\r\n";
                shown += QStringLiteral("Proxy-Authorization: Basic ********\r\n");
            }
            request += "\r\n";
            shown += QStringLiteral("\r\n");
            m_proxyStep = ProxyStep::HttpReply;
            writeRaw(request, shown);
            break;
        }
        case ProxySocks5: {
            consoleLine(QStringLiteral("*** Socks 5 Connection Established with ") + m_proxyHost, SlotConnected);
            m_proxyStep = ProxyStep::Socks5Method;
            if (m_proxyUser.isEmpty())
                writeRaw(QByteArray("\x05\x01\x00", 3), shownBytes(QByteArray("\x05\x01\x00", 3)));
            else
                writeRaw(QByteArray("\x05\x02\x00\x02", 4), shownBytes(QByteArray("\x05\x02\x00\x02", 4)));
            break;
        }
        case ProxySocks4: {
            consoleLine(QStringLiteral("*** Socks 4 Connection Established with ") + m_proxyHost, SlotConnected);
            const IpAddress literal = IpAddress::Parse(m_settings[0]);
            quint32 v4 = 0;
            if (literal.family() == IpAddress::Family::V4 && literal.toIPv4(&v4)) {
                sendSocks4Request(v4);
                break;
            }
            m_proxyStep = ProxyStep::Socks4Resolve;
            m_hostLookupId = HostLookup::Start(m_settings[0], this,
                                               [this](const HostLookupResult &result) { onHostLookedUp(result); });
            break;
        }
        default:
            failHandshake(QStringLiteral("no proxy type is set"));
            break;
        }
    };
    // The step reached goes into the error log's procedure text.
    try {
        body();
    } catch (const RuntimeError &e) {
        LogError(Module, QStringLiteral("ServerSocket_Connect:%1").arg(step), e.number(), e.text());
    } catch (const std::exception &e) {
        LogError(Module, QStringLiteral("ServerSocket_Connect:%1").arg(step), 0, QString::fromUtf8(e.what()));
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

void clsServer::onHostLookedUp(const HostLookupResult &result)
{
    BusyGuard busy(this);
    m_hostLookupId = -1;
    if (m_proxyStep != ProxyStep::Socks4Resolve)
        return;
    for (const IpAddress &a : result.addresses) {
        quint32 v4 = 0;
        if (a.family() == IpAddress::Family::V4 && a.toIPv4(&v4)) {
            sendSocks4Request(v4);
            return;
        }
    }
    consoleLine(QStringLiteral("* Unable to resolve Address ") + m_settings[0], SlotErrorMessage);
    failHandshake(QStringLiteral("the server's address could not be resolved for SOCKS 4"));
}

void clsServer::sendSocks4Request(quint32 ip)
{
    QByteArray req;
    req.append(char(4)).append(char(1));
    req.append(char((m_port >> 8) & 0xff)).append(char(m_port & 0xff));
    for (int shift : {24, 16, 8, 0})
        req.append(char((ip >> shift) & 0xff));
    req.append(m_proxyUser.toUtf8());
    req.append(char(0));
    m_proxyStep = ProxyStep::Socks4Reply;
    writeRaw(req, shownBytes(req));
}

void clsServer::sendSocks5Connect()
{
    const QByteArray host = m_settings[0].toUtf8();
    if (host.size() > 255) {
        failHandshake(QStringLiteral("the server name is longer than 255 bytes"));
        return;
    }
    QByteArray req("\x05\x01\x00\x03", 4);
    req.append(char(host.size())).append(host);
    req.append(char((m_port >> 8) & 0xff)).append(char(m_port & 0xff));
    m_proxyStep = ProxyStep::Socks5Connect;
    writeRaw(req, shownBytes(req));
}

void clsServer::handleProxyData()
{
    // Each step may leave bytes for the next one; go on while steps finish.
    for (;;) {
        const ProxyStep step = m_proxyStep;
        ProxyReply reply;
        switch (step) {
        case ProxyStep::HttpReply: reply = ReadHttpConnectReply(m_proxyBuffer); break;
        case ProxyStep::Socks5Method: reply = ReadSocks5MethodReply(m_proxyBuffer); break;
        case ProxyStep::Socks5Auth: reply = ReadSocks5AuthReply(m_proxyBuffer); break;
        case ProxyStep::Socks5Connect: reply = ReadSocks5ConnectReply(m_proxyBuffer); break;
        case ProxyStep::Socks4Reply: reply = ReadSocks4Reply(m_proxyBuffer); break;
        case ProxyStep::Socks4Resolve:
        case ProxyStep::None:
            // Nothing is due from the proxy yet; keep what came.
            if (m_proxyBuffer.size() > MaxProxyReplyHead)
                failHandshake(QStringLiteral("the proxy sent data before it was asked"));
            return;
        }
        if (reply.kind == ProxyReply::NeedMore)
            return;
        if (reply.kind == ProxyReply::Failed) {
            failHandshake(reply.reason);
            return;
        }
        switch (step) {
        case ProxyStep::Socks5Method:
            m_proxyBuffer.remove(0, reply.consumed);
            if (reply.value == 0) {
                sendSocks5Connect();
            } else {
                if (m_proxyUser.isEmpty()) {
                    failHandshake(QStringLiteral("the proxy asks for a user name and none is set"));
                    return;
                }
                const QByteArray user = m_proxyUser.toUtf8(), pass = m_proxyPass.toUtf8();
                if (user.size() > 255 || pass.size() > 255) {
                    failHandshake(QStringLiteral("the proxy user name or password is longer than 255 bytes"));
                    return;
                }
                QByteArray auth;
                auth.append(char(1)).append(char(user.size())).append(user).append(char(pass.size())).append(pass);
                m_proxyStep = ProxyStep::Socks5Auth;
                writeRaw(auth, QStringLiteral("<SOCKS 5 user name and password>\r\n"));
            }
            break;
        case ProxyStep::Socks5Auth:
            m_proxyBuffer.remove(0, reply.consumed);
            sendSocks5Connect();
            break;
        default:
            // The proxy's last answer: the connection is through.
            proxyDone(reply.consumed);
            return;
        }
        if (m_proxyStep == step || m_proxyStep == ProxyStep::None || m_proxyBuffer.isEmpty())
            return;
    }
}

void clsServer::proxyDone(qsizetype consumed)
{
    stopHandshakeDeadline();
    m_proxyStep = ProxyStep::None;
    const QByteArray rest = m_proxyBuffer.mid(consumed);
    m_proxyBuffer.clear();
    if (m_tlsThisConnect) {
        // The client speaks first in TLS: bytes before its hello are no server's.
        if (!rest.isEmpty()) {
            m_proxyConnection = false;
            m_tlsAfterProxy = true; // the failure names the IRC server, not the proxy
            tlsFailed(QStringLiteral("the proxy sent data before the hand-shake"));
            return;
        }
        m_proxyConnection = false;
        startTls(true);
        return;
    }
    sendRegistration(false);
    m_proxyConnection = false;
    // What the server sent right behind the proxy's reply is the start of
    // the IRC stream.
    if (!rest.isEmpty() && m_connectedState != 0)
        deliver(rest);
}

void clsServer::failHandshake(const QString &reason)
{
    stopHandshakeDeadline();
    m_proxyStep = ProxyStep::None;
    m_proxyBuffer.clear();
    endConnection(Ending::Said(QStringLiteral("*** Proxy Server Error - ") + reason +
                               QStringLiteral(" - Connection Closed")));
}

void clsServer::stopHandshakeDeadline()
{
    m_handshakeDeadline->setEnabled(false);
    if (m_hostLookupId >= 0) {
        HostLookup::Abort(m_hostLookupId);
        m_hostLookupId = -1;
    }
}

void clsServer::onHandshakeDeadline()
{
    BusyGuard busy(this);
    if (m_stream && m_stream->tlsState() == ServerStream::TlsState::Handshaking) {
        tlsFailed(QStringLiteral("no answer within %1 seconds").arg(m_handshakeDeadline->Interval() / 1000));
        return;
    }
    if (m_proxyStep == ProxyStep::None || !m_proxyConnection)
        return;
    failHandshake(QStringLiteral("no answer within %1 seconds").arg(m_handshakeDeadline->Interval() / 1000));
}

// ---- Receiving ------------------------------------------------------------

void clsServer::onSocketReadyRead()
{
    BusyGuard busy(this);
    const QPointer<clsServer> self(this);
    if (!m_held.isEmpty())
        return; // the held bytes come first; their turn reads on
    readSlice();
    // A slice that left bytes behind (a full read buffer, or data that came
    // while a handler waited inside this one) gets no new readyRead of its
    // own: the next turn takes them.
    if (self && !m_readScheduled && m_stream->bytesAvailable() > 0) {
        m_readScheduled = true;
        QTimer::singleShot(0, this, [this] {
            m_readScheduled = false;
            if (m_stream->bytesAvailable() > 0)
                onSocketReadyRead();
        });
    }
}

void clsServer::readSlice()
{
    const QByteArray data = m_stream->read(ReceiveSliceBytes);
    Guarded(Module, QStringLiteral("ServerSocket_DataArrive:1:%1:%2").arg(streamStateNumber()).arg(data.size()),
            [&] {
                if (data.isEmpty() || tlsBlocksSending())
                    return; // nothing of a server not yet trusted is read
                if (m_proxyConnection && m_proxyStep != ProxyStep::None) {
                    m_proxyBuffer.append(data);
                    handleProxyData();
                    return;
                }
                if (m_bncConnection) {
                    handleBouncerData(data);
                    return;
                }
                deliverInTurns(data, true);
            });
}

void clsServer::deliverInTurns(const QByteArray &data, bool fresh)
{
    if (fresh)
        emit DataReceived(data);
    if (!m_held.isEmpty()) {
        m_held.append(data);
        return;
    }
    const QPointer<clsServer> self(this);
    const quint32 resets = m_incomingResets;
    QElapsedTimer turn;
    turn.start();
    for (qsizetype at = 0; at < data.size();) {
        const qsizetype n = std::min(ReceivePieceBytes, data.size() - at);
        IncomingData(data.mid(at, n));
        // A line that closed the connection (or ended it) ends the slice.
        if (!self || resets != m_incomingResets)
            return;
        at += n;
        if (at < data.size() && turn.elapsed() >= s_receiveTurnMs) {
            m_held = data.mid(at);
            if (!m_heldScheduled) {
                m_heldScheduled = true;
                QTimer::singleShot(0, this, [this] { continueHeld(); });
            }
            return;
        }
    }
}

void clsServer::continueHeld()
{
    m_heldScheduled = false;
    if (m_held.isEmpty())
        return;
    BusyGuard busy(this);
    const QPointer<clsServer> self(this);
    Guarded(Module, QStringLiteral("ServerSocket_DataArrive:2"), [&] {
        // Shown in the debug window when it was read; only handled now.
        deliverInTurns(std::exchange(m_held, QByteArray()), false);
    });
    if (self && m_held.isEmpty() && m_stream && m_stream->bytesAvailable() > 0 && !m_readScheduled) {
        m_readScheduled = true;
        QTimer::singleShot(0, this, [this] {
            m_readScheduled = false;
            if (m_stream && m_stream->bytesAvailable() > 0)
                onSocketReadyRead();
        });
    }
}

void clsServer::drainHeld()
{
    if (m_held.isEmpty())
        return;
    QByteArray data = std::exchange(m_held, QByteArray());
    // What the socket still buffers came after the held bytes.
    if (m_stream && m_stream->bytesAvailable() > 0) {
        const QByteArray rest = m_stream->readAll();
        emit DataReceived(rest);
        data.append(rest);
    }
    const QPointer<clsServer> self(this);
    m_draining = true;
    Guarded(Module, QStringLiteral("ServerSocket_DataArrive:3"), [&] { IncomingData(data); });
    if (self)
        m_draining = false;
}

void clsServer::handleBouncerData(const QByteArray &data)
{
    // The welcome numerics of the real server end the bouncer phase. Every
    // line of the block is looked at, not only the first.
    for (const QByteArray &line : data.split('\n')) {
        const QList<QByteArray> words = line.split(' ');
        if (words.size() >= 2 && words.at(1).startsWith("00")) {
            m_bncConnection = false;
            break;
        }
    }
    if (!m_bncConnection) {
        deliver(data);
        return;
    }
    const QString text = QString::fromUtf8(data);
    mirror(QStringLiteral("BNC=") + text);
    deliver(data);
    if (!m_bncConnection)
        return;
    QString result;
    if (BncConnectHook) {
        result = BncConnectHook(text, m_collectionKey);
    } else {
        ScriptArgs args{text, m_collectionKey};
        result = RunScriptValue(QStringLiteral("ONBNCCONNECT"), args);
    }
    if (result.isEmpty())
        result = QStringLiteral("0");
    if (result == QLatin1String("BNC") || IniLong(result) == std::optional<qint32>(m_collectionKey))
        m_bncConnection = false;
}

void clsServer::deliver(const QByteArray &bytes)
{
    emit DataReceived(bytes);
    IncomingData(bytes);
}

// ---- Closing --------------------------------------------------------------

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
    // Lines that arrived before the close are handled before it; one of
    // them may have closed the connection already.
    drainHeld();
    if (!self || m_connectedState == 0)
        return;
    if (!how.socketError.isEmpty()) {
        QString description = how.socketError;
        events().SocketError(description);
    }
    if (!how.message.isEmpty())
        raiseMessage(how.message);
    if (how.lost) {
        consoleLine(QStringLiteral("* Connection lost"), SlotErrorMessage);
        emit ConsoleActivity(1);
    }
    // A receiver of those may have closed it itself: the close is raised once.
    if (!self || m_connectedState == 0)
        return;
    m_ident->close();
    m_serverTimeOut->setEnabled(false);
    stopHandshakeDeadline();
    closeSocketQuietly();
    // A hand-shake cut short: the next connect starts its own.
    if (m_stream && m_stream->tlsState() == ServerStream::TlsState::Handshaking)
        m_stream->resetTls();
    m_connectedState = 0;
    if (m_proxyConnection)
        raiseMessage(QStringLiteral("* Proxy Connection closed"));
    else if (m_bncConnection)
        raiseMessage(QStringLiteral("* BNC Connection closed"));
    events().SocketClosed();
    m_askedForNewNick = false;
    m_triedAltNick = false;
    m_away = false;
    m_gotNetworkInfo = false;
    // A /motd the server never answered belongs to this connect: the next
    // registration's end of the MOTD must complete it.
    m_forceMOTD = false;
    // Nothing of this connect may outlive it.
    m_ident->close();
    m_serverTimeOut->setEnabled(false);
    stopHandshakeDeadline();
    m_proxyStep = ProxyStep::None;
    m_proxyBuffer.clear();
    ResetIncoming();
    m_caps->Reset();
    m_sts->Closed();
    m_monitor.Reset();
    m_batches->Reset();
    m_echoes->Closed();
    m_labels.Reset();
    m_taggedAccounts.clear();
    // Lines this connection queued for later go with it; other connections'
    // lines stay.
    if (program().SendQueue)
        program().SendQueue->DropConnection(this);
    if (m_parserWindows)
        m_parserWindows->RefreshBuddyList();
    const bool readsRule = toLong(ReadKey(mainIni(), Ini::Main::ReconnectServer)) == 1;
    switch (how.reconnect) {
    case Ending::Reconnect::Never:
        break;
    case Ending::Reconnect::ByRules:
        if (readsRule && !m_stopReconnect)
            AttemptReconnect();
        break;
    case Ending::Reconnect::ByRulesThenNone:
        if (readsRule && !m_stopReconnect)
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
    if (m_closingSelf || !m_stream)
        return;
    BusyGuard busy(this);
    Guarded(Module, QStringLiteral("ServerSocket_Close"), [&] {
        // The refusal's own handler closes it and asks.
        if (m_stream->tlsState() == ServerStream::TlsState::CertificateRefused)
            return;
        Ending how;
        if (m_stream->tlsState() == ServerStream::TlsState::Handshaking)
            how.socketError = tlsFailureText(QStringLiteral("the server closed the connection"));
        endConnection(how);
    });
}

void clsServer::onSocketError()
{
    if (m_closingSelf || !m_stream)
        return;
    // A close by the peer arrives as the disconnect event as well.
    if (m_stream->closedByPeer() && m_stream->state() != ServerStream::State::Unconnected)
        return;
    BusyGuard busy(this);
    Guarded(Module, QStringLiteral("ServerSocket_Error"), [&] {
        if (m_stream->tlsState() == ServerStream::TlsState::CertificateRefused)
            return;
        Ending how;
        how.socketError = m_stream->tlsState() == ServerStream::TlsState::Handshaking
                              ? tlsFailureText(m_stream->errorString())
                              : QString::number(m_stream->errorNumber()) + QStringLiteral(" : ") +
                                    m_stream->errorString();
        how.reconnect = Ending::Reconnect::ByRulesThenNone;
        endConnection(how);
    });
}

void clsServer::onBytesWritten()
{
    if (m_closeFinal && m_stream->bytesToWrite() == 0)
        m_finallyClosed = true;
}

void clsServer::onTimeOut()
{
    BusyGuard busy(this);
    Guarded(Module, QStringLiteral("ServerTimeOut_Timer"), [&] {
        // One attempt per time-out, whether or not reconnecting was stopped.
        endConnection(Ending::Said(QStringLiteral("* Connection time-out (") +
                                       QString::number(m_serverTimeOut->Interval() / 1000) +
                                       QStringLiteral(" seconds elasped)"),
                                   Ending::Reconnect::Always));
    });
}

// ---- Sending --------------------------------------------------------------

bool clsServer::sendRefused(const QString &line)
{
    Q_UNUSED(line)
    if (m_connectedState != 0)
        return false;
    // The close was handled when it happened: a send now only says so, in
    // one line however many lines one command tried to send.
    if (!m_refusalShown) {
        m_refusalShown = true;
        consoleLine(QStringLiteral("** You are not connected to a server"), SlotErrorMessage);
        emit ConsoleActivity(1);
        QTimer::singleShot(0, this, [this] { m_refusalShown = false; });
    }
    return true;
}

bool clsServer::writeRaw(const QByteArray &bytes, const QString &shown)
{
    if (sendRefused(QString()))
        return false;
    // The lines handled before a close the peer made answer into nothing: the
    // close is handled once, after the last of them.
    if (m_draining && !SocketIsConnected())
        return false;
    // Nothing leaves (or is shown as leaving) before TLS is up and trusted.
    if (tlsBlocksSending()) {
        consoleLine(QStringLiteral("* Not sent: the secure connection is not up yet"), SlotErrorMessage);
        return false;
    }
    if (!shown.isEmpty())
        mirror(QString::number(m_collectionKey) + QStringLiteral("-:") + shown);
    if (SocketIsConnected()) {
        m_stream->write(bytes);
        return true;
    }
    Ending lost;
    lost.lost = true;
    endConnection(lost);
    return false;
}

void clsServer::SendRaw(const QString &strData)
{
    // A failed send closes the connection and raises its events; whoever
    // releases the connection then waits until this returns.
    BusyGuard busy(this);
    QString tags;
    QString line = CutAtLineBreak(strData);
    if (line.startsWith(u'@')) {
        // Tags have their own limit beside the line's.
        const qsizetype blank = line.indexOf(u' ');
        tags = OutgoingTags(QStringView(line).mid(1, blank < 0 ? -1 : blank - 1),
                            m_caps->IsEnabled(u"message-tags"));
        line = blank < 0 ? QString() : line.mid(blank + 1);
        while (line.startsWith(u' '))
            line.remove(0, 1);
        if (line.isEmpty())
            return;
        if (!tags.isEmpty())
            tags = u'@' + tags + u' ';
    }
    // Over 510 bytes a server cuts the line, or (ngircd) closes the
    // connection over it: what does not fit is not sent.
    line = CutToUtf8Bytes(line, ServerLineBytes);
    // Only the proxy's hand-shake writes before the road is through.
    if (m_connectedState != 0) {
        const QString notYet = sendingNotYet();
        if (!notYet.isEmpty()) {
            consoleLine(notYet, SlotErrorMessage);
            return;
        }
    }
    if (m_connectedState == 3 && line.startsWith(QLatin1String("NICK "), Qt::CaseInsensitive)) {
        QString nick = line.mid(5).trimmed().section(u' ', 0, 0);
        if (nick.startsWith(u':'))
            nick.remove(0, 1);
        if (m_nickRequests.size() >= 8)
            m_nickRequests.removeFirst();
        m_nickRequests.append(nick);
    }
    if (!writeRaw(tags.toUtf8() + line.toUtf8() + "\r\n", tags + MaskSecrets(line) + QStringLiteral("\r\n")))
        return;
    if (m_caps->IsEnabled(u"echo-message"))
        m_echoes->Sent(line);
    // Whoever asks (the negotiation, /cap, a script): an ACK may enable it.
    if (line.startsWith(QLatin1String("CAP REQ "), Qt::CaseInsensitive)) {
        QStringView list = QStringView(line).mid(8).trimmed();
        if (list.startsWith(u':'))
            list = list.mid(1);
        m_caps->NoteRequest(list);
    }
}

void clsServer::SendLabelled(const QString &strData, const ReplyRoute &route)
{
    if (route && m_caps->IsEnabled(u"labeled-response"))
        SendRaw(QStringLiteral("@label=") + m_labels.Issue(route) + u' ' + strData);
    else
        SendRaw(strData);
}

bool clsServer::TakeNickRequest(const QString &nick)
{
    for (qsizetype i = m_nickRequests.size() - 1; i >= 0; --i) {
        if (IrcEquals(m_nickRequests.at(i), nick, Tables().caseMapping())) {
            m_nickRequests.remove(0, i + 1);
            return true;
        }
    }
    return false;
}

void clsServer::JoinChannel(QString &strChannel, const QString &strKey)
{
    if (!IsValidChannel(strChannel))
        strChannel.prepend(channelTypeChars().left(1));
    SendRaw(QStringLiteral("JOIN ") + strChannel + (strKey.isEmpty() ? QString() : u' ' + strKey));
}

void clsServer::PartChannel(const QString &strChannel, const QString &Reason)
{
    SendRaw(QStringLiteral("PART ") + strChannel + (Reason.isEmpty() ? QString() : QStringLiteral(" :") + Reason));
}

void clsServer::sendMessageLines(const QString &head, const QString &text, const QString &tail)
{
    // The server puts the sender (":nick!user@host ", user names up to 10
    // bytes, host names up to 63) in front of a message it passes on.
    constexpr qsizetype SourceBytesBesideNick = 1 + 1 + 10 + 1 + 63 + 1;
    const qsizetype room = ServerLineBytes - SourceBytesBesideNick - m_settings[9].toUtf8().size() -
                           head.toUtf8().size() - tail.toUtf8().size();
    BusyGuard busy(this);
    // A target so long that hardly any text fits beside it: one line, cut,
    // rather than a line for every few characters.
    if (room < 64) {
        SendRaw(head + text + tail);
        return;
    }
    for (const QString &piece : SplitMessageText(CutAtLineBreak(text), room)) {
        SendRaw(head + piece + tail);
        // A failed send closed the connection: the rest has nowhere to go.
        if (m_connectedState == 0)
            return;
    }
}

void clsServer::SendAction(QString &strMsg, const QString &strChannel)
{
    strMsg.replace(ColorNotation, ServerColorChar);
    sendMessageLines(QStringLiteral("PRIVMSG ") + strChannel + QStringLiteral(" :") + ServerCtcpChar +
                         QStringLiteral("ACTION "),
                     strMsg, QString(ServerCtcpChar));
}

void clsServer::SendChannelMessage(QString &strMsg, const QString &strChannel)
{
    strMsg.replace(ColorNotation, ServerColorChar);
    sendMessageLines(QStringLiteral("PRIVMSG ") + strChannel + QStringLiteral(" :"), strMsg);
}

void clsServer::SendServerMessage(QString &strMsg)
{
    strMsg.replace(ColorNotation, ServerColorChar);
    QString trigger;
    events().ServerMessage(trigger, strMsg);
}

void clsServer::SendMode(const QString &strChannel, const QString &strMode, const QString &strNick)
{
    SendRaw(QStringLiteral("MODE ") + strChannel + u' ' + strMode + (strNick.isEmpty() ? QString() : u' ' + strNick));
}

void clsServer::SendNotice(const QString &strNick, QString &strMsg)
{
    strMsg.replace(ColorNotation, ServerColorChar);
    sendMessageLines(QStringLiteral("NOTICE ") + strNick + QStringLiteral(" :"), strMsg);
}

bool clsServer::IsValidChannel(const QString &strChannel) const
{
    // Asked for every message a handler routes: no text is built here.
    return !strChannel.isEmpty() && m_tables.isChannelType(strChannel.at(0));
}

// ---- Stored commands ------------------------------------------------------

void clsServer::AddStoredCommand(const QString &strCommand)
{
    m_storedCommands.append(strCommand);
}

void clsServer::RunStoredCommands()
{
    // Taken first: a stored line may store again or end the connection. A
    // line may also remove it (/quit, then /remove): the rest are dropped.
    const QStringList lines = std::exchange(m_storedCommands, QStringList());
    QPointer<clsServer> alive(this);
    for (const QString &line : lines) {
        if (!alive)
            return;
        Guarded(Module, QStringLiteral("RunStoredCommands"), [&] {
            if (CommandRunner)
                CommandRunner(line, m_collectionKey);
        });
    }
}

// ---- Pacing queue ---------------------------------------------------------

void clsServer::AddAntiFlood(QObject *Window, const QString &Message)
{
    clsAntiFlood item;
    item.Window = Window;
    item.Message = Message;
    m_antiFlood.append(item);
    QPointer<clsServer> alive(this);
    const bool sentNow = !m_antiFloodBusy;
    if (sentNow)
        onAntiFloodTick();
    if (!alive)
        return;
    // The timer runs from construction, at any phase; a message that left at
    // once restarts it so the next one waits a full delay, not what is left
    // of the current period.
    if (sentNow || !m_antiFloodTimer->Enabled()) {
        m_antiFloodTimer->setInterval(antiFloodInterval()); // restarts a running timer
        m_antiFloodTimer->setEnabled(true);
    }
}

bool clsServer::AntiFloodRunning() const
{
    return m_antiFloodTimer->Enabled();
}

void clsServer::onAntiFloodTick()
{
    BusyGuard busy(this);
    if (m_antiFlood.isEmpty()) {
        m_antiFloodBusy = false;
        m_antiFloodTimer->setEnabled(false);
        return;
    }
    m_antiFloodBusy = true;
    // The head always leaves the queue, sent or not, so one bad item cannot
    // hold up the rest.
    clsAntiFlood item = m_antiFlood.takeFirst();
    Guarded(Module, QStringLiteral("AntiFloodTimer_Timer"), [&] {
        auto *window = dynamic_cast<IPacedWindow *>(item.Window.data());
        if (!window)
            return;
        const QString form = window->FormName();
        QString message = item.Message;
        const QString target = window->PacedTarget();
        if (form == QLatin1String("frmChannel")) {
            SendChannelMessage(message, target);
        } else if (form == QLatin1String("frmQuery")) {
            SendChannelMessage(message, target);
            if (item.Window)
                window->SetNoSendAwayMessage(true);
        } else {
            return;
        }
        if (!item.Window)
            return;
        OwnLineForm shown;
        shown.window = item.Window;
        shown.head = u'<' + m_settings[9] + QStringLiteral("> ");
        shown.color = program().ColorSlots[SlotOwnText];
        if (!m_echoes->Defer(OwnEchoes::Kind::Message, target, shown))
            window->AddText(shown.head + message, shown.color);
    });
}

// ---- Event raisers --------------------------------------------------------

void clsServer::StartDCCChat(const QString &strNick, qint32 lngPort, bool bSilent)
{
    QString nick = strNick, host, ip;
    qint32 port = lngPort, type = 1;
    bool silent = bSilent;
    events().DCCChat(nick, host, port, ip, type, silent);
}

void clsServer::EnableServerLag(bool bValue)
{
    bool v = bValue;
    events().ServerLagEnable(v);
}

void clsServer::StartDCCFile(const QString &strNick, qint32 lngPort, const QString &strFile, bool bSilent)
{
    QString nick = strNick, host, file = strFile, ip;
    qint32 port = lngPort, type = 1;
    qint64 size = 0;
    bool silent = bSilent;
    events().DCCFile(nick, host, port, file, size, ip, type, silent);
}

void clsServer::OpenTriggerList()
{
    events().TriggerDetector();
}

void clsServer::OpenUrlDetectorList()
{
    events().UrlDetector();
}

void clsServer::CreateTimer(const QString &strID, qint16 intReps, qint32 lngInterval, const QString &strCommand)
{
    QString id = strID, command = strCommand;
    qint16 reps = intReps;
    qint32 interval = lngInterval;
    events().AddTimer(id, reps, interval, command);
}

void clsServer::RemoveTimer(const QString &strID)
{
    QString id = strID;
    events().RemoveTimerEvent(id);
}

void clsServer::SetAway(bool bAway, const QString &strReason, qint64 lngTime)
{
    bool away = bAway;
    QString reason = strReason;
    qint64 time = lngTime;
    events().ServerAway(away, reason, time);
}

void clsServer::DestroyTimer(const QString &strID)
{
    QString id = strID;
    events().DestroyTimerEvent(id);
}

void clsServer::CallAwayTimer()
{
    events().AwayTimer();
}
