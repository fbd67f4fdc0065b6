#pragma once
// Strict transport security: the policies servers gave over TLS with their
// "sts" capability, one per host name: the TLS port and when the policy runs
// out. While one is in force, a plain connect to that host goes over TLS to
// that port. Kept in the main settings file, section [STS Policies]: the key
// is the host name in lower case, the value "port,expiry" (expiry in seconds
// since 1970 UTC).

#include <QString>
#include <QStringView>
#include <optional>

namespace StsPolicies {

struct Policy {
    quint16 port = 0;
    qint64 expiresAt = 0;
};

// The "sts" value: "port=N", "duration=D" and other keys ("preload"), comma
// separated, in any order. A port outside 1 to 65535, or a duration that is
// no whole number of seconds, makes it unusable (nullopt).
struct Value {
    std::optional<quint16> port;
    std::optional<qint64> duration;
};
std::optional<Value> Parse(QStringView value);

// The policy in force for host at now (seconds since 1970), or none; a
// policy that ran out is removed.
std::optional<Policy> Find(const QString &host, qint64 now);
// Keeps the policy of host for duration seconds from now; 0 removes it.
void Store(const QString &host, quint16 port, qint64 duration, qint64 now);

} // namespace StsPolicies
