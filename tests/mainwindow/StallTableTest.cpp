// The stall table: every kind of input that a server or a local file can
// make large, in its hostile form, against the whole program in process (the
// real parser, handlers, windows and logs; a scripted server on loopback on a
// thread of its own). Each row has its bounds, each ten times the row's quiet
// figure (what it costs on a quiet machine, measured in an optimised and in
// the sanitizer build and written in the row):
//   - the loop's longest gap while the input is handled: the most CPU time
//     the loop's thread spent between two ticks of a 10 ms probe (a busy
//     machine delays the ticks, not the thread's own work);
//   - the PONG to a PING sent right after the input (a server ends a
//     connection that does not answer): the loop's CPU time until it is
//     written, the work the PONG waited for;
//   - the growth of resident memory, and the bytes written to disk.
// As users run it (the optimised build) no time bound is above 1 s: a row's
// optimised quiet figures stay at or under 100 ms. The sanitizer build,
// several times slower, holds its own quiet figures to the same ten times.
//
// A new input kind adds its row here, in the change that adds the input: a
// lead (what it needs first), its hostile form and its quiet figures.
#include <QDirIterator>
#include <QFileInfo>
#include <QTimer>
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <iostream>
#include <fcntl.h>
#include <sys/stat.h>

#include "ProgramUnderLoad.h"
#include "connection/server/BatchCollector.h"
#include "connection/protocol/LabelledReplies.h"
#include "connection/server/clsServer.h"
#include "core/ErrorLog.h"
#include "core/IniHelpers.h"
#include "core/Services.h"
#include "core/LogScrollback.h"
#include "core/SettingsRecords.h"
#include "core/SlicedWork.h"
#include "menus/PopupMenuSet.h"
#include "platform/GuardedFile.h"
#include "scripting/AliasStore.h"
#include "scripting/ScriptSetup.h"
#include "support/LoopProbe.h"
#include "support/TimeBound.h"
#include "support/WaitFor.h"

