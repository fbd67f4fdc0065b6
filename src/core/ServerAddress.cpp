/*
 * Checks and splits the host and port text of a server box with plain functions that share no
 * state.
 */
#include "core/ServerAddress.h"

bool IsServerPort(const QString &text)
{
    // With five characters at most, toInt cannot overflow; "99999" passes here and fails the range
    // check.
    if (text.isEmpty() || text.size() > 5)
        return false;
    for (const QChar c : text)
        if (c < u'0' || c > u'9')
            return false;
    const int port = text.toInt();
    return port >= 1 && port <= 65535;
}

QString PortAfterTlsChoice(const QString &port, bool tls)
{
    const QString p = port.trimmed();
    if (tls && (p.isEmpty() || p == QLatin1String("6667")))
        return QStringLiteral("6697");
    if (!tls && p == QLatin1String("6697"))
        return QStringLiteral("6667");
    return port;
}

ServerAddress SplitServerAddress(const QString &text)
{
    const QString t = text.trimmed();
    ServerAddress whole{t, QString()};
    if (t.startsWith(u'[')) {
        const qsizetype close = t.indexOf(u']');
        // close is -1 without a closing bracket and 1 for "[]"; neither leaves a host.
        if (close < 2)
            return whole;
        const QString host = t.mid(1, close - 1);
        const QString rest = t.mid(close + 1);
        if (rest.isEmpty())
            return {host, QString()};
        if (rest.startsWith(u':') && IsServerPort(rest.mid(1)))
            return {host, rest.mid(1)};
        // "[::1]:abc" sets badPort, "[::1]abc" does not.
        whole.badPort = rest.startsWith(u':');
        return whole;
    }
    // More than one colon: an IPv6 address written without brackets.
    if (t.count(u':') != 1)
        return whole;
    const qsizetype colon = t.indexOf(u':');
    const QString host = t.left(colon);
    const QString port = t.mid(colon + 1);
    if (host.isEmpty() || !IsServerPort(port)) {
        // "host:" and "host:0" have a bad port; ":6667" has no host and comes back whole without
        // the flag.
        whole.badPort = !host.isEmpty();
        return whole;
    }
    return {host, port};
}

bool MayNameNetwork(const QString &name)
{
    const QString n = name.trimmed();
    // An IPv4 address has a dot, an IPv6 address a colon.
    return !n.isEmpty() && !n.contains(u'.') && !n.contains(u':') &&
           n.compare(QLatin1String("localhost"), Qt::CaseInsensitive) != 0;
}
