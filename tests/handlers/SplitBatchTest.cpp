// Netsplit and netjoin batches through the real parser, handler and channel
// window: held to their end and said in one line per window, and every way
// a hostile server can misuse batches (never closed, endless, nested, too
// many open, unknown types and references) ends in the lines being handled
// one by one, in order.
#include "ChannelEventFixture.h"

#include <QRegularExpression>

#include "connection/server/BatchCollector.h"
#include "support/WaitFor.h"

namespace {

struct SplitBatches : ChannelEventFixture {
    void SetUp() override
    {
        ChannelEventFixture::SetUp();
        program().Settings.ChannelQuit = true;
        line(QStringLiteral(":irc.test CAP Me ACK :batch"));
        QString names = QStringLiteral("@op Me");
        for (int i = 0; i < 300; ++i)
            names += QStringLiteral(" m%1").arg(i);
        ASSERT_TRUE(joinChat(names));
    }
    QStringList viewLines() const
    {
        QStringList out;
        out = window->ChatView()->toPlainText().split(QLatin1Char('\n'));
        return out;
    }
    int quitLines() const { return int(viewLines().filter(QStringLiteral(") Quit (")).size()); }
    void quits(const QString &ref, int from, int to)
    {
        for (int i = from; i < to; ++i)
            line(QStringLiteral("@batch=%1 :m%2!u@split.host QUIT :a.net b.net").arg(ref).arg(i));
    }
};

} // namespace

TEST_F(SplitBatches, ANetsplitAndItsNetjoinAreOneLineEach)
{
    const int before = window->Users().Count();
    line(QStringLiteral(":irc.test BATCH +sp1 netsplit a.net b.net"));
    quits(QStringLiteral("sp1"), 0, 150);
    // Held until the end: nobody has left yet.
    EXPECT_EQ(window->Users().Count(), before);
    // The close as InspIRCd writes it, a trailing parameter.
    line(QStringLiteral(":irc.test BATCH :-sp1"));
    EXPECT_EQ(window->Users().Count(), before - 150);
    EXPECT_EQ(quitLines(), 0);
    const QString split = lastLine(window->ChatView());
    EXPECT_TRUE(split.startsWith(QLatin1String("* Netsplit a.net <-> b.net: 150 quits: m0 m1 m2 "))) << split.toStdString();
    EXPECT_TRUE(split.endsWith(QLatin1String(" more"))) << "the nicks are cut to a bound";
    EXPECT_LT(split.size(), 520);
    EXPECT_EQ(scripts->events.filter(QStringLiteral("ONQUIT(")).size(), 150) << "the scripts still see each quit";

    line(QStringLiteral("@time=2026-12-15T10:00:00.000Z :irc.test BATCH +j1 netjoin a.net b.net"));
    for (int i = 0; i < 150; ++i)
        line(QStringLiteral("@batch=j1 :m%1!u@split.host JOIN #chat").arg(i));
    line(QStringLiteral(":irc.test BATCH -j1"));
    EXPECT_EQ(window->Users().Count(), before);
    EXPECT_TRUE(viewLines().filter(QStringLiteral("has joined")).isEmpty());
    EXPECT_TRUE(lastLine(window->ChatView()).startsWith(QLatin1String("* Netjoin a.net <-> b.net: 150 joins: m0 m1")))
        << lastLine(window->ChatView()).toStdString();
}

TEST_F(SplitBatches, OtherTypesUnknownReferencesAndNestedBatches)
{
    // A type this client does not hold: each line at once.
    line(QStringLiteral(":irc.test BATCH +lr labeled-response"));
    quits(QStringLiteral("lr"), 0, 3);
    EXPECT_EQ(quitLines(), 3);
    line(QStringLiteral(":irc.test BATCH -lr"));
    // A reference never opened, and a close of one never opened.
    quits(QStringLiteral("nobody"), 3, 5);
    EXPECT_EQ(quitLines(), 5);
    line(QStringLiteral(":irc.test BATCH -nobody"));
    line(QStringLiteral(":irc.test BATCH"));
    line(QStringLiteral(":irc.test BATCH +"));

    // A batch opened inside a held one joins it.
    line(QStringLiteral(":irc.test BATCH +outer netsplit a.net b.net"));
    quits(QStringLiteral("outer"), 5, 7);
    line(QStringLiteral("@batch=outer :irc.test BATCH +inner whatever"));
    quits(QStringLiteral("inner"), 7, 10);
    line(QStringLiteral("@batch=outer :irc.test BATCH -inner"));
    EXPECT_EQ(quitLines(), 5);
    line(QStringLiteral(":irc.test BATCH -outer"));
    EXPECT_EQ(quitLines(), 5);
    EXPECT_TRUE(lastLine(window->ChatView()).startsWith(QLatin1String("* Netsplit a.net <-> b.net: 5 quits: m5 m6 m7 m8 m9")))
        << lastLine(window->ChatView()).toStdString();
    EXPECT_EQ(server().Batches().HeldCount(), 0);
}

