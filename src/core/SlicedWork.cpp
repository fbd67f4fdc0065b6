#include "core/SlicedWork.h"

#include <QAbstractEventDispatcher>
#include <QPointer>
#include <QTimer>

namespace {
// Turns of this thread's event loop, counted as the loop wakes; 0 before
// the first. A socket's read and the posted slice before it are dispatched
// in one turn, so "idle" alone would let one turn run two slices.
thread_local QPointer<QAbstractEventDispatcher> t_countedLoop;
thread_local quint64 t_loopTurns = 0;

quint64 loopTurn()
{
    QAbstractEventDispatcher *loop = QAbstractEventDispatcher::instance();
    if (loop && loop != t_countedLoop) {
        t_countedLoop = loop;
        QObject::connect(loop, &QAbstractEventDispatcher::awake, loop, [] { ++t_loopTurns; });
    }
    // Counted from 1, so that a first slice never seems to share a turn.
    return t_loopTurns + 1;
}
} // namespace

bool SliceBudget::More() const
{
    if (m_yield && *m_yield)
        return false;
    // Every slice gets something done, however small its limits.
    if (m_units == 0)
        return true;
    return m_units < m_maxUnits && m_clock.elapsed() < m_maxMs;
}

SlicedWork::SlicedWork(QObject *parent) : SlicedWork(Limits{}, parent) {}

SlicedWork::SlicedWork(Limits limits, QObject *parent) : QObject(parent), m_limits(limits) {}

SlicedWork::~SlicedWork()
{
    Clear();
}

void SlicedWork::Add(Job job, Cancel cancel)
{
    m_jobs.push_back(std::make_shared<Entry>(Entry{std::move(job), std::move(cancel)}));
    schedule();
}

void SlicedWork::AddFirst(Job job, Cancel cancel)
{
    m_jobs.push_front(std::make_shared<Entry>(Entry{std::move(job), std::move(cancel)}));
    if (m_running > 0)
        m_yield = true;
    schedule();
}

void SlicedWork::AddAndRun(Job job, Cancel cancel)
{
    if (m_running > 0 || !m_jobs.empty() || m_lastSliceTurn == loopTurn()) {
        Add(std::move(job), std::move(cancel));
        return;
    }
    // A socket's every read comes here: no posted turn that finds nothing.
    m_jobs.push_back(std::make_shared<Entry>(Entry{std::move(job), std::move(cancel)}));
    RunSlice();
}

void SlicedWork::schedule()
{
    if (m_scheduled || m_jobs.empty())
        return;
    m_scheduled = true;
    // Posted: sockets and timers that are due run before the next slice.
    QTimer::singleShot(0, this, &SlicedWork::onTurn);
}

void SlicedWork::onTurn()
{
    m_scheduled = false;
    RunSlice();
}

void SlicedWork::RunSlice()
{
    if (m_running > 0 || m_jobs.empty())
        return;
    m_lastSliceTurn = loopTurn();
    SliceBudget budget(m_limits.units, m_limits.ms);
    const std::function<void()> leave = m_scope ? m_scope() : std::function<void()>();
    const bool alive = runSlice(budget);
    if (leave)
        leave();
    if (alive)
        schedule();
}

void SlicedWork::RunAll()
{
    if (m_running > 0)
        return;
    const QPointer<SlicedWork> self(this);
    while (self && !m_jobs.empty()) {
        SliceBudget budget(m_limits.units, m_limits.ms);
        const std::function<void()> leave = m_scope ? m_scope() : std::function<void()>();
        const bool alive = runSlice(budget);
        if (leave)
            leave();
        if (!alive)
            return;
    }
}

bool SlicedWork::runSlice(SliceBudget &budget)
{
    const QPointer<SlicedWork> self(this);
    budget.m_yield = &m_yield;
    while (!m_jobs.empty()) {
        // Held here: the job may clear the queue, or end this object, from
        // inside its step.
        const std::shared_ptr<Entry> entry = m_jobs.front();
        m_yield = false;
        ++m_running;
        const bool more = entry->job(budget);
        if (!self)
            return false;
        --m_running;
        const bool putFirst = m_yield;
        m_yield = false;
        if (!more && !entry->dropped) {
            for (auto it = m_jobs.begin(); it != m_jobs.end(); ++it) {
                if (*it == entry) {
                    m_jobs.erase(it);
                    break;
                }
            }
        }
        // A job put first runs in what is left of the slice; otherwise a job
        // that stopped with work left stopped for the budget.
        if (!putFirst && more && !entry->dropped)
            break;
        if (budget.m_units >= budget.m_maxUnits || budget.m_clock.elapsed() >= budget.m_maxMs)
            break;
    }
    budget.m_yield = nullptr;
    return true;
}

void SlicedWork::Clear()
{
    if (m_running > 0)
        m_yield = true;
    std::deque<std::shared_ptr<Entry>> jobs;
    jobs.swap(m_jobs);
    for (const std::shared_ptr<Entry> &entry : jobs) {
        entry->dropped = true;
        if (entry->cancel)
            entry->cancel();
    }
}
