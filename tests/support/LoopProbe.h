#pragma once
// What a hostile transfer costs the test's own process: the longest time the
// event loop went without turning, and the peak resident memory since a
// reset (Linux: /proc/self/clear_refs and VmHWM).

#include <QElapsedTimer>
#include <QFile>
#include <QTimer>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

// The CPU time the calling thread has used, in milliseconds.
inline qint64 ThreadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// The time the calling thread has waited for a core, in milliseconds (the
// kernel's schedstat; -1 where it cannot be read, as with no descriptor to
// spare): a busy machine's share of a wall-clock gap, which the program
// neither spent nor waited for.
inline qint64 ThreadCoreWaitMs()
{
    const int fd = ::open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    char text[96] = {};
    const ssize_t n = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (n <= 0)
        return -1;
    // "<ns on a core> <ns waiting for one> <slices>"
    const char *wait = std::strchr(text, ' ');
    return wait ? std::strtoll(wait + 1, nullptr, 10) / 1000000 : -1;
}

// The wall-clock time less the wait for a core between two readings; the
// wall-clock time where either could not be read.
inline qint64 LessCoreWait(qint64 wallMs, qint64 waitedBefore, qint64 waitedAfter)
{
    if (waitedBefore < 0 || waitedAfter < waitedBefore)
        return wallMs;
    return std::clamp<qint64>(wallMs - (waitedAfter - waitedBefore), 0, wallMs);
}

// Wall time less the time this thread waited for a core meanwhile: what the
// program spent or waited for (a blocking read counts, a busy machine does
// not).
class OwnClock {
public:
    void start()
    {
        m_wall.start();
        m_waited = ThreadCoreWaitMs();
    }
    qint64 elapsed() const { return LessCoreWait(m_wall.elapsed(), m_waited, ThreadCoreWaitMs()); }

private:
    QElapsedTimer m_wall;
    qint64 m_waited = 0;
};

// Ticks every 5 ms and keeps, between two ticks, the longest wall-clock gap,
// the longest own gap (the wall gap less the time the loop's thread waited
// for a core: a blocking wait counts, other programs on the machine do not)
// and the most CPU time the thread spent.
class LoopGapProbe {
public:
    LoopGapProbe()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { tick(); });
    }
    void start()
    {
        m_longest = m_longestOwn = m_longestCpu = 0;
        m_clock.start();
        m_waited = ThreadCoreWaitMs();
        m_cpu = ThreadCpuMs();
        m_timer.start();
    }
    // The time since the last tick counts as a gap too: a loop held from
    // the start to the end never ticks.
    void stop()
    {
        if (!m_timer.isActive())
            return;
        m_timer.stop();
        tick();
    }
    // Milliseconds between two turns of the loop, at most.
    qint64 longest() const { return m_longest; }
    // The same less the time the thread waited for a core within the gap.
    qint64 longestOwn() const { return m_longestOwn; }
    // The most CPU time the loop's thread spent between two turns.
    qint64 longestCpu() const { return m_longestCpu; }

private:
    void tick()
    {
        const qint64 gap = m_clock.restart();
        const qint64 waited = ThreadCoreWaitMs();
        const qint64 cpu = ThreadCpuMs();
        m_longest = std::max(m_longest, gap);
        m_longestOwn = std::max(m_longestOwn, LessCoreWait(gap, m_waited, waited));
        m_longestCpu = std::max(m_longestCpu, cpu - m_cpu);
        m_waited = waited;
        m_cpu = cpu;
    }

    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_longest = 0;
    qint64 m_longestOwn = 0;
    qint64 m_longestCpu = 0;
    qint64 m_waited = 0;
    qint64 m_cpu = 0;
};

// Starts a new peak: VmHWM becomes the resident size of now.
inline bool ResetPeakRss()
{
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    return f.open(QIODevice::WriteOnly) && f.write("5") == 1;
}

inline qint64 ProcStatusKb(const char *field)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray name = QByteArray(field) + ':';
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith(name))
            return line.mid(name.size()).trimmed().split(' ').first().toLongLong();
    return -1;
}

// Peak resident size since the last ResetPeakRss, in kB.
inline qint64 PeakRssKb() { return ProcStatusKb("VmHWM"); }
inline qint64 RssKb() { return ProcStatusKb("VmRSS"); }
