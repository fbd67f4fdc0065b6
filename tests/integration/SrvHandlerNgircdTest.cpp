// The server and private handlers against a real ngircd: a favourite with
// auto-perform, a keyed auto-join and +i registers; another client (a raw
// socket) sends private messages, an action, a notice and CTCP requests,
// changes nick and quits; the server's PING is answered; the server goes
// away and every window hears of it.
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTcpSocket>
#include <cstdio>
#include <functional>
#include <gtest/gtest.h>
#include <utility>

#include "commands/Interpreter.h"
#include "connection/server/clsServer.h"
#include "connection/server/colServerList.h"
#include "core/ChatView.h"
#include "core/ChildWindow.h"
#include "core/OpenWindows.h"
#include "core/Program.h"
#include "core/Services.h"
#include "handlers/clsServerHandler.h"
#include "servers/colServerSetting.h"
#include "support/IrcServerFixture.h"
#include "support/TempProgramFolder.h"
#include "support/WaitFor.h"
#include "windows/colUserList.h"
#include "windows/frmChannel.h"
#include "windows/frmQuery.h"

namespace {

class LineConsole : public QObject, public ChildWindow {
public:
    WindowKind Kind() const override { return WindowKind::Console; }
    QObject *Object() override { return this; }
    int EventTrigger() const override { return 0; }
    void setEventTrigger(int) override {}
    void AddTextForConnection(const QString &text, int, int) override { lines << text; }
    bool has(const QString &part) const { return !lines.filter(part).isEmpty(); }
    QStringList lines;
};

// Another user on a raw socket.
struct Peer {
    QTcpSocket socket;
    QByteArray buffer;
    QList<QByteArray> lines;

    void send(const QByteArray &line) { socket.write(line + "\r\n"); }
    QByteArray waitLine(const QByteArray &part, int ms = 8000)
    {
        QByteArray found;
        waitFor(
            [&] {
                buffer += socket.readAll();
                qsizetype end;
                while ((end = buffer.indexOf('\n')) >= 0) {
                    lines.append(buffer.left(end).trimmed());
                    buffer.remove(0, end + 1);
                }
                for (qsizetype i = 0; i < lines.size(); ++i) {
                    if (lines[i].contains(part)) {
                        found = lines[i];
                        lines = lines.mid(i + 1);
                        return true;
                    }
                }
                return false;
            },
            ms);
        return found;
    }
};

// The program of a test here: its files in the folder, the registries, the
// server handlers and the command interpreter.
Program &useProgram(const TempProgramFolder &folder)
{
    Program &p = program();
    p.MainIniPath = folder.file(QStringLiteral("velmora.ini"));
    p.ServersIniPath = folder.file(QStringLiteral("servers.ini"));
    p.OpenWindows = std::make_shared<WindowRegistry>();
    p.Connections = std::make_shared<colServerList>();
    p.FavoriteServers = std::make_shared<colServerSetting>();
    InstallServerHandlers(*p.Connections);
    InstallCommandInterpreter();
    return p;
}

// Closes every window the test's connection opened, then the connections.
void releaseProgram(const ChildWindow *console)
{
    Program &p = program();
    for (ChildWindow *w : p.OpenWindows->Windows())
        if (w != console)
            delete w->Object();
    p.Connections.reset();
    p.Commands.reset();
    p.OpenWindows.reset();
}

QString lastLine(frmQuery *q)
{
    return q ? q->ChatView()->toPlainText().section(QLatin1Char('\n'), -1) : QString();
}

} // namespace

