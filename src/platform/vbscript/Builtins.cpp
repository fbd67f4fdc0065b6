// The built-in functions and constants of the language.
#include "platform/vbscript/Interp.h"
#include "platform/vbscript/Nodes.h"

#include <QDateTime>
#include <QRegularExpression>
#include <cmath>
#include <cstring>

namespace vbs {

namespace {

using Args = Variant *;

// An argument counts as given when it is among the n passed and was not left blank between commas.
// The range test has to come first, since a[i] may not exist beyond n.
inline bool has(Args a, int n, int i) { return i < n && !a[i].isMissing(); }
inline bool anyNull(Args a, int n)
{
    for (int i = 0; i < n; ++i)
        if (a[i].isNull())
            return true;
    return false;
}
inline int32_t lngArg(Args a, int n, int i, int32_t def) { return has(a, n, i) ? a[i].toLong() : def; }
// A compare argument: 0 (binary) or 1 (text); anything else is error 5.
inline bool textCompare(Args a, int n, int i)
{
    if (!has(a, n, i))
        return false;
    int32_t c = a[i].toLong();
    if (c != 0 && c != 1)
        raise(ErrInvalidCall);
    return c == 1;
}
inline Qt::CaseSensitivity cs(bool text) { return text ? Qt::CaseInsensitive : Qt::CaseSensitive; }

// Script dates count days from December 30, 1899, and this is that day's Julian day number.
// January 1, 1900 is Julian day 2415021 and so becomes day 2.
constexpr int64_t kJulian18991230 = 2415019;

const char *const kMonthNames[] = {"January", "February", "March", "April", "May", "June", "July",
                                   "August", "September", "October", "November", "December"};
const char *const kDayNames[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};

// The clock is read once, so date and time belong to the same moment even at midnight. The time is
// a fraction of a day in whole seconds: 18:00:00 gives 64800 / 86400 = 0.75.
Variant nowValue(bool date, bool time)
{
    QDateTime now = QDateTime::currentDateTime();
    double d = double(now.date().toJulianDay() - kJulian18991230);
    QTime t = now.time();
    double tf = (t.hour() * 3600 + t.minute() * 60 + t.second()) / 86400.0;
    return Variant::date((date ? d : 0) + (time ? tf : 0));
}

double dateArg(const Variant &v) { return v.toDate(); }

// The small addend absorbs rounding noise from date arithmetic: 2.9999999999 counts as day 3, not
// as day 2.
QDate qdateOf(double d) { return QDate::fromJulianDay(int64_t(std::floor(d + 1e-9)) + kJulian18991230); }

// A first-day-of-week argument: 0 (system: Sunday) to 7.
int firstDay(Args a, int n, int i)
{
    // A missing argument and 0 both come out as 1, so callers can rely on a value from 1 to 7.
    int32_t v = has(a, n, i) ? a[i].toLong() : 1;
    if (v < 0 || v > 7)
        raise(ErrInvalidCall);
    return v == 0 ? 1 : v;
}

int weekdayOf(double d, int first)
{
    // Qt numbers Monday 1 to Sunday 7; the remainder turns that into Sunday 1 to Saturday 7.
    int dow = qdateOf(d).dayOfWeek() % 7 + 1; // Sunday = 1
    if (first <= 0)
        first = 1;
    // Rotates the number so that the first day becomes 1; adding 7 keeps the remainder from going
    // negative. With weeks from Monday (2), Wednesday (4) gives 9 % 7 + 1 = 3 and Sunday (1) gives
    // 6 % 7 + 1 = 7.
    return (dow - first + 7) % 7 + 1;
}

// A separator follows a digit when the count of digits still to come is a multiple of three: in
// 1234567 that is after the 1 (6 left) and the 4 (3 left). The text must hold digits only, as a
// sign would be counted too, so formatNumber() adds the sign afterwards.
QString groupDigits(const QString &intPart)
{
    QString out;
    int n = int(intPart.size());
    for (int i = 0; i < n; ++i) {
        out += intPart[i];
        int rest = n - i - 1;
        if (rest > 0 && rest % 3 == 0)
            out += scriptLocale().group;
    }
    return out;
}

// Shared by the Format functions for numbers, percentages and currency. The three switches use -1
// for yes, 0 for no and -2 for the default, and each test below decides what -2 means: the leading
// zero stays, negatives get a minus sign and digits are grouped.
QString formatNumber(double x, int digits, int leading, int parens, int group)
{
    if (digits < 0)
        digits = 2;
    if (digits > 20)
        raise(ErrInvalidCall);
    double p = std::pow(10.0, digits);
    // Rounds the magnitude with halves going away from zero. The factor just above 1 lifts
    // products that binary storage left a hair under a half: 1.005 * 100 is 100.49999999999999,
    // which would otherwise round to 1.00 instead of 1.01.
    double r = std::round(std::fabs(x) * p * (1 + 1e-15)) / p;
    // Judged after rounding, so -0.001 with two digits shows as 0.00 without a sign.
    bool negative = x < 0 && r != 0;
    QString s = QString::number(r, 'f', digits);
    QString intPart = s, frac;
    int dot = int(s.indexOf(QLatin1Char('.')));
    if (dot >= 0) {
        intPart = s.left(dot);
        frac = scriptLocale().decimal + s.mid(dot + 1);
    }
    if (group != 0)
        intPart = groupDigits(intPart);
    // Turns 0.50 into .50 when the caller asked for no leading zero; done after the split so that
    // the fraction is untouched.
    if (leading == 0 && intPart == QLatin1String("0"))
        intPart.clear();
    s = intPart + frac;
    if (negative)
        s = parens == -1 ? QLatin1Char('(') + s + QLatin1Char(')') : QLatin1Char('-') + s;
    return s;
}

// ---------------------------------------------------------------- strings

// The part of s from start (0-based) of at most len characters (-1: all),
// cut in place when s is its only holder (a temporary, typically).
QString cutString(QString &&s, qsizetype start, qsizetype len)
{
    const qsizetype size = s.size();
    // A start beyond the text gives an empty string and a length that is too large is cut to what
    // is left, so Left, Right and Mid need not compare with the size themselves. A start below 0
    // is not handled; the callers rule it out.
    if (start >= size)
        return QString();
    if (len < 0 || len > size - start)
        len = size - start;
    if (start == 0 && len == size)
        return std::move(s);
    // Writing into shared data would first copy all of it, so a shared string is cut by copying
    // just the part. A part under a quarter of the text is copied too, so that it does not hold on
    // to a big buffer: of 100 characters, 20 are copied and 30 are moved in place.
    if (!s.isDetached() || len < size / 4)
        return s.mid(start, len);
    // Moved down and cut short: the buffer keeps its size (removing from
    // the front instead would make it grow on every call).
    QChar *d = s.data();
    // Source and target overlap, which memmove allows and memcpy does not.
    if (start > 0)
        std::memmove(d, d + start, size_t(len) * sizeof(QChar));
    s.truncate(len);
    return std::move(s);
}
// A lone last byte is no whole character.
Variant fLen(Frame &, Args a, int)
{
    // The odd-byte mark says that the last character holds a single byte. ChrB(65) is such a
    // string: Len gives 0 for it and LenB gives 1.
    return a[0].isNull() ? a[0] : Variant::lng(int32_t(a[0].toString().size() - (a[0].oddBytes() ? 1 : 0)));
}
Variant fLeft(Frame &, Args a, int)
{
    if (a[0].isNull())
        return a[0];
    int32_t n = a[1].toLong();
    if (n < 0)
        raise(ErrInvalidCall);
    return Variant(cutString(a[0].takeString(), 0, n));
}
Variant fRight(Frame &, Args a, int)
{
    // The count is checked before the Null test, the other way round from fLeft: Right(Null, -1)
    // raises an error where Left(Null, -1) gives Null.
    int32_t n = a[1].toLong();
    if (n < 0)
        raise(ErrInvalidCall);
    if (a[0].isNull())
        return a[0];
    QString str = a[0].takeString();
    // A count at or above the size starts at 0 and so returns the whole text.
    qsizetype from = str.size() > n ? str.size() - n : 0;
    return Variant(cutString(std::move(str), from, -1));
}
Variant fMid(Frame &, Args a, int n)
{
    // A length given as Null (or Empty, which is no length either) fails
    // before the start is looked at.
    if (has(a, n, 2) && (a[2].isEmpty() || a[2].isNull()))
        raise(ErrInvalidNull);
    int32_t start = a[1].toLong();
    if (start < 1)
        raise(ErrInvalidCall);
    // Stays -1 when no length is given, which cutString() reads as "to the end". Positions are
    // 1-based for scripts: Mid("abcdef", 3, 2) cuts from index 2 and gives "cd".
    int32_t len = -1;
    if (has(a, n, 2)) {
        len = a[2].toLong();
        if (len < 0)
            raise(ErrInvalidCall);
    }
    if (a[0].isNull())
        return a[0];
    return Variant(cutString(a[0].takeString(), start - 1, len));
}
// With two arguments they are the text and what to look for. From three on, the first one is the
// start position and base moves the other two up by one, so a compare mode can only be given
// together with a start.
Variant fInStr(Frame &, Args a, int n)
{
    int32_t start = 1;
    int base = 0;
    if (n >= 3) {
        if (a[0].isNull())
            raise(ErrInvalidNull);
        start = a[0].toLong();
        base = 1;
        if (start < 1)
            raise(ErrInvalidCall);
    }
    const Variant &s1 = a[base], &s2 = a[base + 1];
    bool text = n >= 4 && textCompare(a, n, 3);
    if (s1.isNull() || s2.isNull())
        return Variant::null();
    QString h = s1.toString(), nd = s2.toString();
    // An empty search text is found at the start position itself, up to one past the end: in "abc"
    // a start of 4 gives 4 and a start of 5 gives 0. For any other search text a start beyond the
    // last character gives 0.
    if (start > h.size() + (nd.isEmpty() ? 1 : 0))
        return Variant::lng(0);
    if (nd.isEmpty())
        return Variant::lng(start);
    return Variant::lng(int32_t(h.indexOf(nd, start - 1, cs(text)) + 1));
}
Variant fInStrRev(Frame &, Args a, int n)
{
    const bool text = textCompare(a, n, 3);
    if (a[0].isNull() || a[1].isNull())
        raise(ErrInvalidNull);
    QString h = a[0].toString(), nd = a[1].toString();
    // -1, also the value for a missing start, means the end of the text; 0 and lower values are
    // errors.
    int32_t start = lngArg(a, n, 2, -1);
    if (start == 0 || start < -1)
        raise(ErrInvalidCall);
    if (start == -1)
        start = int32_t(h.size());
    if (start > h.size())
        return Variant::lng(0);
    if (nd.isEmpty())
        return Variant::lng(start);
    // A match has to end at or before start, so the last index it may begin at is start minus its
    // length. InStrRev("abcabc", "bc", 5) searches back from index 3, finds index 1 and returns 2.
    int from = start - int(nd.size());
    // Must be caught here, because lastIndexOf() takes a negative index as counted from the end.
    if (from < 0)
        return Variant::lng(0);
    return Variant::lng(int32_t(h.lastIndexOf(nd, from, cs(text)) + 1));
}
Variant fReplace(Frame &, Args a, int n)
{
    if (anyNull(a, n))
        raise(ErrInvalidNull);
    QString s = a[0].toString(), find = a[1].toString(), repl = a[2].toString();
    int32_t start = lngArg(a, n, 3, 1), count = lngArg(a, n, 4, -1);
    if (start < 1 || count < -1)
        raise(ErrInvalidCall);
    bool text = textCompare(a, n, 5);
    // The text before start is dropped from the result, not just skipped: Replace("abcabc", "a",
    // "x", 4) gives "xbc". This comes before the early return below, so an empty search text or a
    // count of 0 still returns the shortened text.
    s = s.mid(start - 1);
    if (find.isEmpty() || count == 0)
        return Variant(s);
    QString out;
    qsizetype pos = 0;
    int done = 0;
    // Searches the source and not the output, so a replacement that contains the search text is
    // not replaced again. The search text is not empty here, so pos moves on with each hit and the
    // loop ends.
    for (;;) {
        if (count >= 0 && done >= count)
            break;
        qsizetype hit = s.indexOf(find, pos, cs(text));
        if (hit < 0)
            break;
        out += s.mid(pos, hit - pos);
        out += repl;
        // Checked at each hit, so a long replacement is stopped while the result grows and not
        // only once it is complete.
        checkStringLength(out.size());
        pos = hit + find.size();
        ++done;
    }
    out += s.mid(pos);
    return Variant(out);
}
Variant fSplit(Frame &, Args a, int n)
{
    if (anyNull(a, n))
        raise(ErrInvalidNull);
    QString s = a[0].toString();
    QString delim = has(a, n, 1) ? a[1].toString() : QStringLiteral(" ");
    int32_t count = lngArg(a, n, 2, -1);
    if (count < -1)
        raise(ErrInvalidCall);
    bool text = textCompare(a, n, 3);
    std::vector<Variant> out;
    // Empty text gives an array without elements, not one holding an empty string.
    if (s.isEmpty() || count == 0)
        return Variant::array(ArrayData::make({}));
    if (delim.isEmpty()) {
        out.emplace_back(s);
        return Variant::array(ArrayData::make(std::move(out)));
    }
    qsizetype pos = 0;
    for (;;) {
        // The count includes the remainder, which is added after the loop: Split("a,b,c", ",", 2)
        // stops after one piece and yields "a" and "b,c". With -1 the loop runs until no delimiter
        // is left.
        if (count > 0 && int32_t(out.size()) == count - 1)
            break;
        qsizetype hit = s.indexOf(delim, pos, cs(text));
        if (hit < 0)
            break;
        if (out.size() >= kMaxArrayElements)
            raise(7);
        out.emplace_back(s.mid(pos, hit - pos));
        pos = hit + delim.size();
    }
    out.emplace_back(s.mid(pos));
    return Variant::array(ArrayData::make(std::move(out)));
}
Variant fJoin(Frame &, Args a, int n)
{
    if (a[0].isNull())
        raise(ErrInvalidNull);
    ArrayData *arr = a[0].arrayData();
    if (!arr || arr->dims() > 1)
        raise(ErrTypeMismatch);
    QString delim = has(a, n, 1) ? a[1].toString() : QStringLiteral(" ");
    QString out;
    for (size_t i = 0; i < arr->data.size(); ++i) {
        checkStringLength(out.size());
        // The delimiter goes in front of each element but the first, which leaves none at the end.
        // A Null element raises an error instead of counting as empty text.
        if (i)
            out += delim;
        const Variant &v = arr->data[i];
        if (v.isNull())
            raise(ErrTypeMismatch);
        out += v.toString();
    }
    return Variant(out);
}
// Only the space character is cut; tabs and line breaks stay. The two indexes may meet but not
// cross, so a text of spaces alone ends as an empty string.
QString trimSpaces(const QString &s, bool left, bool right)
{
    int b = 0, e = int(s.size());
    if (left)
        while (b < e && s[b] == QLatin1Char(' '))
            ++b;
    if (right)
        while (e > b && s[e - 1] == QLatin1Char(' '))
            --e;
    return s.mid(b, e - b);
}
Variant fTrim(Frame &, Args a, int) { return a[0].isNull() ? a[0] : Variant(trimSpaces(a[0].toString(), true, true)); }
Variant fLTrim(Frame &, Args a, int) { return a[0].isNull() ? a[0] : Variant(trimSpaces(a[0].toString(), true, false)); }
Variant fRTrim(Frame &, Args a, int) { return a[0].isNull() ? a[0] : Variant(trimSpaces(a[0].toString(), false, true)); }
Variant fUCase(Frame &, Args a, int) { return a[0].isNull() ? a[0] : Variant(a[0].toString().toUpper()); }
Variant fLCase(Frame &, Args a, int) { return a[0].isNull() ? a[0] : Variant(a[0].toString().toLower()); }
Variant fSpace(Frame &, Args a, int)
{
    int32_t n = a[0].toLong();
    if (n < 0)
        raise(ErrInvalidCall);
    checkStringLength(n);
    return Variant(QString(n, QLatin1Char(' ')));
}
Variant fString(Frame &, Args a, int)
{
    if (a[1].isNull())
        return a[1];
    int32_t n = a[0].toLong();
    if (n < 0)
        raise(ErrInvalidCall);
    checkStringLength(n);
    QChar c;
    if (a[1].isString()) {
        // Only the first character of a string argument is used, and an empty one has none to
        // give. A number is reduced to its low eight bits instead of being refused: 321 acts as
        // 65.
        if (a[1].rawString().isEmpty())
            raise(ErrInvalidCall);
        c = a[1].rawString()[0];
    } else {
        c = chrAnsi(a[1].toLong() & 0xFF);
    }
    return Variant(QString(n, c));
}
Variant fStrComp(Frame &, Args a, int n)
{
    // Null gives Null before the compare argument is looked at, so a bad compare mode goes
    // unnoticed there.
    if (a[0].isNull() || a[1].isNull())
        return Variant::null();
    int c = a[0].toString().compare(a[1].toString(), cs(textCompare(a, n, 2)));
    return Variant::integer(int16_t(c < 0 ? -1 : c > 0 ? 1 : 0));
}
Variant fStrReverse(Frame &, Args a, int)
{
    if (a[0].isNull())
        raise(ErrInvalidNull);
    QString s = a[0].toString();
    std::reverse(s.begin(), s.end());
    return Variant(s);
}
Variant fAsc(Frame &, Args a, int)
{
    QString s = a[0].toString();
    if (s.isEmpty())
        raise(ErrInvalidCall);
    return Variant::integer(int16_t(ascAnsi(s[0])));
}
Variant fAscW(Frame &, Args a, int)
{
    QString s = a[0].toString();
    if (s.isEmpty())
        raise(ErrInvalidCall);
    // The 16-bit result is signed, so characters from U+8000 up come out negative: U+FFFF gives
    // -1. fChrW() accepts negative numbers down to -32768 so that such a result can be turned back
    // into its character.
    return Variant::integer(int16_t(s[0].unicode()));
}
// The one-character strings of Chr are made once and shared.
const QString &chrString(int c)
{
    // Filled by the first call and only read afterwards. The index is not checked here: callers
    // must pass 0 to 255, as fChr() does.
    static const std::vector<QString> table = [] {
        std::vector<QString> t;
        t.reserve(256);
        for (int i = 0; i < 256; ++i)
            t.emplace_back(chrAnsi(i));
        return t;
    }();
    return table[size_t(c)];
}
Variant fChr(Frame &, Args a, int)
{
    int32_t c = a[0].toLong();
    if (c < 0 || c > 255)
        raise(ErrInvalidCall);
    return Variant(chrString(c));
}
Variant fChrW(Frame &, Args a, int)
{
    int32_t c = a[0].toLong();
    if (c < -32768 || c > 65535)
        raise(ErrInvalidCall);
    return Variant(QString(QChar(char16_t(c & 0xFFFF))));
}
Variant radix(Args a, int base)
{
    if (a[0].isNull())
        return a[0];
    if (a[0].isEmpty())
        return Variant(QStringLiteral("0"));
    VT t = a[0].type();
    int32_t v = a[0].toLong();
    // A negative value of the 16-bit and smaller types is cut to 16 bits, so the digits fit its
    // type: Hex of the Integer -1 is FFFF, while the Long -1 gives FFFFFFFF.
    uint32_t u = (t == VT::Integer || t == VT::Byte || t == VT::Boolean) && v < 0 ? uint32_t(uint16_t(v)) : uint32_t(v);
    return Variant(QString::number(u, base).toUpper());
}
Variant fHex(Frame &, Args a, int) { return radix(a, 16); }
Variant fOct(Frame &, Args a, int) { return radix(a, 8); }
Variant fEscape(Frame &, Args a, int)
{
    if (a[0].isNull())
        raise(ErrInvalidNull);
    QString s = a[0].toString(), out;
    for (QChar c : s) {
        char16_t u = c.unicode();
        // ASCII letters, digits and the seven marks listed stay as they are. Other characters
        // below 256 become two hex digits, as é becomes %E9, and the rest become four after %u, as
        // € becomes %u20AC. Upper-casing the digits also hits the u, so it is put back.
        if ((u < 128 && (QChar(u).isLetterOrNumber())) || u == '@' || u == '*' || u == '_' || u == '+' || u == '-'
            || u == '.' || u == '/')
            out += c;
        else if (u < 256)
            out += QStringLiteral("%%1").arg(uint(u), 2, 16, QLatin1Char('0')).toUpper();
        else
            out += QStringLiteral("%u%1").arg(uint(u), 4, 16, QLatin1Char('0')).toUpper().replace(QLatin1String("%U"), QLatin1String("%u"));
    }
    return Variant(out);
}
Variant fUnescape(Frame &, Args a, int)
{
    if (a[0].isNull())
        raise(ErrInvalidNull);
    QString s = a[0].toString(), out;
    for (int i = 0; i < s.size(); ++i) {
        // Tries the six-character form first, then the three-character one. When neither can be
        // read, the percent sign is copied like any other character, so "100%" comes back
        // unchanged.
        if (s[i] == QLatin1Char('%')) {
            bool ok = false;
            if (i + 5 < s.size() + 0 && i + 5 <= s.size() - 1 + 1 && s[i + 1] == QLatin1Char('u')) {
                uint v = s.mid(i + 2, 4).toUInt(&ok, 16);
                if (ok && s.mid(i + 2, 4).size() == 4) {
                    out += QChar(char16_t(v));
                    // The loop adds one more, so the whole six-character escape is passed; the
                    // short form below adds 2 for its three characters.
                    i += 5;
                    continue;
                }
            }
            if (i + 2 < s.size()) {
                uint v = s.mid(i + 1, 2).toUInt(&ok, 16);
                if (ok) {
                    out += QChar(char16_t(v));
                    i += 2;
                    continue;
                }
            }
        }
        out += s[i];
    }
    return Variant(out);
}

// ---------------------------------------------------------------- conversion

Variant fCStr(Frame &, Args a, int) { return Variant(a[0].toString()); }
Variant fCInt(Frame &, Args a, int) { return Variant::integer(a[0].toInteger()); }
Variant fCLng(Frame &, Args a, int) { return Variant::lng(a[0].toLong()); }
Variant fCDbl(Frame &, Args a, int)
{
    if (a[0].type() == VT::Date)
        return Variant::dbl(a[0].rawDouble());
    return Variant::dbl(a[0].toDouble());
}
Variant fCSng(Frame &, Args a, int)
{
    double d = a[0].toDouble();
    // Tested before the cast, because converting a double outside the range of float is undefined.
    if (std::fabs(d) > 3.402823466e38)
        raise(ErrOverflow);
    return Variant::sng(float(d));
}
Variant fCBool(Frame &, Args a, int) { return Variant(a[0].toBool()); }
Variant fCByte(Frame &, Args a, int)
{
    // True counts as -1 in numbers and would fail the range test below, so it is mapped to 255
    // directly.
    if (a[0].type() == VT::Boolean)
        return Variant::byte(a[0].rawInt() ? 255 : 0);
    // Rounded before the range test, halves to the even neighbour: 254.5 gives 254 and passes,
    // 255.5 gives 256 and overflows.
    double d = bankersRound(a[0].toDouble());
    if (d < 0 || d > 255)
        raise(ErrOverflow);
    return Variant::byte(uint8_t(d));
}
Variant fCCur(Frame &, Args a, int) { return Variant::currency(a[0].toCurrency()); }
Variant fCDate(Frame &, Args a, int) { return Variant::date(dateArg(a[0])); }
// Shared by Int and Fix, which differ only for negative fractions: Int(-2.5) is -3 and Fix(-2.5)
// is -2. Numeric types and dates keep their type, except that a Boolean becomes an Integer; text
// goes through Double.
Variant intFix(Args a, bool floorIt)
{
    const Variant &v = a[0];
    switch (v.type()) {
    case VT::Null: return v;
    case VT::Empty: return Variant::integer(0);
    case VT::Integer: case VT::Long: case VT::Byte: return v;
    case VT::Boolean: return Variant::integer(int16_t(v.rawInt()));
    case VT::Single: return Variant::sng(float(floorIt ? std::floor(v.rawDouble()) : std::trunc(v.rawDouble())));
    case VT::Currency: {
        int64_t c = v.rawCurrency();
        int64_t w = c / 10000;
        // Currency is held in ten-thousandths, and integer division cuts towards zero, so rounding
        // down needs one more step for negatives. -2.5 is -25000: the division gives -2 with a
        // remainder, and the step makes it -3.
        if (floorIt && c < 0 && c % 10000)
            --w;
        return Variant::currency(w * 10000);
    }
    case VT::Date: return Variant::date(floorIt ? std::floor(v.rawDouble()) : std::trunc(v.rawDouble()));
    default: {
        double d = v.toDouble();
        return Variant::dbl(floorIt ? std::floor(d) : std::trunc(d));
    }
    }
}
Variant fInt(Frame &, Args a, int) { return intFix(a, true); }
Variant fFix(Frame &, Args a, int) { return intFix(a, false); }
Variant fAbs(Frame &, Args a, int)
{
    const Variant &v = a[0];
    switch (v.type()) {
    case VT::Null: return v;
    case VT::Empty: return Variant::integer(0);
    // Widened first, since the magnitude of -32768 does not fit an Integer; number() then picks a
    // type for the result.
    case VT::Integer: case VT::Boolean: return Variant::number(std::abs(int64_t(v.rawInt())));
    case VT::Long: {
        int64_t x = std::abs(int64_t(v.rawInt()));
        // Only the lowest Long, -2147483648, gets past the limit and becomes a Double.
        return x > INT32_MAX ? Variant::dbl(double(x)) : Variant::lng(int32_t(x));
    }
    case VT::Byte: return v;
    case VT::Single: return Variant::sng(float(std::fabs(v.rawDouble())));
    case VT::Currency: return Variant::currency(std::llabs(v.rawCurrency()));
    case VT::Date: return Variant::date(std::fabs(v.rawDouble()));
    default: return Variant::dbl(std::fabs(v.toDouble()));
    }
}
Variant fSgn(Frame &, Args a, int)
{
    if (a[0].isNull())
        return a[0];
    double d = a[0].toDouble();
    return Variant::integer(int16_t(d > 0 ? 1 : d < 0 ? -1 : 0));
}
Variant fIsNumeric(Frame &f, Args a, int)
{
    const Variant &v = a[0];
    switch (v.type()) {
    case VT::Object: {
        // An object is numeric when its default value is; one that cannot
        // be read without arguments (a dictionary's Item) is not.
        Object *o = v.object();
        if (!o || o->defaultId() < 0)
            return Variant(false);
        Variant value;
        // Reading the default value runs code that may fail. An ordinary script error only means
        // "not numeric", but a fatal one must go on up, or the script would carry on after it.
        try {
            value = f.in->valueOf(v);
        } catch (const ScriptException &e) {
            if (e.fatal)
                throw;
            return Variant(false);
        }
        // The value is judged by the same rules, so a default value that is itself text or an
        // object is handled too.
        return fIsNumeric(f, &value, 1);
    }
    case VT::Empty: case VT::Integer: case VT::Long: case VT::Single: case VT::Double: case VT::Currency:
    case VT::Byte: case VT::Boolean:
        return Variant(true);
    case VT::String: {
        double d;
        return Variant(Variant::parseNumber(v.rawString(), d));
    }
    default: return Variant(false);
    }
}
Variant fIsEmpty(Frame &, Args a, int) { return Variant(a[0].isEmpty()); }
Variant fIsNull(Frame &, Args a, int) { return Variant(a[0].isNull()); }
Variant fIsArray(Frame &, Args a, int) { return Variant(a[0].isArray()); }
Variant fIsObject(Frame &, Args a, int) { return Variant(a[0].isObject()); }
Variant fIsDate(Frame &, Args a, int)
{
    // Tested first, so an object's default value is not read. Apart from real dates only text can
    // pass, so a number gives False.
    if (a[0].isObject())
        return Variant(false);
    if (a[0].type() == VT::Date)
        return Variant(true);
    if (!a[0].isString())
        return Variant(false);
    double d;
    return Variant(parseDate(a[0].rawString(), d));
}
QString typeNameOf(const Variant &v)
{
    switch (v.type()) {
    case VT::Empty: return QStringLiteral("Empty");
    case VT::Null: return QStringLiteral("Null");
    case VT::Integer: return QStringLiteral("Integer");
    case VT::Long: return QStringLiteral("Long");
    case VT::Single: return QStringLiteral("Single");
    case VT::Double: return QStringLiteral("Double");
    case VT::Currency: return QStringLiteral("Currency");
    case VT::Date: return QStringLiteral("Date");
    case VT::String: return QStringLiteral("String");
    case VT::Boolean: return QStringLiteral("Boolean");
    case VT::Byte: return QStringLiteral("Byte");
    case VT::Error: return QStringLiteral("Error");
    case VT::Array: return QStringLiteral("Variant()");
    case VT::Object: return v.object() ? v.object()->typeName() : QStringLiteral("Nothing");
    }
    return QStringLiteral("Unknown");
}
Variant fTypeName(Frame &, Args a, int) { return Variant(typeNameOf(a[0])); }
Variant fVarType(Frame &f, Args a, int)
{
    const Variant &v = a[0];
    if (v.isArray())
        return Variant::integer(8204);
    // An object with a default member reports the type of that member's value, unlike TypeName,
    // which names the object. 8204 is vbArray (8192) plus vbVariant (12).
    if (v.isObject() && v.object() && v.object()->defaultId() >= 0) {
        Variant inner = f.in->valueOf(v);
        return Variant::integer(int16_t(inner.isArray() ? 8204 : int(inner.type())));
    }
    return Variant::integer(int16_t(int(v.type())));
}

// ---------------------------------------------------------------- arrays

Variant fArray(Frame &, Args a, int n)
{
    std::vector<Variant> items(a, a + n);
    return Variant::array(ArrayData::make(std::move(items)));
}
Variant bound(Args a, int n, bool upper)
{
    ArrayData *arr = a[0].arrayData();
    if (!arr)
        raise(ErrTypeMismatch);
    int32_t dim = lngArg(a, n, 1, 1);
    // Dimensions count from 1 for scripts and from 0 in ub. LBound runs the same check although
    // its answer is 0, so a dimension that does not exist is an error for both.
    if (dim < 1 || dim > arr->dims())
        raise(ErrSubscript);
    return Variant::lng(upper ? arr->ub[size_t(dim - 1)] : 0);
}
Variant fUBound(Frame &, Args a, int n) { return bound(a, n, true); }
Variant fLBound(Frame &, Args a, int n) { return bound(a, n, false); }
Variant fFilter(Frame &, Args a, int n)
{
    if (a[0].isNull())
        raise(ErrInvalidNull);
    ArrayData *arr = a[0].arrayData();
    if (!arr || arr->dims() != 1)
        raise(ErrTypeMismatch);
    if (a[1].isNull())
        raise(ErrInvalidNull);
    QString what = a[1].toString();
    bool include = has(a, n, 2) ? a[2].toBool() : true;
    bool text = textCompare(a, n, 3);
    std::vector<Variant> out;
    for (const Variant &v : arr->data) {
        QString s = v.isNull() ? QString() : v.toString();
        // One comparison serves both modes: Filter(Array("ab", "cd"), "a") keeps "ab", and with
        // False as third argument it keeps "cd". A Null element is treated as empty text, and what
        // is kept goes into the result as a string.
        if (s.contains(what, cs(text)) == include)
            out.emplace_back(s);
    }
    return Variant::array(ArrayData::make(std::move(out)));
}

// ---------------------------------------------------------------- math

double numArg(const Variant &v)
{
    if (v.isNull())
        raise(ErrInvalidNull);
    return v.toDouble();
}
Variant fSqr(Frame &, Args a, int)
{
    if (a[0].isNull()) return a[0];
    double d = numArg(a[0]);
    if (d < 0)
        raise(ErrInvalidCall);
    return Variant::dbl(std::sqrt(d));
}
Variant fExp(Frame &, Args a, int)
{
    if (a[0].isNull()) return a[0];
    double r = std::exp(numArg(a[0]));
    // The result outgrows a Double a little above 709, so Exp(710) is infinite here and is
    // reported as an overflow.
    if (!std::isfinite(r))
        raise(ErrOverflow);
    return Variant::dbl(r);
}
Variant fLog(Frame &, Args a, int)
{
    if (a[0].isNull()) return a[0];
    double d = numArg(a[0]);
    if (d <= 0)
        raise(ErrInvalidCall);
    return Variant::dbl(std::log(d));
}
Variant fSin(Frame &, Args a, int) { return a[0].isNull() ? a[0] : Variant::dbl(std::sin(numArg(a[0]))); }
Variant fCos(Frame &, Args a, int) { return a[0].isNull() ? a[0] : Variant::dbl(std::cos(numArg(a[0]))); }
Variant fTan(Frame &, Args a, int) { return a[0].isNull() ? a[0] : Variant::dbl(std::tan(numArg(a[0]))); }
Variant fAtn(Frame &, Args a, int) { return a[0].isNull() ? a[0] : Variant::dbl(std::atan(numArg(a[0]))); }
Variant fRnd(Frame &f, Args a, int n)
{
    Interp &in = *f.in;
    double x = has(a, n, 0) ? a[0].toDouble() : 1.0;
    // Rnd(0) repeats the last number and leaves the seed alone.
    if (x == 0)
        return Variant::sng(float(in.lastRnd));
    // A negative argument sets the seed from its own bits, whatever came before, so Rnd(-1) gives
    // the same number each time. The top byte is folded into the low ones because only 24 bits are
    // kept.
    if (x < 0) {
        float fl = float(x);
        uint32_t bits;
        std::memcpy(&bits, &fl, 4);
        in.rndSeed = (bits + (bits >> 24)) & 0xFFFFFF;
    }
    // A linear congruential step modulo 2^24; what the multiplication loses at the top does not
    // matter, as the mask keeps only the low 24 bits. Dividing by 16777216 (2^24) gives a number
    // from 0 to below 1, and 24 bits fit a Single exactly, so the cast cannot round up to 1.
    in.rndSeed = (in.rndSeed * 1140671485u + 12820163u) & 0xFFFFFF;
    in.lastRnd = in.rndSeed / 16777216.0;
    return Variant::sng(float(in.lastRnd));
}
Variant fRandomize(Frame &f, Args a, int n)
{
    double x;
    if (has(a, n, 0)) {
        x = a[0].toDouble();
    } else {
        QTime t = QTime::currentTime();
        x = t.msecsSinceStartOfDay() / 1000.0;
    }
    uint64_t bits;
    std::memcpy(&bits, &x, 8);
    // Folds the upper half of the Double into 16 bits and puts them above the low 8 bits of the
    // old seed: 1.0 starts with 3FF00000, which folds to 3FF0. As those 8 bits survive, Randomize
    // with the same number repeats a sequence only from the same earlier seed, for instance right
    // after Rnd(-1).
    uint32_t hi = uint32_t(bits >> 32);
    uint32_t h = (hi ^ (hi >> 16)) & 0xFFFF;
    f.in->rndSeed = ((f.in->rndSeed & 0xFF) | (h << 8)) & 0xFFFFFF;
    return Variant();
}
Variant fRound(Frame &, Args a, int n)
{
    const Variant &v = a[0];
    if (v.isNull())
        return v;
    int32_t digits = lngArg(a, n, 1, 0);
    if (digits < 0)
        raise(ErrInvalidCall);
    digits = std::min(digits, 15); // a Double has no more decimal digits
    // Halves go to the even neighbour, so Round(2.5) is 2, unlike FormatNumber, which gives 3 for
    // no digits. Whole-number types are returned unchanged, as there is nothing to round.
    switch (v.type()) {
    case VT::Integer: case VT::Long: case VT::Byte: case VT::Boolean: return v;
    case VT::Empty: return Variant::integer(0);
    case VT::Single: return Variant::sng(float(bankersRound(v.rawDouble(), digits)));
    // Converted to units for the rounding and back to ten-thousandths; nearbyint() removes the
    // noise of the multiplication, which the plain cast would cut off a step too low.
    case VT::Currency: return Variant::currency(int64_t(std::nearbyint(bankersRound(v.rawCurrency() / 10000.0, digits) * 10000)));
    case VT::Date: return Variant::date(bankersRound(v.rawDouble(), digits));
    default: return Variant::dbl(bankersRound(v.toDouble(), digits));
    }
}

// ---------------------------------------------------------------- dates

Variant datePart(Args a, int which)
{
    if (a[0].isNull())
        return a[0];
    int y, m, d, h, mi, s;
    dateParts(dateArg(a[0]), y, m, d, h, mi, s);
    // The order has to match the indexes that Year to Second pass in, 0 for the year to 5 for the
    // second.
    int v[] = {y, m, d, h, mi, s};
    return Variant::integer(int16_t(v[which]));
}
Variant fNow(Frame &, Args, int) { return nowValue(true, true); }
Variant fDate(Frame &, Args, int) { return nowValue(true, false); }
Variant fTime(Frame &, Args, int) { return nowValue(false, true); }
Variant fTimer(Frame &, Args, int) { return Variant::sng(float(QTime::currentTime().msecsSinceStartOfDay() / 1000.0)); }
Variant fYear(Frame &, Args a, int) { return datePart(a, 0); }
Variant fMonth(Frame &, Args a, int) { return datePart(a, 1); }
Variant fDay(Frame &, Args a, int) { return datePart(a, 2); }
Variant fHour(Frame &, Args a, int) { return datePart(a, 3); }
Variant fMinute(Frame &, Args a, int) { return datePart(a, 4); }
Variant fSecond(Frame &, Args a, int) { return datePart(a, 5); }
Variant fWeekday(Frame &, Args a, int n)
{
    // The first day is checked even when the date is Null.
    const int first = firstDay(a, n, 1);
    if (a[0].isNull())
        return a[0];
    return Variant::integer(int16_t(weekdayOf(dateArg(a[0]), first)));
}
Variant fWeekdayName(Frame &, Args a, int n)
{
    int32_t w = a[0].toLong();
    if (w < 1 || w > 7)
        raise(ErrInvalidCall);
    bool abbr = has(a, n, 1) && a[1].toBool();
    int first = firstDay(a, n, 2);
    // The number counts from the given first day, so both are made 0-based and added:
    // WeekdayName(1, False, 2) looks up (0 + 1) % 7 = 1, Monday.
    QString name = QString::fromLatin1(kDayNames[(w - 1 + first - 1) % 7]);
    return Variant(abbr ? name.left(3) : name);
}
Variant fMonthName(Frame &, Args a, int n)
{
    if (has(a, n, 1) && a[1].isNull())
        raise(ErrInvalidNull);
    int32_t m = a[0].toLong();
    if (m < 1 || m > 12)
        raise(ErrInvalidCall);
    QString name = QString::fromLatin1(kMonthNames[m - 1]);
    return Variant(has(a, n, 1) && a[1].toBool() ? name.left(3) : name);
}
double addMonths(double d, int64_t months)
{
    int y, m, day, h, mi, s;
    dateParts(d, y, m, day, h, mi, s);
    // Counts months from year 0 so that a step across a year end needs no special case. January
    // 2023 plus one is 24277, which splits into year 2023 and remainder 1, February.
    int64_t total = int64_t(y) * 12 + (m - 1) + months;
    int ny = int(total / 12), nm = int(total % 12) + 1;
    QDate first(ny, nm, 1);
    if (!first.isValid() || ny < 100 || ny > 9999)
        raise(ErrInvalidCall);
    // A day that the target month lacks becomes its last day: January 31, 2023 plus one month is
    // February 28.
    int nd = std::min(day, first.daysInMonth());
    double base = double(QDate(ny, nm, nd).toJulianDay() - kJulian18991230);
    double frac = std::fabs(d - std::trunc(d));
    // Before day zero the time is stored as a fraction pointing away from zero, so it is
    // subtracted there: base -1 with 6 PM is -1.75.
    return base >= 0 ? base + frac : base - frac;
}
Variant fDateAdd(Frame &, Args a, int)
{
    if (a[0].isNull() || a[1].isNull())
        raise(ErrInvalidNull);
    if (a[2].isNull())
        return a[2];
    QString iv = a[0].toString().toLower();
    double num = a[1].toDouble();
    double d = dateArg(a[2]);
    // No interval moves a valid date by more than this many units.
    if (!(std::fabs(num) < 1e10))
        raise(ErrInvalidCall);
    // Fractions of a unit are dropped towards zero: adding 1.9 days adds one.
    int64_t k = int64_t(std::trunc(num));
    double r;
    if (iv == QLatin1String("yyyy")) r = addMonths(d, k * 12);
    else if (iv == QLatin1String("q")) r = addMonths(d, k * 3);
    else if (iv == QLatin1String("m")) r = addMonths(d, k);
    else if (iv == QLatin1String("y") || iv == QLatin1String("d") || iv == QLatin1String("w")) r = d + double(k);
    else if (iv == QLatin1String("ww")) r = d + double(k) * 7;
    else if (iv == QLatin1String("h")) r = d + double(k) / 24.0;
    else if (iv == QLatin1String("n")) r = d + double(k) / 1440.0;
    else if (iv == QLatin1String("s")) r = d + double(k) / 86400.0;
    else raise(ErrInvalidCall);
    // Keeps the result within the years 100 to 9999, the same limits as in addMonths(), for the
    // intervals that are added without going through it.
    if (r < -657434.0 || r >= 2958466.0)
        raise(ErrInvalidCall);
    return Variant::date(r);
}
int64_t floorDays(double d) { return int64_t(std::floor(d + 1e-9)); }
// The clock's hours and minutes are rarely exact fractions of a day, so a product can land just
// under a whole number; the addend lifts it over. Ten o'clock times 24 must count as 10 and not as
// 9.
int64_t unitsOf(double d, double perDay) { return int64_t(std::floor(d * perDay + 1e-6)); }
// A date before day zero keeps its time of day as a positive fraction
// (-1.75 is 12/29/1899 6:00 PM); on one line of time it is -0.25.
double linearTime(double d)
{
    double w = std::trunc(d);
    return w + std::fabs(d - w);
}
int64_t dateDiff(const QString &iv, double d1, double d2, int first)
{
    int y1, m1, dd1, h, mi, s, y2, m2, dd2;
    // The calendar parts are taken from the stored form of the dates; only after that are both put
    // on one line of time for the differences in days, hours, minutes and seconds.
    dateParts(d1, y1, m1, dd1, h, mi, s);
    dateParts(d2, y2, m2, dd2, h, mi, s);
    d1 = linearTime(d1);
    d2 = linearTime(d2);
    // Years, quarters and months count the boundaries crossed, not the time elapsed: December 31
    // to January 1 is one year, one quarter and one month.
    if (iv == QLatin1String("yyyy")) return y2 - y1;
    if (iv == QLatin1String("q")) return (y2 * 4 + (m2 - 1) / 3) - (y1 * 4 + (m1 - 1) / 3);
    if (iv == QLatin1String("m")) return (y2 * 12 + m2) - (y1 * 12 + m1);
    if (iv == QLatin1String("y") || iv == QLatin1String("d")) return floorDays(d2) - floorDays(d1);
    // Whole spans of seven days between the two dates, whereas "ww" below counts week starts:
    // Saturday to the next day is 0 here and 1 there with weeks from Sunday.
    if (iv == QLatin1String("w")) return (floorDays(d2) - floorDays(d1)) / 7;
    if (iv == QLatin1String("ww")) {
        // Count of week starts (the first day of week) crossed.
        auto weekIndex = [first](double d) {
            int64_t days = floorDays(d);
            int wd = weekdayOf(double(days), first) - 1; // 0 on the first day of week
            int64_t start = days - wd;
            // Numbers the weeks by their first day. Integer division cuts towards zero, so a
            // negative start is lowered by 6 to round down: Sundays fall on days -13, -6, 1 and 8,
            // which give -2, -1, 0 and 1.
            return start >= 0 ? start / 7 : (start - 6) / 7;
        };
        return weekIndex(d2) - weekIndex(d1);
    }
    if (iv == QLatin1String("h")) return unitsOf(d2, 24) - unitsOf(d1, 24);
    if (iv == QLatin1String("n")) return unitsOf(d2, 1440) - unitsOf(d1, 1440);
    // Rounded to the nearest second instead of down, since a stored second may lie slightly to
    // either side of its exact value.
    if (iv == QLatin1String("s")) return std::llround(d2 * 86400) - std::llround(d1 * 86400);
    raise(ErrInvalidCall);
}
Variant fDateDiff(Frame &, Args a, int n)
{
    // The week arguments are checked before a Null date gives Null.
    if ((has(a, n, 3) && a[3].isNull()) || (has(a, n, 4) && a[4].isNull()))
        raise(ErrInvalidNull);
    const int first = firstDay(a, n, 3);
    if (a[1].isNull() || a[2].isNull())
        return Variant::null();
    int64_t r = dateDiff(a[0].toString().toLower(), dateArg(a[1]), dateArg(a[2]), first);
    // number() gives small values the type Integer; the result is widened to Long so that scripts
    // see at least that type.
    return Variant::number(r).type() == VT::Integer ? Variant::lng(int32_t(r)) : Variant::number(r);
}
// Week 1 holds January 1st (rule 1), or is the first with four days of
// the year (2), or the first whole one (3); days before it belong to the
// last week of the year before.
int weekOfYear(int y, int64_t day, int first, int rule)
{
    // A day before week 1 of its own year is counted in the year before, in the second round. Days
    // late in December are not moved to the next year: with weeks from Sunday and rule 1, December
    // 31, 2000 is in week 54.
    for (int guard = 0; guard < 2; ++guard, --y) {
        int64_t jan1 = int64_t(dateSerial(y, 1, 1));
        int lead = weekdayOf(double(jan1), first) - 1; // days of the week before January 1st
        int64_t start = jan1 - lead;
        // The week of January 1st has 7 - lead days in the new year. With January 1st on a
        // Wednesday and weeks from Sunday, lead is 3: four days remain, so rule 2 keeps that week
        // as week 1 and rule 3 moves on to the next.
        if ((rule == 2 && 7 - lead < 4) || (rule == 3 && lead > 0))
            start += 7;
        if (day >= start)
            return int((day - start) / 7) + 1;
    }
    return 1;
}
Variant fDatePart(Frame &, Args a, int n)
{
    if (a[1].isNull())
        return a[1];
    QString iv = a[0].toString().toLower();
    double d = dateArg(a[1]);
    int first = firstDay(a, n, 2);
    int y, m, day, h, mi, s;
    dateParts(d, y, m, day, h, mi, s);
    int r;
    if (iv == QLatin1String("yyyy")) r = y;
    else if (iv == QLatin1String("q")) r = (m - 1) / 3 + 1;
    else if (iv == QLatin1String("m")) r = m;
    else if (iv == QLatin1String("y")) r = qdateOf(d).dayOfYear();
    else if (iv == QLatin1String("d")) r = day;
    else if (iv == QLatin1String("w")) r = weekdayOf(d, first);
    else if (iv == QLatin1String("ww")) {
        // The rule for week 1 is read and checked only for "ww"; other intervals ignore it. 0, the
        // system setting, is treated as rule 1.
        int32_t rule = lngArg(a, n, 3, 1);
        if (rule < 0 || rule > 3)
            raise(ErrInvalidCall);
        r = weekOfYear(y, floorDays(linearTime(d)), first, rule == 0 ? 1 : rule);
    }
    else if (iv == QLatin1String("h")) r = h;
    else if (iv == QLatin1String("n")) r = mi;
    else if (iv == QLatin1String("s")) r = s;
    else raise(ErrInvalidCall);
    return Variant::integer(int16_t(r));
}
Variant fDateSerial(Frame &, Args a, int)
{
    if (anyNull(a, 3))
        raise(ErrInvalidNull);
    return Variant::date(dateSerial(a[0].toInteger(), a[1].toInteger(), a[2].toInteger()));
}
Variant fTimeSerial(Frame &, Args a, int)
{
    if (anyNull(a, 3))
        raise(ErrInvalidNull);
    int64_t secs = int64_t(a[0].toInteger()) * 3600 + int64_t(a[1].toInteger()) * 60 + a[2].toInteger();
    double d = secs / 86400.0;
    // Puts the result into the stored form of dates before day zero. TimeSerial(-6, 0, 0) is -0.25
    // on a line of time: the floor is -1 and the rest 0.75, which makes -1.75, 6 PM of the day
    // before day zero.
    if (d < 0) {
        // Negative times count back from midnight of day zero.
        double days = std::floor(d);
        double frac = d - days;
        d = days - frac;
    }
    return Variant::date(d);
}
Variant fDateValue(Frame &, Args a, int)
{
    if (a[0].isNull())
        raise(ErrInvalidNull);
    // The argument is a date or the text of one; a number is neither.
    if (a[0].isNumeric() && a[0].type() != VT::Date)
        raise(ErrTypeMismatch);
    double d = dateArg(a[0]);
    // The day is the whole part towards zero on both sides of day zero: -1.75 belongs to day -1,
    // which rounding down would miss.
    return Variant::date(std::trunc(d));
}
Variant fTimeValue(Frame &, Args a, int)
{
    if (a[0].isNull())
        raise(ErrInvalidNull);
    double d = dateArg(a[0]);
    // The time is the size of the fraction, whatever the sign of the day: -1.75 and 1.75 both give
    // 0.75.
    return Variant::date(std::fabs(d - std::trunc(d)));
}
Variant fFormatDateTime(Frame &, Args a, int n)
{
    if (a[0].isNull())
        raise(ErrTypeMismatch);
    double d = dateArg(a[0]);
    int32_t fmt = lngArg(a, n, 1, 0);
    int y, m, day, h, mi, s;
    dateParts(d, y, m, day, h, mi, s);
    switch (fmt) {
    case 0: return Variant(formatDate(d));
    case 1: return Variant(QStringLiteral("%1, %2 %3, %4")
                               .arg(QString::fromLatin1(kDayNames[weekdayOf(d, 1) - 1]), QString::fromLatin1(kMonthNames[m - 1]))
                               .arg(day)
                               .arg(y));
    case 2: return Variant(shortDate(y, m, day));
    case 3: return Variant(QStringLiteral("%1:%2:%3 %4")
                               .arg(h % 12 == 0 ? 12 : h % 12)
                               .arg(mi, 2, 10, QLatin1Char('0'))
                               .arg(s, 2, 10, QLatin1Char('0'))
                               .arg(h < 12 ? QStringLiteral("AM") : QStringLiteral("PM")));
    case 4: return Variant(QStringLiteral("%1:%2").arg(h, 2, 10, QLatin1Char('0')).arg(mi, 2, 10, QLatin1Char('0')));
    default: raise(ErrInvalidCall);
    }
}

// ---------------------------------------------------------------- formatting

Variant fFormatNumber(Frame &, Args a, int n)
{
    if (a[0].isNull())
        raise(ErrTypeMismatch);
    return Variant(formatNumber(a[0].toDouble(), lngArg(a, n, 1, -1), lngArg(a, n, 2, -2), lngArg(a, n, 3, -2),
                                lngArg(a, n, 4, -2)));
}
Variant fFormatPercent(Frame &, Args a, int n)
{
    if (a[0].isNull())
        raise(ErrTypeMismatch);
    // The percent sign is added after the number is finished, so it stands outside the parentheses
    // of a negative: (50.00)%.
    return Variant(formatNumber(a[0].toDouble() * 100, lngArg(a, n, 1, -1), lngArg(a, n, 2, -2), lngArg(a, n, 3, -2),
                                lngArg(a, n, 4, -2))
                   + QLatin1Char('%'));
}
Variant fFormatCurrency(Frame &, Args a, int n)
{
    if (a[0].isNull())
        raise(ErrTypeMismatch);
    double x = a[0].toDouble();
    int32_t parens = lngArg(a, n, 3, -2);
    // Formatted without its sign, because the minus or the parentheses have to enclose the
    // currency symbol as well.
    QString body = formatNumber(std::fabs(x), lngArg(a, n, 1, -1), lngArg(a, n, 2, -2), 0, lngArg(a, n, 4, -2));
    // Formats once more without grouping and looks for a digit other than 0, so an amount that
    // rounds to zero shows no sign.
    bool negative = x < 0 && formatNumber(std::fabs(x), lngArg(a, n, 1, -1), -1, 0, 0).contains(QRegularExpression(QStringLiteral("[1-9]")));
    const ScriptLocale &loc = scriptLocale();
    const QString symbol = QString::fromUtf8(loc.currency);
    QString s = loc.currencyAfter ? body + QChar(0xA0) + symbol : symbol + body;
    if (negative)
        s = parens == 0 ? QLatin1Char('-') + s : QLatin1Char('(') + s + QLatin1Char(')');
    return Variant(s);
}

// ---------------------------------------------------------------- host boxes

Variant fMsgBox(Frame &f, Args a, int n)
{
    QString prompt = a[0].isNull() ? QString() : a[0].toString();
    int32_t buttons = lngArg(a, n, 1, 0);
    QString title = has(a, n, 2) ? a[2].toString() : QString();
    HostTime pause(*f.in, true);
    // Without a host handler the answer is 1, the value of vbOK. The arguments after the title are
    // accepted by the table but not read.
    int r = f.in->msgBox ? f.in->msgBox(prompt, buttons, title) : 1;
    return Variant::integer(int16_t(r));
}
Variant fInputBox(Frame &f, Args a, int n)
{
    QString prompt = a[0].toString();
    QString title = has(a, n, 1) ? a[1].toString() : QString();
    QString def = has(a, n, 2) ? a[2].toString() : QString();
    HostTime pause(*f.in, true);
    // Without a host handler the default text is the answer, as if the user had confirmed it
    // unchanged.
    return Variant(f.in->inputBox ? f.in->inputBox(prompt, title, def) : def);
}

// ---------------------------------------------------------------- objects and code

Variant fCreateObject(Frame &f, Args a, int)
{
    // Class names are matched without regard to case or outer spaces. These two are the only ones
    // that can be created; any other name raises an error.
    QString id = a[0].toString().trimmed().toLower();
    if (id == QLatin1String("vbscript.regexp"))
        return Variant(makeRegExp());
    if (id == QLatin1String("scripting.dictionary")) {
        ObjectPtr d = makeDictionary();
        // A dictionary can hold itself; the reset empties it to free such cycles.
        f.module->gen->track(d);
        return Variant(d);
    }
    raise(ErrCantCreate);
}
Variant fGetObject(Frame &, Args, int) { raise(ErrCantCreate); }
Variant fErr(Frame &f, Args, int) { return Variant(ObjectPtr(f.in->err)); }

// Shared by Eval, Execute and ExecuteGlobal: compiles the text, points each of its variable slots
// at storage, then runs it in a frame of its own. Returns the value for an expression and Empty
// for statements. Global code gets neither the caller's variables nor its Me.
Variant runDynamic(Frame &f, const QString &code, CompileMode mode, bool global)
{
    Interp &in = *f.in;
    // Execute run by code that Execute ran inside a procedure runs in that
    // same procedure's scope.
    Procedure *owner = f.proc;
    while (owner && owner->kind == Procedure::TopLevel && owner->parentScope
           && owner->parentScope->kind != Procedure::TopLevel)
        owner = owner->parentScope;
    // Inside a procedure, what Execute declares stays for the rest of the call.
    const bool inProc = !global && owner && owner->kind != Procedure::TopLevel;
    Procedure *scope = global ? nullptr : (inProc ? owner : f.proc);
    ClassDef *cls = global ? nullptr : (f.me ? f.me->cls : nullptr);
    // Made at the first need and then shared with the new frame below, so that nested Execute code
    // adds to the same set of variables.
    if (inProc && !f.dyn)
        f.dyn = std::make_shared<DynamicLocals>();
    std::unique_ptr<Chunk> chunk;
    try {
        chunk = in.compile(f.module, code, mode, scope, cls, inProc ? f.dyn.get() : nullptr);
    } catch (ScriptException &e) {
        e.located = false;
        // Code given to Eval and Execute keeps its compile error's number,
        // except that an expression missing there is a plain syntax error.
        if (e.number == 1023) {
            e.number = 1002;
            e.description = errorText(1002);
        }
        throw;
    }
    Procedure *top = &chunk->top;
    const int n = top->numLocals;
    // Slots below this number belong to the procedure around the code; those from here on are the
    // code's own.
    const int own = inProc ? owner->numLocals : top->parentLocals;
    std::vector<Variant> locals(static_cast<size_t>(n));
    std::vector<Variant *> refs(static_cast<size_t>(n));
    // The caller's slots are passed on by address, so an assignment in the executed text changes
    // the caller's variable. With 3 caller slots out of 5, slots 0 to 2 go to f.refs and 3 and 4
    // to locals. Neither vector may grow after this, as refs points into locals.
    for (int i = 0; i < n; ++i)
        refs[size_t(i)] = i < own ? f.refs[i] : &locals[size_t(i)];
    if (inProc) {
        DynamicLocals &dyn = *f.dyn;
        // Variables from earlier Execute calls take the slots right after the procedure's own, in
        // the order of names: with own at 3, the first of them is slot 3. The slot numbers given
        // by compile(), which gets the same set, have to agree with this order.
        for (qsizetype k = 0; k < dyn.names.size() && own + k < n; ++k)
            refs[size_t(own + k)] = &dyn.vars[size_t(k)];
        for (auto it = top->localIndex.constBegin(); it != top->localIndex.constEnd(); ++it) {
            // The name sits in one of the procedure's slots although the procedure did not declare
            // it; it is noted so that later code finds the same slot.
            if (*it < own && !owner->localIndex.contains(it.key()))
                dyn.sharedSlots.insert(it.key(), *it);
            if (*it < top->parentLocals || *it >= n)
                continue;
            dyn.names << it.key();
            // The variable has to outlive this call, so it moves from locals to dyn. A deque keeps
            // its elements in place when it grows at the end, so addresses taken earlier stay
            // valid.
            dyn.vars.emplace_back();
            refs[size_t(*it)] = &dyn.vars.back();
        }
    }
    Frame g{&in, refs.data(), global ? nullptr : f.me, f.module, top};
    g.dyn = f.dyn;
    g.resumeNext = f.resumeNext;
    const char *here = static_cast<const char *>(__builtin_frame_address(0));
    // Depth alone does not bound the stack, as calls differ in size, so the distance from the base
    // is measured too. The comparison assumes a stack that grows towards lower addresses.
    bool deepStack = in.stackBase && in.stackBase > here && size_t(in.stackBase - here) > Interp::kStackBudget;
    if (++in.depth > in.maxDepth || deepStack) {
        // The guard below does not exist yet at this point, so the count has to be taken back by
        // hand before the error.
        --in.depth;
        raise(ErrOutOfStack);
    }
    struct Down {
        Interp &in;
        // Runs on each way out from here on, errors included, so the depth stays balanced.
        ~Down() { --in.depth; }
    } down{in};
    if (mode == CompileMode::Expression)
        return chunk->evalExpr->eval(g);
    // Procedures and classes can be used after this call ends, so a chunk that defines any is
    // handed to the interpreter, and the work goes on through the pointer it returns. A chunk of
    // plain statements is freed on return.
    if (!chunk->procs.empty() || !chunk->classes.empty()) {
        Chunk *c = in.installOnly(std::move(chunk));
        // Constants get their values before the first statement runs, in both branches.
        in.presetConstants(g, c->top);
        in.execBlock(g, c->top.body);
    } else {
        in.presetConstants(g, *top);
        in.execBlock(g, top->body);
    }
    return Variant();
}
Variant fEval(Frame &f, Args a, int)
{
    if (a[0].isNull())
        return a[0];
    QString code = a[0].toString();
    // Nothing to evaluate (Eval(Empty), Eval("")) is Empty, not a syntax error.
    if (code.trimmed().isEmpty())
        return Variant();
    return runDynamic(f, code, CompileMode::Expression, false);
}
Variant fExecute(Frame &f, Args a, int)
{
    if (!a[0].isString())
        raise(ErrTypeMismatch);
    return runDynamic(f, a[0].rawString(), CompileMode::Statement, false);
}
Variant fExecuteGlobal(Frame &f, Args a, int)
{
    if (!a[0].isString())
        raise(ErrTypeMismatch);
    // Compiled as a whole program with the global flag set, so what it declares does not become a
    // local of the calling procedure.
    return runDynamic(f, a[0].rawString(), CompileMode::Program, true);
}
Variant fGetRef(Frame &f, Args a, int)
{
    // Only the text of a name will do.
    if (!a[0].isString())
        raise(ErrTypeMismatch);
    QString lower = a[0].rawString().toLower();
    Module *m = f.module;
    Procedure *p = m->procIndex.value(lower);
    // The calling module's own procedure wins over one of the same name in the global module,
    // which is the first in the list.
    if (!p)
        p = m->gen->modules.front()->procIndex.value(lower);
    if (!p)
        raise(ErrInvalidCall);
    // The generation goes along with the bare pointer, because the procedure belongs to a module
    // that the generation owns.
    return Variant(makeProcRef(p, m->gen->shared_from_this()));
}
Variant fRGB(Frame &, Args a, int)
{
    auto c = [](const Variant &v) {
        const int32_t x = v.toLong();
        if (x < 0)
            raise(ErrInvalidCall);
        return std::min<int32_t>(x, 255);
    };
    // Parts above 255 are lowered to 255 and so cannot spill into the next one. Red takes the low
    // byte: RGB(255, 0, 0) is 255, vbRed, and RGB(0, 0, 255) is 255 * 65536 = 16711680, vbBlue.
    return Variant::lng(c(a[0]) | (c(a[1]) << 8) | (c(a[2]) << 16));
}
Variant fScriptEngine(Frame &, Args, int) { return Variant(QStringLiteral("VBScript")); }
Variant fMajor(Frame &, Args, int) { return Variant::lng(5); }
Variant fMinor(Frame &, Args, int) { return Variant::lng(8); }
Variant fBuild(Frame &, Args, int) { return Variant::lng(16384); }
Variant fGetLocale(Frame &, Args, int) { return Variant::lng(scriptLocale().lcid); }
// Returns the locale it replaces; takes a locale id or a tag ("de-de").
Variant fSetLocale(Frame &, Args a, int n)
{
    // Read before the switch, since the return value is the locale being replaced.
    int32_t old = scriptLocale().lcid;
    int32_t lcid = 0;
    if (has(a, n, 0)) {
        double id;
        // Text that reads as a number is taken as a locale id; only other text is looked up as a
        // tag. Without an argument the id stays 0.
        if (a[0].isString() && !Variant::parseNumber(a[0].rawString(), id)) {
            lcid = localeIdOf(a[0].rawString());
            if (lcid == 0)
                raise(ErrInvalidCall);
        } else {
            lcid = a[0].toLong();
        }
    }
    if (!setScriptLocale(lcid))
        // An id beyond the 16 bits of a language (sort bits and the like) is
        // a setting the engine does not support; a small unknown one is a
        // bad argument.
        raise(lcid > 0xFFFF ? 447 : ErrInvalidCall);
    return Variant::lng(old);
}

// ---------------------------------------------------------------- byte strings
// A string's bytes are its UTF-16 code units, low byte first; a string of
// an odd count keeps the last byte alone in its last character.

Variant fLenB(Frame &, Args a, int)
{
    return a[0].isNull() ? a[0] : Variant::lng(int32_t(a[0].toString().size() * 2 - (a[0].oddBytes() ? 1 : 0)));
}
Variant fLeftB(Frame &, Args a, int)
{
    if (a[0].isNull())
        return a[0];
    int32_t n = a[1].toLong();
    if (n < 0)
        raise(ErrInvalidCall);
    return ops::fromBytes(ops::bytesOf(a[0]).left(n));
}
Variant fRightB(Frame &, Args a, int)
{
    if (a[0].isNull())
        return a[0];
    int32_t n = a[1].toLong();
    if (n < 0)
        raise(ErrInvalidCall);
    return ops::fromBytes(ops::bytesOf(a[0]).right(n));
}
Variant fMidB(Frame &, Args a, int n)
{
    // Null text returns at once here, before the start and length are checked; Mid checks those
    // first.
    if (a[0].isNull())
        return a[0];
    int32_t start = a[1].toLong();
    if (start < 1)
        raise(ErrInvalidCall);
    int32_t len = -1;
    if (has(a, n, 2)) {
        // A length given as Empty is no length, like Null.
        if (a[2].isEmpty())
            raise(ErrInvalidNull);
        len = a[2].toLong();
        if (len < 0)
            raise(ErrInvalidCall);
    }
    return ops::fromBytes(ops::bytesOf(a[0]).mid(start - 1, len));
}
Variant fInStrB(Frame &, Args a, int n)
{
    int32_t start = 1;
    int base = 0;
    if (n >= 3) {
        if (a[0].isNull())
            raise(ErrInvalidNull);
        start = a[0].toLong();
        base = 1;
        if (start < 1)
            raise(ErrInvalidCall);
    }
    bool text = n >= 4 && textCompare(a, n, 3);
    if (a[base].isNull() || a[base + 1].isNull())
        return Variant::null();
    QString h = a[base].toString(), nd = a[base + 1].toString();
    // Bytes have no upper or lower case, so a text comparison lowers both strings while they are
    // still characters. The odd-byte marks are then taken from the original arguments.
    if (text) {
        h = h.toLower();
        nd = nd.toLower();
    }
    QByteArray hb = ops::bytesOf(h, a[base].oddBytes()), nb = ops::bytesOf(nd, a[base + 1].oddBytes());
    if (start > hb.size() + (nb.isEmpty() ? 1 : 0))
        return Variant::lng(0);
    if (nb.isEmpty())
        return Variant::lng(start);
    // The position counts bytes: "ab" is 61 00 62 00, so InStrB("ab", "b") finds index 2 and
    // returns 3.
    return Variant::lng(int32_t(hb.indexOf(nb, start - 1) + 1));
}
Variant fAscB(Frame &, Args a, int)
{
    QString s = a[0].toString();
    if (s.isEmpty())
        raise(ErrInvalidCall);
    return Variant::byte(uint8_t(s[0].unicode() & 0xFF));
}
Variant fChrB(Frame &, Args a, int)
{
    int32_t c = a[0].toLong();
    // An argument out of range is an overflow here, while Chr reports it as an invalid call. The
    // result is marked as holding one byte.
    if (c < 0 || c > 255)
        raise(ErrOverflow);
    return Variant::oddByteString(QString(QChar(char16_t(c))));
}

// Each row gives the name, the least and the most arguments (-1 for no limit) and the function.
// The functions read their required arguments without looking at n, so the least count must cover
// what they index. Names have to be lower-case, as findBuiltin() compares them exactly.
const Builtin kBuiltins[] = {
    {"len", 1, 1, fLen}, {"left", 2, 2, fLeft}, {"right", 2, 2, fRight}, {"mid", 2, 3, fMid},
    {"instr", 2, 4, fInStr}, {"instrrev", 2, 4, fInStrRev}, {"replace", 3, 6, fReplace}, {"split", 1, 4, fSplit},
    {"join", 1, 2, fJoin}, {"trim", 1, 1, fTrim}, {"ltrim", 1, 1, fLTrim}, {"rtrim", 1, 1, fRTrim},
    {"ucase", 1, 1, fUCase}, {"lcase", 1, 1, fLCase}, {"space", 1, 1, fSpace}, {"string", 2, 2, fString},
    {"strcomp", 2, 3, fStrComp}, {"strreverse", 1, 1, fStrReverse}, {"asc", 1, 1, fAsc}, {"ascw", 1, 1, fAscW},
    {"chr", 1, 1, fChr}, {"chrw", 1, 1, fChrW}, {"hex", 1, 1, fHex}, {"oct", 1, 1, fOct},
    {"escape", 1, 1, fEscape}, {"unescape", 1, 1, fUnescape},
    {"cstr", 1, 1, fCStr}, {"cint", 1, 1, fCInt, false, Builtin::ValueOnly},
    {"clng", 1, 1, fCLng, false, Builtin::ValueOnly}, {"cdbl", 1, 1, fCDbl, false, Builtin::ValueOnly},
    {"csng", 1, 1, fCSng, false, Builtin::ValueOnly}, {"cbool", 1, 1, fCBool},
    {"cbyte", 1, 1, fCByte, false, Builtin::ValueOnly}, {"ccur", 1, 1, fCCur, false, Builtin::ValueOnly},
    {"cdate", 1, 1, fCDate, false, Builtin::ValueOnly}, {"int", 1, 1, fInt}, {"fix", 1, 1, fFix},
    {"abs", 1, 1, fAbs}, {"sgn", 1, 1, fSgn, false, Builtin::NullStatement},
    {"isnumeric", 1, 1, fIsNumeric, true}, {"isempty", 1, 1, fIsEmpty, true}, {"isnull", 1, 1, fIsNull, true},
    {"isarray", 1, 1, fIsArray, true}, {"isobject", 1, 1, fIsObject, true}, {"isdate", 1, 1, fIsDate, true},
    {"typename", 1, 1, fTypeName, true}, {"vartype", 1, 1, fVarType, true},
    {"array", 0, -1, fArray, true}, {"ubound", 1, 2, fUBound}, {"lbound", 1, 2, fLBound}, {"filter", 2, 4, fFilter},
    {"sqr", 1, 1, fSqr}, {"exp", 1, 1, fExp}, {"log", 1, 1, fLog}, {"sin", 1, 1, fSin}, {"cos", 1, 1, fCos},
    {"tan", 1, 1, fTan}, {"atn", 1, 1, fAtn}, {"rnd", 0, 1, fRnd},
    {"randomize", 0, 1, fRandomize, false, Builtin::StatementOnly},
    {"round", 1, 2, fRound},
    {"now", 0, 0, fNow}, {"date", 0, 0, fDate}, {"time", 0, 0, fTime}, {"timer", 0, 0, fTimer},
    {"year", 1, 1, fYear}, {"month", 1, 1, fMonth}, {"day", 1, 1, fDay}, {"hour", 1, 1, fHour},
    {"minute", 1, 1, fMinute}, {"second", 1, 1, fSecond}, {"weekday", 1, 2, fWeekday},
    {"weekdayname", 1, 3, fWeekdayName}, {"monthname", 1, 2, fMonthName}, {"dateadd", 3, 3, fDateAdd},
    {"datediff", 3, 5, fDateDiff}, {"datepart", 2, 4, fDatePart}, {"dateserial", 3, 3, fDateSerial},
    {"timeserial", 3, 3, fTimeSerial}, {"datevalue", 1, 1, fDateValue}, {"timevalue", 1, 1, fTimeValue},
    {"formatdatetime", 1, 2, fFormatDateTime}, {"formatnumber", 1, 5, fFormatNumber},
    {"formatpercent", 1, 5, fFormatPercent}, {"formatcurrency", 1, 5, fFormatCurrency},
    {"msgbox", 1, 5, fMsgBox}, {"inputbox", 1, 7, fInputBox},
    {"createobject", 1, 2, fCreateObject}, {"getobject", 0, 2, fGetObject}, {"err", 0, 0, fErr},
    {"eval", 1, 1, fEval}, {"execute", 1, 1, fExecute}, {"executeglobal", 1, 1, fExecuteGlobal},
    {"getref", 1, 1, fGetRef}, {"rgb", 3, 3, fRGB}, {"scriptengine", 0, 0, fScriptEngine},
    {"scriptenginemajorversion", 0, 0, fMajor}, {"scriptengineminorversion", 0, 0, fMinor},
    {"scriptenginebuildversion", 0, 0, fBuild}, {"getlocale", 0, 0, fGetLocale}, {"setlocale", 0, 1, fSetLocale},
    {"lenb", 1, 1, fLenB}, {"leftb", 2, 2, fLeftB}, {"rightb", 2, 2, fRightB}, {"midb", 2, 3, fMidB},
    {"instrb", 2, 4, fInStrB}, {"ascb", 1, 1, fAscB}, {"chrb", 1, 1, fChrB},
};

} // namespace

const Builtin *findBuiltin(const QString &lowerName)
{
    // Built by the first call. The pointers lead into the constant table above, so they stay valid
    // for the whole run and can be kept by callers.
    static const QHash<QString, const Builtin *> table = [] {
        QHash<QString, const Builtin *> t;
        for (const Builtin &b : kBuiltins)
            t.insert(QString::fromLatin1(b.name), &b);
        return t;
    }();
    return table.value(lowerName, nullptr);
}

// Fills out and returns true for a known name; for any other it returns false and leaves out as it
// was. The name must already be lower-case.
bool builtinConstant(const QString &lowerName, Variant &out)
{
    static const QHash<QString, Variant> table = [] {
        QHash<QString, Variant> t;
        // Three ways to add an entry: i lets number() choose the type by size, l forces a Long and
        // s adds text. Colours use l, so that vbRed is a Long although 255 would fit a smaller
        // type.
        auto i = [&](const char *n, int64_t v) { t.insert(QString::fromLatin1(n), Variant::number(v)); };
        auto l = [&](const char *n, int32_t v) { t.insert(QString::fromLatin1(n), Variant::lng(v)); };
        auto s = [&](const char *n, const QString &v) { t.insert(QString::fromLatin1(n), Variant(v)); };
        s("vbcrlf", QStringLiteral("\r\n"));
        s("vbnewline", QStringLiteral("\r\n"));
        s("vbcr", QStringLiteral("\r"));
        s("vblf", QStringLiteral("\n"));
        s("vbtab", QStringLiteral("\t"));
        s("vbnullstring", QString());
        s("vbnullchar", QString(QChar(0)));
        s("vbformfeed", QStringLiteral("\f"));
        s("vbverticaltab", QStringLiteral("\v"));
        s("vbback", QStringLiteral("\b"));
        // The value has its top bit set, so as a Long it is negative: -2147221504.
        l("vbobjecterror", int32_t(0x80040000u));
        i("vbbinarycompare", 0); i("vbtextcompare", 1); i("vbdatabasecompare", 2);
        i("vbusesystemdayofweek", 0); i("vbsunday", 1); i("vbmonday", 2); i("vbtuesday", 3); i("vbwednesday", 4);
        i("vbthursday", 5); i("vbfriday", 6); i("vbsaturday", 7);
        i("vbusesystem", 0); i("vbfirstjan1", 1); i("vbfirstfourdays", 2); i("vbfirstfullweek", 3);
        i("vbgeneraldate", 0); i("vblongdate", 1); i("vbshortdate", 2); i("vblongtime", 3); i("vbshorttime", 4);
        i("vbokonly", 0); i("vbokcancel", 1); i("vbabortretryignore", 2); i("vbyesnocancel", 3); i("vbyesno", 4);
        i("vbretrycancel", 5); i("vbcritical", 16); i("vbquestion", 32); i("vbexclamation", 48);
        i("vbinformation", 64); i("vbdefaultbutton1", 0); i("vbdefaultbutton2", 256); i("vbdefaultbutton3", 512);
        i("vbdefaultbutton4", 768); i("vbapplicationmodal", 0); i("vbsystemmodal", 4096);
        l("vbmsgboxhelpbutton", 16384); l("vbmsgboxsetforeground", 65536); l("vbmsgboxright", 524288);
        l("vbmsgboxrtlreading", 1048576);
        i("vbok", 1); i("vbcancel", 2); i("vbabort", 3); i("vbretry", 4); i("vbignore", 5); i("vbyes", 6); i("vbno", 7);
        i("vbempty", 0); i("vbnull", 1); i("vbinteger", 2); i("vblong", 3); i("vbsingle", 4); i("vbdouble", 5);
        i("vbcurrency", 6); i("vbdate", 7); i("vbstring", 8); i("vbobject", 9); i("vberror", 10); i("vbboolean", 11);
        i("vbvariant", 12); i("vbdataobject", 13); i("vbdecimal", 14); i("vbbyte", 17); i("vbarray", 8192);
        i("vbtrue", -1); i("vbfalse", 0); i("vbusedefault", -2);
        l("vbblack", 0); l("vbred", 255); l("vbgreen", 65280); l("vbyellow", 65535); l("vbblue", 16711680);
        l("vbmagenta", 16711935); l("vbcyan", 16776960); l("vbwhite", 16777215);
        return t;
    }();
    auto it = table.constFind(lowerName);
    if (it == table.constEnd())
        return false;
    out = *it;
    return true;
}

} // namespace vbs
