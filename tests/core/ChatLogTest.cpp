// Chat log paths, headers, buffering and trimming.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QScopeGuard>
#include <cstdio>
#include <gtest/gtest.h>
#include <memory>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <vector>

#include "core/ChatLog.h"
#include "core/ChatLogFlush.h"
#include "core/CurrentTime.h"
#include "core/Program.h"
#include "core/SettingsRecords.h"
#include "support/TempProgramFolder.h"
#include "support/TimeBound.h"
#include "support/WaitFor.h"

namespace {

GlobalSettings allLogs(bool combine = false)
{
    GlobalSettings s;
    s.ConsoleLog = s.ChannelLog = s.QueryLog = s.DCCChatLog = true;
    s.CombineLogs = combine;
    return s;
}

ChatLogTarget target(ChatLogKind kind, const QString &network, const QString &name = QString(),
                     const QString &address = QString())
{
    ChatLogTarget t;
    t.kind = kind;
    t.connectionReady = true;
    t.network = network;
    t.name = name;
    t.address = address;
    return t;
}

const QDate day(2024, 5, 1);

QString read(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QStringLiteral("<missing>");
}

} // namespace

TEST(ChatLog, PathsPerWindowKind)
{
    const QString pf = QStringLiteral("/pf/");
    struct Case {
        ChatLogTarget target;
        bool combine;
        QString path; // below /pf/logs/
    };
    const Case cases[] = {
        {target(ChatLogKind::Console, QStringLiteral("ExampleNet")), false, QStringLiteral("ExampleNet/Console/2024-05-01.txt")},
        {target(ChatLogKind::Console, QStringLiteral("ExampleNet")), true, QStringLiteral("ExampleNet/Console/Console.txt")},
        {target(ChatLogKind::Channel, QStringLiteral("ExampleNet"), QStringLiteral("#Chat")), false,
         QStringLiteral("ExampleNet/Channels/#Chat - 2024-05-01.txt")},
        {target(ChatLogKind::Channel, QStringLiteral("irc.example.net"), QStringLiteral("#my.chan [1]")), true,
         QStringLiteral("irc_example_net/Channels/#my.chan [1].txt")},
        {target(ChatLogKind::Query, QStringLiteral("Net"), QStringLiteral("Bob"), QStringLiteral("~bob@host.example")), false,
         QStringLiteral("Net/Queries/Bob!~bob@host.example - 2024-05-01.txt")},
        // A user whose host is not known yet: the name ends at the "!".
        {target(ChatLogKind::Query, QStringLiteral("Net"), QStringLiteral("Bob"), QString()), false,
         QStringLiteral("Net/Queries/Bob! - 2024-05-01.txt")},
        {target(ChatLogKind::Query, QStringLiteral("Net"), QString::fromUtf8("Bob\u2028x"),
                QString::fromUtf8("b@h\u2029")),
         true, QStringLiteral("Net/Queries/Bob%E2%80%A8x!b@h%E2%80%A9.txt")},
        {target(ChatLogKind::DccChat, QStringLiteral("Net"), QStringLiteral("Bob"), QStringLiteral("192.168.1.2")), true,
         QStringLiteral("Net/DCCChats/Bob!192.168.1.2.txt")},
        {target(ChatLogKind::DccChat, QStringLiteral("Net"), QStringLiteral("Bob"), QStringLiteral("../../x/y")), true,
         QStringLiteral("Net/DCCChats/Bob!.._.._x_y.txt")},
        // Names from the network never leave their folder.
        {target(ChatLogKind::Channel, QStringLiteral(".."), QStringLiteral("..")), true, QStringLiteral("__/Channels/%2E..txt")},
        {target(ChatLogKind::Channel, QStringLiteral("/"), QStringLiteral("\\")), true, QStringLiteral("_/Channels/%5C.txt")},
        {target(ChatLogKind::Channel, QStringLiteral("Net"), QStringLiteral("#a/../../etc")), true,
         QStringLiteral("Net/Channels/#a%2F..%2F..%2Fetc.txt")},
        {target(ChatLogKind::Channel, QString(), QString::fromUtf8("#a\x01\x7f" "b")), true, QStringLiteral("_/Channels/#a%01%7Fb.txt")},
        {target(ChatLogKind::Channel, QStringLiteral("Net"), QString::fromUtf8("#чат")), true,
         QString::fromUtf8("Net/Channels/#чат.txt")},
    };
    for (const Case &c : cases) {
        GlobalSettings s = allLogs(c.combine);
        EXPECT_EQ(ChatLogPath(c.target, s, day, pf), pf + QStringLiteral("logs/") + c.path) << c.path.toStdString();
    }
}

