// Strict transport security policies kept in velmora.ini, per host.
#include "connection/stores/StsPolicies.h"

#include <QStringList>
#include <algorithm>

#include "core/IniHelpers.h"
#include "core/Program.h"
#include "platform/IniFile.h"

namespace {

const QString StsSection = QStringLiteral("STS Policies");

// The host as a key, or "" for a text no host name or address looks like
// (nothing else can become a key or a section of the file).
QString stsKey(const QString &host)
{
    // An empty result means both a blank host and a refused one, so callers have one test for
    // either. A refused character voids the whole host instead of being dropped, since "a=b"
    // turned into "ab" would name another host.
    const QString key = host.trimmed().toLower();
    for (const QChar c : key) {
        const bool ok = (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
                        c == QLatin1Char('.') || c == QLatin1Char('-') || c == QLatin1Char(':') || c == QLatin1Char('_');
        if (!ok)
            return QString();
    }
    return key;
}

} // namespace

namespace StsPolicies {

std::optional<Value> Parse(QStringView value)
{
    Value out;
    // Items are not trimmed, so " port=1" is an unknown key and is passed over. A key without "="
    // gets an empty text, which makes a bare "port" or "duration" fail the whole value. A repeated
    // key overwrites the earlier one.
    for (QStringView item : value.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const qsizetype eq = item.indexOf(QLatin1Char('='));
        const QStringView key = eq < 0 ? item : item.left(eq);
        const QStringView text = eq < 0 ? QStringView() : item.mid(eq + 1);
        bool ok = false;
        if (key == u"port") {
            const uint port = text.toUInt(&ok);
            if (!ok || port < 1 || port > 65535)
                return std::nullopt;
            out.port = quint16(port);
        } else if (key == u"duration") {
            // Once the text is known to be ASCII digits only, toLongLong can fail only by
            // overflow; that is why a failure below may be read as MaxDuration. Signs are refused
            // here, so "-5" is no duration.
            if (text.isEmpty() || !std::all_of(text.begin(), text.end(), [](QChar c) { return c.isDigit() && c.unicode() < 128; }))
                return std::nullopt;
            const qint64 seconds = text.toLongLong(&ok);
            // Digits beyond any number are as long as can be kept.
            out.duration = ok ? std::min(seconds, MaxDuration) : MaxDuration;
        }
    }
    return out;
}

namespace {

struct StoredPolicy {
    QString key;
    Policy policy;
};

std::optional<Policy> readPolicy(const QString &stored)
{
    // value(n) gives an empty text past the end, so "6697" alone fails on its expiry.
    // "6697,1800000000" passes with duration 0, while a third part that is present must be a
    // number.
    const QStringList parts = stored.split(QLatin1Char(','));
    bool portOk = false, expiryOk = false, durationOk = false;
    const uint port = parts.value(0).toUInt(&portOk);
    const qint64 expiry = parts.value(1).toLongLong(&expiryOk);
    const qint64 duration = parts.size() > 2 ? parts.value(2).toLongLong(&durationOk) : 0;
    if (!portOk || !expiryOk || port < 1 || port > 65535 || (parts.size() > 2 && !durationOk))
        return std::nullopt;
    return Policy{quint16(port), expiry, std::clamp<qint64>(duration, 0, MaxDuration)};
}

QString policyText(const Policy &p)
{
    // The field order has to match readPolicy. Store also compares two policies by this text.
    return QStringLiteral("%1,%2,%3").arg(p.port).arg(p.expiresAt).arg(p.duration);
}

// Every "key=value" line of the section, as stored.
QList<StoredPolicy> readStoredPolicies(const QString &path)
{
    QList<StoredPolicy> out;
    const QString section = ReadINISection(path, StsSection);
    for (QStringView line : QStringView(section).split(QChar(0), Qt::SkipEmptyParts)) {
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq <= 0)
            continue;
        StoredPolicy s;
        s.key = line.left(eq).trimmed().toString();
        const std::optional<Policy> p = readPolicy(line.mid(eq + 1).trimmed().toString());
        // An unreadable policy keeps its key and gets expiry 0, so it still counts as an entry and
        // sorts ahead of policies with a later expiry.
        s.policy = p.value_or(Policy{});
        out << s;
    }
    return out;
}

} // namespace

std::optional<Policy> Find(const QString &host, qint64 now)
{
    const QString path = program().MainIniPath;
    const QString key = stsKey(host);
    if (path.isEmpty() || key.isEmpty())
        return std::nullopt;
    const QString stored = ReadINI(path, StsSection, key, QString());
    if (stored.isEmpty())
        return std::nullopt;
    const std::optional<Policy> p = readPolicy(stored);
    // A policy whose expiry equals now has already run out. Unreadable text is removed in the same
    // way, so a look-up can write the file.
    if (!p || p->expiresAt <= now) {
        WriteINI(path, StsSection, key, std::nullopt);
        return std::nullopt;
    }
    return p;
}

bool Store(const QString &host, quint16 port, qint64 duration, qint64 now, bool reschedule)
{
    const QString path = program().MainIniPath;
    const QString key = stsKey(host);
    if (path.isEmpty() || key.isEmpty())
        return false;
    // The raw text is kept beside the parsed policy: a broken entry has text but no policy, so it
    // can still be removed or overwritten and does not count as a new host at the bound.
    const QString storedText = ReadINI(path, StsSection, key, QString());
    const std::optional<Policy> stored = storedText.isEmpty() ? std::nullopt : readPolicy(storedText);
    if (duration <= 0 || port == 0) {
        if (storedText.isEmpty())
            return false;
        return WriteINI(path, StsSection, key, std::nullopt);
    }
    duration = std::min(duration, MaxDuration);
    // With now 1000 and duration 60 the expiry is 1060. A negative now counts as 0.
    const Policy wanted{port, std::max<qint64>(now, 0) + duration, duration};
    // If "6697,1060,60" is stored and the same policy comes at 1030, the old expiry stays; with
    // reschedule it becomes "6697,1090,60". The text comparison after this catches a reschedule
    // within the same second, which would change nothing.
    if (stored && stored->port == wanted.port && stored->duration == wanted.duration && !reschedule)
        return false;
    if (stored && policyText(*stored) == policyText(wanted))
        return false;
    // A new host at the bound: room is made by the policy that runs out
    // first (a broken or run out one before any). The keys were counted by
    // the read above; every policy is read only at the bound.
    if (storedText.isEmpty() && IniFile::keyNames(path, StsSection).size() >= MaxPolicies) {
        QList<StoredPolicy> all = readStoredPolicies(path);
        std::sort(all.begin(), all.end(),
                  [](const StoredPolicy &a, const StoredPolicy &b) { return a.policy.expiresAt < b.policy.expiresAt; });
        QStringList lines;
        // With 256 entries the loop starts at 1, so 255 stay and the new one makes 256; a file
        // that holds 300 starts at 45 and ends at 256 too. The section is written back in order of
        // expiry.
        for (qsizetype i = std::max<qsizetype>(0, all.size() - MaxPolicies + 1); i < all.size(); ++i)
            lines << all[i].key + QLatin1Char('=') + policyText(all[i].policy);
        lines << key + QLatin1Char('=') + policyText(wanted);
        return WriteINISection(path, StsSection, lines.join(QChar(0)));
    }
    return WriteINI(path, StsSection, key, policyText(wanted));
}

int Count()
{
    // Policies that ran out or cannot be read are counted too, as long as they are in the file.
    const QString path = program().MainIniPath;
    return path.isEmpty() ? 0 : int(readStoredPolicies(path).size());
}

} // namespace StsPolicies
