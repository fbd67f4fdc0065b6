// Private messages, actions and notices: query windows, colours, levels,
// the away auto-reply, notice routing and the NickServ answer.
#include "core/IniHelpers.h"
#include "handlers/DccOfferRules.h"
#include "servers/clsServerSetting.h"
#include "platform/Clock.h"
#include "servers/QtPrinters.h"
#include "SrvHandlerFixture.h"
#include "windows/frmChannel.h"
#include "windows/frmQuery.h"

using namespace srvtest;

namespace {
// One notice from NickServ and its expected outcome. connectedTo becomes setting 0 and serverName
// setting 1; host is the sender's "user@host".
struct MaskCase {
    const char *mask; // "default": the entry's default; "legacy": the old stored default
    const char *connectedTo, *serverName;
    const char *host;
    // The end of the console line, from the colon after the sender's address onwards; it gives the
    // reason for not answering.
    const char *refusal; // "" when answered
};

// Sends private messages, actions and notices straight to the handler. The sender's host for
// messages and actions is the nick in small letters, so "Bob" writes from "bob@host".
class SrvPrivateTest : public SrvHandlerTest {
protected:
    void SetUp() override
    {
        SrvHandlerTest::SetUp();
        // A known window is in use from the start, so a test can tell whether a new query took its
        // place or opened behind it.
        SetActiveWindow(&console);
    }
    void privmsg(const QString &nick, const QString &text)
    {
        QString n = nick, h = nick.toLower() + QStringLiteral("@host"), m = text;
        handler->UserPrivMessage(n, h, m);
    }
    void action(const QString &nick, const QString &text)
    {
        QString n = nick, h = nick.toLower() + QStringLiteral("@host"), m = text;
        handler->UserPrivAction(n, h, m);
    }
    // The default host fits the mask "NickServ!*@services" that several tests set, so in those
    // tests the sender's address is no reason for a refusal.
    void notice(const QString &nick, const QString &text, const QString &host = QStringLiteral("svc@services"))
    {
        QString n = nick, h = host, m = text;
        handler->UserNotice(n, h, m);
    }
    QString lastLine(frmQuery *q) { return q->ChatView()->toPlainText().section(QLatin1Char('\n'), -1); }
    // The setting is text, not a flag; the words "True" and "False" are what gets stored.
    void setAway(bool away) { server().setServerSetting(15, away ? QStringLiteral("True") : QStringLiteral("False")); }
    // Each case is a registration of its own, so the minute's limit does not
    // hold an answer back; a table answers at most the automatic replies' burst.
    void runMaskCases(const std::vector<MaskCase> &cases)
    {
        entry->setNickServ_Pass(QStringLiteral("pw"));
        for (const MaskCase &c : cases) {
            SCOPED_TRACE(std::string(c.mask) + " on " + c.connectedTo + " from " + c.host);
            const QString mask = QLatin1String(c.mask);
            // The two words stand in for masks that are not the user's own; anything else in the
            // table is used as the mask itself.
            entry->setNickServMask(mask == QLatin1String("default")  ? clsServerSetting::DefaultNickServMask()
                                  : mask == QLatin1String("legacy") ? QStringLiteral("NickServ!*@services.*")
                                                                    : mask);
            server().setServerSetting(0, QLatin1String(c.connectedTo));
            server().setServerSetting(1, QLatin1String(c.serverName));
            handler->ServerConnected();
            // Registration may run commands and print lines itself; they are dropped so that what
            // follows belongs to the notice.
            commands->take();
            console.lines.clear();
            // Decoded as UTF-8 because one host in the table holds non-printing characters, one of
            // them three bytes long.
            QString n = QStringLiteral("NickServ"), h = QString::fromUtf8(c.host), m = QStringLiteral("please IDENTIFY");
            handler->UserNotice(n, h, m);
            const QStringList sent = commands->take();
            const QStringList shown = console.take();
            if (!*c.refusal) {
                // The answer goes to the service name in small letters, whatever spelling the
                // notice used.
                EXPECT_EQ(sent, QStringList{QStringLiteral("2:/msg nickserv IDENTIFY pw")});
                EXPECT_TRUE(shown.filter(QStringLiteral("Not sending")).isEmpty());
                continue;
            }
            EXPECT_TRUE(sent.isEmpty());
            // The host appears in its VisibleName form, since a raw one could disturb the line it
            // is shown in. The refusal comes in slot 3, the colour notices use.
            EXPECT_TRUE(shown.contains(QStringLiteral("2:3:* Not sending the NickServ password to NickServ!") +
                                       VisibleName(QString::fromUtf8(c.host)) + QString::fromUtf8(c.refusal)))
                << shown.join(QLatin1Char('\n')).toStdString();
        }
    }
};
} // namespace

