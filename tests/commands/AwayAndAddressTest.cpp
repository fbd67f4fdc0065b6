// The /away state machine, /aaway, /serverlag, /dns and the address number
// conversions.
#include <QDir>
#include <QFile>

#include "CommandFixture.h"
#include "core/SettingsSchema.h"
#include "servers/clsServerSetting.h"
#include "support/ServerEventSignals.h"

namespace {

// The values of one ServerAway signal. The signal passes references, so they are copied here to be
// checked after the command has finished.
struct AwayEvent {
    bool away;
    QString reason;
    qint64 time;
};

// One connected server with key 1, the away lines in the settings file and a record of the
// ServerAway events. The tests run a command, then compare what was sent, what was shown and what
// the server settings hold.
class AwayTest : public CommandTest {
protected:
    void SetUp() override
    {
        // Must come first: the rest of this method works with the folder and the connections of
        // the base fixture.
        CommandTest::SetUp();
        QDir().mkpath(folder.file(QStringLiteral("logs")));
        program().Identifiers = std::make_shared<FakeIdentifiers>();
        s = &connectServer(1);
        program().CurrentServerKey = 1;
        eventSignals = std::make_unique<ServerEventSignals>(*s);
        QObject::connect(eventSignals.get(), &ServerEventSignals::ServerAway, &console, [this](bool &away, QString &reason, qint64 &time) {
            events.append({away, reason, time});
        });
        // The blanks at both ends are there to be trimmed. $2- stands for everything after the
        // command word, so "/away gone  fishing" gives "gone  fishing" with its inner blanks kept.
        setAway(QStringLiteral("AwayMessage"), QStringLiteral("  /quote AWAY $2- ($awayflag)  "));
        setAway(QStringLiteral("ReturnMessage"), QStringLiteral("/quote BACK $1 ($awayflag)"));
    }

    void setAway(const QString &key, const QString &value)
    {
        WriteINI(program().MainIniPath, QStringLiteral("Away Settings"), key, value);
    }

