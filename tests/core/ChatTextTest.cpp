// Control-code lines to format runs, the code stripper, and link finding.
#include <gtest/gtest.h>

#include <QRandomGenerator>
#include <QRegularExpression>
#include <functional>

#include "core/ChatText.h"

namespace {

// Runs written as [text|fg/bg flags], flags B(old) U(nderline) R(everse).
QString describe(const ChatLine &line)
{
    QString out;
    for (const ChatRun &r : line.runs) {
        QString flags;
        if (r.bold)
            flags += QLatin1Char('B');
        if (r.underline)
            flags += QLatin1Char('U');
        if (r.reverse)
            flags += QLatin1Char('R');
        // The blank goes in only with flags: a plain run reads [a|1/0], a bold and underlined one
        // [a|4/0 BU].
        out += QStringLiteral("[%1|%2/%3%4]")
                   .arg(line.text.mid(r.start, r.length))
                   .arg(r.fg)
                   .arg(r.bg)
                   .arg(flags.isEmpty() ? QString() : QLatin1Char(' ') + flags);
    }
    return out;
}

// Rows that leave out the last two fields are parsed with colour 1 on background 0; just the row
// for the view's own colours gives others, 7 and 3.
struct RunCase {
    const char *name;
    QString line;
    QString runs;
    int color = 1;
    int background = 0;
};

QString s(const char16_t *text)
{
    // Reads up to the terminating zero, so a text cannot hold U+0000. Callers split a literal
    // after a code such as \x03 because a hex escape takes in every hex digit that follows:
    // "\x034" would be the one character U+0034.
    return QString::fromUtf16(text);
}

} // namespace

TEST(ChatText, ControlCodesBecomeRuns)
{
    // Expected colours are remainders by 32: 99 gives 3, 32 gives 0, and the background 345 gives
    // 25 (345 - 320). The colour takes at most two digits, while this background takes all three.
    // A bare code sets the colours back to the line's own, and where a colour or plain code came
    // before, it also leaves a blank in the run it ends.
    const RunCase cases[] = {
        {"colour with background, then a bare code", s(u"a \x03" u"4,1red\x03 b"), s(u"[a |1/0][red |4/1][ b|1/0]")},
        {"bold on and off", s(u"\x02" u"bold\x02 normal \x03" u"4red"), s(u"[bold|1/0 B][ normal |1/0][red|4/0]")},
        {"three digits: two count, the third is text", s(u"\x03" u"123"), s(u"[3|12/0]")},
        {"background of three digits wraps", s(u"\x03" u"12,345x"), s(u"[x|12/25]")},
        {"comma without a number stays text", s(u"\x03" u"4,x"), s(u"[,x|4/0]")},
        {"comma at the end of the line", s(u"\x03" u"4,"), s(u"[,|4/0]")},
        {"second comma ends the argument", s(u"\x03" u"1,2,3"), s(u"[,3|1/2]")},
        {"leading comma is no argument", s(u"\x03,5"), s(u"[,5|1/0]")},
        {"bare code second-last keeps the last character", s(u"a\x03" u"b"), s(u"[ab|1/0]")},
        {"lone code at the end", s(u"a\x03"), s(u"[a|1/0]")},
        {"colour 99 wraps to 3", s(u"\x03" u"99x"), s(u"[x|3/0]")},
        {"colour 32 wraps to 0", s(u"\x03" u"32x"), s(u"[x|0/0]")},
        {"braces and backslashes are text", s(u"\\{}"), s(u"[\\{}|1/0]")},
        {"reverse swaps line colour and background", s(u"a\x16" u"b\x16" u"c"), s(u"[a|1/0][b|0/1 R][c|1/0]")},
        {"reverse off forgets earlier colours", s(u"\x03" u"4,2a\x16" u"b\x16" u"c"), s(u"[a|4/2][b|0/1 R][c|1/0]")},
        {"colour inside reverse", s(u"\x16" u"a\x03" u"4b"), s(u"[a|0/1 R][b|4/1 R]")},
        {"plain ends everything", s(u"\x02\x1f\x03" u"4a\x0f" u"b"), s(u"[a|4/0 BU][b|1/0]")},
        {"bare code after a colour adds a blank", s(u"\x03" u"4a\x03" u"b"), s(u"[a |4/0][b|1/0]")},
        {"bare code after plain adds a blank", s(u"a\x0f\x03" u"b"), s(u"[a b|1/0]")},
        {"underline left open", s(u"\x1fu"), s(u"[u|1/0 U]")},
        {"CTCP and other controls are text", s(u"\x01" u"A\x01"), s(u"[\x01" u"A\x01|1/0]")},
        {"line colour and background of the view", s(u"x\x16y"), s(u"[x|7/3][y|3/7 R]"), 7, 3},
        {"only codes: no runs", s(u"\x02\x02\x1f"), QString()},
    };
    for (const RunCase &c : cases) {
        ChatParseOptions o;
        o.color = c.color;
        o.background = c.background;
        // EXPECT rather than ASSERT lets the remaining rows run after a mismatch, and the row's
        // name tells which one it was.
        EXPECT_EQ(describe(ParseChatLine(c.line, o)), c.runs) << c.name;
    }
}

