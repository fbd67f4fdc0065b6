// CLiteTimer with real ticks from the event loop.
#include <QElapsedTimer>
#include <QPointer>
#include <utility>
#include <gtest/gtest.h>

#include "core/CLiteTimer.h"
#include "core/SecondTicks.h"
#include "support/WaitFor.h"

namespace {
// Records the timer's events in order: 'T' per tick, 'E' for TimerEnded.
struct Recorder {
    QString events;
    explicit Recorder(CLiteTimer &t)
    {
        QObject::connect(&t, &CLiteTimer::Timer, [this] { events += QLatin1Char('T'); });
        QObject::connect(&t, &CLiteTimer::TimerEnded, [this] { events += QLatin1Char('E'); });
    }
};
} // namespace

TEST(CLiteTimer, NewTimerIsStoppedWithOneSecond)
{
    CLiteTimer t;
    EXPECT_EQ(t.Interval(), 1000);
    EXPECT_FALSE(t.Enabled());
}

TEST(CLiteTimer, RepetitionsStopAfterExactlyThatManyTicksAndRestart)
{
    CLiteTimer t;
    Recorder r(t);
    t.setInterval(5);
    t.setRepetitions(3);
    t.setEnabled(true);
    EXPECT_TRUE(t.Enabled());
    ASSERT_TRUE(waitFor([&] { return r.events.contains(QLatin1Char('E')); }, 3000));
    spinEventLoop(50);
    EXPECT_EQ(r.events, QStringLiteral("TTTE"));
    EXPECT_FALSE(t.Enabled());

    // Started again, it counts from 0.
    t.setEnabled(true);
    ASSERT_TRUE(waitFor([&] { return r.events.size() == 8; }, 3000));
    spinEventLoop(50);
    EXPECT_EQ(r.events, QStringLiteral("TTTETTTE"));
}

TEST(CLiteTimer, EndedFollowsALastTickWhoseHandlerStoppedTheTimer)
{
    CLiteTimer t;
    Recorder r(t);
    QObject::connect(&t, &CLiteTimer::Timer, [&] { t.setEnabled(false); });
    t.setInterval(5);
    t.setRepetitions(1);
    t.setEnabled(true);
    ASSERT_TRUE(waitFor([&] { return !r.events.isEmpty(); }, 3000));
    spinEventLoop(50);
    EXPECT_EQ(r.events, QStringLiteral("TE"));
}

TEST(CLiteTimer, ForcedClosedAlwaysSignalsEnded)
{
    CLiteTimer t;
    Recorder r(t);
    t.ForcedClosed();
    EXPECT_EQ(r.events, QStringLiteral("E"));
    t.setInterval(5);
    t.setEnabled(true);
    ASSERT_TRUE(waitFor([&] { return r.events.size() >= 3; }, 3000));
    t.ForcedClosed();
    EXPECT_FALSE(t.Enabled());
    const QString before = r.events;
    spinEventLoop(50);
    EXPECT_EQ(r.events, before);
    EXPECT_TRUE(r.events.endsWith(QLatin1Char('E')));
}

TEST(CLiteTimer, IntervalZeroStopsAndBlocksStarting)
{
    CLiteTimer t;
    Recorder r(t);
    t.setInterval(5);
    t.setEnabled(true);
    ASSERT_TRUE(waitFor([&] { return !r.events.isEmpty(); }, 3000));
    t.setInterval(-7);
    EXPECT_EQ(t.Interval(), 0);
    EXPECT_FALSE(t.Enabled());
    t.setEnabled(true);
    EXPECT_FALSE(t.Enabled());
    const QString before = r.events;
    spinEventLoop(50);
    EXPECT_EQ(r.events, before);
    EXPECT_FALSE(before.contains(QLatin1Char('E')));
}

TEST(CLiteTimer, SettingTheIntervalRestartsTheFullPeriod)
{
    CLiteTimer t;
    int ticks = 0;
    QElapsedTimer since;
    qint64 firstTickAfter = -1;
    QObject::connect(&t, &CLiteTimer::Timer, [&] {
        if (++ticks == 1)
            firstTickAfter = since.elapsed();
    });
    t.setInterval(1000);
    t.setEnabled(true);
    spinEventLoop(400);
    ASSERT_EQ(ticks, 0);
    since.start();
    t.setInterval(1000); // same value: the period starts anew
    ASSERT_TRUE(waitFor([&] { return ticks > 0; }, 5000));
    EXPECT_GE(firstTickAfter, 980);

    // A stopped timer only stores the new value.
    CLiteTimer stopped;
    stopped.setInterval(20);
    EXPECT_FALSE(stopped.Enabled());
    EXPECT_EQ(stopped.Interval(), 20);
}

