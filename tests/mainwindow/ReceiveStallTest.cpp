// The whole program in process (loader, main window, connection, handlers,
// renderer, logs) against a scripted loopback server that plays a busy
// channel: a NAMES reply of many members, a long run of channel messages with
// colour codes, mentions and links, then PING. A 10 ms timer on the same
// event loop measures the longest gap between its ticks: a burst of received
// data must be handled in slices, with the loop turning between them. The
// replies to a burst of joins leave every window, nick list and log right,
// also when the server closes half way.
//
// The load can be raised for a measurement (E2E_MEMBERS, E2E_MESSAGES, as the
// end-to-end benchmark takes them); the figures are printed either way.
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTextBlock>
#include <QTextLayout>
#include <QTimer>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <iostream>
#include <thread>

#include <arpa/inet.h>
#include <ctime>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "connection/server/clsServer.h"
#include "connection/server/colServerList.h"
#include "core/ChatLogFlush.h"
#include "core/ChatView.h"
#include "core/ChildWindow.h"
#include "core/Loader.h"
#include "core/OpenWindows.h"
#include "core/Program.h"
#include "MainWindowTestSupport.h"
#include "ProgramUnderLoad.h"
#include "core/Services.h"
#include "mainwindow/ChildParking.h"
#include "mainwindow/frmMain.h"
#include "mainwindow/frmMainMenus.h"
#include "servers/colServerSetting.h"
#include "support/ScriptedPeer.h"
#include "support/TempProgramFolder.h"
#include "support/TimeBound.h"
#include "support/WaitFor.h"
#include "windows/ChanBar.h"
#include "windows/NickListModel.h"
#include "windows/NickListPanel.h"
#include "windows/MemberIndex.h"
#include "windows/frmChannel.h"

namespace {


int loadFromEnvironment(const char *name, int fallback)
{
    bool ok = false;
    const int n = qEnvironmentVariableIntValue(name, &ok);
    return ok && n > 0 ? n : fallback;
}

// What the server sends after registration: the same traffic as the
// end-to-end benchmark's server.
QByteArray busyChannel(int members, int messages)
{
    QByteArray out;
    out.reserve(qsizetype(members) * 7 + qsizetype(messages) * 110 + 4096);
    out += ":benchme!u@127.0.0.1 JOIN :#bench\r\n";
    const auto member = [](int i) { return QByteArray("m") + QByteArray::number(i).rightJustified(5, '0'); };
    for (int i = 0; i < members; i += 60) {
        out += ":bench.server 353 benchme = #bench :";
        for (int j = i; j < std::min(members, i + 60); ++j)
            out += (j == 0 ? "@" : "") + member(j) + (j + 1 < std::min(members, i + 60) ? " " : "");
        out += "\r\n";
    }
    out += ":bench.server 353 benchme = #bench :benchme\r\n";
    out += ":bench.server 366 benchme #bench :End of NAMES list\r\n";
    for (int i = 0; i < messages; ++i) {
        const QByteArray nick = member(int((qint64(i) * 7919) % members));
        const QByteArray n = QByteArray::number(i);
        QByteArray text;
        switch (i % 4) {
        case 0:
            text = "\x03" + QByteArray::number(i % 16) + "," + QByteArray::number((i + 3) % 16) + "coloured\x03 line " +
                   n + " with \x02" "bold\x02 and \x1f" "underline\x1f";
            break;
        case 1:
            text = "benchme: are you there? message " + n;
            break;
        case 2:
            text = "see https://example.org/page/" + n + "?q=x and www.example.com/" + n;
            break;
        default:
            text = "plain chatter number " + n + " from " + nick + " about nothing in particular";
        }
        out += ":" + nick + "!u" + QByteArray::number(i % 97) + "@host" + QByteArray::number(i % 13) +
               ".example PRIVMSG #bench :" + text + "\r\n";
    }
    out += "PING :bench-end\r\n";
    return out;
}

// The message numbers in the channel logs, in the order of their lines.
QList<int> loggedMessageNumbers(const QString &folder)
{
    static const QRegularExpression number(
        QStringLiteral("(?:coloured line |are you there\\? message |example\\.org/page/|chatter number )(\\d+)"));
    QList<int> out;
    for (const QStringList &lines : channelLogs(folder))
        for (const QString &line : lines)
            if (const QRegularExpressionMatch m = number.match(line); m.hasMatch())
                out << m.captured(1).toInt();
    return out;
}

} // namespace

