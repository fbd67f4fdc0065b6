// The scripts' input hooks on the main window's input area against a real
// ngircd: OUTTEXT rewrites or swallows a typed line before it is sent (two
// modules chained), and NICKCOMPLETE changes what Tab inserts in a channel
// window whose members came from the server's NAMES reply.
#include <QLineEdit>
#include <QSet>
#include <QTest>
#include <gtest/gtest.h>

#include "mainwindow/InputArea.h"
#include "mainwindow/InputLine.h"
#include "scripting/ScriptEventsFixture.h"
#include "windows/colUserList.h"
#include "windows/frmChannel.h"

TEST_F(ScriptEventsNgircd, TypedLinesAndTabCompletionGoThroughTheScripts)
{
    loadScripts({{QStringLiteral("shout.vel"),
                  "Function OUTTEXT(line)\r\n"
                  "  If Left(line, 6) = \"shout \" Then OUTTEXT = UCase(Mid(line, 7))\r\n"
                  "  If line = \"drop me\" Then OUTTEXT = Chr(254)\r\n"
                  "End Function\r\n"
                  "Function NICKCOMPLETE(nick)\r\n"
                  "  NICKCOMPLETE = nick & \":\"\r\n"
                  "End Function\r\n"},
                 // Sees the first module's value: capitals get an exclamation mark.
                 {QStringLiteral("mark.vel"),
                  "Function OUTTEXT(line)\r\n"
                  "  If line = UCase(line) Then OUTTEXT = line & \"!\"\r\n"
                  "End Function\r\n"}});

    RawIrcClient watcher, walter;
    ASSERT_TRUE(watcher.registers(server.host(), server.port(), "watcher"));
    ASSERT_TRUE(walter.registers(server.host(), server.port(), "walter"));
    watcher.send("JOIN #room");
    ASSERT_TRUE(watcher.waitForText(" 366 watcher #room "));
    walter.send("JOIN #room");
    ASSERT_TRUE(walter.waitForText(" 366 walter #room "));
    const auto saidInRoom = [&](qsizetype count) {
        waitFor([&] { return privmsgsTo(watcher, "#room").size() >= count; }, 8000);
        return privmsgsTo(watcher, "#room");
    };

    clsServerHandler *handler = connectProgram();
    ASSERT_TRUE(handler);
    ::ParseCommands(QStringLiteral("/join #room"), program().CurrentServerKey);
    ASSERT_TRUE(waitFor([&] { return handler->ChannelWindow(QStringLiteral("#room")) != nullptr; }, 8000));
    frmChannel *room = handler->ChannelWindow(QStringLiteral("#room"));
    ASSERT_TRUE(waitFor([&] { return room->HaveNamesList && room->Users().Count() == 3; }, 8000));
    program().ActiveWindow = room;

    InputArea area;
    QLineEdit *edit = area.txtEdit();
    const auto typeLine = [&](const QString &text) {
        QTest::keyClicks(edit, text);
        QTest::keyClick(edit, Qt::Key_Return);
    };

    // Rewritten by both modules in turn; swallowed; passed as typed.
    typeLine(QStringLiteral("shout hello room"));
    typeLine(QStringLiteral("drop me"));
    EXPECT_TRUE(edit->text().isEmpty());
    typeLine(QStringLiteral("plain words"));
    EXPECT_EQ(saidInRoom(2), (QList<QByteArray>{"HELLO ROOM!", "plain words"})) << watcher.dump().toStdString();
    // The history keeps what was typed, before any script saw it.
    EXPECT_EQ(area.Line().History().Entries(),
              (QStringList{QStringLiteral("shout hello room"), QStringLiteral("drop me"), QStringLiteral("plain words")}));

    // Tab offers each matching member to NICKCOMPLETE; the next Tab replaces
    // exactly what the hook inserted before.
    QTest::keyClicks(edit, QStringLiteral("hi wa"));
    QTest::keyClick(edit, Qt::Key_Tab);
    const QString first = edit->text();
    QTest::keyClick(edit, Qt::Key_Tab);
    const QString second = edit->text();
    const QSet<QString> offered{first, second};
    EXPECT_EQ(offered, (QSet<QString>{QStringLiteral("hi watcher:"), QStringLiteral("hi walter:")}));
    QTest::keyClick(edit, Qt::Key_Tab);
    EXPECT_EQ(edit->text(), first) << "the cycle wraps";
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(saidInRoom(3).value(2), first.toUtf8()) << watcher.dump().toStdString();
}
