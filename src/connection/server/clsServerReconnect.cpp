// How a connection starts again after it ended: the automatic reconnect with
// its wait and attempt limit, the move to the next server of a network
// group, and the final close at shut-down.
#include "connection/server/clsServer.h"

#include <QDeadlineTimer>
#include <QPointer>
#include <cmath>

#include "connection/server/ParserWindows.h"
#include "connection/protocol/ParseSupport.h"
#include "connection/protocol/SendFilter.h"
#include "connection/stores/ServerListFile.h"
#include "connection/server/colServerList.h"
#include "core/CLiteTimer.h"
#include "core/ErrorLog.h"
#include "core/IniHelpers.h"
#include "core/Program.h"
#include "core/SettingsSchema.h"
#include "servers/ServersFile.h"
#include "servers/colServerSetting.h"

using ConnectionParse::toLong;
using ConnectionParse::typeMismatch;

namespace {

const QString ReconnectModule = QStringLiteral("clsServer");

QString reconnectMainIni()
{
    return program().MainIniPath;
}

// A favourite may name a network group of the full server list rather than
// a host.
bool namesNetwork(const QString &name)
{
    // Each call reads ServerList.ini again through NetworkGroupOf unless the name is ruled out as
    // a network name first, so an edit of the list counts from the next attempt on.
    return !NetworkGroupOf(name).isEmpty();
}

} // namespace

// Runs in two halves. With a wait configured, this method only arms the timer and returns, and
// onReconnectTimer makes the connection later; with a wait of "0" it connects here. Both halves
// pass through rotateForReconnect before SetConnectedState(true). The step number goes into the
// log entry, so "AttemptReconnect:5" points at the reading of the wait or the arming of the timer.
void clsServer::AttemptReconnect()
{
    int step = 1;
    try {
        if (ReadKey(reconnectMainIni(), Ini::Main::ReconnectServer) != QLatin1String("1"))
            return;
        step = 2;
        // Counted before the limit is tested. With a limit of 3, calls one to three go on, and the
        // fourth finds 3 < 4 and stops, reporting 4 - 1 = 3 attempts. Nothing in this method sets
        // the count back.
        ++m_reconnectCount;
        step = 3;
        if (toLong(ReadKey(reconnectMainIni(), Ini::Main::ReconnectTries)) < m_reconnectCount) {
            raiseMessage(QStringLiteral("* Re-connect tries exceeded ") + QString::number(m_reconnectCount - 1) +
                         QStringLiteral(" attempts"));
            return;
        }
        step = 4;
        raiseMessage(QStringLiteral("* Attempting to re-connect to ") + m_settings[0]);
        step = 5;
        const QString seconds = ReadKey(reconnectMainIni(), Ini::Main::ReconnectSeconds);
        // Only the exact text "0" skips the timer. Another spelling of zero, such as "0.0", takes
        // the timer path and is raised to 1 ms below.
        if (seconds != QLatin1String("0")) {
            const auto value = IniDouble(seconds);
            if (!value)
                typeMismatch();
            raiseMessage(QStringLiteral("* Waiting ") + seconds + QStringLiteral(" second(s) to re-connect - (") +
                         QString::number(m_reconnectCount) + QStringLiteral(" tries)"));
            // The timer is made on first need, as a child of this connection, and then reused, so
            // the signal is connected once and each wait fires one time. An existing timer is
            // stopped before its interval changes, which drops a wait still running.
            if (!m_serverReconnect) {
                m_serverReconnect = new CLiteTimer(this);
                m_serverReconnect->setRepetitions(1);
                connect(m_serverReconnect, &CLiteTimer::Timer, this, &clsServer::onReconnectTimer);
            } else {
                m_serverReconnect->setEnabled(false);
            }
            // Fractions of a second are kept: "2.5" gives 2500 ms. The clamp comes before the
            // cast, so that a huge value becomes 86,400,000 ms (one day), which fits an int, and a
            // zero or negative one becomes 1 ms.
            const double ms = std::nearbyint(*value * 1000.0);
            m_serverReconnect->setInterval(int(std::clamp(ms, 1.0, 24.0 * 3600 * 1000)));
            m_serverReconnect->setEnabled(true);
            return;
        }
        step = 6;
        if (m_connectedState != 0)
            return;
        raiseMessage(QStringLiteral("* Re-connecting right away"));
        // Indexes of 1000 and above have no favourite icon to update and never rotate; they
        // connect again with the settings they already hold.
        if (m_listIndex < 1000) {
            if (m_parserWindows)
                m_parserWindows->FavoriteIcon(m_listIndex, 2);
            if (!rotateForReconnect())
                return;
        }
        step = 7;
        SetConnectedState(true);
    } catch (const RuntimeError &e) {
        LogError(ReconnectModule, QStringLiteral("AttemptReconnect:%1").arg(step), e.number(), e.text());
    } catch (const std::exception &e) {
        LogError(ReconnectModule, QStringLiteral("AttemptReconnect:%1").arg(step), 0, QString::fromUtf8(e.what()));
    }
}

// True means "go on and connect", whether or not the server changed; false means that no next
// server could be had and the attempt ends. The first attempt (count 1) stays with the same
// server, and the move to another begins with the second, for entries whose server name is a
// network group.
bool clsServer::rotateForReconnect()
{
    if (m_reconnectCount <= 1)
        return true;
    const std::optional<ServerEntryRoad> entry = entryRoad();
    if (!entry || !namesNetwork(entry->Server_Name))
        return true;
    m_rotatedForReconnect = true;
    const QString next = FindNextServer();
    if (next.isEmpty())
        return false;
    applyHostPort(next);
    return true;
}

