#pragma once
// What a hostile transfer costs the test's own process: the longest time the
// event loop went without turning, and the peak resident memory since a
// reset (Linux: /proc/self/clear_refs and VmHWM).

#include <QElapsedTimer>
#include <QFile>
#include <QTimer>

class LoopGapProbe {
public:
    LoopGapProbe()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            m_longest = std::max(m_longest, m_clock.restart());
        });
    }
    void start()
    {
        m_longest = 0;
        m_clock.start();
        m_timer.start();
    }
    void stop() { m_timer.stop(); }
    // Milliseconds between two turns of the loop, at most.
    qint64 longest() const { return m_longest; }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_longest = 0;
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
