// Capabilities and SASL against real servers: InspIRCd with its IRCv3 and
// SASL modules linked to atheme-services (accounts registered through
// NickServ while the test sets up), and ngircd, which offers multi-prefix
// and no login. The client is the real handler with its channel windows,
// nick list and user information window.
#include <QApplication>
#include <gtest/gtest.h>

#include "auxwindows/AuxWindowSet.h"
#include "auxwindows/frmUserInfo.h"
#include "CapClient.h"
#include "connection/negotiation/CapNegotiation.h"
#include "connection/ServerObjectSupport.h"
#include "connection/server/colServerList.h"
#include "core/OpenWindows.h"
#include "handlers/ChannelEventFixture.h"
#include "handlers/clsServerHandler.h"
#include "servers/clsServerSetting.h"
#include "servers/colServerSetting.h"
#include "support/IrcServerFixture.h"
#include "support/RawIrcClient.h"
#include "support/ServicesFixture.h"
#include "windows/NickListModel.h"
#include "windows/NickListPanel.h"
#include "windows/NickRank.h"
#include "windows/frmChannel.h"

namespace {

// gtest builds a new fixture for each test, so every test here gets its own network with both
// accounts freshly registered. A failed ASSERT in SetUp keeps the test body from running.
class CapabilitiesInspircd : public ::testing::Test {
protected:
    ServicesNetwork network;
    ServicesNetwork *net = &network;

