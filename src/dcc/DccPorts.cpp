#include "dcc/DccPorts.h"

#include <algorithm>
#include <cmath>

#include "core/IniHelpers.h"
#include "core/OpenWindows.h"
#include "core/Program.h"
#include "core/SettingsSchema.h"
#include "dcc/clsDccServer.h"
#include "handlers/DccChatLink.h"
#include "handlers/DccFileLink.h"

bool DccPortInUse(qint32 port)
{
    // Every DCC listener counts: chat and file offers and the DCC Server.
    if (const clsDccServer *server = clsDccServer::Current())
        if (server->DccPort == port || server->ListeningPort() == port)
            return true;
    const Program &p = program();
    if (!p.OpenWindows)
        return false;
    // Asked once per port of the range when the chosen one is taken: only
    // the DCC windows are looked at, however many channels are open.
    for (ChildWindow *w : p.OpenWindows->WindowsOf(WindowKind::DccChat))
        if (IDccChatWindow *chat = AsDccChat(w); chat && chat->Port() == port)
            return true;
    for (ChildWindow *w : p.OpenWindows->WindowsOf(WindowKind::DccFile))
        if (IDccFileWindow *file = AsDccFile(w); file && file->Port() == port)
            return true;
    return false;
}

std::optional<qint32> ChooseDccPort(qint32 lo, qint32 hi, double r, const std::function<bool(qint32)> &inUse)
{
    if (hi == lo && inUse(lo))
        return std::nullopt;
    qint64 port = qint64(lo) + qint64(std::floor(r * double(qint64(hi) - qint64(lo))));
    if (inUse(qint32(port))) {
        std::optional<qint64> free;
        for (qint64 candidate = lo; candidate <= hi; ++candidate) {
            if (candidate != port && !inUse(qint32(candidate))) {
                free = candidate;
                break;
            }
        }
        if (!free)
            return std::nullopt;
        port = *free;
    }
    // Port 0, and a range set outside the ports that exist, offer nothing
    // that could listen: told as no free port.
    if (port <= 0 || port > 65535)
        return std::nullopt;
    return qint32(port);
}

std::function<std::optional<qint32>()> DccPortsAfter(qint32 chosen, qint32 lo, qint32 hi,
                                                     std::function<bool(qint32)> inUse)
{
    qint64 next = std::max<qint64>(lo, 1);
    const qint64 end = std::min<qint64>(hi, 65535);
    return [=, inUse = std::move(inUse)]() mutable -> std::optional<qint32> {
        while (next <= end) {
            const auto port = qint32(next++);
            if (port != chosen && !inUse(port))
                return port;
        }
        return std::nullopt;
    };
}

std::function<std::optional<qint32>()> DccPortsAfter(qint32 chosen)
{
    const QString ini = program().MainIniPath;
    const std::optional<qint32> lo = IniLong(ReadKey(ini, Ini::Dcc::DCCPortLo));
    const std::optional<qint32> hi = IniLong(ReadKey(ini, Ini::Dcc::DCCPortHi));
    if (!lo || !hi)
        return [] { return std::optional<qint32>(); };
    return DccPortsAfter(chosen, *lo, *hi, DccPortInUse);
}
