// Script events raised by the connection's handlers against a real ngircd:
// a scripts folder answers ONJOIN and ONTEXT through the irc object, and its
// ONRAW hook hides one channel line from the window while the event still
// reaches the scripts.
#include <gtest/gtest.h>

#include "scripting/ScriptEventsFixture.h"
#include "windows/frmChannel.h"

TEST_F(ScriptEventsNgircd, ChannelEventsReachTheScriptsAndTheRawHookHidesALine)
{
    // The join answer is limited to the watcher, so other joins produce no message. ONTEXT answers
    // each message and appends what ISOP returns, which arrives as the word True.
    folder.write(QStringLiteral("scripts/events.vel"),
                 "Sub ONJOIN(nick, host, channel, key)\r\n"
                 "  If nick = \"watcher\" Then SendCommand \"/msg watcher welcome \" & nick & \" to \" & channel, key\r\n"
                 "End Sub\r\n"
                 "Sub ONTEXT(message, channel, nick, host, key)\r\n"
                 "  SendCommand \"/msg watcher heard \" & nick & \": \" & message & \" (\" & ISOP(\"watcher\", channel, key) & \")\", key\r\n"
                 "End Sub\r\n");
    // Returning a non-empty value hides the line; for other lines the function sets no result.
    // InStr counts from 1 and gives 0 when the text is absent, hence the test for more than 0.
    folder.write(QStringLiteral("scripts/hide.vel"),
                 "Function ONRAW(kind, nick, host, text, key)\r\n"
                 "  If kind = \"CHANNEL\" And InStr(text, \"secret\") > 0 Then ONRAW = kind\r\n"
                 "End Function\r\n");
    // The list of script names must be in the settings before LoadScriptingInfo is called.
    WriteINIList(program().MainIniPath, QStringLiteral("Scripts"),
                 {QStringLiteral("events.vel"), QStringLiteral("hide.vel")}, 0);
    host->LoadScriptingInfo();

    // The watcher comes first, so it holds the channel's operator status.
    QTcpSocket watcher;
    watcher.connectToHost(server.host(), server.port());
    ASSERT_TRUE(waitFor([&] { return watcher.state() == QAbstractSocket::ConnectedState; }, 5000));
    watcher.write("NICK watcher\r\nUSER w 0 * :Watcher\r\n");
    QByteArray received;
    // Collects all input without ever clearing it, because a line can arrive split over two reads.
    // An old line can match again, so each awaited part must be unique to its step.
    const auto arrived = [&](const QByteArray &part) {
        return waitFor([&] { received += watcher.readAll(); return received.contains(part); }, 8000);
    };
    ASSERT_TRUE(arrived(" 001 "));
    watcher.write("JOIN #room\r\n");
    // Waits for the end of the names list, so the watcher is in the channel before the program
    // joins.
    ASSERT_TRUE(arrived(" 366 "));

    ::ParseCommands(QStringLiteral("/server 127.0.0.1 ") + QString::number(server.port()), 0);
    const int key = program().CurrentServerKey;
    clsServer *me = program().Connections->Server(qint16(key));
    ASSERT_TRUE(me);
    // Joining has to wait until the server has registered the program, which state 3 stands for.
    ASSERT_TRUE(waitFor([&] { return me->ConnectedState() == 3; }, 10000)) << console.texts().join('\n').toStdString();
    ::ParseCommands(QStringLiteral("/join #room"), key);
    auto *handler = dynamic_cast<clsServerHandler *>(program().Connections->Item(qint16(key)).get());
    ASSERT_TRUE(handler);
    ASSERT_TRUE(waitFor([&] { return handler->ChannelWindow(QStringLiteral("#room")) != nullptr; }, 8000));
    frmChannel *room = handler->ChannelWindow(QStringLiteral("#room"));
    // The window exists before its user list is complete, and ISOP in the script needs the
    // watcher's entry.
    ASSERT_TRUE(waitFor([&] { return room->Users().ItemExists(QStringLiteral("watcher")); }, 8000));

    watcher.write("PRIVMSG #room :hello there\r\nPRIVMSG #room :a secret word\r\n");
    EXPECT_TRUE(arrived("PRIVMSG watcher :heard watcher: hello there (True)")) << received.toStdString();
    EXPECT_TRUE(arrived("PRIVMSG watcher :heard watcher: a secret word (True)")) << received.toStdString();
    // Read only after both answers came back, so the program has already handled the two lines.
    const QString shown = room->ChatView()->toPlainText();
    EXPECT_TRUE(shown.contains(QStringLiteral("<watcher> hello there"))) << shown.toStdString();
    // Together with the answer to the same line above, this shows that hiding affects the window
    // and not the event.
    EXPECT_FALSE(shown.contains(QStringLiteral("<watcher> a secret word"))) << shown.toStdString();

    // A second join of the watcher's own raises ONJOIN for it.
    watcher.write("PART #room\r\nJOIN #room\r\n");
    // The watcher's first join came before the program was in the channel and could not raise the
    // event, so this answer can only belong to the new one.
    EXPECT_TRUE(arrived("PRIVMSG watcher :welcome watcher to #room")) << received.toStdString();
}
