// A channel's member records: keyed by nick ignoring letter case (no IRC
// case mapping), in the order added.
#include <QObject>
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "core/ErrorLog.h"
#include "servers/QtPrinters.h"
#include "windows/MemberIndex.h"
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

// Accounts and real names live beside the records: they must follow copies
// and moves, and go with the record that had them.
TEST(UserList, AccountAndRealNameFollowTheirRecord)
{
    const QString acct = QStringLiteral("acct");
    const QString real = QStringLiteral("Real Name");
    struct Case {
        const char *name;
        QString account, realName;
    };
    for (const Case &c : {Case{"account only", acct, {}}, Case{"real name only", {}, real}, Case{"both", acct, real},
                          Case{"neither", {}, {}}}) {
        SCOPED_TRACE(c.name);
        clsUser u;
        u.setAccount(c.account);
        u.setRealName(c.realName);
        EXPECT_EQ(u.Account(), c.account);
        EXPECT_EQ(u.RealName(), c.realName);

        clsUser copy(u);
        clsUser assigned;
        assigned.setAccount(QStringLiteral("old"));
        assigned = u;
        for (const clsUser *x : {&copy, &assigned}) {
            EXPECT_EQ(x->Account(), c.account);
            EXPECT_EQ(x->RealName(), c.realName);
        }
        copy.setAccount(QStringLiteral("other"));
        EXPECT_EQ(u.Account(), c.account) << "a copy's change reaches the original";

        clsUser moved(std::move(copy));
        EXPECT_EQ(moved.Account(), QStringLiteral("other"));
        EXPECT_EQ(moved.RealName(), c.realName);
        EXPECT_EQ(copy.Account(), QString());
        clsUser target;
        target.setRealName(QStringLiteral("old"));
        target = std::move(moved);
        EXPECT_EQ(target.Account(), QStringLiteral("other"));
        EXPECT_EQ(target.RealName(), c.realName);

        // Clearing both leaves a record like one that never had them.
        target.setAccount(QString());
        target.setRealName(QString());
        EXPECT_EQ(target.Account(), QString());
        EXPECT_EQ(target.RealName(), QString());
    }

    // Records moved by a growing vector keep theirs.
    std::vector<clsUser> many;
    for (int i = 0; i < 100; ++i) {
        many.emplace_back();
        many.back().setAccount(QString::number(i));
    }
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(many[size_t(i)].Account(), QString::number(i));

    // A record made where a gone one was starts with none.
    std::optional<clsUser> slot;
    slot.emplace().setRealName(real);
    slot.reset();
    EXPECT_EQ(slot.emplace().RealName(), QString());

    // A listed member keeps them through a rename's copy into a new record.
    colUserList list;
    add(list, "alice");
    list.Item(QStringLiteral("alice"))->setAccount(acct);
    {
        clsUser renamed = *list.Item(QStringLiteral("alice"));
        renamed.Nick_Name = QStringLiteral("alicia");
        list.Add(QStringLiteral("alicia")) = renamed;
    }
    list.Remove(QStringLiteral("alice"));
    ASSERT_TRUE(list.Item(QStringLiteral("alicia")));
    EXPECT_EQ(list.Item(QStringLiteral("alicia"))->Account(), acct);
}

// The address is kept as one string: each part reads back as it was set,
// whichever part is empty or holds the separator, through either setter and
// through copies.
TEST(UserList, AddressPartsReadBackAsSet)
{
    const struct {
        const char *ident, *host, *address;
    } cases[] = {
        {"", "", ""},           {"id", "", "id@"},           {"", "host.example", "@host.example"},
        {"~u", "h.x", "~u@h.x"}, {"a@b", "c@d", "a@b@c@d"}, {"@", "@", "@@@"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.ident) + " / " + c.host);
        const QString ident = QString::fromLatin1(c.ident), host = QString::fromLatin1(c.host);
        clsUser u;
        u.setAddress(ident, host);
        EXPECT_EQ(u.Ident(), ident);
        EXPECT_EQ(u.HostMask(), host);
        EXPECT_EQ(u.Address(), QString::fromLatin1(c.address));
        EXPECT_EQ(u.HasIdent(), !ident.isEmpty());

        clsUser parts;
        parts.setHostMask(host);
        parts.setIdent(ident);
        EXPECT_EQ(parts.Ident(), ident);
        EXPECT_EQ(parts.HostMask(), host);
        parts.setIdent(QStringLiteral("new"));
        EXPECT_EQ(parts.HostMask(), host);
        parts.setHostMask(QStringLiteral("other"));
        EXPECT_EQ(parts.Ident(), QStringLiteral("new"));

        const clsUser copy = u;
        EXPECT_EQ(copy.Ident(), ident);
        EXPECT_EQ(copy.HostMask(), host);
        clsUser moved;
        moved = clsUser(u);
        EXPECT_EQ(moved.Ident(), ident);
        EXPECT_EQ(moved.HostMask(), host);
    }
}

// A list with an owner (a channel window) files its members in the member
// index under it, as they come, go and are renamed, until the list goes; a
// list without one is not filed.
TEST(UserList, AnOwnedListKeepsTheMemberIndexInStep)
{
    MemberIndex &index = MemberIndex::Instance();
    const qsizetype before = index.NickCount();
    QObject first, second;
    const auto holders = [&](const char *nick) { return index.Holders(QString::fromLatin1(nick)); };
    {
        colUserList a, b, loose;
        a.setOwner(&first);
        b.setOwner(&second);
        for (const char *n : {"alice", "Bob", "carol"})
            add(a, n);
        for (const char *n : {"bob", "dave"})
            add(b, n);
        add(loose, "erin");
        EXPECT_EQ(holders("ALICE"), QList<QObject *>{&first});
        EXPECT_EQ(holders("bob"), (QList<QObject *>{&first, &second})) << "letter case ignored";
        EXPECT_EQ(holders("[bob]"), QList<QObject *>{});
        EXPECT_EQ(holders("erin"), QList<QObject *>{}) << "a list without an owner is not filed";

        a.Remove(QStringLiteral("BOB"));
        EXPECT_EQ(holders("bob"), QList<QObject *>{&second});
        a.Remove(QStringLiteral("nobody")); // not held: nothing changes
        // A nick change takes the member out and adds it under the new nick.
        b.Remove(QStringLiteral("dave"));
        add(b, "David");
        EXPECT_EQ(holders("dave"), QList<QObject *>{});
        EXPECT_EQ(holders("david"), QList<QObject *>{&second});
        // A member added without a key is not filed.
        b.Add(QString()).Nick_Name = QStringLiteral("unkeyed");
        EXPECT_EQ(holders("unkeyed"), QList<QObject *>{});
        EXPECT_EQ(index.NickCount(), before + 4); // alice, carol, bob, david
    }
    EXPECT_EQ(holders("alice"), QList<QObject *>{}) << "a list that goes takes its members out";
    EXPECT_EQ(index.NickCount(), before);
}