TEST(ReceiveStall, BusyChannelIsHandledInSlicesWithEveryLineInOrder)
{
    const int members = loadFromEnvironment("E2E_MEMBERS", 20000);
    const int messages = loadFromEnvironment("E2E_MESSAGES", 20000);
    BusyChannelServer server(QByteArray(), busyChannel(members, messages));
    ASSERT_TRUE(server.start());

    TempProgramFolder folder;
    auto prompts = std::make_shared<OneAnswerPrompter>(Prompter::No);
    auto window = startProgram(folder, server.port(), prompts);
    ASSERT_TRUE(window);
    // From the first turn of the loop on: the auto-connect, the registration,
    // the join and the whole burst.
    StallProbe probe;
    probe.start();
    const bool answered = waitFor([&] { return server.done() && receivedAllHandled(); }, 250000);
    probe.stop();
    ASSERT_TRUE(answered) << "no PONG in time";
    ASSERT_EQ(server.failure(), "");
    std::cout << "[ figures  ] members=" << members << " messages=" << messages
              << " connect_to_pong_ms=" << server.connectToPongMs() << " longest_stall_ms=" << probe.longest()
              << " longest_turn_cpu_ms=" << probe.longestCpu() << " (" << probe.worst() << ")" << std::endl;

    // Handled in slices, the longest turn is one slice or the nick list's one
    // rebuild: tens of milliseconds of the loop's own CPU time in a release
    // build (not measured here), 0.34-0.49 s in the sanitizer build beside a
    // loaded machine.
    // Handled in one turn, the burst (the kernel hands over megabytes in one
    // read) takes seconds: about 3 s in a release build, 5 s in the sanitizer
    // build. Its CPU time, not
    // the wall-clock gap, tells the two apart on a busy machine too, where
    // the loop also waits for a core.
    EXPECT_TRUE(TookLessThan("the loop's longest turn (CPU time)", probe.longestCpu(), QuietFigureMs(40, 340),
                             QuietFigureMs(2000, 4000)))
        << probe.worst();

    // Every member is listed and every message is logged, once and in order.
    frmChannel *channel = channelWindow(QStringLiteral("#bench"));
    ASSERT_NE(channel, nullptr);
    EXPECT_EQ(channel->Users().Count(), members + 1);
    QList<int> logged;
    waitFor(
        [&] {
            logged = loggedMessageNumbers(folder.path());
            return logged.size() >= messages;
        },
        10000);
    ASSERT_EQ(logged.size(), messages);
    for (int i = 0; i < messages; ++i)
        ASSERT_EQ(logged[i], i) << "line " << i << " of the channel log";
    EXPECT_TRUE(prompts->asked.isEmpty()) << prompts->asked.join(QLatin1Char('\n')).toStdString();

    window->QueryUnload(false);
    window.reset();
}

// A line of one huge word costs its view a bounded time, however long the
// word: 200 channel lines of a 60,000-character word each, shown in the
// channel, stalled the loop for 1-2 s. The longest turn now takes 0.51-1.2 s
// of the loop's own CPU time in the sanitizer build beside a loaded machine,
// and the channel's log holds every word whole. The sanitizer build spends
// about twenty times as long in the program's own handling of such a line
// (its parsing, rendering and logging; Qt's layout is not instrumented), so
// the optimised build's figure is taken as a twentieth (not measured here).
constexpr qint64 QuietTurnCpuMs = QuietFigureMs(26, 520);
constexpr qint64 TurnCpuBoundMs = QuietFigureMs(260, 6000);