TEST(SrvHandlerNgircd, RegistrationPrivateTrafficCtcpNickQuitAndClose)
{
    TempProgramFolder folder;
    Program &p = useProgram(folder);
    LineConsole console;
    p.OpenWindows->Add(WindowKey::Console(), &console);
    p.Settings.ShowPingPong = true;
    p.Settings.CTCPNoticeCurrent = false;

    IrcServerFixture ircd;
    ircd.addConfigLines(QStringLiteral("Limits"), {QStringLiteral("PingTimeout = 1"), QStringLiteral("PongTimeout = 3")});
    ASSERT_TRUE(ircd.start());

    // Another user holds #keyed with a key: only a JOIN with it gets in.
    Peer bob;
    bob.socket.connectToHost(ircd.host(), ircd.port());
    ASSERT_TRUE(waitFor([&] { return bob.socket.state() == QAbstractSocket::ConnectedState; }, 5000));
    bob.send("NICK bob");
    bob.send("USER bob 0 * :Bob");
    ASSERT_FALSE(bob.waitLine(" 001 ").isEmpty());
    bob.send("JOIN #keyed");
    ASSERT_FALSE(bob.waitLine(" 366 ").isEmpty());
    bob.send("MODE #keyed +k sekrit");
    ASSERT_FALSE(bob.waitLine("MODE #keyed +k").isEmpty());

    auto entry = p.FavoriteServers->Add(0);
    entry->setNick_Name(QStringLiteral("velma"));
    entry->setSetModeI(true);
    entry->setEnableAutoPerform(true);
    entry->setAutoPerformListItem(0, QStringLiteral("/join #perform"));
    entry->setAutoPerformListItem(1, QStringLiteral(";/join #skipped"));
    entry->setEnableAutoJoin(true);
    entry->setAutoJoinListItem(0, QStringLiteral("#keyed:sekrit"));
    entry->setAutoJoinListEnabled(0, true);

    auto *handler = static_cast<clsServerHandler *>(p.Connections->Add(1).get());
    clsServer &s = *handler->Server();
    handler->AddServerDetails(QStringLiteral("127.0.0.1"), ircd.port(), QStringLiteral("velma"), QStringLiteral("velma"),
                              QStringLiteral("Velma"), QStringLiteral("velma_"), QStringLiteral("velma_away"),
                              QStringLiteral("bye"), QString());
    s.setIdentPort(0);
    s.setListIndex(1);
    s.SetConnectedState(true);

    // Registered: +i set, the perform line and the keyed auto-join joined.
    ASSERT_TRUE(waitFor([&] { return handler->ChannelWindow(QStringLiteral("#keyed")) &&
                                     handler->ChannelWindow(QStringLiteral("#perform")); },
                        10000))
        << console.lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(handler->ChannelWindow(QStringLiteral("#skipped")));
    EXPECT_TRUE(waitFor([&] { return s.ServerSetting(17).contains(QLatin1Char('i')); }, 5000));

    // A private message opens a query; an action and a notice follow.
    bob.send("PRIVMSG velma :hello velma");
    ASSERT_TRUE(waitFor([&] { return handler->QueryWindow(QStringLiteral("bob")); }, 5000));
    frmQuery *q = handler->QueryWindow(QStringLiteral("bob"));
    EXPECT_TRUE(waitFor([&] { return lastLine(q).endsWith(QStringLiteral("<bob> hello velma")); }, 3000));
    bob.send("PRIVMSG velma :\x01" "ACTION waves\x01");
    EXPECT_TRUE(waitFor([&] { return lastLine(q).endsWith(QStringLiteral("* bob waves")); }, 3000));
    bob.send("NOTICE velma :a private note");
    EXPECT_TRUE(waitFor([&] { return console.has(QStringLiteral("--bob-- a private note")); }, 3000));

    // CTCP requests are answered.
    bob.send("PRIVMSG velma :\x01VERSION\x01");
    EXPECT_FALSE(bob.waitLine("NOTICE bob :\x01VERSION Velmora Version 5.50 Build 010905\x01").isEmpty());
    bob.send("PRIVMSG velma :\x01PING 12345 six\x01");
    EXPECT_FALSE(bob.waitLine("NOTICE bob :\x01PING 12345 six\x01").isEmpty());
    bob.send("PRIVMSG velma :\x01TIME\x01");
    const QByteArray time = bob.waitLine("NOTICE bob :\x01TIME ");
    EXPECT_TRUE(QRegularExpression(QStringLiteral("TIME \\d\\d-\\d\\d-\\d{4} \\d\\d:\\d\\d:\\d\\d\\x01$"))
                    .match(QString::fromLatin1(time))
                    .hasMatch())
        << time.toStdString();
    EXPECT_TRUE(console.has(QStringLiteral("[bob] VERSION")));

    // The lag probe goes round through the server.
    handler->ServerLagTimer_timer();
    EXPECT_TRUE(waitFor([&] { return s.ServerSetting(18).startsWith(QStringLiteral(" { Lag ")); }, 5000));

    // A nick change re-keys the query; a quit reaches the channel.
    bob.send("NICK robert");
    EXPECT_TRUE(waitFor([&] { return handler->QueryWindow(QStringLiteral("robert")) == q; }, 5000));
    EXPECT_FALSE(handler->QueryWindow(QStringLiteral("bob")));
    frmChannel *keyed = handler->ChannelWindow(QStringLiteral("#keyed"));
    ASSERT_TRUE(keyed);
    EXPECT_TRUE(keyed->Users().ItemExists(QStringLiteral("robert")));
    p.Settings.ChannelQuit = true;
    bob.send("QUIT :see you");
    EXPECT_TRUE(waitFor([&] { return keyed->ChatView()->toPlainText().contains(QStringLiteral("* robert (")); }, 5000));
    EXPECT_FALSE(keyed->Users().ItemExists(QStringLiteral("robert")));

    // The server's PING is answered (the connection stays up past the
    // server's pong time-out) and shown on request.
    EXPECT_TRUE(waitFor([&] { return console.has(QStringLiteral("Ping? Pong!")); }, 10000));

    // The server goes away: every window of the connection says so.
    s.setStopReconnect(true);
    ircd.stop();
    EXPECT_TRUE(waitFor([&] { return console.has(QStringLiteral("* Connection closed from ")); }, 8000));
    EXPECT_TRUE(lastLine(q).contains(QStringLiteral("* Connection closed from ")));
    EXPECT_TRUE(keyed->ChatView()->toPlainText().contains(QStringLiteral("* Connection closed from ")));
    EXPECT_EQ(keyed->Users().Count(), 0);

    releaseProgram(&console);
}

