// The nick list model against a plain sorted list: random joins, rank
// changes and removals across many blocks keep the rows in rank order, one
// row per nick, and every nick's row where the reference has it.
#include <QRandomGenerator>
#include <gtest/gtest.h>
#include <map>

#include "servers/QtPrinters.h"
#include "windows/NickListModel.h"
#include "windows/NickRank.h"

TEST(NickListModel, StaysInRankOrderThroughRandomChanges)
{
    for (const bool sorted : {true, false}) {
        SCOPED_TRACE(sorted ? "sorted" : "join order");
        NickListModel model;
        model.Rebuild({}, sorted);
        QRandomGenerator random(7);
        // Reference: nick -> (row text, order of adding).
        std::map<QString, std::pair<QString, int>> reference;
        int added = 0;
        static const QString prefixes[] = {QStringLiteral("@ "), QStringLiteral("+ "), QStringLiteral("% "), QString()};
        for (int step = 0; step < 6000; ++step) {
            const QString nick = QStringLiteral("Nick%1").arg(random.bounded(2500));
            if (random.bounded(4) == 0) {
                EXPECT_EQ(model.RemoveNick(nick.toUpper()), reference.erase(nick) > 0);
                continue;
            }
            const QString text = prefixes[random.bounded(4)] + nick;
            model.AddRow({nick, text, QString(), 24, false});
            reference[nick] = {text, ++added};
        }
        std::vector<std::pair<QString, int>> expected;
        for (const auto &[nick, row] : reference)
            expected.push_back(row);
        std::sort(expected.begin(), expected.end(), [&](const auto &a, const auto &b) {
            if (!sorted)
                return a.second < b.second;
            const int ra = NickRank::RankOfText(a.first), rb = NickRank::RankOfText(b.first);
            if (ra != rb)
                return ra < rb;
            return a.first.compare(b.first, Qt::CaseInsensitive) < 0;
        });
        ASSERT_EQ(model.rowCount(), int(expected.size()));
        for (int r = 0; r < model.rowCount(); ++r) {
            ASSERT_EQ(model.Text(r), expected[size_t(r)].first) << r;
            const QString nick = model.Text(r).section(QLatin1Char(' '), -1);
            ASSERT_EQ(model.RowOf(nick.toLower()), r);
        }
    }
}

// Each rebuild replaces the whole list, also when it refills rows the list
// before it left behind: lists of other sizes (more than are kept between
// rebuilds too), a member twice in one list, a clear in between, and single
// changes after a rebuild.
TEST(NickListModel, EachRebuildHoldsExactlyItsOwnRows)
{
    const auto list = [](const QString &stem, int count, const QString &host) {
        std::vector<NickListModel::RowData> rows;
        for (int i = 0; i < count; ++i) {
            const QString nick = stem + QString::number(i);
            rows.push_back({nick, (i % 3 == 0 ? QStringLiteral("@ ") : QString()) + nick, host, 24 + i % 2, false});
        }
        return rows;
    };
    const struct {
        const char *stem;
        int count;
        bool clearFirst;
    } steps[] = {{"a", 500, false}, {"b", 300, false}, {"c", 2600, false}, {"d", 40, true}, {"a", 700, false}};
    NickListModel model;
    QString previousStem;
    for (const auto &step : steps) {
        const QString stem = QString::fromLatin1(step.stem);
        SCOPED_TRACE(stem.toStdString() + " x " + std::to_string(step.count));
        if (step.clearFirst)
            model.Clear();
        std::vector<NickListModel::RowData> rows = list(stem, step.count, stem + QStringLiteral("@host"));
        rows.push_back(rows.front()); // a member named twice keeps one row
        model.Rebuild(std::move(rows), true);
        ASSERT_EQ(model.rowCount(), step.count);
        for (int i = 0; i < step.count; ++i) {
            const QString nick = stem + QString::number(i);
            const int row = model.RowOf(nick);
            ASSERT_GE(row, 0) << nick.toStdString();
            EXPECT_EQ(model.Text(row).section(QLatin1Char(' '), -1), nick);
            EXPECT_EQ(model.Host(row), stem + QStringLiteral("@host"));
            EXPECT_EQ(model.ColorSlot(row), 24 + i % 2);
        }
        if (!previousStem.isEmpty() && previousStem != stem) {
            EXPECT_FALSE(model.HasRow(previousStem + QStringLiteral("1")));
        }
        previousStem = stem;
    }
    // Single changes after a rebuild go on from the rebuilt list.
    model.AddRow({QStringLiteral("zed"), QStringLiteral("@ zed"), QString(), 24, false});
    ASSERT_EQ(model.rowCount(), 701);
    EXPECT_EQ(model.Text(model.RowOf(QStringLiteral("zed"))), QStringLiteral("@ zed"));
    EXPECT_TRUE(model.RemoveNick(QStringLiteral("a5")));
    EXPECT_EQ(model.rowCount(), 700);
    EXPECT_FALSE(model.HasRow(QStringLiteral("a5")));
}