void clsServer::onReconnectTimer()
{
    BusyGuard busy(this);
    Guarded(ReconnectModule, QStringLiteral("ServerReconnect_Timer"), [&] {
        // Things may have changed during the wait, so everything is checked again: the connection
        // may be up by now, CloseFinally may have set m_stopReconnect, or the program may be
        // shutting down.
        m_serverReconnect->setEnabled(false);
        if (m_connectedState != 0 || m_stopReconnect || (m_parserWindows && m_parserWindows->ShuttingDown()))
            return;
        const auto &registry = program().Connections;
        // The stop request is read from the connection registered under this key. If the registry
        // no longer has one there, the attempt is dropped without a message.
        clsServer *registered = registry ? registry->Server(m_collectionKey) : nullptr;
        if (!registered)
            return;
        if (registered->StopReconnect()) {
            if (m_listIndex < 1000 && m_parserWindows)
                m_parserWindows->FavoriteIcon(m_listIndex, 1);
            raiseMessage(QStringLiteral("* Stopped re-connect"));
            return;
        }
        if (m_listIndex < 1000) {
            if (m_parserWindows)
                m_parserWindows->FavoriteIcon(m_listIndex, 2);
            if (!rotateForReconnect())
                return;
        }
        raiseMessage(QStringLiteral("* Re-connecting after wait"));
        SetConnectedState(true);
    });
}

// Returns "address:port" (with "+" before a TLS port), or an empty string when the group has no
// servers or an error was logged; rotateForReconnect then gives up the attempt.
QString clsServer::FindNextServer()
{
    try {
        const std::optional<ServerEntryRoad> entry = entryRoad();
        const QString name = entry ? entry->Server_Name : QString();
        const QList<NetworkServer> rows = ReadNetworkServers(ServerListPath(), name);
        if (rows.isEmpty()) {
            raiseMessage(QStringLiteral("* ") + name + QStringLiteral(" can not be found in the Network list"));
            return QString();
        }
        // Entries outside the servers file keep their place in memory only.
        const bool inFile = IsFavoriteListIndex(m_listIndex);
        // Positions count from 1. With three rows, a stored 1 leads to row 2, and a stored 3 gives
        // 4, which wraps to 1. The same test catches a list that has become shorter. The sum is
        // 64-bit, so even the largest stored number can't overflow.
        qint64 n = qint64(inFile ? ReadLastGoodServer(m_listIndex) : m_lastGoodServer) + 1;
        if (n < 1 || n > rows.size())
            n = 1;
        const NetworkServer &row = rows.at(n - 1);
        const QString result = row.address + QLatin1Char(':') + row.portText();
        raiseMessage(QStringLiteral("* Connecting to Next server in Network Group"));
        // Stored before the connection is tried, so a server that fails is passed over next time
        // instead of being chosen again.
        if (inFile)
            WriteLastGoodServer(m_listIndex, qint32(n));
        else
            m_lastGoodServer = qint32(n);
        return result;
    } catch (const RuntimeError &e) {
        LogError(ReconnectModule, QStringLiteral("FindNextServer"), e.number(), e.text());
    } catch (const std::exception &e) {
        LogError(ReconnectModule, QStringLiteral("FindNextServer"), 0, QString::fromUtf8(e.what()));
    }
    return QString();
}

bool clsServer::CloseFinally(const QString &quitLine, int waitMs)
{
    BusyGuard busy(this);
    // Set before anything else, so that a reconnect wait still running ends in onReconnectTimer
    // without connecting.
    m_stopReconnect = true;
    if (m_connectedState == 1 || m_connectedState == 2) {
        SetConnectedState(false);
        return true;
    }
    if (m_connectedState != 3)
        return true;
    m_closeFinal = true;
    // Cleared here and read again after the waits below; the return value for a connection in
    // state 3 rests on it.
    m_finallyClosed = false;
    if (SocketIsConnected()) {
        // Cutting at the first line break keeps the quit text to one protocol line, whatever it
        // holds.
        m_stream->write(CutAtLineBreak(quitLine).toUtf8() + "\r\n");
        // Bounded: a server that stopped reading must not hold the program.
        const QDeadlineTimer deadline(waitMs);
        while (!m_finallyClosed && !deadline.hasExpired() && SocketIsConnected()) {
            // Also returns false once nothing is left to write, which is the usual way out of the
            // loop. The time may run out between the loop's test and this call, hence the minimum
            // of 1 ms.
            if (!m_stream->waitForBytesWritten(int(qMax<qint64>(1, deadline.remainingTime()))))
                break;
        }
        // What the server sent meanwhile is read, so the close is a clean
        // one; its lines are handed on with what waits (endConnection).
        const QPointer<clsServer> self(this);
        // Handling what is read can delete this object. The QPointer notices that, and no member
        // may be touched afterwards.
        readAllIntoBacklog();
        if (!self)
            return false;
        if (SocketIsConnected())
            m_stream->disconnectFromHost();
    }
    // Taken before the forced close below, so the result tells whether the close had completed by
    // itself.
    const bool sent = m_finallyClosed;
    if (m_connectedState != 0)
        SetConnectedState(false);
    return sent;
}
