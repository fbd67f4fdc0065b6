// The program's timed send queue: each connection's lines leave in order, one
// wait after the other, only while that connection is registered; a
// connection that is not registered or closes holds up or drops only its own.
#include <QDir>
#include <QElapsedTimer>
#include <gtest/gtest.h>

#include "connection/ServerObjectSupport.h"
#include "connection/server/clsQueue.h"
#include "support/TimeBound.h"

namespace {

struct QueueRegistered : Connected {
    ::testing::AssertionResult openRegistered()
    {
        auto opened = open();
        if (!opened)
            return opened;
        server.IncomingData(":srv 376 velnick :End of MOTD\r\n");
        if (server.ConnectedState() != 3)
            return ::testing::AssertionFailure() << "not registered";
        return ::testing::AssertionSuccess();
    }
};

TEST(TimedQueue, LanesPerConnectionWithTheirWaits)
{
    QueueRegistered a;
    Connected b; // registers later
    ASSERT_TRUE(a.openRegistered());
    ASSERT_TRUE(b.open());
    TimedSendQueue &q = ProgramSendQueue();
    clsQueue frontA, frontB;
    for (const char *l : {"USERHOST a1", "USERHOST a2", "USERHOST a3"})
        frontA.AddItemToQueue(QString::fromLatin1(l), 3000, &a.server);
    for (const char *l : {"USERHOST b1", "USERHOST b2"})
        frontB.AddItemToQueue(QString::fromLatin1(l), 3000, &b.server);
    EXPECT_EQ(q.ItemCount(), 5);

    q.Poll(0); // a's wait begins; b is not registered and waits alone
    q.Poll(2900);
    EXPECT_TRUE(a.sentLines().isEmpty());
    q.Poll(3000);
    EXPECT_EQ(a.sentLines(), QList<QByteArray>{"USERHOST a1"});

    b.server.IncomingData(":srv 422 velnick :No MOTD\r\n");
    q.Poll(3100); // b's wait begins
    q.Poll(6000);
    q.Poll(6050);
    EXPECT_EQ(a.sentLines(), (QList<QByteArray>{"USERHOST a1", "USERHOST a2"}));
    EXPECT_TRUE(b.sentLines().isEmpty());
    q.Poll(6100);
    EXPECT_EQ(b.sentLines(), QList<QByteArray>{"USERHOST b1"});

    // b closes: its last line goes with it, a's stays.
    b.server.SetConnectedState(false);
    EXPECT_EQ(q.ItemCount(&b.server), 0);
    EXPECT_EQ(q.ItemCount(&a.server), 1);
    q.Poll(9000);
    EXPECT_EQ(a.sentLines(), (QList<QByteArray>{"USERHOST a1", "USERHOST a2", "USERHOST a3"}));
    EXPECT_EQ(q.ItemCount(), 0);
}

TEST(TimedQueue, DroppedWhileWaitingAndEmptyLines)
{
    QueueRegistered a;
    ASSERT_TRUE(a.openRegistered());
    TimedSendQueue &q = ProgramSendQueue();
    q.Add(QString(), 0, &a.server); // an empty line sends nothing and holds up nothing
    q.Add(QStringLiteral("USERHOST x"), 0, &a.server);
    q.Poll(0);
    q.Poll(100);
    EXPECT_EQ(a.sentLines(), QList<QByteArray>{"USERHOST x"});

    q.Add(QStringLiteral("USERHOST y"), 500, &a.server);
    q.Add(QStringLiteral("USERHOST z"), 500, &a.server);
    q.Poll(1000);
    // The connection leaves the registered state while its line waits: the
    // lines of that connection are dropped when the wait is over.
    a.server.setConnectedState(2);
    q.Poll(1500);
    EXPECT_EQ(q.ItemCount(), 0);
    EXPECT_EQ(a.sentLines(), QList<QByteArray>{"USERHOST x"});
}

// A send that fails is one error-log line, not one per tick: the line is off
// the queue before it is sent, and the lines behind it still go.
TEST(TimedQueue, AFailingSendIsLoggedOnceAndTheQueueGoesOn)
{
    QueueRegistered a;
    ASSERT_TRUE(a.openRegistered());
    QDir().mkpath(a.folder.file(QStringLiteral("logs")));
    // The debug window's receiver fails on one line.
    program().DebugWindowOpen = true;
    a.server.setDebugWindow(true);
    QObject::connect(&a.server, &clsServer::DebugText, &a.server, [](const QString &text) {
        if (text.contains(QLatin1String("USERHOST bad")))
            throw RuntimeError(5, QStringLiteral("the receiver failed"));
    });
    TimedSendQueue &q = ProgramSendQueue();
    q.Add(QStringLiteral("USERHOST bad"), 0, &a.server);
    q.Add(QStringLiteral("USERHOST good"), 0, &a.server);
    for (qint64 now = 0; now <= 1000; now += TimedSendQueue::PollInterval)
        q.Poll(now);
    EXPECT_EQ(a.sentLines(), QList<QByteArray>{"USERHOST good"});
    EXPECT_EQ(q.ItemCount(), 0);
    const QString log = QString::fromUtf8(a.folder.read(QStringLiteral("logs/errors.txt")));
    EXPECT_EQ(log.count(QStringLiteral("Module: clsQueue Function: QueueTimerProc Error Number:5 : the receiver failed")), 1)
        << log.toStdString();
}

// With its own timer: lines a wait apart, then the poll stops itself.
TEST(TimedQueue, RealTimerSpacesTheLinesAndStops)
{
    QueueRegistered a;
    ASSERT_TRUE(a.openRegistered());
    clsQueue front;
    for (const char *l : {"USERHOST 1", "USERHOST 2", "USERHOST 3"})
        front.AddItemToQueue(QString::fromLatin1(l), 300, &a.server);
    QElapsedTimer clock;
    clock.start();
    front.StartQueue();
    front.StartQueue(); // a second start changes nothing
    QList<qint64> at;
    for (int n = 1; n <= 3; ++n) {
        ASSERT_TRUE(waitFor([&] { return a.peer.receivedLines().size() == 3 + n; }, 30000));
        at << clock.elapsed();
    }
    // Seen times can only be late (the wait polls), so the bounds are on the
    // time since the start: a line never leaves before its share of waits.
    EXPECT_GE(at[0], 280);
    EXPECT_GE(at[1], 2 * 280);
    EXPECT_GE(at[2], 3 * 280);
    // The upper side only catches a queue that stalls: quietly the last line
    // comes a few milliseconds after its 900 ms.
    EXPECT_TRUE(TookLessThan("three lines 300 ms apart", at[2], 950, 10000));
    ASSERT_TRUE(waitFor([&] { return !ProgramSendQueue().Running(); }, 30000));
    // Later lines start it again.
    front.AddItemToQueue(QStringLiteral("USERHOST 4"), 0, &a.server);
    front.StartQueue();
    ASSERT_TRUE(waitFor([&] { return a.peer.receivedLines().size() == 7; }, 30000));
}

} // namespace
