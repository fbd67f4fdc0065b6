// The units a connection keeps for what the server sends over time (held
// batches, own lines waiting for their echo, labels waiting for replies, the
// MONITOR list, who is typing) driven through a real connection on the fake
// stream. The input is lines (cut as the stream is: at CR LF, CR or LF):
// server lines, and directives of the harness:
//   "!send LINE"      the program sends LINE (an own message, a NICK, ...)
//   "!label LINE"     the program sends LINE with a label for its replies
//   "!buddies a,b"    the entry's buddies become these (MONITOR follows)
//   "!turn"           the event loop turns (slices of waiting lines run)
//   "!deadline"       held batches are let go (their deadline passes)
//   "!close"          the server closes the connection (nothing it sends
//                     comes after that: the rest of the input is not read)
//
// Properties, checked after every line:
// - every write is one line ending in CR LF, with no CR, LF or NUL inside;
// - at most 16 batches are held, at most 64 own lines wait per target and
//   512 in all (and the counts agree), at most 64 labels wait, and no line
//   is routed outside the handling of a line;
// - MONITOR counts only nicks some "MONITOR +" line named, within the limit;
// - a window follows at most 16 typing nicks, none twice;
// and at the end (all batches let go, every slice run): each channel
// message "m<N>" of the input was raised exactly once, or at most once when
// the connection closed.
#include "connection/server/BatchCollector.h"
#include "connection/negotiation/CapNegotiation.h"
#include "connection/server/IServerEvents.h"
#include "connection/protocol/LabelledReplies.h"
#include "connection/server/MonitorList.h"
#include "connection/server/OwnEchoes.h"
#include "connection/server/ParserWindows.h"
#include "connection/protocol/ServerTables.h"
#include "connection/server/clsServer.h"
#include "core/Program.h"
#include "core/SlicedWork.h"
#include "platform/IniFile.h"
#include "servers/clsServerSetting.h"
#include "servers/colServerSetting.h"
#include "windows/TypingLine.h"

#include "FuzzSupport.h"
#include "support/FakeServerStream.h"

#include <QCoreApplication>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <cstdint>

namespace {

// Typing notices go to the real hints of each target.
class TypingWindows : public NoParserWindows {
public:
    QHash<QString, TypingHints> hints;
    CaseMapping mapping = CaseMapping::Rfc1459;
    qint64 clock = 0;

    void Typing(clsServer &server, const QString &target, const QString &nick, TypingState state) override
    {
        mapping = server.Tables().caseMapping();
        TypingHints &h = hints[IrcFold(target, mapping)];
        h.setCaseMapping(mapping);
        h.Set(nick, state, ++clock);
    }
    void renamed(const QString &from, const QString &to)
    {
        for (TypingHints &h : hints)
            h.Rename(from, to);
    }
};

// The channel messages raised, as "channel nick!host text".
class Events : public IServerEvents {
public:
    TypingWindows *windows = nullptr;
    QHash<QString, int> raised;
    bool closed = false;
    using Q = QString;
    void ChannelMessage(Q &channel, Q &nick, Q &host, Q &text) override
    {
        ++raised[channel + u' ' + nick + u'!' + host + u' ' + text];
    }
    void UserNickChange(Q &from, Q &to) override { windows->renamed(from, to); }
    void SocketClosed() override { closed = true; }
};

const QRegularExpression &markedLine()
{
    // "[@tags ]:nick!u@h PRIVMSG #c :m<N>": a plain channel message, as the
    // parser reads one: the tag section may be empty, ends at the first
    // space only (a tab or another blank is part of it) and is followed by
    // any number of spaces, and the first word is the source with or without
    // its ":". The parser drops one "'" before a nick: "'n1" is n1.
    static const QRegularExpression re(QStringLiteral("^(?:@[^ ]* +)?:?'?(n\\w*)!(\\w+@\\w+) PRIVMSG #c :?(m\\d+)$"));
    return re;
}

// The input's lines as the connection cuts its stream: a line ends at CR LF,
// a lone CR or a lone LF, and empty lines are dropped.
QList<QByteArray> streamLines(const QByteArray &input)
{
    QList<QByteArray> lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i <= input.size(); ++i) {
        if (i < input.size() && input[i] != '\r' && input[i] != '\n')
            continue;
        if (i > start)
            lines.append(input.mid(start, i - start));
        if (i + 1 < input.size() && input[i] == '\r' && input[i + 1] == '\n')
            ++i;
        start = i + 1;
    }
    return lines;
}

