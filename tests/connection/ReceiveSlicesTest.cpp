// The received lines in slices through a connection's own work: a backlog
// is handled over several turns with the loop turning between them, a PING
// deep in it is answered when it is read, the lines of a batch that closes
// come before what was received after it, and a close the server made comes
// after the lines it sent before it.
#include <QElapsedTimer>
#include <QTimer>
#include <gtest/gtest.h>

#include "ServerObjectSupport.h"
#include "connection/server/BatchCollector.h"
#include "core/SlicedWork.h"
#include "support/FakeServerStream.h"
#include "support/ServerEventSignals.h"

namespace {

QByteArray quits(const QByteArray &prefix, int n, const QByteArray &tags = QByteArray())
{
    QByteArray out;
    for (int i = 0; i < n; ++i)
        out += tags + ":" + prefix + QByteArray::number(i) + "!u@h QUIT :bye\r\n";
    return out;
}

// A connection on the fake stream, connected and registered.
struct SlicedConnection : ::testing::Test {
    ServerTestFolder folder;
    clsServer server;
    ServerEventSignals events{server};
    FakeServerStream *stream = nullptr;
    QStringList quitters;
    QStringList pings;
    int closes = 0;

    void SetUp() override
    {
        FakeServerStream::nextRoad = {};
        FakeServerStream::Install();
        QObject::connect(&events, &ServerEventSignals::UserQuit,
                         [this](QString &nick, QString &, QString &) { quitters << nick; });
        QObject::connect(&events, &ServerEventSignals::ServerPing, [this](QString &line) { pings << line; });
        QObject::connect(&events, &ServerEventSignals::SocketClosed, [this] { ++closes; });
        fillServer(server, QStringLiteral("irc.example"), 6667, QStringLiteral("me"));
        server.SetConnectedState(true);
        stream = FakeServerStream::last;
        ASSERT_TRUE(stream && stream->events());
        stream->connected();
        stream->receive(":srv 001 me :hi\r\n:srv 376 me :end\r\n");
        // A slow first slice (a loaded machine) leaves a line for later.
        server.ReceiveWork().RunAll();
        ASSERT_EQ(server.ConnectedState(), 3);
    }
    void TearDown() override
    {
        server.SetConnectedState(false);
        FakeServerStream::Uninstall();
    }
    bool drained(int ms = 30000)
    {
        return waitFor([&] { return server.ReceiveWork().IsIdle(); }, ms);
    }
};

} // namespace

TEST_F(SlicedConnection, ABacklogIsHandledOverSeveralTurnsInOrder)
{
    constexpr int Lines = 20000;
    // A zero timer ticks whenever the loop turns.
    int turns = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++turns; });
    ticker.start(0);
    stream->receive(quits("q", Lines));
    // The first slice runs in the read's own turn, and stops at its bound.
    EXPECT_GT(quitters.size(), 0);
    EXPECT_LE(quitters.size(), ReceiveBacklog::SliceLines);
    const int afterFirst = turns;
    ASSERT_TRUE(drained());
    ASSERT_EQ(quitters.size(), Lines);
    for (int i = 0; i < Lines; ++i)
        ASSERT_EQ(quitters[i], QStringLiteral("q%1").arg(i));
    // At least one turn for each slice after the first.
    EXPECT_GE(turns - afterFirst, Lines / ReceiveBacklog::SliceLines - 1);
}

TEST_F(SlicedConnection, APingDeepInABacklogIsAnsweredWhenItIsRead)
{
    constexpr int Before = 30000, After = 1000;
    // Every form a server sends: bare, with its name, with tags (a batch's
    // too), and both; and with NUL bytes, which the parser drops before it
    // looks at a line (one before the tags, one inside the command).
    static const char nulForms[] = "\0@time=2020-01-01T00:00:00.000Z PING :nul-before-tags\r\nPI\0NG :nul-inside\r\n";
    const QByteArray nuls(nulForms, qsizetype(sizeof nulForms) - 1);
    stream->receive(quits("a", Before) + "PING :deep\r\n" + quits("b", After) +
                    ":srv PING :sourced\r\n@time=2020-01-01T00:00:00.000Z PING :tagged\r\n"
                    "@batch=x;time=2020-01-01T00:00:00.000Z :srv PING srv\r\n" + nuls);
    // The PINGs were read with the backlog and answered at once, while most
    // of the lines before them still wait.
    const QStringList forms{"PING :deep", "PING :sourced", "PING :tagged", "PING srv", "PING :nul-before-tags",
                            "PING :nul-inside"};
    EXPECT_EQ(pings, forms);
    EXPECT_LT(quitters.size(), Before);
    ASSERT_TRUE(drained());
    // Answered once: their place in the backlog is empty.
    EXPECT_EQ(pings, forms);
    ASSERT_EQ(quitters.size(), Before + After);
    EXPECT_EQ(quitters[Before - 1], QStringLiteral("a%1").arg(Before - 1));
    EXPECT_EQ(quitters[Before], QStringLiteral("b0"));
}