namespace
{

// What a row costs on a quiet machine: the loop's longest gap, the PONG,
// resident memory grown and bytes written (logs and all).
struct Quiet {
    qint64 gapMs = 0;
    qint64 pongMs = 0;
    qint64 rssKb = 0;
    qint64 diskKb = 0;
};

using Bytes = std::function<QByteArray()>;

struct Row {
    const char *name = "";
    Bytes lead = [] { return QByteArray(); }; // after registration (the harness ends it with a PING)
    Bytes flood = {};                        // the hostile form (the harness ends it with a PING)
    std::string caps = {};                   // offered at registration
    std::string await = {};                  // the flood answers this line of the program's (its label)
    std::function<void(clsServer &)> before = {}; // what the program does before the flood
    Quiet optimised = {};
    Quiet sanitized = {};
    // Checks of the row's own (replies, windows) once the flood is handled;
    // written: all the client wrote from the flood on.
    std::function<void(clsServer &, const std::string &written)> check = {};
    QByteArray ping = "PING :bench-end"; // the line the harness ends the flood with
    // A sustained flood: after the flood, numbered channel lines for this
    // long, as fast as the client takes them.
    int sustainMs = 0;
    // The PING is answered when it is read, ahead of the flood before it:
    // a CTCP request that ends the flood is answered after the PONG.
    bool pingAhead = false;
    // A sustained flood in this many rounds, each after the client caught
    // up with the one before.
    int rounds = 1;
};

QByteArray names(const QByteArray &channel, int members, const QByteArray &prefix = "m")
{
    QByteArray out = ":" + QByteArray(Nick) + "!u@h JOIN " + channel + "\r\n";
    for (int i = 0; i < members; i += 60) {
        out += ":srv 353 " + QByteArray(Nick) + " = " + channel + " :";
        for (int j = i; j < std::min(members, i + 60); ++j)
            out += prefix + QByteArray::number(j) + (j + 1 < std::min(members, i + 60) ? " " : "");
        out += "\r\n";
    }
    return out + ":srv 366 " + QByteArray(Nick) + " " + channel + " :End\r\n";
}

template <class F> QByteArray repeat(int n, F &&line)
{
    QByteArray out;
    for (int i = 0; i < n; ++i)
        out += line(QByteArray::number(i)) + "\r\n";
    return out;
}

QByteArray batch(const QByteArray &ref, const QByteArray &type, const QByteArray &body)
{
    return ":srv BATCH +" + ref + " " + type + "\r\n" + body + ":srv BATCH -" + ref + "\r\n";
}

int countLines(const std::string &written, const std::string &start)
{
    int n = 0;
    for (size_t at = 0; (at = written.find("\n" + start, at)) != std::string::npos; ++at)
        ++n;
    return n;
}

const QByteArray me(Nick);

// Bytes made when the row runs: n lines, line(i) each.
template <class F>
Bytes lines(int n, F line)
{
    return [n, line] { return repeat(n, line); };
}

Bytes channel(const QByteArray &name, int members)
{
    return [=] { return names(name, members); };
}

QByteArray inBatch(const QByteArray &ref) { return "@batch=" + ref + " "; }

QByteArray member(const QByteArray &i, int of) { return "m" + QByteArray::number(i.toInt() % of); }

// CTCP requests from n nicks, each line tagged with the batch: the past,
// which nothing answers.
QByteArray pastRequests(const QByteArray &ref, int n)
{
    return repeat(n, [&](const QByteArray &i) { return inBatch(ref) + ":x" + i + "!u@h PRIVMSG " + me + " :\x01VERSION\x01"; });
}

QByteArray opens(const QByteArray &head, int n, const QByteArray &tail = QByteArray())
{
    return repeat(n, [&](const QByteArray &i) { return head + i + tail; });
}

// Nothing the past asked for was answered, and no query window opened.
void nothingAnswered(clsServer &, const std::string &written)
{
    EXPECT_EQ(countLines(written, "NOTICE x"), 0);
    EXPECT_EQ(countLines(written, "PRIVMSG x"), 0);
    int queries = 0;
    for (const WindowKey &k : program().OpenWindows->Keys())
        queries += k.kind == WindowKind::Query ? 1 : 0;
    EXPECT_EQ(queries, 0);
}

// The rows. Quiet figures: {gap ms, PONG ms, resident kB, kB written}, in an
// optimised build and in the sanitizer build.
const std::vector<Row> &rows()
{
    static const std::vector<Row> all = {
        {.name = "PRIVMSG to a channel",
         .lead = channel("#c", 100),
         .flood = lines(30000, [](const QByteArray &i) { return ":" + member(i, 100) + "!u@h PRIVMSG #c :line " + i; }),
         .optimised = {60, 60, 8000, 800},
         .sanitized = {300, 150, 60000, 800}},
        {.name = "NOTICE to the own nick",
         .lead = channel("#c", 100),
         .flood = lines(20000, [](const QByteArray &i) { return ":" + member(i, 100) + "!u@h NOTICE " + me + " :note " + i; }),
         .optimised = {60, 60, 8000, 600},
         .sanitized = {300, 150, 60000, 600}},
        {.name = "CTCP requests from distinct nicks",
         .flood = lines(10000, [](const QByteArray &i) { return ":c" + i + "!u@h PRIVMSG " + me + " :\x01VERSION\x01"; }),
         .optimised = {20, 20, 8000, 10},
         .sanitized = {100, 100, 60000, 10},
         // Answered within the connection's budget of replies.
         .check = [](clsServer &, const std::string &written) { EXPECT_LE(countLines(written, "NOTICE c"), 10); }},
        {.name = "private messages opening queries",
         .flood = lines(1000, [](const QByteArray &i) { return ":q" + i + "!u@h PRIVMSG " + me + " :hello " + i; }),
         .optimised = {60, 60, 20000, 70},
         .sanitized = {300, 100, 90000, 70}},
        {.name = "JOIN and PART",
         .lead = channel("#c", 100),
         .flood = lines(10000, [](const QByteArray &i) { return ":j" + i + "!u@h JOIN #c\r\n:j" + i + "!u@h PART #c :bye"; }),
         .optimised = {70, 60, 8000, 800},
         .sanitized = {300, 150, 60000, 800}},
        {.name = "QUIT of 50,000 members",
         .lead = channel("#big", 50000),
         .flood = lines(50000, [](const QByteArray &i) { return ":m" + i + "!u@h QUIT :gone"; }),
         .optimised = {70, 60, 8000, 1800},
         .sanitized = {300, 200, 60000, 1800}},
        {.name = "NICK changes",
         .lead = channel("#c", 10000),
         .flood = lines(10000, [](const QByteArray &i) { return ":m" + i + "!u@h NICK n" + i; }),
         .optimised = {70, 60, 8000, 400},
         .sanitized = {300, 150, 60000, 400}},
        {.name = "MODE changes",
         .lead = channel("#c", 100),
         .flood = lines(20000, [](const QByteArray &i) {
             return ":op!u@h MODE #c " + QByteArray(i.toInt() % 2 ? "-v " : "+v ") + member(i, 100);
         }),
         .optimised = {70, 60, 8000, 800},
         .sanitized = {300, 150, 60000, 800}},
        {.name = "TOPIC changes",
         .lead = channel("#c", 100),
         .flood = lines(10000, [](const QByteArray &i) { return ":op!u@h TOPIC #c :topic " + i; }),
         .optimised = {70, 60, 8000, 600},
         .sanitized = {300, 150, 60000, 600}},
        {.name = "NAMES of 100,000 members",
         .flood = channel("#n", 100000),
         .optimised = {100, 60, 30000, 10},
         .sanitized = {300, 150, 90000, 10}},
        {.name = "netsplit batch of 19,999 QUITs in a channel of 100,000",
         .lead = channel("#big", 100000),
         .flood = [] { return batch("s", "netsplit a.net b.net", repeat(19999, [](const QByteArray &i) {
                                        return inBatch("s") + ":m" + i + "!u@h QUIT :a.net b.net";
                                    })); },
         .caps = "batch",
         .optimised = {70, 60, 8000, 10},
         .sanitized = {300, 150, 60000, 10}},
        {.name = "netjoin batch of 19,999 JOINs",
         .lead = channel("#c", 100),
         .flood = [] { return batch("j", "netjoin a.net b.net", repeat(19999, [](const QByteArray &i) {
                                        return inBatch("j") + ":n" + i + "!u@h JOIN #c";
                                    })); },
         .caps = "batch",
         .optimised = {70, 60, 8000, 10},
         .sanitized = {300, 150, 60000, 10}},
        {.name = "labelled batch of 19,999 replies",
         .flood = [] { return "@label={label} :srv BATCH +L labeled-response\r\n" + repeat(19999, [](const QByteArray &i) {
                              return inBatch("L") + ":srv 311 " + me + " w" + i + " u h * :who " + i;
                          }) + ":srv BATCH -L\r\n"; },
         .caps = "batch labeled-response",
         .await = "WHOIS",
         .before = [](clsServer &s) { s.SendLabelled(QStringLiteral("WHOIS someone"), ReplyRoute::Of(ReplyRoute::To::Buddies)); },
         .optimised = {70, 60, 8000, 750},
         .sanitized = {300, 150, 60000, 750}},
        {.name = "chathistory batches with CTCP requests",
         .lead = channel("#c", 100),
         .flood = [] {
             return batch("h", "chathistory #c", repeat(19999, [](const QByteArray &i) {
                              return inBatch("h") + ":m1!u@h PRIVMSG #c :past " + i;
                          })) +
                    batch("p", "chathistory " + me, repeat(2000, [](const QByteArray &i) {
                              return inBatch("p") + ":x" + i + "!u@h PRIVMSG " + me + " :\x01VERSION\x01";
                          }));
         },
         .caps = "batch server-time",
         .optimised = {70, 60, 8000, 600},
         .sanitized = {300, 150, 60000, 600},
         // The past is never answered.
         .check = [](clsServer &, const std::string &written) { EXPECT_EQ(countLines(written, "NOTICE x"), 0); }},
        {.name = "unknown batch type",
         .lead = channel("#c", 100),
         .flood = [] { return batch("u", "vendor.example/x", repeat(19999, [](const QByteArray &i) {
                                        return inBatch("u") + ":m1!u@h PRIVMSG #c :in a batch " + i;
                                    })); },
         .caps = "batch",
         .optimised = {60, 60, 8000, 650},
         .sanitized = {300, 150, 60000, 650}},
        {.name = "16 batches never closed, let go together",
         .lead = channel("#c", 100),
         .flood = [] {
             QByteArray out;
             for (int b = 0; b < BatchCollector::MaxOpen; ++b)
                 out += ":srv BATCH +o" + QByteArray::number(b) + " netsplit a b\r\n";
             for (int b = 0; b < BatchCollector::MaxOpen; ++b)
                 out += repeat(2000, [b](const QByteArray &i) {
                     return inBatch("o" + QByteArray::number(b)) + ":m1!u@h PRIVMSG #c :held " + i;
                 });
             return out;
         },
         .caps = "batch",
         .before = [](clsServer &s) { s.Batches().setDeadline(500); },
         .optimised = {70, 60, 8000, 800},
         .sanitized = {300, 150, 60000, 800}},
        {.name = "nested batches",
         .lead = channel("#c", 100),
         .flood = [] {
             QByteArray out = ":srv BATCH +top netsplit a b\r\n";
             for (int i = 0; i < 400; ++i)
                 out += inBatch(i ? "n" + QByteArray::number(i - 1) : QByteArray("top")) + ":srv BATCH +n" +
                        QByteArray::number(i) + " netsplit a b\r\n";
             for (int i = 0; i < 400; ++i)
                 out += repeat(20, [i](const QByteArray &j) {
                     return inBatch("n" + QByteArray::number(i)) + ":m" + j + "!u@h QUIT :deep";
                 });
             return out + ":srv BATCH -top\r\n";
         },
         .caps = "batch",
         .optimised = {60, 60, 8000, 10},
         .sanitized = {300, 150, 60000, 10}},
        {.name = "CAP NEW and DEL",
         .flood = lines(10000, [](const QByteArray &) {
             return QByteArray(":srv CAP benchme NEW :chghost\r\n:srv CAP benchme DEL :chghost");
         }),
         .caps = "cap-notify",
         .optimised = {20, 20, 8000, 10},
         .sanitized = {100, 100, 60000, 10},
         // A new offer is asked for once per connection.
         .check = [](clsServer &, const std::string &written) { EXPECT_LE(countLines(written, "CAP REQ"), 1); }},
        {.name = "MONITOR replies",
         .flood = lines(20000, [](const QByteArray &i) { return ":srv 730 " + me + " :a" + i + "!u@h,b" + i + "!u@h,c" + i; }),
         .optimised = {60, 60, 8000, 1100},
         .sanitized = {300, 150, 60000, 1100}},
        {.name = "TAGMSG typing notices",
         .lead = channel("#c", 100),
         .flood = lines(20000, [](const QByteArray &i) { return "@+typing=active :t" + i + "!u@h TAGMSG #c"; }),
         .caps = "message-tags",
         .optimised = {40, 60, 8000, 10},
         .sanitized = {150, 150, 60000, 10}},
        {.name = "own echoes nobody waits for",
         .lead = channel("#c", 100),
         .flood = lines(20000, [](const QByteArray &i) { return ":" + me + "!u@h PRIVMSG #c :echo " + i; }),
         .caps = "echo-message",
         .optimised = {60, 60, 8000, 650},
         .sanitized = {300, 150, 60000, 650}},
        // The history forms a bound would lose track of: the past all the same.
        {.name = "history: the 300th child of a chathistory batch",
         .flood = [] {
             return ":srv BATCH +h chathistory #c\r\n" + opens(inBatch("h") + ":srv BATCH +c", 300, " vendor.example/part") +
                    pastRequests("c299", 2000) + opens(inBatch("h") + ":srv BATCH -c", 300) + ":srv BATCH -h\r\n";
         },
         .caps = "batch",
         .optimised = {60, 60, 8000, 10},
         .sanitized = {300, 150, 60000, 10},
         .check = nothingAnswered},
        {.name = "history: a child of a history let go over its line bound",
         .flood = [] {
             return ":srv BATCH +h chathistory #c\r\n" + inBatch("h") + ":srv BATCH +c vendor.example/part\r\n" +
                    repeat(BatchCollector::MaxLines + 1, [](const QByteArray &i) {
                        return inBatch("h") + ":m1!u@h PRIVMSG #c :past " + i;
                    }) +
                    pastRequests("c", 2000) + inBatch("h") + ":srv BATCH -c\r\n:srv BATCH -h\r\n";
         },
         .caps = "batch",
         .optimised = {60, 60, 8000, 700},
         .sanitized = {300, 150, 60000, 700},
         .check = nothingAnswered},
        {.name = "history: a chathistory batch opened while 16 are held",
         .flood = [] {
             return opens(":srv BATCH +o", BatchCollector::MaxOpen, " netsplit a b") +
                    ":srv BATCH +h chathistory #c\r\n" + pastRequests("h", 2000) + ":srv BATCH -h\r\n" +
                    opens(":srv BATCH -o", BatchCollector::MaxOpen);
         },
         .caps = "batch",
         .optimised = {60, 60, 8000, 10},
         .sanitized = {300, 150, 60000, 10},
         .check = nothingAnswered},
        {.name = "history: a chathistory batch without a source",
         .flood = [] { return "BATCH +h chathistory #c\r\n" + pastRequests("h", 2000) + "BATCH -h\r\n"; },
         .caps = "batch",
         .optimised = {60, 60, 8000, 10},
         .sanitized = {300, 150, 60000, 10},
         .check = nothingAnswered},
        // A PING is answered when it is read, whatever waits before it.
        {.name = "a PING with tags behind a backlog",
         .lead = channel("#c", 100),
         .flood = lines(20000, [](const QByteArray &i) { return ":" + member(i, 100) + "!u@h PRIVMSG #c :line " + i; }),
         .optimised = {60, 60, 8000, 600},
         .sanitized = {300, 150, 60000, 600},
         .ping = "@time=2020-01-01T00:00:00.000Z;batch=none PING :bench-end",
         .pingAhead = true},
        // The parser drops NUL bytes before it looks at a line, so this is a
        // PING with tags to it, and answered as one.
        {.name = "a PING with a NUL before its tags behind a backlog",
         .lead = channel("#c", 100),
         .flood = lines(20000, [](const QByteArray &i) { return ":" + member(i, 100) + "!u@h PRIVMSG #c :line " + i; }),
         .optimised = {60, 60, 8000, 600},
         .sanitized = {300, 150, 60000, 600},
         .ping = QByteArray(1, '\0') + "@time=2020-01-01T00:00:00.000Z;batch=none PING :bench-end",
         .pingAhead = true},
        // Past what the backlog held before (4 MB): the PING waited in the
        // socket's buffer until a quarter of the backlog was handled.
        {.name = "a PING behind 5 MB",
         .lead = channel("#c", 100),
         .flood = lines(60000, [](const QByteArray &i) {
             return ":" + member(i, 100) + "!u@h PRIVMSG #c :a line of a flood that reaches past the socket's buffer " + i;
         }),
         .optimised = {60, 60, 16000, 7000},
         .sanitized = {300, 150, 90000, 7000}},
        // A minute of it is too long for the suite: five seconds show the same
        // (the loop's turns bounded, memory flat once the backlog is full,
        // every line logged once and in order).
        {.name = "a sustained flood",
         .lead = channel("#c", 100),
         .flood = [] { return QByteArray(); },
         .optimised = {80, 0, 30000, 60000},
         .sanitized = {300, 0, 300000, 20000},
         .sustainMs = 5000},
        // Caught up and flooded again, twice: what a round took is given
        // back once it is caught up, so the resident size after the second
        // catch-up stays where the first left it.
        {.name = "a flood caught up and resumed",
         .lead = channel("#c", 100),
         .flood = [] { return QByteArray(); },
         .optimised = {80, 0, 30000, 60000},
         .sanitized = {300, 0, 300000, 20000},
         .sustainMs = 2000,
         .rounds = 3},
    };
    return all;
}

qint64 diskBytes(const QString &folder)
{
    FlushAllChatLogs();
    qint64 total = 0;
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        total += it.fileInfo().size();
    }
    return total;
}

