// The last lines of a window's logs, read back from prepared log folders,
// hostile ones included.
#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include "core/ChatLog.h"
#include "core/LogScrollback.h"
#include "core/SettingsRecords.h"
#include "platform/GuardedFile.h"
#include "support/TempProgramFolder.h"

namespace {

const QDate SbToday(2026, 12, 15);

GlobalSettings sbLogsOn(bool combine = false)
{
    GlobalSettings s;
    s.ConsoleLog = s.ChannelLog = s.QueryLog = s.DCCChatLog = true;
    s.CombineLogs = combine;
    return s;
}

ChatLogTarget sbChannel(const QString &name = QStringLiteral("#velmora"))
{
    ChatLogTarget t;
    t.kind = ChatLogKind::Channel;
    t.connectionReady = true;
    t.network = QStringLiteral("ExampleNet");
    t.name = name;
    return t;
}

// The log file of the channel `daysAgo` days before SbToday.
QString sbLogOf(const TempProgramFolder &pf, const ChatLogTarget &t, int daysAgo, const GlobalSettings &s = sbLogsOn())
{
    return ChatLogPath(t, s, SbToday.addDays(-daysAgo), pf.path());
}

QByteArray sbLines(int first, int last, const char *tag)
{
    QByteArray out = "Session Start: Mon Dec 14 09:00:00 2026\r\nSession Ident: #velmora\r\n";
    for (int i = first; i <= last; ++i)
        out += QByteArray("[09:00] <ann> ") + tag + QByteArray::number(i) + "\r\n";
    return out;
}

void sbWrite(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(path.section(QLatin1Char('/'), 0, -2));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

struct SbReports {
    QStringList lines;
    std::function<void(const QString &)> previous;
    SbReports() { previous = GuardedFile::setReporter([this](const QString &l) { lines << l; }); }
    ~SbReports() { GuardedFile::setReporter(previous); }
};

} // namespace

// SbToday's lines come last, earlier days' before them, each file read from its
// end; session lines stay out, line ends go, and a line that is not UTF-8 is
// read as Windows-1252 as every other file of the program.
TEST(Scrollback, LastLinesOfTodayThenEarlierDays)
{
    TempProgramFolder pf;
    const ChatLogTarget t = sbChannel();
    sbWrite(sbLogOf(pf, t, 3), sbLines(1, 500, "old"));
    sbWrite(sbLogOf(pf, t, 1), sbLines(1, 60, "yday") + "[09:01] <bob> caf\xe9\r\n");
    sbWrite(sbLogOf(pf, t, 0), sbLines(1, 30, "today"));

    const QStringList got = Scrollback::ReadLines(t, 100, nullptr, sbLogsOn(), SbToday, pf.path());
    ASSERT_EQ(got.size(), 100);
    EXPECT_EQ(got.first(), QStringLiteral("[09:00] <ann> old492"));
    EXPECT_EQ(got.at(8), QStringLiteral("[09:00] <ann> old500"));
    EXPECT_EQ(got.at(9), QStringLiteral("[09:00] <ann> yday1"));
    EXPECT_EQ(got.at(69), QStringLiteral("[09:01] <bob> caf\u00e9"));
    EXPECT_EQ(got.at(70), QStringLiteral("[09:00] <ann> today1"));
    EXPECT_EQ(got.last(), QStringLiteral("[09:00] <ann> today30"));

    EXPECT_EQ(Scrollback::ReadLines(t, 3, nullptr, sbLogsOn(), SbToday, pf.path()),
              (QStringList{QStringLiteral("[09:00] <ann> today28"), QStringLiteral("[09:00] <ann> today29"),
                           QStringLiteral("[09:00] <ann> today30")}));
    EXPECT_TRUE(Scrollback::ReadLines(t, 0, nullptr, sbLogsOn(), SbToday, pf.path()).isEmpty());
    // Another channel's logs are not this one's.
    EXPECT_TRUE(Scrollback::ReadLines(sbChannel(QStringLiteral("#other")), 100, nullptr, sbLogsOn(), SbToday, pf.path())
                    .isEmpty());
    // Logging switched off since: what was logged is still shown.
    GlobalSettings off = sbLogsOn();
    off.ChannelLog = false;
    EXPECT_EQ(Scrollback::ReadLines(t, 100, nullptr, off, SbToday, pf.path()).size(), 100);
}

// Combined logs are one file for every day; a channel name with characters a
// file name cannot hold is found under the name the writer gives it.
TEST(Scrollback, CombinedLogsAndEscapedNames)
{
    TempProgramFolder pf;
    const ChatLogTarget t = sbChannel(QStringLiteral("#a/b"));
    const GlobalSettings combined = sbLogsOn(true);
    ASSERT_TRUE(sbLogOf(pf, t, 0, combined).endsWith(QStringLiteral("/Channels/#a%2Fb.txt")));
    sbWrite(sbLogOf(pf, t, 0, combined), sbLines(1, 5, "all"));
    EXPECT_EQ(Scrollback::LogPaths(t, combined, SbToday, pf.path()).size(), 1);
    EXPECT_EQ(Scrollback::ReadLines(t, 100, nullptr, combined, SbToday, pf.path()).size(), 5);
    // Daily logs: a day begun under the name older versions gave the file
    // ("#a_b") is found under it.
    const QString older = ChatLogOldPath(t, sbLogsOn(), SbToday.addDays(-1), pf.path());
    ASSERT_TRUE(older.endsWith(QStringLiteral("/Channels/#a_b - 2026-12-14.txt")));
    sbWrite(older, sbLines(1, 3, "older"));
    sbWrite(sbLogOf(pf, t, 0), sbLines(1, 2, "newer"));
    EXPECT_EQ(Scrollback::ReadLines(t, 4, nullptr, sbLogsOn(), SbToday, pf.path()),
              (QStringList{QStringLiteral("[09:00] <ann> older2"), QStringLiteral("[09:00] <ann> older3"),
                           QStringLiteral("[09:00] <ann> newer1"), QStringLiteral("[09:00] <ann> newer2")}));
}

// A long log is read from its end: a file whose first megabytes are not text
// still gives its last lines, as only its end is read.
TEST(Scrollback, ReadsOnlyTheEndOfALongLog)
{
    TempProgramFolder pf;
    const ChatLogTarget t = sbChannel();
    sbWrite(sbLogOf(pf, t, 0), QByteArray(8 * 1024 * 1024, '\0') + "\n" + sbLines(1, 2000, "end"));
    const QStringList got = Scrollback::ReadLines(t, 100, nullptr, sbLogsOn(), SbToday, pf.path());
    ASSERT_EQ(got.size(), 100);
    EXPECT_EQ(got.first(), QStringLiteral("[09:00] <ann> end1901"));
    // Long lines: the tail read grows backwards until it holds the lines
    // asked for, or as many as the view keeps (30,000 characters).
    const QByteArray word(1000, 'w');
    QByteArray longLines;
    for (int i = 0; i < 50; ++i)
        longLines += "[09:00] <ann> " + QByteArray::number(i) + word + "\n";
    sbWrite(sbLogOf(pf, t, 0), longLines);
    const QStringList got2 = Scrollback::ReadLines(t, 20, nullptr, sbLogsOn(), SbToday, pf.path());
    ASSERT_EQ(got2.size(), 20);
    EXPECT_TRUE(got2.first().startsWith(QStringLiteral("[09:00] <ann> 30w")));
    const QStringList got3 = Scrollback::ReadLines(t, 50, nullptr, sbLogsOn(), SbToday, pf.path());
    ASSERT_EQ(got3.size(), 29) << "29 lines of 1,016 characters fit in what the view keeps";
    EXPECT_TRUE(got3.first().startsWith(QStringLiteral("[09:00] <ann> 21w")));
    EXPECT_TRUE(got3.last().startsWith(QStringLiteral("[09:00] <ann> 49w")));
}

// Hostile logs of today: each is skipped, named once in the error log, and
// the lines of the day before still come.
TEST(Scrollback, HostileLogsAreSkippedAndReportedOnce)
{
    TempProgramFolder pf;
    const ChatLogTarget t = sbChannel();
    const QString today = sbLogOf(pf, t, 0);
    sbWrite(sbLogOf(pf, t, 1), sbLines(1, 10, "yday"));
    const QString outside = pf.file(QStringLiteral("outside.fifo"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(outside).constData(), 0600), 0);

    const struct {
        const char *name;
        std::function<void()> make;
        const char *why;
    } cases[] = {
        {"huge",
         [&] {
             sbWrite(today, QByteArray());
             QFile f(today);
             ASSERT_TRUE(f.resize(GuardedFile::ListCap + 1));
         },
         "is larger than its cap of 32 MB"},
        {"binary", [&] { sbWrite(today, sbLines(1, 3, "x") + QByteArray("\x00\x01\x02", 3) + "\r\n"); },
         "holds bytes that are not text"},
        {"fifo", [&] { ASSERT_EQ(::mkfifo(QFile::encodeName(today).constData(), 0600), 0); },
         "is not a regular file"},
        {"link to a fifo", [&] { ASSERT_TRUE(QFile::link(outside, today)); }, "is not a regular file"},
        {"link to a device", [&] { ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), today)); },
         "is not a regular file"},
        {"folder", [&] { ASSERT_TRUE(QDir().mkpath(today)); }, "is not a regular file"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(today);
        QDir().rmdir(today);
        c.make();
        SbReports reports;
        const QStringList got = Scrollback::ReadLines(t, 100, nullptr, sbLogsOn(), SbToday, pf.path());
        ASSERT_EQ(got.size(), 10);
        EXPECT_EQ(got.last(), QStringLiteral("[09:00] <ann> yday10"));
        ASSERT_EQ(reports.lines.size(), 1);
        EXPECT_TRUE(reports.lines.first().contains(today));
        EXPECT_TRUE(reports.lines.first().contains(QLatin1String(c.why))) << reports.lines.first().toStdString();
        // Opened again: not reported again.
        Scrollback::ReadLines(t, 100, nullptr, sbLogsOn(), SbToday, pf.path());
        EXPECT_EQ(reports.lines.size(), 1);
    }
}

