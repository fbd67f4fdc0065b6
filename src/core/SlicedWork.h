#pragma once
// Work that outside input can make large (received lines, the lines of a
// held batch, restored scrollback, many windows opening) done in bounded
// slices: each turn of the event loop runs at most one slice of an owner's
// work, at most Limits::units units or Limits::ms milliseconds, whichever
// ends first (but always one unit), and then yields. However much waits, timers, sockets and the
// user's keys get their turn in between.
//
// Jobs run one after another in the order they were added; a job keeps its
// own place and does units while the slice allows (SliceBudget::More()), then
// says whether some is left. Work added while jobs wait goes behind them, so
// what arrives meanwhile keeps its order. A job that must come before the
// rest (the lines of a batch that just closed come before the lines received
// after it) is added with AddFirst: the running job yields to it after its
// current unit and goes on once it is done.
//
// One owner, one SlicedWork: the lines of one connection share one, so their
// order holds across every kind of job.

#include <QElapsedTimer>
#include <QObject>
#include <deque>
#include <functional>
#include <memory>

class SlicedWork;

// What is left of the running slice.
class SliceBudget {
public:
    // True while the slice has units and time left, nothing was put before
    // the running job, and the job was not dropped (Clear).
    bool More() const;
    // Units done.
    void Count(int units = 1) { m_units += units; }
    int Units() const { return m_units; }

private:
    friend class SlicedWork;
    SliceBudget(int maxUnits, int maxMs) : m_maxUnits(maxUnits), m_maxMs(maxMs) { m_clock.start(); }

    QElapsedTimer m_clock;
    int m_units = 0;
    int m_maxUnits;
    int m_maxMs;
    const bool *m_yield = nullptr; // a job was put first, or the running one dropped
};

class SlicedWork : public QObject {
    Q_OBJECT
public:
    struct Limits {
        int units = 4096;
        int ms = 25;
    };
    // Does units of work while budget.More() and returns true while some is
    // left. It may be called again in the same slice (after a job put first
    // is done) or in a later turn.
    using Job = std::function<bool(SliceBudget &budget)>;
    // Said when a job is dropped before its end (Clear, or the owner goes).
    using Cancel = std::function<void()>;

    explicit SlicedWork(QObject *parent = nullptr);
    SlicedWork(Limits limits, QObject *parent = nullptr);
    ~SlicedWork() override;

    Limits limits() const { return m_limits; }
    void setLimits(Limits limits) { m_limits = limits; }
    // Called as each slice begins; what it returns is called as the slice
    // ends, even when this object went meanwhile (so it may not use it).
    using SliceScope = std::function<std::function<void()>()>;
    void setSliceScope(SliceScope scope) { m_scope = std::move(scope); }

    // Adds a job behind the others; it runs in a later turn (or in a slice
    // the owner runs now with RunSlice).
    void Add(Job job, Cancel cancel = {});
    // Adds a job before every other, the running one too.
    void AddFirst(Job job, Cancel cancel = {});
    // Adds a job; when nothing waits or runs and no slice of this object ran
    // in this turn of the loop, its first slice runs now and a turn is
    // posted only for what is left after it.
    void AddAndRun(Job job, Cancel cancel = {});

    bool IsIdle() const { return m_jobs.empty(); }
    int Pending() const { return int(m_jobs.size()); }
    // True while a job of this object is inside its step.
    bool Running() const { return m_running > 0; }

    // Runs one slice now, in the caller's turn (an entry point with fresh
    // work does its first slice at once rather than wait a turn). Nothing
    // runs when called from inside a job of this object.
    void RunSlice();
    // Runs every job to its end now, in slices without yielding (only for
    // what cannot wait: the owner is about to go).
    void RunAll();
    // Drops every job, front first, saying each one's cancel.
    void Clear();

private:
    struct Entry {
        Job job;
        Cancel cancel;
        bool dropped = false;
    };
    void schedule();
    void onTurn();
    // One slice; false when this object went meanwhile.
    bool runSlice(SliceBudget &budget);

    Limits m_limits;
    SliceScope m_scope;
    std::deque<std::shared_ptr<Entry>> m_jobs;
    bool m_scheduled = false;
    int m_running = 0;
    // Set when a job is put first or the running one dropped: the running
    // job ends its step after its current unit.
    bool m_yield = false;
    // The loop's turn in which the last slice ran (see loopTurn()).
    quint64 m_lastSliceTurn = 0;
};