TEST(ChatLog, LongNamesFitAFileNameAndStayApart)
{
    const QString a = QStringLiteral("#") + QString(300, QChar(0x0436)); // 600 bytes of UTF-8
    const QString b = a + QStringLiteral("x");
    const GlobalSettings s = allLogs();
    const QString pa = ChatLogPath(target(ChatLogKind::Channel, QString(300, QLatin1Char('n')), a), s, day, QStringLiteral("/pf/"));
    const QString pb = ChatLogPath(target(ChatLogKind::Channel, QString(300, QLatin1Char('n')), b), s, day, QStringLiteral("/pf/"));
    EXPECT_NE(pa, pb);
    const QStringList parts = pa.mid(QStringLiteral("/pf/logs/").size()).split(QLatin1Char('/'));
    ASSERT_EQ(parts.size(), 3);
    for (const QString &part : parts)
        EXPECT_LE(part.toUtf8().size(), 255) << part.toStdString();
    const QStringList query = ChatLogPath(target(ChatLogKind::Query, QStringLiteral("N"), QString(200, QLatin1Char('q')),
                                                 QString(400, QLatin1Char('h'))),
                                          s, day, QStringLiteral("/pf/"))
                                  .split(QLatin1Char('/'));
    EXPECT_LE(query.last().toUtf8().size(), 255);
}

TEST(ChatLog, LinesThatAreNotLogged)
{
    GlobalSettings s = allLogs();
    ChatLogTarget notReady = target(ChatLogKind::Console, QStringLiteral("N"));
    notReady.connectionReady = false;
    ChatLogTarget disabled = target(ChatLogKind::Channel, QStringLiteral("N"), QStringLiteral("#a"));
    disabled.disabled = true;
    for (const ChatLogTarget &t : {notReady, disabled, target(ChatLogKind::Channel, QStringLiteral("N")),
                                   target(ChatLogKind::Query, QStringLiteral("N")), target(ChatLogKind::None, QStringLiteral("N"))})
        EXPECT_TRUE(ChatLogPath(t, s, day, QStringLiteral("/pf/")).isEmpty());
    s.ChannelLog = false;
    EXPECT_TRUE(ChatLogPath(target(ChatLogKind::Channel, QStringLiteral("N"), QStringLiteral("#a")), s, day, QStringLiteral("/pf/")).isEmpty());
    EXPECT_FALSE(ChatLogPath(target(ChatLogKind::Query, QStringLiteral("N"), QStringLiteral("b")), s, day, QStringLiteral("/pf/")).isEmpty());
}

TEST(ChatLog, SessionStartLine)
{
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(SessionStartLine(QDateTime(QDate(2024, 5, 1), QTime(9, 5, 7))),
              QStringLiteral("Session Start: Wed May 01 09:05:07 2024"));
    QLocale::setDefault(previous);
}