// What the window's own writer has put into today's log (lines that reach
// the window as they come) is not read back; what was there before is.
TEST(Scrollback, TheWindowsOwnLinesAreNotReadBack)
{
    TempProgramFolder pf;
    const ChatLogTarget t = sbChannel();
    const GlobalSettings s = sbLogsOn();
    sbWrite(sbLogOf(pf, t, 0), sbLines(1, 5, "before"));
    ChatLogWriter writer;
    const QDateTime now(SbToday, QTime(10, 0));
    writer.Write(t, QStringLiteral("[10:00] * Now talking in #velmora"), s, pf.path(), now);
    writer.Flush();
    const QStringList got = Scrollback::ReadLines(t, 100, &writer, s, SbToday, pf.path());
    ASSERT_EQ(got.size(), 5);
    EXPECT_EQ(got.last(), QStringLiteral("[09:00] <ann> before5"));
    // A new file of the writer's own holds nothing to restore.
    const ChatLogTarget fresh = sbChannel(QStringLiteral("#fresh"));
    writer.Write(fresh, QStringLiteral("[10:00] * Now talking in #fresh"), s, pf.path(), now);
    writer.Flush();
    EXPECT_TRUE(Scrollback::ReadLines(fresh, 100, &writer, s, SbToday, pf.path()).isEmpty());
    EXPECT_EQ(Scrollback::ReadLines(fresh, 100, nullptr, s, SbToday, pf.path()),
              QStringList{QStringLiteral("[10:00] * Now talking in #fresh")});
}

