#include "handlers/DccOfferRules.h"

#include "connection/IgnoreMasks.h"
#include "core/OpenWindows.h"
#include "servers/clsServerSetting.h"

std::optional<quint32> DccOfferNumber(const QString &strIP)
{
    const QString text = strIP.trimmed();
    if (text.isEmpty() || text.size() > 11)
        return std::nullopt;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (!(c.isDigit() && c.unicode() < 128) && !(i == 0 && c == QLatin1Char('-')))
            return std::nullopt;
    }
    bool ok = false;
    const qint64 n = text.toLongLong(&ok);
    if (!ok || n < -2147483648LL || n > 4294967295LL)
        return std::nullopt;
    return quint32(n < 0 ? n + 4294967296LL : n);
}

bool DccAutoTargetAllowed(quint32 address, qint32 port)
{
    if (port < 1024 || port > 65535)
        return false;
    const QHostAddress a(address);
    if (a.isLoopback() || a.isMulticast() || a.isBroadcast() || address == 0)
        return false;
    // 0.0.0.0/8 is "this network": never a peer.
    return (address >> 24) != 0;
}

bool DccAutoListAccepts(const clsServerSetting &entry, const QString &nick, const QString &fullAddress, int *count)
{
    int matches = 0;
    const QString foldedNick = IrcFold(nick);
    const std::u16string full = IrcFold(fullAddress).toStdU16String();
    for (int i = 0; i <= entry.AutoDCCListCount(); ++i) {
        if (!entry.AutoDCCListEnabled(i))
            continue;
        const QString item = entry.AutoDCCListItem(i).trimmed();
        if (item.isEmpty())
            continue;
        const bool mask = item.contains(QLatin1Char('*')) || item.contains(QLatin1Char('?')) ||
                          item.contains(QLatin1Char('!')) || item.contains(QLatin1Char('@'));
        const QString folded = IrcFold(item);
        if (mask ? IgnoreMasks::wildcardMatch(folded.toStdU16String(), full) : folded == foldedNick)
            ++matches;
    }
    if (count)
        *count = matches;
    return matches > 0;
}