TEST(SrvHandlerNgircd, MessageToAMissingNickIsAnsweredInItsQueryWindowAndLog)
{
    TempProgramFolder folder;
    QDir().mkpath(folder.file(QStringLiteral("logs")));
    Program &p = useProgram(folder);
    LineConsole console;
    p.OpenWindows->Add(WindowKey::Console(), &console);
    p.Settings.QueryLog = true;

    IrcServerFixture ircd;
    ASSERT_TRUE(ircd.start());
    p.FavoriteServers->Add(0)->setNick_Name(QStringLiteral("velma"));
    auto *handler = static_cast<clsServerHandler *>(p.Connections->Add(1).get());
    clsServer &s = *handler->Server();
    handler->AddServerDetails(QStringLiteral("127.0.0.1"), ircd.port(), QStringLiteral("velma"), QStringLiteral("velma"),
                              QStringLiteral("Velma"), QStringLiteral("velma_"), QStringLiteral("velma_away"),
                              QStringLiteral("bye"), QString());
    s.setIdentPort(0);
    s.setListIndex(1);
    s.SetConnectedState(true);
    ASSERT_TRUE(waitFor([&] { return s.ConnectedState() == 3; }, 15000)) << console.lines.join(u'\n').toStdString();

    // /query ghost, then /msg ghost hello: the server's 401 reaches the
    // console and the query window, and the window's log.
    ParseCommands(QStringLiteral("/query ghost"), 1);
    frmQuery *ghost = handler->QueryWindow(QStringLiteral("ghost"));
    ASSERT_TRUE(ghost);
    ParseCommands(QStringLiteral("/msg ghost hello"), 1);
    ASSERT_TRUE(waitFor([&] { return console.has(QStringLiteral("* ghost :No such nick")); }, 8000))
        << console.lines.join(u'\n').toStdString();
    const QString shown = ghost->ChatView()->toPlainText();
    EXPECT_TRUE(shown.section(u'\n', -1).contains(QStringLiteral("* ghost :No such nick"))) << shown.toStdString();

    ghost->ChatView()->Log()->Close();
    bool logged = false;
    QDirIterator it(folder.file(QStringLiteral("logs")), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile f(it.next());
        if (f.open(QIODevice::ReadOnly) && f.readAll().contains("* ghost :No such nick"))
            logged = true;
    }
    EXPECT_TRUE(logged);

    s.setStopReconnect(true);
    releaseProgram(&console);
}

