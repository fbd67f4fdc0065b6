/*
 * Parses a server's "sts" value and keeps the resulting policies in the main settings file.
 * Storing and finding build the key with the same helper, so letter case and outer blanks of a
 * host do not matter. The caller supplies the current time to both: Store turns a duration into an
 * absolute expiry, and Find compares against it and erases entries that are spent or malformed.
 */
#include "connection/StsPolicies.h"

#include <QStringList>

#include "core/IniHelpers.h"
#include "core/Program.h"

namespace {

const QString StsSection = QStringLiteral("STS Policies");

// The host as a key, or "" for a text no host name or address looks like
// (nothing else can become a key or a section of the file).
QString stsKey(const QString &host)
{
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
    // "port=6697,duration=300,preload" sets both fields and ignores the last key. A field that was
    // not named stays empty, so the caller can tell a missing duration from 0; a repeated key
    // overwrites the earlier one.
    for (QStringView item : value.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const qsizetype eq = item.indexOf(QLatin1Char('='));
        const QStringView key = eq < 0 ? item : item.left(eq);
        // A bare "port" or "duration" gets an empty text, which fails the number conversion and
        // rejects the whole value.
        const QStringView text = eq < 0 ? QStringView() : item.mid(eq + 1);
        bool ok = false;
        if (key == u"port") {
            const uint port = text.toUInt(&ok);
            if (!ok || port < 1 || port > 65535)
                return std::nullopt;
            out.port = quint16(port);
        } else if (key == u"duration") {
            const qint64 seconds = text.toLongLong(&ok);
            if (!ok || seconds < 0)
                return std::nullopt;
            out.duration = seconds;
        }
    }
    return out;
}

std::optional<Policy> Find(const QString &host, qint64 now)
{
    const QString path = program().MainIniPath;
    const QString key = stsKey(host);
    if (path.isEmpty() || key.isEmpty())
        return std::nullopt;
    const QString stored = ReadINI(path, StsSection, key, QString());
    if (stored.isEmpty())
        return std::nullopt;
    const QStringList parts = stored.split(QLatin1Char(','));
    bool portOk = false, expiryOk = false;
    // value() gives an empty string for a missing part, so a stored "6697" without an expiry fails
    // to convert instead of reading past the list.
    const uint port = parts.value(0).toUInt(&portOk);
    const qint64 expiry = parts.value(1).toLongLong(&expiryOk);
    if (!portOk || !expiryOk || port < 1 || port > 65535 || expiry <= now) {
        WriteINI(path, StsSection, key, std::nullopt);
        return std::nullopt;
    }
    return Policy{quint16(port), expiry};
}

void Store(const QString &host, quint16 port, qint64 duration, qint64 now)
{
    const QString path = program().MainIniPath;
    const QString key = stsKey(host);
    if (path.isEmpty() || key.isEmpty())
        return;
    // A port of 0 removes the entry as well, since Find would reject it anyway.
    if (duration <= 0 || port == 0) {
        WriteINI(path, StsSection, key, std::nullopt);
        return;
    }
    // Port 6697 for 300 seconds from 1000 is stored as "6697,1300"; Find still returns it at 1299
    // and removes it at 1300.
    WriteINI(path, StsSection, key, QStringLiteral("%1,%2").arg(port).arg(now + duration));
}

} // namespace StsPolicies
