#include "core/ChatText.h"

#include <QUrl>
#include <cmath>
#include <cstring>

#include "core/HelpPages.h"
#include "core/TextHelpers.h"

namespace {

bool isDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

// A colour number of an argument: empty counts as 0; above 31 keeps its low
// five bits.
int colorNumber(QStringView digits)
{
    int n = 0;
    for (QChar c : digits)
        if (isDigit(c))
            n = n * 10 + (c.unicode() - '0');
    return n & 31;
}

QChar visible(QChar c)
{
    switch (c.unicode()) {
    case '\r':
    case '\n':
    case 0x2028:
    case 0x2029:
    case 0xFDD0:
    case 0xFDD1:
        return QChar(QChar::ReplacementCharacter);
    default:
        return c;
    }
}

// A code the parser acts on, or a character it shows otherwise.
bool special(QChar c)
{
    const char16_t u = c.unicode();
    if (u < 32)
        return u == 2 || u == 3 || u == 4 || u == 15 || u == 22 || u == 31 || u == '\r' || u == '\n';
    return u >= 0x2028 && (visible(c) != c);
}

class LineParser {
public:
    LineParser(const QString &line, const ChatParseOptions &o) : m_in(line), m_o(o)
    {
        m_fg = o.color;
        m_bg = o.background;
        m_out.text.reserve(line.size());
    }

    ChatLine run()
    {
        const qsizetype n = m_in.size();
        qsizetype i = 0;
        while (i < n) {
            const QChar c = m_in.at(i);
            switch (c.unicode()) {
            case 2:
                attribute([&] { m_bold = !m_bold; });
                ++i;
                break;
            case 31:
                attribute([&] { m_underline = !m_underline; });
                ++i;
                break;
            case 22:
                attribute([&] {
                    m_reverse = !m_reverse;
                    m_fg = m_reverse ? m_o.background : m_o.color;
                    m_bg = m_reverse ? m_o.color : m_o.background;
                });
                ++i;
                break;
            case 15:
                attribute([&] {
                    m_bold = m_underline = m_reverse = false;
                    m_fg = m_o.color;
                    m_bg = m_o.background;
                    m_colorSeen = true;
                });
                ++i;
                break;
            case 3:
                i = color(i + 1);
                break;
            case 4:
                i = font(i);
                break;
            default: {
                // Plain text goes over in one piece, up to the next code or
                // character shown otherwise.
                qsizetype j = i + 1;
                if (visible(c) == c) {
                    while (j < n && !special(m_in.at(j)))
                        ++j;
                    m_out.text.append(QStringView(m_in).mid(i, j - i));
                } else {
                    m_out.text.append(visible(c));
                }
                i = j;
                break;
            }
            }
        }
        closeRun();
        return std::move(m_out);
    }

private:
    // Ends the run that holds the text since the last change of attributes.
    void closeRun()
    {
        const qsizetype end = m_out.text.size();
        if (end > m_runStart) {
            ChatRun r;
            r.start = m_runStart;
            r.length = end - m_runStart;
            r.fg = m_fg;
            r.bg = m_bg;
            r.bold = m_bold;
            r.underline = m_underline;
            r.reverse = m_reverse;
            // Neighbours with the same look are one run.
            if (!m_out.runs.isEmpty()) {
                ChatRun &last = m_out.runs.last();
                if (last.start + last.length == r.start && last.fg == r.fg && last.bg == r.bg && last.bold == r.bold
                    && last.underline == r.underline && last.reverse == r.reverse) {
                    last.length += r.length;
                    m_runStart = end;
                    return;
                }
            }
            m_out.runs.append(r);
        }
        m_runStart = end;
    }

    template <class F>
    void attribute(F change)
    {
        closeRun();
        change();
    }

