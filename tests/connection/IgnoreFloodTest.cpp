// The ignore check (masks of the server entry's ignore list) and the incoming
// flood check (a counting window per nick, with a clock the test drives).
#include <gtest/gtest.h>

#include "ParseFixture.h"
#include "connection/stores/IgnoreMasks.h"
#include "servers/colServerSetting.h"
#include "support/WaitFor.h"

namespace {

struct Entry {
    TempProgramFolder folder;
    clsServer server;
    colServerSetting::Record entry;

    Entry()
    {
        program().FavoriteServers = std::make_shared<colServerSetting>();
        entry = program().FavoriteServers->Add(0);
        entry->setEnableIgnore(true);
        server.setListIndex(1);
    }
    void add(const QString &item, bool enabled = true)
    {
        entry->setIgnoreListItem(entry->IgnoreListCount() + 1, item);
        entry->setIgnoreListEnabled(entry->IgnoreListCount(), enabled);
    }
    bool ignored(const char *nick, const char *user, const char *host)
    {
        return server.CheckIgnoreList(QString::fromLatin1(nick), QString::fromLatin1(user), QString::fromLatin1(host));
    }
};

TEST(IgnoreList, Masks)
{
    struct Case {
        const char *mask;
        const char *nick, *user, *host;
        bool ignored;
    };
    const QString timed = clsServerSetting::TimedIgnoreItem(QString());
    const Case cases[] = {
        // Wildcard masks on nick!user@host.
        {"*!*@*.isp.net", "bob", "u", "dsl-1.isp.net", true},
        {"*!*@*.isp.net", "bob", "u", "isp.net.evil.com", false},
        {"*!*@*.ISP.NET", "bob", "u", "dsl-1.isp.net", true},
        {"bob!*@*", "BOB", "x", "anywhere", true},
        {"bob!*@*", "bobby", "x", "anywhere", false},
        {"*!~ident@*", "al", "~ident", "h", true},
        {"b?b!*@*", "bib", "x", "h", true},
        {"*!*@192.0.2.*", "al", "u", "192.0.2.44", true},
        {"*!*@192.0.2.*", "al", "u", "192.0.20.4", false},
        // Letter case as the server compares nicks: [ and { are one letter.
        {"n[1]!*@*", "N{1}", "u", "h", true},
        // The list's old forms: "*" + domain, address + "*", a bare nick.
        {"*.isp.net", "bob", "u", "a.isp.net", true},
        {"*", "anyone", "u", "h", true},
        {"10.0.*", "al", "u", "10.0.0.1", true},
        {"10.0.*", "al", "u", "110.0.0.1", false},
        {"Bob", "bob", "u", "h", true},
        {"Bob", "bobby", "u", "h", false},
        // A mask that begins with "*" and is longer than the host plus one
        // does not match by the host test.
        {"*.very.long.domain.example", "bob", "u", "short.ex", false},
        // The type-2 mask form of an address.
        {"*!*@host.example", "whoever", "any", "host.example", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.mask) + " " + c.nick + "!" + c.user + "@" + c.host);
        Entry e;
        e.add(QString::fromLatin1(c.mask));
        EXPECT_EQ(e.ignored(c.nick, c.user, c.host), c.ignored);
    }
    // A timed entry holding a bare nick matches it in any letter case.
    Entry e;
    e.add(clsServerSetting::TimedIgnoreItem(QStringLiteral("Spammer")));
    EXPECT_TRUE(e.ignored("SPAMMER", "u", "h"));
    EXPECT_FALSE(e.ignored("other", "u", "h"));
}

TEST(IgnoreList, SwitchesAndDisabledEntries)
{
    Entry e;
    e.add(QStringLiteral("bob"), false);
    EXPECT_FALSE(e.ignored("bob", "u", "h"));
    e.add(QStringLiteral("al"));
    EXPECT_TRUE(e.ignored("al", "u", "h"));
    e.entry->setEnableIgnore(false);
    EXPECT_FALSE(e.ignored("al", "u", "h"));
    // No entry for the connection: nothing is ignored.
    e.entry->setEnableIgnore(true);
    e.server.setListIndex(5);
    EXPECT_FALSE(e.ignored("al", "u", "h"));
}

