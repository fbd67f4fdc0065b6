#pragma once
// A user's scripts folder with the program's own services against a real
// ngircd: connection handlers, identifiers, command interpreter and script
// host installed; other users are raw-socket clients on the same server, so
// a script's answer (SendCommand) is checked where it arrives.

#include <QDir>
#include <QTcpSocket>
#include <gtest/gtest.h>
#include <memory>

#include "commands/Interpreter.h"
#include "connection/clsServer.h"
#include "connection/colServerList.h"
#include "core/Services.h"
#include "handlers/clsServerHandler.h"
#include "scripting/IdentifierEngine.h"
#include "scripting/ScriptTestSupport.h"
#include "servers/colServerSetting.h"
#include "support/IrcServerFixture.h"
#include "support/WaitFor.h"

// Another user on the server.
struct RawClient {
    QTcpSocket socket;
    QByteArray received;

    ::testing::AssertionResult registers(const PeerProcess &irc, const QByteArray &nick)
    {
        socket.connectToHost(irc.host(), irc.port());
        if (!waitFor([&] { return socket.state() == QAbstractSocket::ConnectedState; }, 5000))
            return ::testing::AssertionFailure() << "no connection for " << nick.toStdString();
        send("NICK " + nick + "\r\nUSER " + nick.left(1) + " 0 * :" + nick);
        if (!arrived(" 001 " + nick + " "))
            return ::testing::AssertionFailure() << received.toStdString();
        return ::testing::AssertionSuccess();
    }
    void send(const QByteArray &lines)
    {
        socket.write(lines + "\r\n");
        socket.flush();
    }
    bool arrived(const QByteArray &part, int ms = 8000)
    {
        return waitFor(
            [&] {
                received += socket.readAll();
                return received.contains(part);
            },
            ms);
    }
    // The whole received line that holds `part` (empty when none).
    QByteArray lineWith(const QByteArray &part) const
    {
        const qsizetype at = received.indexOf(part);
        if (at < 0)
            return {};
        const qsizetype start = received.lastIndexOf('\n', at) + 1;
        const qsizetype end = received.indexOf('\r', at);
        return received.mid(start, end < 0 ? -1 : end - start);
    }
    // nick!user@host as the server showed it in its welcome.
    QByteArray address() const
    {
        const QByteArray welcome = lineWith(" 001 ");
        return welcome.mid(welcome.lastIndexOf(' ') + 1);
    }
};

class ScriptEventsNgircd : public ::testing::Test {
protected:
    void SetUp() override
    {
        Program &p = program();
        for (const char *sub : {"logs", "scripts"})
            QDir().mkpath(folder.file(QString::fromLatin1(sub)));
        p.MainIniPath = folder.file(QStringLiteral("velmora.ini"));
        p.ChannelIniPath = folder.file(QStringLiteral("channel.ini"));
        p.OpenWindows = std::make_shared<WindowRegistry>();
        p.OpenWindows->Add(WindowKey::Console(), &console);
        p.ActiveWindow = &console;
        p.Connections = std::make_shared<colServerList>();
        InstallServerHandlers(*p.Connections);
        p.FavoriteServers = std::make_shared<colServerSetting>();
        InstallIdentifiers();
        InstallCommandInterpreter({});
        host = InstallScriptHost();
        ASSERT_TRUE(server.start());
    }
    void TearDown() override
    {
        Program &p = program();
        for (const WindowKey &k : p.OpenWindows->Keys())
            if (k.kind != WindowKind::Console)
                delete p.OpenWindows->Find(k)->Object();
        if (host)
            host->Shutdown();
        p.Scripts.reset();
        p.Commands.reset();
        p.Connections.reset();
        p.Identifiers.reset();
        p.MakeUserTimerList = nullptr;
        p.OpenWindows.reset();
    }

    // Writes the script files (name, text) and loads them in that order.
    void loadScripts(const QList<QPair<QString, QByteArray>> &files)
    {
        QStringList names;
        for (const auto &f : files) {
            folder.write(QStringLiteral("scripts/") + f.first, f.second);
            names << f.first;
        }
        WriteINIList(program().MainIniPath, QStringLiteral("Scripts"), names, 0);
        host->LoadScriptingInfo();
    }

    // Connects the program as a typed /server does; the handler once registered.
    clsServerHandler *connectProgram()
    {
        ::ParseCommands(QStringLiteral("/server 127.0.0.1 ") + QString::number(server.port()), 0);
        const int key = program().CurrentServerKey;
        clsServer *me = program().Connections->Server(qint16(key));
        if (!me || !waitFor([&] { return me->ConnectedState() == 3; }, 10000)) {
            ADD_FAILURE() << "not registered: " << console.texts().join('\n').toStdString();
            return nullptr;
        }
        return dynamic_cast<clsServerHandler *>(program().Connections->Item(qint16(key)).get());
    }

    TempProgramFolder folder;
    FakeConsole console;
    IrcServerFixture server;
    std::shared_ptr<ScriptEngineHost> host;
};
