// List commands: /ignore in all forms (the timed one included), /buddylist
// with the servers.ini strings, /addfave, /autojoin and /autoperform.
#include <QElapsedTimer>
#include "CommandFixture.h"
#include "core/IniHelpers.h"
#include "servers/clsServerSetting.h"

namespace {

// Runs the list commands on a favourite server and compares three results: the text shown, the
// lists in memory or in the ini files, and the calls made to the host. favourite() creates the
// entry and connection 1 on first use, and has to run before ignoreItems(), which reads that
// entry. Most checks use takeShown(true), which returns each text with its colour slot and empties
// the store, so a later check sees only newer lines.
class ListCommandsTest : public CommandTest {
protected:
    // Connection 1 on the favourite with list index 1 (entry key 0).
    clsServerSetting &favourite()
    {
        // Only the first call adds the entry and connects; later calls hand back the same entry.
        if (!m_entry) {
            m_entry = program().FavoriteServers->Add(0);
            connectServer(1);
        }
        return *m_entry;
    }

    QStringList ignoreItems() const
    {
        QStringList out;
        // The count is the highest index, not the number of items, hence the <=. An empty list
        // gives -1 and the loop does not run; a single mask gives 0 and runs once.
        for (int i = 0; i <= m_entry->IgnoreListCount(); ++i)
            out << (m_entry->IgnoreListEnabled(i) ? QStringLiteral("+") : QStringLiteral("-")) +
                       m_entry->IgnoreListItem(i).replace(QChar(0xFF), QStringLiteral("<255>"));
        return out;
    }

    QString serversKey(const QString &key) const
    {
        // The section is the favourite's list index. The default makes an absent key stand out in
        // a failed comparison.
        return ReadINI(program().ServersIniPath, QStringLiteral("1"), key, QStringLiteral("(missing)"));
    }

