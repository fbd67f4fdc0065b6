// Reading a proxy's answers during its hand-shake (HTTP CONNECT, SOCKS 4 and 5).
#include "connection/road/ProxyReplies.h"

#include <QList>

namespace {

// Bytes from a peer, shown in one line and cut short: printable ASCII as it
// stands, every other byte (a control, a byte of no text) as \xNN, and a
// backslash doubled, so what is shown is what came.
QString printable(const QByteArray &bytes)
{
    static const char hex[] = "0123456789ABCDEF";
    const QByteArray shown = bytes.left(200).trimmed();
    QString out;
    out.reserve(shown.size());
    for (char ch : shown) {
        const auto b = quint8(ch);
        if (b == '\\')
            out.append(QLatin1String("\\\\"));
        else if (b >= 0x20 && b < 0x7f)
            out.append(QLatin1Char(char(b)));
        else
            out.append(QLatin1String("\\x")).append(QLatin1Char(hex[b >> 4])).append(QLatin1Char(hex[b & 15]));
    }
    return out;
}

QString socks5Reason(quint8 code)
{
    switch (code) {
    case 1: return QStringLiteral("general SOCKS server failure");
    case 2: return QStringLiteral("connection not allowed by ruleset");
    case 3: return QStringLiteral("network unreachable");
    case 4: return QStringLiteral("host unreachable");
    case 5: return QStringLiteral("connection refused");
    case 6: return QStringLiteral("TTL expired");
    case 7: return QStringLiteral("command not supported");
    case 8: return QStringLiteral("address type not supported");
    default: return QStringLiteral("SOCKS 5 reply %1").arg(code);
    }
}

QString socks4Reason(quint8 code)
{
    switch (code) {
    case 91: return QStringLiteral("request rejected or failed");
    case 92: return QStringLiteral("request rejected: no ident service on the client");
    case 93: return QStringLiteral("request rejected: ident user mismatch");
    default: return QStringLiteral("SOCKS 4 reply %1").arg(code);
    }
}

} // namespace

ProxyReply ReadHttpConnectReply(const QByteArray &b)
{
    const qsizetype probe = qMin<qsizetype>(4, b.size());
    // A reply that is no HTTP ends the connect at once, shown: nothing after
    // it on this connection can be the proxy's answer, and waiting would end
    // at the time-out with nothing said.
    if (qstrnicmp(b.constData(), "HTTP", size_t(probe)) != 0) {
        const qsizetype lf = b.indexOf('\n');
        return ProxyReply::failed(QStringLiteral("not an HTTP reply: ") + printable(lf < 0 ? b : b.left(lf)));
    }
    qsizetype end = b.indexOf("\r\n\r\n");
    qsizetype headLength = end < 0 ? -1 : end + 4;
    const qsizetype bare = b.indexOf("\n\n");
    if (bare >= 0 && (headLength < 0 || bare + 2 < headLength))
        headLength = bare + 2;
    if (headLength < 0) {
        if (b.size() > MaxProxyReplyHead)
            return ProxyReply::failed(QStringLiteral("the proxy's reply has no end"));
        return ProxyReply::needMore();
    }
    const QByteArray head = b.left(headLength);
    const qsizetype lf = head.indexOf('\n');
    const QByteArray statusLine = head.left(lf).trimmed();
    const QList<QByteArray> words = statusLine.split(' ');
    bool ok = false;
    const int code = words.size() >= 2 ? words.at(1).toInt(&ok) : 0;
    const bool success = ok && code >= 200 && code <= 299;
    // Behind a refusal's head comes the proxy's page, where its "Proxy
    // Error" may stand rather than in the status line; behind a success's
    // head comes the IRC server, whose words are none of the proxy's.
    const bool proxyError = (success ? head : b).toUpper().contains("PROXY ERROR");
    if (!success || proxyError) {
        ProxyReply r = ProxyReply::failed(printable(statusLine));
        // A 4xx says this client or this request is not let through, and the
        // proxy's own "PROXY ERROR" says it will not go on: the same proxy
        // answers a new attempt the same way. A 5xx alone says the proxy
        // could not reach the server, which a later attempt may.
        r.refused = proxyError || (ok && code >= 400 && code <= 499);
        return r;
    }
    return ProxyReply::done(headLength);
}

ProxyReply ReadSocks5MethodReply(const QByteArray &b)
{
    if (b.size() < 2)
        return ProxyReply::needMore();
    if (quint8(b.at(0)) != 5)
        return ProxyReply::failed(QStringLiteral("not a SOCKS 5 reply"));
    const quint8 method = quint8(b.at(1));
    if (method == 0 || method == 2)
        return ProxyReply::done(2, method);
    return ProxyReply::failed(QStringLiteral("the proxy accepts none of the offered authentication methods"));
}

ProxyReply ReadSocks5AuthReply(const QByteArray &b)
{
    if (b.size() < 2)
        return ProxyReply::needMore();
    if (quint8(b.at(1)) != 0)
        return ProxyReply::failed(QStringLiteral("the proxy refused the user name or password"));
    return ProxyReply::done(2);
}

ProxyReply ReadSocks5ConnectReply(const QByteArray &b)
{
    if (b.size() < 2)
        return ProxyReply::needMore();
    if (quint8(b.at(0)) != 5)
        return ProxyReply::failed(QStringLiteral("not a SOCKS 5 reply"));
    if (quint8(b.at(1)) != 0)
        return ProxyReply::failed(socks5Reason(quint8(b.at(1))));
    if (b.size() < 5)
        return ProxyReply::needMore();
    qsizetype address = 0;
    switch (quint8(b.at(3))) {
    case 1: address = 4; break;
    case 3: address = 1 + quint8(b.at(4)); break;
    case 4: address = 16; break;
    default: return ProxyReply::failed(QStringLiteral("unknown address type in the SOCKS 5 reply"));
    }
    const qsizetype total = 4 + address + 2;
    if (b.size() < total)
        return ProxyReply::needMore();
    return ProxyReply::done(total);
}

ProxyReply ReadSocks4Reply(const QByteArray &b)
{
    if (b.size() < 8)
        return ProxyReply::needMore();
    const quint8 code = quint8(b.at(1));
    if (code != 90)
        return ProxyReply::failed(socks4Reason(code));
    return ProxyReply::done(8);
}
