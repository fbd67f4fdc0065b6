// The connect road: route, TCP connect, proxy hand-shake, STS upgrade, TLS and
// the certificate question, up to a stream ready for registration.
#include "connection/road/ConnectRoad.h"

#include <QDateTime>
#include <QPointer>
#include <QTimer>
#include <algorithm>

#include "connection/protocol/ParseSupport.h"
#include "connection/road/ProxyReplies.h"
#include "connection/stores/StsPolicies.h"
#include "connection/road/StsRoad.h"
#include "connection/road/TlsReason.h"
#include "core/CLiteTimer.h"
#include "core/ErrorLog.h"
#include "core/GuardedAt.h"
#include "core/Program.h"
#include "platform/HostLookup.h"
#include "platform/IpAddress.h"
#include "servers/ServersFile.h"
#include "servers/colServerSetting.h"

using ConnectionParse::toLong;

namespace {

const QString RoadModule = QStringLiteral("clsServer");
const QChar RoadBold(2);

constexpr int SlotInfo = 11;
constexpr int SlotError = 12;
constexpr int SlotConnected = 18;
// A read of the hand-shake: what the connection's reads take at once.
constexpr qint64 ReadBytes = 32 * 1024;

// A binary hand-shake message as the debug window shows it.
QString shownBytes(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toHex(' ')) + QStringLiteral("\r\n");
}

QString attemptLine(const QString &what, const QString &host, qint32 port)
{
    return QStringLiteral("* Attempting to connect to ") + what + RoadBold + host + RoadBold +
           QStringLiteral(" on port ") + QString::number(port);
}

} // namespace

ConnectRoad::ConnectRoad(RoadLink &link, QObject *parent) : QObject(parent), m_link(link)
{
    m_connectTimeOut = new CLiteTimer(this);
    m_connectTimeOut->setRepetitions(1);
    connect(m_connectTimeOut, &CLiteTimer::Timer, this, &ConnectRoad::onConnectTimeOut);
    m_handshakeDeadline = new CLiteTimer(this);
    m_handshakeDeadline->setRepetitions(1);
    connect(m_handshakeDeadline, &CLiteTimer::Timer, this, &ConnectRoad::onHandshakeDeadline);
}

ConnectRoad::~ConnectRoad()
{
    if (m_hostLookupId >= 0)
        HostLookup::Abort(m_hostLookupId);
    if (m_stream && m_stage != Stage::Idle)
        m_stream->setEvents(nullptr);
}

RoadRoute ConnectRoad::ChooseRoute(const QString &server, qint32 port, bool &bouncer, bool &proxyWanted,
                                   const std::optional<ServerEntryRoad> &entry, const GlobalProxy &global,
                                   ProxyKind &lastProxy)
{
    RoadRoute route;
    route.host = server;
    route.port = QString::number(port);
    if (bouncer) {
        if (entry && !entry->BNCServer.isEmpty()) {
            route.kind = RoadRoute::Kind::Bouncer;
            route.host = entry->BNCServer;
            route.port = entry->BNCPort;
        } else {
            bouncer = false;
        }
    }
    if (global.use == QLatin1String("0")) {
        if (!proxyWanted)
            return route; // the bouncer, or direct
        // The entry's own proxy.
        bouncer = false;
        if (route.kind == RoadRoute::Kind::Bouncer) {
            route.replacedBouncer = route.host;
            route.replacedBouncerPort = route.port;
        }
        const ServerEntryRoad e = entry.value_or(ServerEntryRoad());
        route.kind = RoadRoute::Kind::Proxy;
        route.host = e.ProxyServer;
        route.port = e.ProxyPort;
        route.proxy = ProxyKind(e.ProxyType);
        route.proxyUser = e.ProxyUserName;
        route.proxyPassword = e.ProxyPassword;
        return route;
    }
    if (bouncer) {
        proxyWanted = false;
        return route;
    }
    // The global proxy.
    proxyWanted = true;
    if (global.type == QLatin1String("1"))
        lastProxy = ProxyKind::Http;
    else if (global.type == QLatin1String("2"))
        lastProxy = ProxyKind::Socks5;
    else if (global.type == QLatin1String("3"))
        lastProxy = ProxyKind::Socks4;
    route.kind = RoadRoute::Kind::Proxy;
    route.host = global.server;
    route.port = global.port;
    route.proxy = lastProxy;
    route.proxyUser = global.userName;
    route.proxyPassword = global.password;
    return route;
}