TEST(ReceiveStall, LongWordsNeverStallTheLoop)
{
    constexpr int Lines = 200;
    constexpr int WordLength = 60000;
    const QByteArray lead = ":benchme!u@127.0.0.1 JOIN :#bench\r\n"
                            ":bench.server 353 benchme = #bench :@benchme flooder\r\n"
                            ":bench.server 366 benchme #bench :End of NAMES list\r\n"
                            "PING :lead-end\r\n";
    QByteArray payload;
    for (int i = 0; i < Lines; ++i)
        payload += ":flooder!f@flood.example PRIVMSG #bench :" + QByteArray::number(i).rightJustified(3, '0') +
                   QByteArray(WordLength - 3, char('a' + i % 26)) + "\r\n";
    payload += "PING :bench-end\r\n";
    BusyChannelServer server(lead, payload);
    ASSERT_TRUE(server.start());
    TempProgramFolder folder;
    auto prompts = std::make_shared<OneAnswerPrompter>(Prompter::No);
    auto window = startProgram(folder, server.port(), prompts);
    ASSERT_TRUE(window);
    // The flood starts once the channel's window is open and drawn: the
    // turns measured are the flood's.
    ASSERT_TRUE(waitFor(
        [&] { return server.leadAnswered() && receivedAllHandled() && channelWindow(QStringLiteral("#bench")); },
        60000));
    spinEventLoop(300);
    StallProbe probe;
    probe.start();
    server.go();
    const bool answered = waitFor([&] { return server.done() && receivedAllHandled(); }, 250000);
    // The view's last layout runs a moment after the PONG; the channel is
    // the window in front, so its lines are laid out as they come.
    frmChannel *channel = channelWindow(QStringLiteral("#bench"));
    const auto laidOut = [&] {
        ChatView *view = channel->ChatView();
        return view->AtEnd() && !view->Lines().IsEmpty() && !view->LineRect(view->Lines().Count() - 1).isNull();
    };
    const bool shown = channel && channel->ChatView()->Seen() && waitFor(laidOut, 10000);
    spinEventLoop(200);
    probe.stop();
    ASSERT_TRUE(answered) << "no PONG in time";
    EXPECT_TRUE(shown) << "the channel's view is not in front and laid out";
    ASSERT_EQ(server.failure(), "");
    std::cout << "[ figures  ] long words: connect_to_pong_ms=" << server.connectToPongMs()
              << " longest_stall_ms=" << probe.longest() << " longest_turn_cpu_ms=" << probe.longestCpu() << " ("
              << probe.worst() << ")" << std::endl;
    EXPECT_TRUE(TookLessThan("the loop's longest turn (CPU time)", probe.longestCpu(), QuietTurnCpuMs, TurnCpuBoundMs))
        << probe.worst();

    int whole = 0;
    QDirIterator it(folder.path() + QStringLiteral("logs"), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile f(path);
        if (path.contains(QLatin1String("/Channels/")) && f.open(QIODevice::ReadOnly))
            for (const QByteArray &line : f.readAll().split('\n'))
                whole += line.size() > WordLength;
    }
    EXPECT_EQ(whole, Lines) << "lines of the channel log with a whole word";
    window->QueryUnload(false);
    window.reset();
}

