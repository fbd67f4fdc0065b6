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

#include <functional>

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

// Every way a history can fall outside what is held or followed by its
// reference: its lines are the past all the same. Each row plays a
// stranger's CTCP request and private message (answered, and a query
// window opened, when live while away) in one such form, then a live
// request that is answered.
namespace {

struct PastForm {
    const char *name;
    // The form around the stranger's lines, given tagged with a batch
    // reference.
    std::function<QByteArray(const std::function<QByteArray(const QByteArray &ref)> &past)> bytes;
};

QByteArray batchLines(const char *head, int n, const QByteArray &tail = QByteArray())
{
    QByteArray out;
    for (int i = 0; i < n; ++i)
        out += QByteArray(head) + QByteArray::number(i) + tail + "\r\n";
    return out;
}

const PastForm pastForms[] = {
    {"the 300th child of a chathistory batch",
     [](const auto &past) {
         return ":h.test BATCH +h chathistory friend\r\n" +
                batchLines("@batch=h :h.test BATCH +c", 300, " vendor.example/part") + past("c299") +
                batchLines("@batch=h :h.test BATCH -c", 300) + ":h.test BATCH -h\r\n";
     }},
    {"a child of a history let go over its line bound",
     [](const auto &past) {
         // Long lines: the byte bound (two bytes a character) lets it go
         // after about two thousand.
         const QByteArray filler = QByteArray(1000, 'x');
         QByteArray out = ":h.test BATCH +h chathistory friend\r\n@batch=h :h.test BATCH +c vendor.example/part\r\n";
         for (qsizetype i = 0; i < BatchCollector::MaxBytes / (2 * filler.size()) + 100; ++i)
             out += "@batch=h :friend!f@h PRIVMSG velhist :" + filler + "\r\n";
         return out + past("c") + "@batch=h :h.test BATCH -c\r\n:h.test BATCH -h\r\n";
     }},
    {"a chathistory batch opened while 16 batches are held",
     [](const auto &past) {
         return batchLines(":h.test BATCH +o", BatchCollector::MaxOpen, " netsplit a.net b.net") +
                ":h.test BATCH +h chathistory friend\r\n" + past("h") + ":h.test BATCH -h\r\n" +
                batchLines(":h.test BATCH -o", BatchCollector::MaxOpen);
     }},
    {"a chathistory batch opened without a source",
     [](const auto &past) { return "BATCH +h chathistory friend\r\n" + past("h") + "BATCH -h\r\n"; }},
    {"a chathistory batch inside a held netsplit",
     [](const auto &past) {
         return ":h.test BATCH +n netsplit a.net b.net\r\n@batch=n :h.test BATCH +h chathistory friend\r\n" +
                past("h") + "@batch=n :h.test BATCH -h\r\n:h.test BATCH -n\r\n";
     }},
    {"more histories than can be followed",
     [](const auto &past) {
         QByteArray out = batchLines(":h.test BATCH +o", BatchCollector::MaxOpen, " netsplit a.net b.net") +
                          batchLines(":h.test BATCH +p", BatchCollector::MaxPast + 1, " chathistory friend");
         return out + past("p" + QByteArray::number(BatchCollector::MaxPast)) +
                batchLines(":h.test BATCH -p", BatchCollector::MaxPast + 1) +
                batchLines(":h.test BATCH -o", BatchCollector::MaxOpen);
     }},
    // Already silent before: kept so they stay so.
    {"a playback batch",
     [](const auto &past) { return ":h.test BATCH +z znc.in/playback friend\r\n" + past("z") + ":h.test BATCH -z\r\n"; }},
};

class PastForms : public ::testing::TestWithParam<int> {};

} // namespace