void setUp()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    fuzzApplication();
    program().ProgramFolder = fuzzScratchFolder() + QLatin1Char('/');
    program().MainIniPath = fuzzScratchFolder() + QStringLiteral("/velmora.ini");
    keepErrorLogInMemory();
    // A close after the input needs no wait for the peer's last bytes: an
    // input a run, as fast as it goes.
    clsServer::setCloseQuietMs(0);
    FakeServerStream::Install();
}

void checkWrites(const FakeServerStream &stream)
{
    for (const auto &[bytes, tls] : stream.writes) {
        fuzzCheck(bytes.endsWith("\r\n"));
        const QByteArray line = bytes.chopped(2);
        fuzzCheck(!line.contains('\r') && !line.contains('\n') && !line.contains('\0'));
    }
}

void checkUnits(clsServer &server, const FakeServerStream &stream, const TypingWindows &windows)
{
    fuzzCheck(server.Batches().HeldCount() <= BatchCollector::MaxOpen);
    const QList<int> queues = server.Echoes().QueueSizes();
    int total = 0;
    for (const int n : queues) {
        fuzzCheck(n > 0 && n <= OwnEchoes::MaxPerTarget);
        total += n;
    }
    fuzzCheck(total == server.Echoes().Waiting() && total <= OwnEchoes::MaxTotal);
    fuzzCheck(server.Labels().PendingCount() <= LabelledReplies::MaxPending);
    fuzzCheck(!server.LineRoute());

    // Every watched nick went out in a MONITOR + line (and was not taken
    // back since), within the server's limit.
    MonitorList &monitor = server.Monitor();
    const CaseMapping mapping = server.Tables().caseMapping();
    if (monitor.Limit() > 0)
        fuzzCheck(monitor.Count() <= monitor.Limit());
    QSet<QString> sent;
    for (const auto &[bytes, tls] : stream.writes) {
        if (!bytes.startsWith("MONITOR "))
            continue;
        const QList<QByteArray> words = bytes.trimmed().split(' ');
        if (words.size() < 3)
            continue;
        for (const QByteArray &nick : words[2].split(',')) {
            const QString folded = IrcFold(QString::fromUtf8(nick), mapping);
            if (words[1] == "+")
                sent.insert(folded);
            else if (words[1] == "-")
                sent.remove(folded);
        }
    }
    fuzzCheck(monitor.Count() <= int(sent.size()));

    for (const TypingHints &h : windows.hints) {
        fuzzCheck(h.Count() <= TypingHints::MaxNicks);
        QSet<QString> nicks;
        for (const QString &nick : h.Nicks())
            nicks.insert(IrcFold(nick, windows.mapping));
        fuzzCheck(nicks.size() == h.Count());
    }
}

