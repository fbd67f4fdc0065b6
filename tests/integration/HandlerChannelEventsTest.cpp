// A channel's life through the handler against real servers (ngircd and
// inspircd), with two raw-socket clients: messages, actions, notices, a
// highlight, ranks, ban, key, limit, topic, part, kick of another and of the
// own nick. Checks the window's lines, levels, members, flags, key, limit and
// topic, and the script events in order.
#include <QCoreApplication>
#include <QTcpSocket>
#include <gtest/gtest.h>

#include "connection/ServerObjectSupport.h"
#include "connection/server/colServerList.h"
#include "core/OpenWindows.h"
#include "handlers/ChannelEventFixture.h"
#include "handlers/clsServerHandler.h"
#include "support/InspircdFixture.h"
#include "support/IrcServerFixture.h"
#include "support/RawIrcClient.h"
#include "support/WaitFor.h"
#include "windows/frmChannel.h"

namespace {

// Runs the whole scenario against whichever server the caller has started, so both tests hold the
// client to the same results. It returns void because the ASSERT_ macros leave by a plain return.
// The steps build on each other: each reads window state left by the one before, and the event
// list at the end covers them all, so a step added or moved changes that list too.
void channelLife(const PeerProcess &irc)
{
    ServerTestFolder folder;
    Program &p = program();
    p.ChannelIniPath = folder.file(QStringLiteral("channel.ini"));
    p.Settings.SortNickList = true;
    p.Settings.ChannelJoin = p.Settings.ChannelPart = p.Settings.ChannelMode = true;
    p.Settings.NickHighlite = true;
    p.OpenWindows = std::make_shared<WindowRegistry>();
    ChannelRecordingConsole console;
    p.OpenWindows->Add(WindowKey::Console(), &console);
    auto scripts = std::make_shared<ScriptRecorder>();
    p.Scripts = scripts;
    p.Connections = std::make_shared<colServerList>();
    // Comes before Add(1): the cast below expects the controller made there to be a
    // clsServerHandler.
    InstallServerHandlers(*p.Connections);

    RawIrcClient alice, bob;
    // Alice has to be the first in the channel: the server makes its creator an operator, and
    // every MODE, TOPIC and KICK below is sent by her.
    ASSERT_TRUE(alice.joins(irc.host(), irc.port(), "alice", "#ev"));
    ASSERT_TRUE(bob.joins(irc.host(), irc.port(), "bob", "#ev"));

    auto controller = p.Connections->Add(1);
    auto *handler = dynamic_cast<clsServerHandler *>(controller.get());
    ASSERT_TRUE(handler);
    clsServer &server = *handler->Server();
    fillServer(server, irc.host(), irc.port(), QStringLiteral("velnick"));
    server.SetConnectedState(true);
    ASSERT_TRUE(waitFor([&] { return server.ConnectedState() == 3; }, 15000));
    QString channel = QStringLiteral("#ev");
    server.JoinChannel(channel);
    ASSERT_TRUE(waitFor([&] { return handler->ChannelWindow(channel) != nullptr; }, 10000));
    // A QPointer turns null when the window is destroyed, which the kick of the own nick brings
    // about near the end; the waiting lambdas test it before use.
    QPointer<frmChannel> w = handler->ChannelWindow(channel);
    const auto shows = [&](const QString &text) {
        return waitFor([&] { return w && w->ChatView()->toPlainText().contains(text); }, 10000);
    };
    // The MODE request's answer (the creation time follows the modes) and
    // the member list.
    ASSERT_TRUE(waitFor(
        [&] {
            // Either line will do, since the wait only has to show that the channel's opening
            // replies have reached the window.
            const QString text = w ? w->ChatView()->toPlainText() : QString();
            return text.contains(QLatin1String("* Channel created on ")) ||
                   text.contains(QLatin1String("* Channel Modes are: "));
        },
        10000))
        << w->ChatView()->toPlainText().toStdString() << console.lines.join(QLatin1Char('\n')).toStdString();
    // Three members: alice, bob and velnick. Later steps dereference what Find returns, so the
    // list must be filled first.
    ASSERT_TRUE(waitFor([&] { return w->Users().Count() == 3 && w->HaveNamesList; }, 10000));
    EXPECT_TRUE(w->Users().Find(QStringLiteral("alice"))->Opped);
    p.ActiveWindow = &console; // the channel shows its levels from here on

    alice.send("PRIVMSG #ev :hello all");
    ASSERT_TRUE(shows(QStringLiteral("<alice> hello all")));
    // An ordinary message puts the level at 1; the line with the own nick further down raises it
    // to 5.
    EXPECT_EQ(w->EventTrigger(), 1);
    alice.send("PRIVMSG #ev :\1ACTION waves\1");
    ASSERT_TRUE(shows(QStringLiteral("* alice waves")));
    alice.send("NOTICE #ev :a notice");
    ASSERT_TRUE(shows(QStringLiteral(" -alice:#ev- a notice")));
    bob.send("PRIVMSG #ev :ping velnick");
    ASSERT_TRUE(shows(QStringLiteral("<bob> ping velnick")));
    EXPECT_EQ(w->EventTrigger(), 5) << "the own nick";

    alice.send("MODE #ev +o bob");
    ASSERT_TRUE(waitFor([&] { return w->Users().Find(QStringLiteral("bob"))->Opped; }, 10000));
    // Parameters are taken in order: -o uses the first bob, +v the second. The wait is for the
    // voice, the later of the two changes, and the operator flag is then read without a wait.
    alice.send("MODE #ev -o+v bob bob");
    ASSERT_TRUE(waitFor([&] { return w->Users().Find(QStringLiteral("bob"))->Voiced; }, 10000));
    EXPECT_FALSE(w->Users().Find(QStringLiteral("bob"))->Opped);
    alice.send("MODE #ev +b *!*@bad.example");
    ASSERT_TRUE(shows(QStringLiteral("sets mode +b *!*@bad.example for #ev")));
    alice.send("MODE #ev +k secret");
    ASSERT_TRUE(waitFor([&] { return w->strKey == QLatin1String("secret"); }, 10000));
    EXPECT_TRUE(w->ModeString().contains(QLatin1Char('k')));
    // The key is kept in strKey and the mode string shows its letter, but the window title must
    // not give the key away.
    EXPECT_FALSE(w->windowTitle().contains(QLatin1String("secret")));
    // Here -k takes "secret" and +l takes 10. Once the limit reads 10 the line has been handled,
    // so the key must already be empty.
    alice.send("MODE #ev -k+l secret 10");
    ASSERT_TRUE(waitFor([&] { return w->intLimit == 10; }, 10000));
    EXPECT_TRUE(w->strKey.isEmpty());
    EXPECT_FALSE(w->ModeString().contains(QLatin1Char('k')));
    alice.send("TOPIC #ev :a new topic");
    ASSERT_TRUE(waitFor([&] { return w->Topic() == QLatin1String("a new topic"); }, 10000));
    EXPECT_EQ(w->TopicSetBy, QStringLiteral("alice"));

    bob.send("PART #ev :later");
    ASSERT_TRUE(shows(QStringLiteral("has left #ev (later)")));
    EXPECT_FALSE(w->Users().ItemExists(QStringLiteral("bob")));
    // Bob comes back so that there is someone to kick; the rejoin adds the second ONJOIN to the
    // events.
    bob.send("JOIN #ev");
    ASSERT_TRUE(waitFor([&] { return w->Users().ItemExists(QStringLiteral("bob")); }, 10000));
    alice.send("KICK #ev bob :behave");
    ASSERT_TRUE(shows(QStringLiteral("* bob was kicked by alice(")));
    EXPECT_FALSE(w->Users().ItemExists(QStringLiteral("bob")));
    EXPECT_EQ(w->EventTrigger(), 5) << "a mention stays until the window is looked at";

    alice.send("KICK #ev velnick :out");
    // From here the channel window is gone, so the remaining checks read the console, alice's
    // lines and the recorded events.
    ASSERT_TRUE(waitFor([&] { return handler->ChannelWindow(channel) == nullptr; }, 10000));
    EXPECT_TRUE(console.lines.last().contains(QLatin1String("* You were kicked from #ev by alice(")));
    // Closing after the kick sent no PART: alice sees none from velnick.
    alice.send("PING :sync");
    // The reply to her own PING marks how far alice's lines have been read before they are
    // searched.
    ASSERT_TRUE(alice.waitForText("sync"));
    for (const QByteArray &l : alice.lines())
        EXPECT_FALSE(l.startsWith(":velnick!") && l.contains(" PART ")) << l.toStdString();

    QStringList names;
    // Keeps what stands before the first bracket: "ONOP(true|bob|..." becomes "ONOP".
    for (const QString &e : scripts->events)
        names << e.section(QLatin1Char('('), 0, 0);
    // The first ONJOIN is the own one, as alice and bob joined earlier. "+o bob" gives ONOP and
    // ONMODE; "-o+v bob bob" gives ONVOICE, ONOP and a single ONMODE; the ban gives ONBAN and
    // ONMODE; the key and limit lines give one ONMODE each. The notice and the topic add nothing
    // to the list.
    EXPECT_EQ(names, (QStringList{QStringLiteral("ONJOIN"), QStringLiteral("ONTEXT"), QStringLiteral("ONACTION"),
                                  QStringLiteral("ONTEXT"), QStringLiteral("ONOP"), QStringLiteral("ONMODE"),
                                  QStringLiteral("ONVOICE"), QStringLiteral("ONOP"), QStringLiteral("ONMODE"),
                                  QStringLiteral("ONBAN"), QStringLiteral("ONMODE"), QStringLiteral("ONMODE"),
                                  QStringLiteral("ONMODE"), QStringLiteral("ONPART"), QStringLiteral("ONJOIN"),
                                  QStringLiteral("ONKICK"), QStringLiteral("ONKICK")}))
        << scripts->events.join(QLatin1Char('\n')).toStdString();
    // The names alone can't tell granting from taking away; the first argument does, and each must
    // occur once.
    EXPECT_EQ(scripts->events.filter(QStringLiteral("ONOP(true|bob|")).size(), 1);
    EXPECT_EQ(scripts->events.filter(QStringLiteral("ONOP(false|bob|")).size(), 1);
    server.SetConnectedState(false);
    // Deletions put off with deleteLater run now, while the locals of this function still exist.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace

TEST(HandlerChannelEvents, Ngircd)
{
    IrcServerFixture irc;
    ASSERT_TRUE(irc.start());
    channelLife(irc);
}

// The fixture outlives channelLife, so the server is still running while the clients shut down.
TEST(HandlerChannelEvents, Inspircd)
{
    InspircdFixture irc;
    ASSERT_TRUE(irc.start());
    channelLife(irc);
}