namespace {

// What a server sends at once for joins of many channels: each channel's
// JOIN, its NAMES in lines of 60 (an operator, some voiced) and the end of
// the list. cutInChannel >= 0 stops that channel's replies half way through
// its second NAMES line.
QByteArray joinReplies(int channels, int members, int cutInChannel = -1)
{
    QByteArray out = QByteArray(":srv 001 ") + Nick + " :Welcome\r\n:srv 004 " + Nick + " srv 1 iow biklmnopstv\r\n" +
                     ":srv 005 " + Nick + " PREFIX=(ov)@+ CHANTYPES=# NETWORK=Joins :are supported\r\n" +
                     ":srv 422 " + Nick + " :MOTD File is missing\r\n";
    for (int c = 0; c < channels; ++c) {
        const QByteArray name = "#j" + QByteArray::number(c);
        out += QByteArray(":") + Nick + "!u@h.example JOIN :" + name + "\r\n";
        QByteArrayList names;
        for (int i = 0; i + 1 < members; ++i)
            names << QByteArray(i % 50 == 0 ? "@" : i % 10 == 0 ? "+" : "") + "m" + QByteArray::number(c) + "x" +
                         QByteArray::number(i);
        names << Nick;
        for (qsizetype i = 0; i < names.size(); i += 60) {
            const QByteArray line = ":srv 353 " + QByteArray(Nick) + " = " + name + " :" + names.mid(i, 60).join(' ');
            if (c == cutInChannel && i == 60)
                return out + line.left(line.size() / 2);
            out += line + "\r\n";
        }
        out += ":srv 366 " + QByteArray(Nick) + " " + name + " :End of NAMES list\r\n";
    }
    return out;
}

// The program connected to the peer with no auto-join, its parking allowed to
// hold a burst as long as it lasts: the sanitizer build on a loaded machine
// takes longer than the burst's longest wait, which has a test of its own.
std::unique_ptr<frmMain> startForBurst(ScriptedPeer &peer, TempProgramFolder &folder,
                                       const std::shared_ptr<OneAnswerPrompter> &prompts)
{
    if (!peer.listen())
        return nullptr;
    auto window = startProgram(folder, peer.port(), prompts, QByteArray());
    if (window)
        window->Parking()->setMaxWait(3600 * 1000);
    return window;
}

// Turns of the loop hand the parser one piece of received bytes each.
struct OnePieceATurn {
    OnePieceATurn() { clsServer::setReceiveTurnMs(0); }
    ~OnePieceATurn() { clsServer::setReceiveTurnMs(25); }
};

// A channel's log starts its session and then has the own join.
void expectJoinLogged(const QHash<QString, QStringList> &logs, const QString &channel)
{
    SCOPED_TRACE(channel.toStdString());
    const QStringList lines = logs.value(channel);
    ASSERT_GE(lines.size(), 3) << lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(lines[0].startsWith(QLatin1String("Session Start: "))) << lines[0].toStdString();
    EXPECT_EQ(lines[1], QStringLiteral("Session Ident: ") + channel);
    EXPECT_TRUE(lines[2].endsWith(QStringLiteral("* You join channel ") + channel)) << lines[2].toStdString();
}

// The replies to 12 joins, cut by the server's close half way through the
// last channel's names: every channel's window is there with its join logged,
// the cut (newest) one in front, and the console tells of the close once.
void expectJoinsKeptThroughACloseHalfWay()
{
    constexpr int Channels = 12, Members = 200;
    ScriptedPeer peer;
    peer.waitForLine(QStringLiteral("USER .*")).send(joinReplies(Channels, Members, Channels - 1)).close();
    ASSERT_TRUE(peer.listen());
    TempProgramFolder folder;
    auto prompts = std::make_shared<OneAnswerPrompter>(Prompter::No);
    auto window = startProgram(folder, peer.port(), prompts, QByteArray());
    ASSERT_TRUE(window);
    // Unloaded however the checks end: a window left to its destructor with
    // its channels open is no state the program ever ends in.
    const auto unload = qScopeGuard([&] { window->QueryUnload(false); });
    ASSERT_TRUE(peer.waitFinished(60000)) << peer.failure().toStdString();

    const QString cut = QStringLiteral("#j%1").arg(Channels - 1);
    ASSERT_TRUE(waitFor([&] { return channelWindow(cut) && !channelWindow(cut)->Parked(); }, 10000));
    EXPECT_EQ(window->MdiArea()->activeSubWindow(), channelWindow(cut)->parentWidget());
    // The cut channel's join may still be on its way to the log when its window
    // comes to the front on a busy machine.
    QHash<QString, QStringList> logs;
    waitFor(
        [&] {
            logs = channelLogs(folder.path());
            for (int c = 0; c < Channels; ++c)
                if (logs.value(QStringLiteral("#j%1").arg(c)).size() < 3)
                    return false;
            return true;
        },
        10000);
    for (int c = 0; c < Channels; ++c) {
        const QString name = QStringLiteral("#j%1").arg(c);
        ASSERT_NE(channelWindow(name), nullptr) << name.toStdString();
        expectJoinLogged(logs, name);
    }
    // The close comes after the last of them.
    QStringList console;
    waitFor(
        [&] {
            console = consoleLog(folder.path());
            return !console.filter(QStringLiteral("* Connection closed from ")).isEmpty();
        },
        10000);
    EXPECT_EQ(console.filter(QStringLiteral("* Connection closed from ")).size(), 1)
        << console.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(console.filter(QStringLiteral("Connection lost")).isEmpty())
        << console.join(QLatin1Char('\n')).toStdString();
}

} // namespace

