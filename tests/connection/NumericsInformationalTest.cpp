/*
 * Feeds single raw server lines to a connection and compares what comes out: the events it raises,
 * written as Name(first|second), the calls it makes on the windows, and the error log. An empty
 * event list means the line was swallowed or went elsewhere, so those tests also look at the
 * window calls, the log or a callback. The server object keeps its flags between lines, so the
 * order of lines inside one test matters. The first fixture covers replies to queries, the second
 * the step from state 2 to state 3 at the end of the message of the day.
 */
#include "ParseFixture.h"

namespace {

// Gives the tests one channel window, "#c", so that a reply for "#zz" shows what happens to a
// channel without one.
class Informational : public ParseFixture {
protected:
    void SetUp() override
    {
        ParseFixture::SetUp();
        windows.channels = {QStringLiteral("#c")};
        // The WHO and NAMES lines below carry @, % and + marks, so the table is filled here as a
        // PREFIX token would fill it.
        server.Tables().setPrefixes(u"(ohv)@%+");
    }
};

TEST_F(Informational, LineToEvents)
{
    // Each row holds one line and the complete list of its events, in order. Without a window for
    // "#zz", 329, 332 and 353 give nothing, 352 falls back to a plain message, and 366 is still
    // reported. In 302 the operator star and the away sign are stripped, so "al*=+u@h" becomes al
    // and u@h. Only the first colon of a trailing text is removed: "gone: fishing" keeps its own.
    const LineCase cases[] = {
        // Plain messages, drops and statistics.
        {":srv 251 me :There are 5 users", {"ServerWelcome(251|There are 5 users)"}},
        {":srv 305 me :You are no longer away", {"ServerMessage(305|You are no longer away)"}},
        {":srv 368 me #c :End of ban list", {}},
        {":srv 213 me c host * srv 6667 class", {"ServerMessage(|* Stats C:host * srv 6667 class)"}},
        {":srv 219 me l :End of STATS report", {"ServerMessage(|* Stats L:End of Report)"}},
        {":srv 275 me d 10.0.0.0/8 :x", {"ServerMessage(|* Stats D:10.0.0.0/8 :x)"}},
        {":srv 252 me 3 :operator(s) online", {"ServerWelcome(252|3 operator(s) online)"}},
        {":srv 221 me +iw", {"ServerMode(+iw|)"}},
        {":srv 271 me me a b", {"ServerMessage(|- a b)"}},
        {":srv 272 me me :end of silence", {"ServerMessage(|end of silence)"}},
        {":srv 391 me srv 1700000000 0 :Saturday Dec 12", {"ServerMessage(391|Saturday Dec 12)"}},
        {":srv 396 me my.host :is now your displayed host",
         {"ServerHiddenHost(* my.host is now your displayed host)"}},
        // Away, user host, ISON.
        {":srv 301 me bob :gone: fishing", {"ChannelUserAway(bob|gone: fishing)"}},
        {":srv 302 me :al*=+u@h bo=-v@k", {"ServerChannelUserHostReply(al|u@h)", "ServerChannelUserHostReply(bo|v@k)"}},
        {":srv 302 me :al=+u@h ", {"ServerChannelUserHostReply(al|u@h)"}},
        {":srv 303 me :a b", {"ServerBuddyList(a b)"}},
        // WHOIS and WHOWAS.
        {":srv 311 me bob u h * :Bob B", {"ServerWhoisData(* bob is u@h (Bob B)|311|bob|u h * :Bob B)"}},
        {":srv 314 me bob u h * :Bob B", {"ServerWhoisData(* bob was u@h (Bob B)|314|bob|u h * :Bob B)"}},
        {":srv 312 me bob irc.x :The Server", {"ServerWhoisData(* bob using irc.x (The Server)|312|bob|irc.x :The Server)"}},
        {":srv 313 me bob :is an IRC operator", {"ServerWhoisData(* bob is an IRC operator|313|bob|:is an IRC operator)"}},
        {":srv 319 me bob :#a @#b", {"ServerWhoisData(* bob is on: #a @#b|319|bob|:#a @#b)"}},
        {":srv 330 me bob acct :is logged in as",
         {"ServerWhoisData(* bob is logged in as acct|330|bob|acct :is logged in as)"}},
        {":srv 338 me bob u@h 1.2.3.4 :actually using host",
         {"ServerWhoisData(* actually using host for bob: u@h, 1.2.3.4|338|bob|u@h 1.2.3.4 :actually using host)"}},
        {":srv 318 me bob :End of WHOIS", {"ServerWhoisData(* bob :End of WHOIS|318|srv|:End of WHOIS)"}},
        {":srv 328 me #c :url", {"ServerMessage(328|#c :url)"}},
        {":srv 328 me #c :a b", {"ServerWhoisData(* #c a b|328|#c|:a b)"}},
        {":srv 378 me bob :is connecting from x", {"ServerWhoisData(* bob is connecting from x|378|bob|:is connecting from x)"}},
        {":srv 379 me bob :is using modes +iw", {"ServerWhoisData(* bob is using modes +iw|379|bob|:is using modes +iw)"}},
        {":srv 275 me bob :is connected via SSL (secure link)",
         {"ServerWhoisData(* bob is connected via SSL (secure link)|275|bob|:is connected via SSL (secure link))"}},
        {":srv 671 me bob :is using a secure connection",
         {"ServerWhoisData(* bob is using a secure connection|671|bob|:is using a secure connection)"}},
        {":srv 276 me bob :has client certificate fingerprint ab12",
         {"ServerWhoisData(* bob has client certificate fingerprint ab12|276|bob|:has client certificate fingerprint ab12)"}},
        // WHO.
        {":srv 315 me #zz :End of WHO", {"ServerMessage(315|#zz :End of WHO)"}},
        {":srv 352 me #c u h srv al H*@ :0 Al", {"ServerChannelWhoReply(#c|al|u@h|@*)"}},
        {":srv 352 me #c u h srv al G% :0 Al", {"ServerChannelWhoReply(#c|al|u@h|%)"}},
        {":srv 352 me #c u h srv al H@+. :0 Al", {"ServerChannelWhoReply(#c|al|u@h|@+.)"}},
        {":srv 352 me #c u h srv ^5E4A6F H :0 Jo", {"ServerChannelWhoReply(#c|^Jo|u@h|)"}},
        {":srv 352 me #zz u h srv al H :0 Al", {"ServerMessage(352|* #zz u h srv al H :0 Al)"}},
        // Channel list.
        {":srv 321 me Channel :Users  Name", {"ServerMessage(321|* Starting Channel List)", "ServerChannelListStart()"}},
        {":srv 322 me #a 12 :the topic", {"ServerChannelList(#a|12|the topic||)"}},
        {":srv 322 me #a 12 :", {"ServerChannelList(#a|12|||)"}},
        {":srv 323 me :End of LIST", {"ServerMessage(323|End of LIST)", "ServerChannelListEnd()"}},
        // Channel state (only "#c" has a window).
        {":srv 324 me #c +nt", {"ServerChannelModes(#c|+nt|)"}},
        {":srv 324 me #c +kl key 10", {"ServerChannelModes(#c|+kl|key 10)"}},
        {":srv 329 me #c 1000", {"ServerChannelCreate(#c|1000)"}},
        {":srv 329 me #c :1000", {"ServerChannelCreate(#c|1000)"}},
        {":srv 329 me #zz 1000", {}},
        {":srv 331 me #c :No topic is set", {"ServerChannelTopic(#c|<None>)"}},
        {":srv 332 me #c :a: b", {"ServerChannelTopic(#c|a: b)"}},
        {":srv 332 me #zz :a: b", {}},
        {":srv 333 me #c ann 1000", {"ServerChannelTopicTime(#c|ann|1000)"}},
        {":srv 333 me #c ann :1000", {"ServerChannelTopicTime(#c|ann|1000)"}},
        {":srv 353 me = #c :@a +b", {"ServerChannelUserList(#c|@a +b)"}},
        {":srv 353 me = #zz :@a +b", {}},
        {":srv 366 me #zz :End of NAMES", {"ServerChannelEndOfNamesList(#zz)"}},
        // Message of the day.
        {":srv 372 me :- hello", {"ServerMOTD(- hello)"}},
        {":srv 375 me :- srv Message of the day -", {"ServerMOTD(*** Message of the day ***)"}},
    };
    // All rows run on the same server object, so a row that sets a flag or a table would change
    // the rows after it.
    for (const auto &c : cases)
        EXPECT_EQ(line(c.line), c.events) << c.line;
}

// A count that is not a number must not destroy the one already known: "many" raises no event,
// logs error 13 and leaves the total at 12.
TEST_F(Informational, CountsAndFailedConversions)
{
    EXPECT_EQ(line(":srv 254 me 12 :channels formed"), QStringList{"ServerWelcome(254|12 channels formed)"});
    EXPECT_EQ(server.TotalServerChannels(), 12);
    EXPECT_EQ(line(":srv 254 me many :channels formed"), QStringList{});
    EXPECT_EQ(server.TotalServerChannels(), 12);
    EXPECT_TRUE(errorLog().contains("Error Number:13"));
}

// The idle seconds are split into units: 3661 is 3600 + 60 + 1, so one of each, in the singular.
// Zero still gives "0 seconds" rather than an empty text.
TEST_F(Informational, IdleTimeInWords)
{
    const QStringList events = line(":srv 317 me bob 3661 0 :seconds idle, signon time");
    // Stops the test here if nothing was reported, since events[0] on an empty list is out of
    // range.
    ASSERT_EQ(events.size(), 1);
    EXPECT_TRUE(events[0].startsWith(
        QLatin1String("ServerWhoisData(* bob has been idle for 1 hour 1 minute 1 second (Logged on at ")))
        << events[0].toStdString();
    // The sign-on date in the middle is left uncompared; the test pins the text before it and the
    // raw fields after it.
    EXPECT_TRUE(events[0].endsWith(QLatin1String(")|317|bob|3661 0 :seconds idle, signon time)")));
    // A sign-on word that is not a number does not suppress the reply: the idle time is still
    // shown.
    EXPECT_TRUE(line(":srv 317 me bob 0 x :idle")[0].contains(QLatin1String("idle for 0 seconds (Logged on at ")));
    // A reply without its sign-on word is too short for the branch: logged,
    // nothing shown.
    EXPECT_EQ(line(":srv 317 me bob 42"), QStringList{});
    EXPECT_TRUE(errorLog().contains("Error Number:9")) << errorLog().toStdString();
}

// While the window waits for a nick, that nick's replies fill its fields and raise no events. The
// window holds "Bob" and the lines say "bob", so the match ignores case.
TEST_F(Informational, RepliesGoToTheUserInformationWindowThatWaits)
{
    server.setForUserInfo(true);
    windows.userInfoNick = QStringLiteral("Bob");
    using F = ParserWindows::UserInfoField;
    // Builds the text of one recorded window call, with the field as its enum number, so the
    // expected list follows the enum if its values move.
    auto call = [](F f, const char *v) { return QStringLiteral("SetUserInfo(%1|%2)").arg(int(f)).arg(QLatin1String(v)); };
    const QStringList lines = {":srv 311 me bob u h * :Bob B", ":srv 312 me bob irc.x :The Server",
                               ":srv 313 me bob :is an IRC operator", ":srv 319 me bob :#a",
                               ":srv 301 me bob :away", ":srv 330 me bob acct :is logged in as",
                               ":srv 320 me bob :is identified", ":srv 314 me bob u h * :Old"};
    // 320 and 314 are swallowed as well, yet add no field: the eight lines lead to eleven calls,
    // four of them from 311 alone.
    for (const QString &l : lines)
        EXPECT_EQ(line(l.toLatin1()), QStringList{}) << l.toStdString();
    EXPECT_EQ(windows.calls,
              (QStringList{call(F::User_Name, "bob"), call(F::Ident, "u"), call(F::HostMask, "h"),
                           call(F::Full_Name, "Bob B"), call(F::sServerName, "irc.x"),
                           call(F::ServerInfo, "The Server"), call(F::IRCOp, "True"), call(F::Channels, "#a"),
                           call(F::Away, "True"), call(F::AwayMessage, "away"), call(F::LoggedInAs, "acct")}));
    // Another nick is reported as usual.
    EXPECT_EQ(line(":srv 301 me ann :out").size(), 1);

    // The end of WHOIS marks it complete, and clears both flags once the
    // client reply is in as well.
    EXPECT_EQ(line(":srv 318 me bob :End"), QStringList{});
    EXPECT_TRUE(server.GotWhois());
    server.setGotClient(true);
    // The end of WHOIS is sent a second time because the first one came while the client flag was
    // still unset and so left the WHOIS flag standing.
    line(":srv 318 me bob :End");
    EXPECT_FALSE(server.GotWhois());
    EXPECT_FALSE(server.GotClient());
}

// With the flag set, a 352 is shown as text even for a channel that has a window. The 315 that
// ends it is hidden, clears the flag and refreshes the nick list, so the same 352 becomes nick
// data again afterwards.
TEST_F(Informational, TypedWhoIsShownAsTextUntilItsEnd)
{
    server.setGotWhoCommand(true);
    EXPECT_EQ(line(":srv 352 me #c u h srv al H :0 Al"), QStringList{"ServerMessage(352|* #c u h srv al H :0 Al)"});
    EXPECT_EQ(line(":srv 315 me #c :End of WHO"), QStringList{});
    EXPECT_FALSE(server.GotWhoCommand());
    EXPECT_EQ(windows.calls, QStringList{"RefreshNickList(#c)"});
    EXPECT_EQ(line(":srv 352 me #c u h srv al H :0 Al"), QStringList{"ServerChannelWhoReply(#c|al|u@h|)"});
}

// The host comes from the network and may contain anything, so it has to reach the callback as a
// plain string and never the command runner. The space ends the entry: "evil.host;/quit" is handed
// over and "x" is not part of it.
TEST_F(Informational, UserHostForALookupGoesToTheAddressHelperAsData)
{
    int commands = 0;
    QStringList found;
    server.CommandRunner = [&](const QString &, qint16) { ++commands; };
    server.DnsHostFound = [&](const QString &host, qint16 mode) { found << QStringLiteral("%1|%2").arg(host).arg(mode); };
    // The mode set here comes back as the callback's second argument, the 1 after the bar. No
    // awaited nick is set in this test, and bob's reply is taken.
    server.setCheckDNSHost(1);
    EXPECT_EQ(line(":srv 302 me :bob=+u@evil.host;/quit x"), QStringList{});
    EXPECT_EQ(found, QStringList{"evil.host;/quit|1"});
    EXPECT_EQ(commands, 0);
    EXPECT_TRUE(windows.calls.isEmpty());
}

// A nick that is not on the network gets an empty reply: the look-up ends
// there (with an empty host) instead of waiting until it expires.
TEST_F(Informational, AnEmptyUserHostReplyEndsTheLookup)
{
    QStringList found;
    server.DnsHostFound = [&](const QString &host, qint16 mode) { found << QStringLiteral("%1|%2").arg(host).arg(mode); };
    // Two shapes of an empty reply: nothing after the colon, and a lone space.
    for (const char *reply : {":srv 302 me :", ":srv 302 me : "}) {
        SCOPED_TRACE(reply);
        found.clear();
        // Set again in each round, because the finished look-up has put it back to 0.
        server.setCheckDNSHost(1);
        server.setDnsNick(QStringLiteral("gone"));
        EXPECT_EQ(line(reply), QStringList{});
        EXPECT_EQ(found, QStringList{"|1"});
        EXPECT_EQ(server.CheckDNSHost(), 0);
    }
}

// A look-up stays open until the awaited nick answers. Ann's reply is an ordinary event meanwhile;
// "bob*" then matches "Bob" despite its case and the operator star, ends the look-up and clears
// mode and nick. The next reply for bob is an ordinary event again, so the callback has run just
// once.
TEST_F(Informational, UserHostLookupTakesOnlyTheAwaitedNicksReplyOnce)
{
    QStringList found;
    server.DnsHostFound = [&](const QString &host, qint16 mode) { found << QStringLiteral("%1|%2").arg(host).arg(mode); };
    server.setCheckDNSHost(2);
    server.setDnsNick(QStringLiteral("Bob"));
    EXPECT_EQ(line(":srv 302 me :ann=+a@ann.host"), QStringList{"ServerChannelUserHostReply(ann|a@ann.host)"});
    EXPECT_EQ(line(":srv 302 me :bob*=+u@bob.host"), QStringList{});
    EXPECT_EQ(found, QStringList{"bob.host|2"});
    EXPECT_EQ(server.CheckDNSHost(), 0);
    EXPECT_EQ(server.DnsNick(), QString());
    EXPECT_EQ(line(":srv 302 me :bob=+u@bob.host"), QStringList{"ServerChannelUserHostReply(bob|u@bob.host)"});
    EXPECT_EQ(found.size(), 1);
    EXPECT_TRUE(windows.calls.isEmpty());
}

// Rows go to the window when its channel matches, here "#C" against "#c"; a ban for "#d" stays a
// plain message. The setter and time are optional: a row with neither, with a setter but no time,
// or with a time out of range is still added, with an empty second field.
TEST_F(Informational, BanListRowsForTheChannelInformationWindow)
{
    windows.channelInfoChannel = QStringLiteral("#C");
    EXPECT_EQ(line(":srv 367 me #c *!*@x"), QStringList{});
    EXPECT_EQ(line(":srv 367 me #c *!*@y op"), QStringList{});
    EXPECT_TRUE(errorLog().contains("ParseData:"));
    EXPECT_EQ(line(":srv 367 me #c *!*@z op!u@h 86400"), QStringList{});
    EXPECT_EQ(line(":srv 367 me #d m"), QStringList{"ServerMessage(367|#d m)"});
    // A time far outside any date is an error, not a wrapped number.
    EXPECT_EQ(line(":srv 367 me #c *!*@w op 1e300"), QStringList{});
    EXPECT_TRUE(errorLog().contains("Overflow"));
    // Five lines were sent, but the one for "#d" adds no row. The check also guards the indexes
    // below.
    ASSERT_EQ(windows.calls.size(), 4);
    EXPECT_EQ(windows.calls[0], "AddBan(*!*@x|)");
    EXPECT_EQ(windows.calls[1], "AddBan(*!*@y|)");
    // The setter is cut from "op!u@h" to "op". The date made from 86400 follows it and is not
    // compared.
    EXPECT_TRUE(windows.calls[2].startsWith(QLatin1String("AddBan(*!*@z|op "))) << windows.calls[2].toStdString();
    EXPECT_EQ(windows.calls[3], "AddBan(*!*@w|)");
}

// The network name is compared with its exact case: "Austnet" turns 378 into a message-of-the-day
// line, while "AustNet" leaves it as WHOIS data. The second 005 replaces the name set by the
// first.
TEST_F(Informational, NetworkNamedAustnetShowsHostLinesAsMessageOfTheDay)
{
    line(":srv 005 me NETWORK=Austnet :ok");
    EXPECT_EQ(line(":srv 378 me :- hi"), QStringList{"ServerMOTD(- hi)"});
    line(":srv 005 me NETWORK=AustNet :ok");
    // value(0) gives an empty string if no event came, so a failure shows as a mismatch instead of
    // an index out of range. Sixteen characters are the event name with its bracket.
    EXPECT_EQ(line(":srv 378 me bob :x").value(0).left(16), QStringLiteral("ServerWhoisData("));
}

// Starts each test in state 2, the one from which the end of the message of the day completes the
// connection, and collects the commands run instead of carrying them out.
class Completion : public ParseFixture {
protected:
    void SetUp() override
    {
        ParseFixture::SetUp();
        server.CommandRunner = [this](const QString &l, qint16) { ran << l; };
        // The same number returns in the FavoriteConnected(3) call.
        server.setListIndex(3);
        server.setConnectedState(2);
    }
    // Not emptied between lines, so an unchanged list later in a test proves that nothing more was
    // run.
    QStringList ran;
};

// The first 376 raises ServerConnected, moves to state 3, marks the favorite and runs the stored
// commands. In state 3 both 376 and 422 only show their text, so "/join #b", stored too late, is
// not run by them.
TEST_F(Completion, EndOfMotdRegistersOnceAndRunsStoredCommandsOnce)
{
    server.AddStoredCommand(QStringLiteral("/join #a"));
    EXPECT_EQ(line(":srv 376 me :End of MOTD"),
              (QStringList{"ServerMOTD(*** End of Message of the Day ***)", "ServerConnected()"}));
    EXPECT_EQ(server.ConnectedState(), 3);
    EXPECT_TRUE(server.GotNetworkInfo());
    EXPECT_EQ(windows.calls, QStringList{"FavoriteConnected(3)"});
    EXPECT_EQ(ran, QStringList{"/join #a"});

    // A second end of the message of the day, or a missing one, later.
    server.AddStoredCommand(QStringLiteral("/join #b"));
    EXPECT_EQ(line(":srv 376 me :End of MOTD"), QStringList{"ServerMOTD(*** End of Message of the Day ***)"});
    EXPECT_EQ(line(":srv 422 me :MOTD File is missing"), QStringList{"ServerMOTD(*** No Message of the Day ***)"});
    EXPECT_EQ(ran, QStringList{"/join #a"});
    EXPECT_EQ(windows.calls.size(), 1);
}

// A 422 completes the connection just as 376 does. List index 1002 lies above the limit, so no
// favorite is marked, though the state still becomes 3.
TEST_F(Completion, NoMotdRegistersAndServerEntriesAbove1000AreNotMarked)
{
    server.setListIndex(1002);
    EXPECT_EQ(line(":srv 422 me :MOTD File is missing"),
              (QStringList{"ServerMOTD(*** No Message of the Day ***)", "ServerConnected()"}));
    EXPECT_EQ(server.ConnectedState(), 3);
    EXPECT_TRUE(windows.calls.isEmpty());
}

// The flag makes the 376 count as an answer to the user: the text is shown, the state stays 2, and
// the flag is used up by that one line.
TEST_F(Completion, MotdAskedForByTheUserDoesNotComplete)
{
    server.setForceMOTD(true);
    EXPECT_EQ(line(":srv 376 me :End of MOTD"), QStringList{"ServerMOTD(*** End of Message of the Day ***)"});
    EXPECT_EQ(server.ConnectedState(), 2);
    EXPECT_FALSE(server.ForceMOTD());
}

TEST_F(Completion, ReconnectedConnectionCompletesAgain)
{
    line(":srv 376 me :End");
    // Going back through state 0 lets the next 376 complete again, giving two events, the text and
    // ServerConnected, instead of the text alone.
    server.setConnectedState(0);
    server.setConnectedState(2);
    EXPECT_EQ(line(":srv 376 me :End").size(), 2);
}

} // namespace