// The first message from a nick opens its window; a later one finds it again without regard to
// letter case.
TEST_F(SrvPrivateTest, AMessageOpensAQueryBehindTheWindowInUse)
{
    program().Settings.QueryForeGround = false;
    privmsg(QStringLiteral("Bob"), QStringLiteral("hello"));
    frmQuery *q = handler->QueryWindow(QStringLiteral("bob"));
    ASSERT_TRUE(q);
    EXPECT_EQ(q->User_Name(), QStringLiteral("Bob"));
    EXPECT_EQ(q->host_name(), QStringLiteral("bob@host"));
    EXPECT_TRUE(q->NewQuery);
    EXPECT_TRUE(lastLine(q).endsWith(QStringLiteral("<Bob> hello")));
    EXPECT_EQ(program().ActiveWindow.data(), &console) << "the window in use keeps the focus";
    EXPECT_TRUE(mainWindow->calls.contains(QStringLiteral("show behind")));
    // The script gets the text first, then nick, host and key, while the hook below has nick and
    // host before the text.
    EXPECT_EQ(scripts->take(), QStringList{QStringLiteral("ONQUERY|hello|Bob|bob@host|2")});
    // take() does not empty the hooks, so this exact comparison holds only because one message has
    // come so far.
    EXPECT_EQ(scripts->hooks, QStringList{QStringLiteral("QUERY|Bob|bob@host|hello|2")});

    // Another letter case of the nick finds the same window; its name stays.
    privmsg(QStringLiteral("BOB"), QStringLiteral("again"));
    EXPECT_EQ(handler->QueryWindow(QStringLiteral("Bob")), q);
    EXPECT_EQ(q->User_Name(), QStringLiteral("Bob"));
    // The line shows the nick as it was sent, while the window keeps the name from its first
    // message.
    EXPECT_TRUE(lastLine(q).endsWith(QStringLiteral("<BOB> again")));
}

// With QueryForeGround on, the new window takes over from the console, and an action opens a query
// just as a message does.
TEST_F(SrvPrivateTest, QueryForeGroundMakesTheNewWindowActive)
{
    program().Settings.QueryForeGround = true;
    action(QStringLiteral("ann"), QStringLiteral("waves"));
    frmQuery *q = handler->QueryWindow(QStringLiteral("ann"));
    ASSERT_TRUE(q);
    EXPECT_FALSE(q->NewQuery) << "an action does not mark the window new";
    EXPECT_EQ(program().ActiveWindow.data(), q);
    EXPECT_TRUE(lastLine(q).endsWith(QStringLiteral("* ann waves")));
    EXPECT_EQ(scripts->take(), QStringList{QStringLiteral("ONQUERYACTION|waves|ann|ann@host|2")});
}

// Being in the tray must not change the outcome: the setting alone decides which window is active
// and how the new one is shown.
TEST_F(SrvPrivateTest, InTheTrayQueryForeGroundDecidesTheActiveWindowAlike)
{
    mainWindow->tray = true;
    program().Settings.QueryForeGround = true;
    privmsg(QStringLiteral("Cy"), QStringLiteral("psst"));
    frmQuery *front = handler->QueryWindow(QStringLiteral("cy"));
    ASSERT_TRUE(front);
    EXPECT_EQ(program().ActiveWindow.data(), front);
    // The filter matches "show behind" as well, so the single result means one show, in front.
    EXPECT_EQ(mainWindow->calls.filter(QStringLiteral("show")), QStringList{QStringLiteral("show")});

    mainWindow->calls.clear();
    program().Settings.QueryForeGround = false;
    // A second nick is needed, because a message from Cy would go to the window already open.
    privmsg(QStringLiteral("Di"), QStringLiteral("psst"));
    ASSERT_TRUE(handler->QueryWindow(QStringLiteral("di")));
    // The first query stays active; the new one opens behind it.
    EXPECT_EQ(program().ActiveWindow.data(), front);
    EXPECT_EQ(mainWindow->calls.filter(QStringLiteral("show")), QStringList{QStringLiteral("show behind")});
}