// The replies to 30 joins arrive over many turns of the loop: every window
// has all its members and its join line logged, the newest comes to the front
// with its nick list, and the burst costs that one frame.
TEST(JoinBurst, WindowsPanelsAndLogsAreRightAfterTheBurst)
{
    constexpr int Channels = 30, Members = 200;
    ScriptedPeer peer;
    peer.waitForLine(QStringLiteral("USER .*"))
        .send(joinReplies(Channels, Members) + "PING :joins-done\r\n")
        .waitForLine(QStringLiteral("PONG .*joins-done"))
        .waitForLine(QStringLiteral("PRIVMSG #j29 :next"))
        .send(QByteArray(":") + Nick + "!u@h.example JOIN :#single\r\n:srv 353 " + Nick + " = #single :@op " + Nick +
              "\r\n:srv 366 " + Nick + " #single :End of NAMES list\r\n")
        .pause(60000);
    TempProgramFolder folder;
    auto prompts = std::make_shared<OneAnswerPrompter>(Prompter::No);
    auto window = startForBurst(peer, folder, prompts);
    ASSERT_TRUE(window);
    ASSERT_TRUE(peer.waitForStep(3, 60000)) << peer.failure().toStdString();
    // The PONG may come as soon as the PING is read: the joins before it are
    // handled in their turns.
    ASSERT_TRUE(waitFor([] { return receivedAllHandled(); }, 60000));

    const QString newest = QStringLiteral("#j%1").arg(Channels - 1);
    // The PONG is on its way before the windows of the joins are made.
    ASSERT_TRUE(waitFor([&] { return channelWindow(newest) != nullptr; }, 10000));
    frmChannel *front = channelWindow(newest);
    ASSERT_TRUE(waitFor([&] { return !front->Parked(); }, 10000));
    EXPECT_EQ(window->MdiArea()->activeSubWindow(), front->parentWidget());
    EXPECT_EQ(window->MdiArea()->subWindowList().size(), 2) << "the console and the newest channel";
    ASSERT_TRUE(waitFor([&] { return sharedNickList().Model().rowCount() == Members; }, 10000));
    EXPECT_EQ(sharedNickList().Caption(), newest + QStringLiteral(":%1").arg(Members));
    EXPECT_EQ(window->WindowBar()->Buttons().size(), Channels + 1);
    const auto logs = channelLogs(folder.path());
    for (int c = 0; c < Channels; ++c) {
        const QString name = QStringLiteral("#j%1").arg(c);
        frmChannel *w = channelWindow(name);
        ASSERT_NE(w, nullptr) << name.toStdString();
        EXPECT_EQ(w->Users().Count(), Members) << name.toStdString();
        EXPECT_TRUE(w->IsShown()) << name.toStdString();
        EXPECT_EQ(w->Parked(), c + 1 < Channels) << name.toStdString();
        expectJoinLogged(logs, name);
    }

    // A join on its own after the burst comes to the front once its turn
    // ends, framed and with its list.
    ASSERT_NE(front->Server(), nullptr);
    front->Server()->SendRaw(QStringLiteral("PRIVMSG #j29 :next"));
    ASSERT_TRUE(peer.waitForStep(5, 10000)) << peer.failure().toStdString();
    ASSERT_TRUE(waitFor([&] { return channelWindow(QStringLiteral("#single")) != nullptr; }, 10000));
    frmChannel *alone = channelWindow(QStringLiteral("#single"));
    ASSERT_NE(alone, nullptr);
    ASSERT_TRUE(waitFor([&] { return !alone->Parked(); }, 5000));
    EXPECT_EQ(window->MdiArea()->activeSubWindow(), alone->parentWidget());
    EXPECT_TRUE(waitFor([&] { return sharedNickList().Caption() == QStringLiteral("#single:2"); }, 5000))
        << sharedNickList().Caption().toStdString();
    EXPECT_TRUE(prompts->asked.isEmpty()) << prompts->asked.join(QLatin1Char('\n')).toStdString();
    window->QueryUnload(false);
    window.reset();
}

