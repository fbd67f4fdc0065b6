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
