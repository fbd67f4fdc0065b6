// The user information, channel information and buddy list windows against a
// real ngircd: a WHOIS fills the user window (away, operator, channels, the
// VERSION answer) and routing ends so a later WHOIS reaches the console;
// Apply in the channel window changes exactly what was edited; bans are added
// and removed in batches; ISON puts buddies online and offline.
#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QTest>
#include <gtest/gtest.h>

#include "auxwindows/AuxWindowSet.h"
#include "auxwindows/frmBuddyList.h"
#include "auxwindows/frmChannelInfo.h"
#include "auxwindows/frmUserInfo.h"
#include "connection/ServerObjectSupport.h"
#include "connection/server/colServerList.h"
#include "core/OpenWindows.h"
#include "core/Services.h"
#include "handlers/clsServerHandler.h"
#include "mainwindow/BuddyPoll.h"
#include "servers/clsServerSetting.h"
#include "servers/colServerSetting.h"
#include "support/IrcServerFixture.h"
#include "support/RawIrcClient.h"
#include "windows/frmChannel.h"

namespace {

struct Prompts : Prompter {
    int MessageBox(const QString &, int, const QString &) override { return Yes; }
    std::optional<QString> InputBox(const QString &, const QString &, const QString &) override
    {
        if (answers.isEmpty())
            return std::nullopt;
        return answers.takeFirst();
    }
    QStringList answers;
};

class InfoWindowsNgircd : public ::testing::Test {
protected:
    IrcServerFixture irc;
    ServerTestFolder folder;
    std::shared_ptr<Prompts> prompts = std::make_shared<Prompts>();
    clsServerHandler *handler = nullptr;
    clsServer *server = nullptr;

    void SetUp() override
    {
        irc.addConfigLines(QStringLiteral("Operator"), {QStringLiteral("Name = boss"), QStringLiteral("Password = opsecret")});
        ASSERT_TRUE(irc.start());
        Program &p = program();
        p.ChannelIniPath = folder.file(QStringLiteral("channel.ini"));
        p.OpenWindows = std::make_shared<WindowRegistry>();
        p.Connections = std::make_shared<colServerList>();
        p.FavoriteServers = std::make_shared<colServerSetting>();
        p.Prompts = prompts;
        InstallServerHandlers(*p.Connections);
        auto controller = p.Connections->Add(1);
        handler = dynamic_cast<clsServerHandler *>(controller.get());
        ASSERT_TRUE(handler);
        server = handler->Server();
        fillServer(*server, irc.host(), irc.port(), QStringLiteral("velnick"));
        server->SetConnectedState(true);
        ASSERT_TRUE(waitFor([&] { return server->ConnectedState() == 3; }, 15000));
    }
    void TearDown() override
    {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (qobject_cast<frmUserInfo *>(w) || qobject_cast<frmChannelInfo *>(w) || qobject_cast<frmBuddyList *>(w))
                delete w;
        program().InfoWindows.reset();
    }
    frmChannel *join(const QString &channel)
    {
        QString name = channel;
        server->JoinChannel(name);
        EXPECT_TRUE(waitFor([&] { return handler->ChannelWindow(channel) != nullptr; }, 10000));
        frmChannel *w = handler->ChannelWindow(channel);
        EXPECT_TRUE(w && waitFor([&] { return w->HaveNamesList; }, 10000));
        return w;
    }
};

} // namespace