// ---- Starting and stopping --------------------------------------------------

void ConnectRoad::Start(const RoadPlan &plan)
{
    Stop();
    m_plan = plan;
    m_stage = Stage::Connecting;
    // The deadline covers the TCP connect only; each hand-shake has its own.
    armDeadline(m_connectTimeOut, plan.connectSeconds);

    // A host with a policy is reached over TLS only, unless a bouncer is
    // in between (its own name has no policy of the server's).
    if (!m_plan.tls && m_plan.route.kind != RoadRoute::Kind::Bouncer) {
        if (const std::optional<StsPolicies::Policy> policy = StsRoad::Stored(m_plan.server)) {
            m_plan.tls = true;
            m_tlsWanted = true;
            m_plan.port = policy->port;
            m_link.Say(StsRoad::UpgradeLine(m_plan.server, *policy), SlotInfo, true);
            m_link.UpgradedToTls(policy->port);
        }
    }
    const RoadRoute &route = m_plan.route;
    if (!route.replacedBouncer.isEmpty())
        m_link.Say(attemptLine(QStringLiteral("BNC Server "), route.replacedBouncer, toLong(route.replacedBouncerPort)),
                   SlotConnected, false);
    qint32 port = m_plan.port;
    switch (route.kind) {
    case RoadRoute::Kind::Direct:
        m_link.Say(attemptLine(QString(), m_plan.server, port), SlotConnected, false);
        break;
    case RoadRoute::Kind::Bouncer:
        port = toLong(route.port);
        m_link.Say(attemptLine(QStringLiteral("BNC Server "), route.host, port), SlotConnected, false);
        break;
    case RoadRoute::Kind::Proxy:
        port = toLong(route.port);
        m_link.Say(attemptLine(QStringLiteral("Proxy Server "), route.host, port), SlotConnected, false);
        break;
    }
    if (port < 1 || port > 65535) {
        Stop();
        throw RuntimeError(10049, QStringLiteral("Invalid port %1 for %2").arg(port).arg(m_plan.route.host));
    }
    m_stream = m_link.Stream();
    if (!m_stream) {
        // Nothing to retry until the program is mended.
        RoadFailure f;
        f.retry = RoadFailure::Retry::Never;
        fail(f);
        return;
    }
    m_stream->resetTls();
    // A client certificate that cannot be used stops the road before it
    // begins: no connect that could only end in a failed hand-shake.
    if (m_plan.tls && m_plan.entry && !m_plan.entry->SSLClientCert.trimmed().isEmpty()) {
        QString why;
        if (!m_stream->checkClientCertificate(m_plan.entry->SSLClientCert, &why)) {
            m_stage = Stage::Idle;
            clientCertificateRefused(m_plan.entry->SSLClientCert, why);
            return;
        }
    }
    m_stream->setEvents(this);
    m_stream->connectToHost(m_plan.route.host, quint16(port), m_plan.tls);
    // Most failures arrive later as the error event; one the socket reports
    // at once is the connect's own failure.
    if (m_stream->state() == ServerStream::State::Unconnected && m_stream->hasError()) {
        const RuntimeError failed(m_stream->errorNumber(), m_stream->errorString());
        Stop();
        throw failed;
    }
}

void ConnectRoad::Stop()
{
    ++m_generation;
    stopTimers();
    m_proxyStep = ProxyStep::None;
    m_proxyBuffer.clear();
    m_proxyDone = false;
    m_tlsAfterProxy = false;
    if (m_stream && m_stage != Stage::Idle && m_stage != Stage::Asking)
        closeStream();
    m_stage = Stage::Idle;
}

void ConnectRoad::stopTimers()
{
    m_connectTimeOut->setEnabled(false);
    m_handshakeDeadline->setEnabled(false);
    if (m_hostLookupId >= 0) {
        HostLookup::Abort(m_hostLookupId);
        m_hostLookupId = -1;
    }
}

