// The built Velmora5 program ended by SIGTERM while a server's lines still
// wait: a scripted server of the test's own fills a channel of 100,000
// members, then sends a netsplit batch of 19,999 QUITs, numbered channel
// messages and a netsplit batch it never closes, and the signal comes as soon
// as the last byte has left the server (before, the shut-down handled it all
// with the windows and the nick list, took the 8 s of the watchdog, ended
// with 143 and logged none of it). The program must send its QUIT, end
// with exit code 0 well before its watchdog, and log every line it received,
// once and in order.
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "support/BuiltProgram.h"
#include "support/ChannelLogFiles.h"
#include "support/OneClientServer.h"
#include "support/ProcessCpu.h"
#include "support/TempProgramFolder.h"
#include "support/TimeBound.h"
#include "support/WaitFor.h"

namespace {

constexpr const char *ShutMe = "shutme";
// The sanitizer build (a Debug build) handles a line some fifty times slower
// than the program as users run it: a tenth of the load keeps its shut-down
// as far within the watchdog.
#if defined(__SANITIZE_ADDRESS__)
constexpr int Members = 10000;
constexpr int SplitQuits = 1999;
constexpr int Messages = 300;
constexpr int HeldQuits = 100;
#else
constexpr int Members = 100000;
constexpr int SplitQuits = 19999;
constexpr int Messages = 3000;
constexpr int HeldQuits = 1000;
#endif

QByteArray quitLines(const QByteArray &batch, int from, int to)
{
    QByteArray out;
    for (int i = from; i < to; ++i)
        out += "@batch=" + batch + " :m" + QByteArray::number(i) + "!u@h QUIT :split\r\n";
    return out;
}

// One core taken by busy threads of the test's own, with every thread of a
// program moved onto it at the idle policy: the program runs only in the
// crumbs they leave (well under a thousandth of the core), as on a machine
// far busier than its user's.
class CoreTaken {
public:
    explicit CoreTaken(int busyThreads)
    {
        CPU_ZERO(&m_all);
        sched_getaffinity(0, sizeof m_all, &m_all);
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
            if (CPU_ISSET(cpu, &m_all)) {
                m_cpu = cpu;
                break;
            }
        for (int i = 0; i < busyThreads; ++i)
            m_busy.emplace_back([this] {
                cpu_set_t one;
                CPU_ZERO(&one);
                CPU_SET(m_cpu, &one);
                pthread_setaffinity_np(pthread_self(), sizeof one, &one);
                while (!m_stop.load(std::memory_order_relaxed)) {
                }
            });
    }
    ~CoreTaken() { release(); }
    // Every thread the program has now; the ones it starts later inherit it.
    bool starve(qint64 pid)
    {
        m_pid = pid;
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(m_cpu, &one);
        return place(one, SCHED_IDLE) > 0;
    }
    // The core back, and the program back among the others on every core.
    void release()
    {
        m_stop = true;
        for (std::thread &t : m_busy)
            t.join();
        m_busy.clear();
        if (m_pid > 0)
            place(m_all, SCHED_OTHER);
        m_pid = 0;
    }

private:
    int place(const cpu_set_t &cpus, int policy) const
    {
        const sched_param param{};
        int placed = 0;
        for (const QString &tid : QDir(QStringLiteral("/proc/%1/task").arg(m_pid)).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            const pid_t task = tid.toInt();
            if (sched_setaffinity(task, sizeof cpus, &cpus) == 0 && sched_setscheduler(task, policy, &param) == 0)
                ++placed;
        }
        return placed;
    }

    int m_cpu = 0;
    cpu_set_t m_all;
    qint64 m_pid = 0;
    std::atomic<bool> m_stop{false};
    std::vector<std::thread> m_busy;
};

// The built program copied into a folder of the test's own, set to join a
// channel on the scripted server and log it, started and at its USER line.
class ShutdownBacklog : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(CopyBuiltVelmora5(QStringLiteral(VELMORA5_PROGRAM), folder));
        ASSERT_TRUE(server.listen());
        folder.write(QStringLiteral("servers.ini"), "[ServerList]\nList=1\n[1]\nServerName=127.0.0.1\nPort=" +
                                                        QByteArray::number(server.port()) + "\nNickname=" + me +
                                                        "\nAutoStartup=1\nQuitMessage=shut down\n");
        folder.write(QStringLiteral("velmora.ini"),
                     "[Main Settings]\nCheckBeforeClose=1\n[Log Settings]\nChannelLog=1\n");
        StartBuiltProgram(program, folder.file(QStringLiteral("Velmora5")));
        ASSERT_TRUE(program.waitForStarted(10000));
        ASSERT_TRUE(server.accept(30000));
        ASSERT_TRUE(server.waitLine("USER ", 10000));
    }
    void TearDown() override { KillIfRunning(program); }

    const QByteArray me{ShutMe};
    TempProgramFolder folder;
    OneClientServer server;
    QProcess program;
};

} // namespace