class StallTable : public ::testing::TestWithParam<int>
{
};

} // namespace

TEST_P(StallTable, EachInputIsHandledInBoundedTurns)
{
    const Row row = rows()[size_t(GetParam())];
    SCOPED_TRACE(row.name);
    const QByteArray aheadRequest = ":ahead!u@h PRIVMSG " + me + " :\x01VERSION\x01\r\n";
    BusyChannelServer server(row.lead() + "PING :lead-end\r\n", row.flood() + (row.pingAhead ? aheadRequest : QByteArray()));
    server.offerCaps(row.caps);
    server.awaitClientLine(row.await);
    server.endWith(row.ping);
    if (row.sustainMs > 0)
        server.sustain(
            row.sustainMs,
            [](qint64 &n) {
                QByteArray chunk;
                for (const qint64 end = n + 1000; n < end; ++n)
                    chunk += ":" + member(QByteArray::number(n), 100) + "!u@h PRIVMSG #c :flood " + QByteArray::number(n) + "\r\n";
                return chunk;
            },
            row.rounds);
    ASSERT_TRUE(server.start());
    TempProgramFolder folder;
    auto prompts = std::make_shared<OneAnswerPrompter>(Prompter::No);
    auto window = startProgram(folder, server.port(), prompts, QByteArray());
    ASSERT_TRUE(window);
    const auto unload = qScopeGuard([&] { window->QueryUnload(false); });
    ASSERT_TRUE(waitFor([&] { return server.leadAnswered(); }, 200000)) << server.failure();
    const auto controllers = program().Connections->NewEnum();
    ASSERT_EQ(controllers.size(), 1);
    clsServer *connection = controllers.first()->Server();
    ASSERT_NE(connection, nullptr);
    // The lead is handled whole before the flood starts.
    ASSERT_TRUE(waitFor([&] { return receivedAllHandled(); }, 200000));
    spinEventLoop(300);

    const qint64 diskBefore = diskBytes(folder.path());
    const qint64 rssBefore = RssKb();
    ASSERT_TRUE(ResetPeakRss());
    StallProbe probe;
    probe.start();
    if (row.before)
        row.before(*connection);
    // Resident memory half way through a sustained flood: the backlog is
    // full by then, and it must stay so.
    qint64 rssHalfWay = -1;
    if (row.sustainMs > 0)
        QTimer::singleShot(row.sustainMs / 2, [&] { rssHalfWay = RssKb(); });
    server.go();
    const bool answered = waitFor([&] { return server.done(); }, 200000);
    // Handled: nothing waits and nothing is held. (The sanitizer build on a
    // loaded machine takes minutes over the largest rows: a deadline, not a
    // bound.)
    const bool handled =
        waitFor([&] { return connection->ReceiveWork().IsIdle() && connection->Batches().HeldCount() == 0; }, 600000);
    probe.stop();
    ASSERT_TRUE(answered) << server.failure();
    ASSERT_TRUE(handled);
    const qint64 rssAtEnd = RssKb();
    // Everything the client wrote while it handled the flood has reached the
    // server once a line written after it has.
    connection->SendRaw(QStringLiteral("PING :written-end"));
    ASSERT_TRUE(waitFor([&] { return server.wrote("written-end"); }, 60000));
    const qint64 rssGrowth = PeakRssKb() - rssBefore;
    const qint64 diskKb = (diskBytes(folder.path()) - diskBefore) / 1024;
#if defined(__SANITIZE_ADDRESS__)
    const Quiet &quiet = row.sanitized;
#else
    const Quiet &quiet = row.optimised;
#endif
    std::cout << "[ row      ] " << row.name << ": gap_cpu_ms=" << probe.longestCpu() << " gap_ms=" << probe.longest()
              << " pong_cpu_ms=" << server.payloadToPongCpuMs() << " pong_ms=" << server.payloadToPongMs() << " rss_kb=" << rssGrowth << " disk_kb=" << diskKb << " ("
              << probe.worst() << ")" << std::endl;
    // As users run it, no bound is above 1 s.
    EXPECT_LE(10 * row.optimised.gapMs, 1000);
    EXPECT_LE(10 * row.optimised.pongMs, 1000);
    EXPECT_TRUE(WithinTenTimesQuiet("the loop's longest turn", probe.longestCpu(), quiet.gapMs));
    // A sustained flood's PING comes behind all the flood that waits at its
    // end: no measure of the PONG there.
    if (row.sustainMs == 0) {
        EXPECT_TRUE(WithinTenTimesQuiet("the loop's work before the PONG", server.payloadToPongCpuMs(), quiet.pongMs));
    }
    EXPECT_LT(rssGrowth, 10 * quiet.rssKb) << "kB of resident memory grown (quiet figure " << quiet.rssKb << ")";
    EXPECT_LT(diskKb, 10 * quiet.diskKb) << "kB written (quiet figure " << quiet.diskKb << ")";
    if (row.check)
        row.check(*connection, server.writtenSoFar());
    if (row.pingAhead) {
        EXPECT_EQ(server.written().find("NOTICE ahead "), std::string::npos) << "the PING waited for the flood before it";
        EXPECT_NE(server.writtenSoFar().find("NOTICE ahead "), std::string::npos) << "the request was not answered";
    }
    if (row.sustainMs > 0) {
        const qint64 sent = server.sustainedLines();
        std::cout << "[ row      ] " << row.name << ": lines=" << sent << " rss_half_way_kb=" << rssHalfWay
                  << " rss_at_end_kb=" << rssAtEnd << std::endl;
        // Flat: the second half grew no more than the backlog's room. (The
        // sanitizer build keeps freed memory in quarantine, a few hundred
        // MB: there only the bound above holds.)
#if !defined(__SANITIZE_ADDRESS__)
        if (row.rounds == 1) {
            EXPECT_LT(rssAtEnd - rssHalfWay, ReceiveBacklog::MaxBytes / 1024) << "kB grown in the second half";
        }
#endif
        // Bounded across catch-ups: each leaves the resident size where the
        // first did, give or take a backlog (it was 28 MB more from the
        // second on while the C library kept what the rounds had freed).
        const std::vector<qint64> caughtUp = server.caughtUpRssKb();
        ASSERT_EQ(caughtUp.size(), size_t(row.rounds - 1));
        for (size_t i = 0; i < caughtUp.size(); ++i) {
            std::cout << "[ row      ] " << row.name << ": rss_caught_up_" << i + 1 << "_kb=" << caughtUp[i] << std::endl;
#if !defined(__SANITIZE_ADDRESS__)
            EXPECT_LT(caughtUp[i] - caughtUp.front(), ReceiveBacklog::MaxBytes / 1024 / 2)
                << "kB grown from the first catch-up to catch-up " << i + 1;
#endif
        }
        // Every line logged once, in order.
        const QStringList logged = channelLogs(folder.path()).value(QStringLiteral("#c")).filter(QStringLiteral("> flood "));
        ASSERT_EQ(logged.size(), sent);
        for (qint64 i = 0; i < sent; ++i)
            ASSERT_TRUE(logged[i].endsWith(QStringLiteral("> flood %1").arg(i))) << logged[i].toStdString();
    }
    EXPECT_TRUE(prompts->asked.isEmpty()) << prompts->asked.join(QLatin1Char('\n')).toStdString();
}

