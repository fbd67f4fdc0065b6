#pragma once
// Reading what a proxy answers during the hand-shake. Each reader looks at
// the bytes received so far (from the start of the answer it waits for) and
// says whether more must come, whether the answer is complete (and how many
// bytes it took: what follows belongs to the next step or to the IRC
// stream), or whether the proxy refused.

#include <QByteArray>
#include <QString>

struct ProxyReply {
    enum Kind { NeedMore, Done, Failed };
    Kind kind = NeedMore;
    qsizetype consumed = 0; // Done: length of the answer
    quint8 value = 0;       // SOCKS 5 method choice: the chosen method
    QString reason;         // Failed: one line for the user
    // Failed: the proxy itself refused, and asking again gets the same
    // answer.
    bool refused = false;

    static ProxyReply needMore() { return {}; }
    static ProxyReply done(qsizetype consumed, quint8 value = 0) { return {Done, consumed, value, QString(), false}; }
    static ProxyReply failed(const QString &reason) { return {Failed, 0, 0, reason, false}; }
};

// An HTTP proxy's answer to CONNECT: the status line and headers up to the
// empty line; any 2xx status is success. A 4xx, or "PROXY ERROR" anywhere in
// what came, is the proxy's refusal.
ProxyReply ReadHttpConnectReply(const QByteArray &bytes);
// SOCKS 5 method choice (two bytes); value is the chosen method, 0 or 2
// (refusal, 0xFF, and other methods fail).
ProxyReply ReadSocks5MethodReply(const QByteArray &bytes);
// SOCKS 5 user name / password status (two bytes).
ProxyReply ReadSocks5AuthReply(const QByteArray &bytes);
// SOCKS 5 reply to CONNECT, with its bound address of any type.
ProxyReply ReadSocks5ConnectReply(const QByteArray &bytes);
// SOCKS 4 reply (eight bytes); 90 is success.
ProxyReply ReadSocks4Reply(const QByteArray &bytes);

// Longest HTTP answer head accepted: a longer one is no proxy talking.
inline constexpr qsizetype MaxProxyReplyHead = 16 * 1024;
