// Nick changes (members renamed, query windows re-keyed, the own nick written
// back), quits, invites and the own user modes.
#include <QPointer>
#include <algorithm>

#include "connection/server/clsServer.h"
#include "core/ChildWindow.h"
#include "core/ErrorLog.h"
#include "core/IniHelpers.h"
#include "core/IrcHelpers.h"
#include "core/OpenWindows.h"
#include "core/Program.h"
#include "core/Services.h"
#include "core/SettingsSchema.h"
#include "core/TextHelpers.h"
#include "handlers/ServerReplyRules.h"
#include "handlers/clsServerHandler.h"
#include "platform/HostLookup.h"
#include "servers/colServerSetting.h"
#include "windows/MainWindowLink.h"
#include "windows/colUserList.h"
#include "windows/frmChannel.h"
#include "windows/frmQuery.h"

namespace {
const QString HandlerNickQuitModule = QStringLiteral("clsServerHandler");

// A nick that can be written to the servers file and sent again at the next
// start: no blanks or control characters, nothing a server reads as a target.
bool IsSavableNick(const QString &nick)
{
    if (nick.isEmpty() || nick.front().isDigit() || QStringLiteral("#&:$-+!").contains(nick.front()))
        return false;
    return std::none_of(nick.begin(), nick.end(), [](QChar c) {
        return c.unicode() <= 0x20 || c.unicode() == 0x7F || c == u',' || c == u'!' || c == u'@' || c == u'*' ||
               c == u'?';
    });
}

} // namespace

void clsServerHandler::Server_UserNickChange(QString &strOldNick, QString &strNewNick)
{
    int step = 1;
    Guarded(HandlerNickQuitModule, QStringLiteral("UserNickChange"), [&] {
        try {
            clsServer &s = *m_server;
            const Program &p = program();
            const int color = p.ColorSlots[20];
            const QString oldNick = strOldNick, newNick = strNewNick;
            // A NICK without a new nick renames nobody.
            if (newNick.isEmpty())
                return;
            if (s.ServerSetting(9) == oldNick) {
                s.setServerSetting(9, newNick);
                // The user's saved nick follows only a change the user asked
                // for: a rename by services or a collision keeps the choice.
                const bool keep = s.TakeNickRequest(newNick) && IsSavableNick(newNick);
                step = 2;
                // An entry that has gone from the list is left alone.
                if (const auto entry = ServerEntry(); entry && keep)
                    entry->setNick_Name(newNick);
                step = 3;
                if (!RawHookSilences(QStringLiteral("NICK"), newNick, oldNick, QString()))
                    consoleText(QStringLiteral("* You are now known as ") + newNick, 20);
                consoleActivity(Activity::Other);
                refreshConsoleCaption();
                step = 5;
                if (keep && IsFavoriteListIndex(s.ListIndex()) && s.ServerSetting(15) != QLatin1String("True")) {
                    MainWindow().SetFavoriteText(s.ListIndex(), newNick);
                    WriteINI(p.ServersIniPath, QString::number(s.ListIndex()), QStringLiteral("NickName"), newNick);
                }
            }
            step = 6;
            const bool ownNow = s.ServerSetting(9) == newNick;
            for (const QPointer<frmChannel> &channel : channelsWithMember(oldNick)) {
                if (!channel)
                    continue;
                const clsUser *user = channel->Users().Find(oldNick);
                if (!user || user->Nick_Name != oldNick)
                    continue;
                channel->ChangeUserNick(oldNick, newNick);
                if (RawHookSilences(QStringLiteral("NICK"), newNick, oldNick, channel->ChannelName) || !channel)
                    continue;
                if (s.ServerSetting(9).toLower() != newNick.toLower()) {
                    channel->AddText(QStringLiteral("* ") + oldNick + QStringLiteral(" is now known as ") + newNick,
                                     color);
                    channel->setEventTrigger(Activity::Other);
                } else {
                    channel->AddText(QStringLiteral("* You are now known as ") + newNick, color);
                }
            }
            // The query with the old nick; on the own nick's change, every
            // query of the connection.
            QList<QPointer<frmQuery>> queries;
            if (ownNow) {
                for (frmQuery *q : ownQueryWindows())
                    queries.append(q);
            } else if (frmQuery *q = QueryWindow(oldNick)) {
                queries.append(q);
            }
            for (const QPointer<frmQuery> &query : queries) {
                if (!query || query->Server() != &s)
                    continue;
                if (query->User_Name() == oldNick) {
                    // A window already held under the new nick keeps its
                    // key; this one then stays under the old one.
                    const WindowKey oldKey = WindowKey::Query(CollectionKey(), oldNick);
                    const WindowKey newKey = WindowKey::Query(CollectionKey(), newNick);
                    bool rekeyed = OpenWindows().Rename(oldKey, newKey);
                    if (!rekeyed && !query->RegisteredKey(nullptr))
                        rekeyed = query->Register(newKey);
                    if (rekeyed) {
                        query->setUser_Name(newNick);
                        query->UpdateCaption();
                    }
                    if (!RawHookSilences(QStringLiteral("NICK"), newNick, oldNick, QLatin1Char('=') + newNick) &&
                        query)
                        query->AddText(QStringLiteral("* ") + oldNick + QStringLiteral(" is now known as ") + newNick,
                                       color);
                    if (query)
                        query->setEventTrigger(Activity::Other);
                } else if (ownNow) {
                    if (!RawHookSilences(QStringLiteral("NICK"), newNick, oldNick,
                                         QLatin1Char('=') + query->User_Name()) &&
                        query)
                        query->AddText(QStringLiteral("* You are now known as ") + newNick, color);
                }
            }
        } catch (const RuntimeError &e) {
            LogError(HandlerNickQuitModule, QStringLiteral("UserNickChange:") + QString::number(step), e.number(), e.text());
        }
    });
}