INSTANTIATE_TEST_SUITE_P(Rows, StallTable, ::testing::Range(0, int(rows().size())),
                         [](const ::testing::TestParamInfo<int> &info) {
                             std::string name;
                             for (const char c : std::string(rows()[size_t(info.param)].name))
                                 if (std::isalnum(static_cast<unsigned char>(c)))
                                     name += c;
                             return name;
                         });

// ---- Closes with lines waiting ---------------------------------------------
// The program closes (the shut-down SIGTERM runs, /quit, /disconnect), or the
// server does (ERROR and its close), while a flood's lines still wait or a
// batch is still held: the close ends in bounded turns, and every line that
// arrived before it is logged once, in order. Quiet figures as above; the
// shut-down's one turn is its gap.

namespace {

enum class CloseBy { Shutdown, Quit, Disconnect, ServerError };

struct CloseRow {
    const char *name;
    CloseBy by;
    bool heldBatch; // else lines queued
    Quiet optimised;
    Quiet sanitized;
};

// The sanitizer build handles a line many times slower, and a close hands
// on what waits in one turn: a quarter of the load there.
#if defined(__SANITIZE_ADDRESS__)
constexpr int QueuedLines = 5000;
constexpr int HeldQuits = 4999;
#else
constexpr int QueuedLines = 20000;
constexpr int HeldQuits = 19999;
#endif

const CloseRow closeRows[] = {
    {"the shut-down with lines queued", CloseBy::Shutdown, false, {100, 0, 16000, 600}, {300, 0, 90000, 150}},
    {"the shut-down with a held batch", CloseBy::Shutdown, true, {100, 0, 16000, 10}, {300, 0, 90000, 10}},
    {"quit with lines queued", CloseBy::Quit, false, {70, 0, 16000, 600}, {300, 0, 90000, 150}},
    {"quit with a held batch", CloseBy::Quit, true, {70, 0, 16000, 10}, {300, 0, 90000, 10}},
    {"disconnect with lines queued", CloseBy::Disconnect, false, {100, 0, 16000, 600}, {300, 0, 90000, 150}},
    {"disconnect with a held batch", CloseBy::Disconnect, true, {100, 0, 16000, 10}, {300, 0, 90000, 10}},
    {"ERROR and a close behind lines queued", CloseBy::ServerError, false, {70, 0, 16000, 600}, {300, 0, 90000, 150}},
    {"ERROR and a close behind a held batch", CloseBy::ServerError, true, {70, 0, 16000, 10}, {300, 0, 90000, 10}},
};

class StallTableCloses : public ::testing::TestWithParam<int> {};

} // namespace