    // Null until favourite() has run.
    colServerSetting::Record m_entry;
};

TEST_F(ListCommandsTest, IgnoreTogglesAddsRemovesAndLists)
{
    clsServerSetting &entry = favourite();
    struct Step {
        const char *line;
        QStringList shown; // "text @slot"
        QStringList items; // "+mask" enabled, "-mask" disabled
    };
    // Each step builds on the list the one before left, so the order matters. A bare name toggles:
    // bob is added, Bob disables it, BOB enables it again, matched without regard to case while
    // the message repeats what was typed. -S adds a flood ignore silently, but toggling it off is
    // announced. An unknown switch, an unknown name and -t without a time change nothing. Removing
    // works on the enabled bob, not on the disabled carol.
    const QList<Step> steps = {
        {"/ignore", {"* Ignore List is empty @11"}, {}},
        {"/ignore bob", {"* Added bob to Ignore list @12"}, {"+bob"}},
        {"/ignore Bob", {"* Disabled Bob in Ignore list @12"}, {"-bob"}},
        {"/ignore BOB", {"* Re-enabled BOB in Ignore list @12"}, {"+bob"}},
        {"/ignore -S carol", {}, {"+bob", "+<255>carol"}},
        {"/ignore -s carol", {"* Disabled carol in Ignore list @12"}, {"+bob", "-<255>carol"}},
        // A removal leaves an entry the user switched off as it is.
        {"/ignore -r carol", {}, {"+bob", "-<255>carol"}},
        {"/ignore -x bob", {}, {"+bob", "-<255>carol"}},
        {"/ignore -r nobody", {}, {"+bob", "-<255>carol"}},
        {"/ignore -t", {}, {"+bob", "-<255>carol"}},
        {"/ignore",
         {"* Nicknames/Hosts in Ignore List (2 total) @11", "- bob @11", "- Flood Ignore - carol @11",
          "* End of Ignore List @11"},
         {"+bob", "-<255>carol"}},
        {"/ignore -R bob", {"* Removed bob from Ignore list @12"}, {"-<255>carol"}},
        {"/ignore off", {"* Ignore list disabled @11"}, {"-<255>carol"}},
    };
    for (const Step &k : steps) {
        SCOPED_TRACE(k.line);
        run(QString::fromLatin1(k.line));
        EXPECT_EQ(takeShown(true), k.shown);
        EXPECT_EQ(ignoreItems(), k.items);
    }
    // "/ignore off" clears the switch for the whole list and leaves the masks in place, as the
    // last step showed.
    EXPECT_FALSE(entry.EnableIgnore());
    run(QStringLiteral("/ignore ON"));
    EXPECT_TRUE(entry.EnableIgnore());
    EXPECT_TRUE(sent(1).isEmpty());
}

TEST_F(ListCommandsTest, TimedIgnoreExpiresByItself)
{
    favourite();
    run(QStringLiteral("/ignore -t1 dave!*@*"));
    // A timed ignore is stored with the same 255 mark as one added by -S.
    EXPECT_EQ(ignoreItems(), QStringList{QStringLiteral("+<255>dave!*@*")});
    const QStringList shown = takeShown(true);
    ASSERT_EQ(shown.size(), 1);
    // The text inside the brackets is not fixed, so only the start and the end of the message are
    // compared.
    EXPECT_TRUE(shown[0].startsWith(QStringLiteral("* Adding dave!*@* to auto-ignore ( "))) << shown[0].toStdString();
    EXPECT_TRUE(shown[0].endsWith(QStringLiteral(") @12")));
    // The time in -t1 is one second; three seconds leave room for a slow machine.
    EXPECT_TRUE(waitFor([&] { return ignoreItems().isEmpty(); }, 3000));
    EXPECT_EQ(takeShown(true), QStringList{QStringLiteral("* Removed dave!*@* from Ignore list @12")});

    // "x" is no number, so no entry is made, not even one without a time limit.
    run(QStringLiteral("/ignore -tx dave"));
    EXPECT_TRUE(ignoreItems().isEmpty());
}

TEST_F(ListCommandsTest, TimedIgnoreExpiresWhenItsConnectionIsGone)
{
    favourite();
    run(QStringLiteral("/ignore -t1 dave!*@*"));
    EXPECT_EQ(ignoreItems(), QStringList{QStringLiteral("+<255>dave!*@*")});
    // The connection that added the entry goes before its time is up; a new
    // one on the same favourite still lets the entry run out.
    program().Connections->Remove(1);
    clsServer &again = idleServer(2);
    // Within its second the entry still works for the new connection.
    EXPECT_TRUE(again.CheckIgnoreList(u"dave", u"u", u"h"));
    QElapsedTimer clock;
    clock.start();
    // 1100 ms is just past the one second the entry was given.
    ASSERT_TRUE(waitFor([&] { return clock.elapsed() > 1100; }, 3000));
    EXPECT_EQ(ignoreItems(), QStringList{QStringLiteral("+<255>dave!*@*")}) << "no timer of its own any more";
    // With no timer left, expiry happens on lookup: the check finds the time is up, removes the
    // entry and reports no match. Until such a check the entry stays listed, as the line above
    // shows.
    EXPECT_FALSE(again.CheckIgnoreList(u"dave", u"u", u"h"));
    EXPECT_TRUE(ignoreItems().isEmpty());
}

TEST_F(ListCommandsTest, BuddyListEditsOnlyTheNamedEntryInTheFile)
{
    clsServerSetting &entry = favourite();
    entry.setBuddyListNick(0, QStringLiteral("bob"));
    entry.setBuddyListEnabled(0, true);
    // "bobby" begins with "bob", so an edit that replaced plain text in the saved string would hit
    // both names.
    entry.setBuddyListNick(1, QStringLiteral("bobby"));
    entry.setBuddyListEnabled(1, true);
    // The saved string has to match the entry in memory, as the command changes both.
    WriteINI(program().ServersIniPath, QStringLiteral("1"), QStringLiteral("BuddyList"), QStringLiteral("bob,bobby"));

    run(QStringLiteral("/buddylist BOB"));
    // A leading ";" marks a disabled name. Typing BOB disables the saved bob and keeps its
    // spelling.
    EXPECT_EQ(serversKey(QStringLiteral("BuddyList")), QStringLiteral(";bob,bobby"));
    EXPECT_FALSE(entry.BuddyListEnabled(0));
    run(QStringLiteral("/notify bob"));
    EXPECT_EQ(serversKey(QStringLiteral("BuddyList")), QStringLiteral("bob,bobby"));
    // The two edits before this ran with the list hidden and asked for no refresh, so the single
    // call expected below comes from adding carol.
    host->buddyListShown = true;
    run(QStringLiteral("/buddylist carol"));
    EXPECT_EQ(serversKey(QStringLiteral("BuddyList")), QStringLiteral("bob,bobby,carol"));
    EXPECT_EQ(serversKey(QStringLiteral("BuddyListEnable")), QStringLiteral("1"));
    EXPECT_EQ(host->calls, QStringList{QStringLiteral("RefreshBuddyList")});
    run(QStringLiteral("/buddylist off"));
    EXPECT_EQ(serversKey(QStringLiteral("BuddyListEnable")), QStringLiteral("0"));
    EXPECT_FALSE(entry.EnableBuddyList());
    run(QStringLiteral("/buddylist"));
    // Nothing was taken since the test began, so this holds the messages of every command above in
    // order. Turning the list off does not empty it: all three names are still listed.
    EXPECT_EQ(takeShown(true),
              (QStringList{QStringLiteral("* Disabled BOB in Buddy list @12"),
                           QStringLiteral("* Re-enabled bob in Buddy list @12"),
                           QStringLiteral("* Added carol to Buddy list @12"), QStringLiteral("* Buddy list disabled @11"),
                           QStringLiteral("* Nicknames in Buddy List @11"), QStringLiteral("- bob @11"),
                           QStringLiteral("- bobby @11"), QStringLiteral("- carol @11"),
                           QStringLiteral("* End of Buddy List @11")}));
    EXPECT_TRUE(sent(1).isEmpty());
}

TEST_F(ListCommandsTest, BuddyListOfAServerCommandEntryIsNeverSaved)
{
    favourite();
    // As with the favourite, the list index is the entry key plus one: key 0 gives 1, key 1001
    // gives 1002.
    program().Connections->Server(1)->setListIndex(1002);
    const auto entry = program().FavoriteServers->Add(1001);
    run(QStringLiteral("/buddylist carol"));
    run(QStringLiteral("/buddylist on"));
    // The count is the highest index here too: 0 means one name, which is carol at index 0.
    EXPECT_EQ(entry->BuddyListCount(), 0);
    EXPECT_EQ(entry->BuddyListNick(0), QStringLiteral("carol"));
    // Even the on switch was kept in memory only; the file was never created.
    EXPECT_FALSE(QFile::exists(program().ServersIniPath));
}

TEST_F(ListCommandsTest, AddFaveTakesTheFirstFreeChannelKey)
{
    favourite();
    const QString ini = program().MainIniPath;
    auto key = [&](const char *k) { return ReadINI(ini, QStringLiteral("Channels"), QString::fromLatin1(k)); };
    run(QStringLiteral("/addfave #a"));
    run(QStringLiteral("/addfave #a"));
    // c1 is #a, c2 is empty and Number is 2, so repeating the command took no second key.
    EXPECT_EQ(key("c1") + key("c2") + key("Number"), QStringLiteral("#a#a2"));
    // The favourite channel window rewrites the section without "Number".
    WriteINISection(ini, QStringLiteral("Channels"), QStringLiteral("c1=#x") + QChar(0) + QStringLiteral("c2=#y"));
    run(QStringLiteral("/addfave #z"));
    EXPECT_EQ(key("c1") + key("c2") + key("c3"), QStringLiteral("#x#y#z"));
    EXPECT_EQ(takeShown(true).last(), QStringLiteral("* Add #z to Favorite Channels List @11"));

    // A channel window adds its channel without a message.
    addWindow(WindowKind::Channel, 1, QStringLiteral("#w"), true);
    run(QStringLiteral("/addfave"));
    EXPECT_EQ(key("c4"), QStringLiteral("#w"));
    EXPECT_TRUE(takeShown().isEmpty());
    // Without a connection a "#" name is no server either.
    run(QStringLiteral("/addfave #nochan"), 0);
    EXPECT_TRUE(key("c5").isEmpty());
    // No server editor was opened for any of the "#" names.
    EXPECT_TRUE(host->calls.isEmpty());
}

TEST_F(ListCommandsTest, AddFaveOpensTheServerEditor)
{
    favourite();
    // Address and port are split at the colons and the trailing ":x" is dropped. Without a port
    // the editor is handed none, shown as "(unset)".
    run(QStringLiteral("/addfave irc.example.net:7000:x"), 0);
    run(QStringLiteral("/addfave irc.example.net"), 0);
    program().ActiveWindow = &console;
    // Connection 1 is already on a favourite, so this opens nothing. Once its list index is 1002
    // the same command opens the editor with its own address, port and nick, which is why four
    // commands leave three calls.
    run(QStringLiteral("/addfave"));
    program().Connections->Server(1)->setListIndex(1002);
    run(QStringLiteral("/addfave"));
    EXPECT_EQ(host->calls,
              (QStringList{QStringLiteral("NewServerEditor [Server Editor - New Server (irc.example.net)] "
                                          "[irc.example.net] [7000] [VelGuest] 0 0"),
                           QStringLiteral("NewServerEditor [Server Editor - New Server (irc.example.net)] "
                                          "[irc.example.net] [(unset)] [VelGuest] 0 0"),
                           QStringLiteral("NewServerEditor [Server Editor - New Server (127.0.0.1)] [127.0.0.1] [") +
                               QString::number(peer.port()) + QStringLiteral("] [me] 1002 1")}));
}

TEST_F(ListCommandsTest, AutoJoinAndAutoPerformIgnoreTheirSwitches)
{
    clsServerSetting &entry = favourite();
    // With the list's switch off, /autojoin still joins. The switch of each entry does count: #c
    // is left out.
    entry.setEnableAutoJoin(false);
    const QList<QPair<QString, bool>> joins = {{QStringLiteral("#a"), true},
                                               {QStringLiteral("#b:pw"), true},
                                               {QStringLiteral("#c"), false},
                                               {QStringLiteral("d"), true}};
    for (int i = 0; i < joins.size(); ++i) {
        entry.setAutoJoinListItem(i, joins[i].first);
        entry.setAutoJoinListEnabled(i, joins[i].second);
    }
    entry.setAutoPerformListItem(0, QStringLiteral("/raw A"));
    // A leading ";" disables a perform line, so only A and C are sent.
    entry.setAutoPerformListItem(1, QStringLiteral(";/raw B"));
    entry.setAutoPerformListItem(2, QStringLiteral("/raw C"));
    run(QStringLiteral("/autojoin"));
    EXPECT_EQ(sent(1), (QStringList{QStringLiteral("JOIN #a"), QStringLiteral("JOIN #b pw"), QStringLiteral("JOIN #d")}));
    run(QStringLiteral("/autoperform"));
    EXPECT_EQ(sent(1), (QStringList{QStringLiteral("A"), QStringLiteral("C")}));
}

} // namespace
