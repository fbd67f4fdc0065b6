// Connect Now and the live update of a connected favourite against a real
// ngircd: a second client in the auto-join channel sees the new entry's
// nick arrive, and later its nick change.
#include <QLineEdit>

#include "ServerEditFixture.h"
#include "connection/server/clsServer.h"
#include "connection/server/colServerList.h"
#include "support/IrcServerFixture.h"
#include "support/RawIrcClient.h"
#include "windows/gnTab.h"

using ServerEditConnect = ServerEditFixture;

TEST_F(ServerEditConnect, ConnectNowConnectsExactlyTheSavedEntry)
{
    IrcServerFixture server;
    const auto started = server.start();
    ASSERT_TRUE(started) << started.message();
    RawIrcClient watcher;
    ASSERT_TRUE(watcher.joins(server.host(), server.port(), "watcher", "#edit-test"));

    writeServers();
    load();
    // Another favourite is selected while the new one is filled in.
    window->SelectRow(1);
    window->AddServerEntry();
    box("txtServerName")->setText(server.host());
    box("txtPort")->setText(QString::number(server.port()));
    box("txtNickname")->setText(QStringLiteral("freshnick"));
    editor()->ServerTab()->setSelectedTab(QStringLiteral("Extra"));
    editor()->OptionsTab()->setSelectedTab(QStringLiteral("AutoJoin"));
    ServerEditListPage *autoJoin = editor()->Page(ServerEditListPage::Kind::AutoJoin);
    autoJoin->EntryBox()->setText(QStringLiteral("edit-test"));
    autoJoin->Add();
    click("cmdConnect");
    settle();
    EXPECT_EQ(editor(), nullptr);
    EXPECT_TRUE(answers->asked.isEmpty());

    ASSERT_EQ(program().Connections->Count(), 1);
    clsServer *connection = program().Connections->NewEnum().first()->Server();
    EXPECT_EQ(connection->ListIndex(), 3);
    EXPECT_EQ(window->SelectedRow(), 3);
    EXPECT_FALSE(watcher.takeLine({":freshnick!", "JOIN", "#edit-test"}).isEmpty()) << watcher.dump().toStdString();
    ASSERT_TRUE(waitFor([&] { return window->RowIcon(3) == 3; }, 10000));

    // The connected entry edited: the new nickname is asked for at once.
    window->SelectRow(3);
    window->EditSelectedServer();
    box("txtNickname")->setText(QStringLiteral("renamed"));
    box("txtQuitMessage")->setText(QStringLiteral("leaving now"));
    click("cmdSave");
    settle();
    EXPECT_FALSE(watcher.takeLine({":freshnick!", "NICK", "renamed"}).isEmpty()) << watcher.dump().toStdString();
    EXPECT_EQ(connection->ServerSetting(16), "leaving now");
    EXPECT_EQ(key(3, "Nickname"), "renamed");
    // Its row keeps the connection's mark.
    EXPECT_EQ(window->RowIcon(3), 3);
    EXPECT_EQ(window->RowTag(3), connection->CollectionKey());
}
