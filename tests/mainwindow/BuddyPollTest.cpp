// ISON lines from an entry's buddy list, split so no line passes 512 bytes.
#include <gtest/gtest.h>

#include "mainwindow/BuddyPoll.h"
#include "servers/clsServerSetting.h"

namespace {

clsServerSetting entryWith(const QList<QPair<QString, bool>> &buddies, bool enabled = true)
{
    clsServerSetting e;
    e.setEnableBuddyList(enabled);
    for (int i = 0; i < buddies.size(); ++i) {
        e.setBuddyListNick(i, buddies[i].first);
        e.setBuddyListEnabled(i, buddies[i].second);
    }
    return e;
}

} // namespace

TEST(BuddyPoll, EnabledBuddiesInOrder)
{
    EXPECT_EQ(BuildIsonLines(entryWith({{"alice", true}, {"bob", false}, {"carol", true}})),
              QStringList{"ISON alice carol"});
    // As stored: no lower-casing, duplicates kept.
    EXPECT_EQ(BuildIsonLines(entryWith({{"Dave", true}, {"Dave", true}})), QStringList{"ISON Dave Dave"});
    EXPECT_TRUE(BuildIsonLines(entryWith({{"bob", false}})).isEmpty());
    EXPECT_TRUE(BuildIsonLines(entryWith({{"alice", true}}, false)).isEmpty());
    EXPECT_TRUE(BuildIsonLines(entryWith({})).isEmpty());
}

TEST(BuddyPoll, ManyBuddiesAreSplitUnder512Bytes)
{
    QStringList nicks;
    for (int i = 0; i < 300; ++i)
        nicks << QStringLiteral("buddy%1_%2").arg(i).arg(QString(6, QChar(0x00E9))); // multi-byte letters
    const QStringList lines = BuildIsonLines(nicks);
    ASSERT_GT(lines.size(), 1);
    QStringList back;
    for (const QString &line : lines) {
        EXPECT_LE(line.toUtf8().size() + 2, 512) << line.toStdString();
        ASSERT_TRUE(line.startsWith("ISON "));
        back << line.mid(5).split(' ');
        // Each line is full: the next nick would not have fitted.
    }
    EXPECT_EQ(back, nicks);
    for (int i = 0; i + 1 < lines.size(); ++i) {
        const QString next = lines[i + 1].mid(5).section(' ', 0, 0);
        EXPECT_GT(lines[i].toUtf8().size() + 1 + next.toUtf8().size() + 2, 512);
    }
    // A line that just fits is not split.
    const QString exact(510 - 5, QLatin1Char('n'));
    EXPECT_EQ(BuildIsonLines(QStringList{exact}), QStringList{"ISON " + exact});
    EXPECT_TRUE(BuildIsonLines(QStringList{exact + "x"}).isEmpty());
}