void ConnectRoad::closeStream()
{
    // Its own close and error events are no news of the road's.
    m_stream->setEvents(nullptr);
    m_stream->abort();
    if (m_stream->tlsState() == ServerStream::TlsState::Handshaking)
        m_stream->resetTls();
}

void ConnectRoad::armDeadline(CLiteTimer *timer, int seconds)
{
    timer->setEnabled(false);
    timer->setInterval(int(std::clamp<qint64>(seconds, 1, 24 * 3600) * 1000));
    timer->setEnabled(true);
}

void ConnectRoad::fail(RoadFailure failure)
{
    failure.inProxy = InProxy();
    stopTimers();
    if (m_stream)
        closeStream();
    m_proxyStep = ProxyStep::None;
    m_proxyBuffer.clear();
    m_stage = failure.asking ? Stage::Asking : Stage::Idle;
    m_link.Failed(failure);
}

void ConnectRoad::ready(const QByteArray &early)
{
    stopTimers();
    RoadReady r;
    r.throughProxy = m_plan.route.kind == RoadRoute::Kind::Proxy;
    r.throughBouncer = m_plan.route.kind == RoadRoute::Kind::Bouncer;
    r.secure = m_plan.tls && m_stream->tlsState() == ServerStream::TlsState::Accepted && m_stream->isEncrypted();
    r.verifiedByAuthority = r.secure && m_stream->tlsVerifiedByAuthority();
    r.proxyHost = r.throughProxy ? m_plan.route.host : QString();
    r.early = early;
    m_proxyStep = ProxyStep::None;
    m_proxyBuffer.clear();
    m_stage = Stage::Idle;
    m_stream->setEvents(nullptr);
    m_link.Ready(r);
}

// ---- The TCP connect -------------------------------------------------------

void ConnectRoad::onSocketConnected()
{
    int step = 1;
    GuardedAt(RoadModule, [&] { return QStringLiteral("ServerSocket_Connect:%1").arg(step); }, [&] {
        m_connectTimeOut->setEnabled(false);
        step = m_plan.route.kind == RoadRoute::Kind::Proxy ? 3 : 2;
        // Lines are whole when they are written, one write per turn: waiting
        // for the acknowledgement of earlier lines (Nagle) only delays a
        // reply such as a PONG by a delayed ACK, up to 40 ms after a burst.
        m_stream->setLowDelay();
        if (m_plan.route.kind == RoadRoute::Kind::Proxy)
            startProxy();
        else if (m_plan.tls)
            startTls(false);
        else
            ready(QByteArray());
    });
}

void ConnectRoad::onConnectTimeOut()
{
    Guarded(RoadModule, QStringLiteral("ServerTimeOut_Timer"), [&] {
        RoadFailure f;
        f.message = QStringLiteral("* Connection time-out (") + QString::number(m_connectTimeOut->Interval() / 1000) +
                    QStringLiteral(" seconds elasped)");
        f.retry = RoadFailure::Retry::Always;
        fail(f);
    });
}

void ConnectRoad::onSocketDisconnected()
{
    Guarded(RoadModule, QStringLiteral("ServerSocket_Close"), [&] {
        if (m_stage == Stage::Idle || m_stage == Stage::Asking)
            return;
        // The refusal's own handler closes it and asks.
        if (m_stream->tlsState() == ServerStream::TlsState::CertificateRefused)
            return;
        RoadFailure f;
        if (m_stream->tlsState() == ServerStream::TlsState::Handshaking)
            f.socketError = tlsFailureText(QStringLiteral("the server closed the connection"));
        fail(f);
    });
}

void ConnectRoad::onSocketError()
{
    // A close by the peer arrives as the disconnect event as well.
    if (m_stream->closedByPeer() && m_stream->state() != ServerStream::State::Unconnected)
        return;
    Guarded(RoadModule, QStringLiteral("ServerSocket_Error"), [&] {
        if (m_stage == Stage::Idle || m_stage == Stage::Asking)
            return;
        if (m_stream->tlsState() == ServerStream::TlsState::CertificateRefused)
            return;
        RoadFailure f;
        f.socketError = m_stream->tlsState() == ServerStream::TlsState::Handshaking
                            ? tlsFailureText(m_stream->errorString())
                            : QString::number(m_stream->errorNumber()) + QStringLiteral(" : ") +
                                  m_stream->errorString();
        f.retry = RoadFailure::Retry::ByRulesThenNone;
        fail(f);
    });
}

