// Joining and leaving channels, and the commands that act on channels and
// ask about them.
#include <QSet>

#include "CommandFixture.h"

namespace {

// One line typed in the channel window of #a (or the console), what it
// sends and what it shows.
struct Row {
    QString line;
    // True makes the window of #a active for the row, false the console. Several commands take a
    // missing channel name from the active window, so the same text can give different results, as
    // "/kick bob" does.
    bool inChannel;
    QStringList sent;
    QStringList shown; // "text @slot"
};

// Connection 1 is up and current before each test. Tests that need a second connection add it
// themselves.
class ChannelCommandsTest : public CommandTest {
protected:
    void SetUp() override
    {
        CommandTest::SetUp();
        connectServer(1);
        program().CurrentServerKey = 1;
    }

    // Runs each row against the same window of #a, which stays open and registered also for the
    // rows typed in the console. Both records are emptied after each row, so a surplus line is
    // reported at the row that caused it.
    void runRows(const QList<Row> &rows)
    {
        FakeWindow *a = addWindow(WindowKind::Channel, 1, QStringLiteral("#a"));
        for (const Row &row : rows) {
            // The cast gives both branches a common type; the two fakes are unrelated classes that
            // share only their bases.
            program().ActiveWindow = row.inChannel ? static_cast<QObject *>(a) : &console;
            run(row.line);
            EXPECT_EQ(sent(1), row.sent) << row.line.toStdString();
            EXPECT_EQ(takeShown(true), row.shown) << row.line.toStdString();
        }
    }
};

// The number of words decides the form. One word is a channel, and gets its "#" when it lacks one.
// Two words are sent on as channel and key, even if the second looks like a channel. Three words
// are three channels, with one JOIN each, so "#a b #c" gives #a, #b and #c.
TEST_F(ChannelCommandsTest, JoinForms)
{
    run(QStringLiteral("/join"));
    run(QStringLiteral("/join a"));
    run(QStringLiteral("/join #a key"));
    run(QStringLiteral("/join #a #b"));
    run(QStringLiteral("/join #a b #c"));
    EXPECT_EQ(sent(1), (QStringList{"JOIN #a", "JOIN #a key", "JOIN #a #b", "JOIN #a", "JOIN #b", "JOIN #c"}));
    // Six JOIN lines went out but only one attempt is announced; the first line answers the bare
    // /join.
    EXPECT_EQ(takeShown(true),
              (QStringList{"* Improper use of Command - it should be: \\%C12/join #channel @12",
                           "* Attempting to join #a @5"}));
    EXPECT_EQ(console.level, 2);
}

// The prefix added to a bare name is the first of the server's own channel types: with "&!" the
// name "a" becomes "&a". "!b" already starts with a listed type and stays as it is.
TEST_F(ChannelCommandsTest, JoinUsesTheServersFirstChannelType)
{
    program().Connections->Server(1)->Tables().setChannelTypes(u"&!");
    run(QStringLiteral("/join a"));
    run(QStringLiteral("/join !b"));
    EXPECT_EQ(sent(1), (QStringList{"JOIN &a", "JOIN !b"}));
}

// /part with a channel name finds that window and closes it whichever window is active. /leave
// takes its whole text as the reason and acts on the active channel window. The PART line itself
// comes from the closing window, as FakeWindows::CloseWindow shows.
TEST_F(ChannelCommandsTest, PartClosesTheWindowWithTheReasonAsTyped)
{
    FakeWindow *a = addWindow(WindowKind::Channel, 1, QStringLiteral("#a"));
    FakeWindow *b = addWindow(WindowKind::Channel, 1, QStringLiteral("#b"));
    // A reason already held by another window must survive the /part of #a.
    b->partReason = QStringLiteral("kept");
    addWindow(WindowKind::Query, 1, QStringLiteral("bob"), true);
    // Two spaces between the words: the reason has to reach the server without being split and
    // joined again.
    run(QStringLiteral("/part #a bye  now"));
    EXPECT_TRUE(a->closed);
    EXPECT_FALSE(b->closed);
    EXPECT_EQ(b->partReason, QStringLiteral("kept"));
    EXPECT_EQ(sent(1), QStringList{"PART #a :bye  now"});

    run(QStringLiteral("/part #c"));   // no window: nothing
    run(QStringLiteral("/leave bye")); // a query is active: nothing
    EXPECT_TRUE(sent(1).isEmpty());
    EXPECT_FALSE(b->closed);

    program().ActiveWindow = b;
    run(QStringLiteral("/leave see you"));
    EXPECT_TRUE(b->closed);
    EXPECT_EQ(sent(1), QStringList{"PART #b :see you"});
    EXPECT_TRUE(takeShown().isEmpty());
}

// A bare /part overwrites the reason the window had, so the line carries neither "old" nor an
// empty " :" part.
TEST_F(ChannelCommandsTest, PartWithoutParametersEmptiesTheReason)
{
    FakeWindow *a = addWindow(WindowKind::Channel, 1, QStringLiteral("#a"), true);
    a->partReason = QStringLiteral("old");
    run(QStringLiteral("/part"));
    EXPECT_TRUE(a->closed);
    EXPECT_EQ(sent(1), QStringList{"PART #a"});
}

// Unlike a bare /part, a bare /partall leaves each window's own reason in place: #a goes with
// "mine" and #b with none.
TEST_F(ChannelCommandsTest, PartAllKeepsTheReasonsWindowsHad)
{
    connectServer(2);
    FakeWindow *a = addWindow(WindowKind::Channel, 1, QStringLiteral("#a"));
    FakeWindow *b = addWindow(WindowKind::Channel, 1, QStringLiteral("#b"));
    FakeWindow *q = addWindow(WindowKind::Query, 1, QStringLiteral("bob"));
    // Same channel name on another connection, to show that windows are chosen by connection and
    // not by name alone.
    FakeWindow *other = addWindow(WindowKind::Channel, 2, QStringLiteral("#a"));
    a->partReason = QStringLiteral("mine");
    run(QStringLiteral("/partall"));
    EXPECT_TRUE(a->closed && b->closed);
    EXPECT_FALSE(q->closed || other->closed);
    const QStringList lines = sent(1);
    EXPECT_EQ(QSet<QString>(lines.begin(), lines.end()), (QSet<QString>{"PART #a :mine", "PART #b"}));
}

// A reason given to /partall goes to every channel window of the connection. /partalls does the
// same across all connections.
TEST_F(ChannelCommandsTest, PartAllGivesEveryWindowTheReason)
{
    connectServer(2);
    addWindow(WindowKind::Channel, 1, QStringLiteral("#a"));
    addWindow(WindowKind::Channel, 1, QStringLiteral("#b"));
    FakeWindow *other = addWindow(WindowKind::Channel, 2, QStringLiteral("#c"));
    run(QStringLiteral("/partall gone"));
    const QStringList one = sent(1);
    EXPECT_EQ(QSet<QString>(one.begin(), one.end()), (QSet<QString>{"PART #a :gone", "PART #b :gone"}));
    EXPECT_FALSE(other->closed);
    EXPECT_TRUE(sent(2).isEmpty());

    // #a and #b are closed by now, so connection 1 needs a new channel for /partalls to act on. #c
    // is still open on connection 2.
    addWindow(WindowKind::Channel, 1, QStringLiteral("#d"));
    run(QStringLiteral("/partalls bye"));
    EXPECT_EQ(sent(1), QStringList{"PART #d :bye"});
    EXPECT_EQ(sent(2), QStringList{"PART #c :bye"});
}

// /hop sends PART and JOIN itself instead of closing the window, so the window and its text stay.
// Its user list is emptied, since the server sends the names again after the JOIN.
TEST_F(ChannelCommandsTest, HopKeepsTheWindowAndClearsItsUsers)
{
    FakeWindow *a = addWindow(WindowKind::Channel, 1, QStringLiteral("#a"), true);
    run(QStringLiteral("/hop"));
    EXPECT_EQ(sent(1), (QStringList{"PART #a", "JOIN #a"}));
    EXPECT_FALSE(a->closed);
    EXPECT_EQ(a->clearedUsers, 1);
    run(QStringLiteral("/hop #a see  you"));
    EXPECT_EQ(sent(1), (QStringList{"PART #a :see  you", "JOIN #a"}));
    run(QStringLiteral("/hop #A")); // names compare exactly here
    EXPECT_EQ(sent(1), (QStringList{"PART #A", "JOIN #A"}));
    // Still 2 after the third hop: "#A" matched no window, so only the two lines were sent.
    EXPECT_EQ(a->clearedUsers, 2);
    // Each of the three hops is announced in the console, including the one that found no window.
    ASSERT_EQ(console.lines.size(), 3);
    EXPECT_EQ(console.lines[0].text, QStringLiteral("* Re-joining #a"));
    EXPECT_EQ(console.lines[0].slot, 11);

    program().ActiveWindow = &console;
    run(QStringLiteral("/hop"));
    EXPECT_EQ(console.lines.last().text, QStringLiteral("* You are not in a channel/query"));
    EXPECT_TRUE(sent(1).isEmpty());
}

// /rejoin sends one JOIN for each channel window of the connection, adding the key the window
// holds. Queries are passed over and typed parameters have no effect.
TEST_F(ChannelCommandsTest, RejoinSendsEachChannelWithItsKey)
{
    run(QStringLiteral("/rejoin"));
    EXPECT_TRUE(sent(1).isEmpty());
    FakeWindow *a = addWindow(WindowKind::Channel, 1, QStringLiteral("#a"));
    a->channelKey = QStringLiteral("secret");
    addWindow(WindowKind::Channel, 1, QStringLiteral("#b"));
    addWindow(WindowKind::Query, 1, QStringLiteral("bob"));
    run(QStringLiteral("/rejoin ignored"));
    const QStringList lines = sent(1);
    EXPECT_EQ(QSet<QString>(lines.begin(), lines.end()), (QSet<QString>{"JOIN #a secret", "JOIN #b"}));
}

TEST_F(ChannelCommandsTest, ControlAndInformationCommands)
{
    const QString usage = QStringLiteral("* Improper use of Command - it should be: \\%C12");
    // Where a channel may be left out, the active channel window supplies it: "/kick bob" becomes
    // "KICK #a bob" there and does nothing in the console. In "/kick #a bob bob is a pest" the
    // reason repeats the nick and must still arrive whole. /topic needs an active channel window
    // even when a channel is named, so "/topic #b new" is refused in the console.
    const QList<Row> rows = {
        {"/kick #a bob too noisy", false, {"KICK #a bob :too noisy"}, {}},
        {"/kick bob", true, {"KICK #a bob"}, {}},
        {"/kick bob", false, {}, {}},
        {"/kick #a", true, {}, {}},
        {"/kick #a bob bob is a pest", false, {"KICK #a bob :bob is a pest"}, {}},
        {"/kick #bob bob out", false, {"KICK #bob bob :out"}, {}},
        {"/kick", true, {}, {usage + "/kick #channel nickname [reason] @12"}},
        {"/ban #a *!*@host", false, {"MODE #a +b *!*@host"}, {}},
        {"/ban bob", true, {"MODE #a +b bob"}, {}},
        {"/ban", false, {}, {usage + "/ban #channel nickname|address @12"}},
        {"/mode", false, {}, {"* No parameters specified @12"}},
        {"/mode #a +m", false, {"MODE #a +m"}, {}},
        {"/list", false, {"LIST"}, {}},
        {"/list >5", false, {"LIST >5"}, {}},
        {"/who", false, {}, {usage + "/who #channel @12"}},
        {"/whois", false, {}, {usage + "/whois nickname [nickname] @12"}},
        {"/whois a  b", false, {"WHOIS a  b"}, {}},
        {"/kill", false, {}, {}},
        {"/kill bob", false, {"KILL bob"}, {}},
        {"/kill bob go  away", false, {"KILL bob :go  away"}, {}},
        {"/invite", false, {}, {usage + "/invite nickname #channel @12"}},
        {"/invite bob", false, {}, {}},
        {"/invite bob #x extra", false, {"INVITE bob #x"}, {"* Invite bob to #x @22"}},
        {"/invite bob", true, {"INVITE bob #a"}, {"* Invite bob to #a @22"}},
        {"/topic", false, {}, {"* You are not in a channel @11"}},
        {"/topic #b new", false, {}, {"* You are not in a channel @11"}},
        {"/topic", true, {"TOPIC #a"}, {}},
        {"/topic #a new  topic", true, {"TOPIC #a :new  topic"}, {}},
        {"/topic #b", true, {"TOPIC :#b"}, {}},
        {"/topic hello world", true, {"TOPIC #a :hello world"}, {}},
    };
    runRows(rows);
}

// Besides sending their line, /who and /motd set a flag on the connection, saying that the user
// asked for the answer. The word after /motd is not sent.
TEST_F(ChannelCommandsTest, WhoAndMotdSetTheirConnectionFlags)
{
    clsServer *s = program().Connections->Server(1);
    run(QStringLiteral("/who #a"));
    run(QStringLiteral("/motd ignored"));
    EXPECT_EQ(sent(1), (QStringList{"WHO #a", "MOTD"}));
    EXPECT_TRUE(s->GotWhoCommand());
    EXPECT_TRUE(s->ForceMOTD());
}

// Whether a topic exists is told by the optional being set, never by its text. The first call
// finds it unset and sends nothing.
TEST_F(ChannelCommandsTest, RefreshTopicFollowsTheHasTopicFlag)
{
    FakeWindow *a = addWindow(WindowKind::Channel, 1, QStringLiteral("#a"), true);
    run(QStringLiteral("/refreshtopic"));
    EXPECT_TRUE(sent(1).isEmpty());
    // A topic that reads like a placeholder is still a topic.
    a->topic = QStringLiteral("<None>");
    run(QStringLiteral("/refreshtopic"));
    EXPECT_EQ(sent(1), QStringList{"TOPIC #a :<None>"});
    EXPECT_EQ(takeShown(true), (QStringList{"* No Topic for #a @11", "* Refreshing Topic for #a @11"}));
    // The message belongs to the channel window, so its level is raised and not the console's.
    EXPECT_EQ(a->level, 4);
    program().ActiveWindow = &console;
    run(QStringLiteral("/refreshtopic"));
    EXPECT_EQ(takeShown(true), QStringList{"* You are not in a channel @11"});
}

TEST_F(ChannelCommandsTest, ChannelInfoAndSavedChannelList)
{
    // With the console active there is no channel to show and the host is not called, which is why
    // the list below has a single entry.
    run(QStringLiteral("/chaninfo"));
    addWindow(WindowKind::Channel, 1, QStringLiteral("#a"), true);
    run(QStringLiteral("/chaninfo"));
    EXPECT_EQ(host->calls, QStringList{"ShowChannelInfo 1 #a"});
    // From a line of another connection (a timer, a script): the window
    // shows the active channel on the channel's own connection.
    idleServer(2).setConnectedState(3);
    // Now the active window belongs to connection 2 while run() still passes key 1. The host must
    // be given connection 2.
    addWindow(WindowKind::Channel, 2, QStringLiteral("#b"), true);
    run(QStringLiteral("/chaninfo"));
    EXPECT_EQ(host->calls.last(), QStringLiteral("ShowChannelInfo 2 #b"));
    host->calls.clear();

    clsServer *s = program().Connections->Server(1);
    // The file name is made from this setting with its dots turned into underscores:
    // "irc.one.test" is looked for as logs/irc_one_test.txt.
    s->setServerSetting(1, QStringLiteral("irc.one.test"));
    run(QStringLiteral("/loadlist"));
    EXPECT_TRUE(host->calls.isEmpty()); // no saved list: nothing
    folder.write(QStringLiteral("logs/irc_one_test.txt"), "#a 3 topic\n");
    run(QStringLiteral("/loadlist"));
    EXPECT_EQ(host->calls.last(), QStringLiteral("OpenSavedChannelList 1 irc.one.test irc_one_test.txt"));
    // Once setting 2 has a value it is used in place of setting 1, for the title as well as for
    // the file name.
    s->setServerSetting(2, QStringLiteral("Net"));
    // An empty file is enough: the command asks whether the list exists, not whether it has
    // entries.
    folder.write(QStringLiteral("logs/Net.txt"), "");
    run(QStringLiteral("/loadlist"));
    EXPECT_EQ(host->calls.last(), QStringLiteral("OpenSavedChannelList 1 Net Net.txt"));
    EXPECT_TRUE(sent(1).isEmpty());
}

// Runs without the fixture, because the fixture installs a fake host. The little program state the
// two commands need is therefore built by hand.
TEST(ChannelCommandsBasicHost, WindowsThatDoNotExistSaySo)
{
    TempProgramFolder folder;
    Program &p = program();
    p.Connections = std::make_shared<colServerList>();
    p.OpenWindows = std::make_shared<WindowRegistry>();
    FakeConsole console;
    p.OpenWindows->Add(WindowKey::Console(), &console);
    clsServer *s = p.Connections->Add(1)->Server();
    // Only the state is set and no socket is opened. That is enough here, since neither command
    // sends anything.
    s->setConnectedState(3);
    FakeWindow chan(WindowKind::Channel, 1, QStringLiteral("#a"));
    p.OpenWindows->Add(WindowKey(1, WindowKind::Channel, QStringLiteral("#a")), &chan);
    p.ActiveWindow = &console;
    // Called without services, so the interpreter uses its own defaults. They answer a request for
    // a window they cannot open with a line in the console.
    InstallCommandInterpreter();
    ::ParseCommands(QStringLiteral("/userinfo bob"), 1);
    ::ParseCommands(QStringLiteral("/serveredit"), 1);
    EXPECT_EQ(console.texts(), (QStringList{"* The user information window is not available",
                                            "* The server editor is not available"}));
    p.Commands.reset();
    p.Connections.reset();
}

} // namespace