// While the newest channel of a burst waits for its frame, the nick list
// stays with the window in front and is not filled with channels that never
// come forward; what changed in the newest channel meanwhile (members
// joining, leaving, renamed, given a rank) is in the list once it is framed.
TEST(JoinBurst, TheNewestChannelFillsTheListWhenFramedWithWhatChangedWhileItWaited)
{
    constexpr int Channels = 4, Members = 200;
    const QByteArray changes = ":late!u@h JOIN :#j3\r\n"
                               ":m3x3!u@h PART #j3 :bye\r\n"
                               ":m3x5!u@h NICK :renamed\r\n"
                               ":srv MODE #j3 +v m3x7\r\n"
                               ":m3x9!u@h QUIT :gone\r\n";
    ScriptedPeer peer;
    peer.waitForLine(QStringLiteral("USER .*"))
        .send(joinReplies(Channels, Members) + changes + "PING :joins-done\r\n")
        .waitForLine(QStringLiteral("PONG .*joins-done"))
        .pause(60000);
    TempProgramFolder folder;
    auto prompts = std::make_shared<OneAnswerPrompter>(Prompter::No);
    auto window = startForBurst(peer, folder, prompts);
    ASSERT_TRUE(window);
    QStringList captions;
    QObject::connect(&sharedNickList(), &NickListPanel::captionChanged, window.get(),
                     [&](const QString &shown) { captions << shown; });
    ASSERT_TRUE(peer.waitForStep(2, 60000)) << peer.failure().toStdString();
    ASSERT_TRUE(waitFor([] { return receivedAllHandled(); }, 60000));

    ASSERT_TRUE(waitFor([&] { return channelWindow(QStringLiteral("#j3")) != nullptr; }, 10000));
    frmChannel *front = channelWindow(QStringLiteral("#j3"));
    ASSERT_TRUE(waitFor([&] { return !front->Parked(); }, 10000));
    const int count = Members + 1 - 2; // "late" came, m3x3 left, m3x9 quit
    ASSERT_TRUE(waitFor([&] { return sharedNickList().Caption() == QStringLiteral("#j3:%1").arg(count); }, 10000))
        << sharedNickList().Caption().toStdString();
    EXPECT_EQ(front->Users().Count(), count);
    const NickListModel &rows = sharedNickList().Model();
    EXPECT_EQ(rows.rowCount(), count);
    struct Case {
        const char *nick;
        const char *rank; // nullptr: no row
    } const cases[] = {
        {"late", ""}, {"m3x3", nullptr}, {"m3x5", nullptr}, {"renamed", ""},
        {"m3x7", "+"}, {"m3x9", nullptr}, {"m3x0", "@"}, {"m3x10", "+"},
    };
    for (const Case &c : cases) {
        const QString nick = QString::fromLatin1(c.nick);
        const int row = rows.RowOf(nick);
        if (!c.rank) {
            EXPECT_EQ(row, -1) << c.nick;
            continue;
        }
        ASSERT_GE(row, 0) << c.nick;
        EXPECT_TRUE(rows.Text(row).endsWith(nick)) << c.nick << ": " << rows.Text(row).toStdString();
        EXPECT_EQ(rows.Text(row).startsWith(QLatin1Char('@')) || rows.Text(row).startsWith(QLatin1Char('+'))
                      ? rows.Text(row).left(1)
                      : QString(),
                  QString::fromLatin1(c.rank))
            << c.nick << ": " << rows.Text(row).toStdString();
    }
    // No other channel of the burst took the list on its way.
    for (const QString &shown : captions)
        EXPECT_FALSE(shown.startsWith(QStringLiteral("#j")) && !shown.startsWith(QStringLiteral("#j3:")))
            << shown.toStdString();
    window->QueryUnload(false);
    window.reset();
}

