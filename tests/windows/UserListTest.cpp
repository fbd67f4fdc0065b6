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
