// Bulk work in slices: the order of jobs (and of a job put first), the
// slices by count and by time with the event loop turning between them, and
// jobs dropped in the middle of their step.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <gtest/gtest.h>

#include "core/SlicedWork.h"
#include "support/WaitFor.h"

namespace {

// A job of n units that writes its name into a shared trace per unit.
SlicedWork::Job units(QStringList &trace, const QString &name, int n)
{
    auto left = std::make_shared<int>(n);
    return [&trace, name, left](SliceBudget &budget) {
        while (*left > 0 && budget.More()) {
            trace << name;
            --*left;
            budget.Count();
        }
        return *left > 0;
    };
}

// Turns of the event loop counted by a timer that runs between slices.
struct TurnCounter {
    QTimer timer;
    int turns = 0;
    TurnCounter()
    {
        QObject::connect(&timer, &QTimer::timeout, [this] { ++turns; });
        timer.start(0);
    }
};

} // namespace

TEST(SlicedWork, JobsRunInOrderAndWhatIsAddedMeanwhileGoesBehind)
{
    SlicedWork work({3, 1000});
    QStringList trace;
    // A job that adds another while it runs: the new one waits for the ones
    // already queued.
    bool added = false;
    auto aLeft = std::make_shared<int>(4);
    work.Add([&, aLeft](SliceBudget &budget) {
        while (*aLeft > 0 && budget.More()) {
            trace << QStringLiteral("a");
            --*aLeft;
            budget.Count();
            if (!added) {
                added = true;
                work.Add(units(trace, QStringLiteral("late"), 1));
            }
        }
        return *aLeft > 0;
    });
    work.Add(units(trace, QStringLiteral("b"), 2));
    ASSERT_TRUE(waitFor([&] { return work.IsIdle(); }, 5000));
    EXPECT_EQ(trace.join(QLatin1Char(' ')), QStringLiteral("a a a a b b late"));
}

TEST(SlicedWork, AJobPutFirstRunsBeforeTheRestOfTheRunningOne)
{
    SlicedWork work({1000, 1000});
    QStringList trace;
    auto left = std::make_shared<int>(5);
    work.Add([&, left](SliceBudget &budget) {
        while (*left > 0 && budget.More()) {
            trace << QString::number(*left);
            --*left;
            budget.Count();
            // The third unit closes a "batch": its lines come before the
            // rest of this job, and this job yields after the unit.
            if (*left == 3)
                work.AddFirst(units(trace, QStringLiteral("first"), 2));
        }
        return *left > 0;
    });
    work.Add(units(trace, QStringLiteral("after"), 1));
    work.RunSlice();
    // All in one slice: the budget was large enough.
    EXPECT_TRUE(work.IsIdle());
    EXPECT_EQ(trace.join(QLatin1Char(' ')), QStringLiteral("5 4 first first 3 2 1 after"));
}

TEST(SlicedWork, SlicesAreCutByCountAndTheLoopTurnsBetweenThem)
{
    SlicedWork work({100, 60000});
    QStringList trace;
    work.Add(units(trace, QStringLiteral("x"), 1000));
    work.RunSlice();
    EXPECT_EQ(trace.size(), 100);
    TurnCounter counter;
    ASSERT_TRUE(waitFor([&] { return work.IsIdle(); }, 10000));
    EXPECT_EQ(trace.size(), 1000);
    // Nine more slices, each in a turn of its own: the zero timer ran
    // between them.
    EXPECT_GE(counter.turns, 9);
}

TEST(SlicedWork, SlicesAreCutByTime)
{
    // Each unit takes at least 2 ms; a slice of 10 ms can hold at most six
    // (the clock only moves on, so a loaded machine fits fewer).
    SlicedWork work({100000, 10});
    int done = 0;
    work.Add([&](SliceBudget &budget) {
        while (done < 200 && budget.More()) {
            QElapsedTimer t;
            t.start();
            while (t.elapsed() < 2) {
            }
            ++done;
            budget.Count();
        }
        return done < 200;
    });
    work.RunSlice();
    EXPECT_GE(done, 1);
    EXPECT_LE(done, 6);
    ASSERT_TRUE(waitFor([&] { return work.IsIdle(); }, 20000));
    EXPECT_EQ(done, 200);
}

