// Direct client-to-client commands: /dcc offers a chat to a nick on a port
// chosen from the configured range; /creq sets how chat offers are treated.
#include <QRandomGenerator>

#include "commands/CommandCall.h"
#include "commands/CommandGroups.h"
#include "commands/Interpreter.h"
#include "connection/clsServer.h"
#include "core/ChildWindow.h"
#include "core/ErrorLog.h"
#include "core/IniHelpers.h"
#include "core/OpenWindows.h"
#include "core/Program.h"
#include "core/SettingsSchema.h"
#include "dcc/DccPorts.h"

namespace {

qint32 rangeEnd(const IniKey &key)
{
    const std::optional<qint32> n = IniLong(ReadKey(program().MainIniPath, key));
    if (!n)
        throw RuntimeError(13, QStringLiteral("Type mismatch"));
    return *n;
}

void dcc(CommandCall &c)
{
    if (c.params.isEmpty()) {
        c.Usage(QStringLiteral("/dcc chat nickname | /dcc send nickname"));
        return;
    }
    c.step = 2;
    const qint32 hi = rangeEnd(Ini::Dcc::DCCPortHi);
    const qint32 lo = rangeEnd(Ini::Dcc::DCCPortLo);
    if (hi == lo && DccPortInUse(lo)) {
        c.Error(QStringLiteral("* All DCC ports in use"), Activity::Other);
        return;
    }
    const std::optional<qint32> port =
        ChooseDccPort(lo, hi, QRandomGenerator::global()->generateDouble(), DccPortInUse);
    if (!port) {
        c.Error(QStringLiteral("* No open DCC Port could be found, try again when some are closed."), Activity::Other);
        return;
    }

    c.step = 3;
    const QString sub = WordOf(c.line, 1).toUpper();
    const QString nick = WordOf(c.line, 2);
    const bool known = sub == QLatin1String("CHAT") || sub == QLatin1String("-CHAT") ||
                       sub == QLatin1String("SEND") || sub == QLatin1String("-SEND");
    if (!known || AfterBlank(c.line, 2).isEmpty() || nick.isEmpty())
        return;
    clsServer &server = c.server();
    if (nick.compare(server.ServerSetting(9), Qt::CaseInsensitive) == 0 || server.IsValidChannel(nick))
        return;

    c.step = 4;
    if (sub == QLatin1String("CHAT") || sub == QLatin1String("-CHAT")) {
        server.StartDCCChat(nick, *port, sub.startsWith(u'-'));
        return;
    }
    c.Error(QStringLiteral("* DCC file sends are not available in this version"));
}

void creq(CommandCall &c)
{
    if (c.params.isEmpty()) {
        c.Usage(QStringLiteral("/creq ask|auto|ignore"));
        return;
    }
    const QString ini = program().MainIniPath;
    const QString choice = c.params.toLower();
    if (choice == QLatin1String("ask")) {
        WriteKey(ini, Ini::Dcc::IgnoreDCCChat, QStringLiteral("0"));
        WriteKey(ini, Ini::Dcc::AutoAcceptDCCChat, QStringLiteral("0"));
        c.Error(QStringLiteral("* DCC Chat set to 'Ask'"));
    } else if (choice == QLatin1String("auto")) {
        WriteKey(ini, Ini::Dcc::AutoAcceptDCCChat, QStringLiteral("1"));
        WriteKey(ini, Ini::Dcc::IgnoreDCCChat, QStringLiteral("0"));
        c.Error(QStringLiteral("* DCC Chat set to 'Auto Accept'"));
    } else if (choice == QLatin1String("ignore")) {
        WriteKey(ini, Ini::Dcc::IgnoreDCCChat, QStringLiteral("1"));
        WriteKey(ini, Ini::Dcc::AutoAcceptDCCChat, QStringLiteral("0"));
        c.Error(QStringLiteral("* DCC Chat set to 'Ignore All'"));
    }
}

} // namespace

void AddDccCommands(CommandTable &table)
{
    table.AddSecond(QStringLiteral("/dcc"), dcc);
    table.Add(QStringLiteral("/creq"), creq);
}
