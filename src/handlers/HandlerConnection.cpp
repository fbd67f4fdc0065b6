// Registration and socket state: what runs when registration completes (mode
// +i, auto-perform, auto-join, rejoin, timers, ONCONNECT) and when the socket
// connects, fails or closes; and the favourite-list calls of the parser.
#include "connection/server/clsServer.h"
#include "core/ChatLogFlush.h"
#include "core/CLiteTimer.h"
#include "core/ChildWindow.h"
#include "core/SlicedWork.h"
#include "core/ErrorLog.h"
#include "core/IniHelpers.h"
#include "core/OpenWindows.h"
#include "core/Program.h"
#include "core/Services.h"
#include "core/SettingsSchema.h"
#include "handlers/HandlerState.h"
#include "handlers/InfoWindowsLink.h"
#include "handlers/UserTimerList.h"
#include "handlers/clsServerHandler.h"
#include "servers/colServerSetting.h"
#include "windows/MainWindowLink.h"
#include "windows/MemberIndex.h"
#include "windows/frmChannel.h"
#include "windows/frmConsole.h"
#include "windows/frmQuery.h"

namespace {
const QString HandlerConnectionModule = QStringLiteral("clsServerHandler");

// A settings value taken as a number: "1", "0", "True" / "False" and other
// whole numbers; anything else fails the step that reads it.
int settingNumber(const IniKey &key)
{
    const QString value = ReadKey(program().MainIniPath, key).trimmed();
    if (value.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0)
        return -1;
    if (value.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0)
        return 0;
    bool ok = false;
    const int n = value.toInt(&ok);
    if (!ok)
        throw RuntimeError(13, QStringLiteral("Type mismatch"));
    return n;
}

frmConsole *consoleForm()
{
    ChildWindow *console = clsServerHandler::Console();
    return console ? qobject_cast<frmConsole *>(console->Object()) : nullptr;
}
} // namespace

ServerReplyState &clsServerHandler::replyState()
{
    if (!m_replyState)
        m_replyState = std::make_shared<ServerReplyState>();
    return *m_replyState;
}

std::shared_ptr<clsServerSetting> clsServerHandler::ServerEntry() const
{
    const Program &p = program();
    return p.FavoriteServers ? p.FavoriteServers->Item(qint16(KeyOfListIndex(m_server->ListIndex()))) : nullptr;
}

void clsServerHandler::refreshConsoleCaption()
{
    if (frmConsole *console = consoleForm())
        console->RefreshCaption();
}

namespace {
// The connection's windows of one kind (a frmChannel or frmQuery class).
template <class W>
QList<W *> windowsOfServer(int key, WindowKind kind, const clsServer *server)
{
    QList<W *> out;
    const Program &p = program();
    if (!p.OpenWindows)
        return out;
    for (ChildWindow *w : p.OpenWindows->WindowsOf(key, kind))
        if (auto *found = qobject_cast<W *>(w->Object()); found && found->Server() == server)
            out.append(found);
    return out;
}
} // namespace

QList<frmChannel *> clsServerHandler::ownChannelWindows() const
{
    return windowsOfServer<frmChannel>(CollectionKey(), WindowKind::Channel, m_server.get());
}

QList<frmQuery *> clsServerHandler::ownQueryWindows() const
{
    return windowsOfServer<frmQuery>(CollectionKey(), WindowKind::Query, m_server.get());
}

QList<QPointer<frmChannel>> clsServerHandler::channelsWithMember(const QString &nick) const
{
    QList<QPointer<frmChannel>> out;
    for (QObject *holder : MemberIndex::Instance().Holders(nick))
        if (auto *c = qobject_cast<frmChannel *>(holder); c && c->Server() == m_server.get())
            out.append(c);
    return out;
}

