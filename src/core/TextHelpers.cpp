/*
 * Cuts, tests and formats text, and adds a few helpers for paths, painting and key events. The
 * TimeStamp forms end in the one that takes its settings as arguments, which hands the pattern to
 * FormatDateTimePattern; the form without arguments keeps its last result between calls. The byte
 * cuts share Utf8FittingLength, and WordAtPoint turns a pixel into an index for WordAtIndex.
 */
#include "core/TextHelpers.h"

#include <unistd.h>

#include "platform/GuardedFile.h"
#include "core/CurrentTime.h"

#include <QCoreApplication>
#include <algorithm>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLocale>
#include <QPainter>
#include <QRect>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>
#include <QWidget>
#include <cmath>

#include "core/Program.h"

namespace {
// An empty text passes, which is how "n," and ",n" become valid. Only 0 to 9 count, where
// QChar::isDigit would also take digits of other scripts.
bool isDigits(QStringView s)
{
    if (s.size() > 2)
        return false;
    for (QChar c : s) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    return true;
}

// Whole numbers without a fraction, anything else in its shortest form.
QString shortestNumber(double v)
{
    // Below 1e15 a double holds whole numbers exactly and they fit a qint64: 3.0 gives "3", while
    // 1.5 goes on to the shortest form.
    if (v == std::trunc(v) && std::fabs(v) < 1e15)
        return QString::number(qint64(v));
    return QString::number(v, 'g', QLocale::FloatingPointShortest);
}
} // namespace

bool IsColorArg(const QString &text)
{
    if (text.isEmpty())
        return true;
    const qsizetype comma = text.indexOf(QLatin1Char(','));
    if (comma < 0)
        return isDigits(text);
    const QStringView left = QStringView(text).left(comma);
    const QStringView right = QStringView(text).mid(comma + 1);
    // A comma alone would pass below, as both halves are empty. A second comma lands in the right
    // half and fails there as no digit.
    if (left.isEmpty() && right.isEmpty())
        return false;
    return isDigits(left) && isDigits(right);
}

qsizetype ColorArgLength(QStringView text)
{
    // One pass: every received line's colour codes are read with it.
    int left = 0, right = 0;
    bool comma = false;
    qsizetype n = 0;
    for (; n < text.size(); ++n) {
        const char16_t c = text[n].unicode();
        if (c >= u'0' && c <= u'9') {
            // A third digit ends the loop before n counts it: "12,345" stops at n = 5 and takes
            // "12,34".
            if (++(comma ? right : left) > 2)
                break;
        } else if (c == u',' && !comma && left > 0) {
            comma = true;
        } else {
            break;
        }
    }
    return n;
}

QString CutRight(const QString &text, qint64 n)
{
    if (n < 0)
        return text;
    if (n > text.size())
        return QString();
    return text.left(text.size() - n);
}

QString CutLeft(const QString &text, qint64 n)
{
    if (n < 0)
        return text;
    if (n > text.size())
        return QString();
    return text.mid(n);
}

qsizetype Utf8FittingLength(QStringView text, qsizetype maxBytes)
{
    qsizetype bytes = 0;
    qsizetype i = 0;
    while (i < text.size()) {
        const char16_t u = text[i].unicode();
        const bool pair = QChar::isHighSurrogate(u) && i + 1 < text.size() && text[i + 1].isLowSurrogate();
        const qsizetype width = pair ? 4 : u < 0x80 ? 1 : u < 0x800 ? 2 : 3;
        // Ends at the first character that does not fit, even when a shorter one follows: "aé€b"
        // with 5 bytes takes 1 + 2, the next 3 would make 6, so the result is 2.
        if (bytes + width > maxBytes)
            break;
        bytes += width;
        i += pair ? 2 : 1;
    }
    return i;
}

QString CutToUtf8Bytes(const QString &text, qsizetype maxBytes)
{
    // Most texts: no UTF-16 unit takes more than 3 bytes.
    if (text.size() * 3 <= maxBytes)
        return text;
    return text.left(Utf8FittingLength(text, maxBytes));
}

QString CutMemberText(const QString &text)
{
    // Most texts: shared, not copied.
    if (text.size() * 3 <= MemberTextBytes)
        return text;
    return text.left(Utf8FittingLength(text, MemberTextBytes));
}

QString CutMemberText(QStringView text)
{
    // At 400 bytes the quick test lets through up to 133 units (399 bytes); from 134 on the bytes
    // are counted.
    if (text.size() * 3 <= MemberTextBytes)
        return text.toString();
    return text.left(Utf8FittingLength(text, MemberTextBytes)).toString();
}