void ConnectRoad::onSocketReadyRead()
{
    // Only the proxy speaks before the road is through (its reply is the
    // data handler's fifth step); nothing of a server not yet trusted is read.
    const QByteArray data = m_stream->read(ReadBytes);
    Guarded(RoadModule, QStringLiteral("ServerSocket_DataArrive:5:%1:%2").arg(int(m_stream->state())).arg(data.size()), [&] {
        if (m_stage != Stage::Proxy || data.isEmpty())
            return;
        m_proxyBuffer.append(data);
        handleProxyData();
    });
}

// ---- The proxy's hand-shake -----------------------------------------------

bool ConnectRoad::write(const QByteArray &bytes, const QString &shown)
{
    if (m_stream->state() != ServerStream::State::Connected) {
        m_link.Say(QStringLiteral("* Connection lost"), SlotError, true);
        fail(RoadFailure());
        return false;
    }
    m_link.Mirror(shown);
    m_stream->write(bytes);
    return true;
}

void ConnectRoad::startProxy()
{
    m_stage = Stage::Proxy;
    armDeadline(m_handshakeDeadline, m_plan.handshakeSeconds);
    m_proxyBuffer.clear();
    const QString &proxyHost = m_plan.route.host;
    switch (m_plan.route.proxy) {
    case ProxyKind::Http: {
        m_link.Say(QStringLiteral("*** Proxy Connection Established with ") + proxyHost, SlotConnected, false);
        // The host goes into the request line: nothing in it may start
        // another line or header.
        for (QChar c : m_plan.server) {
            if (c.unicode() <= 0x20 || c.unicode() == 0x7f) {
                proxyFailed(QStringLiteral("the server name holds blanks or control characters"));
                return;
            }
        }
        const QString host = m_plan.server.contains(u':') ? u'[' + m_plan.server + u']' : m_plan.server;
        const QString target = host + u':' + QString::number(m_plan.port);
        // HTTP/1.1 asks for Host: on every request, CONNECT included.
        QByteArray request = "CONNECT " + target.toUtf8() + " HTTP/1.1\r\nHost: " + target.toUtf8() + "\r\n";
        QString shown = QStringLiteral("CONNECT ") + target + QStringLiteral(" HTTP/1.1\r\nHost: ") + target +
                        QStringLiteral("\r\n");
        // A proxy user set in the settings is sent: without it those
        // settings were never used, and a proxy that asks for a login
        // refused every connect.
        if (!m_plan.route.proxyUser.isEmpty()) {
            const QByteArray credentials = (m_plan.route.proxyUser + u':' + m_plan.route.proxyPassword).toUtf8();
            request += "Proxy-Authorization: Basic " + credentials.toBase64() + "\r\n";
            shown += QStringLiteral("Proxy-Authorization: Basic ********\r\n");
        }
        request += "\r\n";
        shown += QStringLiteral("\r\n");
        m_proxyStep = ProxyStep::HttpReply;
        write(request, shown);
        break;
    }
    case ProxyKind::Socks5: {
        m_link.Say(QStringLiteral("*** Socks 5 Connection Established with ") + proxyHost, SlotConnected, false);
        m_proxyStep = ProxyStep::Socks5Method;
        const QByteArray hello = m_plan.route.proxyUser.isEmpty() ? QByteArray("\x05\x01\x00", 3)
                                                                  : QByteArray("\x05\x02\x00\x02", 4);
        write(hello, shownBytes(hello));
        break;
    }
    case ProxyKind::Socks4: {
        m_link.Say(QStringLiteral("*** Socks 4 Connection Established with ") + proxyHost, SlotConnected, false);
        const IpAddress literal = IpAddress::Parse(m_plan.server);
        quint32 v4 = 0;
        if (literal.family() == IpAddress::Family::V4 && literal.toIPv4(&v4)) {
            sendSocks4Request(v4);
            break;
        }
        m_proxyStep = ProxyStep::Socks4Resolve;
        m_hostLookupId = HostLookup::Start(m_plan.server, this,
                                           [this](const HostLookupResult &result) { onHostLookedUp(result); });
        break;
    }
    default:
        // No hand-shake can start: ended and said now, not left open.
        proxyFailed(QStringLiteral("no proxy type is set"));
        break;
    }
}

