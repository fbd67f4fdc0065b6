// The window-free rules of the server, private and CTCP handlers.
#include <gtest/gtest.h>

#include "handlers/ServerReplyRules.h"
#include "servers/QtPrinters.h"

// Checks the reply rules as plain functions: fixed input goes in and the returned text, verdict or
// index is compared, with no window or connection involved. Where time matters the caller passes
// it in, so bursts, pauses and long waits are played through without waiting. Only the CTCP limit
// carries state from one call to the next, which makes the order of the offers in its test
// significant.
TEST(ServerReplyRules, PongKeepsTheParametersAsReceived)
{
    struct Case {
        const char *ping;
        const char *pong;
    };
    // An empty pong stands for a line that is not a PING. The command must be the whole word, so
    // "PINGS :x" gives nothing, and a leading server prefix is left out of the answer. A bare
    // "PING" gives "PONG" with no trailing space.
    const Case cases[] = {
        {"PING :irc.test", "PONG :irc.test"},
        {"PING :xPINGy", "PONG :xPINGy"}, // a token holding PING stays intact
        {":irc.test PING :12345", "PONG :12345"},
        {"PING a b", "PONG a b"},
        {"PING", "PONG"},
        {"PINGS :x", ""},
        {"NOTICE x", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(PongLine(QString::fromLatin1(c.ping)), QString::fromLatin1(c.pong)) << c.ping;
}

TEST(ServerReplyRules, CtcpReplyFitsOneLine)
{
    // Character 1 is the CTCP delimiter. It has to close the reply as well as open it, even when
    // the body is cut.
    const QChar d(1);
    EXPECT_EQ(CtcpReplyLine(QStringLiteral("Ann"), QStringLiteral("PING 123 abc")),
              QStringLiteral("NOTICE Ann :") + d + QStringLiteral("PING 123 abc") + d);

    // Bodies past the line limit are cut at a character, never inside one.
    const QString wide = QString(300, QChar(0x00E9)) + QString::fromUtf8("\xF0\x9F\x98\x80").repeated(100);
    // The bodies use characters of one, two and four UTF-8 bytes, so the cut meets different
    // character widths. Each body is longer than a line may be.
    for (const QString &body : {QString(2000, QLatin1Char('x')), wide, QString::fromUtf8("\xF0\x9F\x98\x80").repeated(200)}) {
        const QString line = CtcpReplyLine(QStringLiteral("Ann"), QStringLiteral("PING ") + body);
        EXPECT_LE(line.toUtf8().size(), ServerLineBytes);
        // A character that does not fit is left out whole. The widest takes four bytes, so at most
        // three bytes of the line may stay unused.
        EXPECT_GT(line.toUtf8().size(), ServerLineBytes - 4);
        EXPECT_TRUE(line.endsWith(d));
        EXPECT_FALSE(line.contains(QChar(QChar::ReplacementCharacter)));
        // The last position is the delimiter, so the one before it is the end of the body. A high
        // surrogate there would be half of a pair.
        EXPECT_FALSE(line.at(line.size() - 2).isHighSurrogate());
    }
}

TEST(ServerReplyRules, TimeBody)
{
    const QDateTime when(QDate(2005, 1, 15), QTime(14, 5, 9));
    // Month before day, 24-hour clock, and single digits padded: 5 minutes and 9 seconds become
    // "05:09".
    EXPECT_EQ(CtcpTimeBody(when), QStringLiteral("TIME 01-15-2005 14:05:09"));
}

TEST(ServerReplyRules, CtcpLimitAnswersABurstThenOnePerInterval)
{
    using V = CtcpReplyLimit::Verdict;
    // A new limit starts full, so the whole burst is answered at one and the same moment.
    CtcpReplyLimit limit;
    qint64 t = 1'000'000;
    for (int i = 0; i < CtcpReplyLimit::Burst; ++i)
        EXPECT_EQ(limit.Offer(t), V::Answer) << i;
    EXPECT_EQ(limit.Offer(t), V::DropAndSay);
    // Only the first drop of a flood is announced. Later ones stay quiet until an answer has been
    // given in between.
    EXPECT_EQ(limit.Offer(t + 10), V::DropQuietly);
    EXPECT_EQ(limit.Offer(t + 100), V::DropQuietly);
    // Counted from the burst itself. The offers dropped at 10 and 100 ms neither use up the coming
    // answer nor push it back, and one interval earns exactly one.
    t += CtcpReplyLimit::RefillMs;
    EXPECT_EQ(limit.Offer(t), V::Answer);
    EXPECT_EQ(limit.Offer(t), V::DropAndSay) << "a new flood is announced again";
    // A quiet minute fills the bucket back up to the burst, not beyond.
    t += 60'000;
    for (int i = 0; i < CtcpReplyLimit::Burst; ++i)
        EXPECT_EQ(limit.Offer(t), V::Answer) << i;
    EXPECT_EQ(limit.Offer(t), V::DropAndSay);
}

TEST(ServerReplyRules, LagAndAutoAwayTexts)
{
    EXPECT_EQ(LagText(QStringLiteral("0.25secs")), QStringLiteral(" { Lag 0.25secs }"));
    EXPECT_EQ(AutoAwayLine(30 * 60000), QStringLiteral("/away Auto-Away after 30 minutes"));
    // Milliseconds become whole minutes, rounded down: 90,000 / 60,000 gives 1. The word "minutes"
    // does not change for one.
    EXPECT_EQ(AutoAwayLine(90 * 1000), QStringLiteral("/away Auto-Away after 1 minutes"));
}

TEST(ServerReplyRules, OwnModesFollowEachSign)
{
    struct Case {
        const char *before;
        const char *mode;
        const char *after;
    };
    // A sign holds for the letters after it until the next sign. "+i-w" on "w" adds i and removes
    // w, leaving "i"; "-x+x-" on "ix" removes x, adds it again and ignores the last sign. A letter
    // without a sign changes nothing, and a mode already set is not doubled.
    const Case cases[] = {
        {"", "+iw", "iw"},  {"iw", "-w", "i"},     {"i", "+i", "i"},    {"w", "+i-w", "i"},
        {"i", "-i+w", "w"}, {"", "+s +cC", "s"},   {"iw", "w", "iw"},   {"ix", "-x+x-", "ix"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ApplyOwnModes(QString::fromLatin1(c.before), ParseOwnModes(QString::fromLatin1(c.mode))),
                  QString::fromLatin1(c.after))
            << c.before << " " << c.mode;
    const QList<OwnModeStep> steps = ParseOwnModes(QStringLiteral("+i-w"));
    ASSERT_EQ(steps.size(), 2);
    EXPECT_TRUE(steps[0].on);
    EXPECT_FALSE(steps[1].on);
}

TEST(ServerReplyRules, TheLastMatchingHighlightWins)
{
    QList<TextHighlight> h(4);
    h[0].Text = QStringLiteral("pizza");
    h[1].Text = QStringLiteral("beer");
    h[2].Text = QStringLiteral(";beer");
    // An empty text is contained in every string, so it has to be skipped. Otherwise this last
    // entry would win every search, including the ones that expect -1.
    h[3].Text = QString();
    EXPECT_EQ(MatchingHighlight(h, QStringLiteral("pizza and beer")), 1);
    EXPECT_EQ(MatchingHighlight(h, QStringLiteral("pizza")), 0);
    EXPECT_EQ(MatchingHighlight(h, QStringLiteral("PIZZA")), -1) << "letter case counts";
    // The text contains entry 2 literally, yet the leading semicolon switches that entry off.
    // Entry 1, "beer", is also contained and gives the result.
    EXPECT_EQ(MatchingHighlight(h, QStringLiteral(";beer")), 1) << "a disabled entry never matches";
    EXPECT_EQ(MatchingHighlight(h, QStringLiteral("nothing")), -1);
}

TEST(ServerReplyRules, AwayReplySpacing)
{
    const qint64 now = 10'000'000'000LL; // past the 32-bit range
    EXPECT_TRUE(AwayReplyDue(0, now));
    EXPECT_FALSE(AwayReplyDue(now - 30'000, now));
    // Exactly one minute after the last reply is still too early; 61 seconds is enough. A last
    // time of 0 lies far enough back to be due at once.
    EXPECT_FALSE(AwayReplyDue(now - 60'000, now));
    EXPECT_TRUE(AwayReplyDue(now - 61'000, now));
}