    void SetUp() override
    {
        ASSERT_TRUE(network.start());
        ASSERT_TRUE(network.registerAccount("velacct", "velpass"));
        // Used by the rank test, whose watcher identifies to this account in the middle of the
        // session.
        ASSERT_TRUE(network.registerAccount("watcher", "watchpw"));
    }
};

TEST_F(CapabilitiesInspircd, SaslLoginComesBeforeTheFirstJoin)
{
    // An observer in the channel sees the join with the account already on
    // it (extended-join), so the login ended before the client joined.
    RawIrcClient observer;
    // The observer has to be in the channel before the client connects, or it would miss the
    // automatic join that the test reads.
    ASSERT_TRUE(observer.joins(net->ircd.host(), net->ircd.port(), "observer", "#velroom"));
    observer.send("CAP REQ :extended-join");
    ASSERT_TRUE(observer.waitForText(" ACK :extended-join"));

    CapClient c;
    // The account with the entry's NickServ password, as an entry that
    // predates the Login page would have it.
    c.entry->setSaslAccount(QStringLiteral("velacct"));
    c.entry->setNick_Name(QStringLiteral("velnick"));
    c.entry->setNickServ_Pass(QStringLiteral("velpass"));
    c.entry->setEnableAutoJoin(true);
    c.entry->setAutoJoinListItem(0, QStringLiteral("#velroom"));
    c.entry->setAutoJoinListEnabled(0, true);
    c.connect(net->ircd.host(), net->ircd.port());
    ASSERT_TRUE(c.registered()) << c.dump().toStdString();
    EXPECT_TRUE(c.server->Caps().LoggedIn());
    EXPECT_EQ(c.server->Caps().Account(), QStringLiteral("velacct"));
    EXPECT_FALSE(c.said(QStringLiteral("You are now logged in as velacct")).isEmpty()) << c.dump().toStdString();
    // Both parts must be in the same line, so the observer's own join cannot match.
    const QByteArray join = observer.takeLine({":velnick!", " JOIN #velroom "});
    // With extended-join the account follows the channel name; a user who is not logged in would
    // have "*" in that place.
    EXPECT_TRUE(join.contains(" JOIN #velroom velacct :")) << join.constData() << observer.dump().constData();
    // EXPECT rather than ASSERT, with the name as the message, so one run reports each capability
    // that is not enabled.
    for (const char *cap : {"multi-prefix", "userhost-in-names", "away-notify", "account-notify", "extended-join",
                            "chghost", "invite-notify", "server-time", "cap-notify", "sasl"})
        EXPECT_TRUE(c.server->Caps().IsEnabled(QString::fromLatin1(cap))) << cap;
    // /cap lists it.
    const QStringList described = c.server->Caps().Describe();
    EXPECT_TRUE(described.first().contains(QLatin1String("multi-prefix")));
    EXPECT_TRUE(described.contains(QStringLiteral("* Logged in as velacct")));
}

TEST_F(CapabilitiesInspircd, WrongPasswordGoesOnOrDisconnects)
{
    // Each pass builds its own CapClient, which is destroyed at the end of the pass, so the second
    // connection starts with new registries and an empty console.
    for (const bool required : {false, true}) {
        CapClient c;
        c.entry->setSaslAccount(QStringLiteral("velacct"));
        c.entry->setSaslPassword(QStringLiteral("not-the-password"));
        c.entry->setSaslRequired(required);
        c.connect(net->ircd.host(), net->ircd.port(), QStringLiteral("velwrong"));
        ASSERT_TRUE(waitFor([&] { return !c.said(QStringLiteral("SASL login as velacct failed")).isEmpty(); }, 20000))
            << c.dump().toStdString();
        // Counts the console lines with "SASL" in them: the failure is told once, with no second
        // line beside it.
        EXPECT_EQ(c.said(QStringLiteral("SASL")).size(), 1) << c.dump().toStdString();
        if (required) {
            // A required login that fails ends the connection, and the stop flag keeps it from
            // being taken up again. Without "required", the same failure still lets registration
            // finish.
            EXPECT_TRUE(waitFor([&] { return c.server->ConnectedState() == 0; }, 5000));
            EXPECT_TRUE(c.server->StopReconnect());
        } else {
            EXPECT_TRUE(c.registered()) << c.dump().toStdString();
        }
        EXPECT_FALSE(c.server->Caps().LoggedIn());
    }
}

TEST_F(CapabilitiesInspircd, RanksAddressesAndTheNotifications)
{
    RawIrcClient watcher;
    // The first user in a new channel becomes its operator, so the watcher holds @ here and +
    // after the MODE below.
    ASSERT_TRUE(watcher.joins(net->ircd.host(), net->ircd.port(), "watcher", "#ranks"));
    watcher.send("MODE #ranks +v watcher");
    // Wait for the server to confirm the voice before the client joins, so that the names list
    // already carries both ranks.
    ASSERT_FALSE(watcher.takeLine({"MODE #ranks +v"}).isEmpty()) << watcher.dump().constData();

    CapClient c;
    c.connect(net->ircd.host(), net->ircd.port(), QStringLiteral("velranks"));
    ASSERT_TRUE(c.registered()) << c.dump().toStdString();
    frmChannel *room = c.join(QStringLiteral("#ranks"));
    ASSERT_TRUE(room);
    // Looks the member up anew on each call, so no pointer is kept across the changes that follow.
    const auto member = [&] { return room->Users().Find(QStringLiteral("watcher")); };
    ASSERT_TRUE(member());
    // multi-prefix: both ranks; userhost-in-names: the address.
    EXPECT_EQ(NickRank::ModeText(*member(), NickRank::PrefixesOf(c.server)), QStringLiteral("@+"));
    EXPECT_EQ(member()->Ident(), QStringLiteral("watcher"));
    EXPECT_EQ(member()->HostMask(), QStringLiteral("127.0.0.1"));

    // The user information window follows as well.
    frmUserInfo *info = AuxWindowSet::Of().ShowUserInfo(c.server, QStringLiteral("watcher"), QString());
    ASSERT_TRUE(info);

    watcher.send("AWAY :gone fishing");
    // One AWAY is followed through three places: the channel's member, the shared nick list's row
    // and the information window. The row is looked up by nick each time, not remembered.
    ASSERT_TRUE(waitFor([&] { return member()->Away; }, 8000));
    const NickListModel &list = sharedNickList().Model();
    EXPECT_TRUE(list.Away(list.RowOf(QStringLiteral("watcher"))));
    EXPECT_TRUE(waitFor([&] { return info->AwayTicked(); }, 8000));
    EXPECT_EQ(info->AwayCaption(), QStringLiteral("gone fishing"));
    watcher.send("AWAY");
    ASSERT_TRUE(waitFor([&] { return !member()->Away; }, 8000));
    EXPECT_FALSE(list.Away(list.RowOf(QStringLiteral("watcher"))));
    EXPECT_TRUE(waitFor([&] { return !info->AwayTicked(); }, 8000));

    watcher.send("PRIVMSG NickServ :IDENTIFY watchpw");
    // The client sends no query here: the account reaches the member through account-notify once
    // services accept the password.
    ASSERT_TRUE(waitFor([&] { return member()->Account() == QLatin1String("watcher"); }, 8000));
    EXPECT_TRUE(waitFor([&] { return info->FieldText("txtLoggedInAs") == QLatin1String("watcher"); }, 8000));

    // Taken after the away and login steps and before the host change, so the comparison below
    // covers the host change alone.
    const int members = room->Users().Count();
    const qsizetype shown = room->ChatView()->Lines().Count();
    watcher.send("OPER " + ServicesNetwork::operName().toUtf8() + ' ' + ServicesNetwork::operPassword().toUtf8());
    // 381 confirms operator status, which the server wants before it accepts CHGHOST.
    ASSERT_TRUE(watcher.waitForText(" 381 ")) << watcher.dump().constData();
    watcher.send("CHGHOST watcher moved.velmora.test");
    // The null check matters while polling: were the change shown as a quit and a join, the member
    // could be missing for a moment.
    ASSERT_TRUE(waitFor([&] { return member() && member()->HostMask() == QLatin1String("moved.velmora.test"); }, 8000));
    EXPECT_EQ(list.Host(list.RowOf(QStringLiteral("watcher"))), QStringLiteral("watcher@moved.velmora.test"));
    EXPECT_TRUE(waitFor([&] { return info->FieldText("txtHostMask") == QLatin1String("moved.velmora.test"); }, 8000));
    // No quit, no join: the member stayed, and the channel shows no such lines.
    EXPECT_EQ(room->Users().Count(), members);
    EXPECT_EQ(room->ChatView()->Lines().Count(), shown);

    // InspIRCd tells the members who may invite themselves: an operator of
    // an invite-only channel.
    watcher.send("MODE #ranks +io velranks");
    ASSERT_TRUE(waitFor([&] { return room->Users().Find(QStringLiteral("velranks"))->Opped; }, 8000));
    RawIrcClient friendly;
    // Registers without joining: a user already in the channel could not be invited to it.
    ASSERT_TRUE(friendly.registers(net->ircd.host(), net->ircd.port(), "friendly"));
    watcher.send("INVITE friendly #ranks");
    ASSERT_TRUE(waitFor([&] { return ChannelEventFixture::lastLine(room->ChatView()).contains(
                                         QLatin1String("watcher invited friendly into #ranks")); },
                        8000))
        << ChannelEventFixture::lastLine(room->ChatView()).toStdString();
}

// ngircd offers multi-prefix and no login: with "require" the connection
// ends after one clear line, and does not come back by itself.
TEST(CapabilitiesNgircd, RequiredLoginOnAServerWithoutSasl)
{
    IrcServerFixture irc;
    ASSERT_TRUE(irc.start());
    for (const bool required : {false, true}) {
        CapClient c;
        // Switches reconnecting on, so that staying disconnected in the required case is due to
        // the login rule and not to this setting.
        c.folder.set(QStringLiteral("Main Settings"), QStringLiteral("ReconnectServer"), QStringLiteral("1"));
        c.entry->setSaslAccount(QStringLiteral("velacct"));
        c.entry->setNickServ_Pass(QStringLiteral("pw"));
        c.entry->setSaslRequired(required);
        c.connect(irc.host(), irc.port());
        ASSERT_TRUE(waitFor([&] { return !c.said(QStringLiteral("offers no SASL login")).isEmpty(); }, 15000))
            << c.dump().toStdString();
        // The missing login is reported in a single line, whether or not it is required.
        EXPECT_EQ(c.said(QStringLiteral("SASL")).size(), 1) << c.dump().toStdString();
        if (required) {
            EXPECT_TRUE(waitFor([&] { return c.server->ConnectedState() == 0; }, 5000));
            // Keeps events running for 300 ms after the disconnect, so a reconnect started in that
            // time would show in the state checked next.
            spinEventLoop(300);
            EXPECT_EQ(c.server->ConnectedState(), 0) << "no reconnect";
        } else {
            EXPECT_TRUE(c.registered()) << c.dump().toStdString();
            // Going on without a login does not drop the rest of the negotiation: the capability
            // this server does offer is still enabled.
            EXPECT_TRUE(c.server->Caps().IsEnabled(u"multi-prefix"));
        }
    }
}

} // namespace