void ConnectRoad::onHostLookedUp(const HostLookupResult &result)
{
    m_hostLookupId = -1;
    if (m_proxyStep != ProxyStep::Socks4Resolve)
        return;
    Guarded(RoadModule, QStringLiteral("Socks4Resolve"), [&] {
        for (const IpAddress &a : result.addresses) {
            quint32 v4 = 0;
            if (a.family() == IpAddress::Family::V4 && a.toIPv4(&v4)) {
                sendSocks4Request(v4);
                return;
            }
        }
        m_link.Tell(QStringLiteral("* Unable to resolve Address ") + m_plan.server);
        // Nothing can be asked of the proxy now: the attempt ends, and says
        // why, rather than hold the proxy's connection until the time-out.
        proxyFailed(QStringLiteral("the server's address could not be resolved for SOCKS 4"));
    });
}

void ConnectRoad::sendSocks4Request(quint32 ip)
{
    const qint32 port = m_plan.port;
    QByteArray req;
    req.append(char(4)).append(char(1));
    req.append(char((port >> 8) & 0xff)).append(char(port & 0xff));
    for (int shift : {24, 16, 8, 0})
        req.append(char((ip >> shift) & 0xff));
    req.append(m_plan.route.proxyUser.toUtf8());
    req.append(char(0));
    m_proxyStep = ProxyStep::Socks4Reply;
    write(req, shownBytes(req));
}

void ConnectRoad::sendSocks5Connect()
{
    const QByteArray host = m_plan.server.toUtf8();
    if (host.size() > 255) {
        proxyFailed(QStringLiteral("the server name is longer than 255 bytes"));
        return;
    }
    const qint32 port = m_plan.port;
    QByteArray req("\x05\x01\x00\x03", 4);
    req.append(char(host.size())).append(host);
    req.append(char((port >> 8) & 0xff)).append(char(port & 0xff));
    m_proxyStep = ProxyStep::Socks5Connect;
    write(req, shownBytes(req));
}

void ConnectRoad::handleProxyData()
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
                proxyFailed(QStringLiteral("the proxy sent data before it was asked"));
            return;
        }
        if (reply.kind == ProxyReply::NeedMore)
            return;
        if (reply.kind == ProxyReply::Failed) {
            proxyFailed(reply.reason, reply.refused);
            return;
        }
        switch (step) {
        case ProxyStep::Socks5Method:
            m_proxyBuffer.remove(0, reply.consumed);
            if (reply.value == 0) {
                sendSocks5Connect();
            } else {
                const QString &user = m_plan.route.proxyUser;
                if (user.isEmpty()) {
                    // As with any answer that leaves nothing to send: ended
                    // and said now, not left waiting for the proxy's close.
                    proxyFailed(QStringLiteral("the proxy asks for a user name and none is set"));
                    return;
                }
                const QByteArray name = user.toUtf8(), pass = m_plan.route.proxyPassword.toUtf8();
                if (name.size() > 255 || pass.size() > 255) {
                    proxyFailed(QStringLiteral("the proxy user name or password is longer than 255 bytes"));
                    return;
                }
                QByteArray auth;
                auth.append(char(1)).append(char(name.size())).append(name).append(char(pass.size())).append(pass);
                m_proxyStep = ProxyStep::Socks5Auth;
                write(auth, QStringLiteral("<SOCKS 5 user name and password>\r\n"));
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
        if (m_stage != Stage::Proxy || m_proxyStep == step || m_proxyStep == ProxyStep::None ||
            m_proxyBuffer.isEmpty())
            return;
    }
}