// The masks are compiled when the list changes, not for every message.
TEST(IgnoreList, CompiledOncePerChangeOfTheList)
{
    IgnoreMasks masks;
    QList<SettingListEntry> list{{QStringLiteral("*!*@bad.host"), true}};
    for (int i = 0; i < 100; ++i)
        EXPECT_FALSE(masks.matches(list, u"n", u"u", u"good.host", CaseMapping::Rfc1459));
    EXPECT_TRUE(masks.matches(list, u"n", u"u", u"bad.host", CaseMapping::Rfc1459));
    EXPECT_EQ(masks.compileCount(), 1);
    list[0].Item = QStringLiteral("*!*@good.host");
    EXPECT_TRUE(masks.matches(list, u"n", u"u", u"good.host", CaseMapping::Rfc1459));
    EXPECT_FALSE(masks.matches(list, u"n", u"u", u"bad.host", CaseMapping::Rfc1459));
    EXPECT_EQ(masks.compileCount(), 2);
    list.append({QStringLiteral("x"), false});
    EXPECT_FALSE(masks.matches(list, u"x", u"u", u"h", CaseMapping::Rfc1459));
    EXPECT_EQ(masks.compileCount(), 3);
}

TEST(IgnoreList, Wildcards)
{
    struct Case {
        const char16_t *pattern, *text;
        bool match;
    };
    const Case cases[] = {
        {u"*", u"", true},         {u"", u"", true},           {u"", u"a", false},
        {u"a*b*c", u"aXbYc", true}, {u"a*b*c", u"aXbYcZ", false}, {u"*a*a*a", u"aaaa", true},
        {u"?", u"", false},        {u"**", u"xy", true},        {u"a?c", u"abc", true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(IgnoreMasks::wildcardMatch(c.pattern, c.text), c.match)
            << QString::fromUtf16(c.pattern).toStdString() << " " << QString::fromUtf16(c.text).toStdString();
}

// ---- Flood check --------------------------------------------------------------

struct Flood : Entry {
    qint64 now = 1000000;

    Flood()
    {
        GlobalSettings &s = program().Settings;
        s.FloodEnable = true;
        s.FloodLines = 10;
        s.FloodTime = 6;
        s.FloodIgnoreTime = 600;
        s.FloodHosts = false;
        server.setFloodClock([this] { return now; });
    }
    // The line number (1-based) whose check said "flood", or 0.
    int send(const char *nick, int lines, qint64 stepMs, const char *host = "h.example")
    {
        for (int i = 1; i <= lines; ++i) {
            if (server.CheckForFlood(QString::fromLatin1(nick), QString::fromLatin1(host)))
                return i;
            now += stepMs;
        }
        return 0;
    }
    QStringList ignoreList() const
    {
        QStringList out;
        for (const SettingListEntry &e : entry->IgnoreList())
            out << clsServerSetting::IgnoreMask(e.Item) + (clsServerSetting::IsTimedIgnore(e.Item) ? "(timed)" : "");
        return out;
    }
};

TEST(FloodCheck, TenLinesInSixSecondsIgnoreTheNickForAWhile)
{
    Flood f;
    EXPECT_EQ(f.send("bob", 12, 500), 10);
    EXPECT_EQ(f.ignoreList(), QStringList{QStringLiteral("bob(timed)")});
    EXPECT_TRUE(f.entry->EnableIgnore());
    EXPECT_FALSE(f.server.FloodList().ItemExists(u"bob"));
    // The flooder's next lines are dropped by the ignore check now.
    EXPECT_TRUE(f.ignored("bob", "u", "h.example"));
}

TEST(FloodCheck, Table)
{
    struct Case {
        const char *name;
        qint16 lines, seconds;
        bool hosts;
        const char *nick;
        int sent;
        qint64 stepMs;
        int floodAt;          // 0: no flood
        const char *ignored; // the mask it stores
    };
    const Case cases[] = {
        {"slower than the window", 10, 6, false, "bob", 30, 700, 0, ""},
        {"one-character nick", 10, 6, false, "b", 30, 10, 0, ""},
        {"two lines are enough", 2, 6, false, "bob", 5, 10, 2, "bob"},
        {"one line: the second triggers", 1, 6, false, "bob", 5, 10, 2, "bob"},
        {"a long window", 10, 40, false, "bob", 12, 3900, 10, "bob"},
        {"by host", 3, 6, true, "bob", 5, 10, 3, "*h.example"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Flood f;
        program().Settings.FloodLines = c.lines;
        program().Settings.FloodTime = c.seconds;
        program().Settings.FloodHosts = c.hosts;
        EXPECT_EQ(f.send(c.nick, c.sent, c.stepMs), c.floodAt);
        EXPECT_EQ(f.ignoreList(), c.floodAt ? QStringList{QString::fromLatin1(c.ignored) + "(timed)"} : QStringList());
    }
}

TEST(FloodCheck, WindowOverStartsAfresh)
{
    Flood f;
    EXPECT_EQ(f.send("bob", 5, 100), 0);
    f.now += 7000;
    // This line ends the old window and is not counted...
    EXPECT_FALSE(f.server.CheckForFlood(u"bob", u"h"));
    EXPECT_FALSE(f.server.FloodList().ItemExists(u"bob"));
    // ...the next one starts a new window with count 1.
    EXPECT_FALSE(f.server.CheckForFlood(u"bob", u"h"));
    ASSERT_TRUE(f.server.FloodList().ItemExists(u"bob"));
    EXPECT_EQ(f.server.FloodList().Item(u"bob")->FloodCount, 1);
}

TEST(FloodCheck, NicksDifferingInCaseAreOneExcludedAreNeverCounted)
{
    Flood f;
    program().Settings.FloodLines = 4;
    for (const char *nick : {"Bob", "bob", "BOB"})
        EXPECT_FALSE(f.server.CheckForFlood(QString::fromLatin1(nick), u"h"));
    EXPECT_TRUE(f.server.CheckForFlood(u"bOb", u"h"));

    program().FloodExcludes = {QStringLiteral("ChanServ"), QStringLiteral("trusted.host")};
    EXPECT_EQ(f.send("CHANSERV", 30, 1), 0);
    EXPECT_EQ(f.send("al", 30, 1, "trusted.host"), 0);
    EXPECT_EQ(f.server.FloodList().Count(), 0);

    program().Settings.FloodEnable = false;
    EXPECT_EQ(f.send("zed", 30, 1), 0);
    EXPECT_EQ(f.server.FloodList().Count(), 0);
}

// The list holds only the nicks that spoke within the last window: a million
// different nicks do not stay in it.
TEST(FloodCheck, ListForgetsNicksWhoseWindowEnded)
{
    Flood f;
    for (int i = 0; i < 5000; ++i) {
        f.server.CheckForFlood(QStringLiteral("nick%1").arg(i), u"h");
        f.now += 1;
    }
    EXPECT_EQ(f.server.FloodList().Count(), 5000);
    f.now += 13000;
    f.server.CheckForFlood(u"late", u"h");
    EXPECT_EQ(f.server.FloodList().Count(), 1);
}

// A timed ignore goes again after its time; one the user made stays.
TEST(FloodCheck, TimedIgnoreEntryIsRemovedAfterItsTime)
{
    Flood f;
    f.add(QStringLiteral("kept"));
    program().Settings.FloodLines = 2;
    program().Settings.FloodIgnoreTime = 1;
    EXPECT_EQ(f.send("bob", 3, 10), 2);
    EXPECT_EQ(f.ignoreList(), (QStringList{"kept", "bob(timed)"}));
    ASSERT_TRUE(waitFor([&] { return f.ignoreList().size() == 1; }, 3000));
    EXPECT_EQ(f.ignoreList(), QStringList{QStringLiteral("kept")});
    // An entry the user already had is switched on, not duplicated.
    f.add(QStringLiteral("al"), false);
    EXPECT_EQ(f.send("al", 3, 10), 2);
    EXPECT_EQ(f.ignoreList(), (QStringList{"kept", "al"}));
    EXPECT_TRUE(f.entry->IgnoreListEnabled(1));
}

// Through the parser: the line that completes a flood is dropped, and the
// sender's later lines are dropped by the ignore check.
TEST(FloodCheck, FloodingSenderIsDroppedFromTheLineOn)
{
    Flood f;
    program().Settings.FloodLines = 3;
    ParseRecorder rec(f.server);
    f.server.setServerSetting(1, QStringLiteral("irc.srv"));
    for (int i = 0; i < 5; ++i)
        f.server.IncomingData(":bob!u@h.example PRIVMSG #c :spam\r\n");
    EXPECT_EQ(rec.events.size(), 2);
    // The server itself is never counted.
    for (int i = 0; i < 5; ++i)
        f.server.IncomingData(":irc.srv PRIVMSG #c :note\r\n");
    EXPECT_EQ(rec.events.size(), 7);
}

} // namespace
