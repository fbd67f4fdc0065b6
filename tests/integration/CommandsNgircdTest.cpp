// Commands against a real ngircd: /server opens a connection under the
// smallest free key and registers; the commands of the main road then reach
// a second client (a raw socket) as that client sees them. The server paces
// a client that sends many commands, so the run takes some seconds.
#include <QElapsedTimer>
#include <QTcpSocket>
#include <gtest/gtest.h>

#include "commands/CommandFixture.h"
#include "commands/Interpreter.h"
#include "connection/server/clsServer.h"
#include "connection/server/colServerList.h"
#include "core/OpenWindows.h"
#include "core/Program.h"
#include "servers/colServerSetting.h"
#include "support/IrcServerFixture.h"
#include "support/RawIrcClient.h"
#include "support/TempProgramFolder.h"
#include "support/WaitFor.h"
#include "support/TimeBound.h"

namespace {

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

    // /server to the fixture's ngircd as the first connection, with what the
    // server sends collected in `received`; null when it did not register.
    clsServer *registered(QByteArray &received)
    {
        run(QStringLiteral("/server 127.0.0.1 ") + QString::number(server.port()), 0);
        clsServer *me = program().Connections->Server(1);
        if (!me) {
            ADD_FAILURE() << "no connection under key 1";
            return nullptr;
        }
        QObject::connect(me, &clsServer::DataReceived, &console, [&received](const QByteArray &b) { received += b; });
        if (!waitFor([&] { return me->ConnectedState() == 3; }, 10000)) {
            ADD_FAILURE() << received.toStdString();
            return nullptr;
        }
        return me;
    }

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

    RawIrcClient w;
    ASSERT_TRUE(w.registers(server.host(), server.port(), "watcher"));

    run(QStringLiteral("/join #room"), 2);
    ASSERT_TRUE(waitFor([&] { return received.contains(" 366 "); }, 8000)) << received.toStdString();
    run(QStringLiteral("/invite watcher #room"), 2);
    EXPECT_FALSE(w.takeLine({"INVITE watcher", "#room"}).isEmpty()) << w.dump().toStdString();
    w.send("JOIN #room");
    ASSERT_FALSE(w.takeLine({" 366 "}).isEmpty()) << w.dump().toStdString();

    FakeWindow room(WindowKind::Channel, 2, QStringLiteral("#room"));
    program().OpenWindows->Add(WindowKey::Channel(2, QStringLiteral("#room")), &room);
    program().ActiveWindow = &room;

    run(QStringLiteral("/topic a new topic"), 2);
    EXPECT_FALSE(w.takeLine({"TOPIC #room :a new topic"}).isEmpty()) << w.dump().toStdString();
    run(QStringLiteral("/mode #room +m"), 2);
    EXPECT_FALSE(w.takeLine({"MODE #room +m"}).isEmpty()) << w.dump().toStdString();
    run(QStringLiteral("/msg #room hello  there"), 2);
    EXPECT_FALSE(w.takeLine({":VelGuest!", "PRIVMSG #room :hello  there"}).isEmpty()) << w.dump().toStdString();
    run(QStringLiteral("/me waves"), 2);
    EXPECT_FALSE(w.takeLine({"PRIVMSG #room :\x01" "ACTION waves\x01"}).isEmpty()) << w.dump().toStdString();
    run(QStringLiteral("/notice watcher psst"), 2);
    EXPECT_FALSE(w.takeLine({"NOTICE watcher :psst"}).isEmpty()) << w.dump().toStdString();
    run(QStringLiteral("/ctcp watcher VERSION"), 2);
    EXPECT_FALSE(w.takeLine({"PRIVMSG watcher :\x01VERSION\x01"}).isEmpty()) << w.dump().toStdString();
    run(QStringLiteral("/kick watcher out you go"), 2);
    EXPECT_FALSE(w.takeLine({"KICK #room watcher :out you go"}).isEmpty()) << w.dump().toStdString();

    w.send("JOIN #room");
    ASSERT_FALSE(w.takeLine({" 366 "}).isEmpty()) << w.dump().toStdString();
    run(QStringLiteral("/hop"), 2);
    EXPECT_FALSE(w.takeLine({":VelGuest!", "PART #room"}).isEmpty()) << w.dump().toStdString();
    EXPECT_FALSE(w.takeLine({":VelGuest!", "JOIN"}).isEmpty()) << w.dump().toStdString();
    EXPECT_EQ(room.clearedUsers, 1);