TEST(ChatText, FontSegmentSetsTheWholeLine)
{
    // An empty font and a size of 0 mean that the line sets none of its own.
    struct Case {
        const char *name;
        QString line;
        bool extraFonts;
        QString text;
        QString font;
        int size;
    };
    // A segment needs a colon and a closing code to count. Without the colon only the codes
    // vanish, so "abc" and "x" join to "abcx"; without extra fonts a well-formed segment is still
    // taken out of the text, but sets nothing.
    const Case cases[] = {
        {"segment with extra fonts", s(u"a\x04" u"Courier New:10\x04" u"b"), true, s(u"ab"), s(u"Courier New"), 10},
        {"segment without extra fonts is hidden", s(u"a\x04" u"Courier New:10\x04" u"b"), false, s(u"ab"), QString(), 0},
        {"no colon: shown as text", s(u"\x04" u"abc\x04" u"x"), true, s(u"abcx"), QString(), 0},
        {"no closing code", s(u"\x04" u"Arial:9"), true, s(u"Arial:9"), QString(), 0},
        {"empty segment", s(u"\x04\x04" u"x"), true, s(u"x"), QString(), 0},
        {"huge size clamped", s(u"\x04" u"Arial:500\x04"), true, QString(), s(u"Arial"), MaxChatFontSize},
        {"tiny size clamped", s(u"\x04" u"Arial:1\x04"), true, QString(), s(u"Arial"), MinChatFontSize},
        {"size that is no number keeps the size", s(u"\x04" u"Arial:big\x04"), true, QString(), s(u"Arial"), 0},
        // The segment's closing code is skipped, so the next code 4 only
        // turns the switch off and the one after that finds no partner.
        {"code 4 after a segment closes the switch", s(u"\x04" u"A:8\x04" u"x\x04" u"B:9\x04"), true, s(u"xB:9"),
         s(u"A"), 8},
    };
    for (const Case &c : cases) {
        ChatParseOptions o;
        o.extraFonts = c.extraFonts;
        const ChatLine line = ParseChatLine(c.line, o);
        EXPECT_EQ(line.text, c.text) << c.name;
        EXPECT_EQ(line.fontName, c.font) << c.name;
        EXPECT_EQ(line.fontSize, c.size) << c.name;
    }
}

TEST(ChatText, NothingCanStartASecondLine)
{
    // Each carriage return, line feed, Unicode line or paragraph separator and the noncharacter
    // U+FDD0 is replaced one for one by U+FFFD. Ten characters go in and ten come out, so
    // positions in the text do not shift.
    const ChatLine line = ParseChatLine(s(u"a\r\nb\u2028c\u2029d\uFDD0e"), {});
    EXPECT_EQ(line.text, s(u"a\uFFFD\uFFFDb\uFFFDc\uFFFDd\uFFFDe"));
}

TEST(ChatText, ColorNotationOfProgramTexts)
{
    // The notation turns into the character U+0003 and its digits stay behind it as the argument.
    // The match is case-sensitive, so a small c leaves the text as it was.
    EXPECT_EQ(ExpandColorNotation(QStringLiteral("\\%C4red \\%C")), s(u"\x03" u"4red \x03"));
    EXPECT_EQ(ExpandColorNotation(QStringLiteral("\\%c4")), QStringLiteral("\\%c4"));
}