QString UpToAndIncluding(const QString &text, const QString &search)
{
    // indexOf finds an empty search at 0, which would cut after the first character, so it is
    // treated as not found.
    const qsizetype pos = search.isEmpty() ? -1 : text.indexOf(search);
    // Only one character of the match is kept: "a::b" with "::" gives "a:", and AfterFirst gives
    // the rest, ":b".
    return pos < 0 ? text : text.left(pos + 1);
}

QString AfterFirst(const QString &text, const QString &search)
{
    const qsizetype pos = search.isEmpty() ? -1 : text.indexOf(search);
    return pos < 0 ? text : text.mid(pos + 1);
}

QString StripColon(const QString &text)
{
    return text.startsWith(QLatin1Char(':')) ? text.mid(1) : text;
}

QString NickFromMask(const QString &mask)
{
    const qsizetype pos = mask.indexOf(QLatin1Char('!'));
    return pos <= 0 ? mask : mask.left(pos);
}

QDateTime CTimeToDate(qint64 unixTime)
{
    return QDateTime::fromSecsSinceEpoch(unixTime, Qt::LocalTime);
}

int GetTimeZoneBias()
{
    // The standard offset is the smaller of the winter and summer offsets in
    // either hemisphere; this also works for zones given as POSIX TZ rules.
    const int year = QDate::currentDate().year();
    const QDateTime jan(QDate(year, 1, 1), QTime(12, 0), Qt::LocalTime);
    const QDateTime jul(QDate(year, 7, 1), QTime(12, 0), Qt::LocalTime);
    // offsetFromUtc is in seconds and positive east of Greenwich, hence the minus: Berlin's 3600
    // and 7200 give -60, New York's -18000 and -14400 give 300.
    return -std::min(jan.offsetFromUtc(), jul.offsetFromUtc()) / 60;
}

QString FormatDateTimePattern(const QDateTime &when, const QString &pattern)
{
    const QLocale locale;
    if (pattern.isEmpty())
        return locale.toString(when, QLocale::ShortFormat);

    const QDate date = when.date();
    const QTime time = when.time();
    // Looked for before the loop, since the mark usually stands after the hours it switches to the
    // 12-hour clock.
    const bool twelveHour = pattern.contains(QLatin1String("AM/PM"), Qt::CaseInsensitive)
        || pattern.contains(QLatin1String("A/P"), Qt::CaseInsensitive);
    const auto two = [](int v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); };

    QString out;
    // True while only separators or literals have followed an hour. It makes "mm" minutes in
    // "hh:mm" but the month in "dd.mm". Quoted text, escapes and AM/PM marks skip the update at
    // the loop's end and so leave it unchanged.
    bool afterHour = false;
    qsizetype i = 0;
    const qsizetype n = pattern.size();
    while (i < n) {
        const QChar c = pattern[i];
        if (c == QLatin1Char('"')) {
            const qsizetype end = pattern.indexOf(QLatin1Char('"'), i + 1);
            // Without a closing quote the rest of the pattern is literal; i then becomes n + 1 and
            // the loop ends.
            const qsizetype stop = end < 0 ? n : end;
            out += pattern.mid(i + 1, stop - i - 1);
            i = stop + 1;
            continue;
        }
        if (c == QLatin1Char('\\')) {
            if (i + 1 < n)
                out += pattern[i + 1];
            i += 2;
            continue;
        }
        const QStringView rest = QStringView(pattern).mid(i);
        // Must come before the runs of equal letters, which would copy the "A" and read the "M" as
        // a month. The first letter's case decides the case of the mark.
        if (rest.startsWith(QLatin1String("AM/PM"), Qt::CaseInsensitive)) {
            const QString ap = time.hour() < 12 ? QStringLiteral("AM") : QStringLiteral("PM");
            out += rest.at(0).isLower() ? ap.toLower() : ap;
            i += 5;
            continue;
        }
        if (rest.startsWith(QLatin1String("A/P"), Qt::CaseInsensitive)) {
            const QString ap = time.hour() < 12 ? QStringLiteral("A") : QStringLiteral("P");
            out += rest.at(0).isLower() ? ap.toLower() : ap;
            i += 3;
            continue;
        }
        const QChar lc = c.toLower();
        qsizetype run = 1;
        while (i + run < n && pattern[i + run].toLower() == lc)
            ++run;
        bool wasHour = false;
        switch (lc.unicode()) {
        case 'h': {
            int h = time.hour();
            if (twelveHour) {
                h %= 12;
                if (h == 0)
                    h = 12;
            }
            out += run >= 2 ? two(h) : QString::number(h);
            wasHour = true;
            break;
        }
        case 'n':
            out += run >= 2 ? two(time.minute()) : QString::number(time.minute());
            break;
        case 's':
            out += run >= 2 ? two(time.second()) : QString::number(time.second());
            break;
        case 'd':
            // Five letters give the locale's short date, six or more its long one.
            if (run == 1)
                out += QString::number(date.day());
            else if (run == 2)
                out += two(date.day());
            else if (run == 3)
                out += locale.dayName(date.dayOfWeek(), QLocale::ShortFormat);
            else if (run == 4)
                out += locale.dayName(date.dayOfWeek(), QLocale::LongFormat);
            else if (run == 5)
                out += locale.toString(date, QLocale::ShortFormat);
            else
                out += locale.toString(date, QLocale::LongFormat);
            break;
        case 'm':
            if (afterHour && run <= 2)
                out += run == 2 ? two(time.minute()) : QString::number(time.minute());
            else if (run == 1)
                out += QString::number(date.month());
            else if (run == 2)
                out += two(date.month());
            else if (run == 3)
                out += locale.monthName(date.month(), QLocale::ShortFormat);
            else
                out += locale.monthName(date.month(), QLocale::LongFormat);
            break;
        case 'y':
            // A single y is the day of the year: 1 February gives 32.
            if (run == 1)
                out += QString::number(date.dayOfYear());
            else if (run == 2)
                out += two(date.year() % 100);
            else
                out += QString::number(date.year());
            break;
        default:
            out += pattern.mid(i, run);
            // Separators between an hour and minutes keep "m" meaning minutes.
            wasHour = afterHour && !c.isLetterOrNumber();
            break;
        }
        afterHour = wasHour;
        i += run;
    }
    return out;
}

