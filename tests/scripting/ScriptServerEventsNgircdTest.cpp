// Script events raised by the server and private handlers against a real
// ngircd: ONCONNECT after registration, ONQUERY for a private message (also
// one the raw hook hides) and ONQUIT when another user quits. The scripts
// answer through the irc object, and what arrives at another client shows
// the arguments and their types.
#include <algorithm>
#include <gtest/gtest.h>

#include "scripting/ScriptEventsFixture.h"
#include "windows/colUserList.h"
#include "windows/frmChannel.h"
#include "windows/frmQuery.h"

TEST_F(ScriptEventsNgircd, ConnectQueryAndQuitReachTheScripts)
{
    loadScripts({{QStringLiteral("server.vel"),
                  "Sub ONCONNECT(key)\r\n"
                  "  SendCommand \"/msg watcher connected \" & TypeName(key) & \" \" & key & \" as \" & "
                  "MyNickname(key), key\r\n"
                  "End Sub\r\n"
                  "Sub ONQUIT(nick, host, reason, key)\r\n"
                  "  SendCommand \"/msg watcher quit \" & nick & \" \" & host & \" \" & TypeName(key) & \" \" & key & "
                  "\": \" & reason, key\r\n"
                  "End Sub\r\n"},
                 // A second module: each event reaches every module that defines it.
                 {QStringLiteral("private.vel"),
                  "Sub ONQUERY(message, nick, host, key)\r\n"
                  "  SendCommand \"/msg watcher query \" & nick & \" \" & host & \" \" & TypeName(key) & \" \" & key & "
                  "\": \" & message, key\r\n"
                  "End Sub\r\n"
                  "Sub ONCONNECT(key)\r\n"
                  "  SendCommand \"/msg watcher second module \" & key, key\r\n"
                  "End Sub\r\n"
                  "Function ONRAW(kind, nick, host, text, key)\r\n"
                  "  If kind = \"QUERY\" And InStr(text, \"hidden\") > 0 Then ONRAW = kind\r\n"
                  "End Function\r\n"}});

    RawIrcClient watcher, leaver;
    ASSERT_TRUE(watcher.registers(server.host(), server.port(), "watcher"));
    ASSERT_TRUE(leaver.registers(server.host(), server.port(), "leaver"));
    watcher.send("JOIN #room");
    ASSERT_TRUE(watcher.waitForText(" 366 watcher #room "));
    leaver.send("JOIN #room");
    ASSERT_TRUE(leaver.waitForText(" 366 leaver #room "));
    const auto told = [&](const QByteArray &text) {
        return waitFor([&] { return privmsgsTo(watcher, "watcher").contains(text); }, 8000);
    };

    clsServerHandler *handler = connectProgram();
    ASSERT_TRUE(handler);
    const int key = program().CurrentServerKey;
    const QByteArray nick = handler->Server()->ServerSetting(9).toUtf8();
    const QByteArray k = QByteArray::number(key);
    ASSERT_TRUE(told("connected Integer " + k + " as " + nick)) << watcher.dump().toStdString();
    ASSERT_TRUE(told("second module " + k)) << watcher.dump().toStdString();

    // A private message opens the query window, then the scripts hear of it
    // with the sender's user@host.
    const QByteArray watcherHost = userHost(watcher);
    ASSERT_FALSE(watcherHost.isEmpty()) << watcher.dump().toStdString();
    watcher.send("PRIVMSG " + nick + " :psst, a word");
    ASSERT_TRUE(told("query watcher " + watcherHost + " Integer " + k + ": psst, a word")) << watcher.dump().toStdString();
    frmQuery *query = handler->QueryWindow(QStringLiteral("watcher"));
    ASSERT_TRUE(query);
    EXPECT_TRUE(query->ChatView()->toPlainText().contains(QStringLiteral("<watcher> psst, a word")));
    // A line the raw hook hides still raises ONQUERY.
    watcher.send("PRIVMSG " + nick + " :a hidden note");
    ASSERT_TRUE(told("query watcher " + watcherHost + " Integer " + k + ": a hidden note")) << watcher.dump().toStdString();
    EXPECT_FALSE(query->ChatView()->toPlainText().contains(QStringLiteral("<watcher> a hidden note")))
        << query->ChatView()->toPlainText().toStdString();

    // A quit of a member of a shared channel: the reason as the server sent it.
    ::ParseCommands(QStringLiteral("/join #room"), key);
    ASSERT_TRUE(waitFor([&] { return handler->ChannelWindow(QStringLiteral("#room")) != nullptr; }, 8000));
    frmChannel *room = handler->ChannelWindow(QStringLiteral("#room"));
    ASSERT_TRUE(waitFor([&] { return room->Users().ItemExists(QStringLiteral("leaver")); }, 8000));
    const QByteArray leaverHost = userHost(leaver);
    leaver.send("QUIT :gone home");
    const QByteArray quitPrefix = ":leaver!" + leaverHost + " QUIT :";
    ASSERT_TRUE(watcher.waitForText(quitPrefix)) << watcher.dump().toStdString();
    const QByteArray quitLine = lineWith(watcher, quitPrefix);
    const QByteArray reason = quitLine.mid(quitLine.indexOf(quitPrefix) + quitPrefix.size());
    ASSERT_TRUE(reason.contains("gone home")) << quitLine.toStdString();
    ASSERT_TRUE(told("quit leaver " + leaverHost + " Integer " + k + ": " + reason)) << watcher.dump().toStdString();
    EXPECT_FALSE(room->Users().ItemExists(QStringLiteral("leaver")));

    // Registration raised ONCONNECT once per module, nothing else did.
    const QList<QByteArray> said = privmsgsTo(watcher, "watcher");
    EXPECT_EQ(std::count_if(said.begin(), said.end(), [](const QByteArray &t) { return t.startsWith("connected "); }), 1);
    EXPECT_EQ(std::count_if(said.begin(), said.end(), [](const QByteArray &t) { return t.startsWith("second module "); }), 1);
}
