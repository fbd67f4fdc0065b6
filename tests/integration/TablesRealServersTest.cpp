// The parser against real servers: registration reaches state 3 once, the
// 004 / 005 replies fill the capability tables, and channel and WHOIS replies
// come out as their events.
#include <gtest/gtest.h>

#include "connection/ParseTestSupport.h"
#include "connection/ServerObjectSupport.h"
#include "support/InspircdFixture.h"
#include "support/IrcServerFixture.h"

namespace {

// Drives one real client connection for the tests below: the constructor wires a server object to
// fake windows and an event recorder, registers() connects and waits for state 3, and the tests
// then send raw lines and look for the recorded event texts. Config lines must be given to the
// fixture before its start(), and registers() must succeed before the tables are read. The tables
// are compared through prefixTable() and takesParameter(), which flatten them into short values.
struct Client {
    ServerTestFolder folder;
    clsServer server;
    FakeParserWindows windows;
    // Declared after server because its initialiser takes server; members are built in declaration
    // order, so moving it up would hand over an object not yet constructed.
    ParseRecorder rec{server};
    QStringList ran;

    Client(const QString &host, quint16 port)
    {
        // The same channel that both tests join later.
        windows.channels = {QStringLiteral("#velmora")};
        server.setParserWindows(&windows);
        // The lambda holds this, so a Client has to stay where it was built; a copy or move would
        // leave the runner writing to the old object's list.
        server.CommandRunner = [this](const QString &line, qint16) { ran << line; };
        fillServer(server, host, port);
        // This index comes back in the recorded call FavoriteConnected(2).
        server.setListIndex(2);
    }
    // Matches the whole event text, unlike sawPrefix(), so arguments and closing bracket must be
    // given exactly.
    int count(const QString &event) const { return int(rec.events.count(event)); }
    bool sawPrefix(const QString &start) const
    {
        for (const QString &e : rec.events)
            if (e.startsWith(start))
                return true;
        return false;
    }
    ::testing::AssertionResult registers()
    {
        server.SetConnectedState(true);
        // Queued after connecting has begun but before the wait for state 3, so it must be held
        // until registration is done; the first test checks that it then ran once.
        server.AddStoredCommand(QStringLiteral("/typed while connecting"));
        if (waitFor([&] { return server.ConnectedState() == 3; }, 15000))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "state " << server.ConnectedState() << "; events:\n"
                                             << rec.joined().toStdString();
    }
    ::testing::AssertionResult waitEvent(const QString &start, int ms = 10000)
    {
        // Looks through everything recorded since the start, so an event from earlier satisfies it
        // at once. To wait for a repeat, compare count() with a value taken before sending.
        if (waitFor([&] { return sawPrefix(start); }, ms))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "no " << start.toStdString() << " in:\n" << rec.joined().toStdString();
    }
    QString prefixTable() const
    {
        QStringList out;
        // UserModeCount() is the last valid index, not the number of entries, hence <=. Each entry
        // is letter, sign and rank, so operator at rank 3 gives "o@3".
        for (int i = 0; i <= server.UserModeCount(); ++i)
            out << server.UserMode(i) + server.UserModePref(i) + QString::number(server.UserModeImportance(i));
        return out.join(QLatin1Char(' '));
    }
    bool takesParameter(const char *letter)
    {
        return server.ChannelModeParameter(server.ChannelModeIndexByChar(QLatin1String(letter)));
    }
};

TEST(TablesNgircd, RegistersOnceFillsTheTablesAndReportsReplies)
{
    IrcServerFixture irc;
    irc.setServerName(QStringLiteral("irc.tables.test"));
    irc.setMotd(QStringLiteral("Tables test\n"));
    irc.addConfigLines(QStringLiteral("Global"), {QStringLiteral("Network = VelNet")});
    ASSERT_TRUE(irc.start());
    Client c(irc.host(), irc.port());
    ASSERT_TRUE(c.registers());

    EXPECT_EQ(c.count(QStringLiteral("ServerConnected()")), 1);
    EXPECT_EQ(c.ran, QStringList{"/typed while connecting"});
    EXPECT_EQ(c.windows.calls.count(QStringLiteral("FavoriteConnected(2)")), 1);
    EXPECT_EQ(c.server.ServerSetting(1), QStringLiteral("irc.tables.test"));
    EXPECT_EQ(c.server.ServerSetting(9), QStringLiteral("velnick"));
    EXPECT_EQ(c.server.ServerSetting(2), QStringLiteral("VelNet"));
    EXPECT_TRUE(c.server.HasNetworkName());
    EXPECT_GT(c.server.MaxModes(), 0);

    // The prefix table from PREFIX=: operator and voice with their signs,
    // ranks counting up from 1.
    const int op = c.server.UserModeIndexByChar(QStringLiteral("o"));
    const int voice = c.server.UserModeIndexByChar(QStringLiteral("v"));
    // Both values index the table below, so a missing letter ends the test here; operator must
    // also stand before voice.
    ASSERT_GE(op, 0) << c.prefixTable().toStdString();
    ASSERT_GT(voice, op);
    EXPECT_EQ(c.server.UserModePref(op), QStringLiteral("@"));
    EXPECT_EQ(c.server.UserModePref(voice), QStringLiteral("+"));
    for (int i = 0; i <= c.server.UserModeCount(); ++i)
        EXPECT_EQ(c.server.UserModeImportance(i), i + 1);
    // Channel types and modes from CHANTYPES= and CHANMODES=.
    EXPECT_EQ(c.server.ChannelTypeIndex(0), QStringLiteral("#"));
    EXPECT_TRUE(c.takesParameter("b"));
    EXPECT_TRUE(c.takesParameter("k"));
    EXPECT_TRUE(c.takesParameter("l"));
    EXPECT_FALSE(c.takesParameter("n"));
    EXPECT_FALSE(c.takesParameter("t"));

    // The user asks for the message of the day again: its end must not run
    // registration completion a second time.
    const int motdEnds = c.count(QStringLiteral("ServerMOTD(*** End of Message of the Day ***)"));
    // The earlier total was taken before this request, so the wait ends only on a further end
    // line, not on one from registration.
    c.server.SendRaw(QStringLiteral("MOTD"));
    ASSERT_TRUE(waitFor([&] { return c.count(QStringLiteral("ServerMOTD(*** End of Message of the Day ***)")) > motdEnds; },
                        10000))
        << c.rec.joined().toStdString();
    EXPECT_EQ(c.count(QStringLiteral("ServerConnected()")), 1);
    EXPECT_EQ(c.ran.size(), 1);

    c.server.SendRaw(QStringLiteral("JOIN #velmora"));
    // The first user into an empty channel becomes its operator, hence the @ before the nick.
    EXPECT_TRUE(c.waitEvent(QStringLiteral("ServerChannelUserList(#velmora|@velnick)")));
    EXPECT_TRUE(c.waitEvent(QStringLiteral("ServerChannelEndOfNamesList(#velmora)")));
    c.server.SendRaw(QStringLiteral("WHOIS velnick"));
    EXPECT_TRUE(c.waitEvent(QStringLiteral("ServerWhoisData(* velnick is ")));
    EXPECT_TRUE(c.waitEvent(QStringLiteral("ServerWhoisData(* velnick is on: @#velmora|319|velnick|")));
}

TEST(InspircdTables, FounderAndAdminPrefixesAndChanmodesFillTheTables)
{
    InspircdFixture irc;
    ASSERT_TRUE(irc.start());
    Client c(irc.host(), irc.port());
    ASSERT_TRUE(c.registers()) << irc.log().toStdString();

    EXPECT_EQ(c.count(QStringLiteral("ServerConnected()")), 1);
    EXPECT_EQ(c.server.ServerSetting(1), irc.serverName());
    EXPECT_EQ(c.server.ServerSetting(2), irc.networkName());
    EXPECT_EQ(c.server.ServerSetting(3), QStringLiteral("InspIRCd-3"));
    EXPECT_EQ(c.server.MaxModes(), 20);
    // PREFIX=(qaohv)~&@%+ replaced what the seven-word 004 had loaded.
    EXPECT_EQ(c.prefixTable(), QStringLiteral("q~1 a&2 o@3 h%4 v+5"));
    // Indexes start at 0, so a, second in qaohv, is 1.
    EXPECT_EQ(c.server.UserModeIndexByChar(QStringLiteral("a")), 1);
    // H is the "here" flag of a WHO reply and no prefix, so it is dropped while ~ and @ keep their
    // order.
    EXPECT_EQ(c.server.Tables().prefixesIn(u"H~@"), QStringLiteral("~@"));
    // CHANMODES=b,k,l,imnpst of this configuration.
    QString modes;
    // A + follows each letter that takes a parameter: b, k and l get one, the letters of imnpst
    // none.
    for (int i = 0; i <= c.server.ChannelModeCount(); ++i)
        modes += c.server.ChannelMode(i) + (c.server.ChannelModeParameter(i) ? QStringLiteral("+") : QString());
    EXPECT_EQ(modes, QStringLiteral("b+k+l+imnpst"));
    // Again the last index: 0 means exactly one channel type, read on the next line.
    EXPECT_EQ(c.server.ChannelTypeCount(), 0);
    EXPECT_EQ(c.server.ChannelTypeIndex(0), QStringLiteral("#"));
    EXPECT_TRUE(c.sawPrefix(QStringLiteral("ServerWelcome(|Valid User Modes: (qaohv)~&@%+)")));

    // A WHO entry of the channel's creator carries the operator prefix.
    c.server.SendRaw(QStringLiteral("JOIN #velmora"));
    ASSERT_TRUE(c.waitEvent(QStringLiteral("ServerChannelEndOfNamesList(#velmora)")));
    c.server.SendRaw(QStringLiteral("WHO #velmora"));
    EXPECT_TRUE(c.waitEvent(QStringLiteral("ServerChannelWhoReply(#velmora|velnick|")));
    // With no reply recorded this loop would check nothing; the wait above is what makes that case
    // fail.
    for (const QString &e : c.rec.events) {
        if (e.startsWith(QLatin1String("ServerChannelWhoReply("))) {
            EXPECT_TRUE(e.endsWith(QLatin1String("|@)"))) << e.toStdString();
        }
    }
}

} // namespace
