// CTCP requests and replies and the DCC offers inside them.
#include "ParseFixture.h"
#include "connection/ServerObjectSupport.h"
#include "platform/Clock.h"

#include <QLocale>

namespace {

class Ctcp : public ParseFixture {
protected:
    void SetUp() override
    {
        ParseFixture::SetUp();
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        server.setServerSetting(1, QStringLiteral("irc.srv"));
        server.setServerSetting(9, QStringLiteral("Me"));
    }
    void TearDown() override { QLocale::setDefault(QLocale::c()); }

    // A request from bob to a target.
    QStringList request(const QByteArray &target, const QByteArray &body)
    {
        return line(":bob!u@h PRIVMSG " + target + " :\x01" + body);
    }
    QStringList reply(const QByteArray &body, const QByteArray &from = "bob!u@h")
    {
        return line(":" + from + " NOTICE Me :\x01" + body);
    }
};

TEST_F(Ctcp, Requests)
{
    struct Case {
        const char *target;
        const char *body;
        QStringList events;
    };
    const Case cases[] = {
        {"Me", "VERSION\x01", {"CTCPVersion(bob)"}},
        {"Me", "version\x01", {"CTCPVersion(bob)"}},
        // A request word is split from its argument whatever follows.
        {"Me", "VERSION please\x01", {"CTCPVersion(bob)"}},
        {"Me", "TIME\x01", {"CTCPTime(bob)"}},
        {"Me", "USERINFO\x01", {"CTCPUserInfo(bob)"}},
        {"Me", "CLIENTINFO\x01", {"CTCPClientInfo(bob)"}},
        {"Me", "SOURCE\x01", {"CTCPSource(bob)"}},
        {"Me", "FINGER\x01", {"CTCPFinger(bob)"}},
        {"Me", "PING\x01", {"CTCPPing(bob|)"}},
        {"Me", "PING 123 456\x01", {"CTCPPing(bob|123 456)"}},
        {"Me", "PING 77", {"CTCPPing(bob|77)"}},
        // Actions: to a channel or, under the server's case mapping, to us.
        {"#c", "ACTION waves\x01", {"ChannelAction(#c|bob|u@h|waves)"}},
        {"#c", "ACTION sends a PING to all\x01", {"ChannelAction(#c|bob|u@h|sends a PING to all)"}},
        {"ME", "ACTION waves\x01", {"UserPrivAction(bob|u@h|waves)"}},
        {"#c", "ACTION \x01", {"ChannelAction(#c|bob|u@h|)"}},
        {"#c", "ACTION\x01", {"ServerMessage(|* bob CTCP ACTION)"}},
        {"#c", "action waves\x01", {"CTCPAction(bob|action waves)"}},
        {"Me", "AWAY\x01", {"CTCPAction(bob|AWAY Me)"}},
        {"Me", "AWAY gone fishing\x01", {"CTCPAction(bob|AWAY Me gone fishing)"}},
        {"Me", "AWAY back\x01", {"CTCPAction(bob|AWAY Me back)"}},
        {"Me", "FOO bar baz\x01", {"CTCPAction(bob|FOO bar baz)"}},
        // DCC offers.
        {"Me", "DCC CHAT chat 2130706433 5000\x01",
         {"ServerMessage(|--> bob wants a DCC CHAT)", "DCCChat(bob|bob!u@h|5000|2130706433|0|False)"}},
        {"Me", "DCC SEND file.txt 2130706433 5000 1234567\x01",
         {"ActiveWindowMessage(* bob is wanting to send you a file (file.txt) - File Size (1,234,567 bytes))",
          "DCCFile(bob|bob!u@h|5000|file.txt|1234567|2130706433|0|False)"}},
        {"Me", "DCC SEND big.iso 2130706433 5000 5000000000\x01",
         {"ActiveWindowMessage(* bob is wanting to send you a file (big.iso) - File Size (5,000,000,000 bytes))",
          "DCCFile(bob|bob!u@h|5000|big.iso|5000000000|2130706433|0|False)"}},
        {"Me", "DCC SEND \"my file.txt\" 2130706433 5000 99\x01",
         {"ActiveWindowMessage(* bob is wanting to send you a file (my file.txt) - File Size (99 bytes))",
          "DCCFile(bob|bob!u@h|5000|my file.txt|99|2130706433|0|False)"}},
        // An unquoted name with blanks cannot be read: nothing.
        {"Me", "DCC SEND my file.txt 2130706433 5000 99\x01", {}},
        // A port that is no number: the announcement only.
        {"Me", "DCC SEND f.txt 2130706433 x 99\x01",
         {"ActiveWindowMessage(* bob is wanting to send you a file (f.txt) - File Size (99 bytes))"}},
        {"Me", "DCC SEND f.txt 2130706433\x01", {}},
        {"Me", "DCC ACCEPT file.ext 5000 500\x01",
         {"ServerMessage(|--> bob (bob!u@h) accepts the DCC RESUME from File Position 500)"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.body);
        EXPECT_EQ(request(c.target, c.body), c.events);
    }
}

TEST_F(Ctcp, Replies)
{
    const LineCase cases[] = {
        {"VERSION mIRC v6\x01", {"ServerNotice([bob VERSION Reply] : mIRC v6)", "ServerCTCPReply(bob|VERSION|mIRC v6)"}},
        {"PING abc\x01", {"ServerNotice([bob PING reply] : abc)", "ServerCTCPReply(bob|PING|abc)"}},
        {"FINGER is here\x01", {"ServerNotice([bob FINGER reply] : is here)", "ServerCTCPReply(bob|FINGER|is here)"}},
        {"TIME Sat Dec 12\x01", {"ServerNotice([bob TIME reply] : Sat Dec 12)", "ServerCTCPReply(bob|TIME|Sat Dec 12)"}},
        // Without a blank after the word: nothing.
        {"VERSION\x01", {}},
    };
    for (const LineCase &c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(reply(c.line), c.events);
    }
}

// A numeric PING reply is a lag: from our own nick (in any letter case) the
// answer to the lag probe and nothing else; from anyone else a notice with
// the time and the raw number.
TEST_F(Ctcp, PingRepliesMeasureTheLag)
{
    const QByteArray sent = QByteArray::number(TickCount() - 2000);
    const QStringList own = reply("PING " + sent + "\x01", "ME!u@h");
    ASSERT_EQ(own.size(), 1);
    EXPECT_TRUE(own.first().startsWith(QStringLiteral("ServerLag(2"))) << own.first().toStdString();
    EXPECT_TRUE(own.first().endsWith(QStringLiteral(" seconds)"))) << own.first().toStdString();

    const QStringList other = reply("PING " + sent + "\x01");
    ASSERT_EQ(other.size(), 2);
    EXPECT_TRUE(other[0].startsWith(QStringLiteral("ServerNotice([bob PING reply] : 2"))) << other[0].toStdString();
    EXPECT_EQ(other[1], QStringLiteral("ServerCTCPReply(bob|PING|") + QString::fromLatin1(sent) + u')');
}

// The user-information window waiting for bob takes his VERSION reply.
TEST_F(Ctcp, VersionReplyForTheUserInformationWindow)
{
    windows.userInfoNick = QStringLiteral("bob");
    server.setForUserInfo(true);
    server.setGotWhois(true);
    EXPECT_EQ(reply("VERSION mIRC v6\x01"), QStringList());
    EXPECT_EQ(windows.calls, QStringList{QStringLiteral("SetUserInfo(13|mIRC v6)")});
    // The whois had ended too: the window waits no more.
    EXPECT_FALSE(server.ForUserInfo());
    EXPECT_FALSE(server.GotWhois());
    EXPECT_FALSE(server.GotClient());
}

// A RESUME is answered only for an offer of ours to that nick on that port,
// at a position inside the file.
TEST(DccResume, AnsweredOnlyForAMatchingOfferWithinTheFile)
{
    Connected c;
    ASSERT_TRUE(c.open());
    FakeParserWindows windows;
    windows.offers.insert({QStringLiteral("bob"), 5000}, 1000);
    c.server.setParserWindows(&windows);
    const auto resume = [&](const QByteArray &rest) {
        c.server.IncomingData(":bob!u@h PRIVMSG velnick :\x01" "DCC RESUME file.ext " + rest + "\x01\r\n");
    };
    resume("5000 500");
    resume("5000 1000");
    resume("5000 1001");  // past the end
    resume("5001 10");    // no offer on that port
    resume("5000 -1");    // no position
    resume("5000 x");
    c.server.IncomingData(":al!u@h PRIVMSG velnick :\x01" "DCC RESUME file.ext 5000 10\x01\r\n");
    EXPECT_EQ(c.sentLines(), (QList<QByteArray>{"PRIVMSG bob :\x01" "DCC ACCEPT file.ext 5000 500\x01",
                                                "PRIVMSG bob :\x01" "DCC ACCEPT file.ext 5000 1000\x01"}));
    EXPECT_EQ(windows.calls, (QStringList{"DccStartResume(bob|5000|500)", "DccStartResume(bob|5000|1000)"}));
    // Every request is shown, answered or not.
    EXPECT_EQ(c.rec.messages.filter(QStringLiteral("wants a DCC RESUME")).size(), 7);
}

} // namespace
