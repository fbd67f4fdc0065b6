// A channel's member records: keyed by nick ignoring letter case (no IRC
// case mapping), in the order added.
#include <gtest/gtest.h>

#include "core/ErrorLog.h"
#include "servers/QtPrinters.h"
#include "windows/colUserList.h"

namespace {
void add(colUserList &list, const char *nick)
{
    clsUser &u = list.Add(QString::fromLatin1(nick));
    u.Nick_Name = QString::fromLatin1(nick);
}
QStringList order(const colUserList &list)
{
    QStringList out;
    for (int i = 1; i <= list.Count(); ++i)
        out << list.ItemNumber(i)->Nick_Name;
    return out;
}
} // namespace

TEST(UserList, KeysIgnoreLetterCaseOnly)
{
    colUserList list;
    for (const char *n : {"alice", "[bob]", "carol"})
        add(list, n);
    EXPECT_TRUE(list.ItemExists(QStringLiteral("ALICE")));
    EXPECT_FALSE(list.ItemExistsCase(QStringLiteral("Alice")));
    EXPECT_TRUE(list.ItemExistsCase(QStringLiteral("alice")));
    EXPECT_FALSE(list.ItemExists(QStringLiteral("{bob}"))) << "no IRC case mapping";
    EXPECT_EQ(list.Find(QStringLiteral("CAROL"))->Nick_Name, QStringLiteral("carol"));
    EXPECT_EQ(list.Item(QStringLiteral("nobody")), nullptr);

    try {
        list.Add(QStringLiteral("Alice"));
        ADD_FAILURE() << "a held key must be refused";
    } catch (const RuntimeError &e) {
        EXPECT_EQ(e.number(), 457);
    }
    EXPECT_EQ(list.Count(), 3);

    list.Remove(QStringLiteral("nobody"));
    list.Remove(QStringLiteral("ALICE"));
    add(list, "alice");
    EXPECT_EQ(order(list), (QStringList{QStringLiteral("[bob]"), QStringLiteral("carol"), QStringLiteral("alice")}));
    EXPECT_EQ(list.ItemNumber(0), nullptr);
    EXPECT_EQ(list.ItemNumber(4), nullptr);
}

TEST(UserList, LetterCaseFoldsBeyondAscii)
{
    struct Case {
        const char16_t *added;
        const char16_t *asked;
        bool same;
    };
    const Case cases[] = {
        {u"Ärger", u"äRGER", true},
        {u"ΣΑΣ", u"σας", true}, // final sigma folds as sigma does
        {u"\U00010400x", u"\U00010428X", true}, // a letter beyond the first plane
        {u"straße", u"STRASSE", false},       // no letter becomes two
        {u"a", u"a ", false},
        {u"é", u"e", false},
    };
    for (const Case &c : cases) {
        colUserList list;
        list.Add(QString::fromUtf16(c.added));
        EXPECT_EQ(list.ItemExists(QString::fromUtf16(c.asked)), c.same)
            << QString::fromUtf16(c.added).toStdString() << " / " << QString::fromUtf16(c.asked).toStdString();
    }
}

// Thousands of members, most of them leaving in an order unlike the order of
// joining: every one still there is found under its nick in any letter
// case, none that left is, and the order stays the order of adding.
TEST(UserList, ManyRemovalsKeepEveryLookupAndTheOrder)
{
    colUserList list;
    constexpr int N = 5000;
    const auto nick = [](int i) { return QStringLiteral("Nick%1").arg(i); };
    for (int i = 0; i < N; ++i)
        add(list, nick(i).toLatin1().constData());
    const auto stays = [](int i) { return i % 5 == 0; };
    for (int i = N - 1; i >= 0; i -= 2)
        if (!stays(i))
            list.Remove(nick(i).toUpper());
    for (int i = 0; i < N; i += 2)
        if (!stays(i))
            list.Remove(nick(i));
    QStringList expected;
    for (int i = 0; i < N; ++i) {
        EXPECT_EQ(list.ItemExists(nick(i).toLower()), stays(i)) << i;
        if (stays(i))
            expected << nick(i);
    }
    EXPECT_EQ(list.Count(), expected.size());
    QStringList walked;
    for (const auto &u : list)
        walked << u->Nick_Name;
    EXPECT_EQ(walked, expected);
    // Back again, at the end.
    int lastBack = -1;
    for (int i = 0; i < N; ++i) {
        if (!stays(i)) {
            add(list, nick(i).toLatin1().constData());
            lastBack = i;
        }
    }
    EXPECT_EQ(list.Count(), N);
    EXPECT_EQ(list.ItemNumber(N)->Nick_Name, nick(lastBack));
    EXPECT_EQ(list.ItemNumber(int(expected.size()) + 1)->Nick_Name, nick(1));
}

// A record a caller holds outlives its removal and the list itself.
TEST(UserList, AHeldRecordOutlivesTheList)
{
    colUserList::Record held;
    {
        colUserList list;
        add(list, "alice");
        add(list, "bob");
        held = list.Item(QStringLiteral("ALICE"));
        list.Remove(QStringLiteral("alice"));
        EXPECT_FALSE(list.ItemExists(QStringLiteral("alice")));
        EXPECT_EQ(list.ItemNumber(1)->Nick_Name, QStringLiteral("bob"));
        held->Voiced = true;
        const colUserList::Record bob = list.Item(QStringLiteral("bob"));
        list.Remove(QStringLiteral("bob"));
        EXPECT_EQ(bob->Nick_Name, QStringLiteral("bob"));
    }
    ASSERT_TRUE(held);
    EXPECT_EQ(held->Nick_Name, QStringLiteral("alice"));
    EXPECT_TRUE(held->Voiced);
}