TEST_F(InfoWindowsNgircd, UserInfoFilledFromRealWhoisThenRoutingEnds)
{
    frmChannel *room = join(QStringLiteral("#room"));
    ASSERT_TRUE(room);
    RawIrcClient anna, bob;
    ASSERT_TRUE(anna.joins(irc.host(), irc.port(), "anna", "#room"));
    anna.send("JOIN #help");
    anna.send("AWAY :out for lunch");
    anna.send("OPER boss opsecret");
    ASSERT_TRUE(anna.waitForText(" 381 ")) << anna.dump().toStdString();
    ASSERT_TRUE(bob.joins(irc.host(), irc.port(), "bob", "#room"));
    ASSERT_TRUE(waitFor([&] { return room->Users().ItemExists(QStringLiteral("bob")); }, 10000));

    frmUserInfo::VersionWaitMs = 300;
    frmUserInfo *window = AuxWindowSet::Of().ShowUserInfo(server, QStringLiteral("anna"), QString());
    ASSERT_TRUE(window);
    // anna's client answers the VERSION request.
    const QByteArray request = anna.takeLine({"PRIVMSG anna :\x01VERSION\x01"});
    ASSERT_FALSE(request.isEmpty());
    anna.send("NOTICE velnick :\x01VERSION RawClient 1.0\x01");
    ASSERT_TRUE(waitFor([&] { return !server->ForUserInfo(); }, 10000));
    EXPECT_TRUE(window->AwayTicked());
    EXPECT_EQ(window->AwayCaption(), QStringLiteral("out for lunch"));
    EXPECT_TRUE(window->IrcOpTicked());
    EXPECT_EQ(window->FieldText("txtNickName"), QStringLiteral("anna"));
    EXPECT_EQ(window->FieldText("txtFullName"), QStringLiteral("anna"));
    EXPECT_EQ(window->FieldText("txtClient"), QStringLiteral("RawClient 1.0"));
    EXPECT_NE(window->FieldText("txtHostMask"), QStringLiteral("Unknown"));
    EXPECT_NE(window->FieldText("txtIdleTime"), QStringLiteral("Unknown"));
    QStringList channels = window->ChannelList();
    channels.sort();
    EXPECT_EQ(channels, (QStringList{"#help", "#room"}));
    EXPECT_TRUE(window->windowTitle().startsWith(QStringLiteral("User info on anna (Using ")));

    // Re-use for bob, who is neither away nor an operator and never answers
    // VERSION: nothing of anna stays, and routing ends after the short wait.
    AuxWindowSet::Of().ShowUserInfo(server, QStringLiteral("bob"), QString());
    EXPECT_TRUE(server->ForUserInfo());
    ASSERT_TRUE(waitFor([&] { return window->ChannelList() == QStringList{QStringLiteral("#room")}; }, 10000));
    ASSERT_TRUE(waitFor([&] { return !server->ForUserInfo(); }, 10000));
    EXPECT_FALSE(window->AwayTicked());
    EXPECT_FALSE(window->IrcOpTicked());
    EXPECT_EQ(window->FieldText("txtClient"), QStringLiteral("Unknown"));

    // The own nick is the channel's operator: ticking Opped for bob asks the
    // server, and the box follows the server's MODE.
    auto *opped = window->findChild<QCheckBox *>(QStringLiteral("chkOpped"));
    ASSERT_TRUE(opped && opped->isEnabled() && opped->parentWidget()->isEnabled());
    EXPECT_FALSE(opped->isChecked());
    opped->click();
    EXPECT_FALSE(opped->isChecked()) << "until the server says so";
    EXPECT_FALSE(bob.takeLine({"MODE #room +o bob"}).isEmpty());
    // The mode change reaches the window while it is not receiving replies
    // any more only through a selection; select again.
    ASSERT_TRUE(waitFor([&] { return room->Users().Find(QStringLiteral("bob"))->Opped; }, 5000));
    window->CheckChannel();
    EXPECT_TRUE(opped->isChecked());
    // Another button's release asks for the state shown and turns the box
    // over until the server's state is read again.
    QTest::mouseClick(opped, Qt::RightButton);
    EXPECT_FALSE(opped->isChecked());
    window->CheckChannel();
    EXPECT_TRUE(opped->isChecked());
    frmUserInfo::VersionWaitMs = 3000;
}

