// The function-style identifiers: $timer, $chan, $mask, $nick and $rnd with
// nested brackets and properties.
#include "scripting/IdentifierFixture.h"

namespace {

class IdentifierFunctions : public IdentifierTest {
protected:
    void SetUp() override
    {
        // Has to come first: it creates sources, which the next line uses.
        IdentifierTest::SetUp();
        // The order of opening sets the numbers: #chat is $chan(1) and #second is $chan(2).
        chat = sources->open(QStringLiteral("#chat"));
        chat->topic = QStringLiteral("Welcome to chat");
        chat->mode = QStringLiteral("+ntk secret");
        chat->key = QStringLiteral("secret");
        chat->limit = 50;
        chat->handle = 777;
        // Alice is filled in completely before Bob is added, because the next addUser may move the
        // list's elements and leave this reference dangling.
        IdentifierUser &alice = chat->addUser(QStringLiteral("Alice"), QStringLiteral("al"), QStringLiteral("a.example.org"));
        alice.Mode = QStringLiteral("@");
        // The flags are set next to Mode because the fake doesn't work them out from the "@"; .op
        // reads the flag and .mode the text.
        alice.Opped = true;
        alice.IrcOp = true;
        IdentifierUser &bob = chat->addUser(QStringLiteral("Bob"), QStringLiteral("bobby"), QStringLiteral("10.0.0.7"));
        bob.Mode = QStringLiteral("+");
        bob.Voiced = true;
        chat->addUser(QStringLiteral("carol"));
        sources->open(QStringLiteral("#second"))->topic = QStringLiteral("Second topic");
        // Belongs to connection 2, so $chan(0) must stay at 2 and its topic must not be found from
        // connection 1.
        sources->open(QStringLiteral("#elsewhere"), 2);
    }

    // Evaluates the rows in order for connection 1 and without parameters. Queued random numbers
    // are therefore used up row by row.
    void expectTable(std::initializer_list<std::pair<const char *, const char *>> cases)
    {
        for (const auto &[text, expected] : cases)
            EXPECT_EQ(eval(QString::fromUtf8(text)), QString::fromUtf8(expected)) << text;
    }