// The server closes the connection in the middle of a burst of joins: the
// window of every join that arrived stays, the newest comes to the front,
// every join line is in its log, and the close is handled once, as the
// server's close.
TEST(JoinBurst, AConnectionClosedHalfWayKeepsWhatArrived)
{
    expectJoinsKeptThroughACloseHalfWay();
}

// The close is seen while most of the burst still waits for a later turn.
// Each waiting join asks for its channel's modes on a connection the server
// already closed: that must not end the connection a second time, before the
// joins after it (lost) and the log lines of its own (dropped).
TEST(JoinBurst, JoinsWaitingForATurnAtTheCloseAreAllHandledBeforeIt)
{
    const OnePieceATurn pieces;
    expectJoinsKeptThroughACloseHalfWay();
}

namespace {

// After the joinReplies of one channel (#j0, members m0x0..m0x59): private
// messages from `queries` nicks (a query window each), then in #j0 q5 joins,
// 20 members quit, 20 change their nicks, q5 (whose query is open) changes
// its nick and q7 (in no channel) quits.
QByteArray windowBurst(int queries)
{
    QByteArray out;
    for (int i = 0; i < queries; ++i)
        out += ":q" + QByteArray::number(i) + "!u@h.example PRIVMSG " + Nick + " :hello " + QByteArray::number(i) +
               "\r\n";
    out += ":q5!u@h.example JOIN :#j0\r\n";
    for (int i = 0; i < 20; ++i)
        out += ":m0x" + QByteArray::number(i) + "!u@h.example QUIT :bye " + QByteArray::number(i) + "\r\n";
    for (int i = 20; i < 40; ++i)
        out += ":m0x" + QByteArray::number(i) + "!u@h.example NICK :n" + QByteArray::number(i) + "\r\n";
    out += ":q5!u@h.example NICK :qq5\r\n:q7!u@h.example QUIT :query gone\r\n";
    return out;
}

// The quit and nick lines of #j0's log, in order, as windowBurst sends them.
QStringList expectedChannelEvents()
{
    QStringList out;
    for (int i = 0; i < 20; ++i)
        out << QStringLiteral("* m0x%1 (u@h.example) Quit (bye %1)").arg(i);
    for (int i = 20; i < 40; ++i)
        out << QStringLiteral("* m0x%1 is now known as n%1").arg(i);
    out << QStringLiteral("* q5 is now known as qq5");
    return out;
}

QStringList loggedChannelEvents(const QString &folder)
{
    QStringList out;
    for (const QString &line : channelLogs(folder).value(QStringLiteral("#j0")))
        if (line.contains(QLatin1String(" Quit (")) || line.contains(QLatin1String(" is now known as ")))
            out << line.mid(line.indexOf(QLatin1String("* ")));
    return out;
}

// The query windows of the channel's connection, by nick, in order.
QStringList queryNicks(frmChannel *channel)
{
    QStringList out;
    for (ChildWindow *w : OpenWindows().WindowsOf(channel->Server()->CollectionKey(), WindowKind::Query))
        out << w->Facts().name;
    return out;
}

QStringList expectedQueryNicks(int queries)
{
    QStringList out;
    for (int i = 0; i < queries; ++i)
        out << (i == 5 ? QStringLiteral("qq5") : QStringLiteral("q%1").arg(i));
    return out;
}

} // namespace

