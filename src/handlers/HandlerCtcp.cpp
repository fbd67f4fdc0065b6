// CTCP requests of other users: shown, answered within a per-connection
// limit, passed to the scripts; the own lag probe's PING answered silently.
#include <QDateTime>

#include "connection/server/BatchCollector.h"
#include "connection/protocol/ServerTables.h"
#include "connection/server/clsServer.h"
#include "core/ChildWindow.h"
#include "core/HomePage.h"
#include "core/IrcHelpers.h"
#include "core/Program.h"
#include "core/Services.h"
#include "handlers/HandlerState.h"
#include "handlers/ServerReplyRules.h"
#include "handlers/clsServerHandler.h"
#include "platform/Clock.h"

void clsServerHandler::ctcpRequest(const QString &nick, const QString &shown, const QString &replyBody,
                                   const QString &eventWord)
{
    const Program &p = program();
    if (p.Settings.CTCPIgnore)
        return;
    // A request played back from a history was answered when it was made.
    const bool past = m_server->Batches().ReplayingHistory();
    // Replies are limited per connection: anyone can send requests, and each
    // answer costs us a line towards the server's flood limit. A request
    // beyond the limit is not shown or raised either (one console line says
    // so), else a flood of them would bury the window instead.
    if (!replyBody.isEmpty() && !past) {
        switch (replyState().autoReplies.Offer(TickCount())) {
        case CtcpReplyLimit::Verdict::Answer:
            break;
        case CtcpReplyLimit::Verdict::DropAndSay:
            consoleText(QStringLiteral("* CTCP requests are arriving too fast: not answering them for a while (from ") +
                            nick + QLatin1Char(')'),
                        3);
            consoleActivity(Activity::Other);
            return;
        case CtcpReplyLimit::Verdict::DropQuietly:
            return;
        }
    }
    if (p.Settings.CTCPNoticeCurrent) {
        AddTextCurrent(shown, CollectionKey(), p.ColorSlots[3], Activity::Other);
    } else {
        consoleText(shown, 3);
        consoleActivity(Activity::Other);
    }
    if (!replyBody.isEmpty() && !past)
        m_server->SendRaw(CtcpReplyLine(nick, replyBody));
    RunScript(false, QStringLiteral("ONCTCP"), ScriptArgs{nick, eventWord, QVariant::fromValue(CollectionKey())});
}

namespace {
QString bracketed(const QString &nick, const QString &word)
{
    return QLatin1Char('[') + nick + QStringLiteral("] ") + word;
}

QString downloadText()
{
    return QStringLiteral("Velmora IRC Client - Download at ") + HomePageAddress();
}
} // namespace

void clsServerHandler::Server_CTCPVersion(QString &strNick)
{
    ctcpRequest(strNick, bracketed(strNick, QStringLiteral("VERSION")),
                QStringLiteral("VERSION ") + QString::fromLatin1(CtcpVersionText), QStringLiteral("VERSION"));
}

void clsServerHandler::Server_CTCPPing(QString &strNick, QString &strPingReply)
{
    clsServer &s = *m_server;
    if (IrcEquals(strNick, s.ServerSetting(9), s.Tables().caseMapping())) {
        // The own lag probe: answered whatever the settings say, never shown
        // (one played back is long over).
        if (!s.Batches().ReplayingHistory())
            s.SendRaw(CtcpReplyLine(strNick, QStringLiteral("PING ") + strPingReply));
        return;
    }
    ctcpRequest(strNick, bracketed(strNick, QStringLiteral("PING")), QStringLiteral("PING ") + strPingReply,
                QStringLiteral("PING"));
}

void clsServerHandler::Server_CTCPTime(QString &strNick)
{
    ctcpRequest(strNick, bracketed(strNick, QStringLiteral("TIME")), CtcpTimeBody(QDateTime::currentDateTime()),
                QStringLiteral("TIME"));
}

void clsServerHandler::Server_CTCPAction(QString &strNick, QString &strData)
{
    ctcpRequest(strNick, bracketed(strNick, strData), QString(), strData);
}

void clsServerHandler::Server_CTCPSource(QString &strNick)
{
    ctcpRequest(strNick, bracketed(strNick, QStringLiteral("SOURCE")),
                QStringLiteral("SOURCE ") + HomePageAddress(), QStringLiteral("SOURCE"));
}

void clsServerHandler::Server_CTCPFinger(QString &strNick)
{
    ctcpRequest(strNick, bracketed(strNick, QStringLiteral("FINGER")), QStringLiteral("FINGER Don't Finger me!"),
                QStringLiteral("FINGER"));
}

void clsServerHandler::Server_CTCPUserInfo(QString &strNick)
{
    ctcpRequest(strNick, bracketed(strNick, QStringLiteral("USERINFO")), QStringLiteral("USERINFO ") + downloadText(),
                QStringLiteral("USERINFO"));
}

void clsServerHandler::Server_CTCPClientInfo(QString &strNick)
{
    ctcpRequest(strNick, bracketed(strNick, QStringLiteral("CLIENTINFO")),
                QStringLiteral("CLIENTINFO ") + downloadText(), QStringLiteral("CLIENTINFO"));
}