void clsServerHandler::Server_ServerConnected()
{
    // A new registration may be asked to identify again at once.
    replyState().lastIdentify = 0;
    Guarded(HandlerConnectionModule, QStringLiteral("ServerConnected:0"),
            [&] { MainWindow().ConnectionStateChanged(CollectionKey()); });
    int step = 1;
    Guarded(HandlerConnectionModule, QStringLiteral("ServerConnected"), [&] {
        try {
            clsServer &s = *m_server;
            const auto entry = ServerEntry();
            if (!entry)
                throw RuntimeError(5, QStringLiteral("Invalid procedure call or argument"));
            const bool modeI = entry->SetModeI() || (settingNumber(Ini::Dcc::DCCAutoGetRouterIP) == 1 &&
                                                     settingNumber(Ini::Dcc::DCCUseRouter) == 1);
            // Mode +i goes after the joins: a server that answers one command
            // a second after registration would hold every JOIN back behind
            // it. Auto-perform (often identifying to services) stays first.
            const auto sendModeI = [&] {
                if (modeI)
                    s.SendRaw(QStringLiteral("MODE ") + s.ServerSetting(9) + QStringLiteral(" +i"));
            };

            const qint16 key = CollectionKey();
            step = 2;
            if (IsFavoriteListIndex(s.ListIndex())) {
                step = 3;
                if (entry->EnableAutoPerform()) {
                    // The user's own lines: expanded and run like typed ones.
                    const int count = entry->AutoPerformListCount();
                    for (int i = 0; i <= count; ++i) {
                        const QString item = entry->AutoPerformListItem(i);
                        if (!item.startsWith(QLatin1Char(';')))
                            ParseCommands(item, key, CommandContext{CommandOrigin::AutoPerform, false, 0});
                    }
                }
                step = 4;
                if (entry->EnableAutoJoin()) {
                    const int count = entry->AutoJoinListCount();
                    for (int i = 0; i <= count; ++i) {
                        if (!entry->AutoJoinListEnabled(i))
                            continue;
                        const QString item = entry->AutoJoinListItem(i);
                        const qsizetype colon = item.indexOf(QLatin1Char(':'));
                        QString channel = colon < 0 ? item : item.left(colon);
                        s.JoinChannel(channel, colon < 0 ? QString() : item.mid(colon + 1));
                    }
                }
                step = 5;
                for (frmChannel *w : ownChannelWindows()) {
                    if (entry->AutoRejoin()) {
                        QString channel = w->ChannelName;
                        s.JoinChannel(channel, w->strKey);
                    } else {
                        w->DoPart = false;
                    }
                }
                sendModeI();
                step = 6;
                m_serverLagTimer->setEnabled(entry->ShowServerLag());
                step = 7;
                m_autoAwayTimer->setEnabled(settingNumber(Ini::Away::AutoAway) != 0);
                step = 8;
                if (entry->PopupChannels())
                    MainWindow().ShowFavoriteChannels();
            } else {
                step = 12;
                for (frmChannel *w : ownChannelWindows()) {
                    QString channel = w->ChannelName;
                    s.JoinChannel(channel, w->strKey);
                }
                sendModeI();
                step = 13;
                m_autoAwayTimer->setEnabled(settingNumber(Ini::Away::AutoAway) != 0);
            }
            step = 14;
            refreshConsoleCaption();
            step = 15;
            if (frmConsole *console = consoleForm())
                console->RefreshToolTips();
            step = 16;
            RunScript(false, QStringLiteral("ONCONNECT"), ScriptArgs{QVariant::fromValue(key)});
        } catch (const RuntimeError &e) {
            LogError(HandlerConnectionModule, QStringLiteral("ServerConnected:") + QString::number(step), e.number(), e.text());
        }
    });
}

void clsServerHandler::Server_SocketConnected()
{
    // The windows hear of the last close before anything of this connect.
    if (m_closeWork)
        m_closeWork->RunAll();
    consoleText(QStringLiteral("* Connection Established"), 18);
    consoleActivity(Activity::Message);
    MainWindow().ConnectionStateChanged(CollectionKey());
}

void clsServerHandler::Server_SocketError(QString &strDescription)
{
    consoleText(QStringLiteral("* Socket Error: ") + strDescription, 17);
    consoleActivity(Activity::Message);
}

