#pragma once
// Strict transport security: the policies servers gave over TLS with their
// "sts" capability, one per host name: the TLS port and when the policy runs
// out. While one is in force, a plain connect to that host goes over TLS to
// that port. Kept in the main settings file, section [STS Policies]: the key
// is the host name in lower case, the value "port,expiry,duration" (expiry in
// seconds since 1970 UTC; the duration lets a closing connection push the
// expiry on; "port,expiry" of older files still counts). At most MaxPolicies
// are kept: a new one pushes out the policy that runs out first.

#include <QString>
#include <QStringView>
#include <optional>

namespace StsPolicies {

struct Policy {
    quint16 port = 0;
    qint64 expiresAt = 0;
    qint64 duration = 0; // 0: not known (an older file)
};

// Durations are cut to this (about 100 years), so no expiry overflows.
constexpr qint64 MaxDuration = qint64(100) * 366 * 24 * 3600;
constexpr int MaxPolicies = 256;

// The "sts" value: "port=N", "duration=D" and other keys ("preload"), comma
// separated, in any order. A port outside 1 to 65535, or a duration that is
// no whole number of seconds, makes it unusable (nullopt); a duration over
// MaxDuration (however many digits) is cut to it.
struct Value {
    std::optional<quint16> port;
    std::optional<qint64> duration;
};
std::optional<Value> Parse(QStringView value);

// The policy in force for host at now (seconds since 1970), or none; a
// policy that ran out is removed.
std::optional<Policy> Find(const QString &host, qint64 now);
// Keeps the policy of host for duration seconds from now; 0 removes it.
// The file is written only when that changes the stored policy: its port or
// duration (or its presence), or, with reschedule, its expiry. Returns true
// when the file was written.
bool Store(const QString &host, quint16 port, qint64 duration, qint64 now, bool reschedule = false);
// The number of policies in the file (tests).
int Count();

} // namespace StsPolicies
