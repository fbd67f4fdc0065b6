/*
 * Reads typed text as a number and narrows numbers to 16 bits; unreadable text gives nullopt,
 * while a value that does not fit throws.
 */
#include "commands/NumberText.h"

#include <cmath>

#include "core/ErrorLog.h"

std::optional<double> NumericValue(const QString &text)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return std::nullopt;
    if (t.startsWith(QLatin1String("&H"), Qt::CaseInsensitive)) {
        bool ok = false;
        const qlonglong v = t.mid(2).toLongLong(&ok, 16);
        if (!ok)
            return std::nullopt;
        return double(v);
    }
    bool ok = false;
    const double v = t.toDouble(&ok);
    if (!ok || !std::isfinite(v))
        return std::nullopt;
    return v;
}

qint16 ToInteger16(double value)
{
    const double rounded = std::nearbyint(value); // the default mode rounds halves to even
    // Written as a negated range test so that NaN, which fails every comparison, throws too.
    if (!(rounded >= -32768.0 && rounded <= 32767.0))
        throw RuntimeError(6, QStringLiteral("Overflow"));
    return qint16(rounded);
}
