// A scripted hostile server and typing notices, over a real socket into the
// real handler and windows: floods of TAGMSG from members and from endless
// distinct strangers, private notices from nicks with no query, huge,
// escaped and over-long tags. The window follows a bounded number of nicks,
// no window opens, nothing is printed, and the connection still answers.
#include <gtest/gtest.h>

#include "CapClient.h"
#include "connection/negotiation/CapNegotiation.h"
#include "support/ScriptedPeer.h"
#include "windows/TypingLine.h"

TEST(TypingHostileServer, FloodsAndOddTagsStayBoundedAndSilent)
{
    constexpr int Members = 100;
    constexpr int Strangers = 5000;
    QByteArray names;
    for (int i = 0; i < Members; ++i)
        names += "m" + QByteArray::number(i) + ' ';

    // The members pause (their notices hold 30 s, an active one 6 s): handling
    // the strangers' flood after them takes longer than 6 s on a busy
    // machine. A stranger followed by mistake would be the one shown active.
    QByteArray flood;
    for (int round = 0; round < 3; ++round)
        for (int i = 0; i < Members; ++i)
            flood += "@+typing=paused :m" + QByteArray::number(i) + "!u@h TAGMSG #h\r\n";
    for (int i = 0; i < Strangers; ++i) {
        flood += "@+typing=active :s" + QByteArray::number(i) + "!u@h TAGMSG #h\r\n";
        flood += "@+typing=active :p" + QByteArray::number(i) + "!u@h TAGMSG veltype\r\n";
    }
    // A value of 8,000 bytes, escapes, and a tag section over the limit.
    flood += "@+typing=" + QByteArray(8000, 'a') + " :m1!u@h TAGMSG #h\r\n";
    flood += "@+typing=\\p\\a\\u\\s\\e\\d :m1!u@h TAGMSG #h\r\n";
    flood += "@x=" + QByteArray(9000, 'x') + ";+typing=done :m0!u@h TAGMSG #h\r\n";
    flood += "PING :after-the-flood\r\n";

    ScriptedPeer peer;
    peer.waitForLine(QStringLiteral("USER .*"))
        .sendLine(":h.test CAP * LS :message-tags")
        .waitForLine(QStringLiteral("CAP REQ :message-tags"))
        .sendLine(":h.test CAP veltype ACK :message-tags")
        .sendLine(":h.test 001 veltype :Welcome")
        .sendLine(":h.test 376 veltype :End")
        .sendLine(":veltype!u@h JOIN #h")
        .sendLine(":h.test 353 veltype = #h :veltype " + names)
        .sendLine(":h.test 366 veltype #h :End")
        .send(flood)
        .waitForLine(QStringLiteral("PONG .*after-the-flood"))
        .sendLine("@+typing=done :m99!u@h TAGMSG #h");
    ASSERT_TRUE(peer.listen());

    CapClient c;
    c.connect(peer.host(), peer.port(), QStringLiteral("veltype"));
    ASSERT_TRUE(c.registered()) << peer.failure().toStdString() << c.dump().toStdString();
    ASSERT_TRUE(waitFor([&] { return c.handler->ChannelWindow(QStringLiteral("#h")); }, 10000));
    frmChannel *room = c.handler->ChannelWindow(QStringLiteral("#h"));
    ASSERT_TRUE(peer.waitFinished(60000)) << peer.failure().toStdString();
    ASSERT_TRUE(waitFor([&] { return room->TypingIfAny() && room->TypingIfAny()->Count() < TypingHints::MaxNicks; },
                        10000));

    TypingLine *line = room->TypingIfAny();
    // The members heard from last are followed (less the one who ended);
    // no stranger.
    EXPECT_EQ(line->Count(), TypingHints::MaxNicks - 1);
    EXPECT_EQ(line->Hint(), QStringLiteral("several people have paused typing"));
    for (const WindowKey &k : program().OpenWindows->Keys())
        EXPECT_NE(k.kind, WindowKind::Query) << "a notice opened a window";
    EXPECT_FALSE(room->ChatView()->toPlainText().contains(QStringLiteral("typing")));
    EXPECT_TRUE(c.console.lines.filter(QStringLiteral("TAGMSG")).isEmpty()) << c.dump().toStdString();
    EXPECT_TRUE(c.console.lines.filter(QStringLiteral("typing")).isEmpty()) << c.dump().toStdString();
}
