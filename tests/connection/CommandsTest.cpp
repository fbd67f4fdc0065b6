// Commands other users and the server send, the IRCX replies and the error
// numerics: each line and the events it raises, short and malformed lines
// included (they raise nothing, or what came before the missing word, and
// leave one line in the error log).
#include "ParseFixture.h"

namespace {

class Commands : public ParseFixture {
protected:
    void SetUp() override
    {
        ParseFixture::SetUp();
        server.setServerSetting(9, QStringLiteral("Me"));
    }
};

TEST_F(Commands, LineToEvents)
{
    const LineCase cases[] = {
        // JOIN: the channel with or without its colon.
        {":bob!u@h JOIN #c", {"ChannelJoin(#c|bob|u@h)"}},
        {":bob!u@h JOIN :#c", {"ChannelJoin(#c|bob|u@h)"}},
        {":bob JOIN #c", {"ChannelJoin(#c|bob|bob)"}},
        // PART: without a reason the channel stands in; an IPv6 host keeps
        // its colons out of the reason.
        {":bob!u@h PART #c", {"ChannelPart(#c|bob|u@h|#c)"}},
        {":bob!u@h PART #c :gone home", {"ChannelPart(#c|bob|u@h|gone home)"}},
        {":bob!u@2001:db8::1 PART #c :bye: now", {"ChannelPart(#c|bob|u@2001:db8::1|bye: now)"}},
        {":bob!u@2001:db8::1 PART :#c", {"ChannelPart(#c|bob|u@2001:db8::1|#c)"}},
        // QUIT.
        {":bob!u@h QUIT :Quit: later", {"UserQuit(bob|u@h|Quit: later)"}},
        {":bob!u@2001:db8::1 QUIT :Ping timeout", {"UserQuit(bob|u@2001:db8::1|Ping timeout)"}},
        {":bob!u@h QUIT", {"UserQuit(bob|u@h|)"}},
        // KICK: victim, then the kicker's address and nick.
        {":op!o@oh KICK #c bob :spam: no", {"ChannelKick(#c|bob|o@oh|op|spam: no)"}},
        {":op!o@2001:db8::2 KICK #c bob :out", {"ChannelKick(#c|bob|o@2001:db8::2|op|out)"}},
        {":op!o@oh KICK #c bob", {"ChannelKick(#c|bob|o@oh|op|)"}},
        // KILL.
        {":oper!o@oh KILL bob :srv.x!oper (flood)", {"ServerMessage(|* bob was killed by oper (o@oh) :(flood))"}},
        // MODE: own nick in any case (server mode), a channel from a user
        // or from a server (the channel stands for the setter).
        {":Me MODE me :+i", {"ServerMode(:+i|Me)"}},
        {":op!o@oh MODE #c +o bob", {"ChannelMode(#c|op!o@oh|+o bob)"}},
        {":op!o@oh MODE #c +ov bob  al ", {"ChannelMode(#c|op!o@oh|+ov bob  al)"}},
        {":irc.srv MODE #c +nt", {"ChannelMode(#c|#c|+nt)"}},
        {":op!o@oh MODE #c :", {}},
        // INVITE, NICK, TOPIC.
        {":bob!u@h INVITE Me :#c", {"UserInvite(bob|u@h|#c)"}},
        {":bob!u@h NICK :robert", {"UserNickChange(bob|robert)"}},
        {":bob!u@h NICK robert", {"UserNickChange(bob|robert)"}},
        {":bob!u@h TOPIC #c :new: topic", {"ChannelTopicChange(#c|bob|new: topic)"}},
        // SILENCE, WALLOPS, AWAY.
        {":srv SILENCE +*!*@bad", {"ServerMessage(|Added to Silence *!*@bad)"}},
        {":srv SILENCE -*!*@bad", {"ServerMessage(|Removed from Silence *!*@bad)"}},
        {":srv SILENCE x", {}},
        {":oper!o@h WALLOPS :hello all", {"ServerMessage(WALLOPS|* WALLOPS-oper: hello all)"}},
        {":bob!u@h AWAY :", {"ServerMessage(AWAY|bob is no longer away)"}},
        {":bob!u@h AWAY :out to lunch", {"ServerMessage(AWAY|bob is away - Reason:out to lunch)"}},
        // IRCX words and numerics.
        {":srv DATA #c :x", {}},
        {":srv PROP #c OWNERKEY :k", {"ServerMessage(PROP|OWNERKEY :k)"}},
        {":srv EVENT x y :z", {"ServerMessage(EVENT|y :z)"}},
        {":srv 800 me 1 0 ANON 512 *", {"ServerMessage(800|1 0 ANON 512 *)"}},
        {":srv 999 me :whatever", {"ServerMessage(999|whatever)"}},
        {":srv 917 me :x", {"ServerMessage(srv|srv 917 me :x)"}},
        {":srv 922 me :x", {"ServerMessage(srv|srv 922 me :x)"}},
        {":srv 811 me :Start", {"ServerMessage(811|Start of Channel Listing (LISTX))"}},
        {":srv 812 me #c +nt 12 50 :the topic", {"ServerChannelList(#c|12|the topic|+nt|50)"}},
        {":srv 816 me :x", {"ServerMessage(816|End of Channel Listing - List was Truncated (LISTX))"}},
        {":srv 817 me :x", {"ServerMessage(817|End of Channel Listing (LISTX))"}},
        {":srv 818 me #c OWNER :bob", {"ServerMessage(818|#c OWNER :bob)"}},
        {":srv 818 me #c TOPIC :the topic", {"ServerMessage(818|#c TOPIC - the topic)"}},
        {":srv 818 me #c CREATION :90", {"ServerMessage(818|#c CREATION 1 minute 30 seconds)"}},
        // Error numerics of the chain.
        {":srv 401 Me zed :No such nick", {"ServerMessage(401|* zed :No such nick)"}},
        {":srv 404 Me #c :Cannot send to channel", {"ActiveWindowMessage(Can not send to channel #c)"}},
        {":srv 404 #c ME :kicked", {"ChannelClose(#c|Kicked by srv from #c :Reason (:kicked))"}},
        {":srv 421 Me FOO :Unknown command", {"ServerMessage(421|* FOO :Unknown command)"}},
        {":srv 431 Me :No nickname given", {"ServerMessage(431|No nickname given)"}},
        {":srv 439 Me :Please wait", {"ServerMessage(439|--srv-- Please wait)"}},
        {":srv 471 Me #c :Cannot join channel (+l)", {"ChannelClose(#c|Channel is full (+l))"}},
        {":srv 473 Me #c :Cannot join channel (+i)", {"ChannelClose(#c|Invite Only (+i))"}},
        {":srv 474 Me &local :Cannot join channel (+b)", {"ChannelClose(&local|Banned from channel)"}},
        {":srv 475 Me #c :Cannot join channel (+k)", {"ChannelClose(#c|Bad channel key (+k))"}},
        {":srv 477 Me #c :Need a registered nick", {"ServerMessage(477|#c :Need a registered nick)"}},
        {":srv 482 Me #c :You're not channel operator", {"ServerMessage(482|* You're not channel operator)"}},
        {":srv 519 Me x y #c :Admin only", {"ChannelClose(#c|Admin Only)"}},
        {":srv 519 Me :Admins only", {"ServerMessage(519|Me :Admins only)"}},
        {":srv 520 Me :#opers only for opers", {"ChannelClose(#opers|Oper Only)"}},
        {":srv 520 Me :opers only", {"ServerMessage(520|Me :opers only)"}},
        // Commands match in upper case only.
        {":bob!u@h join #c", {"ServerMessage(bob!u@h|bob!u@h join #c)"}},
    };
    for (const LineCase &c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(line(c.line), c.events);
    }
}

// Lines too short for the words their command reads: nothing is raised and
// the failure is logged once, naming the line; the next line is handled.
// JOIN and INVITE without their parameters (like CAP, ACCOUNT and CHGHOST)
// are dropped without a word in the log: a server can send them at will.
TEST_F(Commands, ShortLinesRaiseNothingAndAreLogged)
{
    for (const char *l : {":bob!u@h JOIN", ":Me!u@h JOIN :", ":bob!u@h INVITE Me", ":bob!u@h CHGHOST x",
                          ":bob!u@h ACCOUNT", ":srv CAP *", "CAP"}) {
        SCOPED_TRACE(l);
        EXPECT_EQ(line(l), QStringList());
    }
    EXPECT_TRUE(errorLog().isEmpty()) << errorLog().constData();
    const char *lines[] = {
        ":bob!u@h PART", ":op!o@oh KICK #c", ":op!o@oh MODE #c",
        ":bob!u@h NICK", ":bob!u@h TOPIC", ":srv SILENCE", ":bob!u@h AWAY", ":oper KILL", ":srv 404 Me",
        ":srv 471 Me", ":srv 519 Me #", ":srv 812 me #c +nt",
    };
    for (const char *l : lines) {
        SCOPED_TRACE(l);
        EXPECT_EQ(line(l), QStringList());
    }
    const QByteArray log = errorLog();
    for (const char *l : lines)
        EXPECT_TRUE(log.contains(QByteArray(l).mid(1))) << l;
    EXPECT_EQ(line(":bob!u@h JOIN #c"), QStringList{QStringLiteral("ChannelJoin(#c|bob|u@h)")});
}

TEST_F(Commands, TopicReachesTheChannelInformationWindow)
{
    windows.channelInfoChannel = QStringLiteral("#C");
    line(":bob!u@h TOPIC #c :fresh");
    line(":bob!u@h TOPIC #other :elsewhere");
    EXPECT_EQ(windows.calls, QStringList{QStringLiteral("SetChannelInfoTopic(fresh)")});
}

TEST_F(Commands, NoSuchNickIsToldToTheQueryWindow)
{
    line(":srv 401 Me zed :No such nick");
    EXPECT_EQ(windows.calls, QStringList{QStringLiteral("NoSuchNick(zed|* zed :No such nick)")});
}

// The own-nick tests follow the server's case mapping: under rfc1459 "[" and
// "{" are one letter, under ascii they are not.
TEST_F(Commands, OwnNickFollowsTheServersCaseMapping)
{
    server.setServerSetting(9, QStringLiteral("me[x]"));
    EXPECT_EQ(line(":me{x} MODE ME{X} +i"), QStringList{QStringLiteral("ServerMode(+i|me{x})")});
    line(":srv 005 me{x} CASEMAPPING=ascii :are supported");
    EXPECT_EQ(line(":me{x} MODE ME{X} +i"), QStringList{QStringLiteral("ChannelMode(ME{X}|ME{X}|+i)")});
    EXPECT_EQ(line(":me[x] MODE ME[X] +i"), QStringList{QStringLiteral("ServerMode(+i|me[x])")});
}

// A receiver may change an argument; the next line still gets its own.
TEST_F(Commands, ArgumentsChangedByAReceiverDoNotLeakIntoTheNextLine)
{
    QStringList kept;
    QObject::connect(&rec.eventSignals, &ServerEventSignals::ChannelJoin, [&](QString &c, QString &n, QString &h) {
        kept << c << n;
        n = QStringLiteral("changed");
        c.append(QStringLiteral("-more"));
    });
    line(":bob!u@h JOIN #c");
    EXPECT_EQ(line(":al!u@h JOIN #d"), QStringList{QStringLiteral("ChannelJoin(#d|al|u@h)")});
    line(":xy!u@h JOIN #e");
    // What a receiver kept is still what it was given.
    EXPECT_EQ(kept, (QStringList{"#c", "bob", "#d", "al", "#e", "xy"}));
}

} // namespace