// The level tells whether the own nick occurs in the text; sounds and flashes tell which highlight
// entry matched. The two are independent.
TEST_F(SrvPrivateTest, OwnNickAndHighlightsColourTheLine)
{
    Program &p = program();
    p.Settings.EnableHighlite = true;
    p.Highlights = QList<TextHighlight>(2);
    p.Highlights[0] = TextHighlight{QStringLiteral("pizza"), 7, false, QStringLiteral("a.wav")};
    // The third field decides the flash: "beer" has it set and flashes the main window, "pizza"
    // does not.
    p.Highlights[1] = TextHighlight{QStringLiteral("beer"), 9, true, QStringLiteral("b.wav")};
    struct Case {
        const char *text;
        int level;
        QStringList sounds;
        int flashes;
    };
    // Level 5 means that the own nick stands somewhere in the text, letter for letter: "someme"
    // contains "me", "ME" does not. A highlight word leaves the level at 1. With both words
    // present only b.wav plays, as "beer" is the later entry.
    const Case cases[] = {
        {"say hi to someme", 5, {}, 0},              // own nick inside a word: no highlight
        {"say hi to ME", 1, {}, 0},                  // other letter case: not the own nick
        {"pizza and beer", 1, {"b.wav"}, 1},         // the later entry decides
        {"pizza only", 1, {"a.wav"}, 0},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        // A new sender for each case gives each its own window, so a level from one case cannot
        // carry over into the next.
        const QString nick = QStringLiteral("bob%1").arg(++n);
        privmsg(nick, QStringLiteral("first"));
        frmQuery *q = handler->QueryWindow(nick);
        ASSERT_TRUE(q);
        // The first message marked the window new. Clearing the mark makes the second message one
        // that arrives in a window already known.
        q->NewQuery = false;
        sounds.clear();
        flashes = 0;
        privmsg(nick, QString::fromLatin1(c.text));
        EXPECT_EQ(q->EventTrigger(), c.level);
        EXPECT_EQ(sounds, c.sounds);
        EXPECT_EQ(flashes, c.flashes);
    }
    // The third case, "pizza and beer", used this window.
    frmQuery *q = handler->QueryWindow(QStringLiteral("bob3"));

    // A withheld highlight line still sounds and flashes.
    scripts->answers[QStringLiteral("QUERY")] = QStringLiteral("QUERY");
    // The hook now answers "QUERY" to a query line, which withholds that line from the window.
    sounds.clear();
    const QString before = q->ChatView()->toPlainText();
    privmsg(QStringLiteral("bob3"), QStringLiteral("more beer"));
    EXPECT_EQ(q->ChatView()->toPlainText(), before);
    EXPECT_EQ(sounds, QStringList{QStringLiteral("b.wav")});
    // Withholding affects the display alone; the ONQUERY script still runs.
    EXPECT_TRUE(scripts->events.last().startsWith(QStringLiteral("ONQUERY|more beer")));
}

// NoQueries is written to the ini file and obeyed by the next message. A dropped message opens no
// window and runs no script, while a notice still reaches the console.
TEST_F(SrvPrivateTest, NoQueriesDropsMessagesAndActionsOnly)
{
    WriteINI(program().MainIniPath, QStringLiteral("Main Settings"), QStringLiteral("NoQueries"), QStringLiteral("1"));
    privmsg(QStringLiteral("bob"), QStringLiteral("hi"));
    action(QStringLiteral("bob"), QStringLiteral("waves"));
    EXPECT_FALSE(handler->QueryWindow(QStringLiteral("bob")));
    EXPECT_TRUE(scripts->events.isEmpty());
    notice(QStringLiteral("bob"), QStringLiteral("still here"));
    EXPECT_EQ(console.take(), QStringList{QStringLiteral("2:3:--bob-- still here")});
}