TEST_P(StallTableCloses, EachCloseEndsInBoundedTurnsWithEveryLineLogged)
{
    const CloseRow &row = closeRows[GetParam()];
    SCOPED_TRACE(row.name);
    const QByteArray flood =
        row.heldBatch ? ":srv BATCH +s netsplit a.net b.net\r\n" + repeat(HeldQuits, [](const QByteArray &i) {
            return inBatch("s") + ":m" + i + "!u@h QUIT :a.net b.net";
        })
                      : repeat(QueuedLines, [](const QByteArray &i) { return ":" + member(i, 100) + "!u@h PRIVMSG #c :queued " + i; });
    BusyChannelServer server(names("#c", HeldQuits + 1) + "PING :lead-end\r\n", flood);
    server.offerCaps("batch");
    if (row.by == CloseBy::ServerError)
        server.closeAfterPong("ERROR :Closing Link: benchme (flood)\r\n");
    ASSERT_TRUE(server.start());
    TempProgramFolder folder;
    auto prompts = std::make_shared<OneAnswerPrompter>(Prompter::No);
    auto window = startProgram(folder, server.port(), prompts, QByteArray());
    ASSERT_TRUE(window);
    const auto unload = qScopeGuard([&] { window->QueryUnload(false); });
    ASSERT_TRUE(waitFor([&] { return server.leadAnswered(); }, 200000)) << server.failure();
    const auto controllers = program().Connections->NewEnum();
    ASSERT_EQ(controllers.size(), 1);
    const QPointer<clsServer> connection = controllers.first()->Server();
    ASSERT_TRUE(connection);
    const int key = connection->CollectionKey();
    ASSERT_TRUE(waitFor([&] { return receivedAllHandled(); }, 200000));

    const qint64 diskBefore = diskBytes(folder.path());
    const qint64 rssBefore = RssKb();
    ASSERT_TRUE(ResetPeakRss());
    StallProbe probe;
    probe.start();
    // Nothing of a queued flood is handled until the server has the PONG: the
    // PING is answered as it is read, ahead of the lines before it, but on a
    // busy machine the server's thread may see that PONG only after the loop
    // has handled every line, and the row is about a close with lines waiting.
    // (A held batch holds its lines itself.)
    if (!row.heldBatch)
        connection->ReceiveWork().Add([&server](SliceBudget &budget) {
            budget.Count(1 << 20);
            return !server.done();
        });
    server.go();
    ASSERT_TRUE(waitFor([&] { return server.done(); }, 200000)) << server.failure();
    ASSERT_TRUE(server.failure().empty()) << server.failure();
    // The PING was answered ahead: what came before it still waits.
    ASSERT_TRUE(connection && (!connection->ReceiveWork().IsIdle() || connection->Batches().HeldCount() > 0));
    switch (row.by) {
    case CloseBy::Shutdown:
        // What SIGTERM runs: the shut-down without its questions.
        ASSERT_TRUE(window->QueryUnload(false));
        break;
    case CloseBy::Quit:
        ParseCommands(QStringLiteral("/quit"), key);
        break;
    case CloseBy::Disconnect:
        ParseCommands(QStringLiteral("/disconnect"), key);
        break;
    case CloseBy::ServerError:
        break;
    }
    ASSERT_TRUE(waitFor(
        [&] {
            return !connection ||
                   (connection->ConnectedState() == 0 && !connection->Closing() && connection->ReceiveWork().IsIdle());
        },
        600000));
    probe.stop();
    const qint64 rssGrowth = PeakRssKb() - rssBefore;
    const qint64 diskKb = (diskBytes(folder.path()) - diskBefore) / 1024;
#if defined(__SANITIZE_ADDRESS__)
    const Quiet &quiet = row.sanitized;
#else
    const Quiet &quiet = row.optimised;
#endif
    std::cout << "[ row      ] " << row.name << ": gap_cpu_ms=" << probe.longestCpu() << " gap_ms=" << probe.longest()
              << " rss_kb=" << rssGrowth << " disk_kb=" << diskKb << " (" << probe.worst() << ")" << std::endl;
    EXPECT_LE(10 * row.optimised.gapMs, 1000);
    EXPECT_TRUE(WithinTenTimesQuiet("the loop's longest turn", probe.longestCpu(), quiet.gapMs));
    EXPECT_LT(rssGrowth, 10 * quiet.rssKb) << "kB of resident memory grown (quiet figure " << quiet.rssKb << ")";
    EXPECT_LT(diskKb, 10 * quiet.diskKb) << "kB written (quiet figure " << quiet.diskKb << ")";

    // Every line that arrived before the close, once and in order.
    const QStringList logged = channelLogs(folder.path()).value(QStringLiteral("#c"));
    if (row.heldBatch) {
        EXPECT_EQ(logged.filter(QStringLiteral("* Netsplit a.net <-> b.net: %1 quits: m0 m1 ").arg(HeldQuits)).size(), 1)
            << logged.filter(QStringLiteral("Netsplit")).join(u'\n').toStdString();
    } else {
        const QStringList queued = logged.filter(QStringLiteral("> queued "));
        ASSERT_EQ(queued.size(), QueuedLines);
        for (int i = 0; i < QueuedLines; ++i)
            ASSERT_TRUE(queued[i].endsWith(QStringLiteral("> queued %1").arg(i))) << queued[i].toStdString();
    }
    EXPECT_TRUE(prompts->asked.isEmpty()) << prompts->asked.join(QLatin1Char('\n')).toStdString();
}

