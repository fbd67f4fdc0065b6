#include "core/IniHelpers.h"

#include <cmath>
#include <limits>

#include "platform/IniFile.h"

QString ReadINI(const QString &path, const QString &section, const QString &key, const QString &defaultValue)
{
    return IniFile::read(path, section, key, defaultValue);
}

QString ReadINISection(const QString &path, const QString &section)
{
    return IniFile::sectionLines(path, section).join(QChar(0));
}

bool WriteINISection(const QString &path, const QString &section, const std::optional<QString> &text)
{
    if (!text)
        return IniFile::writeSection(path, section, std::nullopt);
    QStringList lines = text->split(QChar(0));
    for (QString &l : lines) {
        l.replace(QLatin1Char('\r'), QLatin1Char(' '));
        l.replace(QLatin1Char('\n'), QLatin1Char(' '));
    }
    return IniFile::writeSection(path, section, lines);
}

bool WriteINI(const QString &path, const QString &section, const QString &key, const std::optional<QString> &value)
{
    if (!value)
        return IniFile::write(path, section, key, std::nullopt);
    QString v = *value;
    v.replace(QLatin1Char('\r'), QLatin1Char(' '));
    v.replace(QLatin1Char('\n'), QLatin1Char(' '));
    if (v == QLatin1String("True"))
        v = QStringLiteral("1");
    else if (v == QLatin1String("False"))
        v = QStringLiteral("0");
    return IniFile::write(path, section, key, ProtectINIValue(v));
}

bool WriteINIText(const QString &path, const QString &section, const QString &key, const std::optional<QString> &value)
{
    if (!value)
        return IniFile::write(path, section, key, std::nullopt);
    QString v = *value;
    v.replace(QLatin1Char('\r'), QLatin1Char(' '));
    v.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return IniFile::write(path, section, key, ProtectINIValue(v));
}

QString ProtectINIValue(const QString &value)
{
    // The reader drops blanks at both ends and then one pair of quotes around
    // the value: a password with a blank at its end, or a command line such
    // as "/usr/bin/scan" "%file%", would come back changed. An extra pair of
    // quotes makes such a value come back whole.
    if (value.isEmpty())
        return value;
    const QChar first = value.front(), last = value.back();
    const bool quoted = value.size() >= 2 && first == last && (first == QLatin1Char('"') || first == QLatin1Char('\''));
    if (quoted || first.isSpace() || last.isSpace())
        return QLatin1Char('"') + value + QLatin1Char('"');
    return value;
}

QStringList SplitINIList(const QString &text)
{
    QStringList out;
    if (text.isEmpty())
        return out;
    const qsizetype n = text.size();
    qsizetype i = 0;
    for (;;) {
        // A quoted item (written for items holding a comma or starting with a
        // quote): "..." with "" for a quote, closed right before a comma or
        // the end. Anything else is an old-style plain item.
        bool done = false;
        if (text.at(i) == QLatin1Char('"')) {
            QString item;
            qsizetype j = i + 1;
            while (j < n) {
                if (text.at(j) == QLatin1Char('"')) {
                    if (j + 1 < n && text.at(j + 1) == QLatin1Char('"')) {
                        item += QLatin1Char('"');
                        j += 2;
                        continue;
                    }
                    break;
                }
                item += text.at(j++);
            }
            if (j < n && (j + 1 == n || text.at(j + 1) == QLatin1Char(','))) {
                out.append(item);
                i = j + 1;
                done = true;
            }
        }
        if (!done) {
            const qsizetype comma = text.indexOf(QLatin1Char(','), i);
            const qsizetype end = comma < 0 ? n : comma;
            out.append(text.mid(i, end - i));
            i = end;
        }
        if (i >= n)
            break;
        ++i; // the comma
        if (i == n) {
            out.append(QString());
            break;
        }
    }
    return out;
}

QString JoinINIList(const QStringList &items)
{
    QStringList parts;
    parts.reserve(items.size());
    for (const QString &item : items) {
        if (item.contains(QLatin1Char(',')) || item.startsWith(QLatin1Char('"'))) {
            QString q = item;
            q.replace(QLatin1Char('"'), QStringLiteral("\"\""));
            parts.append(QLatin1Char('"') + q + QLatin1Char('"'));
        } else {
            parts.append(item);
        }
    }
    return parts.join(QLatin1Char(','));
}

bool IsDisabledINIItem(const QString &item)
{
    return item.startsWith(QLatin1Char(';'));
}

QStringList ReadINIList(const QString &path, const QString &section, int first)
{
    QStringList out;
    for (int i = first;; ++i) {
        const QString v = ReadINI(path, section, QStringLiteral("n%1").arg(i));
        if (v.isEmpty())
            break;
        out.append(v);
    }
    return out;
}

bool WriteINIList(const QString &path, const QString &section, const QStringList &items, int first,
                  const QStringList &fixedLines)
{
    if (!IniFile::writeSection(path, section, std::nullopt))
        return false;
    QStringList lines;
    int n = first;
    for (QString item : items) {
        item.replace(QLatin1Char('\r'), QLatin1Char(' '));
        item.replace(QLatin1Char('\n'), QLatin1Char(' '));
        lines.append(QStringLiteral("n%1=").arg(n++) + ProtectINIValue(item));
    }
    lines.append(fixedLines);
    if (lines.isEmpty())
        return true;
    return IniFile::writeSection(path, section, lines);
}

std::optional<bool> IniFlag(const QString &text)
{
    const QString t = text.trimmed();
    if (t.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
        return true;
    if (t.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
        return false;
    if (auto d = IniDouble(t))
        return *d != 0.0;
    return std::nullopt;
}

std::optional<double> IniDouble(const QString &text)
{
    bool ok = false;
    const double d = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(d))
        return std::nullopt;
    return d;
}

namespace {
template <class T>
std::optional<T> roundedInRange(const QString &text)
{
    auto d = IniDouble(text);
    if (!d)
        return std::nullopt;
    const double r = std::nearbyint(*d); // default rounding mode: halves to even
    if (r < double(std::numeric_limits<T>::min()) || r > double(std::numeric_limits<T>::max()))
        return std::nullopt;
    return T(r);
}
} // namespace

std::optional<qint16> IniInteger(const QString &text)
{
    return roundedInRange<qint16>(text);
}

std::optional<qint32> IniLong(const QString &text)
{
    return roundedInRange<qint32>(text);
}

bool ReadINIFlag(const QString &path, const QString &section, const QString &key, bool defaultValue)
{
    return IniFlag(ReadINI(path, section, key)).value_or(defaultValue);
}

qint16 ReadINIInteger(const QString &path, const QString &section, const QString &key, qint16 defaultValue)
{
    return IniInteger(ReadINI(path, section, key)).value_or(defaultValue);
}

qint32 ReadINILong(const QString &path, const QString &section, const QString &key, qint32 defaultValue)
{
    return IniLong(ReadINI(path, section, key)).value_or(defaultValue);
}

double ReadINIDouble(const QString &path, const QString &section, const QString &key, double defaultValue)
{
    return IniDouble(ReadINI(path, section, key)).value_or(defaultValue);
}
