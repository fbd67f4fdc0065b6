// IRCv3 message tags: a received line's tags read, an own line's tags cut to what may go.
#include "connection/protocol/MessageTags.h"

#include <QByteArray>
#include <algorithm>
#include <cstring>

namespace {

// Days from 1970-01-01 to the civil date (proleptic Gregorian).
qint64 tagDaysFromCivil(qint64 y, unsigned m, unsigned d)
{
    // January and February count as the last months of the year before, so a leap day ends its
    // year and shifts no later month.
    y -= m <= 2;
    // Taking 399 off a negative year makes the division round down, so yoe stays within 0 to 399.
    const qint64 era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = unsigned(y - era * 400);
    // Days since 1 March: the fraction gives the days before each month, 0 for March, 31 for
    // April, 61 for May.
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // An era of 400 years has 146097 days, and 719468 days lie between 0000-03-01 and 1970-01-01.
    // For 1970-01-01, era is 4 and doe 135080: 584388 + 135080 - 719468 = 0.
    return era * 146097 + qint64(doe) - 719468;
}

bool tagLeapYear(int y)
{
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

// n decimal digits at p as a number, or -1.
int tagDigits(const char *p, int n)
{
    int v = 0;
    for (int i = 0; i < n; ++i) {
        if (p[i] < '0' || p[i] > '9')
            return -1;
        v = v * 10 + (p[i] - '0');
    }
    return v;
}

} // namespace

qint64 ParseServerTime(const char *t, qsizetype n)
{
    // YYYY-MM-DDThh:mm:ss then an optional fraction, then Z.
    if (n < 20 || t[4] != '-' || t[7] != '-' || t[10] != 'T' || t[13] != ':' || t[16] != ':' || t[n - 1] != 'Z')
        return -1;
    // Lines of one burst share their day: its number is made once.
    static char madeFor[10] = {};
    static qint64 madeDays = -1;
    qint64 days = madeDays;
    // Accepted dates start at 1970, so a negative number can only mean that no day has been made
    // yet.
    if (days < 0 || std::memcmp(madeFor, t, 10) != 0) {
        const int year = tagDigits(t, 4), month = tagDigits(t + 5, 2), day = tagDigits(t + 8, 2);
        // The -1 tagDigits gives for a non-digit fails these lower bounds too.
        if (year < 1970 || month < 1 || month > 12 || day < 1)
            return -1;
        static constexpr int monthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
        if (day > monthDays[month - 1] + (month == 2 && tagLeapYear(year) ? 1 : 0))
            return -1;
        days = tagDaysFromCivil(year, unsigned(month), unsigned(day));
        // Stored only once the date has passed every check, so a refused date never replaces the
        // remembered one.
        std::memcpy(madeFor, t, 10);
        madeDays = days;
    }
    // Six digits: a byte that is none gives a difference from '0' above 9.
    const unsigned d[6] = {unsigned(t[11] - '0'), unsigned(t[12] - '0'), unsigned(t[14] - '0'),
                           unsigned(t[15] - '0'), unsigned(t[17] - '0'), unsigned(t[18] - '0')};
    if (std::max({d[0], d[1], d[2], d[3], d[4], d[5]}) > 9)
        return -1;
    const unsigned hour = d[0] * 10 + d[1], minute = d[2] * 10 + d[3], second = d[4] * 10 + d[5];
    // A leap second, written as second 60, is refused as well.
    if (hour > 23 || minute > 59 || second > 59)
        return -1;
    unsigned millis = 0;
    const qsizetype end = n - 1; // the Z
    // With n at 20 the Z stands at 19 and there is no fraction; a dot with no digit after it is
    // refused.
    if (end > 19) {
        if (t[19] != '.' || end == 20)
            return -1;
        // Scale runs 100, 10, 1, then 0: ".5" gives 500 and ".1239" gives 123. Digits past the
        // third add nothing but must still be digits.
        unsigned scale = 100;
        for (qsizetype i = 20; i < end; ++i) {
            const unsigned digit = unsigned(t[i] - '0');
            if (digit > 9)
                return -1;
            millis += digit * scale;
            scale /= 10;
        }
    }
    return ((days * 24 + hour) * 60 + minute) * 60000 + qint64(second) * 1000 + qint64(millis);
}

QString UnescapeTagValue(const char *text, qsizetype size)
{
    if (!std::memchr(text, '\\', size_t(size)))
        return QString::fromUtf8(text, size);
    // Unescaping works on bytes before decoding: in UTF-8 a backslash byte is never part of a
    // longer character.
    QByteArray out;
    out.reserve(size);
    for (qsizetype i = 0; i < size; ++i) {
        const char c = text[i];
        if (c != '\\') {
            out.append(c);
            continue;
        }
        // Stepping onto the escaped byte here uses it up, so the second of two backslashes cannot
        // start another escape.
        if (++i == size)
            break;
        switch (text[i]) {
        case ':': out.append(';'); break;
        case 's': out.append(' '); break;
        case '\\': out.append('\\'); break;
        case 'r': out.append('\r'); break;
        case 'n': out.append('\n'); break;
        default: out.append(text[i]); break;
        }
    }
    return QString::fromUtf8(out);
}

qsizetype ReadMessageTags(const char *line, qsizetype size, MessageTags &tags)
{
    tags.clear();
    // Set before the size check, so a line whose tags are ignored still reports that it had some.
    tags.present = true;
    const char *blank = static_cast<const char *>(std::memchr(line, ' ', size_t(size)));
    const qsizetype tagsEnd = blank ? blank - line : size;
    qsizetype body = tagsEnd;
    while (body < size && line[body] == ' ')
        ++body;
    // Over the limit (the "@" and one blank counted): none of its tags count.
    if (tagsEnd + 1 > MessageTags::MaxTagBytes)
        return body;

    tags.raw = QByteArrayView(line + 1, tagsEnd - 1);
    // "time" is read here (its value needs no unescaping) and the few tags
    // every line is asked for are found; value() finds the others when asked.
    // The last of a name counts, as in value().
    const auto valueOf = [](const char *start, qsizetype tagSize, qsizetype nameSize) {
        // "name" alone is an empty value.
        return tagSize == nameSize ? QByteArrayView(start + nameSize, 0)
                                   : QByteArrayView(start + nameSize + 1, tagSize - nameSize - 1);
    };
    const auto named = [](const char *start, qsizetype tagSize, const char *name, qsizetype nameSize) {
        return tagSize >= nameSize && std::memcmp(start, name, size_t(nameSize)) == 0 &&
               (tagSize == nameSize || start[nameSize] == '=');
    };
    qsizetype pos = 1;
    while (pos < tagsEnd) {
        const char *start = line + pos;
        // The search stops at tagsEnd, so a semicolon in the message itself is never taken for a
        // tag's end.
        const char *semi = static_cast<const char *>(std::memchr(start, ';', size_t(tagsEnd - pos)));
        const qsizetype tagEnd = semi ? semi - line : tagsEnd;
        const qsizetype tagSize = tagEnd - pos;
        // An empty tag, as in "a=1;;b=2", starts at the semicolon itself and falls to the default.
        switch (*start) {
        case 't':
            // The byte after the name must be "=", so "timezone=x" does not match. A later bare or
            // invalid "time" sets an earlier good one back to -1.
            if (named(start, tagSize, "time", 4))
                tags.timeMs = tagSize == 4 ? -1 : ParseServerTime(start + 5, tagSize - 5);
            break;
        case 'm':
            // "msgid" and "msgid=" both give a view of length 0 that still points into the line,
            // so isNull() tells them from a missing tag.
            if (named(start, tagSize, "msgid", 5))
                tags.msgid = valueOf(start, tagSize, 5);
            break;
        case 'a':
            if (named(start, tagSize, "account", 7))
                tags.account = valueOf(start, tagSize, 7);
            break;
        case 'b':
            if (named(start, tagSize, "batch", 5))
                tags.batch = valueOf(start, tagSize, 5);
            break;
        case 'l':
            if (named(start, tagSize, "label", 5))
                tags.label = valueOf(start, tagSize, 5);
            break;
        default: break;
        }
        pos = tagEnd + 1;
    }
    return body;
}

// Each call walks raw again to its end, so a later tag of the same name replaces an earlier one.
// With raw empty the loop never runs, and found becomes false.
QString MessageTags::value(QLatin1StringView key, bool *found) const
{
    const char *p = raw.constData();
    const qsizetype n = raw.size();
    QString out;
    bool seen = false;
    qsizetype pos = 0;
    while (pos < n) {
        const char *semi = static_cast<const char *>(std::memchr(p + pos, ';', size_t(n - pos)));
        const qsizetype end = semi ? semi - p : n;
        // The first "=" within this tag ends the key; any further ones belong to the value.
        const char *eq = static_cast<const char *>(std::memchr(p + pos, '=', size_t(end - pos)));
        const qsizetype keyEnd = eq ? eq - p : end;
        if (keyEnd - pos == key.size() && std::memcmp(p + pos, key.data(), size_t(key.size())) == 0) {
            seen = true;
            // For "a=bc", keyEnd is 1 and end is 4, which leaves 2 bytes of value. A bare key
            // gives a null string and drops the value of an earlier duplicate.
            out = eq ? UnescapeTagValue(eq + 1, end - keyEnd - 1) : QString();
        }
        pos = end + 1;
    }
    if (found)
        *found = seen;
    return out;
}
