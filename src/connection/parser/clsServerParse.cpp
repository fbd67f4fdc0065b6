// The received-line path: bytes to lines, lines to words, words to a branch.
#include "connection/parser/clsServerParse.h"
#include "connection/server/OwnEchoes.h"
#include "connection/negotiation/CapNegotiation.h"
#include "connection/protocol/ViewConcat.h"

#include "connection/server/BatchCollector.h"
#include "connection/server/ParserWindows.h"
#include "connection/server/clsServer.h"
#include "connection/protocol/ParseSupport.h"
#include "connection/protocol/SendFilter.h"
#include "core/ChatView.h"
#include "core/CurrentTime.h"
#include "core/ErrorLog.h"
#include "core/GuardedAt.h"
#include "core/Program.h"
#include "core/SlicedWork.h"
#include "platform/IniFile.h"

#include <QDateTime>
#include <array>
#include <optional>
#include <vector>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

using ConnectionParse::is;
using ConnectionParse::subscriptError;

namespace {

// Nested event loops (a modal box opened by a handler) may deliver more data
// while a line is being handled; it waits here, up to this much.
constexpr qsizetype MaxDeferredBytes = 16 * 1024 * 1024;

// Decodes one received line into buf, whose storage is reused from line to
// line: ASCII straight across, else UTF-8, falling back to Windows-1252 when
// the line is not valid UTF-8. NUL bytes are dropped, so none reaches a nick,
// a table or a reply. For an ASCII line the word starts are found in the same
// pass (false: they were not, the line took the slow road).
bool decodeInto(QString &buf, std::vector<qsizetype> &starts, const char *p, qsizetype n)
{
    buf.resize(n);
    auto *out = reinterpret_cast<char16_t *>(buf.data());
    const qsizetype base = n > 0 && p[0] == ':' ? 1 : 0;
    starts.clear();
    starts.push_back(base);
    qsizetype i = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i blank = _mm_set1_epi8(' ');
    for (; i + 16 <= n; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i));
        if (_mm_movemask_epi8(v) | _mm_movemask_epi8(_mm_cmpeq_epi8(v, zero)))
            break;
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i), _mm_unpacklo_epi8(v, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i + 8), _mm_unpackhi_epi8(v, zero));
        // A line that begins with ":" has no blank before its first word.
        for (auto blanks = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(v, blank))); blanks; blanks &= blanks - 1)
            starts.push_back(i + __builtin_ctz(blanks) + 1);
    }
#endif
    for (; i < n; ++i) {
        const auto c = static_cast<unsigned char>(p[i]);
        if (c == 0 || c >= 0x80)
            break;
        out[i] = c;
        if (c == ' ')
            starts.push_back(i + 1);
    }
    if (i == n)
        return true;
    QByteArray bytes(p, n);
    bytes.removeIf([](char c) { return c == 0; });
    buf = IniFile::decodeLine(bytes);
    return false;
}

// The text after the first ":" found from the second character on; the
// whole text when there is none.
QStringView afterColonFromSecond(QStringView line)
{
    const qsizetype i = line.indexOf(QLatin1Char(':'), 1);
    return i < 0 ? line : line.mid(i + 1);
}

} // namespace

// ---- clsServer entry points --------------------------------------------------

void clsServer::RestoreLineContext(LineContext context, bool withRoute)
{
    m_lineTags = std::move(context.tags);
    m_lineTagText = std::move(context.tagText);
    if (withRoute)
        m_lineRoute = std::move(context.route);
}

void clsServer::NoteTaggedAccount(size_t nickKey, size_t accountKey)
{
    if (m_taggedAccounts.size() >= MaxTaggedAccounts)
        m_taggedAccounts.clear();
    m_taggedAccounts.insert(nickKey, accountKey);
}

void clsServer::ResetIncoming()
{
    m_splitter.clear();
    m_incomingLater.clear();
    m_incomingDropped = false;
    m_backlog.Clear();
    fitSocketBuffer();
    m_draining = false;
    // Lines of this connect waiting for their turn (and batches let go) go.
    m_work->Clear();
    ++m_incomingResets;
}