TEST_F(SlicedConnection, APingCutBetweenTwoReadsIsAnsweredOnceWhole)
{
    stream->receive(quits("a", 10000) + "PI");
    stream->receive("NG :split\r\n" + quits("b", 10));
    ASSERT_TRUE(drained());
    EXPECT_EQ(pings, QStringList{"PING :split"});
    EXPECT_EQ(quitters.size(), 10010);
}

TEST_F(SlicedConnection, LinesAfterABatchThatClosesWaitForItsLines)
{
    // Closed in the middle of a read, and let go past its bound: either way
    // what was received after it comes after its lines.
    struct Case {
        const char *name;
        int held;
    };
    for (const Case &k : {Case{"closed", 50}, Case{"over its bound", BatchCollector::MaxLines + 5}}) {
        SCOPED_TRACE(k.name);
        quitters.clear();
        QByteArray in = ":srv BATCH +s netsplit a.net b.net\r\n" + quits("s", k.held, "@batch=s ");
        if (k.held <= BatchCollector::MaxLines)
            in += ":srv BATCH -s\r\n";
        in += quits("after", 3);
        stream->receive(in);
        ASSERT_TRUE(drained());
        ASSERT_EQ(quitters.size(), k.held + 3);
        EXPECT_EQ(quitters[k.held - 1], QStringLiteral("s%1").arg(k.held - 1));
        EXPECT_EQ(quitters[k.held], QStringLiteral("after0"));
        EXPECT_EQ(server.Batches().HeldCount(), 0);
    }
}

TEST_F(SlicedConnection, BatchesLetGoAtTheirDeadlineAreHandedOnInSlices)
{
    constexpr int Batches = 4, Lines = 5000;
    QByteArray in;
    for (int b = 0; b < Batches; ++b)
        in += ":srv BATCH +n" + QByteArray::number(b) + " netsplit a b\r\n";
    for (int b = 0; b < Batches; ++b)
        in += quits("n" + QByteArray::number(b) + "x", Lines, "@batch=n" + QByteArray::number(b) + " ");
    stream->receive(in);
    ASSERT_TRUE(drained());
    ASSERT_EQ(server.Batches().HeldCount(), Batches);
    EXPECT_TRUE(quitters.isEmpty());
    // The deadline lets all four go at once: the loop still turns between
    // slices of their lines.
    server.Batches().setDeadline(50);
    int turns = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++turns; });
    ticker.start(0);
    ASSERT_TRUE(waitFor([&] { return quitters.size() == Batches * Lines; }, 60000));
    EXPECT_GE(turns, Batches * Lines / ReceiveBacklog::SliceLines - 1);
    EXPECT_EQ(server.Batches().HeldCount(), 0);
}

TEST_F(SlicedConnection, TheServersCloseComesAfterTheLinesItSentBeforeIt)
{
    constexpr int Lines = 20000;
    int quitsAtClose = -1;
    QObject::connect(&events, &ServerEventSignals::SocketClosed, [&] { quitsAtClose = int(quitters.size()); });
    stream->receiveUnannounced(quits("q", Lines));
    stream->peerCloses();
    // The close waits behind the backlog.
    EXPECT_EQ(closes, 0);
    ASSERT_TRUE(waitFor([&] { return closes == 1; }, 60000));
    EXPECT_EQ(quitsAtClose, Lines);
    EXPECT_EQ(server.ConnectedState(), 0);
}

// The program's close with a flood in the kernel, more than the backlog and
// one backlog more: every line that had arrived is handed on, in order,
// before the socket closes (one backlog's worth was read, the rest went with
// the socket).
TEST_F(SlicedConnection, AClosingProgramHandsOnAllTheKernelHeld)
{
    const QByteArray reason(8000, 'x');
    const qint64 total = 3 * ReceiveBacklog::MaxBytes;
    QByteArray flood;
    int lines = 0;
    for (; flood.size() < total; ++lines)
        flood += ":q" + QByteArray::number(lines) + "!u@h QUIT :" + reason + "\r\n";
    stream->holdInKernel(flood);
    flood.clear();
    EXPECT_TRUE(server.CloseFinally(QStringLiteral("QUIT :bye"), 3000));
    EXPECT_TRUE(stream->written.endsWith("QUIT :bye\r\n"));
    EXPECT_EQ(stream->inKernel(), 0);
    ASSERT_EQ(quitters.size(), lines);
    for (int i = 0; i < lines; ++i)
        ASSERT_EQ(quitters[i], QStringLiteral("q%1").arg(i));
    EXPECT_EQ(server.ConnectedState(), 0);
}

