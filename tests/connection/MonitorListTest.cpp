// The buddies a server watches (MONITOR): which lines follow the buddy list
// within the server's limit and line length, and that replies never widen
// the list beyond what this side asked for.
#include <gtest/gtest.h>

#include "connection/server/MonitorList.h"

namespace {
const CaseMapping MonitorRfc = CaseMapping::Rfc1459;

QStringList monitorNicks(int n, const QString &stem = QStringLiteral("buddy"))
{
    QStringList out;
    for (int i = 0; i < n; ++i)
        out << stem + QString::number(i);
    return out;
}
} // namespace

TEST(MonitorList, FollowsTheListWithinTheLimit)
{
    struct Case {
        const char *name;
        int limit;
        QStringList before; // wanted at the first sync
        QStringList after;  // wanted at the second
        QStringList first;
        QStringList second;
    };
    const QList<Case> cases = {
        {"no limit", 0, {"alice", "bob"}, {"alice", "bob"}, {"MONITOR + alice,bob"}, {}},
        {"the first ones win", 2, {"alice", "bob", "carol"}, {"alice", "bob", "carol"}, {"MONITOR + alice,bob"}, {}},
        {"a removal makes room", 2, {"alice", "bob", "carol"}, {"bob", "carol"},
         {"MONITOR + alice,bob"}, {"MONITOR - alice", "MONITOR + carol"}},
        {"an addition", 0, {"alice"}, {"alice", "dave"}, {"MONITOR + alice"}, {"MONITOR + dave"}},
        {"the list switched off", 0, {"alice", "bob"}, {}, {"MONITOR + alice,bob"}, {"MONITOR - alice,bob"}},
        // The server compares names under its case mapping: one nick.
        {"the same nick twice", 0, {"Ali[ce", "ali{ce"}, {"ALI{CE"}, {"MONITOR + Ali[ce"}, {}},
        // A nick that would split the target list is not sent.
        {"nicks that break the list", 0, {"a,b", "", ":x", "c d", "eve"}, {"eve"}, {"MONITOR + eve"}, {}},
    };
    for (const Case &c : cases) {
        MonitorList m;
        m.setOffered(c.limit);
        EXPECT_EQ(m.Sync(c.before, MonitorRfc), c.first) << c.name;
        EXPECT_EQ(m.Sync(c.after, MonitorRfc), c.second) << c.name;
        EXPECT_LE(m.Count(), c.limit > 0 ? c.limit : int(c.after.size())) << c.name;
    }
}

TEST(MonitorList, NothingWithoutTheServersOfferAndAfterAClose)
{
    MonitorList m;
    EXPECT_TRUE(m.Sync({"alice"}, MonitorRfc).isEmpty());
    EXPECT_FALSE(m.IsMonitored(u"alice", MonitorRfc));
    m.setOffered(5);
    EXPECT_EQ(m.Sync({"alice"}, MonitorRfc), QStringList{"MONITOR + alice"});
    EXPECT_TRUE(m.IsMonitored(u"ALICE", MonitorRfc));
    m.Reset();
    EXPECT_FALSE(m.Offered());
    EXPECT_FALSE(m.IsMonitored(u"alice", MonitorRfc));
    // The next connection asks again.
    m.setOffered(5);
    EXPECT_EQ(m.Sync({"alice"}, MonitorRfc), QStringList{"MONITOR + alice"});
}

TEST(MonitorList, LinesStayWithinTheLineAndTheServersTargetCount)
{
    MonitorList m;
    m.setOffered(0);
    const QStringList wanted = monitorNicks(200, QStringLiteral("buddy_with_a_long_nick_"));
    const QStringList lines = m.Sync(wanted, MonitorRfc);
    ASSERT_GT(lines.size(), 1);
    QStringList back;
    for (const QString &line : lines) {
        EXPECT_LE(line.toUtf8().size() + 2, 512) << line.toStdString();
        ASSERT_TRUE(line.startsWith(QLatin1String("MONITOR + ")));
        back += line.mid(10).split(QLatin1Char(','));
    }
    EXPECT_EQ(back, wanted);

    MonitorList few;
    few.setOffered(0);
    EXPECT_EQ(few.Sync(monitorNicks(5), MonitorRfc, 2),
              (QStringList{"MONITOR + buddy0,buddy1", "MONITOR + buddy2,buddy3", "MONITOR + buddy4"}));
}

