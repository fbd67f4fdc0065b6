#include "core/CLiteTimer.h"

#include <QPointer>
#include <QTimer>

#include "core/ErrorLog.h"

CLiteTimer::CLiteTimer(QObject *parent)
    : QObject(parent)
    , m_timer(new QTimer(this))
{
    m_timer->setTimerType(Qt::PreciseTimer);
    connect(m_timer, &QTimer::timeout, this, &CLiteTimer::tick);
}

CLiteTimer::~CLiteTimer()
{
    m_timer->stop();
}

bool CLiteTimer::Enabled() const
{
    return m_timer->isActive();
}

void CLiteTimer::setEnabled(bool on)
{
    if (!on) {
        m_timer->stop();
        return;
    }
    if (m_timer->isActive() || m_interval <= 0)
        return;
    m_count = 0;
    m_timer->start(m_interval);
}

void CLiteTimer::setInterval(int ms)
{
    if (ms <= 0) {
        m_interval = 0;
        m_timer->stop();
        return;
    }
    m_interval = ms;
    if (m_timer->isActive())
        m_timer->start(ms);
}

void CLiteTimer::ForcedClosed()
{
    m_timer->stop();
    Q_EMIT TimerEnded();
}

void CLiteTimer::tick()
{
    // A handler may release this timer; stop touching it then.
    QPointer<CLiteTimer> self(this);
    Guarded(QStringLiteral("CLiteTimer"), QStringLiteral("RaiseTimer"), [&] {
        Q_EMIT Timer();
        if (!self || m_repetitions <= 0)
            return;
        if (m_count < 32767)
            ++m_count;
        // At or past the count: a Repetitions lowered below the ticks
        // already counted ends the timer too, instead of never matching.
        if (m_count >= m_repetitions) {
            m_timer->stop();
            Q_EMIT TimerEnded();
        }
    });
}