TEST_P(PastForms, ThePastIsNeverAnswered)
{
    const PastForm &form = pastForms[GetParam()];
    SCOPED_TRACE(form.name);
    const QByteArray D("\x01");
    const auto past = [&](const QByteArray &ref) {
        const QByteArray tags = "@batch=" + ref + ";time=2020-01-01T00:00:00.000Z ";
        return tags + ":stranger!s@h PRIVMSG velhist :" + D + "VERSION" + D + "\r\n" + tags +
               ":stranger!s@h PRIVMSG velhist :hello from the past\r\n";
    };
    ScriptedPeer peer;
    peer.waitForLine(QStringLiteral("USER .*"))
        .sendLine(":h.test CAP * LS :batch server-time")
        .waitForLine(QStringLiteral("CAP REQ :.*"))
        .sendLine(":h.test CAP velhist ACK :batch server-time")
        .sendLine(":h.test 001 velhist :Welcome")
        .sendLine(":h.test 376 velhist :End")
        .waitForLine(QStringLiteral("AWAY .*"))
        .send(form.bytes(past) + ":live!l@h PRIVMSG velhist :" + D + "VERSION" + D + "\r\n")
        .waitForLine(QStringLiteral("NOTICE live .*"));
    ASSERT_TRUE(peer.listen());

    CapClient c;
    WriteINI(program().MainIniPath, QStringLiteral("Away Settings"), QStringLiteral("AwayMessageEnable"),
             QStringLiteral("1"));
    program().Settings.FloodEnable = false;
    c.connect(peer.host(), peer.port(), QStringLiteral("velhist"));
    ASSERT_TRUE(c.registered()) << peer.failure().toStdString() << c.dump().toStdString();
    c.server->setServerSetting(15, QStringLiteral("True"));
    c.server->SendRaw(QStringLiteral("AWAY :gone"));
    ASSERT_TRUE(peer.waitFinished(120000)) << peer.failure().toStdString();
    ASSERT_TRUE(waitFor([&] { return c.server->ReceiveWork().IsIdle(); }, 60000));

    // Nothing went to the stranger: no CTCP reply, no away reply.
    for (const QByteArray &l : peer.receivedLines())
        EXPECT_FALSE(l.contains(" stranger ")) << l.constData();
    EXPECT_EQ(c.handler->QueryWindow(QStringLiteral("stranger")), nullptr);
    // Shown, though, as a line of the past.
    EXPECT_EQ(c.said(QStringLiteral("*stranger* hello from the past")).size(), 1) << c.dump().right(600).toStdString();
    EXPECT_EQ(c.server->Batches().HeldCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(Forms, PastForms, ::testing::Range(0, int(std::size(pastForms))),
                         [](const ::testing::TestParamInfo<int> &info) {
                             std::string name;
                             for (const char ch : std::string(pastForms[info.param].name))
                                 if (std::isalnum(static_cast<unsigned char>(ch)))
                                     name += ch;
                             return name;
                         });

// The batches a connection had open when it ended are gone with it: after a
// reconnect, lines tagged with their names (or any name this connection did
// not open) are the past, never answered: no CTCP reply, no query window.
TEST(HistoryReplay, BatchNamesFromBeforeAReconnectAreThePast)
{
    constexpr int Strangers = 5;
    const QByteArray D("\x01");
    const auto registration = [](ScriptedPeer &peer) -> ScriptedPeer & {
        return peer.waitForLine(QStringLiteral("USER .*"))
            .sendLine(":h.test CAP * LS :batch server-time")
            .waitForLine(QStringLiteral("CAP REQ :.*"))
            .sendLine(":h.test CAP velhist ACK :batch server-time")
            .sendLine(":h.test 001 velhist :Welcome")
            .sendLine(":h.test 376 velhist :End");
    };
    // The server's error comes inside a netsplit and a history batch, and
    // the connection ends with both open.
    QByteArray stale;
    for (int i = 0; i < Strangers; ++i) {
        const QByteArray tags = "@batch=" + QByteArray(i % 2 ? "hist" : "ns") + " :s" + QByteArray::number(i) + "!u@h ";
        stale += tags + "PRIVMSG velhist :" + D + "VERSION" + D + "\r\n" + tags + "PRIVMSG velhist :hello again\r\n";
    }
    ScriptedPeer peer;
    registration(peer)
        .send(":h.test BATCH +ns netsplit a.net b.net\r\n:h.test BATCH +hist chathistory velhist\r\n"
              "@batch=ns ERROR :Closing link (netsplit)\r\n@batch=hist ERROR :Closing link (history)\r\n")
        .close()
        .acceptNext();
    registration(peer)
        .send(stale + ":live!l@h PRIVMSG velhist :" + D + "VERSION" + D + "\r\n")
        .waitForLine(QStringLiteral("NOTICE live .*"));
    ASSERT_TRUE(peer.listen());

    CapClient c;
    c.folder.set(QStringLiteral("Main Settings"), QStringLiteral("ReconnectServer"), QStringLiteral("1"));
    c.folder.set(QStringLiteral("Main Settings"), QStringLiteral("ReconnectSeconds"), QStringLiteral("0"));
    program().Settings.FloodEnable = false;
    c.connect(peer.host(), peer.port(), QStringLiteral("velhist"));
    ASSERT_TRUE(peer.waitFinished(60000)) << peer.failure().toStdString() << c.dump().toStdString();
    ASSERT_TRUE(waitFor([&] { return c.server->ReceiveWork().IsIdle(); }, 60000));
    EXPECT_EQ(peer.connectionCount(), 2);

    // After the reconnect: the one answer is the live one.
    QList<QByteArray> answers;
    for (const QByteArray &l : peer.receivedLines())
        if (l.startsWith("NOTICE") || l.startsWith("PRIVMSG"))
            answers << l;
    EXPECT_EQ(answers.size(), 1) << answers.join('\n').constData();
    EXPECT_EQ(queryWindows(), 0);
    // Shown as lines of the past, in the console.
    EXPECT_EQ(c.said(QStringLiteral("hello again")).size(), Strangers) << c.dump().right(600).toStdString();
    EXPECT_EQ(c.server->Batches().HeldCount(), 0);
}
