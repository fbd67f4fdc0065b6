// Channel windows and their member lists: the own join opens the window,
// other joins and quits add and remove members, the names and who replies
// fill them, and prefix modes (+o, -v, ...) change their ranks.
//
// The lines these events show, their script events and the rest of the mode
// line (channel modes, key, limit, bans) belong to the channel-event handling
// and are added there.
#include "connection/negotiation/CapNegotiation.h"
#include "connection/server/clsQueue.h"
#include "connection/server/clsServer.h"
#include "core/IniHelpers.h"
#include "core/SettingsSchema.h"
#include "core/ChildWindow.h"
#include "core/ErrorLog.h"
#include "core/GuardedAt.h"
#include "core/IrcHelpers.h"
#include "core/OpenWindows.h"
#include "core/Program.h"
#include "handlers/clsServerHandler.h"
#include "windows/MainWindowLink.h"
#include "windows/frmChannel.h"
#include "windows/frmQuery.h"

namespace {
const QString HandlerMembersModule = QStringLiteral("clsServerHandler");
// The who reply's log line names the source line after the module.
const QString HandlerMembersWhoModule = QStringLiteral("clsServerHandler:0");

} // namespace

// Server_UserQuit (members removed, the quit lines, ONQUIT) is in HandlerNickQuit.cpp.

void clsServerHandler::Server_ServerChannelUserList(QString &strChannel, QString &strList)
{
    Guarded(HandlerMembersModule, QStringLiteral("ServerChannelUserList"), [&] {
        frmChannel *w = ChannelWindow(strChannel);
        if (!w || w->HaveNamesList)
            return;
        const clsServer &s = *m_server;
        const int last = s.UserModeCount();
        static const QString stripped = QStringLiteral("@%+!*-.=&");
        // multi-prefix: every prefix counts ("@+nick" is an operator with
        // voice); userhost-in-names: "nick!ident@host".
        const bool everyPrefix = m_server->Caps().IsEnabled(u"multi-prefix");
        const bool addresses = m_server->Caps().IsEnabled(u"userhost-in-names");
        const auto isPrefix = [&](QChar c) {
            if (stripped.contains(c) || c == QLatin1Char('~'))
                return true;
            for (int i = 0; i <= last; ++i)
                if (s.UserModePref(i) == c)
                    return true;
            return false;
        };
        for (QString entry : strList.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            // Read through const access: the entry shares the split's text
            // and is copied only when a prefix comes off.
            bool voiced = false, opped = false, halfop = false, sopped = false, owner = false, ircx = false,
                 admin = false;
            const auto mark = [&](QChar c) {
                switch (c.unicode()) {
                case '+': voiced = true; break;
                case '@': opped = true; break;
                case '%': halfop = true; break;
                case '!': sopped = true; break;
                case '~': owner = true; break;
                case '.': ircx = true; break;
                case '&': admin = true; break;
                default: break;
                }
            };
            mark(entry.at(0));
            if (everyPrefix) {
                qsizetype start = 0;
                for (; start < entry.size() && isPrefix(entry.at(start)); ++start)
                    mark(entry.at(start));
                entry.remove(0, start);
            } else {
                for (int i = 0; i <= last && !entry.isEmpty(); ++i) {
                    if (QStringView(entry).left(1) == s.UserModePref(i))
                        entry.remove(0, 1);
                }
                if (!entry.isEmpty() && stripped.contains(entry.at(0)))
                    entry.remove(0, 1);
            }
            QString ident, host;
            if (const qsizetype bang = addresses ? entry.indexOf(QLatin1Char('!')) : -1; bang > 0) {
                const qsizetype at = entry.indexOf(QLatin1Char('@'), bang + 1);
                if (at > bang + 1 && at + 1 < entry.size()) {
                    ident = entry.mid(bang + 1, at - bang - 1);
                    host = entry.mid(at + 1);
                }
                entry.truncate(bang);
            }
            if (entry.startsWith(QLatin1String("^5E")))
                entry = FixHexNick(entry.mid(1));
            if (entry.isEmpty())
                continue;
            w->AddUser(entry, host, ident, false, opped, voiced, halfop, sopped, admin, owner, ircx, false);
        }
    });
}