// The user's close with lines waiting goes on in later turns: the lines are
// handled in order before the close, what is read meanwhile is answered
// into nothing, and the close comes once.
TEST_F(SlicedConnection, AUsersCloseWithLinesWaitingEndsInLaterTurns)
{
    constexpr int Lines = 20000;
    int quitsAtClose = -1;
    QStringList said;
    const QObject scope; // the locals' receivers go with the test's body
    QObject::connect(&events, &ServerEventSignals::SocketClosed, &scope, [&] { quitsAtClose = int(quitters.size()); });
    QObject::connect(&events, &ServerEventSignals::ServerMessage, &scope,
                     [&](QString &, QString &text) { said << text; });
    folder.set(QStringLiteral("Main Settings"), QStringLiteral("ReconnectServer"), QStringLiteral("1"));
    folder.set(QStringLiteral("Main Settings"), QStringLiteral("ReconnectSeconds"), QStringLiteral("0"));
    stream->receive(quits("q", Lines));
    ASSERT_FALSE(server.ReceiveWork().IsIdle());
    server.setStopReconnect(true);
    server.SetConnectedState(false);
    EXPECT_TRUE(server.Closing());
    EXPECT_EQ(server.ConnectedState(), 0);
    EXPECT_EQ(closes, 0);
    stream->written.clear();
    stream->receive(":srv PING :during\r\n" + quits("late", 1));
    ASSERT_TRUE(waitFor([&] { return closes == 1; }, 60000));
    EXPECT_EQ(quitsAtClose, Lines + 1);
    EXPECT_EQ(quitters.last(), QStringLiteral("late0"));
    EXPECT_TRUE(stream->written.isEmpty()) << stream->written.constData();
    EXPECT_EQ(server.ConnectedState(), 0);
    EXPECT_FALSE(server.Closing());
    drainPostedEvents();
    EXPECT_EQ(closes, 1);
    EXPECT_TRUE(said.filter(QStringLiteral("re-connect")).isEmpty()) << said.join(u'\n').toStdString();
}

// A second close, or a connect, while a close still hands on its lines
// waits for nothing more than those lines; a connect then follows the close
// itself, not the reconnect rules.
TEST_F(SlicedConnection, AConnectAskedDuringACloseFollowsIt)
{
    QStringList said;
    const QObject scope;
    QObject::connect(&events, &ServerEventSignals::ServerMessage, &scope,
                     [&](QString &, QString &text) { said << text; });
    folder.set(QStringLiteral("Main Settings"), QStringLiteral("ReconnectServer"), QStringLiteral("1"));
    folder.set(QStringLiteral("Main Settings"), QStringLiteral("ReconnectSeconds"), QStringLiteral("0"));
    stream->receive(quits("q", 20000));
    server.SetConnectedState(false);
    ASSERT_TRUE(server.Closing());
    const qsizetype connects = stream->connects.size();
    server.SetConnectedState(true);
    server.SetConnectedState(false);
    server.SetConnectedState(true);
    EXPECT_EQ(closes, 0);
    EXPECT_EQ(stream->connects.size(), connects);
    ASSERT_TRUE(waitFor([&] { return closes == 1; }, 60000));
    EXPECT_EQ(quitters.size(), 20000);
    // Connected again right after the close, once.
    EXPECT_EQ(server.ConnectedState(), 1);
    EXPECT_EQ(FakeServerStream::last->connects.size(), connects + 1);
    drainPostedEvents();
    EXPECT_EQ(closes, 1);
    EXPECT_TRUE(said.filter(QStringLiteral("re-connect")).isEmpty()) << said.join(u'\n').toStdString();
}

// With nothing waiting and a stream that has been quiet a moment, the close
// is done at once, as it always was.
TEST_F(SlicedConnection, AQuietCloseIsDoneAtOnce)
{
    QElapsedTimer quiet;
    quiet.start();
    while (quiet.elapsed() < 150)
        spinEventLoop(10);
    ASSERT_TRUE(server.ReceiveWork().IsIdle());
    server.SetConnectedState(false);
    EXPECT_FALSE(server.Closing());
    EXPECT_EQ(server.ConnectedState(), 0);
    EXPECT_EQ(closes, 1);
}