    // Reads a colour code's argument starting at `at`; returns where reading
    // goes on.
    qsizetype color(qsizetype at)
    {
        const qsizetype n = m_in.size();
        // The first character is always taken; further ones while what was
        // read is still a valid argument.
        const qsizetype end = std::min(at + ColorArgLength(QStringView(m_in).mid(at)) + 1, n);
        QStringView arg = QStringView(m_in).mid(at, end - at);
        const bool hasComma = arg.contains(QLatin1Char(','));
        if (arg.size() > 2 && !hasComma)
            arg = arg.left(2);
        if (!arg.isEmpty() && !isDigit(arg.back()))
            arg.chop(1);

        if (arg.isEmpty()) {
            // A bare code: the line's own colours again.
            if (m_colorSeen)
                m_out.text.append(QLatin1Char(' '));
            closeRun();
            m_fg = m_o.color;
            m_bg = m_o.background;
            return at;
        }
        const qsizetype comma = arg.indexOf(QLatin1Char(','));
        closeRun();
        if (comma < 0) {
            m_fg = colorNumber(arg);
        } else {
            m_fg = colorNumber(arg.left(comma));
            if (comma + 1 < arg.size())
                m_bg = colorNumber(arg.mid(comma + 1));
        }
        m_colorSeen = true;
        // A trailing comma is text again.
        if (arg.back() == QLatin1Char(','))
            arg.chop(1);
        return at + arg.size();
    }

    // A code 4 at `at`; returns where reading goes on.
    qsizetype font(qsizetype at)
    {
        m_fontSwitch = !m_fontSwitch;
        if (!m_fontSwitch)
            return at + 1;
        const qsizetype close = m_in.indexOf(QChar(4), at + 1);
        if (close <= at + 1)
            return at + 1;
        const QStringView segment = QStringView(m_in).mid(at + 1, close - at - 1);
        const qsizetype colon = segment.indexOf(QLatin1Char(':'));
        if (colon < 0)
            return at + 1;
        if (m_o.extraFonts) {
            m_out.fontName = segment.left(colon).toString();
            bool ok = false;
            const double size = segment.mid(colon + 1).trimmed().toDouble(&ok);
            // A size that is no number keeps the size the line had.
            if (ok && std::isfinite(size))
                m_out.fontSize = int(std::clamp(std::nearbyint(size), double(MinChatFontSize), double(MaxChatFontSize)));
            else
                m_out.badFontSize = segment.mid(colon + 1).toString();
        }
        return close + 1;
    }