void clsServer::IncomingData(const QByteArray &data)
{
    if (m_inIncoming) {
        // A handler is running a nested event loop; keep the order by
        // handing this to the outer call.
        if (m_incomingDropped || m_incomingLater.size() + data.size() > MaxDeferredBytes) {
            if (!m_incomingDropped)
                LogError(QStringLiteral("clsServer"), QStringLiteral("IncomingData:0"), 7,
                         QStringLiteral("Received data dropped while a handler was busy"));
            m_incomingDropped = true;
            return;
        }
        m_incomingLater.append(data);
        return;
    }
    // Behind what still waits (the lines of a batch that closed go first).
    if (!m_backlog.IsEmpty() || !m_work->IsIdle()) {
        if (appendToBacklog(data))
            queueBacklog();
        return;
    }
    QPointer<clsServer> self(this);
    const quint32 resets = m_incomingResets;
    const ChatView::ReceiveBatch batch;
    QByteArray chunk = data;
    for (;;) {
        qsizetype taken = chunk.size();
        Guarded(QStringLiteral("clsServer"), QStringLiteral("IncomingData:0"),
                [&] { taken = feedLines(chunk.constData(), chunk.size(), nullptr); });
        if (!self || resets != m_incomingResets)
            return;
        if (taken < chunk.size()) {
            // A batch closed: the rest waits behind its lines.
            QByteArray rest = chunk.mid(taken) + std::exchange(m_incomingLater, QByteArray());
            if (appendToBacklog(rest))
                queueBacklog();
            return;
        }
        if (m_incomingLater.isEmpty()) {
            if (m_incomingDropped) {
                // The stream has a hole here: the line it cut is not whole.
                m_incomingDropped = false;
                m_splitter.discardCurrentLine();
            }
            break;
        }
        chunk = std::exchange(m_incomingLater, QByteArray());
    }
    queueBacklog();
}

qsizetype clsServer::feedLines(const char *data, qsizetype size, SliceBudget *budget)
{
    const QPointer<clsServer> self(this);
    // A slice ends after a whole line, so what is left begins the next one.
    const auto counted = [&] {
        if (budget) {
            budget->Count();
            if (!budget->More())
                m_splitter.pause();
        } else if (!m_work->IsIdle()) {
            // A batch closed (or was let go): its lines go before the rest.
            m_splitter.pause();
        }
    };
    m_inIncoming = true;
    QByteArray withoutNuls;
    m_splitter.feed(
        data, size,
        [&](const char *p, qsizetype n) {
            // NUL bytes are dropped before anything looks at the line: one
            // ahead of the "@" must not hide the tags (and with them the
            // batch or the label the line belongs to).
            if (Q_UNLIKELY(std::memchr(p, 0, size_t(n)) != nullptr)) {
                withoutNuls = QByteArray(p, n);
                withoutNuls.removeIf([](char c) { return c == 0; });
                p = withoutNuls.constData();
                n = withoutNuls.size();
            }
            if (n > 0 && *p == '@') {
                if (!parseTaggedLine(p, n, self))
                    return false;
            } else {
                if (decodeInto(m_lineBuf, m_wordStarts, p, n))
                    parseLine(m_lineBuf, 0, m_wordStarts.data(), qsizetype(m_wordStarts.size()));
                else
                    parseLine(m_lineBuf, 0);
                if (!self)
                    return false;
            }
            counted();
            return true;
        },
        [&] {
            // Said where the line stood, so what follows keeps its order.
            QString trigger;
            QString text = QStringLiteral("* A line from the server was longer than %1 bytes and was dropped")
                               .arg(m_splitter.maxLine());
            events().ServerMessage(trigger, text);
            if (!self)
                return false;
            counted();
            return true;
        });
    if (!self)
        return size;
    m_inIncoming = false;
    return m_splitter.consumed();
}

void clsServer::ParseData(const QString &line)
{
    // Called from outside the byte stream (tests, a receiver): the line's
    // events get argument strings of their own. NULs go first, as from the
    // stream.
    if (line.contains(QChar(0))) {
        ParseData(QString(line).remove(QChar(0)));
        return;
    }
    if (line.startsWith(QLatin1Char('@'))) {
        const QByteArray bytes = line.toUtf8();
        const QPointer<clsServer> self(this);
        parseTaggedLine(bytes.constData(), bytes.size(), self, -1);
        return;
    }
    parseLine(line, -1);
}

