// The received-line path: bytes to lines, lines to words, words to a branch.
#include "connection/clsServerParse.h"

#include "connection/ParserWindows.h"
#include "connection/clsServer.h"
#include "connection/RaiseEvent.h"
#include "core/ErrorLog.h"
#include "core/Program.h"
#include "platform/IniFile.h"

#include <array>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Nested event loops (a modal box opened by a handler) may deliver more data
// while a line is being handled; it waits here, up to this much.
constexpr qsizetype MaxDeferredBytes = 16 * 1024 * 1024;

[[noreturn]] void subscriptError()
{
    throw RuntimeError(9, QStringLiteral("Subscript out of range"));
}

// ORs all bytes together so that one test of the top bit settles whether the line is pure ASCII,
// the common cheap case. Otherwise fromRawData wraps the bytes without copying them, so they must
// stay valid until the decoder returns.
QString decodeLine(const char *p, qsizetype n)
{
    unsigned char any = 0;
    for (qsizetype i = 0; i < n; ++i)
        any |= static_cast<unsigned char>(p[i]);
    if (!(any & 0x80))
        return QString::fromLatin1(p, n);
    return IniFile::decodeLine(QByteArray::fromRawData(p, n));
}

// Position of the first blank at or after from, or size when there is none.
// Eight characters at a time where the processor allows: words are short,
// so a library search call per word would cost more than it saves.
qsizetype nextBlank(const char16_t *d, qsizetype from, qsizetype size)
{
    qsizetype i = from;
#if defined(__SSE2__)
    const __m128i blank = _mm_set1_epi16(' ');
    // A full block is loaded only when eight characters remain, so the load never reads past the
    // text; the plain loop below takes the last seven or fewer.
    for (; i + 8 <= size; i += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(d + i));
        // A matching 16-bit character sets two mask bits, hence the halving. A blank at offset 3
        // gives mask 0xC0, whose lowest set bit is 6, and 6 >> 1 is 3.
        const int mask = _mm_movemask_epi8(_mm_cmpeq_epi16(v, blank));
        if (mask != 0)
            return i + (__builtin_ctz(unsigned(mask)) >> 1);
    }
#endif
    while (i < size && d[i] != u' ')
        ++i;
    return i;
}

// The text after the first ":" found from the second character on; the
// whole text when there is none.
QString afterColonFromSecond(const QString &line)
{
    const qsizetype i = line.indexOf(QLatin1Char(':'), 1);
    return i < 0 ? line : line.mid(i + 1);
}

} // namespace

// ---- ParsedLine ------------------------------------------------------------

ParsedLine::ParsedLine(const QString &line)
    : m_line(line), m_base(line.startsWith(QLatin1Char(':')) ? 1 : 0), m_scanned(m_base)
{
    // Word 0 has a start from the outset, even on an empty line, so source() does not throw.
    m_starts.append(m_base);
}

void ParsedLine::scanTo(qsizetype n) const
{
    const char16_t *d = reinterpret_cast<const char16_t *>(m_line.constData());
    const qsizetype size = m_line.size();
    while (m_scanned < size && (n < 0 || m_starts.size() <= n)) {
        const qsizetype i = nextBlank(d, m_scanned, size);
        // With no blank left, the whole line is marked as scanned, so later requests for further
        // words return at once.
        if (i == size) {
            m_scanned = size;
            break;
        }
        // A blank at the very end adds a start equal to the line's size, which counts as an empty
        // last word. For ":a b" the base is 1, the blank is at 2, and the starts are 1 and 3.
        m_starts.append(i + 1);
        m_scanned = i + 1;
    }
}

QStringView ParsedLine::wordView(int n) const
{
    if (!hasWord(n))
        subscriptError();
    // hasWord only guarantees where word n begins. Its end is known once the next start has been
    // looked for; without this the word would run to the end of the line.
    if (n + 1 >= m_starts.size())
        scanTo(qsizetype(n) + 1); // where the word ends
    const qsizetype start = m_starts[n];
    const qsizetype end = n + 1 < m_starts.size() ? m_starts[n + 1] - 1 : m_line.size();
    return QStringView(m_line).mid(start, end - start);
}

// The view points into m_line, so it must not outlive this ParsedLine. The text is not scanned for
// blanks beyond word n.
QStringView ParsedLine::wordsFromView(int n) const
{
    return hasWord(n) ? QStringView(m_line).mid(m_starts[n]) : QStringView();
}

QString ParsedLine::wordsFromNoColon(int n) const
{
    QStringView v = wordsFromView(n);
    // Just one colon goes, since further ones belong to the text: "::)" becomes ":)".
    if (v.startsWith(QLatin1Char(':')))
        v = v.mid(1);
    return v.toString();
}

QString ParsedLine::params() const
{
    return wordsFromNoColon(3);
}

