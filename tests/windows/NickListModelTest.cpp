// The nick list model against a plain sorted list: random joins, rank
// changes and removals across many blocks keep the rows in rank order, one
// row per nick, and every nick's row where the reference has it. Rows hold
// the channel's member records, so a row must stay sound when its record
// leaves the channel or the channel's list goes away.
#include <QLocale>
#include <QRandomGenerator>
#include <gtest/gtest.h>
#include <map>
#include <memory>

#include "servers/QtPrinters.h"
#include "windows/NickListModel.h"
#include "windows/NickRank.h"
#include "windows/colUserList.h"

namespace {
// The member under the nick, added when missing.
colUserList::Record member(colUserList &members, const QString &nick, const QString &ident = QString(),
                           const QString &host = QString())
{
    if (clsUser *u = members.AddNew(nick)) {
        u->Nick_Name = nick;
        u->setAddress(ident, host);
    }
    return members.Item(nick);
}

// The row text as the channel window gives it.
QString rowText(const clsUser &u, bool sorted = true) { return NickRank::RowText(u, {}, sorted); }
const NickListModel::RowText sortedText = [](const clsUser &u) { return rowText(u); };
} // namespace

TEST(NickListModel, StaysInRankOrderThroughRandomChanges)
{
    for (const bool sorted : {true, false}) {
        SCOPED_TRACE(sorted ? "sorted" : "join order");
        colUserList members;
        NickListModel model;
        model.Rebuild(members, sorted, [&](const clsUser &u) { return rowText(u, sorted); });
        QRandomGenerator random(7);
        // Reference: nick -> (row text, order of adding).
        std::map<QString, std::pair<QString, int>> reference;
        int added = 0;
        for (int step = 0; step < 6000; ++step) {
            const QString nick = QStringLiteral("Nick%1").arg(random.bounded(2500));
            if (random.bounded(4) == 0) {
                const clsUser *gone = members.Find(nick.toUpper());
                EXPECT_EQ(gone && model.RemoveMember(*gone), reference.erase(nick) > 0);
                members.Remove(nick);
                continue;
            }
            // A rank change replaces the row, as the channel does.
            const colUserList::Record u = member(members, nick);
            const int rank = int(random.bounded(4));
            u->Opped = rank == 0;
            u->Voiced = rank == 1;
            u->HalfOpped = rank == 2;
            model.AddRow(u, rowText(*u, sorted));
            const QString prefix = !sorted ? QString() : rank == 0 ? QStringLiteral("@ ") : rank == 1 ? QStringLiteral("+ ") : rank == 2 ? QStringLiteral("% ") : QString();
            reference[nick] = {prefix + nick, ++added};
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

// Within a rank the rows follow the locale's order, letter case aside: in
// English, symbols before letters and an accented letter beside its plain
// one, where the order of character codes puts "|bob" and an accented
// "emile" after "Zed". Added one by one or rebuilt at once, the order is the
// same.
TEST(NickListModel, WithinARankTheLocalesOrderIgnoringCase)
{
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const QStringList expected{QStringLiteral("@ zoe"),  QStringLiteral("+ _x"),   QStringLiteral("_al"),
                               QStringLiteral("[x]"),    QStringLiteral("|bob"),   QStringLiteral("alice"),
                               QStringLiteral("Bob"),    QStringLiteral("\u00e9mile"), QStringLiteral("Zed")};
    colUserList members;
    for (const char16_t *nick : {u"Zed", u"|bob", u"\u00e9mile", u"Bob", u"_al", u"alice", u"[x]", u"zoe", u"_x"})
        member(members, QString::fromUtf16(nick));
    members.Item(QStringLiteral("zoe"))->Opped = true;
    members.Item(QStringLiteral("_x"))->Voiced = true;
    const auto rows = [](const NickListModel &model) {
        QStringList out;
        for (int r = 0; r < model.rowCount(); ++r)
            out << model.Text(r);
        return out;
    };
    {
        NickListModel model;
        model.Rebuild(colUserList(), true, sortedText);
        for (const colUserList::Record &u : members)
            model.AddRow(u, rowText(*u));
        EXPECT_EQ(rows(model), expected);
    }
    {
        NickListModel model;
        model.Rebuild(members, true, sortedText);
        EXPECT_EQ(rows(model), expected);
    }
    QLocale::setDefault(previous);
}

// Each rebuild replaces the whole list, also when it refills rows the list
// before it left behind: lists of other sizes (more than are kept between
// rebuilds too), a nick twice in one list, a clear in between, and single
// changes after a rebuild.
TEST(NickListModel, EachRebuildHoldsExactlyItsOwnRows)
{
    const struct {
        const char *stem;
        int count;
        bool clearFirst;
    } steps[] = {{"a", 500, false}, {"b", 300, false}, {"c", 2600, false}, {"d", 40, true}, {"a", 700, false}};
    NickListModel model;
    QString previousStem;
    std::unique_ptr<colUserList> members;
    for (const auto &step : steps) {
        const QString stem = QString::fromLatin1(step.stem);
        SCOPED_TRACE(stem.toStdString() + " x " + std::to_string(step.count));
        if (step.clearFirst)
            model.Clear();
        members = std::make_unique<colUserList>();
        for (int i = 0; i < step.count; ++i)
            member(*members, stem + QString::number(i), stem, QStringLiteral("host"))->Opped = i % 3 == 0;
        // An unkeyed record of a listed nick keeps the one row.
        members->AddNew(QString())->Nick_Name = stem + QStringLiteral("0");
        model.Rebuild(*members, true, sortedText);
        ASSERT_EQ(model.rowCount(), step.count);
        for (int i = 0; i < step.count; ++i) {
            const QString nick = stem + QString::number(i);
            const int row = model.RowOf(nick);
            ASSERT_GE(row, 0) << nick.toStdString();
            EXPECT_EQ(model.Text(row), (i % 3 == 0 ? QStringLiteral("@ ") : QString()) + nick);
            EXPECT_EQ(model.Host(row), stem + QStringLiteral("@host"));
        }
        if (!previousStem.isEmpty() && previousStem != stem) {
            EXPECT_FALSE(model.HasRow(previousStem + QStringLiteral("1")));
        }
        previousStem = stem;
    }
    // Single changes after a rebuild go on from the rebuilt list.
    member(*members, QStringLiteral("zed"))->Opped = true;
    model.AddRow(members->Item(QStringLiteral("zed")), QStringLiteral("@ zed"));
    ASSERT_EQ(model.rowCount(), 701);
    EXPECT_EQ(model.Text(model.RowOf(QStringLiteral("zed"))), QStringLiteral("@ zed"));
    EXPECT_EQ(model.RowOf(QStringLiteral("zed")), 234); // after the 234 operators a0, a3 .. a699
    EXPECT_TRUE(model.RemoveMember(*members->Find(QStringLiteral("a5"))));
    EXPECT_EQ(model.rowCount(), 700);
    EXPECT_FALSE(model.HasRow(QStringLiteral("a5")));
}

// A row shows its member's address, away state and bold as they are when
// drawn, keeps its place and text until it is replaced, and stays readable
// when its member leaves the channel or the channel's list is gone.
TEST(NickListModel, ARowReadsItsMemberAndOutlivesIt)
{
    auto members = std::make_unique<colUserList>();
    member(*members, QStringLiteral("ann"), QStringLiteral("a"), QStringLiteral("a.host"));
    member(*members, QStringLiteral("bob"));
    member(*members, QStringLiteral("cy"), QStringLiteral("c"), QStringLiteral("c.host"))->Opped = true;
    NickListModel model;
    model.Rebuild(*members, true, sortedText);
    ASSERT_EQ(model.rowCount(), 3);
    EXPECT_EQ(model.Text(0), QStringLiteral("@ cy"));
    EXPECT_EQ(model.Host(model.RowOf(QStringLiteral("bob"))), QString()); // no ident known

    colUserList::Record bob = members->Item(QStringLiteral("bob"));
    bob->setAddress(QStringLiteral("b"), QStringLiteral("b.host"));
    bob->Away = true;
    bob->ISIRCOP = true;
    const int row = model.RowOf(QStringLiteral("bob"));
    EXPECT_EQ(model.Host(row), QStringLiteral("b@b.host"));
    EXPECT_TRUE(model.Away(row));
    EXPECT_TRUE(model.Bold(row));
    EXPECT_EQ(model.data(model.index(row, NickListModel::HostColumn)).toString(), QStringLiteral("b@b.host"));
    bob = nullptr;

    // A rank given without the row replaced moves nothing; the replacement does.
    colUserList::Record ann = members->Item(QStringLiteral("ann"));
    ann->Opped = true;
    EXPECT_EQ(model.RowOf(QStringLiteral("ann")), 1);
    EXPECT_EQ(model.Text(1), QStringLiteral("ann"));
    model.AddRow(ann, rowText(*ann));
    EXPECT_EQ(model.RowOf(QStringLiteral("ann")), 0);
    EXPECT_EQ(model.Text(0), QStringLiteral("@ ann"));
    ann = nullptr;

    // The member leaves first, then the whole list goes (a channel closed
    // while its list is in front): the rows still read their records.
    const colUserList::Record cy = members->Item(QStringLiteral("cy"));
    members->Remove(QStringLiteral("cy"));
    members.reset();
    ASSERT_EQ(model.rowCount(), 3);
    EXPECT_EQ(model.Host(model.RowOf(QStringLiteral("cy"))), QStringLiteral("c@c.host"));
    EXPECT_EQ(model.data(model.index(2, NickListModel::NicknameColumn)).toString(), QStringLiteral("bob"));
    EXPECT_TRUE(model.RemoveMember(*cy));
    EXPECT_FALSE(model.RemoveMember(*cy));
    EXPECT_EQ(model.rowCount(), 2);
    model.Clear();
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_FALSE(model.HasRow(QStringLiteral("ann")));
}

// A member's row is found through its record, and only a row that holds
// that very record counts: not once the row was taken out, nor in a list
// that shows another channel's member of the same nick, nor when another
// list shows the record.
TEST(NickListModel, ARecordFindsOnlyItsOwnRow)
{
    colUserList first, second;
    for (int i = 0; i < 600; ++i) {
        member(first, QStringLiteral("n%1").arg(i));
        member(second, QStringLiteral("n%1").arg(i));
    }
    NickListModel model;
    model.Rebuild(first, true, sortedText);
    const colUserList::Record gone = first.Item(QStringLiteral("n5"));
    EXPECT_TRUE(model.RemoveMember(*gone));
    model.AddRow(member(first, QStringLiteral("late")), QStringLiteral("late"));
    EXPECT_FALSE(model.RemoveMember(*gone));
    EXPECT_EQ(model.rowCount(), 600);
    EXPECT_GE(model.RowOf(QStringLiteral("late")), 0);

    model.Rebuild(second, true, sortedText);
    for (int i = 0; i < 600; i += 7)
        EXPECT_FALSE(model.RemoveMember(*first.Find(QStringLiteral("n%1").arg(i))));
    EXPECT_EQ(model.rowCount(), 600);
    EXPECT_TRUE(model.RemoveMember(*second.Find(QStringLiteral("N7"))));
    EXPECT_EQ(model.RowOf(QStringLiteral("n7")), -1);
    EXPECT_EQ(model.rowCount(), 599);

    // Records another list shows now carry that list's places.
    NickListModel other;
    other.Rebuild(first, true, sortedText);
    for (int i = 0; i < 600; i += 7)
        EXPECT_FALSE(model.RemoveMember(*first.Find(QStringLiteral("n%1").arg(i))));
    EXPECT_EQ(model.rowCount(), 599);
    EXPECT_TRUE(other.RemoveMember(*first.Find(QStringLiteral("n14"))));
    EXPECT_EQ(other.rowCount(), 600); // 601 with "late"
}