TEST(ChatLog, HeadersOnlyInNewFilesAndCodesStripped)
{
    TempProgramFolder pf;
    const GlobalSettings s = allLogs();
    const QDateTime now(day, QTime(10, 0));
    const ChatLogTarget channel = target(ChatLogKind::Channel, QStringLiteral("Net"), QStringLiteral("#a.b"));
    const ChatLogTarget query = target(ChatLogKind::Query, QStringLiteral("Net"), QStringLiteral("bob"), QStringLiteral("b@h"));
    {
        ChatLogWriter w;
        w.Write(channel, QString::fromUtf8("[10:00] <bob> \x02hi\x02 \x03" "4,1red\x0f\x01"), s, pf.path(), now);
        w.Write(channel, QStringLiteral("second"), s, pf.path(), now);
        w.Write(query, QStringLiteral("q1"), s, pf.path(), now);
    }
    const QString start = SessionStartLine(now);
    EXPECT_EQ(read(pf.file(QStringLiteral("logs/Net/Channels/#a.b - 2024-05-01.txt"))),
              start + QStringLiteral("\r\nSession Ident: #a.b\r\n") + QString::fromUtf8("[10:00] <bob> hi red\x0f\x01\r\nsecond\r\n"));
    EXPECT_EQ(read(pf.file(QStringLiteral("logs/Net/Queries/bob!b@h - 2024-05-01.txt"))), start + QStringLiteral("\r\nq1\r\n"));

    // A later session continues the file without a new header.
    {
        ChatLogWriter w;
        w.Write(query, QStringLiteral("q2"), s, pf.path(), now.addDays(0).addSecs(60));
    }
    EXPECT_EQ(read(pf.file(QStringLiteral("logs/Net/Queries/bob!b@h - 2024-05-01.txt"))),
              start + QStringLiteral("\r\nq1\r\nq2\r\n"));
}

TEST(ChatLog, DayFilesChangeAtMidnight)
{
    TempProgramFolder pf;
    const GlobalSettings s = allLogs();
    ChatLogWriter w;
    const ChatLogTarget console = target(ChatLogKind::Console, QStringLiteral("Net"));
    w.Write(console, QStringLiteral("late"), s, pf.path(), QDateTime(day, QTime(23, 59, 59)));
    w.Write(console, QStringLiteral("early"), s, pf.path(), QDateTime(day.addDays(1), QTime(0, 0, 1)));
    w.Close();
    EXPECT_TRUE(read(pf.file(QStringLiteral("logs/Net/Console/2024-05-01.txt"))).endsWith(QStringLiteral("\r\nlate\r\n")));
    EXPECT_TRUE(read(pf.file(QStringLiteral("logs/Net/Console/2024-05-02.txt"))).endsWith(QStringLiteral("\r\nearly\r\n")));
}

TEST(ChatLog, FileStaysOpenAndIsWrittenInBatches)
{
    TempProgramFolder pf;
    const GlobalSettings s = allLogs(true);
    const ChatLogTarget console = target(ChatLogKind::Console, QStringLiteral("Net"));
    const QString path = pf.file(QStringLiteral("logs/Net/Console/Console.txt"));
    ChatLogWriter w;
    // The first line starts the timer.
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < 100; ++i)
        w.Write(console, QStringLiteral("line %1").arg(i), s, pf.path(), QDateTime(day, QTime(12, 0)));
    // Nothing reached the file yet; one write takes all the lines.
    EXPECT_EQ(QFileInfo(path).size(), 0);
    EXPECT_EQ(w.WriteCalls(), 0);
    EXPECT_EQ(w.OpenPath(), path);
    // The timer writes the buffer once its interval is over (a coarse timer
    // may end 5 % early), not before.
    ASSERT_TRUE(waitFor([&] { return QFileInfo(path).size() > 0; }, 60000));
    EXPECT_GE(clock.elapsed(), ChatLogWriter::FlushIntervalMs * 95 / 100);
    EXPECT_TRUE(TookLessThan("the buffered lines' write past the timer's interval",
                             clock.elapsed() - ChatLogWriter::FlushIntervalMs, 50, 1000));
    EXPECT_EQ(w.WriteCalls(), 1);
    EXPECT_EQ(w.BytesWritten(), QFileInfo(path).size());
    EXPECT_TRUE(read(path).endsWith(QStringLiteral("line 99\r\n")));

    // A full buffer is written at once.
    const QString big(1000, QLatin1Char('x'));
    for (int i = 0; i < 20; ++i)
        w.Write(console, big, s, pf.path(), QDateTime(day, QTime(12, 0)));
    EXPECT_EQ(w.WriteCalls(), 2);
}

