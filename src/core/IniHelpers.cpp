/*
 * Reads and writes settings text through IniFile and converts it to flags, numbers and lists. The
 * key writers and WriteINIList turn line breaks into blanks and pass values through
 * ProtectINIValue, so a value stays on one line and survives the reader's stripping. Comma lists
 * have two layers: the Raw functions cut and join at unescaped commas, the item functions add and
 * remove the escape. The typed readers fetch the text with an empty default, convert it to an
 * optional and then fall back, so a missing key and an unusable text both end in the caller's
 * default.
 */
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
    // An empty text gives a list of one empty line, not an empty list; removal of the section
    // hangs on nullopt alone.
    QStringList lines = text->split(QChar(0));
    // A list entry must stay one line of the file: "a=1\nb=2" is stored as "a=1 b=2".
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
    // The match is exact, so "true" or "TRUE" is stored as it stands. IniFlag understands those
    // spellings as well as "1" and "0".
    if (v == QLatin1String("True"))
        v = QStringLiteral("1");
    else if (v == QLatin1String("False"))
        v = QStringLiteral("0");
    // Protection comes after the line breaks are replaced: "abc\n" has become "abc " by now, and
    // its last blank is what calls for the quotes.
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
    // A single quote character is both first and last but makes no pair, hence the size test. The
    // text "a" "b" with its quotes counts as quoted although they belong to two words, because the
    // reader looks at the two ends.
    const bool quoted = value.size() >= 2 && first == last && (first == QLatin1Char('"') || first == QLatin1Char('\''));
    if (quoted || first.isSpace() || last.isSpace())
        return QLatin1Char('"') + value + QLatin1Char('"');
    return value;
}

QString EscapeINIListItem(const QString &text, bool escapeLeadingSemicolon)
{
    QString out;
    out.reserve(text.size() + 2);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // With an item "a,b" the escape lands before the comma and the item stays whole. A ';'
        // matters at index 0 alone; with escapeLeadingSemicolon off, as in JoinINIList, it passes
        // through and marks the item as disabled.
        if (c == QLatin1Char(',') || c == QChar(INIListEscape) || (i == 0 && escapeLeadingSemicolon && c == QLatin1Char(';')))
            out += QChar(INIListEscape);
        out += c;
    }
    return out;
}

QString UnescapeINIListItem(const QString &raw)
{
    QString out;
    out.reserve(raw.size());
    for (qsizetype i = 0; i < raw.size(); ++i) {
        // The escape itself is dropped and the character after it is taken literally, whatever it
        // is. An escape at the very end yields nothing, which is how a value of the escape alone
        // becomes one empty item.
        if (raw.at(i) == QChar(INIListEscape)) {
            if (++i < raw.size())
                out += raw.at(i);
            continue;
        }
        out += raw.at(i);
    }
    return out;
}

QStringList SplitINIListRaw(const QString &value)
{
    QStringList pieces;
    // Without this exit the append after the loop would turn an empty value into a list of one
    // empty piece.
    if (value.isEmpty())
        return pieces;
    QString cur;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        if (c == QChar(INIListEscape)) {
            // The escape and the character behind it are copied as a pair, so an escaped comma
            // never reaches the test that cuts.
            cur += c;
            if (i + 1 < value.size())
                cur += value.at(++i);
            continue;
        }
        if (c == QLatin1Char(',')) {
            pieces.append(cur);
            cur.clear();
            continue;
        }
        cur += c;
    }
    // The last piece has no comma behind it. "a," therefore gives two pieces, "a" and an empty
    // one.
    pieces.append(cur);
    return pieces;
}

QString JoinINIListRaw(const QStringList &pieces)
{
    QString v = pieces.join(QLatin1Char(','));
    // A lone empty entry would read back as "no list".
    if (v.isEmpty() && !pieces.isEmpty())
        v = QChar(INIListEscape);
    return v;
}

QStringList SplitINIList(const QString &value)
{
    QStringList out;
    for (const QString &piece : SplitINIListRaw(value))
        out.append(UnescapeINIListItem(piece));
    return out;
}

QString JoinINIList(const QStringList &items)
{
    QStringList pieces;
    pieces.reserve(items.size());
    for (const QString &item : items)
        pieces.append(EscapeINIListItem(item));
    return JoinINIListRaw(pieces);
}

bool IsDisabledINIItem(const QString &item)
{
    return item.startsWith(QLatin1Char(';'));
}

QStringList ReadINIList(const QString &path, const QString &section, int first)
{
    QStringList out;
    // A gap and an empty value look the same here, since the default is empty: with n1, n2 and n4
    // stored, the result holds two items.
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
    QStringList lines;
    int n = first;
    // Each item is a copy, so it can be changed without touching the caller's list. The lines are
    // built by hand rather than through WriteINI, so its clean-up of line breaks is repeated here.
    for (QString item : items) {
        item.replace(QLatin1Char('\r'), QLatin1Char(' '));
        item.replace(QLatin1Char('\n'), QLatin1Char(' '));
        lines.append(QStringLiteral("n%1=").arg(n++) + ProtectINIValue(item));
    }
    // These lines go in as given, without blanks for line breaks and without added quotes, so the
    // caller must pass them ready to store.
    lines.append(fixedLines);
    return IniFile::replaceSectionAtEnd(path, section, lines);
}

std::optional<bool> IniFlag(const QString &text)
{
    const QString t = text.trimmed();
    if (t.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
        return true;
    if (t.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
        return false;
    // Numbers come after the two words: "2" and "-0.5" are true, "0.0" is false, and an empty text
    // is neither.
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
// The range is tested after rounding and before the cast, because casting a double outside the
// range of T is undefined. For qint16, "32767.4" becomes 32767 and fits, while "32767.5" becomes
// 32768 and gives nullopt. The test needs limits that a double holds exactly, as it does for 16
// and 32 bits.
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