    const QString &m_in;
    const ChatParseOptions &m_o;
    ChatLine m_out;
    qsizetype m_runStart = 0;
    int m_fg = 0;
    int m_bg = 0;
    bool m_bold = false;
    bool m_underline = false;
    bool m_reverse = false;
    bool m_fontSwitch = false;
    bool m_colorSeen = false;
};

// The link finder's pieces. Scheme letters compare as Unicode's case
// folding does ("s" is also U+017F, the long s); word characters are
// letters, digits and "_" (for the word boundary before an address).
bool isLetter(QChar c, char lower)
{
    const char16_t u = c.unicode() | (c.unicode() < 128 ? 0x20 : 0);
    return u == char16_t(lower) || (lower == 's' && u == 0x017F);
}

bool isWordChar(char32_t c)
{
    if (c < 128)
        return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') || c == '_';
    switch (QChar::category(c)) {
    case QChar::Number_DecimalDigit:
    case QChar::Number_Letter:
    case QChar::Number_Other:
    case QChar::Letter_Uppercase:
    case QChar::Letter_Lowercase:
    case QChar::Letter_Titlecase:
    case QChar::Letter_Modifier:
    case QChar::Letter_Other: return true;
    default: return false;
    }
}

// A character an address runs on with: anything but white space (Unicode's
// spaces and separators), control characters, "<", ">", '"' and U+FFFD.
bool isAddressChar(char16_t c)
{
    if (c < 128)
        return c > 0x20 && c != 0x7F && c != '<' && c != '>' && c != '"';
    switch (c) {
    case 0x0085:
    case 0x00A0:
    case 0x1680:
    case 0x180E:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
    case 0xFFFD: return false;
    default: return c < 0x2000 || c > 0x200A;
    }
}

// The length of "http://", "https://", "ftp://", "irc://", "ircs://" or
// "file://" (any case) at `at`, else 0.
qsizetype linkSchemeLength(QStringView text, qsizetype at)
{
    const auto word = [&](const char *letters, qsizetype from) {
        for (qsizetype i = 0; letters[i]; ++i)
            if (from + i >= text.size() || !isLetter(text[from + i], letters[i]))
                return qsizetype(0);
        return qsizetype(std::strlen(letters));
    };
    qsizetype n = word("http", at);
    if (!n && word("file", at))
        return text.mid(at + 4).startsWith(QLatin1String("://")) ? 7 : 0;
    if (!n)
        n = word("ftp", at);
    if (!n)
        n = word("irc", at);
    if (!n)
        return 0;
    if (n != 3 || isLetter(text[at], 'i'))
        if (at + n < text.size() && isLetter(text[at + n], 's'))
            ++n;
    return text.mid(at + n).startsWith(QLatin1String("://")) ? n + 3 : 0;
}

struct LinkMatch {
    qsizetype start = 0;
    qsizetype length = 0;
    qsizetype scheme = 0; // the length of "scheme://", 0 for a "www." address
};

// The next address from `from` on: at a word's start, a scheme or "www.",
// then one address character at least, as many as follow.
bool nextLinkMatch(QStringView text, qsizetype from, LinkMatch &m)
{
    const qsizetype n = text.size();
    for (qsizetype i = from; i < n; ++i) {
        const char16_t c = text[i].unicode() | 0x20;
        if (c != 'h' && c != 'f' && c != 'i' && c != 'w')
            continue;
        if (i > 0) {
            char32_t before = text[i - 1].unicode();
            if (QChar::isLowSurrogate(before) && i > 1 && QChar::isHighSurrogate(text[i - 2].unicode()))
                before = QChar::surrogateToUcs4(text[i - 2], text[i - 1]);
            if (isWordChar(before))
                continue;
        }
        qsizetype prefix = linkSchemeLength(text, i);
        qsizetype scheme = prefix;
        if (!prefix && c == 'w' && i + 4 <= n && isLetter(text[i + 1], 'w') && isLetter(text[i + 2], 'w')
            && text[i + 3] == QLatin1Char('.'))
            prefix = 4;
        if (!prefix)
            continue;
        qsizetype end = i + prefix;
        while (end < n && isAddressChar(text[end].unicode()))
            ++end;
        if (end == i + prefix)
            continue;
        m.start = i;
        m.length = end - i;
        m.scheme = scheme;
        return true;
    }
    return false;
}

} // namespace

ChatLine ParseChatLine(const QString &line, const ChatParseOptions &options)
{
    return LineParser(line, options).run();
}

QString ExpandColorNotation(QString text)
{
    // Most lines hold no backslash: one quick scan settles them.
    if (text.indexOf(QLatin1Char('\\')) >= 0 && text.contains(QLatin1String("\\%C")))
        text.replace(QLatin1String("\\%C"), QString(QChar(3)));
    return text;
}

namespace {
// Whether ParseRTFData would change the text: a code it removes, or the
// colour notation it expands.
bool holdsCodes(QStringView text)
{
    const char16_t *p = text.utf16();
    const char16_t *end = p + text.size();
    for (; p < end; ++p) {
        const char16_t c = *p;
        if (c == 2 || c == 3 || c == 22 || c == 31)
            return true;
        if (c == u'\\' && end - p >= 3 && p[1] == u'%' && p[2] == u'C')
            return true;
    }
    return false;
}

} // namespace

QString ParseRTFData(const QString &input)
{
    // Every line logged passes here, most of them without a code.
    if (!holdsCodes(input))
        return input;
    // Attribute codes go first, so a colour argument interrupted by one
    // (code 3, "4", code 2, ",5") still reads whole.
    QString text(input.size(), Qt::Uninitialized);
    {
        char16_t *o = reinterpret_cast<char16_t *>(text.data());
        char16_t *const start = o;
        for (const QChar c : input)
            if (c.unicode() != 2 && c.unicode() != 22 && c.unicode() != 31)
                *o++ = c.unicode();
        text.truncate(o - start);
    }
    text = ExpandColorNotation(std::move(text));
    QString out(text.size(), Qt::Uninitialized);
    char16_t *o = reinterpret_cast<char16_t *>(out.data());
    char16_t *const start = o;
    const char16_t *p = QStringView(text).utf16();
    const char16_t *const end = p + text.size();
    while (p < end) {
        if (*p == 3)
            // The code goes with the longest valid argument after it.
            p += 1 + ColorArgLength(QStringView(p + 1, end));
        else
            *o++ = *p++;
    }
    out.truncate(o - start);
    return out;
}