TEST(ChatLog, WritersShareOneClockAndNoLineWaitsLongerThanTheInterval)
{
    const GlobalSettings s = allLogs(true);
    const auto console = [](const QString &network) { return target(ChatLogKind::Console, network); };
    // That the later line goes with the first one, before its own interval
    // is over, shows only where the loop turned in time: a machine that held
    // it past the first writer's write before the later line, or past the
    // later line's own interval before the write was seen, leaves the try
    // undecided, and another one runs.
    constexpr int Tries = 5;
    int decided = 0;
    for (int attempt = 1; attempt <= Tries && decided == 0; ++attempt) {
        SCOPED_TRACE(attempt);
        TempProgramFolder pf;
        const QString early = pf.file(QStringLiteral("logs/Early/Console/Console.txt"));
        const QString late = pf.file(QStringLiteral("logs/Late/Console/Console.txt"));
        // A writer that goes while its lines wait (its file written by Close)
        // neither is reached by the clock nor sets its time for the others.
        {
            ChatLogWriter gone;
            gone.Write(console(QStringLiteral("Gone")), QStringLiteral("x"), s, pf.path(), QDateTime(day, QTime(12, 0)));
        }
        spinEventLoop(ChatLogWriter::FlushIntervalMs / 3);
        ChatLogWriter first;
        QElapsedTimer firstClock;
        firstClock.start();
        first.Write(console(QStringLiteral("Early")), QStringLiteral("one"), s, pf.path(), QDateTime(day, QTime(12, 0)));
        spinEventLoop(ChatLogWriter::FlushIntervalMs / 2);
        if (QFileInfo(early).size() > 0) {
            std::printf("[ try      ] %d undecided: the first line was written before the second came\n", attempt);
            continue;
        }
        ChatLogWriter second;
        QElapsedTimer secondClock;
        secondClock.start();
        second.Write(console(QStringLiteral("Late")), QStringLiteral("two"), s, pf.path(), QDateTime(day, QTime(12, 0)));
        EXPECT_EQ(QFileInfo(late).size(), 0);

        // The first writer's interval sets the time for both: the later line
        // goes with the first one, before its own interval is over.
        qint64 secondWaited = -1;
        ASSERT_TRUE(waitFor(
            [&] {
                secondWaited = secondClock.elapsed();
                return QFileInfo(early).size() > 0;
            },
            60000));
        EXPECT_GE(firstClock.elapsed(), ChatLogWriter::FlushIntervalMs * 95 / 100);
        if (secondWaited >= ChatLogWriter::FlushIntervalMs) {
            std::printf("[ try      ] %d undecided: the write was seen %lld ms after the second line\n", attempt,
                        static_cast<long long>(secondWaited));
            continue;
        }
        ++decided;
        EXPECT_GT(QFileInfo(late).size(), 0) << "seen " << secondWaited << " ms after the second line";
        EXPECT_TRUE(read(late).endsWith(QStringLiteral("two\r\n")));
        EXPECT_EQ(first.WriteCalls(), 1);
        EXPECT_EQ(second.WriteCalls(), 1);

        // A line after that starts the clock again.
        QElapsedTimer againClock;
        againClock.start();
        second.Write(console(QStringLiteral("Late")), QStringLiteral("three"), s, pf.path(), QDateTime(day, QTime(12, 0)));
        ASSERT_TRUE(waitFor([&] { return read(late).endsWith(QStringLiteral("three\r\n")); }, 60000));
        EXPECT_GE(againClock.elapsed(), ChatLogWriter::FlushIntervalMs * 95 / 100);
        EXPECT_EQ(second.WriteCalls(), 2);
    }
    EXPECT_EQ(decided, 1) << "the loop never turned in time in " << Tries << " tries";
}