    // Gives an empty string when the log cannot be opened, so a missing log fails a contains() or
    // count() check instead of stopping the test.
    QString errorLog()
    {
        QFile f(folder.file(QStringLiteral("logs/errors.txt")));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

    clsServer *s = nullptr;
    std::unique_ptr<ServerEventSignals> eventSignals;
    QList<AwayEvent> events;
};

TEST_F(AwayTest, GoingAwayAndComingBack)
{
    // Setting 11 holds the nick to wear while away. Going away sends it ahead of the away line and
    // keeps the old nick in setting 14, from which the return restores it.
    s->setServerSetting(11, QStringLiteral("me[A]"));
    run(QStringLiteral("/away"));
    EXPECT_EQ(takeShown(true), QStringList{"* You are not marked as away @11"});
    // sent() also empties its record, so each later check sees only the lines sent since the one
    // before.
    EXPECT_TRUE(sent(1).isEmpty());

    run(QStringLiteral("/away gone  fishing"));
    EXPECT_EQ(sent(1), (QStringList{"NICK me[A]", "AWAY gone  fishing (True)"}));
    // The away state lies in four settings: 12 the reason, 13 the time, 14 the nick to go back to
    // and 15 the flag as text. Coming back resets them to empty, "0", empty and "False".
    EXPECT_EQ(s->ServerSetting(12), QStringLiteral("gone  fishing"));
    EXPECT_EQ(s->ServerSetting(15), QStringLiteral("True"));
    EXPECT_EQ(s->ServerSetting(14), QStringLiteral("me"));
    EXPECT_NE(s->ServerSetting(13), QStringLiteral("0"));
    ASSERT_EQ(events.size(), 1);
    EXPECT_TRUE(events[0].away);
    // The away event gets the message as the expansion left it: trimmed.
    EXPECT_EQ(events[0].reason, QStringLiteral("/quote AWAY $2- ($awayflag)"));
    EXPECT_EQ(QString::number(events[0].time), s->ServerSetting(13));
    EXPECT_EQ(takeShown(true), QStringList{"* You have been marked as away @11"});
    EXPECT_EQ(console.level, 5);

    run(QStringLiteral("/away again"));
    EXPECT_TRUE(sent(1).isEmpty());
    EXPECT_EQ(takeShown(true), QStringList{"* You are already marked as away, type /away to return @11"});

    // The return line runs while the away fields are still set.
    run(QStringLiteral("/away"));
    // $1 is the command word itself, hence "BACK /away". The flag still reads True because the
    // fields are reset only after this line has run.
    EXPECT_EQ(sent(1), (QStringList{"NICK me", "BACK /away (True)"}));
    EXPECT_EQ(s->ServerSetting(15), QStringLiteral("False"));
    EXPECT_EQ(s->ServerSetting(12), QString());
    EXPECT_EQ(s->ServerSetting(13), QStringLiteral("0"));
    EXPECT_EQ(s->ServerSetting(14), QString());
    ASSERT_EQ(events.size(), 2);
    EXPECT_FALSE(events[1].away);
    EXPECT_EQ(events[1].reason, QString());
    EXPECT_EQ(events[1].time, 0);
    EXPECT_EQ(takeShown(true), QStringList{"* You are no longer away @11"});
}

// Other values hold back only the lines to the server; the state still changes and is reported.
// The tests that leave the key unset do get their lines sent, so a missing setting counts as on.
TEST_F(AwayTest, TheAwayLinesRunOnlyWhenTheSettingIsExactlyOne)
{
    for (const QString &value : {QStringLiteral("0"), QStringLiteral("true"), QStringLiteral(" 1x")}) {
        setAway(QStringLiteral("SendAwayMessage"), value);
        run(QStringLiteral("/away x"));
        run(QStringLiteral("/away"));
        EXPECT_TRUE(sent(1).isEmpty()) << value.toStdString();
        EXPECT_EQ(takeShown(), (QStringList{"* You have been marked as away", "* You are no longer away"}));
    }
}

TEST_F(AwayTest, ABlankAloneMeansGoingAwayWithoutReason)
{
    // The trailing blank alone tells this from a bare "/away", which would only show a hint. The
    // reason is empty, so the two blanks around $2- meet in "AWAY  (True)".
    run(QStringLiteral("/away "));
    EXPECT_EQ(s->ServerSetting(15), QStringLiteral("True"));
    EXPECT_EQ(s->ServerSetting(12), QString());
    EXPECT_EQ(sent(1), QStringList{"AWAY  (True)"});
}

TEST_F(AwayTest, NothingForAConnectionWithoutEntry)
{
    s->setListIndex(0);
    run(QStringLiteral("/away gone"));
    EXPECT_EQ(s->ServerSetting(15), QStringLiteral("False"));
    EXPECT_TRUE(takeShown().isEmpty());
}

TEST_F(AwayTest, AawayRunsAwayOnEveryConnectionThroughTheGate)
{
    clsServer &registering = connectServer(2, 2);
    idleServer(3);
    run(QStringLiteral("/aaway brb"));
    EXPECT_EQ(s->ServerSetting(15), QStringLiteral("True"));
    // Connection 2 is still registering, so its command is stored for later instead of run.
    // Connection 3 is idle and gets the "Connect to a server first" line.
    EXPECT_EQ(registering.StoredCommandCount(), 1);
    EXPECT_EQ(takeShown(), (QStringList{"* You have been marked as away", "* Connect to a server first"}));
    EXPECT_EQ(sent(1), QStringList{"AWAY brb (True)"});
}

TEST_F(AwayTest, ServerLagSwitchesTheProbeAndTheEntry)
{
    QList<bool> switched;
    QObject::connect(eventSignals.get(), &ServerEventSignals::ServerLagEnable, &console, [&](bool &on) { switched << on; });
    run(QStringLiteral("/serverlag"));
    run(QStringLiteral("/serverlag maybe"));
    run(QStringLiteral("/serverlag on"));
    EXPECT_EQ(takeShown(true), (QStringList{"* Improper use of Command - it should be: \\%C12/serverlag ON|OFF @11",
                                            "* Improper use of Command - it should be: \\%C12/serverlag ON|OFF @11",
                                            "* ServerLag is now enabled @11",
                                            "* Console will be updated every 3 minutes @11"}));
    // No entry for the connection: the probe switched, then a logged failure.
    EXPECT_EQ(switched, QList<bool>{true});
    // The messages are shown and the probe is switched before the missing entry is noticed, so the
    // command has taken partial effect when error 91 is logged.
    EXPECT_TRUE(errorLog().contains(QStringLiteral("ParseCommands:10:/serverlag on Error Number:91")));

    const auto entry = program().FavoriteServers->Add(0);
    run(QStringLiteral("/serverlag ON"));
    EXPECT_TRUE(entry->ShowServerLag());
    run(QStringLiteral("/serverlag off"));
    EXPECT_FALSE(entry->ShowServerLag());
    // The first true is from the failed command above; the two after it are from ON and off.
    EXPECT_EQ(switched, (QList<bool>{true, true, false}));
    EXPECT_EQ(takeShown().last(), QStringLiteral("* ServerLag is now disabled"));
}

class DnsTest : public AwayTest {
protected:
    // "unset" is returned only when the key is missing. That tells an address that was never
    // written from one that was written empty, which a failed look-up of the own host leaves
    // behind.
    QString routerIp()
    {
        return ReadINI(program().MainIniPath, QStringLiteral("DCC Options"), QStringLiteral("DCCRouterIP"),
                       QStringLiteral("unset"));
    }
    // Runs the event loop until the resolver's answers were delivered.
    void settle() { spinEventLoop(20); }
};

TEST_F(DnsTest, LocalAddressForwardAndReverse)
{
    resolver->answers.insert(QStringLiteral("address:10.0.0.1"), QStringLiteral("host.example"));
    resolver->answers.insert(QStringLiteral("host:host.example"), QStringLiteral("10.0.0.1"));
    run(QStringLiteral("/dns"));
    run(QStringLiteral("/dns -R 10.0.0.1"));
    // Text that is no address is dropped for -r without a look-up or a message, and so is the
    // unknown switch -x below. Seven commands therefore give only four look-ups and five lines.
    run(QStringLiteral("/dns -r not.an.address"));
    run(QStringLiteral("/dns -r 10.0.0.2"));
    run(QStringLiteral("/dns -x 10.0.0.1"));
    run(QStringLiteral("/dns host.example"));
    run(QStringLiteral("/dns nowhere.example"));
    settle();
    EXPECT_EQ(resolver->asked, (QStringList{"address:10.0.0.1", "address:10.0.0.2", "host:host.example",
                                            "host:nowhere.example"}));
    EXPECT_EQ(takeShown(true), (QStringList{"* Resolved to 127.0.0.1 @11",
                                            "* Reverse DNS 10.0.0.1 resolved to host.example @11",
                                            "* Unable to resolve Address 10.0.0.2 @11",
                                            "* host.example resolved to 10.0.0.1 @11",
                                            "* Unable to resolve Address nowhere.example @11"}));
    EXPECT_EQ(routerIp(), QStringLiteral("unset"));
    EXPECT_TRUE(sent(1).isEmpty());
}

TEST_F(DnsTest, TheHostOfANickIsLookedUpOnceForThatNickOnly)
{
    resolver->answers.insert(QStringLiteral("host:bob.host"), QStringLiteral("1.2.3.4"));
    run(QStringLiteral("/dns bob"));
    // A name without a dot is taken for a nick, so the server is asked for its host before
    // anything goes to the resolver.
    EXPECT_EQ(sent(1), QStringList{"USERHOST bob"});
    // Another nick's reply is not taken over.
    s->ParseData(QStringLiteral(":irc.test 302 me :ann=+a@ann.host"));
    // Nicks are matched without regard to letter case here, so BOB answers the question about bob.
    // That uses up the request, and the same reply again on the next line starts no second
    // look-up.
    s->ParseData(QStringLiteral(":irc.test 302 me :BOB=+b@bob.host"));
    s->ParseData(QStringLiteral(":irc.test 302 me :bob=+b@bob.host"));
    settle();
    EXPECT_EQ(resolver->asked, QStringList{"host:bob.host"});
    EXPECT_EQ(takeShown(true), QStringList{"* bob.host resolved to 1.2.3.4 @11"});
    EXPECT_EQ(routerIp(), QStringLiteral("unset"));
}

TEST_F(DnsTest, AHostWithoutDotFromAReplyIsResolvedNotAskedForAgain)
{
    run(QStringLiteral("/dns bob"));
    EXPECT_EQ(sent(1), QStringList{"USERHOST bob"});
    // Typed after /dns, "localnet" would count as a nick because it has no dot. Coming from a
    // reply it must go to the resolver, or the client would send USERHOST once more.
    s->ParseData(QStringLiteral(":irc.test 302 me :bob=+b@localnet"));
    settle();
    EXPECT_EQ(resolver->asked, QStringList{"host:localnet"});
    EXPECT_TRUE(sent(1).isEmpty());
    EXPECT_EQ(takeShown(), QStringList{"* Unable to resolve Address localnet"});
}

TEST_F(DnsTest, TheOwnAddressBecomesTheDccAddress)
{
    resolver->answers.insert(QStringLiteral("host:my.host"), QStringLiteral("5.6.7.8"));
    run(QStringLiteral("/dns me"));
    s->ParseData(QStringLiteral(":irc.test 302 me :me=+u@my.host"));
    settle();
    EXPECT_EQ(routerIp(), QStringLiteral("5.6.7.8"));

    // A failed look-up of the own host leaves no stale address.
    run(QStringLiteral("/dns me"));
    // The resolver has no answer for gone.host, so the address stored before is overwritten with
    // an empty one.
    s->ParseData(QStringLiteral(":irc.test 302 me :me=+u@gone.host"));
    settle();
    EXPECT_EQ(routerIp(), QString());
    resolver->answers.insert(QStringLiteral("host:my.host"), QStringLiteral("5.6.7.8"));
    run(QStringLiteral("/dns me"));
    s->ParseData(QStringLiteral(":irc.test 302 me :me=+u@my.host"));
    settle();
    EXPECT_EQ(routerIp(), QStringLiteral("5.6.7.8"));

    WriteINI(program().MainIniPath, QStringLiteral("DCC Options"), QStringLiteral("DCCAutoGetRouterIP"),
             QStringLiteral("0"));
    resolver->answers.insert(QStringLiteral("host:my.host"), QStringLiteral("9.9.9.9"));
    run(QStringLiteral("/dns me"));
    s->ParseData(QStringLiteral(":irc.test 302 me :me=+u@my.host"));
    settle();
    EXPECT_EQ(routerIp(), QStringLiteral("5.6.7.8"));
    // "Me" is another nick: the own-nick test counts letter case.
    WriteINI(program().MainIniPath, QStringLiteral("DCC Options"), QStringLiteral("DCCAutoGetRouterIP"),
             QStringLiteral("1"));
    run(QStringLiteral("/dns Me"));
    s->ParseData(QStringLiteral(":irc.test 302 me :me=+u@my.host"));
    settle();
    EXPECT_EQ(routerIp(), QStringLiteral("5.6.7.8"));
}

// ngircd writes an IPv6 client's host in brackets: the look-up takes the
// address inside, which has no IPv4 form for DCC offers.
TEST_F(DnsTest, AnIpv6OwnHostInBracketsIsLookedUpWithoutThem)
{
    resolver->answers.insert(QStringLiteral("host:2001:db8::7"), QString());
    run(QStringLiteral("/dns me"));
    EXPECT_EQ(sent(1), QStringList{"USERHOST me"});
    s->ParseData(QStringLiteral(":irc.test 302 me :me=+u@[2001:db8::7]"));
    settle();
    EXPECT_EQ(resolver->asked, QStringList{"host:2001:db8::7"});
    EXPECT_EQ(takeShown(), QStringList{"* Unable to resolve Address 2001:db8::7"});
    // Empty and not "unset": the key was written, because this was a look-up of the own nick.
    EXPECT_EQ(routerIp(), QString());
}

TEST_F(DnsTest, ANickThatIsNotOnTheNetworkEndsTheLookupWithALine)
{
    run(QStringLiteral("/dns gone"));
    EXPECT_EQ(sent(1), QStringList{"USERHOST gone"});
    // A 302 reply with nothing after the colon means that the nick is not online.
    s->ParseData(QStringLiteral(":irc.test 302 me :"));
    settle();
    EXPECT_TRUE(resolver->asked.isEmpty());
    EXPECT_EQ(takeShown(true), QStringList{"* Unable to resolve Address gone: no such nick @11"});
    // The wait for a host is over, so a later reply cannot be taken for an answer to this request.
    EXPECT_EQ(s->CheckDNSHost(), 0);
    // A reply that is no host name is not looked up either.
    run(QStringLiteral("/dns bob"));
    // Called only to clear the USERHOST line from the record.
    sent(1);
    s->ParseData(QStringLiteral(":irc.test 302 me :bob=+b@evil;/quit"));
    settle();
    EXPECT_TRUE(resolver->asked.isEmpty());
    EXPECT_EQ(takeShown(), QStringList{"* Unable to resolve Address evil;/quit"});
}

TEST_F(DnsTest, AReplyForAClosedConnectionIsDropped)
{
    resolver->answers.insert(QStringLiteral("host:a.host"), QStringLiteral("1.1.1.1"));
    run(QStringLiteral("/dns a.host"));
    // The answer is still on its way at this point; settle() delivers it after the connection has
    // gone.
    program().Connections->Remove(1);
    settle();
    EXPECT_TRUE(takeShown().isEmpty());
}

TEST_F(AwayTest, LongIpAndIpLong)
{
    const QList<std::pair<QString, QString>> cases = {
        {"/longip 3232235777", "IP From Long=192.168.1.1"},
        {"/longip 2130706433", "IP From Long=127.0.0.1"},
        {"/longip 4294967295", "IP From Long=255.255.255.255"},
        {"/longip 0", "IP From Long=0.0.0.0"},
        {"/longip 2147483647", "IP From Long=127.255.255.255"},
        {"/longip 2147483648", "IP From Long=128.0.0.0"},
        {"/longip 1.4", "IP From Long=0.0.0.1"},
        {"/longip 2.5", "IP From Long=0.0.0.2"},
        {"/iplong 127.0.0.1", "Long from IP=2130706433"},
        {"/iplong 192.168.1.1", "Long from IP=3232235777"},
        {"/iplong 255.255.255.255", "Long from IP=4294967295"},
        {"/iplong 0.0.0.0", "Long from IP=0"},
        {"/iplong 127.1", "Long from IP=2130706433"},
        {"/iplong 0x7f.0.0.1", "Long from IP=2130706433"},
        {"/iplong 256.1.1.1", "Long from IP=4294967295"},
        {"/iplong bob", "Long from IP=4294967295"},
        {"/iplong", "Long from IP=4294967295"},
    };
    for (const auto &[line, shown] : cases) {
        run(line);
        EXPECT_EQ(takeShown(true), QStringList{shown + QStringLiteral(" @12")}) << line.toStdString();
    }
    // These lie just outside the range 0 to 4294967295 or are no number at all. They show nothing.
    for (const QString &line : {QStringLiteral("/longip -1"), QStringLiteral("/longip 4294967296"),
                                QStringLiteral("/longip abc"), QStringLiteral("/longip")}) {
        run(line);
        EXPECT_TRUE(takeShown().isEmpty()) << line.toStdString();
    }
    // One log entry for each of the four refused lines, so none of them is dropped silently.
    EXPECT_EQ(errorLog().count(QStringLiteral("ParseCommands:10:/longip")), 4);
}

} // namespace
