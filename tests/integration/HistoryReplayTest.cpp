// Played-back history over a real socket into the real handler and windows:
// whatever a hostile server puts into a history batch (CTCP requests, a lag
// probe of the own nick, DCC offers, a NickServ request to identify, private
// messages from thousands of nicks while away), nothing is answered, the
// private lines of the conversation it plays back go to that one query
// window, the rest to the console, and the live lines after it are answered
// as ever.
#include <QApplication>
#include <QTcpServer>
#include <QTextBlock>
#include <gtest/gtest.h>

#include "CapClient.h"
#include "connection/server/BatchCollector.h"
#include "connection/negotiation/CapNegotiation.h"
#include "core/ChatView.h"
#include "dcc/frmDCCAccept.h"
#include "support/ScriptedPeer.h"
#include "windows/frmQuery.h"

namespace {

int queryWindows()
{
    int n = 0;
    for (const WindowKey &k : program().OpenWindows->Keys())
        n += k.kind == WindowKind::Query ? 1 : 0;
    return n;
}

QStringList viewLines(const ChatView *view)
{
    QStringList out;
    out = view->toPlainText().split(QLatin1Char('\n'));
    return out;
}

} // namespace

TEST(HistoryReplay, NothingPlayedBackIsAnsweredAndStraysOpenNoWindow)
{
    constexpr int Strangers = 2000;
    const QByteArray D("\x01");
    // An address nobody may connect to on the program's behalf.
    QTcpServer offered;
    ASSERT_TRUE(offered.listen(QHostAddress::LocalHost));
    const QByteArray port = QByteArray::number(offered.serverPort());

    QByteArray history = ":h.test BATCH +past chathistory friend\r\n";
    const auto past = [&](const QByteArray &line) { history += "@batch=past;time=2020-01-01T00:00:00.000Z " + line + "\r\n"; };
    for (const char *word : {"VERSION", "TIME", "PING 123", "USERINFO", "CLIENTINFO", "SOURCE", "FINGER"})
        past(":friend!f@h PRIVMSG velhist :" + D + word + D);
    // The own lag probe, played back: long over.
    past(":velhist!v@h PRIVMSG velhist :" + D + "PING 42" + D);
    past(":friend!f@h PRIVMSG velhist :" + D + "DCC CHAT chat 2130706433 " + port + D);
    past(":friend!f@h PRIVMSG velhist :" + D + "DCC SEND file.txt 2130706433 " + port + " 100" + D);
    past(":friend!f@h PRIVMSG velhist :" + D + "DCC RESUME file.txt " + port + " 10" + D);
    past(":NickServ!s@services.h.test NOTICE velhist :Please identify via /msg NickServ identify <password>");
    past(":friend!f@h PRIVMSG velhist :hello from the past");
    past(":friend!f@h PRIVMSG velhist :" + D + "ACTION waves from the past" + D);
    for (int i = 0; i < Strangers; ++i) {
        past(":s" + QByteArray::number(i) + "!u@h PRIVMSG velhist :" + D + "VERSION" + D);
        past(":s" + QByteArray::number(i) + "!u@h PRIVMSG velhist :stray " + QByteArray::number(i));
    }
    history += ":h.test BATCH -past\r\n";
    // The present: answered as ever.
    history += ":live!l@h PRIVMSG velhist :" + D + "VERSION" + D + "\r\nPING :after-history\r\n";

    ScriptedPeer peer;
    peer.waitForLine(QStringLiteral("USER .*"))
        .sendLine(":h.test CAP * LS :batch server-time")
        .waitForLine(QStringLiteral("CAP REQ :.*"))
        .sendLine(":h.test CAP velhist ACK :batch server-time")
        .sendLine(":h.test 001 velhist :Welcome")
        .sendLine(":h.test 376 velhist :End")
        .waitForLine(QStringLiteral("AWAY .*"))
        .send(history)
        .waitForLine(QStringLiteral("PONG .*after-history"));
    ASSERT_TRUE(peer.listen());

    CapClient c;
    c.entry->setNickServ_Pass(QStringLiteral("nspass"));
    c.entry->setNickServMask(QStringLiteral("NickServ!*@*"));
    WriteINI(program().MainIniPath, QStringLiteral("Away Settings"), QStringLiteral("AwayMessageEnable"),
             QStringLiteral("1"));
    // Every line counts here: the flood check has tests of its own.
    program().Settings.FloodEnable = false;
    c.connect(peer.host(), peer.port(), QStringLiteral("velhist"));
    ASSERT_TRUE(c.registered()) << peer.failure().toStdString() << c.dump().toStdString();
    // Away: a live private message would be answered. The history comes
    // once the server has heard so.
    c.server->setServerSetting(15, QStringLiteral("True"));
    c.server->SendRaw(QStringLiteral("AWAY :gone"));
    ASSERT_TRUE(peer.waitFinished(120000)) << peer.failure().toStdString();
    ASSERT_TRUE(waitFor([&] { return c.server->ReceiveWork().IsIdle(); }, 60000));
    const auto liveAnswered = [&] {
        for (const QByteArray &l : peer.receivedLines())
            if (l.startsWith("NOTICE live "))
                return true;
        return false;
    };
    ASSERT_TRUE(waitFor(liveAnswered, 10000))
        << peer.received().right(600).constData();

    // Written after the history: PONGs, and the one answer to the live request.
    QList<QByteArray> answers;
    for (const QByteArray &l : peer.receivedLines())
        if (l.startsWith("NOTICE") || l.startsWith("PRIVMSG"))
            answers << l;
    ASSERT_EQ(answers.size(), 1) << answers.mid(0, 5).join('\n').constData();
    EXPECT_TRUE(answers.first().startsWith("NOTICE live :\x01VERSION")) << answers.first().constData();
    // No DCC offer was taken up: nobody connected, nothing asked.
    spinEventLoop(200);
    EXPECT_FALSE(offered.hasPendingConnections());
    for (QWidget *w : QApplication::topLevelWidgets())
        EXPECT_EQ(qobject_cast<frmDCCAccept *>(w), nullptr) << "an offer played back was asked about";

    // One query window: the conversation played back; the strays went to the
    // console.
    EXPECT_EQ(queryWindows(), 1);
    frmQuery *friendWindow = c.handler->QueryWindow(QStringLiteral("friend"));
    ASSERT_NE(friendWindow, nullptr);
    const QStringList friendLines = viewLines(friendWindow->ChatView());
    EXPECT_EQ(friendLines.filter(QStringLiteral("hello from the past")).size(), 1) << friendLines.join(u'\n').toStdString();
    EXPECT_EQ(friendLines.filter(QStringLiteral("waves from the past")).size(), 1);
    EXPECT_EQ(friendLines.filter(QStringLiteral("played back")).size(), 1);
    EXPECT_EQ(c.said(QStringLiteral("* stray ")).size(), Strangers);
    EXPECT_EQ(c.said(QStringLiteral("*s7* stray 7")).size(), 1) << c.dump().right(400).toStdString();
    // Shown, though: the requests of the past are there to read.
    EXPECT_EQ(c.said(QStringLiteral("] VERSION")).size(), Strangers + 2) << c.dump().right(400).toStdString();
}
