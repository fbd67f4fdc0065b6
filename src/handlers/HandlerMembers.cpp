// Channel windows and their member lists: the own join opens the window,
// other joins and quits add and remove members, the names and who replies
// fill them, and prefix modes (+o, -v, ...) change their ranks.
//
// The lines these events show, their script events and the rest of the mode
// line (channel modes, key, limit, bans) belong to the channel-event handling
// and are added there.
#include "connection/clsServer.h"
#include "core/ChildWindow.h"
#include "core/ErrorLog.h"
#include "core/IrcHelpers.h"
#include "core/OpenWindows.h"
#include "core/Program.h"
#include "handlers/clsServerHandler.h"
#include "windows/MainWindowLink.h"
#include "windows/frmChannel.h"

namespace {
const QString Module = QStringLiteral("clsServerHandler");

void setRankFlag(clsUser &u, QChar letter, const QString &prefix, bool on)
{
    switch (letter.unicode()) {
    case 'o':
        u.Opped = on;
        break;
    case 'h':
        u.HalfOpped = on;
        break;
    case 'v':
        u.Voiced = on;
        break;
    case 'q':
        u.owner = on;
        break;
    case 'a':
        if (prefix == QLatin1String("!"))
            u.Sopped = on;
        else
            u.Admin = on;
        break;
    case 'u':
        u.UserMode = on;
        break;
    default:
        break;
    }
}
} // namespace

frmChannel *clsServerHandler::openChannelWindow(const QString &channel)
{
    auto *w = new frmChannel();
    w->setServer(m_server.get());
    w->ChannelName = channel;
    w->setWindowTitle(channel);
    w->Register(WindowKey::Channel(CollectionKey(), channel));
    MainWindow().ShowChild(w, MainWindow().InSystemTray());
    w->Activated();
    return w;
}

void clsServerHandler::Server_ChannelJoin(QString &strChannel, QString &strNick, QString &strHost)
{
    Guarded(Module, QStringLiteral("ChannelJoin"), [&] {
        if (isOwnNick(strNick)) {
            if (frmChannel *w = ChannelWindow(strChannel)) {
                w->setServer(m_server.get());
                w->Activated();
            } else {
                openChannelWindow(strChannel);
            }
            return;
        }
        frmChannel *w = ChannelWindow(strChannel);
        if (!w)
            return;
        w->AddUser(strNick, GetHostMask(strHost), GetIdent(strHost), false, false, false, false, false, false, false,
                   false);
        w->setEventTrigger(Activity::Join);
    });
}

void clsServerHandler::Server_UserQuit(QString &strNick, QString &strHost, QString &strReason)
{
    Guarded(Module, QStringLiteral("UserQuit"), [&] {
        const Program &p = program();
        if (!p.OpenWindows)
            return;
        for (const WindowKey &key : p.OpenWindows->Keys()) {
            if (key.kind != WindowKind::Channel || key.connection != CollectionKey())
                continue;
            ChildWindow *cw = p.OpenWindows->Find(key);
            auto *w = cw ? qobject_cast<frmChannel *>(cw->Object()) : nullptr;
            if (w && w->Users().ItemExists(strNick))
                w->RemoveUser(strNick);
        }
    });
}

void clsServerHandler::Server_ServerChannelUserList(QString &strChannel, QString &strList)
{
    Guarded(Module, QStringLiteral("ServerChannelUserList"), [&] {
        frmChannel *w = ChannelWindow(strChannel);
        if (!w || w->HaveNamesList)
            return;
        const clsServer &s = *m_server;
        const int last = s.UserModeCount();
        static const QString stripped = QStringLiteral("@%+!*-.=&");
        for (QString entry : strList.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            const QChar first = entry[0];
            const bool voiced = first == QLatin1Char('+');
            const bool opped = first == QLatin1Char('@');
            const bool halfop = first == QLatin1Char('%');
            const bool sopped = first == QLatin1Char('!');
            const bool owner = first == QLatin1Char('~');
            const bool ircx = first == QLatin1Char('.');
            const bool admin = first == QLatin1Char('&');
            for (int i = 0; i <= last && !entry.isEmpty(); ++i) {
                if (QStringView(entry).left(1) == s.UserModePref(i))
                    entry.remove(0, 1);
            }
            if (!entry.isEmpty() && stripped.contains(entry[0]))
                entry.remove(0, 1);
            if (entry.startsWith(QLatin1String("^5E")))
                entry = FixHexNick(entry.mid(1));
            if (entry.isEmpty())
                continue;
            w->AddUser(entry, QString(), QString(), false, opped, voiced, halfop, sopped, admin, owner, ircx, false);
        }
    });
}

void clsServerHandler::Server_ServerChannelEndOfNamesList(QString &strChannel)
{
    Guarded(Module, QStringLiteral("ServerChannelEndOfNamesList"), [&] {
        frmChannel *w = ChannelWindow(strChannel);
        if (!w || w->HaveNamesList)
            return;
        w->HaveNamesList = true;
        if (program().Settings.NoUserHost)
            return;
        // Below 200 members one WHO fills every member; larger channels are
        // completed by paced USERHOST batches (channel-event handling).
        if (w->Users().Count() < 200)
            m_server->SendRaw(QStringLiteral("WHO ") + strChannel);
    });
}

void clsServerHandler::Server_ServerChannelWhoReply(QString &strChannel, QString &strUser, QString &strHost,
                                                    QString &strModes)
{
    Guarded(Module, QStringLiteral("ServerChannelWhoReply"), [&] {
        frmChannel *w = ChannelWindow(strChannel);
        if (!w)
            return;
        clsUser *u = w->Users().Find(strUser);
        if (!u || !u->Ident.isEmpty())
            return;
        u->Ident = GetIdent(strHost);
        u->HostMask = GetHostMask(strHost);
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

void clsServerHandler::Server_ChannelMode(QString &strChannel, QString &strModeSetter, QString &strMode)
{
    Guarded(Module, QStringLiteral("ChannelMode"), [&] {
        frmChannel *w = ChannelWindow(strChannel);
        if (!w)
            return;
        const QStringList words = strMode.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (words.isEmpty())
            return;
        const ServerTables &tables = m_server->Tables();
        const auto *channelModes = tables.channelModes();
        int next = 1;
        bool adding = true;
        for (const QChar c : words[0]) {
            if (c == QLatin1Char('+') || c == QLatin1Char('-')) {
                adding = c == QLatin1Char('+');
                continue;
            }
            const QString letter(c);
            const int prefixIndex = tables.UserModeIndexByChar(letter);
            if (prefixIndex >= 0) {
                if (next >= words.size())
                    continue;
                const QString nick = words[next++];
                if (clsUser *u = w->Users().Find(nick)) {
                    setRankFlag(*u, c, tables.UserModePref(prefixIndex), adding);
                    w->RefreshUser(nick);
                }
                continue;
            }
            // Other modes only move past their parameter here.
            bool takesParameter = false;
            if (channelModes) {
                for (const auto &e : *channelModes)
                    if (e.letter == c)
                        takesParameter = e.parameter && (adding || c != QLatin1Char('l'));
            }
            if (takesParameter && next < words.size())
                ++next;
        }
        Q_UNUSED(strModeSetter)
    });
}