TEST(CLiteTimer, RepetitionsLoweredBelowTheCountStopTheTimer)
{
    CLiteTimer t;
    Recorder r(t);
    t.setInterval(5);
    t.setRepetitions(100);
    t.setEnabled(true);
    ASSERT_TRUE(waitFor([&] { return r.events.size() >= 5; }, 3000));
    t.setRepetitions(2);
    ASSERT_TRUE(waitFor([&] { return r.events.contains(QLatin1Char('E')); }, 3000));
    EXPECT_FALSE(t.Enabled());
    const QString before = r.events;
    spinEventLoop(50);
    EXPECT_EQ(r.events, before);
    EXPECT_TRUE(before.endsWith(QStringLiteral("TE")));
}

TEST(CLiteTimer, ReleasedTimersGetNoMoreTicks)
{
    // Released from its own tick handler, and released by its owner while running.
    int ticks = 0;
    QPointer<CLiteTimer> self = new CLiteTimer;
    QObject::connect(self, &CLiteTimer::Timer, [&] {
        ++ticks;
        delete self.data();
    });
    self->setInterval(5);
    self->setRepetitions(1); // the end step must not run on a deleted timer
    self->setEnabled(true);
    ASSERT_TRUE(waitFor([&] { return self.isNull(); }, 3000));

    int ownedTicks = 0;
    {
        QObject owner;
        auto *t = new CLiteTimer(&owner);
        QObject::connect(t, &CLiteTimer::Timer, [&] { ++ownedTicks; });
        t->setInterval(5);
        t->setEnabled(true);
        ASSERT_TRUE(waitFor([&] { return ownedTicks > 0; }, 3000));
    }
    const int after = ownedTicks;
    spinEventLoop(50);
    EXPECT_EQ(ticks, 1);
    EXPECT_EQ(ownedTicks, after);
}

// The one-second ticks of thousands of DCC windows share one timer: each
// ticks a second after its start and then once a second, stops when told
// (also from a tick of another), and one deleted in the middle of a round of
// ticks is left out of it.
TEST(SecondTicks, EachTicksASecondApartThroughOneSharedTimer)
{
    const int before = SecondTicks::Running();
    SecondTicks a, b;
    auto *doomed = new SecondTicks;
    int ticksA = 0, ticksB = 0, ticksDoomed = 0;
    QElapsedTimer clock;
    qint64 firstA = -1;
    QObject::connect(&a, &SecondTicks::timeout, [&] {
        if (++ticksA == 1)
            firstA = clock.elapsed();
        // b's tick of the same round may already have come: it stops now.
        b.stop();
        delete std::exchange(doomed, nullptr);
    });
    QObject::connect(&b, &SecondTicks::timeout, [&] { ++ticksB; });
    QObject::connect(doomed, &SecondTicks::timeout, [&] { ++ticksDoomed; });
    clock.start();
    a.start();
    b.start();
    doomed->start();
    EXPECT_TRUE(a.isActive());
    EXPECT_EQ(SecondTicks::Running(), before + 3);

    ASSERT_TRUE(waitFor([&] { return ticksA >= 2; }, 10000));
    // Coarse timers may come up to 5% early; a loaded machine makes them late.
    EXPECT_GE(firstA, 900);
    EXPECT_GE(clock.elapsed(), 1800) << "a second between ticks";
    EXPECT_FALSE(b.isActive());
    EXPECT_LE(ticksB, 1);
    EXPECT_LE(ticksDoomed, 1);
    EXPECT_EQ(SecondTicks::Running(), before + 1);
    a.stop();
    const int stoppedAt = ticksA;
    spinEventLoop(1200);
    EXPECT_EQ(ticksA, stoppedAt);
    EXPECT_EQ(SecondTicks::Running(), before);
}

TEST(SecondTicks, AStartOfARunningOneCountsTheSecondAgain)
{
    SecondTicks t;
    int ticks = 0;
    QObject::connect(&t, &SecondTicks::timeout, [&] { ++ticks; });
    QElapsedTimer clock;
    clock.start();
    t.start();
    spinEventLoop(600);
    t.start();
    ASSERT_TRUE(waitFor([&] { return ticks == 1; }, 10000));
    EXPECT_GE(clock.elapsed(), 1500);
}