TEST_F(InfoWindowsNgircd, ChannelInfoApplySendsWhatChangedAndBans)
{
    frmChannel *room = join(QStringLiteral("#room"));
    ASSERT_TRUE(room);
    RawIrcClient bob;
    ASSERT_TRUE(bob.joins(irc.host(), irc.port(), "bob", "#room"));
    frmChannelInfo *window = AuxWindowSet::Of().ShowChannelInfo(server, QStringLiteral("#room"));
    ASSERT_TRUE(window);
    ASSERT_TRUE(waitFor([&] { return !window->BanRequestInFlight(); }, 5000));

    struct Step {
        const char *name;
        std::function<void(ChannelModeBoxes &)> edit;
        QByteArray echoed; // what bob sees, empty for nothing
    };
    const QList<Step> steps = {
        // A bare "+" asks for the modes: the members see nothing.
        {"nothing changed", [](ChannelModeBoxes &) {}, QByteArray()},
        {"tick i and m", [](ChannelModeBoxes &b) { b.i = b.m = true; }, "MODE #room +im"},
        {"limit", [](ChannelModeBoxes &b) { b.l = true; b.limit = QStringLiteral("25"); }, "MODE #room +l 25"},
        // A ticked limit goes again each time (ngircd passes it on).
        {"same limit again", [](ChannelModeBoxes &) {}, "MODE #room +l 25"},
        {"key", [](ChannelModeBoxes &b) { b.k = true; b.key = QStringLiteral("sekrit"); }, "MODE #room +lk 25 sekrit"},
        // The key goes with -k; ngircd shows it to the members as "*".
        {"untick m, i and the key",
         [](ChannelModeBoxes &b) { b.m = b.i = b.k = false; },
         "MODE #room +l-imk 25 *"},
    };
    int mark = 0;
    for (const Step &s : steps) {
        ChannelModeBoxes b = window->Boxes();
        s.edit(b);
        window->setBoxes(b);
        window->Apply();
        const QByteArray sentinel = "mark" + QByteArray::number(++mark);
        server->SendRaw(QStringLiteral("PRIVMSG #room :") + QString::fromLatin1(sentinel));
        ASSERT_TRUE(bob.waitForText(sentinel)) << s.name;
        QByteArrayList modes;
        for (const QByteArray &line : bob.lines())
            if (line.contains(" MODE #room "))
                modes << line.mid(line.indexOf("MODE #room "));
        bob.lines().clear();
        if (s.echoed.isEmpty())
            EXPECT_TRUE(modes.isEmpty()) << s.name << ": " << modes.join('|').toStdString();
        else
            EXPECT_EQ(modes, QByteArrayList{s.echoed}) << s.name;
        // The channel window has taken the server's change before the next edit.
        ASSERT_TRUE(waitFor(
            [&] {
                const QString letters = ModeLetters(room->ModeString());
                const ChannelModeBoxes now = window->Boxes();
                for (QChar c : QStringLiteral("imlk"))
                    if (now.ticked(c) != letters.contains(c))
                        return false;
                return true;
            },
            5000))
            << s.name;
    }

    // Restore Modes leaves the key the channel no longer has in its box.
    window->Restore();
    EXPECT_FALSE(window->Boxes().k);
    EXPECT_EQ(window->Boxes().key, QStringLiteral("sekrit"));
    EXPECT_EQ(window->Boxes().limit, QStringLiteral("25"));

    // "\%C" in the topic box is the colour code; no backslash reaches the
    // server.
    window->setTopicText(QStringLiteral("first \\%C4red"));
    window->Apply();
    ASSERT_TRUE(bob.waitForText("TOPIC #room :first \x03" "4red")) << bob.dump().toStdString();
    EXPECT_EQ(window->TopicText(), QStringLiteral("first \x03" "4red"));

    // An edit the user has not applied survives a MODE from someone else.
    ChannelModeBoxes edited = window->Boxes();
    edited.s = true;
    window->setBoxes(edited);
    server->SendRaw(QStringLiteral("MODE #room +m"));
    ASSERT_TRUE(waitFor([&] { return window->Boxes().m; }, 5000));
    EXPECT_TRUE(window->Boxes().s);

    // Bans: five added through the window, removed in batches of two.
    server->setMaxModes(2);
    const QStringList masks = {"a!*@one.example", "b!*@two.example", "c!*@three.example", "d!*@four.example",
                               "e!*@five.example"};
    for (const QString &m : masks) {
        prompts->answers = {m};
        window->AddBanClicked();
    }
    ASSERT_TRUE(waitFor([&] { return window->BanMasks().size() == 5 && !window->BanRequestInFlight(); }, 10000))
        << window->BanMasks().join(QLatin1Char(',')).toStdString();
    window->SelectBans(window->BanMasks());
    bob.lines().clear();
    window->RemoveSelectedBans();
    ASSERT_TRUE(waitFor([&] { return window->BanMasks().isEmpty() && !window->BanRequestInFlight(); }, 10000));
    ASSERT_TRUE(bob.waitForText("-b "));
    server->SendRaw(QStringLiteral("PRIVMSG #room :bansdone"));
    ASSERT_TRUE(bob.waitForText("bansdone"));
    int removals = 0;
    for (const QByteArray &line : bob.lines())
        if (line.contains(" MODE #room -b"))
            ++removals;
    // ngircd tells the members of each removal on a line of its own, however
    // the lines were batched (the batches are checked in the offscreen tests).
    EXPECT_EQ(removals, 5) << bob.dump().toStdString();

    // The channel window goes: the information window goes with it.
    QPointer<frmChannelInfo> alive(window);
    room->close();
    ASSERT_TRUE(waitFor([&] { return handler->ChannelWindow(QStringLiteral("#room")) == nullptr; }, 5000));
    window->Refresh();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(alive);
}