// A burst that opens many query windows and then quits and renames members
// is handled over many turns (a piece of the received bytes each): every
// window is there in the order its first message came, the quits and nick
// changes reach the channel and its log in order, and the renamed query
// moves to its new nick.
TEST(WindowBurst, QueriesQuitsAndNickChangesArriveWholeAndInOrderAcrossTurns)
{
    constexpr int Queries = 120;
    const OnePieceATurn pieces;
    ScriptedPeer peer;
    peer.waitForLine(QStringLiteral("USER .*"))
        .send(joinReplies(1, 61) + windowBurst(Queries) + "PING :burst-done\r\n")
        .waitForLine(QStringLiteral("PONG .*burst-done"))
        .pause(60000);
    TempProgramFolder folder;
    auto prompts = std::make_shared<OneAnswerPrompter>(Prompter::No);
    auto window = startForBurst(peer, folder, prompts);
    ASSERT_TRUE(window);
    ASSERT_TRUE(peer.waitForStep(3, 120000)) << peer.failure().toStdString();
    ASSERT_TRUE(waitFor([] { return receivedAllHandled(); }, 120000));

    frmChannel *channel = channelWindow(QStringLiteral("#j0"));
    ASSERT_NE(channel, nullptr);
    EXPECT_EQ(queryNicks(channel), expectedQueryNicks(Queries));
    const int key = channel->Server()->CollectionKey();
    EXPECT_TRUE(WindowExists(WindowKey::Query(key, QStringLiteral("qq5"))));
    EXPECT_FALSE(WindowExists(WindowKey::Query(key, QStringLiteral("q5"))));

    // 60 members and the own nick, q5 came, 20 quit.
    EXPECT_EQ(channel->Users().Count(), 61 + 1 - 20);
    for (int i = 0; i < 40; ++i) {
        EXPECT_FALSE(channel->Users().ItemExists(QStringLiteral("m0x%1").arg(i))) << i;
        EXPECT_EQ(channel->Users().ItemExists(QStringLiteral("n%1").arg(i)), i >= 20) << i;
    }
    EXPECT_TRUE(channel->Users().ItemExists(QStringLiteral("qq5")));
    EXPECT_EQ(MemberIndex::Instance().Holders(u"n20"), QList<QObject *>{channel});
    EXPECT_EQ(MemberIndex::Instance().Holders(u"m0x0"), QList<QObject *>{});
    EXPECT_EQ(loggedChannelEvents(folder.path()), expectedChannelEvents());
    EXPECT_TRUE(prompts->asked.isEmpty()) << prompts->asked.join(QLatin1Char('\n')).toStdString();
    window->QueryUnload(false);
    window.reset();
}

// The server closes the connection right after the burst: what arrived
// before the close is handled before it, whatever a turn had left for later.
TEST(WindowBurst, ACloseAfterTheBurstComesAfterEveryLineBeforeIt)
{
    constexpr int Queries = 120;
    const OnePieceATurn pieces;
    ScriptedPeer peer;
    peer.waitForLine(QStringLiteral("USER .*")).send(joinReplies(1, 61) + windowBurst(Queries)).close();
    ASSERT_TRUE(peer.listen());
    TempProgramFolder folder;
    auto prompts = std::make_shared<OneAnswerPrompter>(Prompter::No);
    auto window = startProgram(folder, peer.port(), prompts, QByteArray());
    ASSERT_TRUE(window);
    ASSERT_TRUE(peer.waitFinished(60000)) << peer.failure().toStdString();

    // The lines wait their turns after the peer is gone.
    frmChannel *channel = nullptr;
    ASSERT_TRUE(waitFor([&] { return (channel = channelWindow(QStringLiteral("#j0"))) != nullptr; }, 60000));
    QStringList lines;
    ASSERT_TRUE(waitFor(
        [&] {
            lines = channelLogs(folder.path()).value(QStringLiteral("#j0"));
            return !lines.filter(QStringLiteral("* Connection closed")).isEmpty();
        },
        60000))
        << lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(loggedChannelEvents(folder.path()), expectedChannelEvents());
    EXPECT_TRUE(lines.last().contains(QLatin1String("* Connection closed"))) << lines.last().toStdString();
    EXPECT_EQ(queryNicks(channel), expectedQueryNicks(Queries));
    window->QueryUnload(false);
    window.reset();
}
