// A user's scripts and alias file against a real ngircd, with the program's
// own services: a typed alias runs through the command interpreter and the
// identifier evaluator, its lines fall through to the scripts' "Aliases"
// hook, and the script answers through the irc object (MyNickname,
// SendCommand) so that another client receives the message.
#include <QTcpSocket>
#include <gtest/gtest.h>

#include "commands/Interpreter.h"
#include "connection/server/clsServer.h"
#include "connection/server/colServerList.h"
#include "handlers/clsServerHandler.h"
#include "scripting/AliasStore.h"
#include "scripting/IdentifierEngine.h"
#include "scripting/ScriptEventsFixture.h"
#include "scripting/ScriptTestSupport.h"
#include "servers/colServerSetting.h"
#include "support/IrcServerFixture.h"
#include "support/WaitFor.h"

namespace {

class ScriptNgircd : public ScriptEventsNgircd {
protected:
    Interpreter::Services interpreterServices() override
    {
        Interpreter::Services services;
        // Only the aliases are set here; the other services keep their defaults. They let the
        // interpreter find /twice, which is defined in the alias file and not in a script.
        services.aliases = LoadedAliases;
        return services;
    }
};

} // namespace

TEST_F(ScriptNgircd, TypedAliasReachesAnotherClientThroughTheScriptsHook)
{
    // Passing key to SendCommand sends the answer over the connection that the alias was typed on.
    // Setting Aliases to True marks /tell as handled.
    folder.write(QStringLiteral("scripts/tell.vel"),
                 "Function Aliases(cmd, params, key)\r\n"
                 "  If LCase(cmd) = \"/tell\" Then\r\n"
                 "    SendCommand \"/msg watcher \" & params & \" from \" & MyNickname(key), key\r\n"
                 "    Aliases = True\r\n"
                 "  End If\r\n"
                 "End Function\r\n");
    WriteINIList(program().MainIniPath, QStringLiteral("Scripts"), {QStringLiteral("tell.vel")}, 0);
    // $1- stands for all the words after the alias name, so "/twice hello there" runs "/tell hello
    // there" and then "/tell again".
    folder.write(QStringLiteral("aliases.ini"), "/twice {\r\n/tell $1-\r\n/tell again\r\n}\r\n");
    LoadAliases(program().AliasesIniPath);
    // Loading comes after the script, its entry in the INI file and the alias file are written,
    // since it reads what is on disk.
    host->LoadScriptingInfo();

    ::ParseCommands(QStringLiteral("/server 127.0.0.1 ") + QString::number(server.port()), 0);
    const int key = program().CurrentServerKey;
    clsServer *me = program().Connections->Server(qint16(key));
    ASSERT_TRUE(me);
    ASSERT_TRUE(waitFor([&] { return me->ConnectedState() == 3; }, 10000)) << console.texts().join('\n').toStdString();
    // The nick is read back through the evaluator because both expected messages end with it.
    const QString nick = ParseIdentifiersCopy(QStringLiteral("$me"), key);
    ASSERT_FALSE(nick.isEmpty());

    QTcpSocket watcher;
    watcher.connectToHost(server.host(), server.port());
    ASSERT_TRUE(waitFor([&] { return watcher.state() == QAbstractSocket::ConnectedState; }, 5000));
    watcher.write("NICK watcher\r\nUSER w 0 * :Watcher\r\n");
    QByteArray received;
    // 001 is the server's welcome, after which the nick watcher can receive messages. The bytes
    // are gathered in received because TCP may split a line over several reads.
    ASSERT_TRUE(waitFor([&] { received += watcher.readAll(); return received.contains(" 001 "); }, 8000));

    ::ParseCommands(QStringLiteral("/twice hello there"), key);
    const QByteArray first = "PRIVMSG watcher :hello there from " + nick.toUtf8() + "\r\n";
    const QByteArray second = "PRIVMSG watcher :again from " + nick.toUtf8() + "\r\n";
    // Waiting for the second message is enough: one connection delivers in order, so the first
    // must already be in received by then.
    EXPECT_TRUE(waitFor([&] { received += watcher.readAll(); return received.contains(second); }, 8000))
        << received.toStdString() << console.texts().join('\n').toStdString();
    EXPECT_TRUE(received.contains(first)) << received.toStdString();
    EXPECT_LT(received.indexOf(first), received.indexOf(second));
}
