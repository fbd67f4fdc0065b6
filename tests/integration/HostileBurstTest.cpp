// The built Velmora5 program under remote bursts that open windows: a
// scripted server of the test's own sends thousands of private messages from
// distinct nicks and thousands of forced JOINs, with the program's own lag
// probe after every 500 lines (answered once the lines before it are
// handled). The program's CPU time for each burst of 500 new windows stays
// within ten times its quiet figure whatever is open already (how fast it is
// belongs to the burst benchmark), every window must be open (its log
// written), memory per window stays bounded, and SIGTERM afterwards ends the
// program within the deadline with a QUIT.
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <gtest/gtest.h>
#include <unistd.h>

#include "support/BuiltProgram.h"
#include "support/OneClientServer.h"
#include "support/ProcessCpu.h"
#include "support/TempProgramFolder.h"
#include "support/TimeBound.h"
#include "support/WaitFor.h"

namespace {

constexpr int Burst = 2000;
constexpr int PingEvery = 500;
constexpr const char *Me = "burstme";

// A sanitizer build spends several times the time and memory on the same
// work (about 100 KB a window, the exit about 1 s). Each burst's CPU time is
// held to ten times its quiet figure: that still catches a cost growing with
// the number of windows (before the cheap opening, 1,000 queries took 45 s)
// and an exit that does work per window (11-49 s), and a machine busy with
// other work does not count in it. The wall time only has a deadline for the
// PONG to come at all.
constexpr qint64 BurstDeadlineMs = 120000;
constexpr qint64 BurstQuietCpuMs = QuietFigureMs(250, 2000);
#if defined(__SANITIZE_ADDRESS__)
constexpr double WindowLimitKb = 150.0;
constexpr qint64 ExitLimitMs = 10000;
#else
constexpr double WindowLimitKb = 60.0;
constexpr qint64 ExitLimitMs = 3000;
#endif

// The scripted server, with the two barriers the bursts wait at.
class BurstServer : public OneClientServer {
public:
    // Sends the lines, then a PING; the milliseconds until its PONG, -1 for none
    // within the limit.
    qint64 sendThenPing(const QByteArray &payload, const QByteArray &token, int limitMs)
    {
        if (!send(payload))
            return -1;
        QElapsedTimer t;
        t.start();
        if (!send("PING :" + token + "\r\n"))
            return -1;
        return waitLine(" :" + token, limitMs) && lines().last().startsWith("PONG") ? t.elapsed() : -1;
    }
    // The same, with the program's own lag probe (a CTCP PING to its own
    // nick) in place of the PING: its answer comes when every line before it
    // is handled (a server's PING may be answered as soon as it is read).
    qint64 sendThenHandled(const QByteArray &payload, const QByteArray &token, int limitMs)
    {
        if (!send(payload))
            return -1;
        QElapsedTimer t;
        t.start();
        if (!send(":" + QByteArray(Me) + "!u@h PRIVMSG " + Me + " :\x01PING " + token + "\x01\r\n"))
            return -1;
        return waitLine("PING " + token, limitMs) && lines().last().startsWith("NOTICE") ? t.elapsed() : -1;
    }
};

qint64 rssKb(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    return -1;
}


int countFiles(const QString &folder)
{
    int n = 0;
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        ++n;
    }
    return n;
}

class HostileBurst : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(CopyBuiltVelmora5(QStringLiteral(VELMORA5_PROGRAM), folder));
        ASSERT_TRUE(server.listen());
    }
    void TearDown() override { KillIfRunning(program); }
    // Starts the program and registers it with the scripted server.
    void startRegistered()
    {
        folder.write(QStringLiteral("servers.ini"),
                     "[ServerList]\nList=1\n[1]\nServerName=127.0.0.1\nPort=" + QByteArray::number(server.port()) +
                         "\nNickname=" + Me + "\nAutoStartup=1\nQuitMessage=burst over\n");
        folder.write(QStringLiteral("velmora.ini"), "[Main Settings]\nCheckBeforeClose=1\n");
        StartBuiltProgram(program, folder.file(QStringLiteral("Velmora5")));
        ASSERT_TRUE(program.waitForStarted(10000));
        ASSERT_TRUE(server.accept(30000));
        ASSERT_TRUE(server.waitLine("USER ", 10000));
        const QByteArray me(Me);
        ASSERT_TRUE(server.send(":srv 001 " + me + " :Welcome\r\n:srv 002 " + me + " :Your host is srv\r\n:srv 003 " +
                                me + " :created\r\n:srv 004 " + me + " srv 1 iow biklmnopstv\r\n:srv 005 " + me +
                                " PREFIX=(ov)@+ CHANTYPES=# NETWORK=Burst :are supported\r\n:srv 422 " + me +
                                " :No MOTD\r\n"));
        ASSERT_GE(server.sendThenPing(QByteArray(), "registered", 10000), 0);
    }

    TempProgramFolder folder;
    BurstServer server;
    QProcess program;
};

