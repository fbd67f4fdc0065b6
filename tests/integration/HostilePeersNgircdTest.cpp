// The main window with everything it installs (the real question boxes, the
// real accept dialog, the real handlers) on a real ngircd, against other
// users on raw sockets: offers that are put to the user never stop the
// server connection, a flood of huge words over a DCC chat never stops it
// either, and a plain user who takes the nick NickServ never gets the
// NickServ password.
#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <gtest/gtest.h>
#include <iostream>
#include <memory>
#include <optional>

#include "connection/server/clsServer.h"
#include "connection/server/colServerList.h"
#include "core/ChatView.h"
#include "core/OpenWindows.h"
#include "core/Program.h"
#include "core/Services.h"
#include "dcc/frmDCCAccept.h"
#include "dcc/frmDccChat.h"
#include "mainwindow/frmMain.h"
#include "mainwindow/frmMainMenus.h"
#include "servers/clsServerSetting.h"
#include "servers/colServerSetting.h"
#include "support/HttpTestServer.h"
#include "support/IrcServerFixture.h"
#include "support/LoopProbe.h"
#include "support/RawIrcClient.h"
#include "support/TempProgramFolder.h"
#include "support/TimeBound.h"
#include "support/WaitFor.h"
#include "windows/frmConsole.h"
#include "windows/frmQuery.h"
#include "../mainwindow/MainWindowTestSupport.h"

namespace {

// The own time of a CTCP PING's answer through ngircd (the wall-clock time
// less what the loop's thread waited for a core), the slowest of a run: 39 ms
// while questions wait, 34 ms during a chat's flood of huge words, 25 ms
// during the update flood, whose longest own gap of the loop is 15 ms (the
// sanitizer build beside a loaded machine; an optimised build takes less). A
// question that held the loop would hold the answers until it was answered.
constexpr qint64 QuietAnswerMs = 40;
constexpr qint64 QuietWordFloodAnswerMs = 40;
constexpr qint64 AnswerBoundMs = QuietFigureMs(1000, 3000);
constexpr qint64 QuietUpdateFloodAnswerMs = 30;
constexpr qint64 QuietUpdateFloodGapMs = 15;
constexpr qint64 FloodBoundMs = 3000;
// Only how long a wait for an answer lasts: how soon it came is judged
// against the bounds above.
constexpr int AnswerWaitMs = 60000;

class HostilePeersNgircd : public ::testing::Test {
protected:
    void start(const QByteArray &entryExtra = QByteArray())
    {
        // The real boxes: nothing answers them but the test's clicks.
        UseFolderForMainWindow(folder, std::make_shared<DialogPrompter>());
        // Other users here send faster than ngircd lets a client by default.
        server.addConfigLines(QStringLiteral("Limits"), {QStringLiteral("MaxPenaltyTime = 0")});
        ASSERT_TRUE(server.start());
        folder.write(QStringLiteral("servers.ini"), "[ServerList]\nList=1\n[1]\nServerName=127.0.0.1\nNickname=velmora\nPort=" +
                                                        QByteArray::number(server.port()) + "\nAutoStartup=1\n" +
                                                        entryExtra);
        window = std::make_unique<frmMain>();
        window->Load();
        ASSERT_TRUE(waitFor([&] { return me() && me()->ConnectedState() == 3; }, 30000));
    }
    void TearDown() override
    {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (qobject_cast<QMessageBox *>(w) || qobject_cast<frmDCCAccept *>(w))
                w->deleteLater();
        if (window)
            window->QueryUnload(false);
        window.reset();
    }
    clsServer *me() const { return program().Connections ? program().Connections->Server(1) : nullptr; }
    template <class T> T *openBox(const QString &title) const
    {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *b = qobject_cast<T *>(w); b && b->isVisible() && b->windowTitle() == title)
                return b;
        return nullptr;
    }
    QString consoleText() const
    {
        QString all;
        auto *console = qobject_cast<frmConsole *>(OpenWindows().Console()->Object());
        for (int i = 0; i < 16; ++i)
            if (console && console->RTBBoxExists(i))
                all += console->View(i)->toPlainText() + QLatin1Char('\n');
        return all;
    }
    QString queryText(const QString &nick) const
    {
        for (ChildWindow *w : program().OpenWindows->Windows())
            if (auto *q = qobject_cast<frmQuery *>(w->Object()); q && q->windowTitle().contains(nick))
                return q->ChatView()->toPlainText();
        return QString();
    }
    // The own time until the program answers a CTCP PING from the user; -1
    // when no answer came.
    static qint64 ctcpPingAnswerMs(RawIrcClient &from, int n)
    {
        const QByteArray token = "t" + QByteArray::number(n);
        OwnClock clock;
        clock.start();
        from.send("PRIVMSG velmora :\x01PING " + token + "\x01");
        if (!from.waitForText("NOTICE bob :\x01PING " + token + "\x01", AnswerWaitMs))
            return -1;
        return clock.elapsed();
    }
    static bool ctcpPingAnswered(RawIrcClient &from, int n) { return ctcpPingAnswerMs(from, n) >= 0; }