bool clsServer::parseTaggedLine(const char *p, qsizetype n, const QPointer<clsServer> &self, int level)
{
    const qsizetype body = ReadMessageTags(p, n, m_lineTags);
    if (program().DebugWindowOpen && DebugWindow())
        m_lineTagText = IniFile::decodeLine(QByteArray(p, body));
    // The reply to a labelled command goes where the command came from; the
    // label is used up by it (a labelled batch takes the route along).
    std::optional<ReplyRoute> outerRoute;
    if (!m_lineTags.label.isNull() && !m_labels.IsEmpty()) {
        if (ReplyRoute route = m_labels.Take(m_lineTags.label))
            outerRoute = std::exchange(m_lineRoute, std::move(route));
    }
    {
        std::optional<LineTime> time;
        // Honoured only once negotiated (a bouncer's too), and never ahead
        // of the clock: a line from the future shows when it came.
        if (m_lineTags.timeMs >= 0 && m_caps->ServerTime() &&
            m_lineTags.timeMs <= QDateTime::currentMSecsSinceEpoch())
            time.emplace(m_lineTags.timeMs);
        if (body >= n) {
            // Tags and nothing else: only the debug window sees it.
            if (!m_lineTagText.isEmpty())
                mirror(QString::number(CollectionKey()) + QLatin1Char('=') + m_lineTagText + QStringLiteral("\r\n"));
        } else if (level < 0) {
            QByteArray rest(p + body, n - body);
            rest.removeIf([](char c) { return c == 0; });
            parseLine(IniFile::decodeLine(rest), -1);
        } else if (decodeInto(m_lineBuf, m_wordStarts, p + body, n - body)) {
            parseLine(m_lineBuf, 0, m_wordStarts.data(), qsizetype(m_wordStarts.size()));
        } else {
            parseLine(m_lineBuf, 0);
        }
    }
    // The tags belong to this line only (the connection may be gone now).
    if (!self)
        return false;
    if (outerRoute)
        m_lineRoute = std::move(*outerRoute);
    m_lineTags.clear();
    m_lineTagText.clear();
    return true;
}

void clsServer::parseLine(QStringView line, int level, const qsizetype *starts, qsizetype startCount)
{
    if (program().DebugWindowOpen && DebugWindow())
        mirror(QString::number(CollectionKey()) + QLatin1Char('=') + m_lineTagText + line + QStringLiteral("\r\n"));
    // Each nesting level writes its events' arguments into strings of its
    // own, so a nested line never changes what an outer receiver holds.
    ParsedLine p(line, level >= 0 && level < ArgSlotLevels ? &m_argSlots[level] : nullptr, starts, startCount);
    p.level = level < 0 ? ArgSlotLevels : level;
    if (!p.hasWord(1))
        return;
    // Errors logged while the line is handled end in a short excerpt of it.
    const RemoteLineScope remote(line, &MaskSecrets);
    GuardedAt(
        QStringLiteral("clsServer"),
        [&] {
            return QStringLiteral("ParseData:%1:%2:%3")
                .arg(p.step)
                .arg(p.lastIndex())
                .arg(RemoteLineExcerpt(MaskSecrets(line.toString())));
        },
        [&] { ServerParser::dispatch(*this, p); });
}

// ---- Dispatch ----------------------------------------------------------------

namespace {

using Table = std::array<ServerParser::Branch, 1000>;

const Table &numericTable()
{
    static const Table table = [] {
        Table t{};
        // The error range 401-520 holds 422 (no message of the day), which
        // ends registration: the informational branches are entered last.
        ServerParser::commandNumerics(t.data());
        ServerParser::registrationNumerics(t.data());
        ServerParser::informationalNumerics(t.data());
        ServerParser::capabilityNumerics(t.data());
        ServerParser::monitorNumerics(t.data());
        return t;
    }();
    return table;
}

} // namespace

ServerParser::Branch ServerParser::numericBranch(int code)
{
    return code >= 0 && code < 1000 ? numericTable()[size_t(code)] : nullptr;
}

ServerParser::Branch ServerParser::commandBranch(QStringView c)
{
    // Messages first: they are most of what a server sends.
    if (c.size() == 7 && c[0] == u'P' && is(c, "PRIVMSG"))
        return &privmsgLine;
    if (c.size() == 6 && c[0] == u'N' && is(c, "NOTICE"))
        return &noticeLine;
    return commandWord(c);
}

