// Going away and coming back (/away on one connection, /aaway on all) and
// switching the lag probe (/serverlag).
#include "commands/CommandGroups.h"
#include "commands/Interpreter.h"
#include "connection/server/clsServer.h"
#include "connection/server/colServerList.h"
#include "core/ErrorLog.h"
#include "core/IniHelpers.h"
#include "core/Program.h"
#include "core/SettingsSchema.h"
#include "platform/Clock.h"
#include "servers/clsServerSetting.h"
#include "servers/colServerSetting.h"

namespace {

bool sendsAwayLines()
{
    // Only the exact text "1" runs the away and return lines.
    return ReadINI(program().MainIniPath, QString::fromLatin1(Ini::Away::SendAwayMessage.section),
                   QString::fromLatin1(Ini::Away::SendAwayMessage.key),
                   QString::fromLatin1(Ini::Away::SendAwayMessage.defaultValue)) == QLatin1String("1");
}

void goAway(CommandCall &c, clsServer &server)
{
    if (server.ServerSetting(15) == QLatin1String("True")) {
        c.Info(QStringLiteral("* You are already marked as away, type /away to return"));
        return;
    }
    c.step = 51;
    server.setServerSetting(12, c.params);
    server.setServerSetting(15, QStringLiteral("True"));
    const qint64 since = TickCount();
    server.setServerSetting(13, QString::number(since));
    QString awayMessage = ReadKey(program().MainIniPath, Ini::Away::AwayMessage);

    c.step = 52;
    const QString awayNick = server.ServerSetting(11);
    if (!awayNick.isEmpty()) {
        server.setServerSetting(14, server.ServerSetting(9));
        c.Send(QStringLiteral("NICK ") + awayNick);
    }

    c.step = 53;
    if (sendsAwayLines()) {
        // The expansion also leaves the message trimmed, with the identifiers
        // that need no connection expanded: that is what the away event gets.
        const QString line = ParseIdentifiers(awayMessage, c.key, c.line);
        c.Run(line, c.key);
    }

    c.step = 54;
    server.SetAway(true, awayMessage, since);
    c.Message(QStringLiteral("* You have been marked as away"), Slot::ServerMessage, Activity::OwnNick);
}

void comeBack(CommandCall &c, clsServer &server)
{
    if (server.ServerSetting(15) != QLatin1String("True")) {
        c.Info(QStringLiteral("* You are not marked as away"));
        return;
    }
    c.step = 61;
    const QString keptNick = server.ServerSetting(14);
    if (!keptNick.isEmpty()) {
        c.Send(QStringLiteral("NICK ") + keptNick);
        server.setServerSetting(14, QString());
    }
    c.step = 62;
    if (sendsAwayLines()) {
        // Run while the away fields are still set, so $awaytime tells the time away.
        c.Run(ParseIdentifiersCopy(ReadKey(program().MainIniPath, Ini::Away::ReturnMessage), c.key, c.line), c.key);
    }
    c.step = 63;
    server.setServerSetting(15, QStringLiteral("False"));
    server.setServerSetting(12, QString());
    server.setServerSetting(13, QStringLiteral("0"));
    server.SetAway(false, QString(), 0);
    c.Message(QStringLiteral("* You are no longer away"), Slot::ServerMessage, Activity::OwnNick);
}

void away(CommandCall &c)
{
    clsServer &server = c.server();
    if (server.ListIndex() < 1)
        return;
    // Any blank after the word, even with nothing after it, means going away.
    if (c.line.contains(u' '))
        goAway(c, server);
    else
        comeBack(c, server);
}

void awayEverywhere(CommandCall &c)
{
    const auto &connections = program().Connections;
    if (!connections)
        return;
    const QString line = c.params.isEmpty() ? QStringLiteral("/away") : QStringLiteral("/away ") + c.params;
    for (const auto &controller : connections->NewEnum())
        c.Run(line, controller->CollectionKey());
}

void serverLag(CommandCall &c)
{
    const QString choice = c.params.toUpper();
    if (choice != QLatin1String("ON") && choice != QLatin1String("OFF")) {
        c.Usage(QStringLiteral("/serverlag ON|OFF"), Slot::ServerMessage);
        return;
    }
    clsServer &server = c.server();
    const bool on = choice == QLatin1String("ON");
    if (on) {
        c.Info(QStringLiteral("* ServerLag is now enabled"));
        c.Info(QStringLiteral("* Console will be updated every 3 minutes"));
    } else {
        c.Info(QStringLiteral("* ServerLag is now disabled"));
    }
    server.EnableServerLag(on);
    // The entry changes in memory only; the next registration follows it.
    const auto &favorites = program().FavoriteServers;
    const auto entry = favorites ? favorites->Item(qint16(server.ListIndex() - 1)) : nullptr;
    if (!entry)
        throw RuntimeError(91, QStringLiteral("Object variable or With block variable not set"));
    entry->setShowServerLag(on);
}

} // namespace

void AddAwayCommands(CommandTable &table)
{
    table.Add(QStringLiteral("/away"), away);
    table.Add(QStringLiteral("/aaway"), awayEverywhere);
    table.Add(QStringLiteral("/serverlag"), serverLag);
}