    std::shared_ptr<FakeChannel> chat;
};

// Number 0 gives the count, even with a property behind it. A name needs a property:
// "$chan(#chat)" alone gives nothing. The function's name matches in any letter case but the
// property doesn't, so ".Topic" is empty. A window that isn't found also gives an empty text and
// no failure.
TEST_F(IdentifierFunctions, ChanByNumberNameAndProperty)
{
    expectTable({
        {"$chan(0)", "2"},
        {"$chan(0).topic", "2"},
        {"$chan(1)", "#chat"},
        {"$CHAN(2)", "#second"},
        {"$chan(3)", ""},
        {"$chan(-1)", ""},
        {"$chan(1).topic", "Welcome to chat"},
        {"$chan(#chat).topic", "Welcome to chat"},
        {"$chan(#CHAT).mode", "+ntk secret"},
        {"$chan(#chat).key", "secret"},
        {"$chan(#chat).limit", "50"},
        {"$chan(#chat).hwnd", "777"},
        {"$chan(#chat).Topic", ""},
        {"$chan(#chat)", ""},
        {"$chan(#nowhere).topic", ""},
        {"$chan(#elsewhere).topic", ""},
        {"$chan(5,6)", ""},
        // Text after the closing parenthesis or the property goes with the word.
        {"$chan(1)tail", "#chat"},
        {"x $chan(1).topic y", "x Welcome to chat y"},
        // A comma after the property belongs to the property's name.
        {"x $chan(1).topic, y", "x y"},
    });
}

TEST_F(IdentifierFunctions, ChannelNameWithAPointReadsAsAProperty)
{
    sources->open(QStringLiteral("#a.b"));
    expectTable({{"$chan(#a.b)", ""}});
}

// The second argument works both ways: a number gives the nick at that position, and a nick gives
// its position. With a property either form picks the user, so "alice" and 1 mean the same one.
// Position 0 is the user count and has no user behind it, so "$nick(#chat,0).nick" is empty.
TEST_F(IdentifierFunctions, NickByPositionNickAndProperty)
{
    expectTable({
        {"$nick(#chat,0)", "3"},
        {"$nick(#chat,1)", "Alice"},
        {"$nick(#chat,3)", "carol"},
        {"$nick(#chat,4)", ""},
        {"$nick(#chat,bob)", "2"},
        {"$nick(#chat,nobody)", ""},
        {"$nick(#chat,1).mask", "Alice!al@a.example.org"},
        {"$nick(#chat,2).host", "10.0.0.7"},
        {"$nick(#chat,2).ident", "bobby"},
        {"$nick(#chat,Bob).nick", "Bob"},
        {"$nick(#chat,alice).mode", "@"},
        {"$nick(#chat,1).op", "True"},
        {"$nick(#chat,2).op", "False"},
        {"$nick(#chat,2).voice", "True"},
        {"$nick(#chat,1).ircop", "True"},
        {"$nick(#chat,1).halfop", "False"},
        {"$nick(#chat,0).nick", ""},
        {"$nick(#chat,9).nick", ""},
        // An unlisted property (letter case counts) leaves the word as written.
        {"$nick(#chat,1).Nick", "$nick(#chat,1).Nick"},
        {"$nick(#nowhere,1)", ""},
        {"$nick(#chat)", ""},
    });
    // Unknown channels, users and properties are ordinary outcomes, and none of them may be
    // logged.
    EXPECT_TRUE(errorLines().isEmpty());
}

// A negative position is an error here, while "$chan(-1)" just gives an empty text. The failure
// stays within the one word, which is kept as written.
TEST_F(IdentifierFunctions, NegativeNickPositionFailsAndKeepsTheWord)
{
    expectTable({{"$nick(#chat,-1)", "$nick(#chat,-1)"}});
    ASSERT_EQ(errorLines().size(), 1);
    EXPECT_TRUE(errorLines()[0].contains(QStringLiteral("CheckExtraIdentifier:")));
}

TEST_F(IdentifierFunctions, NestedIdentifiersAreEvaluatedFirst)
{
    // Only the first row draws a number. For $rnd(1,3) the draw 0.9 gives 1 + floor(0.9 * 2) = 2,
    // which is Bob's position.
    randoms = {0.9};
    expectTable({
        {"$nick(#chat,$rnd(1,3)).nick", "Bob"},
        {"$nick($chan(1),1)", "Alice"},
        {"$chan($chan(2)).topic", "Second topic"},
        {"$mask($nick(#chat,1).mask,4)", "*!*@*.example.org"},
        // Three levels: $chan inside $nick inside $mask.
        {"$mask($nick($chan(1),2).mask,3)", "*!*bobby@10.0.0.*"},
    });
}

// Position 1 would give Alice, but the caller's "1" doesn't reach the brackets: $1 is empty there,
// and $nick without a usable second argument gives an empty text.
TEST_F(IdentifierFunctions, ArgumentsAreEvaluatedWithoutParameters)
{
    EXPECT_EQ(eval(QStringLiteral("$nick(#chat,$1)"), QStringLiteral("1")), QString());
}

// The text is cut at blanks before brackets are matched, so "$chan(#chat" is a word without its
// closing bracket, and ").topic" is a plain word that stays.
TEST_F(IdentifierFunctions, SpaceInsideParenthesesSplitsTheWord)
{
    // The first word gives an empty text, which leaves a leading blank.
    EXPECT_EQ(eval(QStringLiteral("$chan(#chat ).topic")), QStringLiteral(" ).topic"));
}

TEST_F(IdentifierFunctions, MaskTypes)
{
    const char *address = "nick!user@host.sub.example.com";
    // The index is the mask type. Types 5 to 9 repeat types 0 to 4 with the nick in place of the
    // first star: type 3 is "*!*user@*.example.com" and type 8 is "nick!*user@*.example.com". Type
    // 10 keeps only the nick.
    const char *expected[] = {
        "*!user@host.sub.example.com",    "*!*user@host.sub.example.com", "*!*@host.sub.example.com",
        "*!*user@*.example.com",          "*!*@*.example.com",            "nick!user@host.sub.example.com",
        "nick!*user@host.sub.example.com", "nick!*@host.sub.example.com", "nick!*user@*.example.com",
        "nick!*@*.example.com",           "nick!*@*",
    };
    for (int type = 0; type <= 10; ++type) {
        // The address goes in first. It has no percent sign, so the second arg() can only fill the
        // place meant for the type.
        const QString word = QStringLiteral("$mask(%1,%2)").arg(QLatin1String(address)).arg(type);
        EXPECT_EQ(eval(word), QLatin1String(expected[type])) << type;
    }
    expectTable({
        {"$mask(nick!user@host.sub.example.com,11)", ""},
        {"$mask(nick!user@host.sub.example.com,-1)", ""},
        {"$mask(nick!user@host.sub.example.com)", ""},
        {"$mask(nickuserhost,3)", ""},
        // A numeric host gets a mask that matches it.
        {"$mask(n!u@192.168.1.20,4)", "*!*@192.168.1.*"},
        {"$mask(n!u@192.168.1.20,9)", "n!*@192.168.1.*"},
        {"$mask(n!u@example.org,4)", "*!*@*.example.org"},
    });
    // A type out of range, a missing type and an address without "!" and "@" give an empty text
    // without a log line. Only a type that can't be read as a number, tested next, counts as a
    // failure.
    EXPECT_TRUE(errorLines().isEmpty());
    // A type that is no number fails: the word stays.
    expectTable({{"$mask(n!u@h,x)", "$mask(n!u@h,x)"}});
    EXPECT_EQ(errorLines().size(), 1);
}

// Keeps the last two parts of a host name. Four numeric parts are an address, whose network part
// comes first, so there only the last part becomes a star. "a.b.c.4" and "1.2.3.4.5" don't have
// that form and are cut like names. Without an "@" the whole text is taken as the host.
TEST_F(IdentifierFunctions, BanMaskHostShortensHosts)
{
    const std::pair<const char *, const char *> cases[] = {
        {"n!u@a.b.c", "b.c"},
        {"n!u@b.c", "b.c"},
        {"n!u@localhost", "localhost"},
        {"n!u@1.2.3.4", "1.2.3.*"},
        {"n!u@a.b.c.4", "c.4"},
        {"n!u@1.2.3.4.5", "4.5"},
        {"no-at.example.net", "example.net"},
    };
    for (const auto &[address, shortHost] : cases)
        EXPECT_EQ(IdentifierEngine::BanMaskHost(QLatin1String(address)), QLatin1String(shortHost)) << address;
}

TEST_F(IdentifierFunctions, RandomNumbers)
{
    // One draw for each of the first five rows, near both ends of the range and in the middle.
    randoms = {0.0, 0.999, 0.0, 0.999, 0.5};
    // With one argument the upper limit can be reached: 0.999 gives 1 + floor(0.999 * 5) = 5 for
    // $rnd(5). With two it can't: $rnd(1,6) gives 1 + floor(0.999 * 5) = 5, and $rnd(10,20) with
    // 0.5 gives 10 + 5 = 15. That is why $rnd(3,3) has no number to give and is empty.
    expectTable({
        {"$rnd(5)", "1"},
        {"$rnd(5)", "5"},
        {"$rnd(1,6)", "1"},
        {"$rnd(1,6)", "5"},
        {"$rnd(10,20)", "15"},
        {"$rnd(3,3)", ""},
        {"$rnd(0)", ""},
        {"$rnd(-4)", ""},
        {"$rnd(-1,5)", ""},
        {"$rnd(5,-1)", ""},
        {"$rnd()", ""},
        {"$rnd(,5)", ""},
    });
    EXPECT_TRUE(errorLines().isEmpty());
    // Text that is no number, and a number beyond the 32-bit limit of 2147483647, fail and leave
    // the word. Limits that are readable but unusable, as above, only give an empty text.
    expectTable({{"$rnd(x)", "$rnd(x)"}, {"$rnd(99999999999)", "$rnd(99999999999)"}});
    EXPECT_EQ(errorLines().size(), 2);
}

// The inner "(1)" holds no identifier, so evaluating it gives the same text again. The evaluation
// has to notice this and stop, or it would go round forever.
TEST_F(IdentifierFunctions, BracketsWithoutProgressStopWithOneLogLine)
{
    expectTable({{"$rnd((1),5)", "$rnd((1),5)"}});
    ASSERT_EQ(errorLines().size(), 1);
    // Unbalanced parentheses give an empty argument.
    expectTable({{"$rnd((5)", ""}});
    // Still the one line from before: unbalanced brackets aren't logged.
    EXPECT_EQ(errorLines().size(), 1);
}

TEST_F(IdentifierFunctions, TimersByPositionIdAndProperty)
{
    auto timers = std::make_shared<colTimerList>();
    sources->timers.insert(1, timers);
    timers->AddTimer(QStringLiteral("First"), server, 3, 60, QStringLiteral("/echo one"));
    // The interval is above 32767, the limit of a signed 16-bit number, and the command has two
    // blanks. Both must come back unchanged.
    timers->AddTimer(QStringLiteral("second"), server, 0, 40000, QStringLiteral("/echo  two"));
    // A timer is found by position or by its id in any letter case, but the id is given back as it
    // was stored. Properties count letter case, so ".Reps" is empty.
    expectTable({
        {"$TIMER(1)", "First"},
        {"$timer(2)", "second"},
        {"$timer(first).reps", "3"},
        {"$timer(first).repetitions", "3"},
        {"$timer(1).id", "First"},
        {"$timer(SECOND).interval", "40000"},
        {"$timer(2).command", "/echo  two"},
        {"$timer(1).Reps", ""},
        {"$timer(1).other", ""},
        {"$timer()", ""},
    });
    EXPECT_TRUE(errorLines().isEmpty());
    // A timer that doesn't exist is a failure and keeps the word, unlike an unknown property of an
    // existing timer or empty brackets.
    expectTable({{"$timer(3)", "$timer(3)"}, {"$timer(nope).id", "$timer(nope).id"}});
    EXPECT_EQ(errorLines().size(), 2);
}

// Calls the steps directly, without the cut at blanks that eval makes first. That is how an
// argument with blanks around it can reach GetBracketValue, which trims each argument, evaluates
// it and joins them with commas again.
TEST_F(IdentifierFunctions, PiecesOfTheEvaluationOnTheirOwn)
{
    EXPECT_EQ(engine->GetBracketValue(QStringLiteral("$x(a, $me ,b)"), 1), QStringLiteral("a,MyNick,b"));
    EXPECT_EQ(engine->GetBracketValue(QStringLiteral("$x"), 1), QString());
    EXPECT_EQ(engine->SeperateValues(QStringLiteral("#chat,$chan(1)"), 1), QStringLiteral("#chat,#chat"));
    EXPECT_EQ(engine->CheckExtraIdentifier(QStringLiteral("$-$me"), 1), QStringLiteral("$me"));
    EXPECT_EQ(engine->CheckExtraIdentifier(QStringLiteral("plain"), 1), QStringLiteral("plain"));
    // The property is what follows the last point, so ".c" is passed over. A text without
    // brackets, as in the next check, has no property even if it has a point.
    EXPECT_EQ(IdentifierEngine::GetPropertyName(QStringLiteral("$a(b).c.d")), QStringLiteral("d"));
    EXPECT_EQ(IdentifierEngine::GetPropertyName(QStringLiteral("a.b")), QString());
    EXPECT_EQ(IdentifierEngine::CountChar(QStringLiteral("a(b(c"), QLatin1Char('(')), 2);
}

} // namespace