    TempProgramFolder folder;
    IrcServerFixture server;
    std::unique_ptr<frmMain> window;
};

} // namespace

TEST_F(HostilePeersNgircd, OpenOfferQuestionsNeverStopTheServerConnection)
{
    start();
    RawIrcClient bob;
    ASSERT_TRUE(bob.registers(QStringLiteral("127.0.0.1"), server.port(), "bob"));
    // Bob's chat end, for the Yes later; nothing connects before the answer.
    QTcpServer chatEnd;
    ASSERT_TRUE(chatEnd.listen(QHostAddress::LocalHost, 0));
    bob.send("PRIVMSG velmora :\x01" "DCC SEND file.txt 2130706433 4999 100\x01");
    bob.send("PRIVMSG velmora :\x01" "DCC CHAT chat 2130706433 " + QByteArray::number(chatEnd.serverPort()) + "\x01");
    QMessageBox *chatQuestion = nullptr;
    frmDCCAccept *fileQuestion = nullptr;
    ASSERT_TRUE(waitFor(
        [&] {
            chatQuestion = openBox<QMessageBox>(QStringLiteral("DCC Chat Request"));
            fileQuestion = openBox<frmDCCAccept>(QStringLiteral("DCC Accept"));
            return chatQuestion && fileQuestion;
        },
        10000));
    EXPECT_EQ(fileQuestion->lblAddress->text(), QStringLiteral("127.0.0.1, port 4999"));

    // Both stay open for half a minute: every CTCP PING is answered at once
    // and every private message lands in the query window.
    QElapsedTimer t;
    t.start();
    int n = 0;
    qint64 slowest = 0;
    while (t.elapsed() < 30000) {
        const qint64 ms = ctcpPingAnswerMs(bob, n);
        ASSERT_GE(ms, 0) << "ping " << n << " at " << t.elapsed() << " ms unanswered";
        slowest = std::max(slowest, ms);
        bob.send("PRIVMSG velmora :meanwhile " + QByteArray::number(n));
        ++n;
        spinEventLoop(500);
    }
    EXPECT_TRUE(TookLessThan("the slowest CTCP answer while the questions wait", slowest, QuietAnswerMs, AnswerBoundMs));
    EXPECT_FALSE(chatEnd.hasPendingConnections()) << "nothing connects before the answer";
    ASSERT_TRUE(waitFor([&] { return queryText(QStringLiteral("bob")).contains(QStringLiteral("meanwhile %1").arg(n - 1)); },
                        5000));
    for (int i = 0; i < n; ++i)
        EXPECT_TRUE(queryText(QStringLiteral("bob")).contains(QStringLiteral("meanwhile %1").arg(i))) << i;

    // The answers: Cancel for the file, Yes for the chat.
    fileQuestion->cmdCancel->click();
    ASSERT_TRUE(waitFor([&] { return consoleText().contains(QStringLiteral("* DCC Send Rejected - file.txt - from bob")); },
                        5000))
        << consoleText().toStdString();
    chatQuestion->button(QMessageBox::Yes)->click();
    ASSERT_TRUE(waitFor([&] { return chatEnd.hasPendingConnections(); }, 10000));

    // Nothing was left behind in the socket: a long run of lines after the
    // answers is handled to its end, and a PING after it is answered.
    QByteArray text(400, 'x');
    for (int i = 0; i < 100; ++i)
        bob.send("PRIVMSG velmora :after " + QByteArray::number(i) + " " + text);
    EXPECT_TRUE(ctcpPingAnswered(bob, 9999));
    EXPECT_TRUE(waitFor([&] { return queryText(QStringLiteral("bob")).contains(QStringLiteral("after 99 ")); }, 5000));
}