TEST(ChatText, ParseRTFDataStripsCodes)
{
    // The stripper's rules differ from the parser's. A comma after a colour goes even with no
    // number behind it ("4,b" leaves "b", where the parser shows ",x"), and a background takes two
    // digits at most, so "12,345" leaves "5". Codes 1, 4 and 15 stay. A bold code inside an
    // argument does not split it: "4", bold, ",5b" leaves just "b".
    const std::pair<QString, QString> cases[] = {
        {s(u"a\x03" u"4,5b"), s(u"ab")},
        {s(u"a\x03" u"4"), s(u"a")},
        {s(u"a\x03" u"123"), s(u"a3")},
        {s(u"a\x03" u"4,b"), s(u"ab")},
        {s(u"a\x03" u"x"), s(u"ax")},
        {s(u"a\x03"), s(u"a")},
        {s(u"\x02" u"b\x1fu\x16r"), s(u"bur")},
        {s(u"a\x03" u"4\x02,5b"), s(u"ab")},
        {s(u"\\%C12,1x"), s(u"x")},
        {s(u"\x0f\x04\x01"), s(u"\x0f\x04\x01")},
        // A comma with no colour before it is text; a third digit or a
        // second comma ends the argument.
        {s(u"a\x03,5b"), s(u"a,5b")},
        {s(u"a\x03" u"12,345"), s(u"a5")},
        {s(u"a\x03" u"1,23,4"), s(u"a,4")},
        // The notation at the very end, cut short, and made whole by a
        // removed code.
        {s(u"x\\%C"), s(u"x")},
        {s(u"x\\%"), s(u"x\\%")},
        {s(u"\\\x02%C1y"), s(u"y")},
        {s(u"a\\b"), s(u"a\\b")},
    };
    for (const auto &[in, out] : cases)
        EXPECT_EQ(ParseRTFData(in), out) << in.toStdString();

    // Long texts come back whole, not empty.
    const QString longText = QString(40000, QLatin1Char('x')) + s(u"\x03" u"4y");
    // The colour code stands behind the first 40,000 characters, so this also shows that stripping
    // reaches that far: 40,001 characters remain.
    EXPECT_EQ(ParseRTFData(longText), QString(40000, QLatin1Char('x')) + QLatin1Char('y'));
}

TEST(ChatText, FindsOpenableAddressesOnly)
{
    struct Case {
        QString text;
        QStringList found; // visible text of each link
        QStringList hrefs;
    };
    const Case cases[] = {
        {QStringLiteral("see http://example.org."), {QStringLiteral("http://example.org")}, {QStringLiteral("http://example.org")}},
        {QStringLiteral("(www.example.org/x)"), {QStringLiteral("www.example.org/x")}, {QStringLiteral("http://www.example.org/x")}},
        {QStringLiteral("https://en.wikipedia.org/wiki/A_(b), ok"),
         {QStringLiteral("https://en.wikipedia.org/wiki/A_(b)")},
         {QStringLiteral("https://en.wikipedia.org/wiki/A_(b)")}},
        {QStringLiteral("irc://irc.example.net/#chan ircs://h FTP://Host/x,"),
         {QStringLiteral("irc://irc.example.net/#chan"), QStringLiteral("ircs://h"), QStringLiteral("FTP://Host/x")},
         {QStringLiteral("irc://irc.example.net/#chan"), QStringLiteral("ircs://h"), QStringLiteral("FTP://Host/x")}},
        {QStringLiteral("file:///etc/passwd javascript://x mailto:a@b xhttp://a"), {}, {}},
        {QStringLiteral("www. and http:// alone"), {}, {}},
        {QStringLiteral("www.p://x"), {QStringLiteral("www.p://x")}, {QStringLiteral("http://www.p://x")}},
        {s(u"<http://a.b/c>\"http://d.e\""), {QStringLiteral("http://a.b/c"), QStringLiteral("http://d.e")},
         {QStringLiteral("http://a.b/c"), QStringLiteral("http://d.e")}},
        // Unicode's spaces end an address; a letter outside ASCII before a
        // scheme makes it part of a word; U+017F is a long "s".
        {s(u"HTTPS://a.b\u00A0x ircS://c\u3000y"), {QStringLiteral("HTTPS://a.b"), QStringLiteral("ircS://c")},
         {QStringLiteral("HTTPS://a.b"), QStringLiteral("ircS://c")}},
        {s(u"\u00E9www.a.b \U0001D400http://c _www.d \U0001F600www.e"), {QStringLiteral("www.e")},
         {QStringLiteral("http://www.e")}},
        {s(u"http\u017F://a.b"), {s(u"http\u017F://a.b")}, {s(u"http\u017F://a.b")}},
        // A lone surrogate anywhere: the text holds no address.
        {s(u"http://a.b ") + QChar(0xD800), {}, {}},
    };
    for (const Case &c : cases) {
        QStringList found, hrefs;
        // Start and length count UTF-16 units of the original text, so they can be used with mid()
        // even behind characters outside the Basic Multilingual Plane.
        for (const ChatLink &l : FindLinks(c.text)) {
            found.append(c.text.mid(l.start, l.length));
            hrefs.append(l.href);
        }
        // Comparing whole lists also catches a link too many, a missing one and a wrong order.
        EXPECT_EQ(found, c.found) << c.text.toStdString();
        EXPECT_EQ(hrefs, c.hrefs) << c.text.toStdString();
    }
}