TEST(ChatLog, TrimKeepsTheLimitFromItsFirstWholeLine)
{
    TempProgramFolder pf;
    const QString path = pf.file(QStringLiteral("t.txt"));
    // Lines of 16 bytes: "line 000000007\r\n".
    const auto lines = [](int count) {
        QByteArray data;
        for (int n = 0; n < count; ++n)
            data += QByteArray("line ") + QByteArray::number(n).rightJustified(9, '0') + "\r\n";
        return data;
    };
    struct Case {
        const char *name;
        QByteArray data;
        int limitKb;
        qint64 result;   // TrimLogFile's answer, -1 for no cut
        QByteArray kept; // the file afterwards
    };
    const QByteArray xs = QByteArray(11264, 'x');
    const Case cases[] = {
        // 10.5 KB rounds (halves to even) to 10: no cut.
        {"at the limit", lines(672), 10, -1, lines(672)},
        // The cut falls on a line start: exactly 10 KB stay.
        {"cut on a line start", lines(704), 10, 10240, lines(704).mid(1024)},
        // The cut falls 5 bytes into a line: the rest of it goes too.
        {"cut inside a line", lines(704) + "tail!", 10, 10240 - 11, lines(704).mid(1040) + "tail!"},
        // No line end at all: the last 10 KB stay as they are.
        {"no line ends", xs, 10, 10240, xs.right(10240)},
        // 1.5 KB rounds up to 2, 2.5 KB down to 2.
        {"half rounds up", QByteArray(1536, 'y'), 1, 1024, QByteArray(1024, 'y')},
        {"half rounds down", QByteArray(2560, 'z'), 2, -1, QByteArray(2560, 'z')},
        // One line end only, the file's last byte: no whole line starts
        // inside the kept part, which stays whole.
        {"line end only at the end", QByteArray(2047, 'w') + "\n", 1, 1024, QByteArray(1023, 'w') + "\n"},
    };
    for (const Case &c : cases) {
        {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(c.data);
        }
        EXPECT_EQ(TrimLogFile(path, c.limitKb), c.result) << c.name;
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), c.kept) << c.name;
    }
    EXPECT_EQ(TrimLogFile(pf.file(QStringLiteral("missing.txt")), 10), -1);
    // A FIFO named like a log is neither waited on nor replaced.
    const QString fifo = pf.file(QStringLiteral("fifo.txt"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    EXPECT_EQ(TrimLogFile(fifo, 1), -1);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(fifo).constData(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

TEST(ChatLog, EveryWriterIsFlushedAtOnceOnRequest)
{
    TempProgramFolder pf;
    const GlobalSettings s = allLogs(true);
    ChatLogWriter a, b;
    a.Write(target(ChatLogKind::Console, QStringLiteral("Net")), QStringLiteral("one"), s, pf.path(),
            QDateTime(day, QTime(12, 0)));
    b.Write(target(ChatLogKind::Channel, QStringLiteral("Net"), QStringLiteral("#c")), QStringLiteral("two"), s,
            pf.path(), QDateTime(day, QTime(12, 0)));
    const QString console = pf.file(QStringLiteral("logs/Net/Console/Console.txt"));
    const QString channel = pf.file(QStringLiteral("logs/Net/Channels/#c.txt"));
    EXPECT_EQ(QFileInfo(console).size(), 0);
    FlushAllChatLogs();
    EXPECT_TRUE(read(console).endsWith(QStringLiteral("one\r\n")));
    EXPECT_TRUE(read(channel).endsWith(QStringLiteral("two\r\n")));
}

TEST(ChatLog, WriterTrimsConsoleAndChannelLogsOnly)
{
    TempProgramFolder pf;
    GlobalSettings s = allLogs(true);
    s.TrimLogs = 4;
    const QString line = QString(99, QLatin1Char('x'));
    const auto sizes = [&](const ChatLogTarget &t, const QString &path) {
        ChatLogWriter w;
        QList<qint64> drops;
        qint64 last = 0;
        for (int i = 0; i < 200; ++i) {
            w.Write(t, line, s, pf.path(), QDateTime(day, QTime(12, 0)));
            w.Flush();
            const qint64 now = QFileInfo(path).size();
            if (now < last)
                drops.append(now);
            last = now;
        }
        return std::make_pair(drops, last);
    };
    const auto [drops, last] = sizes(target(ChatLogKind::Channel, QStringLiteral("N"), QStringLiteral("#c")),
                                     pf.file(QStringLiteral("logs/N/Channels/#c.txt")));
    // 20 KB of 101-byte lines through a 4 KB limit: each time the size
    // passes 4.5 KB the file goes back to whole lines within its last 4 KB.
    EXPECT_GE(drops.size(), 20);
    for (qint64 d : drops) {
        EXPECT_LE(d, 4 * 1024);
        EXPECT_GT(d, 4 * 1024 - 101);
    }
    EXPECT_LE(last, 4 * 1024 + 512);
    EXPECT_TRUE(read(pf.file(QStringLiteral("logs/N/Channels/#c.txt"))).startsWith(line));

    const auto [queryDrops, queryLast] = sizes(target(ChatLogKind::Query, QStringLiteral("N"), QStringLiteral("q"), QStringLiteral("h")),
                                               pf.file(QStringLiteral("logs/N/Queries/q!h.txt")));
    EXPECT_TRUE(queryDrops.isEmpty());
    EXPECT_GT(queryLast, 200 * 100);
}

TEST(ChatLog, AFileThatCannotBeOpenedIsReportedOnce)
{
    TempProgramFolder pf;
    QDir(pf.path()).mkpath(QStringLiteral("logs"));
    // A file where the network's folder should be.
    pf.write(QStringLiteral("logs/Net"), "not a folder");
    program().ProgramFolder = pf.path();
    const GlobalSettings s = allLogs(true);
    ChatLogWriter w;
    for (int i = 0; i < 50; ++i)
        w.Write(target(ChatLogKind::Console, QStringLiteral("Net")), QStringLiteral("x"), s, pf.path(), QDateTime(day, QTime(1, 0)));
    const QString errors = QString::fromUtf8(pf.read(QStringLiteral("logs/errors.txt")));
    EXPECT_EQ(errors.count(QStringLiteral("\r\n")), 1) << errors.toStdString();
    EXPECT_TRUE(errors.contains(QStringLiteral("modAddtext")));
}

// A log folder made and written before, then swapped for a link to /dev:
// the next log opened in it is refused by its open (no folder is made
// again), named once in errors.txt, and nothing is made in /dev.
TEST(ChatLog, AFolderMadeBeforeAndSwappedForALinkIntoDevGetsNoLog)
{
    TempProgramFolder pf;
    program().ProgramFolder = pf.path();
    const GlobalSettings s = allLogs(true);
    const QDateTime now(day, QTime(9, 0));
    const QString stray = QStringLiteral("#velmora-swap-%1").arg(::getpid());
    const QString inDev = QStringLiteral("/dev/") + stray + QStringLiteral(".txt");
    ASSERT_FALSE(QFileInfo::exists(inDev));
    const auto cleanUp = qScopeGuard([&] {
        if (QFileInfo(inDev).isFile() && !QFileInfo(inDev).isSymLink()) {
            ADD_FAILURE() << "made in /dev: " << inDev.toStdString();
            QFile::remove(inDev);
        }
    });
    ChatLogWriter w;
    w.Write(target(ChatLogKind::Channel, QStringLiteral("Net"), QStringLiteral("#a")), QStringLiteral("first"), s,
            pf.path(), now);
    w.Close();
    const QString channels = pf.file(QStringLiteral("logs/Net/Channels"));
    ASSERT_TRUE(QFileInfo(channels + QStringLiteral("/#a.txt")).isFile());
    ASSERT_TRUE(QDir().rename(channels, channels + QStringLiteral(".old")));
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev"), channels));

    for (int i = 0; i < 3; ++i)
        w.Write(target(ChatLogKind::Channel, QStringLiteral("Net"), stray), QStringLiteral("line"), s, pf.path(), now);
    w.Flush();
    w.Close();
    EXPECT_FALSE(QFileInfo::exists(inDev));
    const QString errors = QString::fromUtf8(pf.read(QStringLiteral("logs/errors.txt")));
    EXPECT_EQ(errors.count(QStringLiteral("\r\n")), 1) << errors.toStdString();
    EXPECT_TRUE(errors.contains(channels + QStringLiteral("/") + stray + QStringLiteral(".txt"))) << errors.toStdString();
    EXPECT_TRUE(errors.contains(QStringLiteral("lies in the system folder /dev"))) << errors.toStdString();
    EXPECT_TRUE(read(channels + QStringLiteral(".old/#a.txt")).endsWith(QStringLiteral("\r\nfirst\r\n")));
}

TEST(ChatLog, OneWriterForManyConnectionsKeepsTheirFilesOpen)
{
    TempProgramFolder pf;
    const GlobalSettings s = allLogs(true);
    const QDateTime now(day, QTime(8, 0));
    ChatLogWriter w;
    // The console's connections take turns line by line.
    for (int i = 0; i < 10; ++i)
        for (const char *net : {"A", "B"})
            w.Write(target(ChatLogKind::Console, QString::fromLatin1(net)), QStringLiteral("%1%2").arg(QLatin1String(net)).arg(i), s,
                    pf.path(), now);
    EXPECT_EQ(w.OpenPaths(), (QStringList{pf.file(QStringLiteral("logs/A/Console/Console.txt")),
                                          pf.file(QStringLiteral("logs/B/Console/Console.txt"))}));
    w.Flush();
    EXPECT_EQ(w.WriteCalls(), 2); // one write per file, not per line
    EXPECT_TRUE(read(pf.file(QStringLiteral("logs/B/Console/Console.txt"))).endsWith(QStringLiteral("\r\nB8\r\nB9\r\n")));

    // More targets than files kept open: the least recently used close, and
    // nothing is lost.
    for (int n = 0; n < ChatLogWriter::MaxOpenFiles + 4; ++n)
        w.Write(target(ChatLogKind::Channel, QStringLiteral("N"), QStringLiteral("#c%1").arg(n)), QStringLiteral("x"), s,
                pf.path(), now);
    EXPECT_EQ(w.OpenPaths().size(), ChatLogWriter::MaxOpenFiles);
    w.Close();
    EXPECT_TRUE(w.OpenPaths().isEmpty());
    for (int n = 0; n < ChatLogWriter::MaxOpenFiles + 4; ++n)
        EXPECT_TRUE(read(pf.file(QStringLiteral("logs/N/Channels/#c%1.txt").arg(n))).endsWith(QStringLiteral("\r\nx\r\n"))) << n;
}

TEST(ChatLog, WindowsTogetherKeepAtMostTheTotalOpenAndGiveUpTheLeastRecentlyUsed)
{
    TempProgramFolder pf;
    const GlobalSettings s = allLogs(true);
    const QDateTime now(day, QTime(8, 0));
    // One writer per window, as thousands of channel windows have.
    constexpr int windows = ChatLogWriter::MaxOpenFilesTotal + 40;
    std::vector<std::unique_ptr<ChatLogWriter>> writers;
    const auto write = [&](int n, const QString &line) {
        writers[size_t(n)]->Write(target(ChatLogKind::Channel, QStringLiteral("N"), QStringLiteral("#w%1").arg(n)), line,
                                  s, pf.path(), now);
    };
    const auto openCount = [&] {
        int open = 0;
        for (const auto &w : writers)
            open += int(w->OpenPaths().size());
        return open;
    };
    for (int n = 0; n < windows; ++n) {
        writers.push_back(std::make_unique<ChatLogWriter>());
        write(n, QStringLiteral("first"));
        // Window 0 speaks again whenever another opens: it is never the one
        // that waited longest.
        write(0, QStringLiteral("again %1").arg(n));
    }
    EXPECT_EQ(openCount(), ChatLogWriter::MaxOpenFilesTotal);
    EXPECT_EQ(writers[0]->OpenPaths().size(), 1);
    // The oldest of the others gave their files up, the newest kept theirs.
    EXPECT_TRUE(writers[1]->OpenPaths().isEmpty());
    EXPECT_TRUE(writers[40]->OpenPaths().isEmpty());
    EXPECT_EQ(writers[41]->OpenPaths().size(), 1);
    EXPECT_EQ(writers[windows - 1]->OpenPaths().size(), 1);

    const QString onePath = pf.file(QStringLiteral("logs/N/Channels/#w1.txt"));
    EXPECT_EQ(writers[1]->OpenPath(), QString());
    EXPECT_EQ(writers[1]->SizeBeforeWriter(onePath), 0);

    // A closed file opens again with its next line and nothing is lost.
    write(1, QStringLiteral("later"));
    EXPECT_EQ(openCount(), ChatLogWriter::MaxOpenFilesTotal);
    EXPECT_TRUE(writers[41]->OpenPaths().isEmpty());
    EXPECT_EQ(writers[1]->OpenPath(), onePath);
    // What was in the file before the writer is still what it held at the
    // first opening, not the writer's own lines.
    EXPECT_EQ(writers[1]->SizeBeforeWriter(onePath), 0);
    EXPECT_EQ(writers[1]->SizeBeforeWriter(pf.file(QStringLiteral("logs/N/Channels/#w10.txt"))), -1);
    writers.clear();
    const QString one = read(pf.file(QStringLiteral("logs/N/Channels/#w1.txt")));
    EXPECT_TRUE(one.endsWith(QStringLiteral("\r\nfirst\r\nlater\r\n"))) << one.toStdString();
    EXPECT_EQ(one.count(QStringLiteral("Session Start")), 1);
    EXPECT_TRUE(read(pf.file(QStringLiteral("logs/N/Channels/#w0.txt")))
                    .endsWith(QStringLiteral("again %1\r\n").arg(windows - 1)));
}

// A server's time tag says when a line was said, never which file it goes
// to: lines tagged from 1970 to 9999 all land in today's file.
TEST(ChatLog, TaggedTimesNeverChooseTheFile)
{
    TempProgramFolder pf;
    const GlobalSettings saved = program().Settings;
    program().ProgramFolder = pf.path();
    program().Settings = allLogs();
    const ChatLogTarget channel = target(ChatLogKind::Channel, QStringLiteral("Net"), QStringLiteral("#c"));
    {
        ChatLogWriter w;
        for (const qint64 ms : {qint64(0), qint64(86400000) * 365 * 30, qint64(253402300799000)}) {
            const LineTime tagged(ms);
            w.Write(channel, QStringLiteral("tagged"));
        }
    }
    program().Settings = saved;
    const QStringList files = QDir(pf.file(QStringLiteral("logs/Net/Channels"))).entryList(QDir::Files);
    EXPECT_EQ(files, QStringList{QStringLiteral("#c - ") + QDate::currentDate().toString(Qt::ISODate) +
                                 QStringLiteral(".txt")});
}

// A write the system cuts short (a full disk, here the file size limit)
// sets no error of its own: the line in errors.txt still gives the reason,
// never "Unknown error".
TEST(ChatLog, AWriteCutShortIsReportedWithTheSystemsReason)
{
    TempProgramFolder pf;
    program().ProgramFolder = pf.path();
    const GlobalSettings s = allLogs(true);
    const ChatLogTarget console = target(ChatLogKind::Console, QStringLiteral("Net"));
    const QString path = pf.file(QStringLiteral("logs/Net/Console/Console.txt"));
    ChatLogWriter w;
    w.Write(console, QString(4000, QLatin1Char('a')), s, pf.path(), QDateTime(day, QTime(12, 0)));
    w.Flush();
    const qint64 before = QFileInfo(path).size();
    ASSERT_GT(before, 4000);
    // Room for 100 more bytes in any file; past that a write fails (with
    // the signal ignored) as on a full disk.
    struct rlimit limit {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &limit), 0);
    struct sigaction ignore {}, previous {};
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(::sigaction(SIGXFSZ, &ignore, &previous), 0);
    const struct rlimit tight = {rlim_t(before + 100), limit.rlim_max};
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &tight), 0);
    {
        const auto restore = qScopeGuard([&] {
            ::setrlimit(RLIMIT_FSIZE, &limit);
            ::sigaction(SIGXFSZ, &previous, nullptr);
        });
        w.Write(console, QString(1000, QLatin1Char('b')), s, pf.path(), QDateTime(day, QTime(12, 0)));
        w.Flush();
    }
    EXPECT_EQ(QFileInfo(path).size(), before + 100);
    const QString errors = QString::fromUtf8(pf.read(QStringLiteral("logs/errors.txt")));
    EXPECT_EQ(errors.count(QStringLiteral("\r\n")), 1) << errors.toStdString();
    EXPECT_TRUE(errors.contains(path)) << errors.toStdString();
    EXPECT_TRUE(errors.contains(QString::fromLocal8Bit(std::strerror(EFBIG)))) << errors.toStdString();
    EXPECT_FALSE(errors.contains(QStringLiteral("Unknown error"))) << errors.toStdString();
}
