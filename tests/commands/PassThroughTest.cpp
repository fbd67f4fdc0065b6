// Server pass-through words, /raw and /quote, the IRCX words, and what
// happens to every other line: aliases, the "Aliases" script hook, the raw
// fall-back and plain text by the kind of the active window.
#include "CommandFixture.h"
#include "connection/negotiation/CapNegotiation.h"

namespace {

// Every test starts with connection 1 in place and current, so sent(1) holds what a typed line put
// on the wire. Tests that need a second connection or none say so themselves.
class PassThroughTest : public CommandTest {
protected:
    void SetUp() override
    {
        CommandTest::SetUp();
        connectServer(1);
        program().CurrentServerKey = 1;
    }
};

TEST_F(PassThroughTest, EveryPassThroughWordSendsItsServerCommand)
{
    // These send the word alone, and whatever is typed after it is dropped.
    const QStringList wordOnly = {"/lusers", "/rehash", "/links",    "/rules", "/watch", "/credits", "/dalinfo",
                                  "/license", "/botmotd", "/restart", "/die",  "/lag",   "/opermotd", "/map"};
    // These need parameters. Typed alone they send nothing, otherwise the parameters go out
    // exactly as typed.
    const QStringList withParameters = {
        "/stats",   "/trace",   "/admin",   "/info",     "/helpop",   "/whowas",   "/users",   "/addline",
        "/userhost", "/oper",   "/akill",   "/kline",    "/unkline",  "/gline",    "/ungline", "/names",
        "/ison",    "/knock",   "/setname", "/vhost",    "/identify", "/wallops",  "/globops", "/chatops",
        "/locops",  "/adchat",  "/nachat",  "/techat",   "/zline",    "/gzline",   "/unzline", "/tkline",
        "/tzline",  "/rakill",  "/sethost", "/setident", "/chghost",  "/chgident", "/chgname", "/squit",
        "/sajoin",  "/sapart",  "/samode",  "/rping",    "/addmotd",  "/addomotd", "/sdesc",   "/mkpasswd",
        "/svsnick", "/svsmode", "/svskill", "/svsnoop",  "/svsjoin",  "/svspart",  "/svso",    "/swhois",
        "/sqline",  "/unsqline", "/silence"};
    // 14 words alone, 59 with parameters and the two handled last make 75. A word dropped from a
    // list by accident stops the test here.
    ASSERT_EQ(wordOnly.size() + withParameters.size() + 2, 75);
    for (const QString &w : wordOnly) {
        run(w + QStringLiteral(" some parameters"));
        EXPECT_EQ(sent(1), QStringList{w.mid(1).toUpper()}) << w.toStdString();
    }
    for (const QString &w : withParameters) {
        run(w);
        run(w + QStringLiteral(" a  b"));
        // Two lines were run and one is expected, so the bare word sent nothing. The double blank
        // has to survive, which rules out splitting and rejoining the parameters.
        EXPECT_EQ(sent(1), QStringList{w.mid(1).toUpper() + QStringLiteral(" a  b")}) << w.toStdString();
    }
    for (const QString &w : {QStringLiteral("/connect"), QStringLiteral("/dccallow")}) {
        // These two need a second parameter: with the hub alone nothing is sent.
        run(w + QStringLiteral(" hub"));
        run(w + QStringLiteral(" hub 6667"));
        EXPECT_EQ(sent(1), QStringList{w.mid(1).toUpper() + QStringLiteral(" hub 6667")}) << w.toStdString();
    }
    EXPECT_TRUE(consoleTexts().isEmpty());
}

TEST_F(PassThroughTest, ParametersFormsOfTheWordAndParametersGroup)
{
    run(QStringLiteral("/names"));
    run(QStringLiteral("/stats u"));
    run(QStringLiteral("/stats ")); // a trailing blank: the word and one blank
    // Nothing came of the bare /names. The blank after /stats is enough to count as a parameter,
    // even with no text behind it.
    EXPECT_EQ(sent(1), (QStringList{QStringLiteral("STATS u"), QStringLiteral("STATS ")}));
}

TEST_F(PassThroughTest, SetnameTakesTheCapabilitysFormWhereItIsNegotiated)
{
    // Without the capability: as typed (the list above). Asked for, as an ACK
    // enables nothing else, then acknowledged.
    program().Connections->Server(1)->Caps().NoteRequest(QStringLiteral("setname"));
    // Fed in as if the server had sent it, so the capability is switched on by the normal reading
    // of a CAP reply.
    program().Connections->Server(1)->ParseData(QStringLiteral(":srv CAP me ACK :setname"));
    run(QStringLiteral("/setname"));
    run(QStringLiteral("/setname Ada  Lovelace"));
    // The colon makes the rest of the line one parameter, so the name keeps its blanks. A bare
    // /setname still sends nothing.
    EXPECT_EQ(sent(1), QStringList{QStringLiteral("SETNAME :Ada  Lovelace")});
}

TEST_F(PassThroughTest, IrcxWords)
{
    // The words differ in what they do with parameters: /ircx drops them, /listx goes out with or
    // without them, and /prop and /clone send nothing when typed alone.
    const QList<std::pair<QString, QStringList>> cases = {
        {"/ircx extra", {"IRCX"}},      {"/isircx", {"ISIRCX"}},  {"/listx", {"LISTX"}},
        {"/listx >50", {"LISTX >50"}},   {"/prop #a TOPIC", {"PROP #a TOPIC"}}, {"/prop", {}},
        {"/AUTH x", {"AUTH x"}},         {"/access #a LIST", {"ACCESS #a LIST"}}, {"/clone", {}},
        {"/create #n", {"CREATE #n"}},   {"/event ADD CHANNEL", {"EVENT ADD CHANNEL"}},
        {"/redirect a b", {"REDIRECT a b"}},
    };
    for (const auto &[line, expected] : cases) {
        run(line);
        EXPECT_EQ(sent(1), expected) << line.toStdString();
    }
}

TEST_F(PassThroughTest, RawAndQuote)
{
    run(QStringLiteral("/raw"));
    run(QStringLiteral("/raw PRIVMSG bob :hi  there"));
    run(QStringLiteral("/quote MODE me +i"));
    // Text after the word goes out untouched, with its case and its double blank.
    EXPECT_EQ(sent(1), (QStringList{QStringLiteral("PRIVMSG bob :hi  there"), QStringLiteral("MODE me +i")}));
    // Three commands, two lines: the bare /raw is told off and /raw shows what it sends, while
    // /quote sends without showing it.
    ASSERT_EQ(console.lines.size(), 2);
    EXPECT_EQ(console.lines[0].text, QStringLiteral("* No parameter specified"));
    EXPECT_EQ(console.lines[0].slot, 12);
    EXPECT_EQ(console.lines[1].text, QStringLiteral("* RAW -> PRIVMSG bob :hi  there"));
    EXPECT_EQ(console.lines[1].slot, 11);
}

TEST_F(PassThroughTest, UnknownWordsGoRawInLowerCase)
{
    run(QStringLiteral("/foo"));
    run(QStringLiteral("/foo bar baz"));
    run(QStringLiteral("/FOO Bar"));
    // Only the command word is lowered; "Bar" keeps its capital.
    EXPECT_EQ(sent(1), (QStringList{QStringLiteral("foo"), QStringLiteral("foo bar baz"), QStringLiteral("foo Bar")}));
}

TEST_F(PassThroughTest, EveryAliasOfTheNameRunsInTableOrderWithItsLinesExpanded)
{
    program().Identifiers = std::make_shared<FakeIdentifiers>();
    // The two /greet entries differ in case and have another alias between them, so stopping at
    // the first match or comparing case exactly would lose line B. For "x y z", $1 is x and $2- is
    // everything from the second word, "y z".
    aliases = {{QStringLiteral("/greet"), {QStringLiteral("/raw A $1"), QStringLiteral("/raw A2")}},
               {QStringLiteral("/other"), {QStringLiteral("/raw NO")}},
               {QStringLiteral("/GREET"), {QStringLiteral("/raw B $2-")}},
               {QStringLiteral("/join"), {QStringLiteral("/raw NEVER")}},
               {QStringLiteral("/t"), {QStringLiteral("/raw T $tick")}}};
    run(QStringLiteral("/greet x y z"));
    EXPECT_EQ(sent(1), (QStringList{QStringLiteral("A x"), QStringLiteral("A2"), QStringLiteral("B y z")}));
    // A built-in word is never an alias.
    run(QStringLiteral("/join #a"));
    EXPECT_EQ(sent(1), QStringList{QStringLiteral("JOIN #a")});
    // Expanded afresh on every run; the table keeps the line as loaded.
    run(QStringLiteral("/t"));
    run(QStringLiteral("/t"));
    // Had the first expansion been stored in the table, the second run would send "T 1" again.
    EXPECT_EQ(sent(1), (QStringList{QStringLiteral("T 1"), QStringLiteral("T 2")}));
    EXPECT_EQ(aliases[4].lines[0], QStringLiteral("/raw T $tick"));
}

TEST_F(PassThroughTest, ScriptAliasesHookDecidesWhetherTheRawLineGoes)
{
    auto scripts = std::make_shared<FakeScripts>();
    program().Scripts = scripts;
    // The script answers with text. True in either case means that it dealt with the line and
    // nothing is sent; False and an empty answer both let the raw line go.
    const QList<std::pair<QString, bool>> results = {
        {"True", false}, {"true", false}, {"False", true}, {"", true}};
    for (const auto &[result, goesRaw] : results) {
        scripts->result = result;
        run(QStringLiteral("/foo"));
        EXPECT_EQ(sent(1), goesRaw ? QStringList{QStringLiteral("foo")} : QStringList()) << result.toStdString();
    }
    // The script gets the word NULL where no parameters were typed.
    EXPECT_EQ(scripts->calls.last(), QStringLiteral("Aliases(/foo,NULL,1)"));
    // A script that fails must not swallow the line: the call is still recorded and the raw line
    // goes out with its blanks.
    scripts->fail = true;
    run(QStringLiteral("/foo a  b"));
    EXPECT_EQ(scripts->calls.last(), QStringLiteral("Aliases(/foo,a  b,1)"));
    EXPECT_EQ(sent(1), QStringList{QStringLiteral("foo a  b")});
}

TEST_F(PassThroughTest, PlainTextWithoutConnection)
{
    run(QStringLiteral("hello"), 0);
    ASSERT_EQ(console.lines.size(), 1);
    EXPECT_EQ(console.lines[0].text, QStringLiteral("* You are not connected to a server"));
    EXPECT_EQ(console.lines[0].slot, 12);
}

TEST_F(PassThroughTest, PlainTextInChannelAndQueryWindows)
{
    FakeWindow *chan = addWindow(WindowKind::Channel, 1, QStringLiteral("#a"), true);
    run(QStringLiteral(" hello"));
    EXPECT_EQ(sent(1), QStringList{QStringLiteral("PRIVMSG #a : hello")});
    ASSERT_EQ(chan->lines.size(), 1);
    // Two blanks: one that parts the nick from the text and one that was typed. The leading blank
    // is part of the message and is sent too.
    EXPECT_EQ(chan->lines[0].text, QStringLiteral("<me>  hello"));
    EXPECT_EQ(chan->lines[0].slot, 2);

    FakeWindow *query = addWindow(WindowKind::Query, 1, QStringLiteral("NickServ"), true);
    run(QStringLiteral("identify hunter2"));
    EXPECT_EQ(sent(1), QStringList{QStringLiteral("PRIVMSG NickServ :identify hunter2")});
    EXPECT_TRUE(query->noSendAway);
    // What is shown differs from what is sent. The server gets the word after identify in full,
    // while the window shows eight asterisks for its seven letters.
    EXPECT_EQ(query->texts(), QStringList{QStringLiteral("<me> identify ********")});
}

TEST_F(PassThroughTest, PlainTextGoesThroughTheActiveWindowsOwnConnection)
{
    connectServer(2, 3, QStringLiteral("other"));
    FakeWindow *chan = addWindow(WindowKind::Channel, 2, QStringLiteral("#b"), true);
    // The line is typed for connection 1 while the active window belongs to connection 2. The
    // window wins, for the sending and also for the nick in the echo.
    run(QStringLiteral("hi"), 1);
    EXPECT_TRUE(sent(1).isEmpty());
    EXPECT_EQ(sent(2), QStringList{QStringLiteral("PRIVMSG #b :hi")});
    EXPECT_EQ(chan->texts(), QStringList{QStringLiteral("<other> hi")});
}

TEST_F(PassThroughTest, PlainTextInDccChats)
{
    FakeWindow *direct = addWindow(WindowKind::DccChat, 1, QStringLiteral("bob"), true);
    run(QStringLiteral("hi"));
    EXPECT_EQ(direct->dccSent, QStringList{QStringLiteral("hi")});
    EXPECT_EQ(direct->texts(), QStringList{QStringLiteral("<me> hi")});

    FakeWindow *overServer = addWindow(WindowKind::DccChat, 1, QStringLiteral("ann"), true);
    // From here the chat runs over the DCC Server, so sending depends on the server being on.
    overServer->dccType = 2;
    run(QStringLiteral("one"));
    overServer->dccServerOn = false;
    // An arbitrary value to start from, so that a change made by the warning would be noticed
    // below.
    console.level = 3;
    run(QStringLiteral("two"));
    // "two" was not sent, yet it is echoed in the window; the console line is what tells the user
    // that it did not go.
    EXPECT_EQ(overServer->dccSent, QStringList{QStringLiteral("one")});
    EXPECT_EQ(overServer->texts(), (QStringList{QStringLiteral("<me> one"), QStringLiteral("<me> two")}));
    ASSERT_EQ(console.lines.size(), 1);
    EXPECT_EQ(console.lines[0].text, QStringLiteral("* The DCC Server has been turned off - type /dccserver on "));
    EXPECT_EQ(console.level, 3); // unchanged
    EXPECT_TRUE(sent(1).isEmpty());

    // The DCC Server on, the chat's peer gone: the failed send is passed
    // over without the warning that the server is off, and the echo stays.
    overServer->dccServerOn = true;
    overServer->dccServerPeerGone = true;
    run(QStringLiteral("three"));
    // The list was not emptied, so the one line is still the earlier warning.
    EXPECT_EQ(console.lines.size(), 1);
    EXPECT_EQ(overServer->texts().last(), QStringLiteral("<me> three"));
}

TEST_F(PassThroughTest, PlainTextElsewhereIsRefused)
{
    run(QStringLiteral("hello there"));
    EXPECT_TRUE(sent(1).isEmpty());
    ASSERT_EQ(console.lines.size(), 1);
    // The refusal repeats the typed text between dashes.
    EXPECT_EQ(console.lines[0].text, QStringLiteral("** You are not in a channel/query -hello there-"));
    EXPECT_EQ(console.lines[0].slot, 12);
    // Unlike the DCC Server warning, which leaves the level alone, this refusal is expected to
    // leave it at 1.
    EXPECT_EQ(console.level, 1);
}

} // namespace
