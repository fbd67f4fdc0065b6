// The evaluator: the connection gate, the word passes W1 to W7, prompts,
// parameters, colour words, user identifiers, and the mended faults (literal
// results, private marks, depth limits, masked log lines).
#include "core/ErrorLog.h"
#include "scripting/IdentifierFixture.h"
#include "scripting/IdentifierText.h"
#include "servers/colServerSetting.h"

namespace {

// One row of a table test. The strings are UTF-8, and params is the whole parameter text, split at
// single blanks by the evaluator; an empty string means no parameters.
struct Case {
    const char *text;
    const char *params;
    const char *expected;
};

// Evaluates the rows from top to bottom against the same fixture, so answers and random numbers
// that a row takes from the queues are gone for the next. EXPECT_EQ lets the later rows run after
// a mismatch. A key other than 1 has no connection in this fixture.
void runTable(IdentifierTest &t, std::initializer_list<Case> cases, int key = 1)
{
    for (const Case &c : cases) {
        QString text = QString::fromUtf8(c.text);
        EXPECT_EQ(ParseIdentifiersCopy(text, key, QString::fromUtf8(c.params)), QString::fromUtf8(c.expected))
            << "text: " << c.text << " params: " << c.params;
    }
}

using IdentifierEvaluator = IdentifierTest;

// Words are cut at blanks, so the comma in "$me," makes it another word, which stays as written.
// Setting 17 holds "iw" and $servermode puts the plus sign in front.
TEST_F(IdentifierEvaluator, NamedConnectionIdentifiersAreWholeWordsInAnyCase)
{
    // A reason is stored while the away flag in setting 15 is False: $awayreason must still give
    // "Not Away", so the flag decides and not the stored text.
    server->setServerSetting(12, QStringLiteral("lunch"));
    server->setServerSetting(15, QStringLiteral("False"));
    runTable(*this, {
                        {"$me", "", "MyNick"},
                        {"$ME", "", "MyNick"},
                        {"$me,", "", "$me,"},
                        {"$fullname", "", "Full Name"},
                        {"$fullhost", "", "me!ident5@own.host"},
                        {"$host", "", "own.host"},
                        {"$ident", "", "ident5"},
                        {"$quitmessage", "", "Bye all"},
                        {"$servermode", "", "+iw"},
                        {"$awayreason", "", "Not Away"},
                        {"$awaytime", "", "0"},
                        {"$awaynick", "", "MyNick|away"},
                        {"$away", "", "False"},
                        {"$servernumber", "", "1"},
                        {"$server", "", "irc.example.org"},
                        {"$servernumber", "", "1"},
                        {"$port", "", "6667"},
                        {"$ssl", "", "False"},
                        {"$network", "", "ExampleNet"},
                        {"$currentserver", "", "irc.example.org"},
                        {"$currentservernumber $csn", "", "1 1"},
                        {"$currentnetwork", "", "ExampleNet"},
                        {"$totalchannels", "", "0"},
                        {"$timers", "", "0"},
                        {"hello $me how", "", "hello MyNick how"},
                    });
}

TEST_F(IdentifierEvaluator, AwayIdentifiersFollowTheAwayFlag)
{
    server->setServerSetting(15, QStringLiteral("True"));
    server->setServerSetting(12, QStringLiteral("out for lunch"));
    // Setting 13 holds the tick at which the away state began. The difference is 7507000 ms, or
    // 7507 s: 7200 s are 2 hours, 300 s are 5 minutes and 7 s remain. With ticks at 5000 the
    // stored start is negative, which does no harm to the difference.
    server->setServerSetting(13, QString::number(ticks - 7507000));
    runTable(*this, {
                        {"$away", "", "True"},
                        {"$awayreason", "", "out for lunch"},
                        {"$awaytime", "", "2 hours 5 minutes 7 seconds"},
                    });
    // Whole minutes: the duration ends with a blank, which stays.
    server->setServerSetting(13, QString::number(ticks - 7500000));
    // 7500 s leave no seconds part. The value's closing blank meets the blank before "now", and
    // both survive because blanks are shrunk in the text before values go in, not in the result.
    runTable(*this, {{"gone $awaytime now", "", "gone 2 hours 5 minutes  now"}});
}

TEST_F(IdentifierEvaluator, SpacesShrinkAndEndsAreTrimmed)
{
    runTable(*this, {
                        {"a   b", "", "a b"},
                        {"   a b  ", "", "a b"},
                        {"", "", ""},
                        {"    ", "", ""},
                    });
}

TEST_F(IdentifierEvaluator, ConnectionGate)
{
    // No connection under the key: only the first pass runs.
    runTable(*this, {{"$me $totalservers", "", "$me 1"}}, 5);
    // No current connection: the same.
    program().CurrentServerKey = 0;
    // A parameter is given here to show that a closed gate holds back the parameter pass as well:
    // $1 stays although "x" is there to replace it.
    runTable(*this, {{"$me $1", "x", "$me $1"}});
    // Key 0 without a prompt: unchanged.
    runTable(*this, {{"$me $1", "x", "$me $1"}}, 0);
    // A closed gate is a normal outcome, so none of the three cases may write to the log.
    EXPECT_TRUE(errorLines().isEmpty());
}

// A prompt in the text opens the gate even for key 0. The named identifiers then run without a
// connection, and the first one that needs it ends the evaluation with an empty result and a log
// line.
TEST_F(IdentifierEvaluator, KeyZeroWithPromptFailsOnAConnectionItem)
{
    // An answer is queued so that the empty result can't be put down to a cancelled prompt.
    prompts->answers = {QStringLiteral("answer")};
    EXPECT_EQ(eval(QStringLiteral("$me $$?=\"Q\""), QString(), 0), QString());
    EXPECT_EQ(prompts->asked.size(), 0); // $me fails before the prompt is reached
    ASSERT_EQ(errorLines().size(), 1);
    EXPECT_TRUE(errorLines()[0].contains(QStringLiteral("modParseIdentifiers")));
    EXPECT_TRUE(errorLines()[0].contains(QStringLiteral("ParseIdentifiers:0:")));

    // A prompt alone works without a connection.
    prompts->answers = {QStringLiteral("fine")};
    EXPECT_EQ(eval(QStringLiteral("say $$?=\"Q\""), QString(), 0), QStringLiteral("say fine"));
}

// A plain reference past the last parameter takes the last one: "$5-" with "a b c" gives "c", and
// "$10" with "a b" gives "b". Without parameters the reference is removed and the blank after it
// stays.
TEST_F(IdentifierEvaluator, ParameterReferences)
{
    // In "$1x$12" the value of $1 goes in at both places, so "$12" turns into "a2" before it can
    // be read as twelve. "$123" has no $1 handled first: $12 gives the last parameter "b", and the
    // 3 is left over.
    runTable(*this, {
                        {"$1 $2", "x", "x x"},
                        {"$2-", "a b c", "b c"},
                        {"$3-", "a b c", "c"},
                        {"$5-", "a b c", "c"},
                        {"$1 hi", "", " hi"},
                        {"$2", "a b c", "b"},
                        {"<$1>", "a b", "<a>"},
                        {"$1$2", "a b", "ab"},
                        // A one-digit reference changes the start of a longer one.
                        {"$1x$12", "a b c", "axa2"},
                        // Two blanks in the parameter text give an empty parameter.
                        {"[$2]", "a  b", "[]"},
                        {"$10", "a b", "b"},
                        {"$123", "a b", "b3"},
                        // A range joins with single blanks and drops its own written form.
                        {"$1-", "x $1- y", "x  y"},
                    });
}

// Positions count from 1, so $0 names no parameter. With parameters that ends the whole evaluation
// with an empty result; without them the reference is just removed, as $1 would be.
TEST_F(IdentifierEvaluator, ZeroReferenceFailsWhenThereAreParameters)
{
    EXPECT_EQ(eval(QStringLiteral("$0"), QStringLiteral("a")), QString());
    EXPECT_EQ(errorLines().size(), 1);
    EXPECT_EQ(eval(QStringLiteral("x$0"), QString()), QStringLiteral("x"));
}

// "#$1" adds the type character only where the parameter lacks it, so "help" and "#help" both give
// "#help". The plain $1 in the same text comes out with the character too. Text joined to the
// reference is dropped: "#$2tail" gives "#b".
TEST_F(IdentifierEvaluator, ChannelParameters)
{
    runTable(*this, {
                        {"#$1 $1", "help", "#help #help"},
                        {"#$1 $1", "#help", "#help #help"},
                        {"#$2tail", "a b", "#b"},
                        {"&$1", "x", "&x"},
                    });
    // Unlike a plain "$3", which falls back to the last parameter, "#$3" with two parameters
    // fails, and so does "#$" without a number.
    for (const char *text : {"#$3", "#$"}) {
        EXPECT_EQ(eval(QString::fromUtf8(text), QStringLiteral("a b")), QString()) << text;
    }
    EXPECT_EQ(errorLines().size(), 2);
}

// The titles differ in one letter, "Enter a Value" for a one-word prompt and "Enter A Value" for
// one with blanks in its text. The comparison is exact, so it also tells the two kinds of prompt
// apart.
TEST_F(IdentifierEvaluator, PromptsAskWithTheirTitles)
{
    prompts->answers = {QStringLiteral("Bob")};
    EXPECT_EQ(eval(QStringLiteral("/whois $$?=\"Nick\"")), QStringLiteral("/whois Bob"));
    ASSERT_EQ(prompts->asked.size(), 1);
    EXPECT_EQ(prompts->asked[0].first, QStringLiteral("Nick"));
    EXPECT_EQ(prompts->asked[0].second, QStringLiteral("Enter a Value"));

    // The prompter keeps adding to its list, so it is emptied here; otherwise asked[0] would still
    // be the question from the first evaluation.
    prompts->asked.clear();
    prompts->answers = {QStringLiteral("#room")};
    EXPECT_EQ(eval(QStringLiteral("/join $$?=\"Which channel\" now")), QStringLiteral("/join #room now"));
    ASSERT_EQ(prompts->asked.size(), 1);
    EXPECT_EQ(prompts->asked[0].first, QStringLiteral("Which channel"));
    EXPECT_EQ(prompts->asked[0].second, QStringLiteral("Enter A Value"));

    // A single-word answer goes on to the parameter pass.
    prompts->answers = {QStringLiteral("$1")};
    EXPECT_EQ(eval(QStringLiteral("$$?=\"p\""), QStringLiteral("param")), QStringLiteral("param"));
}

TEST_F(IdentifierEvaluator, CancelOrEmptyAnswerEmptiesTheWholeResult)
{
    // The first box is cancelled and the second answered, which shows that a good later answer
    // doesn't bring the result back.
    prompts->answers = {std::nullopt, QStringLiteral("second")};
    EXPECT_EQ(eval(QStringLiteral("$$?=\"a\" $$?=\"b\"")), QString());
    EXPECT_EQ(prompts->asked.size(), 2); // later prompts are still shown
    // An empty answer in second place has the same effect as Cancel in first place: "first" is
    // lost with the rest of the text.
    prompts->answers = {QStringLiteral("first"), QString()};
    EXPECT_EQ(eval(QStringLiteral("$$?=\"a\" $$?=\"b\"")), QString());
    // Cancelling is the user's choice and not a failure, so nothing is logged.
    EXPECT_TRUE(errorLines().isEmpty());
}

// The closing quote has to be found before the box is shown. The queued answer is never taken, and
// the user isn't asked for something that can't be used.
TEST_F(IdentifierEvaluator, UnclosedMultiWordPromptFails)
{
    prompts->answers = {QStringLiteral("x")};
    EXPECT_EQ(eval(QStringLiteral("$$?=\"never closed")), QString());
    EXPECT_TRUE(prompts->asked.isEmpty());
    EXPECT_EQ(errorLines().size(), 1);
}

// The answers are used from left to right. "room" has no channel type character and gets the "#"
// of the text; "&local" brings its own, which replaces the "#" instead of following it.
TEST_F(IdentifierEvaluator, ChannelPromptAddsTheTypeCharacter)
{
    prompts->answers = {QStringLiteral("room"), QStringLiteral("&local")};
    EXPECT_EQ(eval(QStringLiteral("/join #$$?=\"Channel\" #$$?=\"Other\"")), QStringLiteral("/join #room &local"));
}

// All four words read the active window. If that isn't a channel they stay as written, which keeps
// a lone "#" in ordinary text.
TEST_F(IdentifierEvaluator, ActiveChannelWords)
{
    sources->activate(WindowKind::Console);
    runTable(*this, {{"# $chan $channel $currentchannel", "", "# $chan $channel $currentchannel"}});
    sources->activate(WindowKind::Channel, QStringLiteral("#Velmora"));
    runTable(*this, {{"# $chan $channel $currentchannel", "", "#Velmora #Velmora #Velmora #Velmora"}});
}

// The two identifiers count differently: $channels lists the windows of the evaluated connection
// in the order they were opened, while $totalchannels also counts "#other" of connection 2. With
// no window open, $channels stays as written.
TEST_F(IdentifierEvaluator, ChannelsOfTheConnection)
{
    runTable(*this, {{"x $channels", "", "x $channels"}});
    sources->open(QStringLiteral("#a"));
    sources->open(QStringLiteral("#other"), 2);
    sources->open(QStringLiteral("#b"));
    runTable(*this, {{"x $channels", "", "x #a #b"}, {"$totalchannels", "", "3"}});
}

// One closing colour character goes at the end of the text, however many colour words it has.
// "$color(x)" isn't turned into a code but still brings the closing character; "$color()" and a
// bare "$color" don't.
TEST_F(IdentifierEvaluator, ColourWords)
{
    const QString c3(QChar(3));
    // The expected strings are split after \x03 because a C++ hex escape takes all hex digits that
    // follow: "\x034red" would be read as the escape \x034 and then "red".
    runTable(*this, {
                        {"$color(4)red", "", "\x03" "4red\x03"},
                        {"$color()", "", "$color()"},
                        {"$color", "", "$color"},
                        {"$color(x)y", "", "$color(x)y\x03"},
                        {"a $color(12)b $color(3)c", "", "a \x03" "12b \x03" "3c\x03"},
                    });
}

// "$-" is taken off and the word behind it is left alone by the named passes. References are still
// replaced, so "$-$1" gives the parameter "p".
TEST_F(IdentifierEvaluator, EscapeKeepsNamedIdentifiersButNotParameters)
{
    runTable(*this, {
                        {"$-$me", "", "$me"},
                        {"$-$1", "p", "p"},
                    });
}

TEST_F(IdentifierEvaluator, BouncerIdentifiersReadTheFavouriteEntry)
{
    Program &p = program();
    p.FavoriteServers = std::make_shared<colServerSetting>();
    auto entry = p.FavoriteServers->Add(0);
    entry->setBNCServer(QStringLiteral("bnc.example"));
    entry->setBNCPort(QStringLiteral("7000"));
    entry->setBNCUser(QStringLiteral("bncuser"));
    entry->setBNCPassword(QStringLiteral("s3cret"));
    // The list index ties the connection to its entry in FavoriteServers; 1 finds the single entry
    // added above, and the index 1002 used below finds none.
    server->setListIndex(1);
    runTable(*this, {{"$bncserver $bncport $bncuser $bncpass", "", "bnc.example 7000 bncuser s3cret"}});
    EXPECT_TRUE(errorLines().isEmpty());

    // A connection without an entry fails, and the log line holds no password.
    server->setListIndex(1002);
    EXPECT_EQ(eval(QStringLiteral("/pass $bncpass")), QString());
    ASSERT_EQ(errorLines().size(), 1);
    EXPECT_FALSE(errorLines()[0].contains(QStringLiteral("s3cret")));
}

// "#$9" can't be met by two parameters, so the evaluation fails and its text goes to the log. That
// is the way to get a line holding both a password command and parameters.
TEST_F(IdentifierEvaluator, FailureLogLinesAreShortAndMasked)
{
    EXPECT_EQ(eval(QStringLiteral("/msg NickServ identify hunter2 #$9"), QStringLiteral("secretparam other")),
              QString());
    ASSERT_EQ(errorLines().size(), 1);
    const QString line = errorLines()[0];
    EXPECT_FALSE(line.contains(QStringLiteral("hunter2")));
    EXPECT_FALSE(line.contains(QStringLiteral("secretparam")));
    // The command word stays readable and what follows it becomes a star, while the parameters
    // appear only as their number. Someone reading the log can still tell what kind of line
    // failed.
    EXPECT_TRUE(line.contains(QStringLiteral("identify *")));
    EXPECT_TRUE(line.contains(QStringLiteral("2 parameters")));

    // The text is 504 characters long, so a log line under 300 can only come from cutting it. The
    // result of the call doesn't matter here.
    const QString longText = QStringLiteral("#$9 ") + QString(500, QLatin1Char('x'));
    eval(longText);
    ASSERT_EQ(errorLines().size(), 2);
    EXPECT_LT(errorLines()[1].size(), 300);
}

// A user identifier's value is evaluated in its turn, with the caller's parameters: "$p" holds
// "<$1>" and gives "<x>" for "x y". Unlike $me, the name must match in letter case, so "$GREET"
// stays.
TEST_F(IdentifierEvaluator, UserIdentifiersMatchWithLetterCaseAndAreEvaluatedAfresh)
{
    defineIdentifier(QStringLiteral("$greet"), QStringLiteral("Hello $me at $time"));
    defineIdentifier(QStringLiteral("$p"), QStringLiteral("<$1>"));
    runTable(*this, {
                        {"$greet", "", "Hello MyNick at 14:07:09"},
                        {"$GREET", "", "$GREET"},
                        {"$p", "x y", "<x>"},
                    });
    // A reference that takes no parameter leaves the user's own word, which
    // is then compared; a parameter's value is never taken for a name.
    runTable(*this, {
                        {"$greet$1", "", "Hello MyNick at 14:07:09"},
                        {"$1", "$greet", "$greet"},
                        {"$greet$1", "x", "$greetx"},
                    });
    // Moving the clock between two evaluations would show a stored result: $greet must give the
    // new time.
    engine->Now = [] { return QDateTime(QDate(2024, 3, 5), QTime(15, 0, 0)); };
    runTable(*this, {{"$greet", "", "Hello MyNick at 15:00:00"}});
    // The table keeps the unevaluated text. If the result were written back, $me and $time would
    // be frozen at their first values.
    EXPECT_EQ(program().IdentifierTable[0].Value, QStringLiteral("Hello $me at $time"));
}

TEST_F(IdentifierEvaluator, SelfReferenceStopsAtTheDepthLimitWithOneLogLine)
{
    defineIdentifier(QStringLiteral("$loop"), QStringLiteral("x $loop"));
    // Each level turns one word into two, so the count goes 1, 2, 4, 8 and so on. A limit on depth
    // alone would still allow an enormous number of words.
    defineIdentifier(QStringLiteral("$a"), QStringLiteral("$b $b"));
    defineIdentifier(QStringLiteral("$b"), QStringLiteral("$a $a"));
    const QString loop = eval(QStringLiteral("$loop"));
    EXPECT_TRUE(loop.startsWith(QStringLiteral("x x x")));
    // At the limit the innermost word is left as it stands, so the text built so far is kept and
    // not thrown away.
    EXPECT_TRUE(loop.endsWith(QStringLiteral("$loop")));
    EXPECT_EQ(errorLines().size(), 1);
    // Mutual references that double at every level end too (step budget).
    EXPECT_FALSE(eval(QStringLiteral("$a")).isEmpty());
    // The same error again within the minute is counted, not written again.
    FlushErrorLog();
    // The failure of $a counts as a repeat of the one from $loop and is held back. Flushing writes
    // the count as a second line, so the flush has to come before this check.
    ASSERT_EQ(errorLines().size(), 2);
    EXPECT_TRUE(errorLines()[1].endsWith(QStringLiteral("(repeated 1 times)"))) << errorLines()[1].toStdString();
}

TEST_F(IdentifierEvaluator, TheStepBudgetInForceEndsADoublingReference)
{
    defineIdentifier(QStringLiteral("$a"), QStringLiteral("$b $b"));
    defineIdentifier(QStringLiteral("$b"), QStringLiteral("$a $a"));
    const auto words = [this] { return eval(QStringLiteral("$a")).split(u' ').size(); };
    // Measured with the normal budget first, for comparison. If the depth limit ended both runs,
    // the two counts would be equal and the last check would fail.
    const qsizetype full = words();
    engine->MaxSteps = 40;
    const qsizetype small = words();
    // Every step opens at most two words.
    EXPECT_LE(small, 2 * 40 + 1);
    EXPECT_GT(full, small);
}

// Values of nested evaluations are protected at every level: protecting a
// protected value again must leave it as it is, or each word would carry one
// mark per level and deep values would grow with their depth.
TEST(IdentifierText, ProtectingAProtectedValueChangesNothing)
{
    const QString join(IdentifierMarks::Join);
    // The values cover a plain blank, characters that have a meaning to the evaluator, a null
    // string, a leading blank and a text that already holds a join mark.
    for (const QString &value : {QStringLiteral("a b"), QStringLiteral("$me (x),#c  two"), QString(),
                                 QStringLiteral(" lead"), QStringLiteral("a") + join + QStringLiteral(" b")}) {
        const QString once = ProtectValue(value);
        EXPECT_EQ(ProtectValue(once), once) << value.toStdString();
        // Removing the protection also drops join marks the value had from the start, so the
        // expected text leaves them out. The value is copied first because remove() changes the
        // string it is called on.
        EXPECT_EQ(UnprotectText(once), QString(value).remove(IdentifierMarks::Join)) << value.toStdString();
    }
}

TEST_F(IdentifierEvaluator, ResultsAreLiteralText)
{
    defineIdentifier(QStringLiteral("$secret"), QStringLiteral("leaked"));
    defineIdentifier(QStringLiteral("$indirect"), QStringLiteral("$1"));
    auto room = sources->open(QStringLiteral("#c"));
    // The topic holds something for nearly every pass: a prompt, a parameter, named and user
    // identifiers, the channel words, a function and a colour word. If a value were put in
    // unprotected, one of these would be replaced.
    room->topic = QStringLiteral("$$?=\"pwn\" $1 $me $secret # #$1 $read(x) $color(4)");
    room->addUser(QStringLiteral("$me"));
    runTable(*this, {
                        {"$chan(#c).topic", "", "$$?=\"pwn\" $1 $me $secret # #$1 $read(x) $color(4)"},
                        {"$nick(#c,1)", "", "$me"},
                        // A parameter holding identifiers stays as it came.
                        {"$1", "$me $secret", "$me"},
                        {"$2-", "a $me $secret", "$me $secret"},
                        {"$indirect", "$secret", "$secret"},
                    });
    // The prompt in the topic would have been recorded by the prompter even without an answer, so
    // an empty list proves it was never shown.
    EXPECT_TRUE(prompts->asked.isEmpty());
}

TEST_F(IdentifierEvaluator, PrivateMarksLeaveLatin1LettersAlone)
{
    // These letters have the codes F4, FF and FE, at the upper end of Latin-1. Marks taken from
    // that range would be removed from or changed in ordinary text.
    const QString text = QStringLiteral("caf\u00f4 \u00ff bar \u00fe");
    EXPECT_EQ(eval(text), text);
    EXPECT_EQ(eval(text, QString(), 0), text);
    // The popup callers' bar mark becomes a bar.
    EXPECT_EQ(eval(QStringLiteral("a") + IdentifierMarks::Bar + QStringLiteral("b")), QStringLiteral("a|b"));
    // A value that carries a join mark joins nothing.
    auto room = sources->open(QStringLiteral("#c"));
    // The mark sits between two blanks. It disappears from the result, but both blanks must stay:
    // if it did its work, the parts would be pulled together.
    room->topic = QStringLiteral("x ") + IdentifierMarks::Join + QStringLiteral(" y");
    EXPECT_EQ(eval(QStringLiteral("$chan(#c).topic")), QStringLiteral("x  y"));
}

// ParseIdentifiers changes its argument: the caller's string comes back trimmed and with the first
// pass done, so $velmoraver is replaced. $me belongs to a later pass and appears only in the
// return value. Callers that need their text unchanged must pass a copy.
TEST_F(IdentifierEvaluator, WritesThePreparedTextBack)
{
    QString text = QStringLiteral("  $velmoraver $me  ");
    EXPECT_EQ(ParseIdentifiers(text, 1, QString()), QStringLiteral("5.50 MyNick"));
    EXPECT_EQ(text, QStringLiteral("5.50 $me"));
}

TEST_F(IdentifierEvaluator, TimerCountOfTheConnection)
{
    auto timers = std::make_shared<colTimerList>();
    // The list must be stored under the key of the evaluated connection. Without one the fake
    // returns a null pointer, for which $timers gives 0.
    sources->timers.insert(1, timers);
    timers->AddTimer(QStringLiteral("a"), server, 0, 100, QStringLiteral("/echo a"));
    timers->AddTimer(QStringLiteral("b"), server, 0, 100, QStringLiteral("/echo b"));
    runTable(*this, {{"$timers", "", "2"}});
}

} // namespace
