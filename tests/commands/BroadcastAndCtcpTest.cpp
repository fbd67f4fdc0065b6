// Broadcasts to every channel or query (with the split by line length and
// target limit) and the CTCP commands.
#include <QRegularExpression>
#include <QSet>

#include "CommandFixture.h"
#include "commands/Broadcast.h"
#include "core/SettingsSchema.h"

namespace {

// CTCP text travels inside a PRIVMSG or NOTICE between two characters of code 1. The expected
// lines are built from this constant.
const QString A = QString(QChar(1));

// Each test starts with connection 1 up and current, so a line given to run() without a key acts
// on that connection. The CTCP tests further down derive from this class for the same start.
class BroadcastTest : public CommandTest {
protected:
    void SetUp() override
    {
        // The base set-up has to come first: it creates the connection list that connectServer()
        // adds to.
        CommandTest::SetUp();
        connectServer(1);
        program().CurrentServerKey = 1;
    }

    // The targets of PRIVMSG lines, in the order they were named.
    static QStringList targetsOf(const QStringList &lines)
    {
        // The second word of a line is its comma-separated target list, so "PRIVMSG #a,#b :hi"
        // adds "#a" and "#b". Targets that a split has spread over several lines end up in one
        // list.
        QStringList out;
        for (const QString &l : lines)
            out += l.section(u' ', 1, 1).split(u',');
        return out;
    }
};

// The usage text names the command that was typed, not a fixed one for the family, and names it in
// lower case: "/QMSG" is answered with "/qmsg".
TEST_F(BroadcastTest, UsageNamesTheWordAsTyped)
{
    run(QStringLiteral("/ame"));
    run(QStringLiteral("/QMSG"));
    EXPECT_EQ(takeShown(true), (QStringList{"* Improper use of Command - it should be: \\%C12/ame <Your Message> @12",
                                            "* Improper use of Command - it should be: \\%C12/qmsg <Your Message> @12"}));
}

// /amsg goes to the channels and /qme to the queries. The DCC chat window is open all the time to
// show that neither command takes it as a target.
TEST_F(BroadcastTest, OneLinePerConnectionWithEveryTargetAndAnEchoInEachWindow)
{
    FakeWindow *a = addWindow(WindowKind::Channel, 1, QStringLiteral("#a"));
    FakeWindow *b = addWindow(WindowKind::Channel, 1, QStringLiteral("#b"));
    FakeWindow *q = addWindow(WindowKind::Query, 1, QStringLiteral("bob"));
    addWindow(WindowKind::DccChat, 1, QStringLiteral("ann"));
    // The typed sequence \%C4 has to arrive as the real colour character, code 3, followed by "4",
    // both on the wire and in the echo.
    run(QStringLiteral("/amsg hi \\%C4there"));
    QStringList lines = sent(1);
    // Both channels share one line because no target limit was announced. The check is an ASSERT
    // because lines[0] is read next.
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral(" :hi ") + QChar(3) + QStringLiteral("4there")));
    const QStringList targets = targetsOf(lines);
    // Compared as sets, since the order in which the windows are visited is not part of what is
    // promised.
    EXPECT_EQ(QSet<QString>(targets.begin(), targets.end()), (QSet<QString>{"#a", "#b"}));
    EXPECT_EQ(a->lines.size(), 1);
    EXPECT_EQ(a->lines[0].text, QStringLiteral("<me> hi ") + QChar(3) + QStringLiteral("4there"));
    EXPECT_EQ(a->lines[0].slot, 2);
    // The echo of one's own message must not mark the window as having news, so the activity level
    // stays 0.
    EXPECT_EQ(a->level, 0);
    EXPECT_EQ(b->texts(), a->texts());
    EXPECT_TRUE(q->lines.isEmpty());

    run(QStringLiteral("/qme waves"));
    EXPECT_EQ(sent(1), QStringList{"PRIVMSG bob :" + A + "ACTION waves" + A});
    EXPECT_EQ(q->texts(), QStringList{"* me waves"});
    // An action is echoed in slot 1, while the plain message above used slot 2.
    EXPECT_EQ(q->lines[0].slot, 1);
    // Still the single line from /amsg: the query form left the channel window alone.
    EXPECT_EQ(a->lines.size(), 1);
}