QString ParsedLine::sourceNick() const
{
    const QStringView src = source();
    const qsizetype bang = src.indexOf(QLatin1Char('!'));
    // The test covers both -1 (no "!") and 0 (a leading one). For "nick!user@host" the position is
    // 4 and the result is "nick".
    return (bang <= 0 ? src : src.left(bang)).toString();
}

// ---- clsServer entry points --------------------------------------------------

void clsServer::ResetIncoming()
{
    // m_inIncoming is left alone: when a handler calls this, the outer IncomingData is still
    // running and clears the flag itself.
    m_splitter.clear();
    m_incomingLater.clear();
    m_incomingDropped = false;
}

void clsServer::IncomingData(const QByteArray &data)
{
    if (m_inIncoming) {
        // A handler is running a nested event loop; keep the order by
        // handing this to the outer call.
        if (m_incomingDropped || m_incomingLater.size() + data.size() > MaxDeferredBytes) {
            // Logged once per gap. While the flag is set, even small later pieces are refused,
            // because appending them would join bytes from either side of the gap.
            if (!m_incomingDropped)
                LogError(QStringLiteral("clsServer"), QStringLiteral("IncomingData:0"), 7,
                         QStringLiteral("Received data dropped while a handler was busy"));
            m_incomingDropped = true;
            return;
        }
        m_incomingLater.append(data);
        return;
    }
    // A handler may delete this connection. The pointer then turns null, and the function must
    // return without touching a member again.
    QPointer<clsServer> self(this);
    m_inIncoming = true;
    QByteArray chunk = data;
    for (;;) {
        Guarded(QStringLiteral("clsServer"), QStringLiteral("IncomingData:0"), [&] {
            m_splitter.feed(
                chunk.constData(), chunk.size(),
                [&](const char *p, qsizetype n) {
                    ParseData(decodeLine(p, n));
                    return !self.isNull();
                },
                [&] {
                    // Said where the line stood, so what follows keeps its order.
                    QString trigger;
                    QString text = QStringLiteral("* A line from the server was longer than %1 bytes and was dropped")
                                       .arg(m_splitter.maxLine());
                    RAISE(*this, ServerMessage, trigger, text);
                    return !self.isNull();
                });
        });
        if (!self)
            return;
        // The hole is dealt with only once the queue is empty, because the queued bytes arrived
        // before it and must be parsed first.
        if (m_incomingLater.isEmpty()) {
            if (m_incomingDropped) {
                // The stream has a hole here: the line it cut is not whole.
                m_incomingDropped = false;
                m_splitter.discardCurrentLine();
            }
            break;
        }
        // Taking the queue leaves it empty, so handlers run by the next round can queue more data
        // for the round after.
        chunk = std::exchange(m_incomingLater, QByteArray());
    }
    m_inIncoming = false;
}

void clsServer::ParseData(const QString &line)
{
    // Mirrored before parsing, so that lines ignored below or failing in a branch still show up.
    if (program().DebugWindowOpen && DebugWindow())
        mirror(QString::number(CollectionKey()) + QLatin1Char('=') + line + QStringLiteral("\r\n"));
    ParsedLine p(line);
    if (!p.hasWord(1))
        return;
    // Catching here confines a failure to its own line. p is declared outside the block so the
    // handlers can report its step and last word index. bad_alloc must be caught before
    // std::exception, its base class.
    try {
        ServerParser::dispatch(*this, p);
    } catch (const RuntimeError &e) {
        LogError(QStringLiteral("clsServer"),
                 QStringLiteral("ParseData:%1:%2:%3").arg(p.step).arg(p.lastIndex()).arg(line), e.number(), e.text());
    } catch (const std::bad_alloc &) {
        LogError(QStringLiteral("clsServer"),
                 QStringLiteral("ParseData:%1:%2:%3").arg(p.step).arg(p.lastIndex()).arg(line), 7,
                 QStringLiteral("Out of memory"));
    } catch (const std::exception &e) {
        LogError(QStringLiteral("clsServer"),
                 QStringLiteral("ParseData:%1:%2:%3").arg(p.step).arg(p.lastIndex()).arg(line), 0,
                 QString::fromUtf8(e.what()));
    }
}

// ---- Dispatch ----------------------------------------------------------------

namespace {

using Table = std::array<ServerParser::Branch, 1000>;

const Table &numericTable()
{
    static const Table table = [] {
        // The braces set every entry to null, so a code that no filler claims ends up in fallback.
        Table t{};
        // The error range 401-520 holds 422 (no message of the day), which
        // ends registration: the informational branches are entered last.
        ServerParser::commandNumerics(t.data());
        ServerParser::registrationNumerics(t.data());
        ServerParser::informationalNumerics(t.data());
        return t;
    }();
    return table;
}

bool is(QStringView word, const char *name)
{
    // The match is exact and case-sensitive, and compares in place without building a string.
    const auto len = qsizetype(std::strlen(name));
    if (word.size() != len)
        return false;
    for (qsizetype i = 0; i < len; ++i)
        if (word[i] != QLatin1Char(name[i]))
            return false;
    return true;
}

} // namespace