namespace {

// Bytes this process has read through read() and its kin so far.
qint64 sbBytesRead()
{
    QFile io(QStringLiteral("/proc/self/io"));
    if (!io.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : io.readAll().split('\n'))
        if (line.startsWith("rchar: "))
            return line.mid(7).toLongLong();
    return -1;
}

} // namespace

// Whatever the logs hold, one window reads at most the budget from the ends
// of its newest few files, and gives no more than the view keeps.
TEST(Scrollback, HostileLogsCostTheBudgetAtMost)
{
    const ChatLogTarget t = sbChannel();
    const QByteArray megabyteLine = "[09:00] <ann> " + QByteArray(1024 * 1024, 'x') + "\r\n";
    const struct {
        const char *name;
        int files;
        QByteArray bytes;
        int expectLines;
    } cases[] = {
        // A year of days holding nothing but line breaks: nothing to show.
        {"line breaks", 40, QByteArray(1024 * 1024, '\n'), 0},
        // Each day one line of 1 MB: its start lies beyond the budget.
        {"1 MB lines", 12, megabyteLine, 0},
        // Many small days: the newest few give their lines.
        {"many files", 366, sbLines(1, 3, "day"), 3 * Scrollback::MaxFiles},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TempProgramFolder pf;
        for (int day = 0; day < c.files; ++day)
            sbWrite(sbLogOf(pf, t, day), c.bytes);
        const qint64 before = sbBytesRead();
        ASSERT_GE(before, 0);
        const QStringList got = Scrollback::ReadLines(t, 100, nullptr, sbLogsOn(), SbToday, pf.path());
        const qint64 read = sbBytesRead() - before;
        EXPECT_EQ(got.size(), c.expectLines);
        // A little more for the process's own reads meanwhile.
        EXPECT_LE(read, Scrollback::ByteBudget + 16 * 1024) << read;
        EXPECT_LE(Scrollback::LogPaths(t, sbLogsOn(), SbToday, pf.path()).size(), Scrollback::MaxFiles);
    }

    // A line longer than the view keeps is cut to it, and alone.
    TempProgramFolder pf;
    const QByteArray longLine = "[09:00] <ann> " + QByteArray(100 * 1000, 'y') + "\r\n";
    sbWrite(sbLogOf(pf, t, 0), sbLines(1, 2, "short") + longLine);
    const QStringList got = Scrollback::ReadLines(t, 100, nullptr, sbLogsOn(), SbToday, pf.path());
    ASSERT_EQ(got.size(), 1);
    EXPECT_EQ(got.first().size(), Scrollback::MaxChars);
    EXPECT_TRUE(got.first().startsWith(QStringLiteral("[09:00] <ann> yyy")));
}

