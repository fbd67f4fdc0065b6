/*
 * Turns a member's rank flags into what the nick list shows and sorts by. PrefixesOf gets the
 * characters that depend on the server, PrefixOf picks one prefix from the flags, and RowText puts
 * it before the nick. ColorSlotOfText and RankOfText then look only at the first character of that
 * text, so a new prefix needs an entry in both, or it counts as no rank. Nothing here keeps state
 * between calls.
 */
#include "windows/NickRank.h"

#include "connection/server/clsServer.h"
#include "windows/colUserList.h"

namespace NickRank {

ServerPrefixes PrefixesOf(const clsServer *server)
{
    ServerPrefixes p;
    if (!server)
        return p;
    if (const auto *table = server->Tables().prefixModes()) {
        for (const ServerTables::PrefixEntry &e : *table) {
            // A mode a shown as "&" is passed over, and superOp keeps its "!".
            if (e.letter == QLatin1Char('q') && !e.prefix.isNull())
                p.owner = QString(e.prefix);
            else if (e.letter == QLatin1Char('a') && e.prefix == QLatin1Char('!'))
                p.superOp = QString(e.prefix);
        }
    }
    return p;
}

// The order of the tests is the order of rank: a member both opped and voiced gets "@" alone.
QString PrefixOf(const clsUser &u, const ServerPrefixes &p)
{
    if (u.Sopped)
        return p.superOp;
    if (u.owner)
        return p.owner;
    if (u.OwnerIRCx)
        return QStringLiteral(".");
    if (u.Admin)
        return QStringLiteral("&");
    if (u.Opped)
        return QStringLiteral("@");
    if (u.HalfOpped)
        return QStringLiteral("%");
    if (u.Voiced)
        return QStringLiteral("+");
    if (u.UserMode)
        return QStringLiteral("-");
    return QString();
}

QString RowText(const clsUser &u, const ServerPrefixes &p, bool sorted)
{
    if (!sorted)
        return u.Nick_Name;
    const QString prefix = PrefixOf(u, p);
    return prefix.isEmpty() ? u.Nick_Name : prefix + QLatin1Char(' ') + u.Nick_Name;
}

QString HostText(const clsUser &u, bool noUserHost)
{
    if (noUserHost || !u.HasIdent())
        return QString();
    return u.Address();
}

QString ModeText(const clsUser &u, const ServerPrefixes &p)
{
    QString s;
    if (u.Sopped)
        s += p.superOp;
    if (u.owner)
        s += p.owner;
    if (u.OwnerIRCx)
        s += QLatin1Char('.');
    if (u.Admin)
        s += QLatin1Char('&');
    if (u.Opped)
        s += QLatin1Char('@');
    if (u.HalfOpped)
        s += QLatin1Char('%');
    if (u.Voiced)
        s += QLatin1Char('+');
    if (u.UserMode)
        s += QLatin1Char('-');
    return s;
}

// The numbers are positions in the program's ColorSlots, where the model looks up the colour.
int ColorSlotOfText(const QString &text)
{
    if (text.isEmpty())
        return 24;
    switch (text[0].unicode()) {
    case '!':
        return 58;
    case '~':
    case '.':
    case '*':
        return 57;
    case '&':
        return 56;
    case '@':
        return 27;
    case '%':
        return 26;
    case '+':
    case '-':
        return 25;
    default:
        return 24;
    }
}

// Tests in the same order as PrefixOf. With the default prefixes a rank gets the same slot here as
// in ColorSlotOfText, so switching the sorting leaves colours as they were; change both together.
int ColorSlotOfFlags(const clsUser &u)
{
    if (u.Sopped)
        return 58;
    if (u.owner || u.OwnerIRCx)
        return 57;
    if (u.Admin)
        return 56;
    if (u.Opped)
        return 27;
    if (u.HalfOpped)
        return 26;
    if (u.Voiced || u.UserMode)
        return 25;
    return 24;
}

// Lower sorts first, from 0 to 9: "@ Ann" gives 5, while "Ann" and an empty text give 9, the
// length of the order string.
int RankOfText(const QString &text)
{
    static const QString order = QStringLiteral("*!~.&@%+-");
    if (text.isEmpty())
        return int(order.size());
    const qsizetype i = order.indexOf(text[0]);
    return i < 0 ? int(order.size()) : int(i);
}

} // namespace NickRank
