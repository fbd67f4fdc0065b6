/*
 * Exercises the in-memory server record and the collection that keeps such records under 16-bit
 * number keys. The record tests store through the indexed list setters and read back through the
 * getters, with ignoreItems flattening the ignore list so that one comparison covers text, flags
 * and order. The collection tests add, look up, enumerate and remove records by key, and check
 * which keys count as favourites. Each test builds its own objects, so nothing carries over
 * between tests and they can run in any order.
 */
#include <gtest/gtest.h>

#include "QtPrinters.h"
#include "core/ErrorLog.h"
#include "servers/clsServerSetting.h"
#include "servers/colServerSetting.h"

namespace {

// Writes each ignore entry as its text followed by "+" for enabled or "-" for disabled, so ("a",
// false) becomes "a-".
QStringList ignoreItems(const clsServerSetting &s)
{
    QStringList out;
    // The count getters return the highest index, not the number of entries, hence the <=. An
    // empty list reports -1 and the loop body never runs.
    for (int i = 0; i <= s.IgnoreListCount(); ++i)
        out << s.IgnoreListItem(i) + (s.IgnoreListEnabled(i) ? "+" : "-");
    return out;
}

TEST(ServerSetting, NewRecordIsEmpty)
{
    clsServerSetting s;
    EXPECT_EQ(s.IgnoreListCount(), -1);
    EXPECT_EQ(s.AutoJoinListCount(), -1);
    EXPECT_EQ(s.AutoPerformListCount(), -1);
    EXPECT_EQ(s.BuddyListCount(), -1);
    EXPECT_EQ(s.AutoDCCListCount(), -1);
    EXPECT_EQ(s.IgnoreListItem(0), "");
    EXPECT_FALSE(s.IgnoreListEnabled(0));
    EXPECT_EQ(s.ServerPort(), 0);
    EXPECT_FALSE(s.SetModeI());
    EXPECT_EQ(s.Server_Name(), "");
}

TEST(ServerSetting, StoreRules)
{
    // The first store into an empty list lands at 0, whatever the index.
    clsServerSetting s;
    s.setAutoJoinListItem(3, "#a");
    EXPECT_EQ(s.AutoJoinListCount(), 0);
    EXPECT_EQ(s.AutoJoinListItem(0), "#a");
    EXPECT_EQ(s.AutoJoinListItem(3), "");

    // Past the end the list grows, the gap holding "" and false.
    s.setBuddyListNick(0, "bob");
    s.setBuddyListEnabled(2, true);
    EXPECT_EQ(s.BuddyListCount(), 2);
    EXPECT_EQ(s.BuddyListNick(0), "bob");
    EXPECT_EQ(s.BuddyListNick(1), "");
    EXPECT_FALSE(s.BuddyListEnabled(1));
    EXPECT_FALSE(s.BuddyListIsOnline(1));
    EXPECT_FALSE(s.BuddyListMarkedOn(1));
    EXPECT_TRUE(s.BuddyListEnabled(2));

    // A negative index on a non-empty list is dropped; reads outside give "".
    s.setIgnoreListItem(0, "a");
    s.setIgnoreListItem(1, "b");
    s.setIgnoreListItem(-1, "x");
    EXPECT_EQ(ignoreItems(s), QStringList({"a-", "b-"}));
    EXPECT_EQ(s.IgnoreListItem(-1), "");
    EXPECT_EQ(s.IgnoreListItem(2), "");

    // A negative index on an empty list still creates entry 0.
    s.setAutoDCCListEnabled(-4, true);
    EXPECT_EQ(s.AutoDCCListCount(), 0);
    EXPECT_TRUE(s.AutoDCCListEnabled(0));

    // Index 32767, the highest a 16-bit index reaches, is stored; nothing
    // past it is.
    s.setAutoPerformListItem(0, "/a");
    // The count staying at 0 shows that the store is dropped, neither clamped to the end nor
    // wrapped to a negative index.
    s.setAutoPerformListItem(32768, "/far");
    EXPECT_EQ(s.AutoPerformListCount(), 0);
    // The list holds one entry here, so this store also creates the 32766 empty entries at 1 to
    // 32766.
    s.setAutoPerformListItem(32767, "/last");
    EXPECT_EQ(s.AutoPerformListCount(), 32767);
    EXPECT_EQ(s.AutoPerformListItem(32767), "/last");

    // The flag is set first so that the read after clearing proves it goes away together with its
    // entry.
    s.setBuddyListIsOnline(0, true);
    s.ClearBuddyList();
    EXPECT_EQ(s.BuddyListCount(), -1);
    EXPECT_FALSE(s.BuddyListIsOnline(0));
}

TEST(ServerSetting, RemoveFromIgnore)
{
    // One removal: the entries stored first, the mask passed in, and what ignoreItems must return
    // afterwards.
    struct Case {
        const char *name;
        QList<SettingListEntry> before;
        QString mask;
        QStringList after;
    };
    const QList<Case> cases = {
        {"case-insensitive match and empty items go, order and flags stay",
         {{"bob", false}, {"carl", true}, {"", true}, {"BOB", true}, {"dave", false}},
         "Bob",
         {"carl+", "dave-"}},
        {"single match", {{"x", true}}, "x", {}},
        {"no match", {{"y", true}}, "x", {"y+"}},
        {"single empty item", {{"", true}}, "x", {}},
        {"match and empty item", {{"x", true}, {"", false}}, "x", {}},
        {"whole text, no pattern", {{"*!*@host", true}, {"a!b@host", true}}, "*!*@HOST", {"a!b@host+"}},
        {"timed entry removed by its own text",
         {{clsServerSetting::TimedIgnoreItem("pest"), true}, {"pest", true}},
         clsServerSetting::TimedIgnoreItem("pest"),
         {"pest+"}},
        {"empty list", {}, "x", {}},
    };
    for (const Case &c : cases) {
        clsServerSetting s;
        for (int i = 0; i < c.before.size(); ++i) {
            // The text goes in before the flag. At i = 0 it creates the entry that the flag then
            // lands on.
            s.setIgnoreListItem(i, c.before[i].Item);
            s.setIgnoreListEnabled(i, c.before[i].Enabled);
        }
        s.RemoveFromIgnore(c.mask);
        EXPECT_EQ(ignoreItems(s), c.after) << c.name;
        // Two entries left give a count of 1, none left gives -1.
        EXPECT_EQ(s.IgnoreListCount(), c.after.size() - 1) << c.name;
    }
}

TEST(ServerSetting, TimedIgnoreMarker)
{
    const QString item = clsServerSetting::TimedIgnoreItem("*!*@spam.example");
    // The mark is a single leading character U+00FF. IgnoreMask strips it and returns unmarked
    // text unchanged.
    EXPECT_EQ(item.at(0).unicode(), 0xFF);
    EXPECT_TRUE(clsServerSetting::IsTimedIgnore(item));
    EXPECT_EQ(clsServerSetting::IgnoreMask(item), "*!*@spam.example");
    EXPECT_FALSE(clsServerSetting::IsTimedIgnore("*!*@spam.example"));
    EXPECT_EQ(clsServerSetting::IgnoreMask("nick"), "nick");
}

TEST(ServerCollection, AddItemRemove)
{
    colServerSetting c;
    EXPECT_EQ(c.Item(5), nullptr);
    EXPECT_FALSE(c.ItemExists(5));

    auto first = c.Add(0);
    first->setNick_Name("keep");
    try {
        // The refused Add must leave the record under key 0 in place, so the pointer and the nick
        // are both compared below.
        c.Add(0);
        FAIL() << "a key in use must be refused";
    } catch (const RuntimeError &e) {
        EXPECT_EQ(e.number(), 457);
    }
    EXPECT_EQ(c.Count(), 1);
    EXPECT_EQ(c.Item(0), first);
    EXPECT_EQ(c.Item(0)->Nick_Name(), "keep");

    auto three = c.Add(3);
    EXPECT_EQ(three->CollectionKey, "3");
    EXPECT_TRUE(c.ItemExists(3));
    EXPECT_EQ(c.Count(), 2);
    EXPECT_EQ(c.Add(1234)->CollectionKey, "1234");
    EXPECT_EQ(c.Add(-2)->CollectionKey, "-2");

    // Removing an unknown key throws, while Item answers an unknown key with a null pointer.
    EXPECT_THROW(c.Remove(7), RuntimeError);
    c.Remove(3);
    EXPECT_FALSE(c.ItemExists(3));
    // Keys 0, 1234 and -2 remain.
    EXPECT_EQ(c.Count(), 3);
    // The removed record lives on with whoever still holds it.
    EXPECT_EQ(three->CollectionKey, "3");
}

TEST(ServerCollection, EnumerationOrderAndFavoriteCount)
{
    colServerSetting c;
    for (qint16 k : {0, 1, 2})
        c.Add(k);
    c.Add(4321);
    EXPECT_EQ(c.Count(), 4);
    EXPECT_EQ(c.FavoriteCount(), 3);

    QStringList keys;
    for (const auto &r : c.NewEnum())
        keys << r->CollectionKey;
    EXPECT_EQ(keys, QStringList({"0", "1", "2", "4321"}));

    // The enumeration is a snapshot: removing while walking is safe.
    for (const auto &r : c.NewEnum())
        c.Remove(qint16(r->CollectionKey.toInt()));
    EXPECT_EQ(c.Count(), 0);

    colServerSetting gap;
    gap.Add(0);
    gap.Add(2);
    // FavoriteCount counts the unbroken run of keys from 0. Key 1 is absent here, so key 2 is not
    // reached and the result is 1.
    EXPECT_EQ(gap.FavoriteCount(), 1);
}

TEST(ServerCollection, ServerCommandKeys)
{
    colServerSetting c;
    for (int i = 0; i < 200; ++i) {
        // Every key drawn is added below, so each later draw also has to avoid all the earlier
        // ones.
        const qint16 k = c.NewServerCommandKey();
        ASSERT_GE(k, FirstServerCommandKey);
        ASSERT_LE(k, LastServerCommandKey);
        ASSERT_FALSE(c.ItemExists(k));
        c.Add(k);
    }
    // With one key left the draw still finds it; with none it refuses.
    colServerSetting full;
    // Every key in the range except 4000 is taken, which leaves exactly one correct answer.
    for (int k = FirstServerCommandKey; k <= LastServerCommandKey; ++k)
        if (k != 4000)
            full.Add(qint16(k));
    EXPECT_EQ(full.NewServerCommandKey(), 4000);
    full.Add(4000);
    EXPECT_THROW(full.NewServerCommandKey(), RuntimeError);
}

TEST(ServerCollection, ListIndexRule)
{
    // A list index is the key plus 1. Indexes 1 to 999 are favourites, while 0, 1000 and the
    // /server entries are not.
    EXPECT_EQ(ListIndexOfKey(0), 1);
    EXPECT_EQ(KeyOfListIndex(1002), 1001);
    EXPECT_TRUE(IsFavoriteListIndex(1));
    EXPECT_TRUE(IsFavoriteListIndex(999));
    EXPECT_FALSE(IsFavoriteListIndex(1000));
    EXPECT_FALSE(IsFavoriteListIndex(ListIndexOfKey(FirstServerCommandKey)));
    EXPECT_FALSE(IsFavoriteListIndex(0));
}

} // namespace