QString TimeStamp(bool useTimeStamp, const QString &format, const QDateTime &now)
{
    if (!useTimeStamp)
        return QString();
    QString pattern = format;
    const qsizetype open = format.indexOf(QLatin1Char('['));
    if (open >= 0)
        pattern = format.mid(open + 1);
    // Searched only behind the "[", so a "]" before it does not end the pattern. Without brackets
    // the whole format is the pattern.
    const qsizetype close = pattern.indexOf(QLatin1Char(']'));
    if (close >= 0)
        pattern = pattern.left(close);

    // The pattern's places are marked with a character no format holds, so
    // an "@" the user wrote (as in "@ [hh:nn]") stays text and is not taken
    // for the place of the time; further places of the pattern read "@".
    const QChar mark(0xFFFF);
    QString templ = format;
    // For "[hh:nn]" templ becomes the mark in brackets, and 14:05 gives "[14:05] ". An empty
    // pattern, as in "[]", would match at every position, so nothing is marked and the stamp is
    // the general date and time alone.
    if (!pattern.isEmpty())
        templ.replace(pattern, QString(mark));

    const QString formatted = FormatDateTimePattern(now, pattern);
    const qsizetype at = templ.indexOf(mark);
    QString stamped = at < 0 ? formatted : templ.left(at) + formatted + templ.mid(at + 1);
    stamped.replace(mark, QLatin1Char('@'));
    return stamped + QLatin1Char(' ');
}

QString TimeStamp(const QDateTime &now)
{
    const GlobalSettings &s = program().Settings;
    return TimeStamp(s.UseTimeStamp, s.TimeStampFormat, now);
}

QString TimeStamp()
{
    // Every line of a second gets the same stamp: made once, then shared.
    static QDateTime madeAt;
    static bool madeWith = false;
    static QString madeFormat;
    static QString made;
    const QDateTime now = CurrentLocalTime();
    const GlobalSettings &s = program().Settings;
    // All inputs of the stamp are compared, so a changed setting shows on the next call, not only
    // in the next second. The kept values have no lock: calls must come from one thread.
    if (now != madeAt || s.UseTimeStamp != madeWith || s.TimeStampFormat != madeFormat || !madeAt.isValid()) {
        made = TimeStamp(s.UseTimeStamp, s.TimeStampFormat, now);
        madeAt = now;
        madeWith = s.UseTimeStamp;
        madeFormat = s.TimeStampFormat;
    }
    return made;
}