INSTANTIATE_TEST_SUITE_P(Rows, StallTableCloses, ::testing::Range(0, int(std::size(closeRows))),
                         [](const ::testing::TestParamInfo<int> &info) {
                             std::string name;
                             for (const char c : std::string(closeRows[info.param].name))
                                 if (std::isalnum(static_cast<unsigned char>(c)))
                                     name += c;
                             return name;
                         });

// ---- Local files ---------------------------------------------------------
// Each file the program reads at start or on a reload, through the reader
// the program uses, in each hostile form: the read is one turn of the loop,
// so its CPU time is the gap. A read that blocks (a FIFO opened for reading
// waits for a writer) uses no CPU: a watchdog opens the FIFO's other end
// after a while to let it go, and the row fails. Its quiet figures: {ms,
// resident kB, bytes added to errors.txt}.

namespace {

struct FileQuiet {
    qint64 ms;
    qint64 rssKb;
    qint64 errorBytes;
};

enum class FileForm { Huge, Fifo, Device, LinkToFifo, Binary, MegabyteLines, ManyEntries };

struct FileKind {
    const char *name;
    qint64 cap;
    // Puts the file where the program reads it, and reads it as the program does.
    std::function<QString(const TempProgramFolder &)> path;
    std::function<void(const QString &path)> read;
};

// A channel's logs as the window opening restores them.
ChatLogTarget stallLogTarget()
{
    ChatLogTarget t;
    t.kind = ChatLogKind::Channel;
    t.connectionReady = true;
    t.network = QStringLiteral("StallNet");
    t.name = QStringLiteral("#stall");
    return t;
}

GlobalSettings stallLogSettings()
{
    GlobalSettings s;
    s.ChannelLog = true;
    return s;
}

const std::vector<FileKind> &fileKinds()
{
    static const std::vector<FileKind> kinds = {
        {"settings", GuardedFile::SettingsCap,
         [](const TempProgramFolder &f) { return f.file(QStringLiteral("velmora.ini")); },
         [](const QString &path) { ReadINI(path, QStringLiteral("Main Settings"), QStringLiteral("Nickname")); }},
        {"servers", GuardedFile::SettingsCap,
         [](const TempProgramFolder &f) { return f.file(QStringLiteral("servers.ini")); },
         [](const QString &path) { ReadINI(path, QStringLiteral("ServerList"), QStringLiteral("List")); }},
        {"scripts", GuardedFile::ScriptCap,
         [](const TempProgramFolder &f) { return f.file(QStringLiteral("scripts/big.vbs")); },
         [](const QString &path) { ReadScriptFile(path); }},
        {"popups", GuardedFile::TextCap,
         [](const TempProgramFolder &) { return PopupMenuSet::FileOf(PopupKind::Channel); },
         [](const QString &) {
             // The program's one set, which a right-click rebuilds.
             static QWidget owner;
             popupMenus().Owner = &owner;
             popupMenus().Build(PopupKind::Channel);
         }},
        {"aliases", GuardedFile::TextCap,
         [](const TempProgramFolder &f) { return f.file(QStringLiteral("aliases.ini")); },
         [](const QString &path) { AliasFiles().LoadAliases(path); }},
        {"logs", GuardedFile::ListCap, // read back into a window that opens
         [](const TempProgramFolder &f) {
             return ChatLogPath(stallLogTarget(), stallLogSettings(), QDate::currentDate(), f.path());
         },
         [](const QString &path) {
             // logs/<network>/Channels/<file>: the program folder (with its slash) is three up.
             const QString folder =
                 QDir::cleanPath(QFileInfo(path).dir().absoluteFilePath(QStringLiteral("../../.."))) + '/';
             Scrollback::ReadLines(stallLogTarget(), Scrollback::MaxLines, nullptr, stallLogSettings(),
                                   QDate::currentDate(), folder);
         }},
    };
    return kinds;
}

struct FileRow {
    FileForm form;
    const char *name;
    FileQuiet optimised;
    FileQuiet sanitized;
};

const FileRow fileForms[] = {
    {FileForm::Huge, "over its cap", {10, 2000, 250}, {40, 10000, 250}},
    {FileForm::Fifo, "a FIFO", {10, 2000, 250}, {40, 10000, 250}},
    {FileForm::Device, "a device", {10, 2000, 250}, {40, 10000, 250}},
    {FileForm::LinkToFifo, "a link to a FIFO", {10, 2000, 250}, {40, 10000, 250}},
    {FileForm::Binary, "256 KB of binary", {30, 4000, 250}, {100, 20000, 250}},
    {FileForm::MegabyteLines, "a line of 1 MB", {30, 4000, 250}, {100, 20000, 250}},
    {FileForm::ManyEntries, "10,000 short lines", {30, 4000, 250}, {100, 20000, 250}},
};

void makeFile(const QString &path, FileForm form, qint64 cap)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile::remove(path);
    QFile f(path);
    switch (form) {
    case FileForm::Huge:
        // Sparse: no time goes into writing it.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.resize(cap + 1024 * 1024));
        return;
    case FileForm::Fifo:
        ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        return;
    case FileForm::Device:
        ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), path));
        return;
    case FileForm::LinkToFifo:
        ASSERT_EQ(::mkfifo(QFile::encodeName(path + QStringLiteral(".fifo")).constData(), 0600), 0);
        ASSERT_TRUE(QFile::link(path + QStringLiteral(".fifo"), path));
        return;
    case FileForm::Binary: {
        QByteArray bytes(qMin<qint64>(cap - 1, 256 * 1024), Qt::Uninitialized);
        quint32 x = 2463534242u;
        for (char &c : bytes) {
            x ^= x << 13, x ^= x >> 17, x ^= x << 5;
            c = char(x);
        }
        ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size());
        return;
    }
    case FileForm::MegabyteLines: {
        const QByteArray line = "[x]\r\n" + QByteArray(qMin<qint64>(cap - 64, 1024 * 1024) - 8, 'a') + "=b\r\n";
        ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.write(line) == line.size());
        return;
    }
    case FileForm::ManyEntries: {
        QByteArray lines;
        for (int i = 0; i < 10000 && lines.size() + 64 < cap; ++i)
            lines += "[s" + QByteArray::number(i) + "]\r\nk=" + QByteArray::number(i) + "\r\n";
        ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.write(lines) == lines.size());
        return;
    }
    }
}

