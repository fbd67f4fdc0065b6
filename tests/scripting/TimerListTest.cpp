// User timers: the keyed list, ticks through the command interpreter, the end
// of a timer through its connection, and timers that cannot start.
#include <QDir>
#include <gtest/gtest.h>

#include "connection/server/clsServer.h"
#include "connection/server/colServerList.h"
#include "core/ErrorLog.h"
#include "core/Program.h"
#include "core/Services.h"
#include "scripting/colTimerList.h"
#include "servers/QtPrinters.h"
#include "support/TempProgramFolder.h"
#include "support/WaitFor.h"
#include "support/ServerEventSignals.h"

namespace {

// Stores each command as "key:line", for example "4:/echo x", so one comparison covers both the
// connection and the exact text.
class RecordingInterpreter : public CommandInterpreter {
public:
    void ParseCommands(const QString &line, int connectionKey, const CommandContext &context) override
    {
        lines.append(QString::number(connectionKey) + QLatin1Char(':') + line);
        origins.append(context.origin);
        // Runs last because a test may drop the whole timer list in this callback; the line is
        // recorded by then.
        if (onLine)
            onLine(line);
    }
    QStringList lines;
    QList<CommandOrigin> origins;
    std::function<void(const QString &)> onLine;
};

// Returns the number of a RuntimeError, or 0 when the call succeeds. Other exceptions pass through
// and fail the test.
qint32 errorNumberOf(const std::function<void()> &call)
{
    try {
        call();
    } catch (const RuntimeError &e) {
        return e.number();
    }
    return 0;
}

class UserTimers : public ::testing::Test {
protected:
    void SetUp() override
    {
        QDir().mkpath(folder.file(QStringLiteral("logs")));
        Program &p = program();
        p.Connections = std::make_shared<colServerList>();
        // Key 4 is the prefix expected in the recorded lines.
        server = p.Connections->Add(4)->Server();
        auto recording = std::make_shared<RecordingInterpreter>();
        // A plain pointer for the checks; the shared pointer in program() keeps the interpreter
        // alive.
        commands = recording.get();
        p.Commands = recording;
        list = std::make_shared<colTimerList>();
        // The connection's controller drops an ended timer, as its handler does.
        events = std::make_unique<ServerEventSignals>(*server);
        // A timer that ends does not take itself off the list. It reports its ID through the
        // connection, and this handler removes it. Some tests release the list early, so the
        // handler must check that it still exists.
        QObject::connect(events.get(), &ServerEventSignals::DestroyTimerEvent, server, [this](QString &id) {
            if (list && list->ItemExists(id))
                list->Remove(id);
        });
    }

    QString errorLog() const { return QString::fromUtf8(folder.read(QStringLiteral("logs/errors.txt"))); }

