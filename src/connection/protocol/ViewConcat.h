#pragma once
// Joining texts with views of a received line. Qt 6.4 joins QString with
// QString only, and the parser works on views: these build the joined string
// once, appending to a temporary in place. They take a QStringView exactly
// (no conversions), so joins of strings keep Qt's own operators. Included by
// the parser's sources only.

#include <QString>
#include <QStringView>
#include <concepts>

template <std::same_as<QStringView> V>
QString operator+(QString &&a, V b)
{
    a.append(b);
    return std::move(a);
}

template <std::same_as<QStringView> V>
QString operator+(const QString &a, V b)
{
    QString out;
    out.reserve(a.size() + b.size());
    out.append(a).append(b);
    return out;
}

template <std::same_as<QStringView> V>
QString operator+(V a, const QString &b)
{
    QString out;
    out.reserve(a.size() + b.size());
    out.append(a).append(b);
    return out;
}

template <std::same_as<QStringView> V>
QString operator+(QLatin1Char a, V b)
{
    QString out;
    out.reserve(1 + b.size());
    out.append(a).append(b);
    return out;
}

template <std::same_as<QStringView> V>
QString operator+(V a, QLatin1Char b)
{
    QString out;
    out.reserve(a.size() + 1);
    out.append(a).append(b);
    return out;
}