void ServerParser::dispatch(clsServer &s, ParsedLine &p)
{
    std::optional<BatchCollector::PastLine> past;
    if (const MessageTags &tags = s.LineTags(); tags.present) {
        if (s.Batches().Holding() && heldForBatch(s, p))
            return;
        // A line handed on from a held batch carries that batch's marks.
        // Any other batch tag names a batch this connection did not open
        // (an empty one too): the past.
        if (!tags.batch.isNull() && !s.Batches().Replaying()) {
            const QString ref = UnescapeTagValue(tags.batch.data(), tags.batch.size());
            if (s.Batches().IsPast(ref))
                past.emplace(s.Batches(), ref);
        }
        if (!tags.account.isNull())
            accountTag(s, p);
    }
    const QStringView c = p.command();
    Branch branch = nullptr;
    if (c.size() == 3 && c[0].isDigit() && c[1].isDigit() && c[2].isDigit()) {
        const int code = (c[0].unicode() - '0') * 100 + (c[1].unicode() - '0') * 10 + (c[2].unicode() - '0');
        if (OwnEchoes::IsRefusal(code) && s.Echoes().Waiting() > 0 && refusedOwnLine(s, p))
            return;
        branch = numericBranch(code);
    } else {
        branch = commandBranch(c);
    }
    p.step = 20;
    // A command or numeric with nothing after it names nothing to act on: a
    // line missing its parameters is the server's fault, dropped without a
    // word. Only AWAY (back) and QUIT (no reason) mean something bare.
    if (branch && !p.hasWord(2) && !is(c, "AWAY") && !is(c, "QUIT"))
        return;
    if (branch)
        branch(s, p);
    else
        fallback(s, p);
}

void ServerParser::fallback(clsServer &s, ParsedLine &p)
{
    p.step = 30;
    const QStringView w0 = p.wordView(0);
    if (is(w0, "NOTICE")) {
        message(s, p, u"NOTICE", afterColonFromSecond(p.textView()));
        return;
    }
    if (is(w0, "ERROR")) {
        QString &trigger = p.arg(ParsedLine::Trigger, u"ERROR");
        QString &text = p.arg(ParsedLine::Text, u"*** Error: ", afterColonFromSecond(p.textView()));
        s.events().ServerMessage(trigger, text);
        return;
    }
    if (is(w0, "PING")) {
        QString &line = p.arg(ParsedLine::Text, p.textView());
        s.events().ServerPing(line);
        return;
    }
    if (sourcelessCapLine(s, p))
        return;
    if (sourcelessBatchLine(p)) {
        batchLineAt(s, p, 0);
        return;
    }
    // Some servers put their name before PING; an unanswered PING ends the
    // connection, so it is answered all the same.
    if (p.raw().startsWith(u':') && is(p.command(), "PING")) {
        QString &line = p.arg(ParsedLine::Text, p.wordsFromView(1));
        s.events().ServerPing(line);
        return;
    }
    p.step = 40;
    if (CheckForError(s, p, p.command(), p.paramsView()))
        return;
    message(s, p, p.source(), p.textView());
}

void ServerParser::parseNested(clsServer &s, const ParsedLine &outer, const QString &line)
{
    s.ParseNestedLine(line, outer.level + 1);
}

ParserWindows &ServerParser::windows(clsServer &s)
{
    return ParserWindows::Of(s);
}

void ServerParser::welcome(clsServer &s, QString trigger, QString message)
{
    s.events().ServerWelcome(trigger, message);
}

void ServerParser::message(clsServer &s, QString trigger, QString message)
{
    s.events().ServerMessage(trigger, message);
}

void ServerParser::message(clsServer &s, ParsedLine &p, QStringView trigger, QStringView message)
{
    QString &t = p.arg(ParsedLine::Trigger, trigger);
    QString &m = p.arg(ParsedLine::Text, message);
    s.events().ServerMessage(t, m);
}

void ServerParser::plainWelcome(clsServer &s, ParsedLine &p)
{
    QString &t = p.arg(ParsedLine::Trigger, p.command());
    QString &m = p.arg(ParsedLine::Text, p.paramsView());
    s.events().ServerWelcome(t, m);
}

void ServerParser::plainMessage(clsServer &s, ParsedLine &p)
{
    message(s, p, p.command(), p.paramsView());
}

bool ServerParser::isOwnNick(clsServer &s, QStringView nick)
{
    return IrcEquals(nick, s.OwnNick(), s.Tables().caseMapping());
}
