// A script written in the editor, saved and taken up by "Update Scripts"
// while the program is connected: its event handler answers in a channel of
// a real ngircd, where a raw client sees the answer.
#include "EditorsTestSupport.h"
#include "support/IrcServerFixture.h"
#include "support/RawIrcClient.h"

TEST_F(EditorsTest, ScriptWrittenInTheEditorAnswersAfterUpdate)
{
    IrcServerFixture server;
    const auto started = server.start();
    ASSERT_TRUE(started) << started.message();
    folder.write("servers.ini", "[ServerList]\nList=1\n[1]\nServerName=127.0.0.1\nNickname=editbot\nPort=" +
                                    QByteArray::number(server.port()) + "\n");
    load();
    window->SelectRow(1);
    window->ConnectSelectedServer();
    ASSERT_TRUE(waitFor([&] { return window->RowIcon(1) == 3; }, 10000));
    const int key = window->RowTag(1);
    RawIrcClient watcher;
    ASSERT_TRUE(watcher.joins(server.host(), server.port(), "watcher", "#room"));
    ::ParseCommands(QStringLiteral("/join #room"), key);
    ASSERT_TRUE(watcher.waitForText(":editbot!"));

    // Before: nothing answers.
    watcher.send("PRIVMSG #room :ping one");
    spinEventLoop(300);
    watcher.pump();
    EXPECT_FALSE(watcher.hasText("heard"));

    trigger("mnuScriptEditor");
    frmPopupMenus *editor = popupEditor();
    ASSERT_NE(editor, nullptr);
    click(editor->Item("mnuNewScript"));
    // Enter after the Sub line adds its End Sub; the body goes between.
    type(editor->TextBox(), "Sub ONTEXT(message, channel, nick, host, key)\n");
    type(editor->TextBox(), "SendCommand \"/msg \" & channel & \" heard \" & message, key");
    chosenFiles = {folder.file("scripts/answer.vel")};
    click(editor->Item("mnuUpdateScripts"));
    EXPECT_EQ(folder.read("scripts/answer.vel"),
              "Sub ONTEXT(message, channel, nick, host, key)\r\n"
              "SendCommand \"/msg \" & channel & \" heard \" & message, key\r\n"
              "End Sub");
    EXPECT_EQ(ReadScriptList(), QStringList{"answer.vel"});

    watcher.send("PRIVMSG #room :ping two");
    EXPECT_FALSE(watcher.takeLine({"PRIVMSG #room :heard ping two"}).isEmpty()) << watcher.dump().toStdString();
}
