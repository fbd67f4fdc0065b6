/*
 * Splits version texts into numbers and compares them. CompareVersions() and
 * InstalledVersionArgument() both rest on VersionParts(), which returns at least one number, so
 * even an empty text counts as version 0.
 */
#include "updater/UpdateVersion.h"

#include <algorithm>

QList<qint64> VersionParts(const QString &text)
{
    QList<qint64> parts;
    int i = 0;
    while (i < text.size() && text.at(i) == QLatin1Char(' '))
        ++i;
    while (i < text.size() && text.at(i).isDigit()) {
        qint64 value = 0;
        while (i < text.size() && text.at(i).isDigit()) {
            // Absurdly long numbers saturate instead of overflowing.
            value = std::min<qint64>(value * 10 + text.at(i).digitValue(), qint64(1) << 40);
            ++i;
        }
        parts.append(value);
        // The dot is passed only when a digit follows: "5.50." ends after 5 and 50.
        if (i + 1 < text.size() && text.at(i) == QLatin1Char('.') && text.at(i + 1).isDigit())
            ++i;
        else
            break;
    }
    if (parts.isEmpty())
        parts.append(0);
    return parts;
}

int CompareVersions(const QString &a, const QString &b)
{
    const QList<qint64> x = VersionParts(a), y = VersionParts(b);
    for (qsizetype i = 0; i < std::max(x.size(), y.size()); ++i) {
        const qint64 l = i < x.size() ? x.at(i) : 0;
        const qint64 r = i < y.size() ? y.at(i) : 0;
        if (l != r)
            return l < r ? -1 : 1;
    }
    return 0;
}

QString InstalledVersionArgument(const QString &commandLine)
{
    const QString version = commandLine.section(QLatin1Char(','), 0, 0).trimmed();
    const QList<qint64> parts = VersionParts(version);
    // "0.0,x" yields parts 0 and 0 and so an empty text; "0.5" has a part above zero and is kept.
    if (std::all_of(parts.begin(), parts.end(), [](qint64 p) { return p == 0; }))
        return QString();
    return version;
}

QString NormaliseFileVersion(const QString &fileVersion)
{
    // "5.05.0001" keeps "5.", takes the digit 5 at index 3 and appends 0: "5.50".
    if (fileVersion.size() >= 4 && fileVersion.at(0).isDigit() && fileVersion.at(1) == QLatin1Char('.') &&
        fileVersion.at(2) == QLatin1Char('0') && fileVersion.at(3).isDigit())
        return fileVersion.left(2) + fileVersion.at(3) + QLatin1Char('0');
    return fileVersion;
}