void setBuddies(const std::shared_ptr<clsServerSetting> &entry, const QString &list)
{
    entry->setEnableBuddyList(true);
    const QStringList nicks = list.split(QLatin1Char(','));
    for (int i = 0; i < 64; ++i) {
        entry->setBuddyListNick(i, nicks.value(i));
        entry->setBuddyListEnabled(i, i < nicks.size());
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    setUp();
    size = std::min(size, kMaxFuzzInput);
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));

    program().FavoriteServers = std::make_shared<colServerSetting>();
    const std::shared_ptr<clsServerSetting> entry = program().FavoriteServers->Add(0);
    program().Settings.FloodEnable = false;
    TypingWindows windows;
    Events events;
    events.windows = &windows;
    // Marked message -> how often the input has it; its sender.
    QHash<QString, int> expected;
    QHash<QString, QString> senders;
    // What makes a marked line no channel message of another user: its
    // sender was the own nick at some time, or "#" was no channel type.
    QSet<QString> ownNicks;
    bool channelsChanged = false;
    bool peerClosed = false;
    {
        clsServer server;
        server.setParserWindows(&windows);
        server.setEvents(&events);
        server.setListIndex(1);
        server.setServerSetting(0, QStringLiteral("irc.example"));
        server.setServerSetting(4, QStringLiteral("6667"));
        server.setServerSetting(5, QStringLiteral("ident"));
        server.setServerSetting(8, QStringLiteral("Real Name"));
        server.setServerSetting(9, QStringLiteral("me"));
        server.setIdentPort(0);
        server.SetConnectedState(true);
        FakeServerStream *stream = FakeServerStream::last;
        if (!stream || !stream->events())
            return 0;
        stream->connected();
        server.Caps().NoteRequest(u"batch echo-message labeled-response message-tags");
        stream->receive(":srv CAP me ACK :batch echo-message labeled-response message-tags\r\n"
                        ":srv 001 me :hi\r\n:srv 376 me :end\r\n");
        const auto alive = [&] { return FakeServerStream::last == stream && !events.closed; };

        for (const QByteArray &line : streamLines(input)) {
            if (!alive())
                break;
            const QString text = QString::fromUtf8(line);
            if (line.startsWith("!send ")) {
                server.SendRaw(text.mid(6));
            } else if (line.startsWith("!label ")) {
                server.SendLabelled(text.mid(7), ReplyRoute::Of(ReplyRoute::To::Buddies));
            } else if (line.startsWith("!buddies ")) {
                setBuddies(entry, text.mid(9));
                SyncBuddyMonitor(server);
            } else if (line == "!turn") {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            } else if (line == "!deadline") {
                server.Batches().setDeadline(0);
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            } else if (line == "!close") {
                stream->peerCloses();
                peerClosed = true;
            } else {
                // As the parser reads it: NUL bytes are dropped, and a line
                // that is no UTF-8 is read as Windows-1252.
                QByteArray bytes = line;
                bytes.removeIf([](char c) { return c == 0; });
                const QString read = IniFile::decodeLine(bytes);
                if (const QRegularExpressionMatch m = markedLine().match(read); m.hasMatch()) {
                    const QString key = QStringLiteral("#c ") + m.captured(1) + u'!' + m.captured(2) + u' ' + m.captured(3);
                    ++expected[key];
                    senders.insert(key, m.captured(1));
                }
                stream->receive(line + "\r\n");
            }
            if (FakeServerStream::last != stream)
                break;
            ownNicks.insert(IrcFold(server.ServerSetting(9), server.Tables().caseMapping()));
            channelsChanged = channelsChanged || !server.Tables().isChannelType(u'#');
            checkWrites(*stream);
            checkUnits(server, *stream, windows);
            if (peerClosed)
                break;
        }
        // A close behind waiting lines or a held batch ends once they are
        // handled.
        for (int i = 0; i < 100 && peerClosed && alive(); ++i) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            server.ReceiveWork().RunAll();
        }
        fuzzCheck(!peerClosed || !alive());
        const bool open = alive();
        if (open) {
            // Everything held goes, every waiting line is handed on.
            server.Batches().setDeadline(0);
            for (int i = 0; i < 100 && (server.Batches().HeldCount() > 0 || !server.ReceiveWork().IsIdle()); ++i) {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
                server.ReceiveWork().RunAll();
            }
            fuzzCheck(server.Batches().HeldCount() == 0 && server.ReceiveWork().IsIdle());
            checkWrites(*stream);
            checkUnits(server, *stream, windows);
        }
        const CaseMapping mapping = server.Tables().caseMapping();
        for (auto it = expected.cbegin(); it != expected.cend() && !channelsChanged; ++it) {
            if (ownNicks.contains(IrcFold(senders.value(it.key()), mapping)))
                continue;
            const int got = events.raised.value(it.key());
            fuzzCheck(open ? got == it.value() : got <= it.value());
        }
        server.SetConnectedState(false);
        fuzzCheck(server.Labels().PendingCount() == 0 && server.Echoes().Waiting() == 0);
    }
    program().FavoriteServers.reset();
    forgetRepeatedErrors();
    return 0;
}
