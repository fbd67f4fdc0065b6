// The way into the interpreter: the prologue steps in order, the connection
// gate in each state, stored lines, the checks of a line's origin, the
// nesting limit and the error log.
#include <QDir>
#include <QFile>

#include "CommandFixture.h"
#include "core/TextHelpers.h"

namespace {

// Feeds single command lines through run() and checks what leaves by the server socket, what the
// console shows and what the fakes recorded. A line meets the expansion of // lines, the limits on
// its origin and the connection gate before its command runs; several tests stop it at one of
// these points and check that nothing later happened. sent(1) hands back only what was written
// since its last call, so the order of the checks within a test matters. Connection states used
// here are 0 (idle), 2 (registering) and 3 (registered).
class PrologueTest : public CommandTest {
protected:
    QString errorLog()
    {
        // Gives empty text when the log cannot be opened, so a check that something is absent
        // would also pass with no log at all. Pair such a check with one that requires an entry.
        QFile f(folder.file(QStringLiteral("logs/errors.txt")));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
};

TEST_F(PrologueTest, EmptyLineAndClosedConnectionDoNothing)
{
    connectServer(1);
    addWindow(WindowKind::Channel, 1, QStringLiteral("#a"), true);
    run(QString(), 1);
    // An unknown key is dropped without a word, unlike key 0, for which the gate prints a refusal.
    run(QStringLiteral("/join #a"), 7); // no connection 7
    run(QStringLiteral("hello"), 7);
    EXPECT_TRUE(sent(1).isEmpty());
    EXPECT_TRUE(consoleTexts().isEmpty());
}

TEST_F(PrologueTest, ColourNotationIsReplacedOnlyInItsExactCase)
{
    connectServer(1);
    addWindow(WindowKind::Channel, 1, QStringLiteral("#a"), true);
    run(QStringLiteral("\\%C4hello"));
    run(QStringLiteral("\\%c4hello"));
    EXPECT_EQ(sent(1), (QStringList{QStringLiteral("PRIVMSG #a :") + ColorChar + QStringLiteral("4hello"),
                                     QStringLiteral("PRIVMSG #a :\\%c4hello")}));
}

// The parameters of "//msg bob hi $1 $tick" are "bob hi $1 $tick", so $1 becomes "bob" and $tick
// becomes 1. The single-slash line goes out with both identifiers as typed.
TEST_F(PrologueTest, DoubleSlashLinesAreExpandedOnceSingleSlashNever)
{
    auto identifiers = std::make_shared<FakeIdentifiers>();
    program().Identifiers = identifiers;
    connectServer(1);
    run(QStringLiteral("//msg bob hi $1 $tick"));
    run(QStringLiteral("/msg bob hi $1 $tick"));
    EXPECT_EQ(sent(1), (QStringList{QStringLiteral("PRIVMSG bob :hi bob 1"), QStringLiteral("PRIVMSG bob :hi $1 $tick")}));
    // Expanded once, with the text after the first blank as $1, $2, ...
    EXPECT_EQ(identifiers->calls, QStringList{QStringLiteral("/msg bob hi $1 $tick|bob hi $1 $tick")});
}

// An expansion that comes back empty (a prompt cancelled, an evaluation that
// failed) leaves nothing to run: no empty message goes to the active window's
// channel, whether typed or run by a timer.
TEST_F(PrologueTest, AnEmptyExpansionRunsNothing)
{
    auto identifiers = std::make_shared<FakeIdentifiers>();
    program().Identifiers = identifiers;
    connectServer(1);
    FakeWindow *chan = addWindow(WindowKind::Channel, 1, QStringLiteral("#a"), true);
    for (const QString &line : {QStringLiteral("//echo $cancel"), QStringLiteral("//say $cancel"),
                                QStringLiteral("//msg bob $cancel"), QStringLiteral("//$cancel")}) {
        run(line);
        EXPECT_TRUE(sent(1).isEmpty()) << line.toStdString() << ": " << sent(1).join('|').toStdString();
        EXPECT_TRUE(chan->texts().isEmpty()) << line.toStdString();
    }
    // One call for each of the four lines proves that they did reach the expansion and were not
    // dropped before it.
    EXPECT_EQ(identifiers->calls.size(), 4);
    // $1 stands for the first parameter, which here is the text "$1" itself. The result is not
    // empty, so it is sent, and it is not expanded a second time.
    run(QStringLiteral("//say $1"));
    EXPECT_EQ(sent(1), QStringList{QStringLiteral("PRIVMSG #a :$1")});
}

// The second member of the context marks the text as coming from the network. With it set, even a
// // line leaves $tick as it is and the identifier evaluator is not called, so remote text cannot
// trigger an evaluation.
TEST_F(PrologueTest, NetworkTextIsNeverExpanded)
{
    auto identifiers = std::make_shared<FakeIdentifiers>();
    program().Identifiers = identifiers;
    connectServer(1);
    run(QStringLiteral("//msg bob $tick"), 1, CommandContext{CommandOrigin::Program, true, 0});
    EXPECT_EQ(sent(1), QStringList{QStringLiteral("PRIVMSG bob :$tick")});
    EXPECT_TRUE(identifiers->calls.isEmpty());
}

TEST_F(PrologueTest, AntiFloodQueuesPlainTextOfChannelAndQueryWindowsOnly)
{
    program().Settings.AntiFlood = true;
    program().Settings.AntiFloodDelay = 30;
    clsServer &s = connectServer(1, 2); // queued even while registering
    FakeWindow *chan = addWindow(WindowKind::Channel, 1, QStringLiteral("#a"), true);
    run(QStringLiteral("one"));
    run(QStringLiteral("two"));
    // The idle queue sends the first at once; the second waits for a tick.
    EXPECT_EQ(sent(1), QStringList{QStringLiteral("PRIVMSG #a :one")});
    EXPECT_EQ(s.AntiFlood().size(), 1);
    // The echo belongs to the sending, not to the typing: "two" is still queued and has not
    // appeared in the window.
    EXPECT_EQ(chan->texts(), QStringList{QStringLiteral("<me> one")});

    // A command line is never queued.
    s.setConnectedState(3);
    run(QStringLiteral("/notice #a three"));
    EXPECT_EQ(sent(1), QStringList{QStringLiteral("NOTICE #a :three")});

    // Plain text in a DCC chat goes straight to the chat.
    FakeWindow *dcc = addWindow(WindowKind::DccChat, 1, QStringLiteral("bob"), true);
    run(QStringLiteral("four"));
    EXPECT_EQ(dcc->dccSent, QStringList{QStringLiteral("four")});
    // Still only "two" is waiting, so neither the notice nor the chat line passed through the
    // queue.
    EXPECT_EQ(s.AntiFlood().size(), 1);
}

// The paced flag of a context sends a line through the queue whatever the AntiFlood setting says.
// As with typed text, the idle queue releases "one" at once and holds "two".
TEST_F(PrologueTest, PacedLinesAreQueuedWhileAntiFloodIsOff)
{
    program().Settings.AntiFlood = false;
    program().Settings.AntiFloodDelay = 30;
    clsServer &s = connectServer(1);
    addWindow(WindowKind::Channel, 1, QStringLiteral("#a"), true);
    CommandContext pasted;
    pasted.paced = true;
    run(QStringLiteral("one"), 1, pasted);
    run(QStringLiteral("two"), 1, pasted);
    EXPECT_EQ(sent(1), QStringList{QStringLiteral("PRIVMSG #a :one")});
    EXPECT_EQ(s.AntiFlood().size(), 1);
    // Unpaced text goes at once.
    run(QStringLiteral("three"));
    // "three" overtakes "two", which is still waiting. Unpaced text does not line up behind paced
    // text.
    EXPECT_EQ(sent(1), QStringList{QStringLiteral("PRIVMSG #a :three")});
}

TEST_F(PrologueTest, SplitTrimsParametersAndLowerCasesOnlyTheWord)
{
    connectServer(1);
    // Blanks are cut only at both ends of the parameters. The two blanks between Bob and Ann
    // survive, and so do the capitals of the nicknames.
    run(QStringLiteral("/WHOIS   Bob  Ann  "));
    EXPECT_EQ(sent(1), QStringList{QStringLiteral("WHOIS Bob  Ann")});
}

TEST_F(PrologueTest, GateWithoutConnectionShowsTheLineInTheConsole)
{
    run(QStringLiteral("/JOIN #a"), 0);
    ASSERT_EQ(console.lines.size(), 1);
    // The refusal quotes the line in the case it was typed, /JOIN and not /join.
    EXPECT_EQ(console.lines[0].text, QStringLiteral("* You are not connected to a server (/JOIN #a)"));
    EXPECT_EQ(console.lines[0].slot, 12);
    EXPECT_EQ(console.lines[0].key, 0);
}

// Here the connection exists but is idle, so the gate gives a different message from the one for
// key 0, and without quoting the line.
TEST_F(PrologueTest, GateInStateZeroRefuses)
{
    idleServer(1);
    program().CurrentServerKey = 1;
    run(QStringLiteral("/join #a"));
    ASSERT_EQ(console.lines.size(), 1);
    EXPECT_EQ(console.lines[0].text, QStringLiteral("* Connect to a server first"));
    EXPECT_EQ(console.lines[0].slot, 12);
}

TEST_F(PrologueTest, GateStoresLinesWhileRegisteringAndRunsThemInOrderOnceRegistered)
{
    clsServer &s = connectServer(1, 2);
    run(QStringLiteral("/join #a"));
    run(QStringLiteral("/mode me +x"));
    // Storing is silent: nothing is sent and no refusal is shown, only the count grows.
    EXPECT_TRUE(sent(1).isEmpty());
    EXPECT_TRUE(consoleTexts().isEmpty());
    EXPECT_EQ(s.StoredCommandCount(), 2);

    // Gate-free words run at once, even while registering.
    run(QStringLiteral("/raw PING x"));
    run(QStringLiteral("/nick other"));
    EXPECT_EQ(sent(1), (QStringList{QStringLiteral("PING x"), QStringLiteral("NICK other")}));

    // Numeric 376 ends the message of the day and completes registration. Parsing it moves the
    // state from 2 to 3 and replays the stored lines in the order they were typed.
    s.ParseData(QStringLiteral(":irc.test 376 me :End of MOTD"));
    EXPECT_EQ(s.ConnectedState(), 3);
    EXPECT_EQ(sent(1), (QStringList{QStringLiteral("JOIN #a"), QStringLiteral("MODE me +x")}));
    EXPECT_EQ(s.StoredCommandCount(), 0);
}

// Both stored lines run the same alias, which expands to /run. Only the flag stored with each line
// tells them apart: "bar" is refused with one console line, "typed" starts a program. Losing the
// context in the store would let network text start programs after registration.
TEST_F(PrologueTest, StoredLinesKeepTheirOrigin)
{
    clsServer &s = connectServer(1, 2);
    aliases = {{QStringLiteral("/foo"), {QStringLiteral("/run $1")}}};
    program().Identifiers = std::make_shared<FakeIdentifiers>();
    // Stored with network text, replayed with it: the alias it runs still may
    // not run a program with that text.
    run(QStringLiteral("/foo bar"), 1, CommandContext{CommandOrigin::Timer, true, 0});
    run(QStringLiteral("/foo typed"), 1);
    EXPECT_EQ(s.StoredCommandCount(), 2);
    // Numeric 422, sent by servers without a message of the day, completes registration just as
    // 376 does.
    s.ParseData(QStringLiteral(":irc.test 422 me :No MOTD"));
    EXPECT_EQ(host->calls, QStringList{QStringLiteral("StartProgram typed")});
    EXPECT_EQ(consoleTexts().size(), 1);
}

// A word that is handled in the later half still has to pass the gate first, so on an idle
// connection /msg ends with the gate's refusal and nothing else.
TEST_F(PrologueTest, HandOffWordsReachTheSecondHalfOnlyPastTheGate)
{
    idleServer(1);
    program().CurrentServerKey = 1;
    run(QStringLiteral("/msg bob hi"));
    EXPECT_EQ(consoleTexts(), QStringList{QStringLiteral("* Connect to a server first")});
}

TEST_F(PrologueTest, DesktopLinkMayOnlyConnectAndJoin)
{
    connectServer(1);
    const CommandContext link{CommandOrigin::DesktopLink, false, 0};
    run(QStringLiteral("/join #a"), 1, link);
    run(QStringLiteral("/quit bye"), 1, link);
    run(QStringLiteral("/raw PRIVMSG x :y"), 1, link);
    run(QStringLiteral("//join $me"), 1, link);
    run(QStringLiteral("hello"), 1, link);
    EXPECT_EQ(sent(1), QStringList{QStringLiteral("JOIN #a")});
    // Four of the five lines are refused, each with its own message. "//join $me" is among them
    // although its word is join, and so is plain text.
    EXPECT_EQ(consoleTexts().count(QStringLiteral("* Refused: a desktop link may only connect and join")), 4);
}

// These four words run programs or script code, so each is refused when its text came from the
// network, before the host is asked for anything. The block depends on the word: the unknown word
// /foo carries the same flag and is passed on to the server.
TEST_F(PrologueTest, CodeRunningWordsRefuseNetworkText)
{
    connectServer(1);
    const CommandContext remote{CommandOrigin::Program, true, 0};
    for (const QString &line : {QStringLiteral("/run x"), QStringLiteral("/load -s x"), QStringLiteral("/! proc"),
                                QStringLiteral("/? 1+1")})
        run(line, 1, remote);
    EXPECT_TRUE(sent(1).isEmpty());
    EXPECT_EQ(console.lines.size(), 4);
    EXPECT_TRUE(console.lines[0].text.startsWith(QStringLiteral("* Refused: /run")));
    EXPECT_TRUE(host->calls.isEmpty());
    // Other words with network text run.
    run(QStringLiteral("/foo x"), 1, remote);
    EXPECT_EQ(sent(1), QStringList{QStringLiteral("foo x")});
}

TEST_F(PrologueTest, AliasRecursionStopsWithOneLine)
{
    connectServer(1);
    // /fan calls itself twice in each run. If only the deepest call stopped, the callers would go
    // on with their second line and the runs would double at each level. The single message and
    // the absent "X" show that hitting the limit abandons the whole chain.
    aliases = {{QStringLiteral("/loop"), {QStringLiteral("/loop")}},
               {QStringLiteral("/fan"), {QStringLiteral("/fan"), QStringLiteral("/fan"), QStringLiteral("/raw X")}}};
    run(QStringLiteral("/loop a"));
    run(QStringLiteral("/fan"));
    const QStringList shown = consoleTexts();
    ASSERT_EQ(shown.size(), 2) << shown.join(u'\n').toStdString();
    EXPECT_TRUE(shown[0].startsWith(QStringLiteral("* Commands nested more than 32 levels deep")));
    EXPECT_TRUE(shown[0].endsWith(QStringLiteral("stopped at: /loop")));
    EXPECT_TRUE(shown[1].endsWith(QStringLiteral("stopped at: /fan")));
    EXPECT_TRUE(sent(1).isEmpty());
    // The limit resets once the runaway line has ended.
    run(QStringLiteral("/raw after"));
    EXPECT_EQ(sent(1), QStringList{QStringLiteral("after")});
}

TEST_F(PrologueTest, FailuresAreLoggedWithStepAndMaskedLine)
{
    QDir().mkpath(folder.file(QStringLiteral("logs")));
    // Key 0 passes the gate for these words; sending then fails.
    run(QStringLiteral("/raw PASS hunter2"), 0);
    run(QStringLiteral("/quit"), 0);
    const QString log = errorLog();
    // The entry names the step reached, 10, and then the line, with the password already replaced
    // by asterisks.
    EXPECT_TRUE(log.contains(QStringLiteral("Module: modParseCommands Function: ParseCommands:10:/raw PASS ********")))
        << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("Function: ParseCommands:10:/quit Error Number:91")));
    EXPECT_FALSE(log.contains(QStringLiteral("hunter2")));
    // Nothing was written, so nothing says it was.
    EXPECT_TRUE(consoleTexts().isEmpty()) << consoleTexts().join(u'|').toStdString();
}

} // namespace
