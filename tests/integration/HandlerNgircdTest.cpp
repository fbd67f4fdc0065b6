// A connection through its handler against a real ngircd: the own JOIN opens
// the channel window, the NAMES and WHO replies fill the nick list in rank
// order, another client's join and quit add and remove its row, and closing
// the window sends PART.
#include <QCoreApplication>
#include <QTcpSocket>
#include <gtest/gtest.h>

#include "connection/ServerObjectSupport.h"
#include "connection/server/colServerList.h"
#include "core/OpenWindows.h"
#include "handlers/clsServerHandler.h"
#include "support/IrcServerFixture.h"
#include "support/RawIrcClient.h"
#include "windows/NickListModel.h"
#include "windows/NickListPanel.h"
#include "windows/frmChannel.h"

namespace {

QStringList rows()
{
    QStringList out;
    const NickListModel &m = sharedNickList().Model();
    for (int r = 0; r < m.rowCount(); ++r)
        out << m.Text(r);
    return out;
}

} // namespace

TEST(HandlerNgircd, JoinNamesWhoJoinQuitAndPart)
{
    IrcServerFixture irc;
    ASSERT_TRUE(irc.start());
    ServerTestFolder folder;
    Program &p = program();
    p.ChannelIniPath = folder.file(QStringLiteral("channel.ini"));
    p.Settings.SortNickList = true;
    p.OpenWindows = std::make_shared<WindowRegistry>();
    p.Connections = std::make_shared<colServerList>();
    InstallServerHandlers(*p.Connections);

    // The operator (first in the channel) and a plain member are there first.
    RawIrcClient alice, bob, carol;
    ASSERT_TRUE(alice.joins(irc.host(), irc.port(), "alice", "#room"));
    ASSERT_TRUE(bob.joins(irc.host(), irc.port(), "bob", "#room"));

    auto controller = p.Connections->Add(1);
    auto *handler = dynamic_cast<clsServerHandler *>(controller.get());
    ASSERT_TRUE(handler);
    clsServer &server = *handler->Server();
    fillServer(server, irc.host(), irc.port(), QStringLiteral("velnick"));
    server.SetConnectedState(true);
    ASSERT_TRUE(waitFor([&] { return server.ConnectedState() == 3; }, 15000));

    QString channel = QStringLiteral("#room");
    server.JoinChannel(channel);
    ASSERT_TRUE(waitFor([&] { return handler->ChannelWindow(QStringLiteral("#ROOM")) != nullptr; }, 10000));
    frmChannel *window = handler->ChannelWindow(QStringLiteral("#room"));
    EXPECT_EQ(p.ActiveWindow.data(), window);
    // NAMES, then WHO for the small channel, then the rebuild at its end.
    const QStringList expected = {QStringLiteral("@ alice"), QStringLiteral("bob"), QStringLiteral("velnick")};
    ASSERT_TRUE(waitFor([&] { return rows() == expected; }, 10000)) << rows().join(QLatin1Char(',')).toStdString();
    EXPECT_TRUE(window->HaveNamesList);
    // The rows can stand before the WHO replies complete them.
    EXPECT_TRUE(waitFor([&] { return !window->Users().Find(QStringLiteral("bob"))->Ident().isEmpty(); }, 5000));
    EXPECT_EQ(sharedNickList().Model().Host(1).section(QLatin1Char('@'), 0, 0).remove(QLatin1Char('~')),
              QStringLiteral("bob"));
    EXPECT_EQ(sharedNickList().Caption(), QStringLiteral("#room:3"));

    ASSERT_TRUE(carol.registers(irc.host(), irc.port(), "carol"));
    carol.send("JOIN #room");
    ASSERT_TRUE(waitFor([&] { return rows().contains(QStringLiteral("carol")); }, 10000));
    EXPECT_EQ(rows(), (QStringList{QStringLiteral("@ alice"), QStringLiteral("bob"), QStringLiteral("carol"),
                                   QStringLiteral("velnick")}));
    carol.send("QUIT :gone");
    ASSERT_TRUE(waitFor([&] { return !rows().contains(QStringLiteral("carol")); }, 10000));
    EXPECT_FALSE(window->Users().ItemExists(QStringLiteral("carol")));

    window->close();
    ASSERT_TRUE(alice.waitForText(":velnick!")) << alice.dump().toStdString();
    ASSERT_TRUE(alice.waitForText(" PART #room")) << alice.dump().toStdString();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(handler->ChannelWindow(QStringLiteral("#room")), nullptr);
    EXPECT_EQ(sharedNickList().Model().rowCount(), 0);
    server.SetConnectedState(false);
}