void clsServerHandler::Server_UserQuit(QString &strNick, QString &strHost, QString &strReason)
{
    Guarded(HandlerNickQuitModule, QStringLiteral("UserQuit:0"), [&] {
        const Program &p = program();
        const bool inChannels = p.Settings.ChannelQuit;
        const int color = p.ColorSlots[21];
        const QString nick = strNick, host = strHost, reason = strReason;
        const QString line =
            QStringLiteral("* ") + nick + QStringLiteral(" (") + host + QStringLiteral(") Quit (") + reason + QLatin1Char(')');
        if (frmQuery *q = QueryWindow(nick); q && q->Server() == m_server.get())
            typingEnded(q, nick);
        for (const QPointer<frmChannel> &channel : channelsWithMember(nick)) {
            if (!channel || !channel->Users().ItemExists(nick))
                continue;
            channel->RemoveUser(nick);
            if (!inChannels || !channel || splitQuit(channel, nick))
                continue;
            if (!RawHookSilences(QStringLiteral("QUIT"), nick, host, channel->ChannelName + QLatin1Char(' ') + reason) &&
                channel)
                channel->AddText(line, color);
            if (channel)
                channel->setEventTrigger(Activity::PartOrQuit);
        }
        if (!inChannels && !splitQuit(nullptr, nick)) {
            if (!RawHookSilences(QStringLiteral("QUIT"), nick, host, reason))
                consoleText(line, 21);
            consoleActivity(Activity::PartOrQuit);
        }
        RunScript(false, QStringLiteral("ONQUIT"), ScriptArgs{nick, host, reason, QVariant::fromValue(CollectionKey())});
    });
}

void clsServerHandler::Server_UserInvite(QString &strNick, QString &strHost, QString &strChannel)
{
    Q_UNUSED(strHost)
    consoleText(QStringLiteral("* ") + strNick + QStringLiteral(" invites you to join ") + strChannel, 22);
    consoleActivity(Activity::Other);
    RunScript(false, QStringLiteral("ONINVITE"), ScriptArgs{strNick, strChannel, QVariant::fromValue(CollectionKey())});
}

void clsServerHandler::Server_ServerMode(QString &strMode, QString &strHost)
{
    Guarded(HandlerNickQuitModule, QStringLiteral("ServerMode:0"), [&] {
        clsServer &s = *m_server;
        const QString mode = StripColon(strMode);
        const QString host = strHost;
        // The own address comes only from a line the own nick set itself
        // (not from the server, services or an operator).
        const qsizetype bang = host.indexOf(QLatin1Char('!'));
        const bool ownPrefix = bang > 0 && host.left(bang) == s.ServerSetting(9) && host.contains(QLatin1Char('@'));

        // The setting's numeric value counts ("01" is 1); a text that is no
        // number is 0.
        const std::optional<qint32> autoGet = IniLong(ReadKey(program().MainIniPath, Ini::Dcc::DCCAutoGetRouterIP));
        if (mode.contains(QLatin1Char('i')) && autoGet && *autoGet == 1) {
            if (ownPrefix)
                lookUpRouterAddress(LookupHostText(GetHostMask(host)));
            else
                ParseCommands(QStringLiteral("/dns ") + s.ServerSetting(9), CollectionKey(),
                              CommandContext{CommandOrigin::Program, true, 0});
        }
        const QList<OwnModeStep> steps = ParseOwnModes(mode);
        for (const OwnModeStep &step : steps)
            s.setServerModeOnByChar(QString(step.letter), step.on);
        s.setServerSetting(17, ApplyOwnModes(s.ServerSetting(17), steps));
        if (ownPrefix) {
            s.setServerSetting(6, host);
            s.setServerSetting(7, GetHostMask(host));
        }
        consoleText(QStringLiteral("* Your mode is now ") + mode, 7);
        consoleActivity(Activity::Other);
        refreshConsoleCaption();
    });
}

void clsServerHandler::lookUpRouterAddress(const QString &host)
{
    // Asynchronous: a slow resolver never holds up the window.
    const qint16 key = CollectionKey();
    HostLookup::Start(host, this, [key, host](const HostLookupResult &result) {
        for (const IpAddress &address : result.addresses) {
            if (address.family() == IpAddress::Family::V4) {
                WriteKey(program().MainIniPath, Ini::Dcc::DCCRouterIP, address.toString());
                return;
            }
        }
        // The address found last time stays: it may be one the user typed
        // into the DCC settings, and a resolver that fails for a moment must
        // not wipe it.
        AddTextCurrent(QStringLiteral("* Unable to resolve Address ") + host, key, program().ColorSlots[11],
                       Activity::Message);
    });
}
