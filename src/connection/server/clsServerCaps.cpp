// The connection's side of the capability negotiation: what it may learn
// of the road and ask of the connection.
#include "connection/server/clsServer.h"
#include "connection/road/StsRoad.h"

#include <QPointer>
#include <QTimer>

namespace {

// Gives the capability negotiation its access to one clsServer: queries read the connection's
// present state at each call, and actions go through its own send, console and close routines. A
// TLS reconnect is put off to the event loop, while ending for a failed login starts the close at
// once.
constexpr int BridgeSlotInfo = 11;
constexpr int BridgeSlotError = 12;

} // namespace


void clsServer::CapBridge::Send(const QString &line)
{
    m_s.SendRaw(line);
}

void clsServer::CapBridge::Say(const QString &text, bool error)
{
    emit m_s.ConsoleText(text, error ? BridgeSlotError : BridgeSlotInfo);
    emit m_s.ConsoleActivity(1);
}

bool clsServer::CapBridge::Connected() const
{
    // State 1, still connecting, counts too: a proxied connection stays there until registered.
    return m_s.ConnectedState() != 0;
}

CapRoad clsServer::CapBridge::Road() const
{
    CapRoad road;
    road.throughProxy = m_s.m_throughProxy;
    road.proxyHost = m_s.m_proxyHost;
    road.throughBouncer = m_s.m_bncConnection;
    // Without a server entry, sasl keeps its defaults; entryRoad has already put the NickServ
    // password in place of an empty SASL one.
    if (const std::optional<ServerEntryRoad> entry = m_s.entryRoad()) {
        road.sasl = SaslSettings{entry->SaslAccount, entry->SaslPassword, entry->SaslMechanism, entry->SaslRequired,
                                 entry->SaslPlainText};
    }
    return road;
}

QString clsServer::CapBridge::Host() const
{
    return m_s.m_settings[0];
}

bool clsServer::CapBridge::Secure() const
{
    return m_s.IsSecure();
}

bool clsServer::CapBridge::VerifiedByAuthority() const
{
    return m_s.VerifiedByAuthority();
}

bool clsServer::CapBridge::HasClientCertificate() const
{
    return m_s.HasClientCertificate();
}

bool clsServer::CapBridge::PeerLoopback() const
{
    return m_s.serverAddress().isLoopback();
}

void clsServer::CapBridge::KeepStsPolicy(qint64 duration)
{
    // The port is the one this connection uses.
    m_s.m_sts->Keep(m_s.m_settings[0], quint16(m_s.m_port), duration);
}

void clsServer::CapBridge::ReconnectOverTls(quint16 port)
{
    // Not from inside the line being handled: the socket is connected anew.
    QTimer::singleShot(0, &m_s, [server = QPointer<clsServer>(&m_s), port] {
        // The connection may be deleted or closed before the timer fires; without the state test,
        // a closed one would be opened again.
        if (server && server->ConnectedState() != 0)
            server->ReconnectOverTls(port);
    });
}

void clsServer::CapBridge::EndForLogin()
{
    // Set before the close, which can finish inside the next call and decide there on
    // reconnecting.
    m_s.setStopReconnect(true);
    m_s.SetConnectedState(false);
}

void clsServer::CapBridge::Entered(const std::function<void()> &body)
{
    // Held until body returns, so the whole callback runs under the guard.
    BusyGuard busy(&m_s);
    body();
}