TEST_F(BroadcastTest, NothingWithoutWindows)
{
    run(QStringLiteral("/qmsg hi"));
    run(QStringLiteral("/ame hi"));
    EXPECT_TRUE(sent(1).isEmpty());
    EXPECT_TRUE(takeShown().isEmpty());
}

// /amsgs and /ames visit every connection that has a channel window and send each one a line with
// its own targets only. The echo in a window carries the nick of that window's connection, here
// "me" on 1 and "two" on 2.
TEST_F(BroadcastTest, EveryConnectionFormsReachEachConnectionWithItsOwnNick)
{
    connectServer(2, 3, QStringLiteral("two"));
    connectServer(3, 3, QStringLiteral("three")); // no windows: nothing sent there
    FakeWindow *a = addWindow(WindowKind::Channel, 1, QStringLiteral("#a"));
    FakeWindow *b = addWindow(WindowKind::Channel, 2, QStringLiteral("#b"));
    run(QStringLiteral("/amsgs hi"));
    EXPECT_EQ(sent(1), QStringList{"PRIVMSG #a :hi"});
    EXPECT_EQ(sent(2), QStringList{"PRIVMSG #b :hi"});
    EXPECT_TRUE(sent(3).isEmpty());
    run(QStringLiteral("/ames waves"));
    EXPECT_EQ(sent(1), QStringList{"PRIVMSG #a :" + A + "ACTION waves" + A});
    EXPECT_EQ(sent(2), QStringList{"PRIVMSG #b :" + A + "ACTION waves" + A});
    EXPECT_EQ(a->texts(), (QStringList{"<me> hi", "* me waves"}));
    EXPECT_EQ(b->texts(), (QStringList{"<two> hi", "* two waves"}));
    // The forms without s stay on their own connection.
    run(QStringLiteral("/amsg once"));
    EXPECT_EQ(sent(1), QStringList{"PRIVMSG #a :once"});
    EXPECT_TRUE(sent(2).isEmpty());
}

// Five channels under a limit of two per PRIVMSG need three lines, of two, two and one targets.
TEST_F(BroadcastTest, SplitByTheServersTargetLimit)
{
    clsServer *s = program().Connections->Server(1);
    // An entry with nothing after the colon, as NOTICE has here, means no limit and reads as 0.
    // PRIVMSG takes its 2 from TARGMAX although MAXTARGETS=9 stands in the same line.
    s->ParseData(QStringLiteral(":irc.test 005 me TARGMAX=PRIVMSG:2,NOTICE: MAXTARGETS=9 :are supported"));
    // The command name is found whatever its case, as the lower-case query shows.
    EXPECT_EQ(s->Tables().TargetLimit(u"privmsg"), 2);
    EXPECT_EQ(s->Tables().TargetLimit(u"NOTICE"), 0);
    for (int i = 0; i < 5; ++i)
        addWindow(WindowKind::Channel, 1, QStringLiteral("#c%1").arg(i));
    run(QStringLiteral("/amsg hi"));
    const QStringList lines = sent(1);
    ASSERT_EQ(lines.size(), 3);
    for (const QString &l : lines)
        EXPECT_LE(l.section(u' ', 1, 1).split(u',').size(), 2) << l.toStdString();
    const QStringList targets = targetsOf(lines);
    // Five targets named and, below, five different ones: none was lost at a split and none was
    // sent twice.
    EXPECT_EQ(targets.size(), 5);
    EXPECT_EQ(QSet<QString>(targets.begin(), targets.end()).size(), 5);
}

// Without TARGMAX the older MAXTARGETS token gives the limit for PRIVMSG. It is not spread to
// every command: JOIN stays at 0, no limit.
TEST_F(BroadcastTest, MaxTargetsAppliesWhenThereIsNoTargmax)
{
    clsServer *s = program().Connections->Server(1);
    s->ParseData(QStringLiteral(":irc.test 005 me MAXTARGETS=4 :are supported"));
    EXPECT_EQ(s->Tables().TargetLimit(u"PRIVMSG"), 4);
    EXPECT_EQ(s->Tables().TargetLimit(u"JOIN"), 0);
}