void ConnectRoad::proxyDone(qsizetype consumed)
{
    m_handshakeDeadline->setEnabled(false);
    m_proxyStep = ProxyStep::None;
    m_proxyDone = true;
    const QByteArray rest = m_proxyBuffer.mid(consumed);
    m_proxyBuffer.clear();
    // A plain road through a proxy is through: its next connect goes as
    // the settings then say.
    m_proxyWanted = false;
    if (!m_plan.tls) {
        ready(rest);
        return;
    }
    m_tlsAfterProxy = true; // a failure names the IRC server, not the proxy
    // The client speaks first in TLS: bytes before its hello are no server's.
    if (!rest.isEmpty()) {
        tlsFailed(QStringLiteral("the proxy sent data before the hand-shake"));
        return;
    }
    startTls(true);
}

// The line names why the proxy failed (a refusal, a reply that is no
// proxy's, a hand-shake cut short): each asks for another fix, and a reply
// that is garbage is shown, escaped, as the user needs to see it.
void ConnectRoad::proxyFailed(const QString &reason, bool refused)
{
    RoadFailure f;
    f.message = QStringLiteral("*** Proxy Server Error - ") + reason + QStringLiteral(" - Connection Closed");
    if (refused) {
        // A refusing proxy refuses the next attempt too: no reconnect asks
        // it again; the user mends the settings and connects. The attempt
        // does end, though, where the old client kept the connection at
        // "connecting" with no socket: its row showed it connecting for
        // good, and a connect did nothing until the user disconnected first.
        f.retry = RoadFailure::Retry::Never;
        f.refused = true;
    }
    fail(f);
}

void ConnectRoad::onHandshakeDeadline()
{
    Guarded(RoadModule, QStringLiteral("HandshakeDeadline"), [&] {
        const QString reason = QStringLiteral("no answer within %1 seconds").arg(m_handshakeDeadline->Interval() / 1000);
        if (m_stage == Stage::Tls)
            tlsFailed(reason);
        else if (m_stage == Stage::Proxy)
            proxyFailed(reason);
    });
}

// ---- TLS ------------------------------------------------------------------------

void ConnectRoad::startTls(bool afterProxy)
{
    m_stage = Stage::Tls;
    m_tlsAfterProxy = afterProxy;
    ServerStream::TlsStart start;
    // Through a proxy the certificate must name the IRC server; directly or
    // to a bouncer, the host the socket reached.
    start.host = afterProxy ? m_plan.server : m_stream->peerName();
    start.port = afterProxy ? quint16(m_plan.port) : m_stream->peerPort();
    if (m_plan.entry) {
        start.storedFingerprint = m_plan.entry->SSLFingerprint;
        start.clientCertificateFile = m_plan.entry->SSLClientCert;
    }
    start.canStore = m_plan.entry.has_value() && IsFavoriteListIndex(m_plan.listIndex);
    start.authorityFile = m_plan.authorityFile;
    armDeadline(m_handshakeDeadline, m_plan.handshakeSeconds);

    QString error;
    if (!m_stream->beginTls(start, &error))
        clientCertificateRefused(start.clientCertificateFile, error);
}

void ConnectRoad::clientCertificateRefused(const QString &file, const QString &reason)
{
    m_link.Say(QStringLiteral("* Client certificate ") + file.trimmed() + QStringLiteral(" not used: ") + reason +
                   QStringLiteral(" - connection stopped"),
               SlotError, true);
    RoadFailure f;
    f.retry = RoadFailure::Retry::Never;
    fail(f);
}

QString ConnectRoad::tlsFailureText(const QString &reason) const
{
    const QString host = m_tlsAfterProxy || !m_stream ? m_plan.server : m_stream->peerName();
    return QStringLiteral("TLS hand-shake with ") + host + QStringLiteral(" failed: ") + TlsReasonGiven(reason);
}

void ConnectRoad::tlsFailed(const QString &reason, RoadFailure::Retry retry)
{
    // Like a failed connect: said once, then the reconnect rules.
    RoadFailure f;
    f.socketError = tlsFailureText(reason);
    f.retry = retry;
    fail(f);
}