QString FormatDuration(double seconds, bool wholeSeconds)
{
    if (!std::isfinite(seconds))
        return QString();
    double s = wholeSeconds ? std::floor(seconds) : seconds;
    // Minutes come from the rounded seconds, larger units from whole minutes, and a fraction stays
    // in secs alone. 90061.5 gives 1501 minutes, 25 hours and 1 day, hence "1 day 1 hour 1 minute
    // 1.5 seconds"; with wholeSeconds it ends in "1 second".
    const double totalMinutes = std::trunc(std::nearbyint(s) / 60.0);
    const double totalHours = std::trunc(totalMinutes / 60.0);
    const double totalDays = std::trunc(totalHours / 24.0);
    const double weeks = std::trunc(totalDays / 7.0);
    const double secs = s - 60.0 * totalMinutes;
    const double mins = totalMinutes - 60.0 * totalHours;
    const double hours = totalHours - 24.0 * totalDays;
    const double days = totalDays - 7.0 * weeks;

    QString out;
    const auto part = [](double v, const char *unit) {
        return shortestNumber(v) + QLatin1Char(' ') + QLatin1String(unit) + (v == 1.0 ? QString() : QStringLiteral("s"));
    };
    const std::pair<double, const char *> parts[] = {{weeks, "week"}, {days, "day"}, {hours, "hour"}, {mins, "minute"}};
    for (const auto &[v, unit] : parts) {
        if (v > 0)
            out += part(v, unit) + QLatin1Char(' ');
    }
    if (secs > 0)
        out += part(secs, "second");
    else if (secs == 0 && !wholeSeconds)
        out += QStringLiteral("0 seconds");
    return out;
}

QString FormatSize(qint64 bytes)
{
    if (bytes <= 1024)
        return QString::number(bytes) + QStringLiteral(" bytes");
    // nearbyint takes halves to the even number in the default rounding mode: 1536 and 2560 bytes
    // both show as 2 KB, and 1048575 as 1024 KB.
    if (bytes < 1048576)
        return QString::number(qint64(std::nearbyint(double(bytes) / 1024.0))) + QStringLiteral(" KB");
    return QString::number(qint64(std::nearbyint(double(bytes) / 1048576.0))) + QStringLiteral(" MB");
}

bool PathExists(const QString &path)
{
    return !path.isEmpty() && QFileInfo::exists(path);
}

bool FileExists(const QString &path)
{
    // Looked at, never opened: opening a FIFO blocks, a device may act.
    return GuardedFile::isRegularFile(path) && ::access(QFile::encodeName(path).constData(), R_OK) == 0;
}

namespace {
// Gives -1 when there is none, which the callers' + 1 turns into 0: FileNamePart then returns the
// whole path and FolderPart nothing.
qsizetype lastSeparator(const QString &path)
{
    return std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
}
} // namespace

QString FileNamePart(const QString &path)
{
    return path.mid(lastSeparator(path) + 1);
}

QString FolderPart(const QString &path)
{
    return path.left(lastSeparator(path) + 1);
}

QString WordsFrom(const QString &text, qint64 n)
{
    if (n < 0)
        n = 0;
    qsizetype pos = 0;
    for (qint64 i = 0; i < n; ++i) {
        // Each blank ends a word, so doubled blanks make an empty one: from "a b  c", n = 2 leaves
        // " c".
        const qsizetype blank = text.indexOf(QLatin1Char(' '), pos);
        if (blank < 0)
            return QString();
        pos = blank + 1;
    }
    return text.mid(pos);
}

// An extension has to be added afterwards, as dots are replaced too: "a.txt" becomes "a_txt".
// Different texts can give the same name, such as "a/b" and "a:b".
QString SafeFileName(const QString &text)
{
    static const QString bad = QStringLiteral("|:;\\/.\"[]=,'` ?*<>");
    QString out = text;
    for (QChar &c : out) {
        if (bad.contains(c))
            c = QLatin1Char('_');
    }
    return out;
}

namespace {
bool isWordDelimiter(QChar c, bool brackets)
{
    switch (c.unicode()) {
    case ' ':
    case '(':
    case ')':
    case '"':
    case '\'':
    case '\t':
        return true;
    case '[':
    case ']':
        return !brackets;
    default:
        return false;
    }
}
} // namespace

QString WordAtIndex(const QString &text, qint64 index, bool brackets)
{
    if (index < 0 || index >= text.size())
        return QString();
    if (isWordDelimiter(text[index], brackets))
        return QString();
    // Both ends grow until a delimiter or the text's edge: in "hi (bob)" index 5 gives start 4 and
    // end 7, so "bob".
    qsizetype start = index;
    while (start > 0 && !isWordDelimiter(text[start - 1], brackets))
        --start;
    qsizetype end = index + 1;
    while (end < text.size() && !isWordDelimiter(text[end], brackets))
        ++end;
    QString word = text.mid(start, end - start);
    word.remove(QLatin1Char('\r'));
    return word;
}