// SplitTargets() is called directly with a target limit of 0, which leaves the line length as the
// only reason to start a new line.
TEST(SplitTargets, EveryLineFitsTheLineLength)
{
    QStringList targets;
    // Each name has 24 characters but 25 bytes in UTF-8 because of the ü. The 60 names with their
    // 59 commas come to 1559 bytes, so a split is certain. A splitter that counted characters
    // would make lines that are too long.
    for (int i = 0; i < 60; ++i)
        targets << QStringLiteral("#channel-%1-ü-long-name").arg(i, 3, 10, QLatin1Char('0'));
    const QString tail = QStringLiteral(" :") + QString(300, u'x');
    const QStringList lines = SplitTargets(QStringLiteral("PRIVMSG "), targets, tail, 0);
    QStringList named;
    for (const QString &l : lines) {
        // The limit counts bytes on the wire, hence the conversion before the size is taken.
        EXPECT_LE(l.toUtf8().size(), ServerLineBytes);
        // The message is repeated whole on each line; only the target list is divided.
        EXPECT_TRUE(l.endsWith(tail));
        named += l.section(u' ', 1, 1).split(u',');
    }
    // Compared as lists, so the split must also keep the order the targets were given in.
    EXPECT_EQ(named, targets);
    EXPECT_GT(lines.size(), 1);
    // One target that does not fit alone still goes, on its own line.
    const QStringList big = SplitTargets(QStringLiteral("PRIVMSG "), {QStringLiteral("#a"), QStringLiteral("#b")},
                                         QStringLiteral(" :") + QString(600, u'y'), 0);
    EXPECT_EQ(big.size(), 2);
    // Without targets there is no line at all, rather than one with an empty target list.
    EXPECT_TRUE(SplitTargets(QStringLiteral("PRIVMSG "), {}, QStringLiteral(" :x"), 0).isEmpty());
}

// ---- CTCP ---------------------------------------------------------------------

class CtcpTest : public BroadcastTest {};

// Runs a table of typed lines, each with the lines expected on the wire and the echo expected in
// the console.
TEST_F(CtcpTest, RequestsAndTheirEchoes)
{
    const QString usage = QStringLiteral("* Improper use of Command - it should be: \\%C12");
    // /ctcp sends the action as typed, while /ctcpreply turns it into capitals and keeps the space
    // after it even when no reply text follows. /time and /version without a nick are plain server
    // commands. /version with a wildcard, as in "srv*", goes to the server as a query, whereas
    // "bob" gets a CTCP request.
    const QList<std::tuple<QString, QStringList, QStringList>> cases = {
        {"/ctcp bob", {}, {usage + "/ctcp nickname CTCPACTION @12"}},
        {"/ctcp bob version", {"PRIVMSG bob :" + A + "version" + A}, {"--> [bob] version @3"}},
        {"/ctcp #chan VERSION  x", {"PRIVMSG #chan :" + A + "VERSION  x" + A}, {"--> [#chan] VERSION  x @3"}},
        {"/ctcpreply bob", {}, {usage + "/ctcpreply nickname <CTCPACTION> <CTCPREPLY> @12"}},
        {"/ctcpreply bob version", {"NOTICE bob :" + A + "VERSION " + A}, {"--> [bob] VERSION  @3"}},
        {"/ctcpreply bob version Velmora 5", {"NOTICE bob :" + A + "VERSION Velmora 5" + A},
         {"--> [bob] VERSION Velmora 5 @3"}},
        {"/ping", {}, {"* No nickname given @12"}},
        {"/clientinfo", {}, {"* No nickname given @12"}},
        {"/source", {}, {"* No nickname given @12"}},
        {"/time", {"TIME"}, {"--> [TIME] @3"}},
        {"/time bob extra words", {"PRIVMSG bob " + A + "TIME" + A}, {"--> [bob] TIME @12"}},
        {"/clientinfo bob", {"PRIVMSG bob " + A + "CLIENTINFO" + A}, {"--> [bob] CLIENTINFO @12"}},
        {"/source bob", {"PRIVMSG bob " + A + "SOURCE" + A}, {"--> [bob] SOURCE @12"}},
        {"/version", {"VERSION"}, {"--> [VERSION] @3"}},
        {"/version srv*", {"VERSION srv*"}, {"--> [srv*] VERSION @3"}},
        {"/version bob", {"PRIVMSG bob " + A + "VERSION" + A}, {"--> [bob] VERSION @3"}},
    };
    for (const auto &[line, lines, shown] : cases) {
        // Reset for each row, or the level left by an earlier row would satisfy the check below.
        console.level = 0;
        run(line);
        EXPECT_EQ(sent(1), lines) << line.toStdString();
        EXPECT_EQ(takeShown(true), shown) << line.toStdString();
        // Usage lines are left out of the level check; the echoes and the "No nickname given"
        // lines must raise the console to level 4.
        if (!shown.isEmpty() && !shown[0].contains(QStringLiteral("Improper"))) {
            EXPECT_EQ(console.level, 4) << line.toStdString();
        }
    }
}