// The time of the last reply is kept in the query window, so each sender has a limit of their own:
// bob's second message gets no reply, while ann's first one does.
TEST_F(SrvPrivateTest, AwayReplyAtMostOnceAMinutePerWindow)
{
    setAway(true);
    privmsg(QStringLiteral("bob"), QStringLiteral("one"));
    privmsg(QStringLiteral("bob"), QStringLiteral("two"));
    privmsg(QStringLiteral("ann"), QStringLiteral("three"));
    // The word $awaytime is passed on as it stands; the recording interpreter does not replace it.
    EXPECT_EQ(commands->take(),
              (QStringList{QStringLiteral("2:/msg bob I am away at the moment, your message has been logged (away for "
                                          "$awaytime )"),
                           QStringLiteral("2:/msg ann I am away at the moment, your message has been logged (away for "
                                          "$awaytime )")}));
    // The contexts survive the take() above, so the loop sees both replies.
    for (const CommandContext &c : commands->contexts)
        EXPECT_TRUE(c.networkText) << "the reply line carries another user's nick";

    frmQuery *bob = handler->QueryWindow(QStringLiteral("bob"));
    // Moves the last reply 61 seconds back, just past the minute, so the test need not wait for
    // it.
    bob->LastMessageSent = TickCount() - 61000;
    privmsg(QStringLiteral("bob"), QStringLiteral("later"));
    EXPECT_EQ(commands->take().size(), 1);

    // An action is answered even where messages are not.
    bob->LastMessageSent = 0;
    // The time is set to 0 first, so the missing reply below is due to this flag and not to the
    // minute's limit.
    bob->NoSendAwayMessage = true;
    privmsg(QStringLiteral("bob"), QStringLiteral("quiet"));
    EXPECT_TRUE(commands->take().isEmpty());
    action(QStringLiteral("bob"), QStringLiteral("pokes"));
    // The reply to an action has its own wording, with a space after the opening bracket that the
    // reply to a message lacks.
    EXPECT_EQ(commands->take(),
              QStringList{QStringLiteral(
                  "2:/msg bob I am away at the moment, your message has been logged ( away for $awaytime )")});

    // Not away, or replies switched off: nothing.
    bob->LastMessageSent = 0;
    WriteINI(program().MainIniPath, QStringLiteral("Away Settings"), QStringLiteral("AwayMessageEnable"), QStringLiteral("0"));
    privmsg(QStringLiteral("bob"), QStringLiteral("x"));
    setAway(false);
    WriteINI(program().MainIniPath, QStringLiteral("Away Settings"), QStringLiteral("AwayMessageEnable"), QStringLiteral("1"));
    privmsg(QStringLiteral("bob"), QStringLiteral("y"));
    notice(QStringLiteral("carl"), QStringLiteral("a notice is never answered"));
    EXPECT_TRUE(commands->take().isEmpty());
}

// With UserNoticeCurrent on, a notice goes to the active window; with it off, or with no window
// active, it goes to the console.
TEST_F(SrvPrivateTest, NoticesGoToTheActiveWindowOfThisConnectionOrTheConsole)
{
    program().Settings.UserNoticeCurrent = true;
    privmsg(QStringLiteral("bob"), QStringLiteral("hi"));
    frmQuery *q = handler->QueryWindow(QStringLiteral("bob"));
    // The query belongs to the same connection as the notice, which is a condition for the notice
    // to be shown there.
    SetActiveWindow(q);
    notice(QStringLiteral("carl"), QStringLiteral("to the query"));
    EXPECT_TRUE(lastLine(q).endsWith(QStringLiteral("--carl-- to the query")));
    // A notice appears in one place only: what the query shows is not repeated in the console.
    EXPECT_TRUE(console.take().isEmpty());

    program().Settings.UserNoticeCurrent = false;
    notice(QStringLiteral("carl"), QStringLiteral("to the console"));
    EXPECT_EQ(console.take(), QStringList{QStringLiteral("2:3:--carl-- to the console")});
    EXPECT_EQ(console.level, 4);

    // Nothing active: the console, not lost.
    program().Settings.UserNoticeCurrent = true;
    program().ActiveWindow = nullptr;
    notice(QStringLiteral("carl"), QStringLiteral("nowhere"));
    EXPECT_EQ(console.take(), QStringList{QStringLiteral("2:3:--carl-- nowhere")});
    // As with ONQUERY, the text comes first, then nick, host and key.
    EXPECT_EQ(scripts->events.last(), QStringLiteral("ONNOTICE|nowhere|carl|svc@services|2"));
    EXPECT_FALSE(handler->QueryWindow(QStringLiteral("carl"))) << "a notice never opens a query";
}