void clsServerHandler::Server_ServerChannelEndOfNamesList(QString &strChannel)
{
    // "Endof": the name this step has always had in errors.txt.
    Guarded(HandlerMembersModule, QStringLiteral("ServerChannelEndofNamesList:0"), [&] {
        frmChannel *w = ChannelWindow(strChannel);
        if (!w || w->HaveNamesList)
            return;
        w->HaveNamesList = true;
        // The pane shows the members from the next turn on (a burst of
        // joins rebuilds it once); a WHO that follows (or never comes, for
        // large channels and without hosts) only adds addresses.
        w->RefreshNickListSoon();
        if (program().Settings.NoUserHost)
            return;
        // Below 200 members one WHO fills every member; larger channels get
        // paced USERHOST batches only when the user asked for them.
        if (w->Users().Count() < 200) {
            m_server->SendRaw(QStringLiteral("WHO ") + strChannel);
            return;
        }
        // The names reply brought every address already.
        if (m_server->Caps().IsEnabled(u"userhost-in-names"))
            return;
        if (ReadKey(program().MainIniPath, Ini::Main::NoUserHost200) == QLatin1String("1"))
            return;
        userHostBatches(w);
    });
}

void clsServerHandler::userHostBatches(frmChannel *window)
{
    constexpr int PerLine = 5;
    constexpr qint32 Spacing = 3000; // ms between two lines
    clsQueue &queue = cQueue();
    QString line;
    int inLine = 0;
    for (const auto &u : window->Users()) {
        if (inLine == PerLine) {
            queue.AddItemToQueue(line, Spacing, m_server.get());
            line.clear();
            inLine = 0;
        }
        if (line.isEmpty())
            line = QStringLiteral("USERHOST");
        line += QLatin1Char(' ') + u->Nick_Name;
        ++inLine;
    }
    if (inLine > 0)
        queue.AddItemToQueue(line, Spacing, m_server.get());
    queue.StartQueue();
}

void clsServerHandler::Server_ServerChannelUserHostReply(QString &strNick, QString &strHost)
{
    // Each window is a step of its own: one that fails is passed over, not
    // logged, and the reply still reaches the others.
    const auto step = [](auto &&body) {
        try {
            body();
        } catch (...) {
        }
    };
    bool taken = false;
    QList<QPointer<frmChannel>> channels;
    step([&] { channels = channelsWithMember(strNick); });
    for (const QPointer<frmChannel> &channel : channels) {
        clsUser *u = nullptr;
        step([&] { u = channel ? channel->Users().Find(strNick) : nullptr; });
        if (!u)
            continue;
        step([&] { u->setAddress(GetIdent(strHost), GetHostMask(strHost)); });
        step([&] { channel->RefreshUser(strNick); });
        taken = true;
    }
    frmQuery *query = nullptr;
    step([&] { query = QueryWindow(strNick); });
    if (query && query->Server() == m_server.get()) {
        taken = true;
        step([&] { query->sethost_name(strHost); });
    }
    if (!taken) {
        step([&] { consoleText(QStringLiteral("* Userhost for ") + strNick + QStringLiteral(" = ") + strHost, 11); });
        step([&] { consoleActivity(Activity::OwnNick); });
    }
}

void clsServerHandler::Server_ServerChannelWhoReply(QString &strChannel, QString &strUser, QString &strHost,
                                                    QString &strModes)
{
    const auto where = [&] { return QStringLiteral("ServerChannelWhoReply:") + strChannel + u':' + strUser; };
    GuardedAt(HandlerMembersWhoModule, where, [&] {
        frmChannel *w = ChannelWindow(strChannel);
        if (!w)
            return;
        clsUser *u = w->Users().Find(strUser);
        if (!u || u->HasIdent())
            return;
        u->setAddress(GetIdent(strHost), GetHostMask(strHost));
        auto has = [&](char c) { return strModes.contains(QLatin1Char(c)); };
        u->ISIRCOP = u->ISIRCOP || has('*');
        u->Sopped = u->Sopped || has('!');
        u->owner = u->owner || has('~');
        u->OwnerIRCx = u->OwnerIRCx || has('.');
        u->Admin = u->Admin || has('&');
        u->Opped = u->Opped || has('@');
        u->HalfOpped = u->HalfOpped || has('%');
        u->Voiced = u->Voiced || has('+');
        u->UserMode = u->UserMode || has('-');
        w->RefreshUser(strUser);
    });
}
