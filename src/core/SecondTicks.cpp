/*
 * Runs all one-second ticks from a single QTimer. start() enters the object in the clock's ordered
 * map under its due time, the timer is set for the earliest entry, and fire() moves the due
 * entries on before it emits. The map holds raw pointers, so the destructor's stop() must take the
 * entry out.
 */
#include "core/SecondTicks.h"

#include <QDeadlineTimer>
#include <QPointer>
#include <QTimer>
#include <map>
#include <utility>
#include <vector>

namespace {
constexpr qint64 TickMs = 1000;

qint64 nowMs()
{
    return QDeadlineTimer::current().deadline();
}
} // namespace

// The one timer behind every SecondTicks: the ticks due, in order.
class SecondTicksClock : public QObject {
public:
    static SecondTicksClock &Instance()
    {
        // Never deleted, so a SecondTicks destroyed late at exit can still disarm itself.
        static auto *clock = new SecondTicksClock;
        return *clock;
    }

    void Arm(SecondTicks *t, qint64 due)
    {
        // The old entry is found by the old m_due, so it has to go before m_due changes.
        Disarm(t);
        t->m_due = due;
        // Serials start at 1, as 0 means not in the map; they also order equal due times.
        t->m_serial = ++m_next;
        m_due.emplace(std::pair(due, t->m_serial), t);
        reschedule();
    }
    // Leaves the timer set; a fire with nothing due just reschedules.
    void Disarm(SecondTicks *t)
    {
        if (t->m_serial != 0)
            m_due.erase(std::pair(t->m_due, t->m_serial));
        t->m_serial = 0;
    }
    int Count() const { return int(m_due.size()); }

private:
    SecondTicksClock()
    {
        m_timer.setSingleShot(true);
        m_timer.setTimerType(Qt::CoarseTimer);
        connect(&m_timer, &QTimer::timeout, this, [this] { fire(); });
    }

    void reschedule()
    {
        if (m_due.empty()) {
            m_timer.stop();
            return;
        }
        const qint64 first = m_due.begin()->first.first;
        if (m_timer.isActive() && m_armedFor == first)
            return;
        m_armedFor = first;
        m_timer.start(int(std::max<qint64>(0, first - nowMs())));
    }

    void fire()
    {
        // Every tick due now, each re-armed a second on before its signal
        // (a slot may stop or delete any of them).
        const qint64 now = nowMs();
        std::vector<QPointer<SecondTicks>> due;
        while (!m_due.empty() && m_due.begin()->first.first <= now) {
            SecondTicks *t = m_due.begin()->second;
            m_due.erase(m_due.begin());
            t->m_serial = 0;
            // Counting from the old due time keeps lateness from adding up: due 5000 and fired at
            // 5030 gives 6000, but fired at 7200 gives 8200.
            qint64 next = t->m_due + TickMs;
            // A loop held up for longer skips the ticks it missed, as a
            // QTimer does.
            if (next <= now)
                next = now + TickMs;
            t->m_due = next;
            t->m_serial = ++m_next;
            m_due.emplace(std::pair(next, t->m_serial), t);
            due.emplace_back(t);
        }
        m_armedFor = -1;
        reschedule();
        for (const QPointer<SecondTicks> &t : due)
            if (t && t->m_active)
                emit t->timeout();
    }

    QTimer m_timer;
    qint64 m_armedFor = -1;
    quint64 m_next = 0;
    std::map<std::pair<qint64, quint64>, SecondTicks *> m_due;
};

SecondTicks::SecondTicks(QObject *parent) : QObject(parent) {}

SecondTicks::~SecondTicks()
{
    stop();
}

void SecondTicks::start()
{
    m_active = true;
    SecondTicksClock::Instance().Arm(this, nowMs() + TickMs);
}

void SecondTicks::stop()
{
    if (!m_active)
        return;
    m_active = false;
    SecondTicksClock::Instance().Disarm(this);
}

int SecondTicks::Running()
{
    return SecondTicksClock::Instance().Count();
}
