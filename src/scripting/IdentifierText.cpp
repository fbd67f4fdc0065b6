/*
 * Makes text safe to pass through the identifier evaluator and turns it back for display, and
 * supplies the number test, the rounding and the log masking that go with it. ProtectValue shifts
 * syntax characters into the private-use range and marks each word; UnprotectText reverses both at
 * the end of the evaluation. ToWholeNumber accepts only what IsNumericText lets through and
 * reports failure by throwing. TextForLog unprotects before it looks for keywords, since a mark
 * inside a word would prevent the match.
 */
#include "scripting/IdentifierText.h"

#include <algorithm>

#include <QSet>
#include <cmath>

#include "core/ErrorLog.h"

namespace {

constexpr char16_t StandIn = 0xE000;

// Protecting and restoring share this list, so both directions stay in step. A new character must
// have a code below 0x80, the range UnprotectText checks.
bool isStoodIn(QChar c)
{
    switch (c.unicode()) {
    case '$':
    case '#':
    case '(':
    case ')':
    case ',':
        return true;
    default:
        return false;
    }
}

} // namespace

// "a $b" becomes mark, a, blank, mark, U+E024, b. Blanks are copied one by one, so runs of them
// keep their length.
QString ProtectValue(const QString &value)
{
    QString out;
    out.reserve(value.size() + 4);
    bool wordStart = true;
    for (const QChar c : value) {
        // Skipped before wordStart is touched, so the character after a leading join mark still
        // gets the word's literal mark.
        if (c == IdentifierMarks::Join)
            continue;
        if (c == QLatin1Char(' ')) {
            out.append(c);
            wordStart = true;
            continue;
        }
        // A word a deeper evaluation protected is marked already: marking it
        // again at every level made nested values grow with their depth.
        if (wordStart && c != IdentifierMarks::Literal)
            out.append(IdentifierMarks::Literal);
        wordStart = false;
        out.append(isStoodIn(c) ? QChar(char16_t(StandIn + c.unicode())) : c);
    }
    return out;
}

QString UnprotectText(const QString &text)
{
    const auto marked = [](QChar c) {
        const char16_t u = c.unicode();
        return c == IdentifierMarks::Literal ||
               (u > StandIn && u < StandIn + 0x80 && isStoodIn(QChar(char16_t(u - StandIn))));
    };
    // Most texts hold no marks: they are given back without a copy. An empty
    // text still comes back as a new string, as callers may tell null from
    // empty.
    const auto first = std::find_if(text.cbegin(), text.cend(), marked);
    if (first == text.cend() && !text.isEmpty())
        return text;
    QString out;
    out.reserve(text.size());
    out.append(text.constData(), first - text.cbegin());
    for (auto it = first; it != text.cend(); ++it) {
        const QChar c = *it;
        const char16_t u = c.unicode();
        if (c == IdentifierMarks::Literal)
            continue;
        // A private-use character that stands for none of the five passes unchanged: U+E041 would
        // give "A", which is not in the list.
        if (u > StandIn && u < StandIn + 0x80 && isStoodIn(QChar(char16_t(u - StandIn))))
            out.append(QChar(char16_t(u - StandIn)));
        else
            out.append(c);
    }
    return out;
}

bool IsLiteralWord(const QString &word)
{
    return word.contains(IdentifierMarks::Literal);
}

// At least one digit is needed on either side of the point: "5." and "-.5" pass, while ".", "+"
// and "1e3" fail.
bool IsNumericText(const QString &text)
{
    const QString t = TrimBlanks(text);
    qsizetype i = 0;
    if (i < t.size() && (t[i] == QLatin1Char('+') || t[i] == QLatin1Char('-')))
        ++i;
    bool digits = false;
    while (i < t.size() && t[i] >= QLatin1Char('0') && t[i] <= QLatin1Char('9')) {
        ++i;
        digits = true;
    }
    if (i < t.size() && t[i] == QLatin1Char('.')) {
        ++i;
        while (i < t.size() && t[i] >= QLatin1Char('0') && t[i] <= QLatin1Char('9')) {
            ++i;
            digits = true;
        }
    }
    return digits && i == t.size();
}

// A tie goes to the even neighbour, so 2.5 gives 2 and 3.5 gives 4. The range is checked after
// rounding: at 16 bits "32767.5" becomes 32768 and overflows, while "-32768.5" becomes -32768 and
// fits.
qint32 ToWholeNumber(const QString &text, int bits)
{
    if (!IsNumericText(text))
        throw RuntimeError(13, QStringLiteral("Type mismatch"));
    const double value = std::nearbyint(TrimBlanks(text).toDouble());
    const double limit = bits == 16 ? 32767.0 : 2147483647.0;
    if (!(value <= limit && value >= -limit - 1))
        throw RuntimeError(6, QStringLiteral("Overflow"));
    return qint32(value);
}

QString TextForLog(const QString &text)
{
    static const QSet<QString> keywords{
        QStringLiteral("identify"), QStringLiteral("id"),       QStringLiteral("pass"),
        QStringLiteral("password"), QStringLiteral("passwd"),   QStringLiteral("login"),
        QStringLiteral("auth"),     QStringLiteral("register"), QStringLiteral("ghost"),
        QStringLiteral("oper"),     QStringLiteral("recover"),  QStringLiteral("release"),
        QStringLiteral("setpass"),  QStringLiteral("key"),      QStringLiteral("authenticate"),
    };
    constexpr qsizetype maxLength = 60;
    QStringList words = UnprotectText(text).split(QLatin1Char(' '));
    bool secret = false;
    for (QString &word : words) {
        if (secret) {
            // Empty words come from repeated blanks; leaving them empty keeps the spacing of the
            // line.
            if (!word.isEmpty())
                word = QStringLiteral("*");
            continue;
        }
        QString bare = word.toLower();
        while (bare.startsWith(QLatin1Char('/')) || bare.startsWith(QLatin1Char(':')))
            bare.remove(0, 1);
        // Once set, the flag holds to the end of the text: "/oper bob x" is logged as "/oper * *".
        secret = keywords.contains(bare);
    }
    QString out = words.join(QLatin1Char(' '));
    if (out.size() > maxLength)
        out = out.left(maxLength) + QStringLiteral("...");
    return out;
}