TEST_F(SplitBatches, ABatchNeverClosedIsLetGoAtItsDeadline)
{
    server().Batches().setDeadline(50);
    line(QStringLiteral(":irc.test BATCH +stuck netsplit a.net b.net"));
    quits(QStringLiteral("stuck"), 0, 4);
    EXPECT_EQ(quitLines(), 0);
    ASSERT_TRUE(waitFor([&] { return quitLines() == 4; }, 10000));
    EXPECT_EQ(server().Batches().HeldCount(), 0);
    // The rest of it comes line by line; its late close changes nothing.
    quits(QStringLiteral("stuck"), 4, 6);
    EXPECT_EQ(quitLines(), 6);
    line(QStringLiteral(":irc.test BATCH -stuck"));
    EXPECT_EQ(quitLines(), 6);
    EXPECT_TRUE(viewLines().filter(QStringLiteral("Netsplit")).isEmpty());
}

TEST_F(SplitBatches, EndlessAndManyBatchesStayWithinTheirBounds)
{
    // Lines past the bound let the batch go: what it held, then the rest
    // as it comes, in order.
    line(QStringLiteral(":irc.test BATCH +endless netsplit a.net b.net"));
    for (int i = 0; i < BatchCollector::MaxLines; ++i)
        line(QStringLiteral("@batch=endless :x%1!u@h QUIT :a.net b.net").arg(i));
    EXPECT_EQ(server().Batches().HeldCount(), 1);
    quits(QStringLiteral("endless"), 0, 2);
    EXPECT_EQ(server().Batches().HeldCount(), 0);
    EXPECT_EQ(quitLines(), 2);
    EXPECT_EQ(scripts->events.filter(QStringLiteral("ONQUIT(")).size(), BatchCollector::MaxLines + 2);

    // Too many held at once: the next one is handled line by line.
    for (int i = 0; i < BatchCollector::MaxOpen; ++i)
        line(QStringLiteral(":irc.test BATCH +open%1 netsplit a.net b.net").arg(i));
    EXPECT_EQ(server().Batches().HeldCount(), BatchCollector::MaxOpen);
    line(QStringLiteral(":irc.test BATCH +onemore netsplit a.net b.net"));
    quits(QStringLiteral("onemore"), 2, 3);
    EXPECT_EQ(quitLines(), 3);
}

// Two held batches end in the order they were opened, whether the connection
// closes or their deadline passes: a netjoin "a" opened before a netsplit
// "z" is handed on first, however close together the opens came (most
// trials open both in the same millisecond) and whatever their names.
TEST_F(SplitBatches, HeldBatchesEndInTheOrderTheyWereOpened)
{
    constexpr int Trials = 20;
    struct Ending {
        const char *name;
        bool deadline;
    };
    const auto at = [&](const QString &nick) {
        const QRegularExpression word(QStringLiteral("\\b%1\\b").arg(nick));
        const QStringList lines = viewLines();
        for (qsizetype i = lines.size() - 1; i >= 0; --i)
            if (lines[i].contains(word))
                return i;
        return qsizetype(-1);
    };
    int quit = 0;
    for (const Ending &ending : {Ending{"closed", false}, Ending{"deadline", true}}) {
        SCOPED_TRACE(ending.name);
        int inOrder = 0;
        for (int trial = 0; trial < Trials; ++trial) {
            // The second half names them the other way round.
            const bool swapped = trial >= Trials / 2;
            const QString first = swapped ? QStringLiteral("z") : QStringLiteral("a");
            const QString second = swapped ? QStringLiteral("a") : QStringLiteral("z");
            const QString joiner = QStringLiteral("j%1%2").arg(ending.deadline).arg(trial);
            const QString quitter = QStringLiteral("m%1").arg(quit++);
            server().Batches().setDeadline(ending.deadline ? 0 : BatchCollector::DeadlineMs);
            server().ParseData(QStringLiteral(":irc.test BATCH +%1 netjoin a.net b.net").arg(first));
            server().ParseData(QStringLiteral(":irc.test BATCH +%1 netsplit a.net b.net").arg(second));
            server().ParseData(QStringLiteral("@batch=%1 :%2!u@h JOIN #chat").arg(first, joiner));
            server().ParseData(QStringLiteral("@batch=%1 :%2!u@split.host QUIT :a.net b.net").arg(second, quitter));
            if (ending.deadline)
                ASSERT_TRUE(waitFor([&] { return server().Batches().HeldCount() == 0; }, 10000));
            else
                server().Batches().EndAll();
            server().ReceiveWork().RunAll();
            ASSERT_EQ(server().Batches().HeldCount(), 0);
            const qsizetype joined = at(joiner);
            const qsizetype left = at(quitter);
            ASSERT_GE(joined, 0) << viewLines().join(u'\n').toStdString();
            ASSERT_GE(left, 0) << viewLines().join(u'\n').toStdString();
            inOrder += joined < left ? 1 : 0;
        }
        EXPECT_EQ(inOrder, Trials);
    }
}
