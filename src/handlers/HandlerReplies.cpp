// Server replies, notices, errors, PING, whois and CTCP replies, the hidden
// host; and the raw-line script hook the printing handlers offer lines to.
#include "connection/server/clsServer.h"
#include "core/ChildWindow.h"
#include "core/IniHelpers.h"
#include "core/IrcHelpers.h"
#include "core/OpenWindows.h"
#include "core/Program.h"
#include "core/Services.h"
#include "core/SettingsSchema.h"
#include "handlers/ServerReplyRules.h"
#include "handlers/clsServerHandler.h"
#include "servers/colServerSetting.h"
#include "windows/frmQuery.h"

namespace {
QVariant keyArg(qint16 key)
{
    return QVariant::fromValue(key);
}
} // namespace

QString clsServerHandler::RawScriptHook(const QString &kind, const QString &second, const QString &third,
                                        const QString &fourth)
{
    return RunRawHook(kind, second, third, fourth, CollectionKey());
}

bool clsServerHandler::RawHookSilences(const QString &kind, const QString &second, const QString &third,
                                       const QString &fourth)
{
    return RawScriptHook(kind, second, third, fourth) == kind;
}

bool clsServerHandler::showRouted(const QString &text, int colorSlot, int level)
{
    const ReplyRoute &route = m_server->LineRoute();
    if (route.to == ReplyRoute::To::Buddies) {
        consoleText(text, colorSlot);
        consoleActivity(level);
        return true;
    }
    if (route.to != ReplyRoute::To::Window)
        return false;
    ChildWindow *w = AsChildWindow(route.window.data());
    if (!w)
        return false;
    if (w->Kind() == WindowKind::Console)
        w->AddTextForConnection(text, CollectionKey(), slotColor(colorSlot));
    else
        w->AddText(text, slotColor(colorSlot));
    w->setEventTrigger(level);
    return true;
}

void clsServerHandler::Server_ServerWelcome(QString &strTrigger, QString &strMsg)
{
    if (!strTrigger.isEmpty() && RawHookSilences(strTrigger, QString(), QString(), strMsg))
        return;
    const QString name = m_server->ServerSetting(1);
    consoleText(name.isEmpty() ? strMsg : QLatin1Char('-') + name + QStringLiteral("- ") + strMsg, 36);
    consoleActivity(Activity::Message);
}

void clsServerHandler::Server_ServerMOTD(QString &strMessage)
{
    // An entry that has gone from the list (the favourites renumbered while
    // connected) shows the MOTD only on request: failing on it wrote an
    // error line for every MOTD line and hid even a /motd's answer.
    const auto entry = ServerEntry();
    if (!(entry && entry->ShowMOTD()) && !m_server->ForceMOTD())
        return;
    consoleText(strMessage, 10);
    consoleActivity(Activity::Message);
}

void clsServerHandler::Server_ServerMessage(QString &strTrigger, QString &strMessage)
{
    if (!strTrigger.isEmpty() && RawHookSilences(strTrigger, QString(), QString(), strMessage))
        return;
    if (showRouted(strMessage, 11, Activity::Message))
        return;
    consoleText(strMessage, 11);
    consoleActivity(Activity::Message);
}

void clsServerHandler::showServerNotice(const QString &text)
{
    if (RawHookSilences(QStringLiteral("SNOTICE"), QString(), QString(), text))
        return;
    const Program &p = program();
    if (p.Settings.NoticeCurrent) {
        AddTextCurrent(text, CollectionKey(), p.ColorSlots[36], Activity::Other);
    } else {
        consoleText(text, 36);
        consoleActivity(Activity::Other);
    }
}

void clsServerHandler::Server_ServerNotice(QString &strMessage)
{
    showServerNotice(strMessage);
}

void clsServerHandler::Server_ServerError(QString &strDescription, QString &strNumber)
{
    const QString text = QStringLiteral("Error ") + strNumber + QStringLiteral(" - ") + strDescription;
    if (showRouted(text, 12, Activity::Message))
        return;
    consoleText(text, 12);
    consoleActivity(Activity::Message);
}

void clsServerHandler::Server_ServerPing(QString &strMessage)
{
    // PONG with the parameters as received: a token that holds "PING" stays
    // as it is, since the server takes only its own token back as the answer
    // (a rewritten one is none, and the connection times out).
    const QString pong = PongLine(strMessage);
    if (!pong.isEmpty())
        m_server->SendRaw(pong);
    if (program().Settings.ShowPingPong) {
        consoleText(QStringLiteral("Ping? Pong!"), 13);
        consoleActivity(Activity::Other);
    }
}

void clsServerHandler::Server_ServerWhoisData(QString &strMessage, QString &strTrigger, QString &strNick,
                                              QString &strRaw)
{
    if (!RawHookSilences(QStringLiteral("WHOIS"), strNick, strTrigger, strRaw)) {
        const Program &p = program();
        if (showRouted(strMessage, 14, Activity::Other)) {
        } else if (p.Settings.WhoisCurrent) {
            AddTextCurrent(strMessage, CollectionKey(), p.ColorSlots[14], Activity::Other);
        } else {
            consoleText(strMessage, 14);
            consoleActivity(Activity::Other);
        }
    }
    RunScript(false, QStringLiteral("ONWHOISREPLY"),
              ScriptArgs{strNick, strTrigger, strMessage.mid(2), keyArg(CollectionKey())});
}

void clsServerHandler::Server_ServerCTCPReply(QString &strNick, QString &strCTCP, QString &strReply)
{
    RunScript(false, QStringLiteral("ONCTCPREPLY"), ScriptArgs{strNick, strCTCP, strReply, keyArg(CollectionKey())});
}

void clsServerHandler::Server_ServerHiddenHost(QString &strMessage)
{
    showServerNotice(strMessage);
    RunScript(false, QStringLiteral("HIDDENHOST"), ScriptArgs{keyArg(CollectionKey())});
}

// ---- Replies the parser hands to the windows -------------------------------------

void clsServerHandler::NoSuchNick(clsServer &server, const QString &nick, const QString &text)
{
    if (&server != m_server.get())
        return;
    if (frmQuery *query = QueryWindow(nick))
        query->AddText(text, slotColor(11));
}