ServerParser::Branch ServerParser::numericBranch(int code)
{
    // isDigit also accepts digits of other scripts, whose code minus '0' is at least 1584. Such a
    // word yields a code above 999 and is turned away here.
    return code >= 0 && code < 1000 ? numericTable()[size_t(code)] : nullptr;
}

ServerParser::Branch ServerParser::commandBranch(QStringView c)
{
    if (c.isEmpty())
        return nullptr;
    // Switching on the first letter leaves at most two comparisons per word.
    switch (c[0].unicode()) {
    case 'P':
        if (is(c, "PRIVMSG"))
            return &messageLine;
        if (is(c, "PART") || is(c, "PROP"))
            return &commandLine;
        break;
    case 'N':
        if (is(c, "NOTICE"))
            return &messageLine;
        if (is(c, "NICK"))
            return &commandLine;
        break;
    case 'J':
        if (is(c, "JOIN"))
            return &commandLine;
        break;
    case 'Q':
        if (is(c, "QUIT"))
            return &commandLine;
        break;
    case 'K':
        if (is(c, "KICK") || is(c, "KILL"))
            return &commandLine;
        break;
    case 'M':
        if (is(c, "MODE") || is(c, "MODEX"))
            return &commandLine;
        break;
    case 'I':
        if (is(c, "INVITE"))
            return &commandLine;
        break;
    case 'T':
        if (is(c, "TOPIC"))
            return &commandLine;
        break;
    case 'S':
        if (is(c, "SILENCE"))
            return &commandLine;
        break;
    case 'W':
        if (is(c, "WALLOPS"))
            return &commandLine;
        break;
    case 'D':
        if (is(c, "DATA"))
            return &commandLine;
        break;
    case 'E':
        if (is(c, "EVENT"))
            return &commandLine;
        break;
    case 'A':
        if (is(c, "AWAY"))
            return &commandLine;
        break;
    default:
        break;
    }
    return nullptr;
}

void ServerParser::dispatch(clsServer &s, ParsedLine &p)
{
    const QStringView c = p.command();
    Branch branch = nullptr;
    if (c.size() == 3 && c[0].isDigit() && c[1].isDigit() && c[2].isDigit()) {
        // "433" gives 4 * 100 + 3 * 10 + 3 = 433.
        const int code = (c[0].unicode() - '0') * 100 + (c[1].unicode() - '0') * 10 + (c[2].unicode() - '0');
        branch = numericBranch(code);
    } else {
        branch = commandBranch(c);
    }
    p.step = 20;
    if (branch)
        branch(s, p);
    else
        fallback(s, p);
}

void ServerParser::fallback(clsServer &s, ParsedLine &p)
{
    p.step = 30;
    // A line sent without a source has its command in word 0, so dispatch, which looks at word 1,
    // finds no branch for "PING :abc" and it arrives here.
    const QStringView w0 = p.wordView(0);
    if (is(w0, "NOTICE")) {
        // "NOTICE AUTH :Looking up" is reported as "Looking up".
        message(s, QStringLiteral("NOTICE"), afterColonFromSecond(p.text()));
        return;
    }
    if (is(w0, "ERROR")) {
        message(s, QStringLiteral("ERROR"), QStringLiteral("*** Error: ") + afterColonFromSecond(p.text()));
        return;
    }
    if (is(w0, "PING")) {
        QString line = p.text();
        RAISE(s, ServerPing, line);
        return;
    }
    p.step = 40;
    // A true result means the line has been dealt with; otherwise it is shown whole, with its
    // source as the trigger.
    if (CheckForError(s, p.command().toString(), p.params()))
        return;
    message(s, p.source().toString(), p.text());
}

ParserWindows &ServerParser::windows(clsServer &s)
{
    static ParserWindows none;
    return s.m_parserWindows ? *s.m_parserWindows : none;
}

void ServerParser::welcome(clsServer &s, QString trigger, QString message)
{
    RAISE(s, ServerWelcome, trigger, message);
}

// Taking the strings by value lets callers pass temporaries while the event still gets named
// variables.
void ServerParser::message(clsServer &s, QString trigger, QString message)
{
    RAISE(s, ServerMessage, trigger, message);
}

void ServerParser::plainWelcome(clsServer &s, ParsedLine &p)
{
    // For ":srv 001 me :Hello all" the trigger is "001" and the message "Hello all"; the own nick
    // in word 2 is left out.
    welcome(s, p.command().toString(), p.params());
}

void ServerParser::plainMessage(clsServer &s, ParsedLine &p)
{
    message(s, p.command().toString(), p.params());
}