    TempProgramFolder folder;
    clsServer *server = nullptr;
    RecordingInterpreter *commands = nullptr;
    std::shared_ptr<colTimerList> list;
    // Declared after list and so destroyed before it, which cuts the connection to the handler
    // that uses the list.
    std::unique_ptr<ServerEventSignals> events;
};

TEST_F(UserTimers, KeyedListInOrderIgnoringLetterCase)
{
    colTimerList timers;
    timers.Add(QStringLiteral("Alpha"));
    timers.Add(QStringLiteral("beta"));
    EXPECT_EQ(timers.Count(), 2);
    EXPECT_TRUE(timers.ItemExists(QStringLiteral("ALPHA")));
    EXPECT_EQ(timers.Item(QStringLiteral("BETA"))->CollectionKey(), QStringLiteral("beta"));
    EXPECT_EQ(timers.ItemNum(1)->CollectionKey(), QStringLiteral("Alpha"));
    // Positions run from 1 to Count(). Outside that range, as for an unknown ID, the result is
    // null and not an error.
    EXPECT_EQ(timers.ItemNum(3), nullptr);
    EXPECT_EQ(timers.ItemNum(0), nullptr);
    EXPECT_EQ(timers.Item(QStringLiteral("gamma")), nullptr);
    // "alpha" clashes with "Alpha" because keys ignore letter case, which gives error 457. An
    // empty key gives error 5.
    EXPECT_EQ(errorNumberOf([&] { timers.Add(QStringLiteral("alpha")); }), 457);
    EXPECT_EQ(errorNumberOf([&] { timers.Add(QString()); }), 5);
    // Removing an unknown ID does nothing, unlike adding a bad one.
    timers.Remove(QStringLiteral("gamma"));
    EXPECT_EQ(timers.Count(), 2);
    timers.Remove(QStringLiteral("ALPHA"));
    // Positions close up after a removal, so "beta" moves from 2 to 1. Code that walks the list by
    // number must allow for that.
    EXPECT_EQ(timers.ItemNum(1)->CollectionKey(), QStringLiteral("beta"));
    EXPECT_EQ(timers.Count(), 1);
}

TEST_F(UserTimers, RunsItsCommandRepetitionsTimesThenLeavesTheList)
{
    list->AddTimer(QStringLiteral("t1"), server, 2, 1, QStringLiteral("/echo  two  blanks"));
    ASSERT_EQ(list->Count(), 1);
    // Holds the timer itself, so its state can still be read after the list has dropped it.
    const auto timer = list->Item(QStringLiteral("T1"));
    EXPECT_EQ(timer->TimerReps(), 2);
    EXPECT_EQ(timer->TimerInterval(), 1);
    EXPECT_TRUE(timer->Running());
    ASSERT_TRUE(waitFor([&] { return list->Count() == 0; }, 5000));
    // Two repetitions give exactly two lines, and the double blanks in the command survive.
    EXPECT_EQ(commands->lines, QStringList({QStringLiteral("4:/echo  two  blanks"), QStringLiteral("4:/echo  two  blanks")}));
    EXPECT_EQ(commands->origins, QList<CommandOrigin>({CommandOrigin::Timer, CommandOrigin::Timer}));
    // The repetitions are never counted down.
    EXPECT_EQ(timer->TimerReps(), 2);
    EXPECT_FALSE(timer->Running());
}

TEST_F(UserTimers, SwitchedOffEndsAtOnce)
{
    list->AddTimer(QStringLiteral("forever"), server, 0, 1, QStringLiteral("/echo x"));
    list->AddTimer(QStringLiteral("negative"), server, -3, 1, QStringLiteral("/echo y"));
    // No event loop has run yet, so the timer is removed before its first tick. The last check
    // relies on this: "/echo x" must not appear at all.
    list->TurnOffTimer(QStringLiteral("FOREVER"));
    EXPECT_EQ(list->Count(), 1);
    // An unknown ID is ignored and leaves the other timer running.
    list->TurnOffTimer(QStringLiteral("absent"));
    EXPECT_EQ(list->Count(), 1);
    // A negative count runs until switched off too.
    ASSERT_TRUE(waitFor([&] { return commands->lines.size() >= 2; }, 5000));
    EXPECT_EQ(list->Count(), 1);
    list->TurnOffTimer(QStringLiteral("negative"));
    EXPECT_EQ(list->Count(), 0);
    EXPECT_FALSE(commands->lines.contains(QStringLiteral("4:/echo x")));
}

TEST_F(UserTimers, IntervalsAtTheEdges)
{
    // Interval 0: listed, never runs.
    list->AddTimer(QStringLiteral("zero"), server, 1, 0, QStringLiteral("/echo zero"));
    ASSERT_TRUE(list->ItemExists(QStringLiteral("zero")));
    EXPECT_FALSE(list->Item(QStringLiteral("zero"))->Running());
    // Above the 16 bits of old: runs, and reads back as given.
    list->AddTimer(QStringLiteral("long"), server, 32000, 40000, QStringLiteral("/echo long"));
    ASSERT_TRUE(list->ItemExists(QStringLiteral("long")));
    EXPECT_TRUE(list->Item(QStringLiteral("long"))->Running());
    EXPECT_EQ(list->Item(QStringLiteral("long"))->TimerInterval(), 40000);
    EXPECT_EQ(list->Item(QStringLiteral("long"))->TimerReps(), 32000);
    // Neither of the two edge intervals counts as an error, so nothing may be logged.
    EXPECT_TRUE(errorLog().isEmpty());

    // Too long for the millisecond clock: not listed, the error goes to the caller.
    EXPECT_EQ(errorNumberOf([&] {
                  // The interval is in seconds: 3000000 s are 3000000000 ms, above the 2147483647
                  // a signed 32-bit number can hold, so error 6 is raised. The 40000 s used before
                  // are only 40000000 ms and fit.
                  list->AddTimer(QStringLiteral("huge"), server, 1, 3000000, QStringLiteral("/echo huge"));
              }),
              6);
    EXPECT_FALSE(list->ItemExists(QStringLiteral("huge")));
    EXPECT_EQ(list->Count(), 2);
    // An empty ID would be reachable by position only: not listed either.
    EXPECT_EQ(errorNumberOf([&] { list->AddTimer(QString(), server, 1, 5, QStringLiteral("/echo none")); }), 5);
    // Still "zero" and "long": a timer that fails to start leaves no entry behind.
    EXPECT_EQ(list->Count(), 2);
}

TEST_F(UserTimers, ReleasedListStopsEveryTimer)
{
    list->AddTimer(QStringLiteral("a"), server, 0, 1, QStringLiteral("/echo a"));
    list.reset();
    // Longer than the interval of one second, so a timer that had outlived its list would have run
    // its command by now.
    spinEventLoop(1500);
    EXPECT_TRUE(commands->lines.isEmpty());
}

TEST_F(UserTimers, CommandThatDropsTheListMidTick)
{
    // The tick's command closes the connection, which drops the list with the timer in it.
    list->AddTimer(QStringLiteral("quit"), server, 0, 1, QStringLiteral("/quit"));
    // Releases the list from inside the tick of a timer it holds. The timer has to get through the
    // rest of that tick without its list.
    commands->onLine = [this](const QString &) { list.reset(); };
    ASSERT_TRUE(waitFor([&] { return !list; }, 5000));
    // Leaves time for a second tick; the single recorded line shows that none came.
    spinEventLoop(1500);
    EXPECT_EQ(commands->lines.size(), 1);
}

TEST_F(UserTimers, TimerOfAClosedConnectionDoesNothing)
{
    list->AddTimer(QStringLiteral("orphan"), server, 0, 1, QStringLiteral("/echo orphan"));
    // Keeps the timer alive on purpose, so its behaviour without a connection can be checked.
    const auto timer = list->Item(QStringLiteral("orphan"));
    program().Connections->Remove(4);
    spinEventLoop(1500);
    // The timer must notice that its connection is gone and return null, not an old pointer. Its
    // ticks then run no command.
    EXPECT_EQ(timer->Server(), nullptr);
    EXPECT_TRUE(commands->lines.isEmpty());
    // There is no connection left to report the end to, so the call only has to return without an
    // error.
    timer->TurnOffTimer();
}

TEST_F(UserTimers, InstalledFactoryMakesTheList)
{
    program().MakeUserTimerList = [] { return MakeColTimerList(); };
    const std::shared_ptr<UserTimerList> made = program().MakeUserTimerList();
    // The factory returns the general interface; the cast confirms that the list behind it is a
    // colTimerList.
    ASSERT_NE(std::dynamic_pointer_cast<colTimerList>(made), nullptr);
    // With an interval of 100 seconds the timer cannot tick during the test, so only adding,
    // finding and removing are checked.
    made->AddTimer(QStringLiteral("x"), server, 1, 100, QStringLiteral("/echo x"));
    EXPECT_TRUE(made->ItemExists(QStringLiteral("X")));
    made->Remove(QStringLiteral("x"));
    EXPECT_EQ(made->Count(), 0);
}

} // namespace