TEST_F(InfoWindowsNgircd, BuddyListOnlineAndOfflineOnIson)
{
    Program &p = program();
    const std::shared_ptr<clsServerSetting> entry = p.FavoriteServers->Add(3);
    entry->setServer_Name(QStringLiteral("TestNet"));
    entry->setEnableBuddyList(true);
    entry->setBuddyListNick(0, QStringLiteral("anna"));
    entry->setBuddyListEnabled(0, true);
    entry->setBuddyListNick(1, QStringLiteral("ghost"));
    entry->setBuddyListEnabled(1, true);
    entry->setBuddyListNick(2, QStringLiteral("hidden"));
    entry->setBuddyListEnabled(2, false);
    server->setListIndex(4);
    ASSERT_EQ(handler->ServerEntry(), entry);

    RawIrcClient anna;
    ASSERT_TRUE(anna.registers(irc.host(), irc.port(), "anna"));
    frmBuddyList *window = AuxWindowSet::Of().ShowBuddyList();
    EXPECT_TRUE(AuxWindowSet::Of().BuddyListShown());
    PollBuddyLists();
    ASSERT_TRUE(waitFor([&] { return entry->BuddyListIsOnline(0); }, 10000));
    window->RefreshBuddyList();
    EXPECT_EQ(window->GroupTexts(QStringLiteral("Online")), QStringList{QStringLiteral("anna on TestNet")});
    EXPECT_EQ(window->GroupTexts(QStringLiteral("Offline")), QStringList{QStringLiteral("ghost on TestNet")});

    anna.send("QUIT :bye");
    // The next poll after the server has seen the quit.
    for (int i = 0; i < 20 && entry->BuddyListIsOnline(0); ++i) {
        PollBuddyLists();
        waitFor([&] { return !entry->BuddyListIsOnline(0); }, 500);
    }
    ASSERT_FALSE(entry->BuddyListIsOnline(0));
    window->RefreshBuddyList();
    EXPECT_EQ(window->GroupTexts(QStringLiteral("Offline")),
              (QStringList{QStringLiteral("anna on TestNet"), QStringLiteral("ghost on TestNet")}));

    // A connection whose entry is gone is passed over; the others still show.
    auto other = p.Connections->Add(2);
    other->Server()->setListIndex(99);
    window->RefreshBuddyList();
    EXPECT_EQ(window->GroupTexts(QStringLiteral("Offline")).size(), 2);
}

// A buddy list too long for one ISON line is polled in several; each buddy is
// judged by the reply to its own line, so one poll leaves both buddies online
// (judged against every reply, each took the other lines' buddies offline).
TEST_F(InfoWindowsNgircd, ASplitIsonPollKeepsEveryOnlineBuddyOnline)
{
    Program &p = program();
    const std::shared_ptr<clsServerSetting> entry = p.FavoriteServers->Add(3);
    entry->setEnableBuddyList(true);
    QStringList nicks{QStringLiteral("anna")};
    for (int i = 1; i <= 118; ++i)
        nicks << QStringLiteral("buddy%1").arg(i, 3, 10, QLatin1Char('0'));
    nicks << QStringLiteral("bert");
    for (int i = 0; i < nicks.size(); ++i) {
        entry->setBuddyListNick(i, nicks[i]);
        entry->setBuddyListEnabled(i, true);
    }
    server->setListIndex(4);
    ASSERT_GE(BuildIsonLines(*entry).size(), 2);

    RawIrcClient anna, bert;
    ASSERT_TRUE(anna.registers(irc.host(), irc.port(), "anna"));
    ASSERT_TRUE(bert.registers(irc.host(), irc.port(), "bert"));
    const int last = nicks.size() - 1;
    for (const char *channel : {"#afterfirst", "#aftersecond"}) {
        PollBuddyLists();
        // The join's reply comes after every ISON reply.
        join(QString::fromLatin1(channel));
        EXPECT_TRUE(entry->BuddyListIsOnline(0) && entry->BuddyListMarkedOn(0)) << channel;
        EXPECT_TRUE(entry->BuddyListIsOnline(last) && entry->BuddyListMarkedOn(last)) << channel;
        EXPECT_FALSE(entry->BuddyListIsOnline(1)) << channel;
    }
}