QString LinkHref(const QString &address)
{
    const bool named = QStringView(address).isValidUtf16() && linkSchemeLength(address, 0) > 0;
    return named ? address : QStringLiteral("http://") + address;
}

bool IsLinkWord(const QString &word, bool console)
{
    static const char *const prefixes[] = {"irc.", "irc://", "ircs://", "http://", "https://", "mailto:", "ftp"};
    for (const char *prefix : prefixes)
        if (word.startsWith(QLatin1String(prefix), Qt::CaseInsensitive))
            return true;
    return word.startsWith(console ? QLatin1String("www.") : QLatin1String("www"), Qt::CaseInsensitive);
}

QString ServerOfLinkWord(const QString &word)
{
    for (const QLatin1String scheme : {QLatin1String("irc://"), QLatin1String("ircs://")})
        if (word.startsWith(scheme))
            return word.mid(scheme.size());
    return word.startsWith(QLatin1String("irc.")) ? word : QString();
}

namespace {
// "://" or "www." (letter case ignored) somewhere in the text, in one pass.
bool mayHoldLink(QStringView text)
{
    const char16_t *p = text.utf16();
    const char16_t *end = p + text.size();
    for (; p + 3 <= end; ++p) {
        if (*p == u':' && p[1] == u'/' && p[2] == u'/')
            return true;
        if ((*p | 0x20) == u'w' && p + 4 <= end && (p[1] | 0x20) == u'w' && (p[2] | 0x20) == u'w' && p[3] == u'.')
            return true;
    }
    return false;
}
} // namespace

QList<ChatLink> FindLinks(const QString &text)
{
    QList<ChatLink> links;
    // Most lines hold no address: skip the scan for them.
    if (!mayHoldLink(text))
        return links;
    // A text that is not valid UTF-16 (a lone surrogate) holds no address.
    if (!QStringView(text).isValidUtf16())
        return links;
    LinkMatch m;
    for (qsizetype from = 0; nextLinkMatch(text, from, m); from = m.start + m.length) {
        const qsizetype start = m.start;
        qsizetype length = m.length;
        // Punctuation that ends a sentence, and a closing bracket that was
        // not opened inside the address, are not part of it.
        while (length > 0) {
            const QChar last = text.at(start + length - 1);
            if (QStringLiteral(".,;:!?'*").contains(last)) {
                --length;
                continue;
            }
            const QChar open = last == QLatin1Char(')') ? QLatin1Char('(')
                : last == QLatin1Char(']')              ? QLatin1Char('[')
                : last == QLatin1Char('}')              ? QLatin1Char('{')
                                                        : QChar();
            if (!open.isNull()) {
                const QStringView body = QStringView(text).mid(start, length);
                if (body.count(open) < body.count(last)) {
                    --length;
                    continue;
                }
            }
            break;
        }
        const QString found = text.mid(start, length);
        // "www." alone, or a scheme with nothing after it, is no address. A
        // "www." address is opened over http whatever follows it.
        const qsizetype prefix = m.scheme > 0 ? m.scheme : 4;
        if (length <= prefix)
            continue;
        // Of files, only the help pages that ship with the program are links
        // (the addresses /help prints).
        if (m.scheme == 7 && found.startsWith(QLatin1String("file"), Qt::CaseInsensitive) &&
            !IsLocalHelpPage(QUrl(found)))
            continue;
        ChatLink link;
        link.start = start;
        link.length = length;
        link.href = LinkHref(found);
        links.append(link);
    }
    return links;
}