// Only a nick that went out whole in a MONITOR line is counted as watched:
// one a line would cut (CR, LF, NUL) or one too long for a line stays with
// the poll, and takes none of the server's places.
TEST(MonitorList, OnlyNicksSentAreCounted)
{
    const QString tooLong = QString(600, u'n');
    const QString cut = QStringLiteral("evil\r\nQUIT");
    const QStringList wanted{QStringLiteral("alice"), cut, tooLong, QStringLiteral("nul") + QChar(0) + QStringLiteral("x"),
                             QStringLiteral("bob"), QStringLiteral("carol")};
    MonitorList m;
    m.setOffered(2);
    const QStringList lines = m.Sync(wanted, MonitorRfc);
    EXPECT_EQ(lines, QStringList{"MONITOR + alice,bob"});
    EXPECT_EQ(m.Count(), 2);
    for (const QString &nick : {cut, tooLong, QStringLiteral("carol")})
        EXPECT_FALSE(m.IsMonitored(nick, MonitorRfc)) << nick.left(20).toStdString();
    // Every nick counted is one some line named.
    QStringList sent;
    for (const QString &line : lines)
        sent += line.mid(10).split(QLatin1Char(','));
    EXPECT_EQ(sent.size(), m.Count());
}

TEST(MonitorList, RepliesOnlyNameWhatWasAskedFor)
{
    MonitorList m;
    m.setOffered(0);
    m.Sync({"alice", "Bob[1]"}, MonitorRfc);
    EXPECT_EQ(m.Watched(u"ALICE!a@host,mallory!m@host,bob{1}!b@h,,!x@y", MonitorRfc), (QStringList{"ALICE", "bob{1}"}));
    EXPECT_TRUE(m.Watched(u"mallory,trent", MonitorRfc).isEmpty());

    // A flood of refusals for nicks never asked for changes nothing.
    QString hostile;
    for (const QString &n : monitorNicks(5000, QStringLiteral("x")))
        hostile += n + QLatin1Char(',');
    m.Refused(hostile, MonitorRfc);
    EXPECT_EQ(m.Count(), 2);
    EXPECT_TRUE(m.Watched(hostile, MonitorRfc).isEmpty());
}

TEST(MonitorList, AFullListLeavesTheRefusedToThePollUntilRoomIsMade)
{
    MonitorList m;
    m.setOffered(0);
    const QStringList wanted{"alice", "bob", "carol"};
    m.Sync(wanted, MonitorRfc);
    m.Refused(u"bob,carol", MonitorRfc);
    EXPECT_TRUE(m.IsMonitored(u"alice", MonitorRfc));
    EXPECT_FALSE(m.IsMonitored(u"bob", MonitorRfc));
    // Not asked again while nothing changed, nor is a new buddy.
    EXPECT_TRUE(m.Sync(wanted, MonitorRfc).isEmpty());
    EXPECT_TRUE(m.Sync(wanted + QStringList{"dave"}, MonitorRfc).isEmpty());
    // A removal may have made room.
    EXPECT_EQ(m.Sync({"bob", "carol"}, MonitorRfc), (QStringList{"MONITOR - alice", "MONITOR + bob,carol"}));
}

// A server that lowers its limit once nicks are watched: the newest past it
// go to the poll, and the list never counts more than the limit.
TEST(MonitorList, ALoweredLimitLeavesTheNewestToThePoll)
{
    MonitorList m;
    m.setOffered(0);
    EXPECT_EQ(m.Sync(monitorNicks(6), MonitorRfc), QStringList{"MONITOR + buddy0,buddy1,buddy2,buddy3,buddy4,buddy5"});
    m.setOffered(3);
    EXPECT_EQ(m.Count(), 3);
    EXPECT_TRUE(m.IsMonitored(u"buddy2", MonitorRfc));
    EXPECT_FALSE(m.IsMonitored(u"buddy3", MonitorRfc));
    // Nothing more is added while the list is full.
    EXPECT_TRUE(m.Sync(monitorNicks(6), MonitorRfc).isEmpty());
    EXPECT_EQ(m.Count(), 3);
}