// The three notices arrive within one minute and share one limit, so the first uses up the answer.
TEST_F(SrvPrivateTest, NickServIdentifyAnswersTheServiceOnlyAndOnlyOnceAMinute)
{
    entry->setNickServ_Pass(QStringLiteral("s3cret"));
    // The mask has the form nick!user@host, and "*" accepts any user name; "svc@services" from the
    // helper fits it.
    entry->setNickServMask(QStringLiteral("NickServ!*@services"));
    struct Case {
        const char *nick;
        const char *text;
        bool answered;
    };
    const Case cases[] = {
        {"NickServ", "This nickname is registered. Please choose a different nickname, or IDENTIFY.", true},
        {"NickServ", "Password incorrect. Use /msg NickServ IDENTIFY <password>", false}, // within a minute
        {"nickserv", "please identify", false},
    };
    for (const Case &c : cases) {
        notice(QString::fromLatin1(c.nick), QString::fromLatin1(c.text));
        EXPECT_EQ(commands->take(), c.answered ? QStringList{QStringLiteral("2:/msg nickserv IDENTIFY s3cret")}
                                               : QStringList())
            << c.text;
    }
    const QStringList shown = console.take();
    EXPECT_TRUE(shown.contains(QStringLiteral("2:3:* Sending Nickserv Password")));
    // The password may stand in the command but in none of the lines shown, so all the lines from
    // the three notices are searched.
    for (const QString &l : shown)
        EXPECT_FALSE(l.contains(QStringLiteral("s3cret"))) << l.toStdString();
}

TEST_F(SrvPrivateTest, NickServIsNotAnsweredAfterASaslLogin)
{
    entry->setNickServ_Pass(QStringLiteral("s3cret"));
    entry->setNickServMask(QStringLiteral("NickServ!*@services"));
    // Fed in as a raw line so that it passes through the parser. Numeric 900 reports a login to an
    // account, after which there is nothing left to identify for.
    server().ParseData(QStringLiteral(":srv 900 me me!u@h acct :You are now logged in as acct"));
    notice(QStringLiteral("NickServ"), QStringLiteral("This nickname is registered. Please IDENTIFY."));
    EXPECT_TRUE(commands->take().isEmpty());
    // Logged out again (901): the notice is answered as before.
    server().ParseData(QStringLiteral(":srv 901 me me!u@h :You are now logged out"));
    // Answered at once, because the earlier notice got no answer and so did not start the minute.
    notice(QStringLiteral("NickServ"), QStringLiteral("This nickname is registered. Please IDENTIFY."));
    EXPECT_EQ(commands->take(), QStringList{QStringLiteral("2:/msg nickserv IDENTIFY s3cret")});
}

// The notices come from a host that fits the mask, so it is the nick and the words of the text
// that decide here.
TEST_F(SrvPrivateTest, NickServIdentifyIsAskedForOnlyByTheService)
{
    entry->setNickServ_Pass(QStringLiteral("pw"));
    entry->setNickServMask(QStringLiteral("NickServ!*@services"));
    // Three near misses. "NickServX" merely begins with the service's name, the second names the
    // service in its text but comes from another nick, and "identified" does not contain the word
    // "identify".
    notice(QStringLiteral("NickServX"), QStringLiteral("identify now"));
    notice(QStringLiteral("Mallory"), QStringLiteral("NickServ says: IDENTIFY"));
    notice(QStringLiteral("NickServ"), QStringLiteral("You are now identified"));
    EXPECT_TRUE(commands->take().isEmpty());

    // Server case mapping: "NICKSERV" is the same nick.
    notice(QStringLiteral("NICKSERV"), QStringLiteral("please IDENTIFY"));
    // None of the three notices above was answered, so the minute's limit is still free for this
    // one.
    EXPECT_EQ(commands->take(), QStringList{QStringLiteral("2:/msg nickserv IDENTIFY pw")});

    // An empty password sends and shows nothing.
    auto other = program().FavoriteServers->Add(1);
    // List index 2 is the entry just added at position 1, which was given no password.
    server().setListIndex(2);
    console.lines.clear();
    notice(QStringLiteral("NickServ"), QStringLiteral("please IDENTIFY"));
    EXPECT_TRUE(commands->take().isEmpty());
    EXPECT_FALSE(console.take().join(QString()).contains(QStringLiteral("Sending")));
}