// ngircd answers one command a second after registration: a JOIN sent after
// MODE +i would wait behind it. The JOIN goes first, so the client is in
// its auto-join channel well inside that second, and +i still gets set.
TEST(SrvHandlerNgircd, AutoJoinIsNotHeldBackByModePlusI)
{
    TempProgramFolder folder;
    Program &p = useProgram(folder);
    QElapsedTimer clock;
    qint64 welcomeAt = -1;
    struct WelcomeConsole : LineConsole {
        std::function<void()> onWelcome;
        const QElapsedTimer *since = nullptr;
        void AddTextForConnection(const QString &text, int c, int k) override
        {
            LineConsole::AddTextForConnection(QString::number(since->elapsed()) + QStringLiteral(" ") + text, c, k);
            if (onWelcome && text.contains(QStringLiteral("Welcome")))
                std::exchange(onWelcome, nullptr)();
        }
    } console;
    console.since = &clock;
    console.onWelcome = [&] { welcomeAt = clock.elapsed(); };
    p.OpenWindows->Add(WindowKey::Console(), &console);

    IrcServerFixture ircd;
    ircd.setMotd(QStringLiteral("welcome"));
    ASSERT_TRUE(ircd.start());
    auto entry = p.FavoriteServers->Add(0);
    entry->setNick_Name(QStringLiteral("quick"));
    entry->setSetModeI(true);
    entry->setEnableAutoJoin(true);
    entry->setAutoJoinListItem(0, QStringLiteral("#first"));
    entry->setAutoJoinListEnabled(0, true);
    auto *handler = static_cast<clsServerHandler *>(p.Connections->Add(1).get());
    clsServer &s = *handler->Server();
    handler->AddServerDetails(QStringLiteral("127.0.0.1"), ircd.port(), QStringLiteral("quick"), QStringLiteral("quick"),
                              QStringLiteral("Quick"), QStringLiteral("quick_"), QStringLiteral("quick_away"),
                              QStringLiteral("bye"), QString());
    s.setIdentPort(0);
    s.setListIndex(1);
    clock.start();
    s.SetConnectedState(true);

    const auto joined = [&] {
        frmChannel *c = handler->ChannelWindow(QStringLiteral("#first"));
        return c && c->Users().ItemExists(QStringLiteral("quick"));
    };
    ASSERT_TRUE(waitFor(joined, 15000)) << console.lines.join(u'\n').toStdString();
    const qint64 inAt = clock.elapsed();
    ASSERT_GE(welcomeAt, 0) << console.lines.join(u'\n').toStdString();
    // ngircd answers the first command after registration about a second
    // later whatever the client does; a JOIN behind MODE +i waited one more.
    const qint64 took = inAt - welcomeAt;
    std::printf("welcome to in #first: %lld ms (quiet figure about 1,100 ms, of which the server's wait is 1,000; "
                "bound 1,500 ms; behind MODE +i it was over 2,000)\n",
                static_cast<long long>(took));
    EXPECT_LT(took, 1500) << console.lines.join(u'\n').toStdString();
    ASSERT_TRUE(waitFor([&] { return s.ServerSetting(17).contains(QLatin1Char('i')); }, 8000));
    // The server took the JOIN first: its answer came before the mode's.
    const auto lineOf = [&](const char *part) {
        for (qsizetype i = 0; i < console.lines.size(); ++i)
            if (console.lines.at(i).contains(QLatin1String(part)))
                return i;
        return qsizetype(-1);
    };
    EXPECT_GE(lineOf("Your mode is now +i"), 0);
    EXPECT_LT(lineOf("You join channel #first"), lineOf("Your mode is now +i")) << console.lines.join(u'\n').toStdString();

    s.setStopReconnect(true);
    releaseProgram(&console);
}