TEST_F(HostileBurst, ThousandsOfNewWindowsKeepThePingAnsweredAndSigtermQuick)
{
    startRegistered();
    if (HasFatalFailure())
        return;
    const qint64 pid = program.processId();
    const qint64 rssBefore = rssKb(pid);
    const QByteArray me(Me);

    // Private messages from distinct nicks: each opens a query window. Each
    // burst's wall time and the program's own CPU time for it are kept: on a
    // machine busy with other work the wall time also counts the time the
    // program waited for a CPU, which is not its cost.
    QList<qint64> pongs;
    QList<qint64> cpu;
    for (int from = 0; from < Burst; from += PingEvery) {
        QByteArray lines;
        for (int i = from; i < from + PingEvery; ++i)
            lines += ":q" + QByteArray::number(i) + "!u@h.example PRIVMSG " + me + " :hello number " +
                QByteArray::number(i) + "\r\n";
        const qint64 cpuBefore = ProcessCpuMs(pid);
        const qint64 ms = server.sendThenHandled(lines, "q" + QByteArray::number(from), BurstDeadlineMs);
        ASSERT_GE(ms, 0) << "no PONG after queries from " << from;
        pongs << ms;
        cpu << ProcessCpuMs(pid) - cpuBefore;
    }
    // Forced JOINs: each opens a channel window.
    for (int from = 0; from < Burst; from += PingEvery) {
        QByteArray lines;
        for (int i = from; i < from + PingEvery; ++i)
            lines += ":" + me + "!u@h.example JOIN :#c" + QByteArray::number(i) + "\r\n";
        const qint64 cpuBefore = ProcessCpuMs(pid);
        const qint64 ms = server.sendThenHandled(lines, "c" + QByteArray::number(from), BurstDeadlineMs);
        ASSERT_GE(ms, 0) << "no PONG after joins from " << from;
        pongs << ms;
        cpu << ProcessCpuMs(pid) - cpuBefore;
    }
    for (int i = 0; i < cpu.size(); ++i) {
        const std::string what = "burst " + std::to_string(i) + ": the program's CPU time for 500 new windows (PONG after " +
            std::to_string(pongs[i]) + " ms)";
        ASSERT_GE(cpu[i], 0) << what;
        EXPECT_TRUE(WithinTenTimesQuiet(what.c_str(), cpu[i], BurstQuietCpuMs));
    }

    // Every window is open: each wrote its first line to its own log.
    const QString logs = folder.file(QStringLiteral("logs/Burst/"));
    EXPECT_TRUE(waitFor([&] { return countFiles(logs + QStringLiteral("Queries")) == Burst; }, 5000))
        << countFiles(logs + QStringLiteral("Queries"));
    EXPECT_TRUE(waitFor([&] { return countFiles(logs + QStringLiteral("Channels")) == Burst; }, 5000))
        << countFiles(logs + QStringLiteral("Channels"));
    // And the program asked the server for each channel's modes.
    int modes = 0;
    for (const QByteArray &line : server.lines())
        modes += line.startsWith("MODE #c") ? 1 : 0;
    EXPECT_EQ(modes, Burst);

    // Memory per window, text included (a few lines each).
    const qint64 rssAfter = rssKb(pid);
    const double perWindowKb = double(rssAfter - rssBefore) / (2 * Burst);
    std::cout << "[ figures  ] PONG ms:";
    for (qint64 ms : pongs)
        std::cout << ' ' << ms;
    std::cout << "; CPU ms:";
    for (qint64 ms : cpu)
        std::cout << ' ' << ms;
    std::cout << "; RSS " << rssBefore << " -> " << rssAfter << " kB, " << perWindowKb << " kB per window\n";
    EXPECT_LE(perWindowKb, WindowLimitKb);

    // SIGTERM: the QUIT goes out and the program ends well within the
    // 3-second deadline, thousands of windows or not.
    QElapsedTimer t;
    t.start();
    program.terminate();
    // Only waits: how soon the program ends is checked below.
    EXPECT_TRUE(server.waitLine("QUIT :burst over", 30000));
    ASSERT_TRUE(program.waitForFinished(ExitLimitMs + 10000));
    const qint64 exitMs = t.elapsed();
    EXPECT_TRUE(TookLessThan("the exit after SIGTERM with every window open", exitMs, QuietFigureMs(85, 250),
                             ExitLimitMs));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
}

} // namespace