// A query finds the logs of its nick however they were named: today's names
// with the user's address, an address that changed, the nick in another
// case, older versions' names, a user whose address was not known yet; the
// same lines whether the query knows the address (an incoming message) or
// not ("/query nick").
TEST(Scrollback, AQueryFindsItsNicksLogsHoweverNamed)
{
    TempProgramFolder pf;
    const QString queries = pf.path() + QStringLiteral("logs/ExampleNet/Queries/");
    const struct {
        const char *file;
        int daysAgo;
        bool mine;
    } files[] = {
        {"b%7Cb!~bob@127.0.0.1", 0, true},   // today's name
        {"b%7Cb!~bob@other.example", 1, true}, // the host changed
        {"B%7CB!~bob@127.0.0.1", 2, true},   // another case
        {"b_b!~bob@127_0_0_1", 3, true},     // older versions' names
        {"b%7Cb!", 4, true},                 // no address known yet
        {"b%5Cb!~bob@127.0.0.1", 5, true},   // "b\b": the same nick by IRC's case rules
        {"b%7Cby!~x@h", 0, false},           // other users
        {"b!~bob@127.0.0.1", 0, false},
        {"ann!~b%7Cb@h", 0, false},
    };
    for (const auto &f : files) {
        const QString name = QString::fromUtf8(f.file) + QStringLiteral(" - ") +
                             SbToday.addDays(-f.daysAgo).toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(".txt");
        QByteArray body = "Session Start: Mon Dec 14 09:00:00 2026\r\n";
        body += QByteArray("[09:00] <b|b> ") + f.file + "\r\n";
        sbWrite(queries + name, body);
    }
    ChatLogTarget query;
    query.kind = ChatLogKind::Query;
    query.connectionReady = true;
    query.network = QStringLiteral("ExampleNet");
    query.name = QStringLiteral("b|b");
    ChatLogTarget known = query;
    known.address = QStringLiteral("~bob@127.0.0.1");

    // Only the newest few files are read.
    const QStringList expectedAll = {
        QStringLiteral("[09:00] <b|b> b%5Cb!~bob@127.0.0.1"), QStringLiteral("[09:00] <b|b> b%7Cb!"),
        QStringLiteral("[09:00] <b|b> b_b!~bob@127_0_0_1"),   QStringLiteral("[09:00] <b|b> B%7CB!~bob@127.0.0.1"),
        QStringLiteral("[09:00] <b|b> b%7Cb!~bob@other.example"), QStringLiteral("[09:00] <b|b> b%7Cb!~bob@127.0.0.1"),
    };
    const QStringList expected = expectedAll.mid(expectedAll.size() - Scrollback::MaxFiles);
    EXPECT_EQ(Scrollback::ReadLines(query, 100, nullptr, sbLogsOn(), SbToday, pf.path()), expected);
    EXPECT_EQ(Scrollback::ReadLines(known, 100, nullptr, sbLogsOn(), SbToday, pf.path()), expected);

    // Combined logs: every address's one file, the last written last.
    const GlobalSettings combined = sbLogsOn(true);
    sbWrite(queries + QStringLiteral("b%7Cb!~bob@old.example.txt"), "[09:00] <b|b> older\r\n");
    sbWrite(queries + QStringLiteral("b%7Cb!~bob@127.0.0.1.txt"), "[09:00] <b|b> newer\r\n");
    const QByteArray older = QFile::encodeName(queries + QStringLiteral("b%7Cb!~bob@old.example.txt"));
    const struct timespec times[2] = {{1000000, 0}, {1000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, older.constData(), times, 0), 0);
    const QStringList both = {QStringLiteral("[09:00] <b|b> older"), QStringLiteral("[09:00] <b|b> newer")};
    EXPECT_EQ(Scrollback::ReadLines(query, 100, nullptr, combined, SbToday, pf.path()), both);
    EXPECT_EQ(Scrollback::ReadLines(known, 100, nullptr, combined, SbToday, pf.path()), both);
}