void clsServerHandler::Server_SocketClosed()
{
    Guarded(HandlerConnectionModule, QStringLiteral("SocketClosed:0"), [&] {
        if (frmConsole *console = consoleForm(); (console && console->NoCancel) || MainWindow().ShuttingDown())
            return;
        clsServer &s = *m_server;
        if (IsFavoriteListIndex(s.ListIndex()))
            MainWindow().SetFavoriteIcon(s.ListIndex(), 1);
        MainWindow().ConnectionStateChanged(CollectionKey());
        if (m_serverLagTimer)
            m_serverLagTimer->setEnabled(false);
        m_autoAwayTimer->setEnabled(false);

        // The client dropped the hand-shake itself to ask about the
        // certificate, or closed after the proxy refused: its own line says
        // so, and nobody closed it from the other side (nor was the server
        // this names ever reached).
        const bool asking = s.WaitingForCertificateAnswer() || s.CloseAlreadySaid();
        const QString text = QStringLiteral("* Connection closed from ") +
                             (s.ServerSetting(1).isEmpty() ? s.ServerSetting(0) : s.ServerSetting(1));
        if (!asking) {
            consoleText(text, 19);
            consoleActivity(Activity::Other);
        }
        s.setServerSetting(17, QString());
        s.setServerSetting(18, QString());
        refreshConsoleCaption();

        // The connection's own windows, found through the registry's index,
        // are told in slices: a server's many senders may have opened
        // thousands of query windows, each with its log to write.
        QList<QPointer<QObject>> windows;
        for (frmQuery *query : ownQueryWindows())
            windows << QPointer<QObject>(query);
        for (frmChannel *channel : ownChannelWindows())
            windows << QPointer<QObject>(channel);
        auto next = std::make_shared<qsizetype>(0);
        closeWork().AddAndRun([this, windows, next, text, asking](SliceBudget &budget) {
            const int color = program().ColorSlots[19];
            for (; *next < windows.size() && budget.More(); ++*next, budget.Count()) {
                Guarded(HandlerConnectionModule, QStringLiteral("SocketClosed:1"), [&] {
                    if (auto *query = qobject_cast<frmQuery *>(windows[*next].data()))
                        closedQuery(query, text, color, asking);
                    else if (auto *channel = qobject_cast<frmChannel *>(windows[*next].data()))
                        closedChannel(channel, text, color, asking);
                });
            }
            if (*next < windows.size())
                return true;
            // The connection's last lines reach their log files now.
            FlushAllChatLogs();
            return false;
        });
        // Every user /timer of the connection ends with it; the next /timer
        // makes a new list.
        m_clientTimers.reset();
        // No reply to the last buddy poll comes any more.
        m_buddyPoll = PendingIson{};
    });
}

void clsServerHandler::closedQuery(frmQuery *query, const QString &text, int color, bool asking)
{
    if (!asking)
        query->AddText(text, color);
    query->setEventTrigger(Activity::PartOrQuit);
    // No "done" can come any more (a channel's ends with its members).
    typingEnded(query, query->User_Name());
}

void clsServerHandler::closedChannel(frmChannel *channel, const QString &text, int color, bool asking)
{
    if (!asking)
        channel->AddText(text, color);
    channel->setEventTrigger(Activity::PartOrQuit);
    channel->ClearUsers();
    // The caption counts the members as well: left alone it would show the
    // old count until the channel is joined again.
    channel->UpdateCaption();
    if (channel->showsNickList()) {
        MainWindowLink &host = MainWindow();
        host.SetNickListHeader(QString(channel->ChannelName).replace(QLatin1Char('&'), QStringLiteral("&&")));
        host.ClearNickList();
        host.RepaintNickPanel();
    }
}

SlicedWork &clsServerHandler::closeWork()
{
    if (!m_closeWork)
        m_closeWork = new SlicedWork(this);
    return *m_closeWork;
}

void clsServerHandler::RefreshBuddyList()
{
    if (MainWindow().ShowBuddyList())
        MainWindow().RefreshBuddyList();
}

bool clsServerHandler::ShuttingDown()
{
    return MainWindow().ShuttingDown();
}

// ---- Replies for the information windows ---------------------------------------

bool clsServerHandler::UserInfoShows(const clsServer &server, const QString &nick)
{
    InfoWindowsLink *w = infoWindows();
    return w && w->UserInfoShows(server, nick);
}

void clsServerHandler::SetUserInfo(UserInfoField field, const QString &value)
{
    if (InfoWindowsLink *w = infoWindows())
        w->SetUserInfo(field, value);
}

bool clsServerHandler::ChannelInfoShows(const clsServer &server, const QString &channel)
{
    InfoWindowsLink *w = infoWindows();
    return w && w->ChannelInfoShows(server, channel);
}

void clsServerHandler::AddBan(const QString &mask, const QString &setBy)
{
    if (InfoWindowsLink *w = infoWindows())
        w->AddBan(mask, setBy);
}

void clsServerHandler::BanListEnd(const clsServer &server, const QString &channel)
{
    if (InfoWindowsLink *w = infoWindows(); w && w->ChannelInfoShows(server, channel))
        w->BanListEnd();
}

void clsServerHandler::SetChannelInfoTopic(const QString &topic)
{
    if (InfoWindowsLink *w = infoWindows())
        w->SetChannelInfoTopic(topic);
}