TEST(SlicedWork, ClearDropsEveryJobFrontFirstAndStopsTheRunningOne)
{
    SlicedWork work({1000, 1000});
    QStringList cancelled;
    int units = 0;
    // The running job's own unit clears the queue (a line that closes the
    // connection): it stops after that unit, and nothing after it runs.
    work.Add(
        [&](SliceBudget &budget) {
            while (budget.More()) {
                ++units;
                budget.Count();
                if (units == 2)
                    work.Clear();
            }
            return true;
        },
        [&] { cancelled << QStringLiteral("running"); });
    bool laterRan = false;
    work.Add(
        [&](SliceBudget &) {
            laterRan = true;
            return false;
        },
        [&] { cancelled << QStringLiteral("later"); });
    work.RunSlice();
    EXPECT_EQ(units, 2);
    EXPECT_FALSE(laterRan);
    EXPECT_EQ(cancelled, QStringList({QStringLiteral("running"), QStringLiteral("later")}));
    EXPECT_TRUE(work.IsIdle());
    spinEventLoop(20);
    EXPECT_EQ(units, 2);
}

TEST(SlicedWork, TheOwnerMayGoFromInsideAStep)
{
    auto *work = new SlicedWork({1000, 1000});
    bool cancelSaid = false;
    int units = 0;
    work->Add(
        [&](SliceBudget &budget) {
            ++units;
            budget.Count();
            delete work;
            return true;
        },
        [&] { cancelSaid = true; });
    work->RunSlice();
    EXPECT_EQ(units, 1);
    EXPECT_TRUE(cancelSaid);
}

TEST(SlicedWork, RunAllFinishesWithoutYielding)
{
    SlicedWork work({10, 1000});
    QStringList trace;
    work.Add(units(trace, QStringLiteral("x"), 95));
    work.Add(units(trace, QStringLiteral("y"), 5));
    work.RunAll();
    EXPECT_TRUE(work.IsIdle());
    EXPECT_EQ(trace.size(), 100);
    EXPECT_EQ(trace.last(), QStringLiteral("y"));
}

namespace {
// Counts the turns posted to one object (its queued calls).
struct PostedCalls : QObject {
    int count = 0;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::MetaCall)
            ++count;
        return false;
    }
};
} // namespace

// A socket's read on an idle connection: its first slice runs at once, unless
// a slice already ran in this turn of the loop, and a turn is posted only for
// what it left.
TEST(SlicedWork, AddAndRunRunsAtOnceWhenIdleAndPostsOnlyForWhatIsLeft)
{
    SlicedWork work({100, 60000});
    PostedCalls posted;
    work.installEventFilter(&posted);
    QStringList trace;

    work.AddAndRun(units(trace, QStringLiteral("a"), 2));
    EXPECT_EQ(trace.join(QLatin1Char(' ')), QStringLiteral("a a"));
    EXPECT_TRUE(work.IsIdle());
    QCoreApplication::sendPostedEvents(&work);
    EXPECT_EQ(posted.count, 0) << "a job done in its first slice leaves no turn behind";

    // A second read in the same turn of the loop waits for the next: one
    // turn runs one slice.
    trace.clear();
    work.AddAndRun(units(trace, QStringLiteral("again"), 1));
    EXPECT_TRUE(trace.isEmpty());
    ASSERT_TRUE(waitFor([&] { return work.IsIdle(); }, 10000));
    EXPECT_EQ(trace.join(QLatin1Char(' ')), QStringLiteral("again"));
    EXPECT_EQ(posted.count, 1);

    // The loop has turned since that slice.
    QCoreApplication::processEvents();
    trace.clear();
    work.AddAndRun(units(trace, QStringLiteral("b"), 150));
    EXPECT_EQ(trace.size(), 100);
    ASSERT_TRUE(waitFor([&] { return work.IsIdle(); }, 10000));
    EXPECT_EQ(trace.size(), 150);
    EXPECT_GE(posted.count, 2);

    // With a job waiting it goes behind, in a later turn.
    trace.clear();
    work.Add(units(trace, QStringLiteral("first"), 1));
    work.AddAndRun(units(trace, QStringLiteral("second"), 1));
    EXPECT_TRUE(trace.isEmpty());
    ASSERT_TRUE(waitFor([&] { return work.IsIdle(); }, 10000));
    EXPECT_EQ(trace.join(QLatin1Char(' ')), QStringLiteral("first second"));
}