// A chat peer sends words of 60,000 characters, one line each, as fast as the
// socket takes them: each took the chat view most of a second to lay out,
// so the connection's PINGs went unanswered for as long as the flood lasted.
TEST_F(HostilePeersNgircd, AFloodOfHugeWordsOverADccChatNeverStopsTheServerConnection)
{
    start();
    RawIrcClient bob;
    ASSERT_TRUE(bob.registers(QStringLiteral("127.0.0.1"), server.port(), "bob"));
    QTcpServer chatEnd;
    ASSERT_TRUE(chatEnd.listen(QHostAddress::LocalHost, 0));
    bob.send("PRIVMSG velmora :\x01" "DCC CHAT chat 2130706433 " + QByteArray::number(chatEnd.serverPort()) + "\x01");
    QMessageBox *question = nullptr;
    ASSERT_TRUE(waitFor([&] { return (question = openBox<QMessageBox>(QStringLiteral("DCC Chat Request"))); }, 10000));
    question->button(QMessageBox::Yes)->click();
    ASSERT_TRUE(waitFor([&] { return chatEnd.hasPendingConnections(); }, 10000));
    std::unique_ptr<QTcpSocket> peer(chatEnd.nextPendingConnection());

    constexpr int Words = 40;
    constexpr int WordLength = 60000;
    QByteArray flood;
    for (int i = 0; i < Words; ++i)
        flood += QByteArray::number(i).rightJustified(2, '0') + QByteArray(WordLength - 2, char('a' + i % 26)) + "\n";
    peer->write(flood);
    QElapsedTimer t;
    t.start();
    int n = 0;
    qint64 slowest = 0;
    while (peer->bytesToWrite() > 0 && t.elapsed() < 120000) {
        const qint64 ms = ctcpPingAnswerMs(bob, n);
        ASSERT_GE(ms, 0) << "ping " << n << " at " << t.elapsed() << " ms unanswered";
        slowest = std::max(slowest, ms);
        ++n;
    }
    EXPECT_GT(n, 0);
    EXPECT_TRUE(TookLessThan("the slowest CTCP answer during the flood of huge words", slowest, QuietWordFloodAnswerMs,
                             AnswerBoundMs));
    ASSERT_EQ(peer->bytesToWrite(), 0) << "the flood was not read in two minutes";
    // The last word shows whole in the chat window (the socket's last bytes
    // left the test; a busy machine may take a while over the words before).
    const QByteArray last = QByteArray::number(Words - 1) + QByteArray(WordLength - 2, char('a' + (Words - 1) % 26));
    frmDccChat *chat = nullptr;
    ASSERT_TRUE(waitFor(
        [&] {
            for (ChildWindow *w : program().OpenWindows->Windows())
                if (auto *c = qobject_cast<frmDccChat *>(w->Object()))
                    chat = c;
            return chat && chat->ChatView()->toPlainText().contains(QString::fromLatin1(last));
        },
        120000));
    EXPECT_TRUE(ctcpPingAnswered(bob, 9999));
}

