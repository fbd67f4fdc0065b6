#pragma once
// A user's scripts folder with the program's own services against a real
// ngircd: connection handlers, identifiers, command interpreter and script
// host installed; other users are raw-socket clients on the same server, so
// a script's answer (SendCommand) is checked where it arrives.

#include <QDir>
#include <gtest/gtest.h>
#include <memory>

#include "commands/Interpreter.h"
#include "connection/server/clsServer.h"
#include "connection/server/colServerList.h"
#include "core/Services.h"
#include "handlers/clsServerHandler.h"
#include "scripting/IdentifierEngine.h"
#include "scripting/ScriptTestSupport.h"
#include "servers/colServerSetting.h"
#include "support/IrcServerFixture.h"
#include "support/RawIrcClient.h"
#include "support/WaitFor.h"

// The first received line holding `part` (empty when none).
inline QByteArray lineWith(RawIrcClient &client, const QByteArray &part)
{
    client.pump();
    for (const QByteArray &line : client.lines())
        if (line.contains(part))
            return line;
    return {};
}

// user@host of the client as the server's welcome showed it.
inline QByteArray userHost(RawIrcClient &client)
{
    const QByteArray welcome = lineWith(client, " 001 ");
    const QByteArray mask = welcome.mid(welcome.lastIndexOf(' ') + 1);
    return mask.mid(mask.indexOf('!') + 1);
}

// The texts of the PRIVMSGs to `target` the client received, in order.
inline QList<QByteArray> privmsgsTo(RawIrcClient &client, const QByteArray &target)
{
    client.pump();
    const QByteArray marker = " PRIVMSG " + target + " :";
    QList<QByteArray> texts;
    for (const QByteArray &line : client.lines())
        if (const qsizetype at = line.indexOf(marker); at >= 0)
            texts << line.mid(at + marker.size());
    return texts;
}

class ScriptEventsNgircd : public ::testing::Test {
protected:
    // What the command interpreter is given besides its built-in commands.
    virtual Interpreter::Services interpreterServices() { return {}; }

    void SetUp() override
    {
        Program &p = program();
        for (const char *sub : {"logs", "scripts"})
            QDir().mkpath(folder.file(QString::fromLatin1(sub)));
        p.MainIniPath = folder.file(QStringLiteral("velmora.ini"));
        p.ChannelIniPath = folder.file(QStringLiteral("channel.ini"));
        p.AliasesIniPath = folder.file(QStringLiteral("aliases.ini"));
        p.IdentifiersIniPath = folder.file(QStringLiteral("identifiers.ini"));
        p.OpenWindows = std::make_shared<WindowRegistry>();
        p.OpenWindows->Add(WindowKey::Console(), &console);
        p.ActiveWindow = &console;
        p.Connections = std::make_shared<colServerList>();
        InstallServerHandlers(*p.Connections);
        p.FavoriteServers = std::make_shared<colServerSetting>();
        InstallIdentifiers();
        InstallCommandInterpreter(interpreterServices());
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