    run(QStringLiteral("/nick velnew"), 2);
    EXPECT_FALSE(w.takeLine({":VelGuest!", "NICK", "velnew"}).isEmpty()) << w.dump().toStdString();
    run(QStringLiteral("/part #room gone now"), 2);
    EXPECT_FALSE(w.takeLine({":velnew!", "PART #room", "gone now"}).isEmpty()) << w.dump().toStdString();
    EXPECT_TRUE(room.closed);

    run(QStringLiteral("/join #room"), 2);
    EXPECT_FALSE(w.takeLine({":velnew!", "JOIN"}).isEmpty()) << w.dump().toStdString();
    run(QStringLiteral("/quit see you"), 2);
    EXPECT_FALSE(w.takeLine({":velnew!", "QUIT", "see you"}).isEmpty()) << w.dump().toStdString();
    EXPECT_TRUE(me->StopReconnect());
}

// A message longer than a line holds goes out in several lines, each of
// which reaches the other user whole; ngircd closed the connection over the
// one long line ("Request too long") and other servers cut it.
TEST_F(CommandsNgircd, LongMessagesReachAnotherClientWholeInSeveralLines)
{
    QByteArray received;
    clsServer *me = registered(received);
    ASSERT_TRUE(me);
    me->setIdentPort(0);
    run(QStringLiteral("/join #long"), 1);
    ASSERT_TRUE(waitFor([&] { return received.contains(" 366 "); }, 8000)) << received.toStdString();
    RawIrcClient w;
    ASSERT_TRUE(w.joins(server.host(), server.port(), "watcher", "#long"));
    FakeWindow room(WindowKind::Channel, 1, QStringLiteral("#long"));
    program().OpenWindows->Add(WindowKey::Channel(1, QStringLiteral("#long")), &room);
    program().ActiveWindow = &room;

    QString words;
    for (int i = 0; i < 260; ++i)
        words += QStringLiteral("w%1 ").arg(i, 3, 10, QLatin1Char('0'));
    words += QStringLiteral("caf\u00e9 \U0001F600 end");
    // No blank to cut at, and characters of two, three and four bytes.
    QString solid;
    for (int i = 0; i < 300; ++i)
        solid += i % 3 == 0 ? QStringLiteral("\u00e9") : i % 3 == 1 ? QStringLiteral("\u20ac") : QStringLiteral("\U0001F600");
    struct Case {
        QString line;
        QByteArray head; // what the watcher's lines carry before the text
        QString text;
        QByteArray tail;
        bool blanksAtCuts;
    };
    const QList<Case> cases = {
        {QStringLiteral("/msg #long ") + words, "PRIVMSG #long :", words, "", true},
        {QStringLiteral("/me ") + words, "PRIVMSG #long :\x01" "ACTION ", words, "\x01", true},
        {QStringLiteral("/msg watcher ") + solid, "PRIVMSG watcher :", solid, "", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.head.toStdString());
        run(c.line, 1);
        QStringList pieces;
        while (pieces.join(c.blanksAtCuts ? QStringLiteral(" ") : QString()).size() < c.text.size()) {
            const QByteArray line = w.takeLine({c.head});
            ASSERT_FALSE(line.isEmpty()) << pieces.join(QStringLiteral("|")).toStdString() << "\n"
                                         << w.dump().toStdString();
            // The server's whole line, with its CR LF, within 512 bytes.
            EXPECT_LE(line.size() + 2, 512) << line.toStdString();
            QByteArray text = line.mid(line.indexOf(c.head) + c.head.size());
            ASSERT_TRUE(text.endsWith(c.tail));
            text.chop(c.tail.size());
            pieces << QString::fromUtf8(text);
        }
        EXPECT_GT(pieces.size(), 1);
        EXPECT_EQ(pieces.join(c.blanksAtCuts ? QStringLiteral(" ") : QString()), c.text);
    }
    // A command line of the user's own that runs over a line is cut, not
    // refused with the connection.
    run(QStringLiteral("/topic ") + QString(700, QLatin1Char('t')), 1);
    const QByteArray topic = w.takeLine({"TOPIC #long :ttt"});
    EXPECT_FALSE(topic.isEmpty()) << w.dump().toStdString();
    EXPECT_LE(topic.size() + 2, 512);
    EXPECT_EQ(me->ConnectedState(), 3) << received.right(300).toStdString();
    me->setStopReconnect(true);
}