TEST_F(HostilePeersNgircd, APlainUserNamedNickServGetsNoPassword)
{
    start("NickServPass=sekrit-pw\n");
    RawIrcClient ns;
    ASSERT_TRUE(ns.registers(QStringLiteral("127.0.0.1"), server.port(), "NickServ"));
    ns.send("NOTICE velmora :This nickname is registered. Please IDENTIFY.");
    ASSERT_TRUE(waitFor([&] { return consoleText().contains(QStringLiteral("* Not sending the NickServ password to NickServ!")); },
                        5000))
        << consoleText().toStdString();
    // The services host of the network is "services." and the server's
    // domain; the line names the field that changes it.
    EXPECT_TRUE(consoleText().contains(
        QStringLiteral(": it does not match the server entry's \"Nickserv Address\" (NickServ!*@services.velmora.test)")))
        << consoleText().toStdString();
    spinEventLoop(500);
    ns.pump();
    EXPECT_FALSE(ns.hasText("sekrit-pw")) << ns.dump().toStdString();
    EXPECT_FALSE(consoleText().contains(QStringLiteral("sekrit-pw")));

    // An entry whose services mask names this sender answers it.
    program().FavoriteServers->Item(0)->setNickServMask(QStringLiteral("NickServ!*@*"));
    ns.send("NOTICE velmora :This nickname is registered. Please IDENTIFY.");
    EXPECT_TRUE(ns.waitForText("PRIVMSG NickServ :IDENTIFY sekrit-pw", 5000)) << ns.dump().toStdString();
}

// Every user here comes from "services.attacker.example" (ngircd cloaks all
// hosts so): the old default mask NickServ!*@services.* matched it.
TEST_F(HostilePeersNgircd, ASpoofedServicesHostGetsNoPasswordAndEachRegistrationMayIdentify)
{
    server.addConfigLines(QStringLiteral("Options"), {QStringLiteral("CloakHost = services.attacker.example")});
    // (Ident and FullName: /reconnect reads them from the file again.)
    start("NickServPass=sekrit-pw\nNickServMask=NickServ!*@services.*\nIdent=velmora\nFullName=Velmora\n");
    RawIrcClient ns;
    ASSERT_TRUE(ns.registers(QStringLiteral("127.0.0.1"), server.port(), "NickServ"));
    ns.send("NOTICE velmora :This nickname is registered. Please IDENTIFY.");
    ASSERT_TRUE(waitFor([&] { return consoleText().contains(QStringLiteral("@services.attacker.example: it does not match")); },
                        5000))
        << consoleText().toStdString();
    spinEventLoop(300);
    ns.pump();
    EXPECT_FALSE(ns.hasText("sekrit-pw")) << ns.dump().toStdString();

    // The user's own mask is kept and answered, once a minute...
    program().FavoriteServers->Item(0)->setNickServMask(QStringLiteral("NickServ!*@services.attacker.example"));
    ns.send("NOTICE velmora :Please IDENTIFY.");
    ASSERT_TRUE(ns.waitForText("PRIVMSG NickServ :IDENTIFY sekrit-pw", 5000)) << ns.dump().toStdString();
    ns.lines().clear();
    // ...but a new registration within that minute may identify again.
    ParseCommands(QStringLiteral("/disconnect"), 1, CommandContext{});
    ASSERT_TRUE(waitFor([&] { return !me() || me()->ConnectedState() == 0; }, 10000));
    ParseCommands(QStringLiteral("/reconnect"), 1, CommandContext{});
    ASSERT_TRUE(waitFor([&] { return me() && me()->ConnectedState() == 3; }, 20000))
        << "state " << (me() ? me()->ConnectedState() : -1) << "\n" << consoleText().toStdString();
    ns.send("NOTICE velmora :Please IDENTIFY.");
    EXPECT_TRUE(ns.waitForText("PRIVMSG NickServ :IDENTIFY sekrit-pw", 5000)) << consoleText().toStdString();
}