// Without an own mask the expected host is worked out from the server: the first part of the name
// is replaced by "services", so irc.libera.chat gives services.libera.chat.
TEST_F(SrvPrivateTest, WithoutAMaskOfItsOwnTheNetworksServicesHostGetsThePassword)
{
    // The end of the refusal shared by several cases, with the worked-out mask in it. The old
    // stored default gives the same mask, so it is treated as if the user had set none.
    const char *const other = ": it does not match the server entry's \"Nickserv Address\" (NickServ!*@services.libera.chat)";
    runMaskCases(
        {
            {"default", "irc.libera.chat", "zinc.libera.chat", "NickServ@services.libera.chat", ""},
            {"default", "irc.oftc.net", "", "services@Services.OFTC.net", ""}, // letter case of the host
            {"legacy", "irc.libera.chat", "", "NickServ@services.libera.chat", ""},
            {"default", "irc.libera.chat", "", "x@services.attacker.example", other},
            {"legacy", "irc.libera.chat", "", "x@services.attacker.example", other},
            {"default", "irc.libera.chat", "", "mallory@127.0.0.1", other},
            {"default", "irc.libera.chat", "", "x@evil.services.libera.chat", other},
            {"default", "irc.libera.chat", "", "x@\x07\xe2\x80\xaeservices.x", other},
            {"default", "example.org", "", "svc@services.example.org", ""}, // a name that is its own domain
            // Connected by address: the server's own name gives the domain.
            {"default", "127.0.0.1", "hub.velmora.test", "svc@services.velmora.test", ""},
            {"default", "127.0.0.1", "localhost", "svc@services",
             ": the server has no domain to find its services by; set the server entry's \"Nickserv Address\""},
        });
}

// A mask the user set is used as written, even where the server is known by address only and no
// domain could be worked out.
TEST_F(SrvPrivateTest, AMaskOfTheUsersOwnIsKept)
{
    runMaskCases(
        {
            {"NickServ!*@*.mynet.org", "127.0.0.1", "", "svc@ns.mynet.org", ""},
            {"NickServ!*@*.mynet.org", "irc.libera.chat", "", "svc@mynet.org.evil",
             ": it does not match the server entry's \"Nickserv Address\" (NickServ!*@*.mynet.org)"},
            {"NickServ!svc@10.0.0.?", "10.0.0.1", "", "svc@10.0.0.7", ""},
            {"NickServ!svc@10.0.0.?", "10.0.0.1", "", "other@10.0.0.7",
             ": it does not match the server entry's \"Nickserv Address\" (NickServ!svc@10.0.0.?)"},
        });
}

TEST_F(SrvPrivateTest, TheMinutesLimitStartsAfreshWithEachRegistration)
{
    entry->setNickServ_Pass(QStringLiteral("pw"));
    entry->setNickServMask(QStringLiteral("NickServ!*@services"));
    notice(QStringLiteral("NickServ"), QStringLiteral("please IDENTIFY"));
    EXPECT_EQ(commands->take(), QStringList{QStringLiteral("2:/msg nickserv IDENTIFY pw")});
    // The same notice with no time passed: the limit alone stops the second answer.
    notice(QStringLiteral("NickServ"), QStringLiteral("please IDENTIFY"));
    EXPECT_TRUE(commands->take().isEmpty()) << "within the minute";
    // Disconnected and registered again within the minute: asked again, it
    // answers.
    handler->ServerConnected();
    // Drops whatever registration itself ran, so the last check sees just the answer to the
    // notice.
    commands->take();
    notice(QStringLiteral("NickServ"), QStringLiteral("please IDENTIFY"));
    EXPECT_EQ(commands->take(), QStringList{QStringLiteral("2:/msg nickserv IDENTIFY pw")});
}

// On this network the answer is addressed to the service's full address instead of the bare nick,
// and the console line names that address too.
TEST_F(SrvPrivateTest, DalnetNickServHasItsAddress)
{
    entry->setNickServ_Pass(QStringLiteral("pw"));
    // Setting 2 is the network's name, and it is what selects the full address. No mask is set
    // here, and the notice from "svc@services" is still answered, because the password goes to the
    // fixed address.
    server().setServerSetting(2, QStringLiteral("DALnet"));
    notice(QStringLiteral("NickServ"), QStringLiteral("please IDENTIFY"));
    EXPECT_EQ(commands->take(), QStringList{QStringLiteral("2:/msg nickserv@services.dal.net IDENTIFY pw")});
    EXPECT_TRUE(console.take().contains(QStringLiteral("2:3:* Sending Nickserv@Services.Dal.Net Password")));
}