// A /motd belongs to the connection it was asked on: answered with "no MOTD"
// (this server has none: 422) it is over, and one the server never answered
// because the connection went must not swallow the next registration's end
// of the MOTD.
TEST_F(CommandsNgircd, AMotdRequestEndsWithItsAnswerOrItsConnection)
{
    QByteArray received;
    clsServer *me = registered(received);
    ASSERT_TRUE(me);

    received.clear();
    run(QStringLiteral("/motd"), 1);
    EXPECT_TRUE(me->ForceMOTD());
    ASSERT_TRUE(waitFor([&] { return received.contains(" 422 "); }, 5000)) << received.toStdString();
    EXPECT_FALSE(me->ForceMOTD());
    EXPECT_EQ(me->ConnectedState(), 3);

    run(QStringLiteral("/motd"), 1);
    run(QStringLiteral("/disconnect"), 1);
    ASSERT_EQ(me->ConnectedState(), 0);
    // The server's last lines may still be on their way: the close is
    // through once they are handed on.
    ASSERT_TRUE(waitFor([&] { return !me->Closing(); }, 10000));
    EXPECT_FALSE(me->ForceMOTD());
    received.clear();
    run(QStringLiteral("/reconnect"), 1);
    EXPECT_TRUE(waitFor([&] { return me->ConnectedState() == 3; }, 10000))
        << received.toStdString() << "\nstate " << me->ConnectedState();
    run(QStringLiteral("/quit"), 1);
}

// A timed ignore keeps running through a reconnect and ends on time.
TEST_F(CommandsNgircd, TimedIgnoreExpiresThroughAReconnect)
{
    run(QStringLiteral("/server 127.0.0.1 ") + QString::number(server.port()), 0);
    clsServer *me = program().Connections->Server(1);
    ASSERT_TRUE(me);
    ASSERT_TRUE(waitFor([&] { return me->ConnectedState() == 3; }, 10000));
    const auto entry = program().FavoriteServers->Item(qint16(me->ListIndex() - 1));
    ASSERT_TRUE(entry);

    QElapsedTimer clock;
    clock.start();
    // Ten times as long as the quit and reconnect below take (ngircd paces a
    // new client's registration: about 3 s), so a busy machine still sees
    // the ignore set after it.
    run(QStringLiteral("/ignore -t35 spammer!*@*"), 1);
    ASSERT_EQ(entry->IgnoreListCount(), 0);
    EXPECT_TRUE(me->CheckIgnoreList(u"spammer", u"x", u"host.example"));

    // The server drops the old session before the new one registers.
    run(QStringLiteral("/quit"), 1);
    ASSERT_TRUE(waitFor([&] { return me->ConnectedState() == 0; }, 5000));
    QByteArray received;
    QObject::connect(me, &clsServer::DataReceived, &console, [&](const QByteArray &b) { received += b; });
    run(QStringLiteral("/reconnect"), 1);
    ASSERT_TRUE(waitFor([&] { return me->ConnectedState() == 3; }, 40000))
        << received.toStdString() << "\nstate " << me->ConnectedState() << "\n"
        << console.texts().join(u'\n').toStdString();
    // Within the 33.25 s the ignore lasts at least.
    ASSERT_TRUE(TookLessThan("the quit and reconnect inside the 35 s ignore", clock.elapsed(), 3010, 33000));
    EXPECT_EQ(entry->IgnoreListCount(), 0);

    ASSERT_TRUE(waitFor([&] { return entry->IgnoreListCount() < 0; }, 60000))
        << clock.elapsed() << " ms\n" << console.texts().join(u'\n').toStdString();
    // A coarse timer may end up to 5 % early, which most runs show.
    EXPECT_GE(clock.elapsed(), 33250);
    EXPECT_TRUE(TookLessThan("the timed ignore's end past its 35 s", clock.elapsed() - 35000, 150, 2000));
    EXPECT_FALSE(me->CheckIgnoreList(u"spammer", u"x", u"host.example"));
    EXPECT_TRUE(console.texts().contains(QStringLiteral("* Removed spammer!*@* from Ignore list")))
        << console.texts().join(u'\n').toStdString();
    run(QStringLiteral("/quit"), 1);
}

} // namespace