// The update check of the running window against a host that streams 600 MB
// in chunks with no length, and keeps sending while the window is busy: the
// check fails at its cap as the body arrives, memory stays bounded, and the
// server connection keeps being answered throughout.
TEST_F(HostilePeersNgircd, AChunkedUpdateFloodIsCutAtItsCapWhileTheConnectionGoesOn)
{
    constexpr qint64 Flood = qint64(600) * 1024 * 1024;
    HttpServerThread host([&](HttpTestServer &s) {
        HttpTestServer::Response flood;
        flood.GeneratedBytes = Flood;
        flood.Chunked = true;
        s.Serve(QStringLiteral("/update2.inf"), flood);
    });
    ASSERT_TRUE(host.Listening());
    folder.write(QStringLiteral("velmora.ini"), "[Updater]\nUpdateHost=" + host.Base().toUtf8() +
                                                    "\nIdleTimeout=60000\nCheckDeadline=60000\n");
    start();
    RawIrcClient bob;
    ASSERT_TRUE(bob.registers(QStringLiteral("127.0.0.1"), server.port(), "bob"));
    QDir().mkpath(folder.file(QStringLiteral("logs")));

    // The check the window runs at start (CheckNew=1), through the hook the
    // program installs.
    const MainWindowHooks hooks = MainWindowMenuHooks();
    ASSERT_TRUE(ResetPeakRss());
    const qint64 rssBefore = RssKb();
    std::optional<bool> newer;
    hooks.CheckNewVersion([&](bool n) { newer = n; });
    // The window is busy elsewhere a while (as during its start-up, where
    // the check runs) while the host sends as fast as it can.
    QThread::msleep(1500);
    LoopGapProbe probe;
    probe.start();
    int n = 0;
    QElapsedTimer clock;
    clock.start();
    // Each answer must come; how soon is checked below, against the slowest.
    qint64 slowest = 0;
    while (!newer && clock.elapsed() < 60000) {
        const qint64 ms = ctcpPingAnswerMs(bob, n);
        ASSERT_GE(ms, 0) << "ping " << n << " at " << clock.elapsed() << " ms unanswered";
        slowest = std::max(slowest, ms);
        ++n;
    }
    probe.stop();
    ASSERT_TRUE(newer.has_value()) << "the check did not end";
    EXPECT_FALSE(*newer);
    EXPECT_TRUE(ctcpPingAnswered(bob, 9999));
    const qint64 grownKb = PeakRssKb() - rssBefore;
    std::cout << "chunked update flood: host sent " << host.GeneratedBytesSent() << " bytes, peak RSS grew " << grownKb
              << " kB, longest loop gap " << probe.longest() << " ms (own " << probe.longestOwn() << " ms, CPU "
              << probe.longestCpu() << " ms), " << clock.elapsed() << " ms\n";
    EXPECT_LT(grownKb, 64 * 1024);
    EXPECT_LT(host.GeneratedBytesSent(), qint64(64) * 1024 * 1024);
    EXPECT_TRUE(TookLessThan("the slowest CTCP answer during the flood", slowest, QuietUpdateFloodAnswerMs, FloodBoundMs));
    EXPECT_TRUE(TookLessThan("the loop's longest own gap during the flood", probe.longestOwn(), QuietUpdateFloodGapMs,
                             FloodBoundMs));
    EXPECT_TRUE(folder.read(QStringLiteral("logs/errors.txt")).contains("The download is larger than allowed (65536 bytes)"))
        << folder.read(QStringLiteral("logs/errors.txt")).constData();
    EXPECT_FALSE(QFileInfo::exists(folder.file(QStringLiteral("update2.inf"))));
}