void ConnectRoad::onTlsReady()
{
    Guarded(RoadModule, QStringLiteral("ServerSocket_Encrypted"), [&] {
        if (m_stage != Stage::Tls)
            return;
        m_handshakeDeadline->setEnabled(false);
        m_link.Say(m_stream->tlsSessionLine(), SlotConnected, false);
        ready(QByteArray());
    });
}

void ConnectRoad::onTlsCertificateRefused(const Tls::CertificateQuestion &question)
{
    // Closed and asked on the next turn, outside the socket's own signal;
    // unless a new connect began meanwhile, which asks for itself.
    const quint32 generation = m_generation;
    QTimer::singleShot(0, this, [this, generation, question] {
        if (generation == m_generation && m_stage == Stage::Tls && m_stream &&
            m_stream->tlsState() == ServerStream::TlsState::CertificateRefused)
            askAboutCertificate(question);
    });
}

void ConnectRoad::askAboutCertificate(Tls::CertificateQuestion question)
{
    Guarded(RoadModule, QStringLiteral("CertificateRefused"), [&] {
        // A host with a policy gets no way around its certificate.
        question.strictTransport = m_plan.route.kind != RoadRoute::Kind::Bouncer &&
                                   StsPolicies::Find(m_plan.server, QDateTime::currentSecsSinceEpoch()).has_value();
        m_stream->resetTls();
        m_link.Say(QStringLiteral("* The certificate of ") + question.host + QStringLiteral(" is not trusted (") +
                       question.reason + QStringLiteral("): nothing was sent; waiting for your answer"),
                   SlotError, true);
        // The answer decides what follows, not the reconnect rules.
        RoadFailure f;
        f.retry = RoadFailure::Retry::Never;
        f.asking = true;
        fail(f);
        const std::shared_ptr<TlsQuestioner> questioner = program().TlsQuestions;
        if (!questioner) {
            m_stage = Stage::Idle;
            m_link.Say(QStringLiteral("* No window can ask about the certificate of ") + question.host +
                           QStringLiteral(": connection cancelled"),
                       SlotError, false);
            return;
        }
        QPointer<ConnectRoad> self(this);
        questioner->AskCertificate(
            question,
            [self, question](TlsAnswer answer) {
                if (self)
                    self->answered(question, answer);
            },
            this);
    });
}

void ConnectRoad::answered(const Tls::CertificateQuestion &question, TlsAnswer answer)
{
    Guarded(RoadModule, QStringLiteral("CertificateAnswered"), [&] {
        if (m_stage == Stage::Asking)
            m_stage = Stage::Idle;
        if (question.strictTransport)
            answer = TlsAnswer::Cancel;
        switch (answer) {
        case TlsAnswer::Cancel:
            m_link.Say(QStringLiteral("* Connection to ") + question.host +
                           QStringLiteral(" cancelled: its certificate was not accepted"),
                       SlotError, false);
            return;
        case TlsAnswer::ConnectOnce:
            if (m_stream)
                m_stream->setAcceptedFingerprint(question.fingerprint);
            m_link.Say(QStringLiteral("* You accepted the certificate of ") + question.host +
                           QStringLiteral(" for this connection"),
                       SlotConnected, false);
            break;
        case TlsAnswer::AlwaysTrust: {
            if (m_stream)
                m_stream->setAcceptedFingerprint(question.fingerprint);
            bool stored = false;
            const int listIndex = m_plan.listIndex;
            if (question.canStore && IsFavoriteListIndex(listIndex)) {
                if (const auto &favorites = program().FavoriteServers) {
                    if (const colServerSetting::Record entry = favorites->Item(qint16(KeyOfListIndex(listIndex))))
                        entry->setSSLFingerprint(question.fingerprint);
                }
                stored = WriteTrustedFingerprint(listIndex, question.fingerprint);
            }
            m_link.Say(stored ? QStringLiteral("* The certificate of ") + question.host +
                                    QStringLiteral(" is trusted from now on (its fingerprint is stored in the "
                                                   "server entry)")
                              : QStringLiteral("* The certificate of ") + question.host +
                                    QStringLiteral(" could not be stored; it is accepted for this connection"),
                       SlotConnected, false);
            break;
        }
        }
        m_link.ConnectAgain();
    });
}