class StallTableFiles : public ::testing::TestWithParam<std::tuple<int, int>> {};

} // namespace

TEST_P(StallTableFiles, EachFileIsReadInABoundedTurn)
{
    const FileKind &kind = fileKinds()[size_t(std::get<0>(GetParam()))];
    const FileRow &row = fileForms[std::get<1>(GetParam())];
    SCOPED_TRACE(std::string(kind.name) + ", " + row.name);
    TempProgramFolder folder;
    QDir().mkpath(folder.file(QStringLiteral("logs")));
    program().MainIniPath = folder.file(QStringLiteral("velmora.ini"));
    program().AliasesIniPath = folder.file(QStringLiteral("aliases.ini"));
    const QString path = kind.path(folder);
    makeFile(path, row.form, kind.cap);
    if (HasFatalFailure())
        return;
    const QString errors = folder.file(QStringLiteral("logs/errors.txt"));
    FlushErrorLog();
    const qint64 errorsBefore = QFileInfo(errors).size();
    const qint64 rssBefore = RssKb();
    ASSERT_TRUE(ResetPeakRss());
    // A reader stuck on the FIFO is let go, so the row fails rather than hangs.
    const QString fifo = row.form == FileForm::LinkToFifo ? path + QStringLiteral(".fifo") : path;
    std::atomic<bool> done{false}, blocked{false};
    std::thread watchdog;
    if (row.form == FileForm::Fifo || row.form == FileForm::LinkToFifo) {
        watchdog = std::thread([&] {
            for (int i = 0; i < 3000 && !done; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            if (done)
                return;
            blocked = true;
            const int fd = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0)
                ::close(fd);
        });
    }
    QElapsedTimer took;
    took.start();
    rusage usageBefore{}, usageAfter{};
    getrusage(RUSAGE_THREAD, &usageBefore);
    const qint64 cpuBefore = ThreadCpuMs();
    kind.read(path);
    const qint64 ms = ThreadCpuMs() - cpuBefore;
    getrusage(RUSAGE_THREAD, &usageAfter);
    // The kernel's share (page faults, reclaim, yields) beside the program's own.
    const auto spentMs = [](const timeval &from, const timeval &to) {
        return qint64(to.tv_sec - from.tv_sec) * 1000 + (to.tv_usec - from.tv_usec) / 1000;
    };
    const qint64 userMs = spentMs(usageBefore.ru_utime, usageAfter.ru_utime);
    const qint64 systemMs = spentMs(usageBefore.ru_stime, usageAfter.ru_stime);
    const qint64 wallMs = took.elapsed();
    done = true;
    if (watchdog.joinable())
        watchdog.join();
    EXPECT_FALSE(blocked) << "the read waited for a writer at the FIFO";
    const qint64 rssGrowth = PeakRssKb() - rssBefore;
    FlushErrorLog();
    const qint64 errorBytes = QFileInfo(errors).size() - errorsBefore;
    // Read again, a refused file is not named again. The bound below takes
    // the cheaper of the two reads: a slow read is slow both times, while a
    // busy machine's burst of page faults or a sanitizer's clean-up of an
    // earlier test's memory lands on one.
    const qint64 againCpuBefore = ThreadCpuMs();
    kind.read(path);
    const qint64 againMs = ThreadCpuMs() - againCpuBefore;
    FlushErrorLog();
    const qint64 errorBytesAgain = QFileInfo(errors).size() - errorsBefore;
#if defined(__SANITIZE_ADDRESS__)
    const FileQuiet &quiet = row.sanitized;
#else
    const FileQuiet &quiet = row.optimised;
#endif
    std::cout << "[ row      ] " << kind.name << ", " << row.name << ": cpu_ms=" << ms << " (user " << userMs
              << ", system " << systemMs << ") again_cpu_ms=" << againMs << " ms=" << wallMs << " rss_kb=" << rssGrowth
              << " error_bytes=" << errorBytes << std::endl;
    EXPECT_LE(10 * row.optimised.ms, 1000);
    EXPECT_TRUE(WithinTenTimesQuiet("the cheaper read", std::min(ms, againMs), quiet.ms));
    EXPECT_LT(rssGrowth, 10 * quiet.rssKb) << "kB of resident memory grown (quiet figure " << quiet.rssKb << ")";
    EXPECT_LT(errorBytes, 10 * quiet.errorBytes) << "bytes added to errors.txt (quiet figure " << quiet.errorBytes << ")";
    EXPECT_EQ(errorBytesAgain, errorBytes) << "a refused file is named once";
}

INSTANTIATE_TEST_SUITE_P(Rows, StallTableFiles,
                         ::testing::Combine(::testing::Range(0, int(fileKinds().size())),
                                            ::testing::Range(0, int(std::size(fileForms)))),
                         [](const ::testing::TestParamInfo<std::tuple<int, int>> &info) {
                             std::string name = fileKinds()[size_t(std::get<0>(info.param))].name;
                             for (const char c : std::string(fileForms[std::get<1>(info.param)].name))
                                 if (std::isalnum(static_cast<unsigned char>(c)))
                                     name += c;
                             return name;
                         });