namespace {

// The link finder as it was first written, with a regular expression: the
// scanner that replaced it must find exactly the same links.
QString expressionHref(const QString &address)
{
    static const QRegularExpression scheme(QStringLiteral("^(?:https?|ftp|ircs?)://"),
                                           QRegularExpression::CaseInsensitiveOption);
    return scheme.match(address).hasMatch() ? address : QStringLiteral("http://") + address;
}

QList<ChatLink> expressionLinks(const QString &text)
{
    QList<ChatLink> links;
    if (!text.contains(QLatin1String("://")) && !text.contains(QLatin1String("www."), Qt::CaseInsensitive))
        return links;
    static const QRegularExpression address(
        QStringLiteral("\\b(?:((?:https?|ftp|ircs?)://)|www\\.)[^\\s<>\"\\x{0}-\\x{1F}\\x{7F}\\x{FFFD}]+"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    // A text that is not valid UTF-16 gives no match at all, hence the rule that a lone surrogate
    // leaves a line without links.
    auto it = address.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        const qsizetype start = m.capturedStart();
        qsizetype length = m.capturedLength();
        while (length > 0) {
            const QChar last = text.at(start + length - 1);
            if (QStringLiteral(".,;:!?'*").contains(last)) {
                --length;
                continue;
            }
            // A null character means that the last one is no closing bracket, so nothing has to be
            // counted.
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
        if (length <= (m.capturedLength(1) > 0 ? m.capturedLength(1) : 4))
            continue;
        links.append({start, length, expressionHref(text.mid(start, length))});
    }
    return links;
}

QString describeLinks(const QList<ChatLink> &links)
{
    // As one string, two results can be compared at once and printed in a failure; no links give
    // an empty string.
    QString out;
    for (const ChatLink &l : links)
        out += QStringLiteral("[%1+%2 %3]").arg(l.start).arg(l.length).arg(l.href);
    return out;
}

QString codePoint(char32_t c)
{
    return QString::fromUcs4(&c, 1);
}

// Lines of what `segment` appends for every code point c in [first, last)
// (surrogates left out), a few hundred code points a line. Each code point is
// handed over as codePoint(c) gives it (U+FEFF, the byte order mark, comes out
// empty), written in place: a string per code point cost the sanitizer build
// a minute of allocations.
QStringList linesOfCodePoints(char32_t first, char32_t last,
                              const std::function<void(QString &line, QStringView c)> &segment)
{
    QStringList lines;
    QString line;
    // A line is closed once it passes 4000 units. The segments used here add at most 11, so 4100
    // holds it without growing.
    line.reserve(4100);
    char16_t units[2];
    for (char32_t c = first; c < last; ++c) {
        // A lone surrogate would make the whole line invalid UTF-16, and then no other code point
        // in it would be tested.
        if (c >= 0xD800 && c < 0xE000)
            continue;
        qsizetype size = 1;
        if (c == 0xFEFF) {
            size = 0;
        } else if (c < 0x10000) {
            units[0] = char16_t(c);
        } else {
            // Code points from U+10000 up take two units: U+1F600 becomes D83D DE00.
            units[0] = QChar::highSurrogate(c);
            units[1] = QChar::lowSurrogate(c);
            size = 2;
        }
        // The view points into units, which the next round overwrites, so the callback must copy
        // the characters and not keep the view.
        segment(line, QStringView(units, size));
        if (line.size() > 4000) {
            lines.append(line);
            line = QString();
            line.reserve(4100);
        }
    }
    // The last line is mostly shorter than the limit and would be lost without this.
    lines.append(line);
    return lines;
}

} // namespace

TEST(ChatText, FindsTheLinksTheExpressionFound)
{
    QStringList lines;
    // Every code point as the character before an address (a word
    // boundary or not) and inside one (running on or ending it).
    lines += linesOfCodePoints(0, 0x110000, [](QString &line, QStringView c) {
        line += u' ';
        line += c;
        line += u"www.a";
        line += c;
        line += u'b';
    });
    // Every character of the Basic Multilingual Plane in place of each
    // letter of the schemes and of "www." (case folding).
    for (const QString &pattern : {QStringLiteral("https://a"), QStringLiteral("ftp://a"), QStringLiteral("ircs://a"),
                                   QStringLiteral("www.a")}) {
        // Stops at the first character that is no letter, the colon or the full stop, which each
        // pattern has, so at() stays in range. "https" gives five positions, "ftp" three.
        for (qsizetype at = 0; pattern.at(at).isLetter(); ++at)
            lines += linesOfCodePoints(0, 0x10000, [&](QString &line, QStringView c) {
                line += u' ';
                line += QStringView(pattern).left(at);
                line += c;
                line += QStringView(pattern).mid(at + 1);
            });
    }
    // Random lines of the pieces addresses are made of.
    const QStringList pieces{
        QStringLiteral("http"), QStringLiteral("HTTPS"), QStringLiteral("hTtPs"), QStringLiteral("ftp"),
        QStringLiteral("irc"), QStringLiteral("ircs"), QStringLiteral("IrCs"), QStringLiteral("://"),
        QStringLiteral(":/"), QStringLiteral("www."), QStringLiteral("WwW."), QStringLiteral("ww."),
        QStringLiteral("."), QStringLiteral(","), QStringLiteral("("), QStringLiteral(")"), QStringLiteral("["),
        QStringLiteral("]"), QStringLiteral("{"), QStringLiteral("}"), QStringLiteral("<"), QStringLiteral(">"),
        QStringLiteral("\""), QStringLiteral("'"), QStringLiteral("*"), QStringLiteral("?"), QStringLiteral(" "),
        QStringLiteral("\t"), QStringLiteral("\x03"), QStringLiteral("\x7f"), codePoint(0xA0), codePoint(0x3000),
        codePoint(0x2003), codePoint(0x85), codePoint(0x200B), codePoint(0xFFFD), codePoint(0x17F),
        codePoint(0xE9), codePoint(0x1D400), codePoint(0x1F600), QStringLiteral("_"), QStringLiteral("1"),
        QStringLiteral("a"), QStringLiteral("s"), QStringLiteral("w"), QStringLiteral("x/y"),
        QStringLiteral("#chan"), QStringLiteral("example.org")};
    // A fixed seed gives the same lines on each run, so a failure can be repeated; another seed or
    // a changed list of pieces gives other lines.
    QRandomGenerator rng(61);
    for (int i = 0; i < 20000; ++i) {
        QString line;
        // bounded(24) yields 0 to 23, so a line has 1 to 24 pieces.
        for (int n = 1 + int(rng.bounded(24)); n > 0; --n)
            line += pieces[int(rng.bounded(int(pieces.size())))];
        lines.append(line);
    }
    int differing = 0;
    for (const QString &line : lines) {
        const QString found = describeLinks(FindLinks(line)), expected = describeLinks(expressionLinks(line));
        // The counter goes up only for a line that differs, and only the first five are printed,
        // so a broad mismatch does not flood the output.
        if (found != expected && ++differing <= 5)
            ADD_FAILURE() << "line: " << line.toStdString() << "\nfound:    " << found.toStdString()
                          << "\nexpected: " << expected.toStdString();
        // The whole line is passed, not a found link, so texts without a scheme at the start are
        // compared as well.
        EXPECT_EQ(LinkHref(line), expressionHref(line)) << line.toStdString();
    }
    // Reports the full number, including the lines beyond the five printed.
    EXPECT_EQ(differing, 0);
}
