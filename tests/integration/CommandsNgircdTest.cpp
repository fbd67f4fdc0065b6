// Commands against a real ngircd: /server opens a connection under the
// smallest free key and registers; the commands of the main road then reach
// a second client (a raw socket) as that client sees them. The server paces
// a client that sends many commands, so the run takes some seconds.
#include <QTcpSocket>
#include <gtest/gtest.h>

#include "commands/CommandFixture.h"
#include "commands/Interpreter.h"
#include "connection/clsServer.h"
#include "connection/colServerList.h"
#include "core/OpenWindows.h"
#include "core/Program.h"
#include "servers/colServerSetting.h"
#include "support/IrcServerFixture.h"
#include "support/TempProgramFolder.h"
#include "support/WaitFor.h"

namespace {

// A second user on a raw socket.
struct Watcher {
    QTcpSocket socket;
    QByteArray buffer;
    QList<QByteArray> lines;

    void pump()
    {
        buffer += socket.readAll();
        qsizetype end;
        while ((end = buffer.indexOf('\n')) >= 0) {
            QByteArray line = buffer.left(end);
            buffer.remove(0, end + 1);
            if (line.endsWith('\r'))
                line.chop(1);
            lines.append(line);
        }
    }
    // Waits for a line holding every part; returns it (empty after the time).
    QByteArray waitLine(std::initializer_list<QByteArray> parts, int ms = 8000)
    {
        QByteArray found;
        ::waitFor(
            [&] {
                pump();
                for (qsizetype i = 0; i < lines.size(); ++i) {
                    bool all = true;
                    for (const QByteArray &p : parts)
                        all = all && lines[i].contains(p);
                    if (all) {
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
    void send(const QByteArray &line) { socket.write(line + "\r\n"); }
    QByteArray dump() const { return lines.join('\n'); }
};

class CommandsNgircd : public ::testing::Test {
protected:
    void SetUp() override
    {
        Program &p = program();
        p.MainIniPath = folder.file(QStringLiteral("velmora.ini"));
        p.Connections = std::make_shared<colServerList>();
        p.FavoriteServers = std::make_shared<colServerSetting>();
        p.OpenWindows = std::make_shared<WindowRegistry>();
        p.OpenWindows->Add(WindowKey::Console(), &console);
        p.ActiveWindow = &console;
        windows = std::make_shared<FakeWindows>();
        Interpreter::Services services;
        services.windows = windows;
        InstallCommandInterpreter(services);
        server.setServerName(QStringLiteral("irc.cmd.test"));
        ASSERT_TRUE(server.start());
    }
    void TearDown() override
    {
        Program &p = program();
        p.Commands.reset();
        p.Connections.reset();
        p.OpenWindows.reset();
    }

    void run(const QString &line, int key) { ::ParseCommands(line, key); }

    TempProgramFolder folder;
    FakeConsole console;
    std::shared_ptr<FakeWindows> windows;
    IrcServerFixture server;
};

TEST_F(CommandsNgircd, MainRoadCommandsReachAnotherClient)
{
    // Keys 1 and 3 are taken: /server takes 2.
    program().Connections->Add(1);
    program().Connections->Add(3);
    run(QStringLiteral("/server 127.0.0.1 ") + QString::number(server.port()), 0);
    clsServer *me = program().Connections->Server(2);
    ASSERT_TRUE(me);
    EXPECT_EQ(program().CurrentServerKey, 2);
    QByteArray received;
    QObject::connect(me, &clsServer::DataReceived, &console, [&](const QByteArray &b) { received += b; });
    ASSERT_TRUE(waitFor([&] { return me->ConnectedState() == 3; }, 10000)) << received.toStdString();
    me->setIdentPort(0);

    Watcher w;
    w.socket.connectToHost(server.host(), server.port());
    ASSERT_TRUE(waitFor([&] { return w.socket.state() == QAbstractSocket::ConnectedState; }, 5000));
    w.send("NICK watcher");
    w.send("USER w 0 * :Watcher");
    ASSERT_FALSE(w.waitLine({" 001 "}).isEmpty()) << w.dump().toStdString();

    run(QStringLiteral("/join #room"), 2);
    ASSERT_TRUE(waitFor([&] { return received.contains(" 366 "); }, 8000)) << received.toStdString();
    run(QStringLiteral("/invite watcher #room"), 2);
    EXPECT_FALSE(w.waitLine({"INVITE watcher", "#room"}).isEmpty()) << w.dump().toStdString();
    w.send("JOIN #room");
    ASSERT_FALSE(w.waitLine({" 366 "}).isEmpty()) << w.dump().toStdString();

    FakeWindow room(WindowKind::Channel, 2, QStringLiteral("#room"));
    program().OpenWindows->Add(WindowKey::Channel(2, QStringLiteral("#room")), &room);
    program().ActiveWindow = &room;

    run(QStringLiteral("/topic a new topic"), 2);
    EXPECT_FALSE(w.waitLine({"TOPIC #room :a new topic"}).isEmpty()) << w.dump().toStdString();
    run(QStringLiteral("/mode #room +m"), 2);
    EXPECT_FALSE(w.waitLine({"MODE #room +m"}).isEmpty()) << w.dump().toStdString();
    run(QStringLiteral("/msg #room hello  there"), 2);
    EXPECT_FALSE(w.waitLine({":VelGuest!", "PRIVMSG #room :hello  there"}).isEmpty()) << w.dump().toStdString();
    run(QStringLiteral("/me waves"), 2);
    EXPECT_FALSE(w.waitLine({"PRIVMSG #room :\x01" "ACTION waves\x01"}).isEmpty()) << w.dump().toStdString();
    run(QStringLiteral("/notice watcher psst"), 2);
    EXPECT_FALSE(w.waitLine({"NOTICE watcher :psst"}).isEmpty()) << w.dump().toStdString();
    run(QStringLiteral("/ctcp watcher VERSION"), 2);
    EXPECT_FALSE(w.waitLine({"PRIVMSG watcher :\x01VERSION\x01"}).isEmpty()) << w.dump().toStdString();
    run(QStringLiteral("/kick watcher out you go"), 2);
    EXPECT_FALSE(w.waitLine({"KICK #room watcher :out you go"}).isEmpty()) << w.dump().toStdString();

    w.send("JOIN #room");
    ASSERT_FALSE(w.waitLine({" 366 "}).isEmpty()) << w.dump().toStdString();
    run(QStringLiteral("/hop"), 2);
    EXPECT_FALSE(w.waitLine({":VelGuest!", "PART #room"}).isEmpty()) << w.dump().toStdString();
    EXPECT_FALSE(w.waitLine({":VelGuest!", "JOIN"}).isEmpty()) << w.dump().toStdString();
    EXPECT_EQ(room.clearedUsers, 1);

    run(QStringLiteral("/nick velnew"), 2);
    EXPECT_FALSE(w.waitLine({":VelGuest!", "NICK", "velnew"}).isEmpty()) << w.dump().toStdString();
    run(QStringLiteral("/part #room gone now"), 2);
    EXPECT_FALSE(w.waitLine({":velnew!", "PART #room", "gone now"}).isEmpty()) << w.dump().toStdString();
    EXPECT_TRUE(room.closed);

    run(QStringLiteral("/join #room"), 2);
    EXPECT_FALSE(w.waitLine({":velnew!", "JOIN"}).isEmpty()) << w.dump().toStdString();
    run(QStringLiteral("/quit see you"), 2);
    EXPECT_FALSE(w.waitLine({":velnew!", "QUIT", "see you"}).isEmpty()) << w.dump().toStdString();
    EXPECT_TRUE(me->StopReconnect());
}

} // namespace