TEST_F(ShutdownBacklog, SigtermWithLinesWaitingEndsAtOnceAndLogsEveryLine)
{
    ASSERT_TRUE(server.send(":srv CAP * LS :batch\r\n"));
    ASSERT_TRUE(server.waitLine("CAP REQ", 10000));
    QByteArray lead = ":srv CAP " + me + " ACK :batch\r\n:srv 001 " + me + " :Welcome\r\n:srv 005 " + me +
                      " PREFIX=(ov)@+ CHANTYPES=# NETWORK=Shut :are supported\r\n:srv 422 " + me + " :No MOTD\r\n:" +
                      me + "!u@h JOIN #big\r\n";
    for (int i = 0; i < Members; i += 60) {
        lead += ":srv 353 " + me + " = #big :";
        for (int j = i; j < std::min(Members, i + 60); ++j)
            lead += "m" + QByteArray::number(j) + (j + 1 < std::min(Members, i + 60) ? " " : "");
        lead += "\r\n";
    }
    // The program's answer to its own CTCP PING comes once every line
    // before it is handled.
    lead += ":srv 366 " + me + " #big :End\r\n:" + me + "!u@h PRIVMSG " + me + " :\x01PING lead\x01\r\n";
    ASSERT_TRUE(server.send(lead));
    ASSERT_TRUE(server.waitLine("PING lead", 300000));

    QByteArray payload = ":srv BATCH +s netsplit a.net b.net\r\n" + quitLines("s", 0, SplitQuits) + ":srv BATCH -s\r\n";
    for (int i = 0; i < Messages; ++i)
        payload += ":m99999!u@h PRIVMSG #big :message " + QByteArray::number(i) + "\r\n";
    // Never closed: still held at the signal.
    payload += ":srv BATCH +t netsplit c.net d.net\r\n" + quitLines("t", SplitQuits, SplitQuits + HeldQuits);
    ASSERT_TRUE(server.send(payload));
    // The shut-down's own CPU time: the program's at its end less what it
    // had used before the signal (a busy machine stretches the wall time,
    // and the settings' writes wait for the disk).
    const qint64 cpuBefore = ProcessCpuMs(program.processId());
    const qint64 childrenBefore = WaitedChildrenCpuMs();
    QElapsedTimer t;
    t.start();
    program.terminate();
    // Only waits: how soon the program ends is checked below.
    EXPECT_TRUE(server.waitLine("QUIT :shut down", 30000));
    ASSERT_TRUE(program.waitForFinished(60000));
    const qint64 exitMs = t.elapsed();
    const qint64 exitCpuMs = WaitedChildrenCpuMs() - childrenBefore - cpuBefore;
    std::printf("[ time     ] the exit after SIGTERM: %lld ms, %lld ms of CPU time\n", static_cast<long long>(exitMs),
                static_cast<long long>(exitCpuMs));
    ASSERT_GE(cpuBefore, 0);
    EXPECT_TRUE(WithinTenTimesQuiet("the shut-down's CPU time with the lines waiting", exitCpuMs, QuietFigureMs(100, 500)));
    // Before its watchdog: exit code 0, not 143.
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);

    // Every line: each batch in its one line, each message once, in order.
    const QStringList log = ChannelLogLines(folder.path(), QStringLiteral("#big"));
    EXPECT_EQ(log.filter(QStringLiteral("* Netsplit a.net <-> b.net: %1 quits: m0 m1 ").arg(SplitQuits)).size(), 1)
        << log.filter(QStringLiteral("Netsplit")).join(u'\n').toStdString();
    EXPECT_EQ(log.filter(QStringLiteral("* Netsplit c.net <-> d.net: %1 quits: m%2 ").arg(HeldQuits).arg(SplitQuits))
                  .size(),
              1)
        << log.filter(QStringLiteral("Netsplit")).join(u'\n').toStdString();
    const QStringList messages = log.filter(QStringLiteral("> message "));
    ASSERT_EQ(messages.size(), Messages) << (messages.isEmpty() ? std::string() : messages.last().toStdString());
    for (int i = 0; i < Messages; ++i)
        ASSERT_TRUE(messages[i].endsWith(QStringLiteral("> message %1").arg(i))) << messages[i].toStdString();
}

// A shut-down kept waiting for a core past the watchdog's 8 s is not cut
// short: the watchdog counts the program's own time (before, it counted the
// wall clock and ended a healthy shut-down with 143 on a busy machine, before
// its logs were written).
TEST_F(ShutdownBacklog, AShutDownKeptWaitingForACoreIsNotCutShort)
{
    ASSERT_TRUE(server.send(":srv 001 " + me + " :Welcome\r\n:srv 005 " + me +
                            " CHANTYPES=# NETWORK=Shut :are supported\r\n:srv 422 " + me + " :No MOTD\r\n:" + me +
                            "!u@h JOIN #slow\r\n:srv 366 " + me + " #slow :End\r\n:" + me + "!u@h PRIVMSG " + me +
                            " :\x01PING lead\x01\r\n"));
    ASSERT_TRUE(server.waitLine("PING lead", 120000));

    // Lines wait in the program's socket at the signal: its shut-down logs
    // them, work that takes it far past 8 s in the crumbs of a core.
    constexpr int Waiting = 1500;
    CoreTaken core(32);
    ASSERT_TRUE(core.starve(program.processId()));
    QByteArray flood;
    for (int i = 0; i < Waiting; ++i)
        flood += ":m!u@h PRIVMSG #slow :waiting " + QByteArray::number(i) + "\r\n";
    ASSERT_TRUE(server.send(flood));
    QElapsedTimer t;
    t.start();
    program.terminate();
    // The core stays taken until well past the watchdog's 8 s (or the end).
    const bool endedWhileStarved = program.waitForFinished(12000);
    const qint64 starvedMs = t.elapsed();
    core.release();
    std::printf("[ time     ] kept waiting for a core: %lld ms after the signal\n", static_cast<long long>(starvedMs));
    ASSERT_TRUE(endedWhileStarved || program.waitForFinished(120000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0) << "ended by the watchdog " << starvedMs << " ms after the signal";
    EXPECT_TRUE(!endedWhileStarved || starvedMs > 9000)
        << "the shut-down ended " << starvedMs << " ms after the signal: it was not kept past the watchdog's 8 s";
    const QStringList log = ChannelLogLines(folder.path(), QStringLiteral("#slow"));
    EXPECT_EQ(log.filter(QStringLiteral("> waiting ")).size(), Waiting);
}
