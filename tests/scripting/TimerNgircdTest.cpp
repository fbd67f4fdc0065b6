// User timers against a real ngircd: a timer made on a registered connection
// goes through the connection and its handler into the connection's timer
// list; every tick runs its command through the command interpreter, and a
// second client counts what arrives.
#include <QTcpSocket>
#include <algorithm>
#include <gtest/gtest.h>

#include "commands/Interpreter.h"
#include "connection/server/clsServer.h"
#include "connection/server/colServerList.h"
#include "core/OpenWindows.h"
#include "core/Program.h"
#include "core/Services.h"
#include "handlers/clsServerHandler.h"
#include "scripting/IdentifierEngine.h"
#include "servers/colServerSetting.h"
#include "support/IrcServerFixture.h"
#include "support/RawIrcClient.h"
#include "support/TempProgramFolder.h"
#include "support/TextConsole.h"
#include "support/WaitFor.h"

namespace {

// The texts of the private messages the watcher has received.
QList<QByteArray> messagesTo(RawIrcClient &w)
{
    w.pump();
    QList<QByteArray> texts;
    for (const QByteArray &l : w.lines())
        if (l.contains(" PRIVMSG watcher :"))
            texts.append(l.mid(l.indexOf(" :") + 2));
    return texts;
}

class TimerNgircd : public ::testing::Test {
protected:
    void SetUp() override
    {
        Program &p = program();
        p.MainIniPath = folder.file(QStringLiteral("velmora.ini"));
        p.ChannelIniPath = folder.file(QStringLiteral("channel.ini"));
        p.Connections = std::make_shared<colServerList>();
        InstallServerHandlers(*p.Connections);
        p.FavoriteServers = std::make_shared<colServerSetting>();
        p.OpenWindows = std::make_shared<WindowRegistry>();
        p.OpenWindows->Add(WindowKey::Console(), &console);
        p.ActiveWindow = &console;
        InstallIdentifiers();
        InstallCommandInterpreter({});
        ASSERT_TRUE(server.start());
    }
    void TearDown() override
    {
        Program &p = program();
        p.Commands.reset();
        p.Connections.reset();
        p.Identifiers.reset();
        p.MakeUserTimerList = nullptr;
        p.OpenWindows.reset();
    }
    QString eval(const QString &text) { return ParseIdentifiersCopy(text, key); }
    // A /server connection to the test's server, registered.
    clsServer *connectToServer()
    {
        ::ParseCommands(QStringLiteral("/server 127.0.0.1 ") + QString::number(server.port()), 0);
        key = program().CurrentServerKey;
        clsServer *me = program().Connections->Server(qint16(key));
        EXPECT_TRUE(me);
        if (me) {
            EXPECT_TRUE(waitFor([&] { return me->ConnectedState() == 3; }, 10000))
                << console.lines.join('\n').toStdString();
        }
        return me;
    }

    TempProgramFolder folder;
    TextConsole console;
    IrcServerFixture server;
    int key = 0;
};

} // namespace

TEST_F(TimerNgircd, TimedCommandsReachAnotherClientAndTheTimerLeavesWhenDone)
{
    clsServer *me = connectToServer();
    ASSERT_TRUE(me && me->ConnectedState() == 3);

    RawIrcClient w;
    ASSERT_TRUE(w.registers(server.host(), server.port(), "watcher"));

    // "//" expands at every tick; the stored command keeps its identifiers.
    me->CreateTimer(QStringLiteral("greet"), 3, 1, QStringLiteral("//msg watcher tick $timer(greet).reps of $timers"));
    me->CreateTimer(QStringLiteral("forever"), 0, 1, QStringLiteral("/msg watcher two  blanks"));
    EXPECT_EQ(eval(QStringLiteral("$timers $timer(1).command")),
              QStringLiteral("2 //msg watcher tick $timer(greet).reps of $timers"));

    ASSERT_TRUE(waitFor([&] { return messagesTo(w).count("tick 3 of 2") >= 3; }, 8000))
        << w.dump().toStdString();
    // The third run ended the timer: it left the list through the connection.
    ASSERT_TRUE(waitFor([&] { return eval(QStringLiteral("$timers")) == QLatin1String("1"); }, 3000));
    EXPECT_EQ(eval(QStringLiteral("$timer(1)")), QStringLiteral("forever"));
    // The command keeps its own blanks.
    const QList<QByteArray> texts = messagesTo(w);
    EXPECT_TRUE(std::any_of(texts.cbegin(), texts.cend(), [](const QByteArray &m) { return m.endsWith("two  blanks"); }))
        << w.dump().toStdString();

    me->RemoveTimer(QStringLiteral("FOREVER"));
    EXPECT_EQ(eval(QStringLiteral("$timers")), QStringLiteral("0"));
    // A tick sent just before the removal may still be on its way (the
    // server paces the lines): a marker sent now arrives after it.
    me->SendRaw(QStringLiteral("PRIVMSG watcher :marker"));
    ASSERT_TRUE(waitFor([&] { return messagesTo(w).contains("marker"); }, 8000));
    const qsizetype seen = messagesTo(w).size();
    waitFor([&] { w.pump(); return false; }, 1500);
    EXPECT_EQ(messagesTo(w).size(), seen) << "no tick after the timer was switched off";
    EXPECT_EQ(messagesTo(w).count("tick 3 of 2"), 3);
}

TEST_F(TimerNgircd, ATimerMadeFromNetworkTextKeepsItsRestrictions)
{
    clsServer *me = connectToServer();
    ASSERT_TRUE(me && me->ConnectedState() == 3);
    RawIrcClient w;
    ASSERT_TRUE(w.registers(server.host(), server.port(), "watcher"));

    // A popup line built from a nick or a message: its timers run under the
    // same rules at every tick.
    CommandContext network;
    network.networkText = true;
    ::ParseCommands(QStringLiteral("/timer net 1 1 //msg watcher net $me"), key, network);
    ::ParseCommands(QStringLiteral("/timer runner 1 1 /run touch-me"), key, network);
    // The same command typed by the user expands.
    ::ParseCommands(QStringLiteral("/timer typed 1 1 //msg watcher typed $me"), key, CommandContext());

    ASSERT_TRUE(waitFor([&] { return messagesTo(w).size() >= 2; }, 8000)) << w.dump().toStdString();
    const QList<QByteArray> texts = messagesTo(w);
    EXPECT_TRUE(texts.contains("net $me")) << w.dump().toStdString();
    EXPECT_TRUE(texts.contains("typed " + me->ServerSetting(9).toUtf8())) << w.dump().toStdString();
    ASSERT_TRUE(waitFor([&] { return console.lines.join('\n').contains("* Refused: /run"); }, 3000))
        << console.lines.join('\n').toStdString();
}