QString WordAtPoint(const QTextEdit *view, const QPoint &point, bool brackets)
{
    if (!view)
        return QString();
    const QTextCursor caret = view->cursorForPosition(point);
    // The caret lands before or after the character under the point,
    // depending on which half of it was hit.
    qsizetype index = caret.positionInBlock();
    // A hit on the right half of character 4 puts the caret at 5, and the step back gives 4. Left
    // of the first character this makes -1, and right of the last one index stays at the length;
    // WordAtIndex answers both with an empty text.
    if (point.x() < view->cursorRect(caret).x())
        --index;
    // Each chat line is a block of its own: a word ends with its line, and
    // the empty space right of a line's end is over no word.
    return WordAtIndex(caret.block().text(), index, brackets);
}

void DrawGradient(QPainter &painter, const QRect &rect, quint32 a, quint32 b, bool vertical)
{
    const int span = vertical ? rect.height() : rect.width();
    if (span <= 0)
        return;
    // Bands are 3 pixels wide and grow from a span of 1020 on, so a large area does not take ever
    // more fills.
    const int step = std::max(3, span / 255);
    const auto component = [](quint32 c, int shift) { return int((c >> shift) & 0xFF); };
    for (int k = 0; qint64(k) * step <= span; ++k) {
        // The part of a in the mix: bands 0 and 1 are plain b, and in 300 pixels band 50 has 49 *
        // 3 / 300 = 0.49.
        const double share = double(std::max(0, k - 1)) * step / span;
        int rgb[3];
        for (int i = 0; i < 3; ++i) {
            const int cb = component(b, 8 * i);
            const int ca = component(a, 8 * i);
            rgb[i] = std::clamp(int(std::nearbyint(cb + (ca - cb) * share)), 0, 255);
        }
        const QColor color(rgb[0], rgb[1], rgb[2]);
        if (vertical) {
            const int y2 = rect.top() + rect.height() - k * step;
            // The band at the far edge is cut to what is left: 100 pixels in steps of 3 leave 1
            // for band 33. When the step divides the span, the last band is empty and skipped.
            const int y1 = std::max(rect.top(), y2 - step);
            if (y2 > y1)
                painter.fillRect(QRect(rect.left(), y1, rect.width(), y2 - y1), color);
        } else {
            const int x2 = rect.left() + rect.width() - k * step;
            const int x1 = std::max(rect.left(), x2 - step);
            if (x2 > x1)
                painter.fillRect(QRect(x1, rect.top(), x2 - x1, rect.height()), color);
        }
    }
}

void SendKeyToWindow(QWidget *widget, int key)
{
    if (!widget)
        return;
    // sendEvent delivers at once and takes no ownership, so both events can live on the stack.
    // They carry no text, so a widget that inserts the event's text gets none.
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &release);
}

QString VisibleName(const QString &text, int max)
{
    QString out;
    out.reserve(std::min<qsizetype>(text.size(), max) + 8);
    qsizetype shown = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // Reached only while text remains, so a text of exactly max units gets no dots. Units of
        // the input are counted: a mark such as <U+200B> is one, and the result can be longer than
        // max.
        if (shown >= max) {
            out += QStringLiteral("...");
            break;
        }
        const char16_t u = text[i].unicode();
        // A line feed (10) becomes U+240A, while 0x85 is written as <U+0085>. Halves of a proper
        // surrogate pair are copied as they are; only a lone one is marked.
        if (u < 32)
            out += QChar(char16_t(0x2400 + u));
        else if (u == 127)
            out += QChar(char16_t(0x2421));
        else if ((u >= 0x80 && u < 0xA0) || (u >= 0x200B && u <= 0x200F) || (u >= 0x202A && u <= 0x202E) ||
                 (u >= 0x2066 && u <= 0x2069) || u == 0xFEFF || (text[i].isSurrogate() &&
                 !(text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) &&
                 !(text[i].isLowSurrogate() && i > 0 && text[i - 1].isHighSurrogate())))
            out += QStringLiteral("<U+") + QString::number(u, 16).toUpper().rightJustified(4, u'0') +
                   QLatin1Char('>');
        else
            out += text[i];
        ++shown;
    }
    return out;
}