// A PING request carries only a number made at the moment of sending. Words typed after it are
// dropped, and the word itself is sent in capitals even when typed as "ping".
TEST_F(CtcpTest, PingCarriesATickStampAndNothingElse)
{
    // The stamp differs on every run, so only its form is checked. A minus sign is allowed because
    // the tick value may be negative.
    const QRegularExpression ping(QStringLiteral("^PRIVMSG (\\S+) :\\x01PING -?\\d+\\x01$"));
    for (const QString &line : {QStringLiteral("/ctcp bob PING"), QStringLiteral("/ctcp bob ping extra"),
                                QStringLiteral("/ping bob more")}) {
        run(line);
        const QStringList lines = sent(1);
        ASSERT_EQ(lines.size(), 1) << line.toStdString();
        EXPECT_TRUE(ping.match(lines[0]).hasMatch()) << lines[0].toStdString();
        EXPECT_EQ(ping.match(lines[0]).captured(1), QStringLiteral("bob"));
    }
    // The same request is echoed in slot 3 when it came from /ctcp and in slot 12 when it came
    // from /ping.
    EXPECT_EQ(takeShown(true), (QStringList{"--> [bob] PING @3", "--> [bob] PING @3", "--> [bob] PING @12"}));
}

// The stored setting is the reverse of the typed word: "off" turns CTCPIgnore on and stores "1",
// "ON" turns it off and stores "0". Without a word the command only reports the state.
TEST_F(CtcpTest, CtcpsSwitchesAndStoresAutomaticReplies)
{
    const QString ini = program().MainIniPath;
    // Reads the file anew at each call, so a check sees what the last command wrote and not just
    // the setting in memory.
    auto stored = [&] { return ReadINI(ini, QStringLiteral("Main Settings"), QStringLiteral("CTCPIgnore")); };
    run(QStringLiteral("/ctcps"));
    run(QStringLiteral("/ctcps off"));
    EXPECT_TRUE(program().Settings.CTCPIgnore);
    EXPECT_EQ(stored(), QStringLiteral("1"));
    run(QStringLiteral("/ctcps"));
    // With the entry dropped here, the "1" found afterwards has to be one that "/ctcps maybe"
    // wrote.
    WriteINI(ini, QStringLiteral("Main Settings"), QStringLiteral("CTCPIgnore"), std::nullopt);
    // An unknown word gets the usage text and leaves the setting as it was, yet the setting is
    // still saved.
    run(QStringLiteral("/ctcps maybe"));
    EXPECT_TRUE(program().Settings.CTCPIgnore);
    EXPECT_EQ(stored(), QStringLiteral("1")); // written again, unchanged
    run(QStringLiteral("/ctcps ON"));
    EXPECT_FALSE(program().Settings.CTCPIgnore);
    EXPECT_EQ(stored(), QStringLiteral("0"));
    EXPECT_EQ(takeShown(true),
              (QStringList{"* CTCP's are currently enabled \\%C12/ctcps ON|OFF @11",
                           "* CTCP's are disabled (CTCP Ignore On) @11",
                           "* CTCP's are currently disabled \\%C12/ctcps ON|OFF @11",
                           "* Improper use of Command - it should be: \\%C12/ctcps ON|OFF @11",
                           "* CTCP's are enabled (CTCP Ignore Off) @11"}));
}

// /uwho and /userinfo end in the same host call. The brackets hold the channel of the active
// window: empty while the console is active, "#a" once that channel window is.
TEST_F(CtcpTest, UserInfoKeepsTheChannelOutsideChannelWindows)
{
    run(QStringLiteral("/userinfo"));
    EXPECT_EQ(takeShown(true),
              QStringList{"* Improper use of Command - it should be: \\%C12/userinfo nickname @12"});
    run(QStringLiteral("/uwho bob"));
    addWindow(WindowKind::Channel, 1, QStringLiteral("#a"), true);
    run(QStringLiteral("/userinfo ann"));
    EXPECT_EQ(host->calls, (QStringList{"ShowUserInfo 1 bob []", "ShowUserInfo 1 ann [#a]"}));
}

} // namespace
