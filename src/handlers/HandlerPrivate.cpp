// Private messages, actions and notices: query windows opened on demand (in
// front or quietly behind), own-nick and highlight colours, the away
// auto-reply, notice routing and the NickServ IDENTIFY answer.
#include <QPointer>

#include "connection/server/BatchCollector.h"
#include "connection/negotiation/CapNegotiation.h"
#include "connection/stores/IgnoreMasks.h"
#include "connection/protocol/ServerTables.h"
#include "connection/server/clsServer.h"
#include "core/ChatServices.h"
#include "core/ChildWindow.h"
#include "core/ErrorLog.h"
#include "core/IniHelpers.h"
#include "core/OpenWindows.h"
#include "core/Program.h"
#include "core/Services.h"
#include "core/SettingsSchema.h"
#include "handlers/DccOfferRules.h"
#include "handlers/HandlerState.h"
#include "handlers/ServerReplyRules.h"
#include "handlers/clsServerHandler.h"
#include "platform/Clock.h"
#include "platform/IpAddress.h"
#include "servers/clsServerSetting.h"
#include "servers/colServerSetting.h"
#include "windows/DesktopNotices.h"
#include "windows/MainWindowLink.h"
#include "windows/frmChannel.h"
#include "windows/frmQuery.h"

namespace {
const QString HandlerPrivateModule = QStringLiteral("clsServerHandler");

const QString AwayReplyForMessage =
    QStringLiteral("I am away at the moment, your message has been logged (away for $awaytime ) ");
const QString AwayReplyForAction =
    QStringLiteral("I am away at the moment, your message has been logged ( away for $awaytime )");

// DALnet's nick service answers at a full address only.
const QString DalnetNickServ = QStringLiteral("NickServ@services.dal.net");

// The services host of a network: "services." and the domain of a server
// name (irc.libera.chat and zinc.libera.chat give services.libera.chat).
// Empty for an address or a name without a domain.
QString servicesMaskOf(const QString &serverName)
{
    const QString name = serverName.trimmed();
    if (name.isEmpty() || !IpAddress::Parse(name).isNull())
        return QString();
    const QStringList labels = name.split(QLatin1Char('.'), Qt::SkipEmptyParts);
    if (labels.size() < 2)
        return QString();
    const QStringList domain = labels.size() == 2 ? labels : labels.mid(1);
    return QStringLiteral("NickServ!*@services.") + domain.join(QLatin1Char('.'));
}

bool inTray()
{
    ChatServices &chat = chatServices();
    return chat.InSystemTray ? chat.InSystemTray() : MainWindow().InSystemTray();
}
} // namespace

struct clsServerHandler::QueryOpening {
    frmQuery *window = nullptr;
    // Set when this event opened the window behind the one the user works in.
    bool restoreFocus = false;
    QPointer<QObject> previousActive;
};

clsServerHandler::QueryOpening clsServerHandler::findOrOpenQuery(const QString &strNick, const QString &strHost,
                                                                 bool newQuery)
{
    QueryOpening open;
    open.window = QueryWindow(strNick);
    if (open.window)
        return open;
    Program &p = program();
    const bool tray = inTray();
    auto *q = new frmQuery;
    q->setServer(m_server.get());
    q->NewQuery = newQuery;
    q->setUser_Name(strNick);
    q->sethost_name(strHost);
    q->Register(WindowKey::Query(CollectionKey(), strNick));
    // Showing a child window never brings a main window back from the tray.
    if (p.Settings.QueryForeGround) {
        MainWindow().ShowChild(q, false);
        SetActiveWindow(q);
    } else {
        open.restoreFocus = !tray;
        open.previousActive = p.ActiveWindow;
        // Shown without being activated.
        MainWindow().ShowChild(q, true);
    }
    DrawBar(q);
    open.window = q;
    return open;
}

void clsServerHandler::restoreQueryFocus(const QueryOpening &open)
{
    if (!open.restoreFocus || !open.window)
        return;
    // The window the user worked in keeps the focus and stays the active one;
    // the new query waits behind it.
    if (ChildWindow *previous = AsChildWindow(open.previousActive.data())) {
        if (program().ActiveWindow != open.previousActive) {
            previous->ShowAndFocus();
            SetActiveWindow(previous);
        }
    }
    // A window waiting for its frame is behind everything already.
    if (!open.window->Parked())
        open.window->lower();
}

void clsServerHandler::sendAwayReply(frmQuery *window, const QString &strNick, const QString &defaultText,
                                     bool honourNoSend)
{
    // Played-back history was answered when it was said.
    if (m_server->ServerSetting(15) != QLatin1String("True") || m_server->Batches().ReplayingHistory())
        return;
    const QString &ini = program().MainIniPath;
    if (ReadINI(ini, QString::fromLatin1(Ini::Section::AwaySettings), QStringLiteral("AwayMessageEnable"),
                QStringLiteral("1")) != QLatin1String("1"))
        return;
    const qint64 now = TickCount();
    if (!AwayReplyDue(window->LastMessageSent, now) || (honourNoSend && window->NoSendAwayMessage))
        return;
    // Many nicks at once must not make the away reply a flood in the user's
    // name: it shares the connection's budget of automatic replies.
    switch (replyState().autoReplies.Offer(now)) {
    case CtcpReplyLimit::Verdict::Answer:
        break;
    case CtcpReplyLimit::Verdict::DropAndSay:
        consoleText(QStringLiteral("* Messages are arriving too fast: not sending away replies for a while (to ") +
                        strNick + QLatin1Char(')'),
                    3);
        return;
    case CtcpReplyLimit::Verdict::DropQuietly:
        return;
    }
    // Only the user's template is expanded; the nick goes in as data.
    const QString text = ParseIdentifiersCopy(
        ReadINI(ini, QString::fromLatin1(Ini::Section::AwaySettings), QStringLiteral("MessageAwayPrivate"), defaultText),
        CollectionKey());
    ParseCommands(QStringLiteral("/msg ") + strNick + QLatin1Char(' ') + text, CollectionKey(),
                  CommandContext{CommandOrigin::Program, true, 0});
    window->LastMessageSent = now;
}

bool clsServerHandler::queriesOff() const
{
    return ReadKey(program().MainIniPath, Ini::Main::NoQueries) == QLatin1String("1");
}

void clsServerHandler::Server_UserPrivMessage(QString &strNick, QString &strHost, QString &strMessage)
{
    int step = 0;
    Guarded(HandlerPrivateModule, QStringLiteral("UserPrivMessage"), [&] {
        try {
            if (queriesOff())
                return;
            const Program &p = program();
            step = 1;
            const QueryOpening open = findOrOpenQuery(strNick, strHost, true);
            frmQuery *q = open.window;
            typingEnded(q, strNick);
            const QPointer<frmQuery> alive(q);
            const QString line = QLatin1Char('<') + strNick + QStringLiteral("> ") + strMessage;
            // An own nick not known yet mentions nobody: an empty text is
            // contained in every message.
            const QString own = m_server->ServerSetting(9);
            step = 2;
            bool shown = false;
            if (!own.isEmpty() && strMessage.contains(own, Qt::CaseSensitive)) {
                q->setEventTrigger(Activity::OwnNick);
                if (!RawHookSilences(QStringLiteral("QUERY"), strNick, strHost, strMessage) && alive) {
                    q->AddText(line, p.ColorSlots[33]);
                    shown = true;
                }
            } else {
                const int match = p.Settings.EnableHighlite ? MatchingHighlight(p.Highlights, strMessage) : -1;
                q->setEventTrigger(Activity::Message);
                const bool silenced = RawHookSilences(QStringLiteral("QUERY"), strNick, strHost, strMessage);
                if (!alive)
                    return;
                if (match >= 0) {
                    const TextHighlight &h = p.Highlights[match];
                    if (!silenced)
                        q->AddText(line, h.Color);
                    shown = !silenced;
                    ChatServices &chat = chatServices();
                    if (!h.WavFile.isEmpty() && chat.PlaySound)
                        chat.PlaySound(h.WavFile);
                    if (h.Flash && chat.FlashMainWindow)
                        chat.FlashMainWindow();
                } else if (!silenced) {
                    q->AddText(line, p.ColorSlots[0]);
                    shown = true;
                }
            }
            if (!alive)
                return;
            if (shown)
                NotifyDesktop(NoticeKind::Private, q, strNick, strMessage);
            step = 3;
            restoreQueryFocus(open);
            step = 4;
            sendAwayReply(q, strNick, AwayReplyForMessage, true);
            step = 5;
            RunScript(false, QStringLiteral("ONQUERY"),
                      ScriptArgs{strMessage, strNick, strHost, QVariant::fromValue(CollectionKey())});
        } catch (const RuntimeError &e) {
            LogError(HandlerPrivateModule, QStringLiteral("UserPrivMessage:") + QString::number(step), e.number(), e.text());
        }
    });
}

void clsServerHandler::Server_UserPrivAction(QString &strNick, QString &strHost, QString &strMessage)
{
    Guarded(HandlerPrivateModule, QStringLiteral("UserPrivAction:0"), [&] {
        if (queriesOff())
            return;
        const QueryOpening open = findOrOpenQuery(strNick, strHost, false);
        typingEnded(open.window, strNick);
        const QPointer<frmQuery> q(open.window);
        const QString line = QStringLiteral("* ") + strNick + QLatin1Char(' ') + strMessage;
        const bool shown = !RawHookSilences(QStringLiteral("QUERYACTION"), strNick, strHost, strMessage) && q;
        if (shown)
            q->AddText(line, program().ColorSlots[1]);
        if (!q)
            return;
        if (shown)
            NotifyDesktop(NoticeKind::Private, q, strNick, line);
        restoreQueryFocus(open);
        q->setEventTrigger(Activity::Message);
        sendAwayReply(q, strNick, AwayReplyForAction, false);
        RunScript(false, QStringLiteral("ONQUERYACTION"),
                  ScriptArgs{strMessage, strNick, strHost, QVariant::fromValue(CollectionKey())});
    });
}

void clsServerHandler::Server_UserNotice(QString &strNick, QString &strHost, QString &strMessage)
{
    Guarded(HandlerPrivateModule, QStringLiteral("UserNotice:0"), [&] {
        const Program &p = program();
        const QString line = QStringLiteral("--") + strNick + QStringLiteral("-- ") + strMessage;
        ChildWindow *active = AsChildWindow(p.ActiveWindow.data());
        auto *channel = active ? qobject_cast<frmChannel *>(active->Object()) : nullptr;
        auto *query = active ? qobject_cast<frmQuery *>(active->Object()) : nullptr;
        const bool ownActive = (channel && channel->Server() == m_server.get()) ||
                               (query && query->Server() == m_server.get());
        // Without an active window the notice goes to the console rather than
        // being lost.
        if (ownActive && p.Settings.UserNoticeCurrent) {
            const QPointer<QObject> target(active->Object());
            if (!RawHookSilences(QStringLiteral("NOTICE"), strNick, strHost, strMessage) && target)
                active->AddText(line, p.ColorSlots[3]);
            if (target)
                active->setEventTrigger(Activity::Other);
        } else {
            if (!RawHookSilences(QStringLiteral("NOTICE"), strNick, strHost, strMessage))
                consoleText(line, 3);
            consoleActivity(Activity::Other);
        }
        answerNickServ(strNick, strHost, strMessage);
        RunScript(false, QStringLiteral("ONNOTICE"),
                  ScriptArgs{strMessage, strNick, strHost, QVariant::fromValue(CollectionKey())});
    });
}

void clsServerHandler::answerNickServ(const QString &strNick, const QString &strHost, const QString &strMessage)
{
    clsServer &s = *m_server;
    if (!strMessage.contains(QLatin1String("identify"), Qt::CaseInsensitive) ||
        !IrcEquals(strNick, u"NickServ", s.Tables().caseMapping()))
        return;
    // Logged in by SASL already, or a notice played back from a history:
    // it asks nothing of us now.
    if (s.Caps().LoggedIn() || s.Batches().ReplayingHistory())
        return;
    const auto entry = ServerEntry();
    const QString password = entry ? entry->NickServ_Pass() : QString();
    if (password.isEmpty())
        return;
    const bool dalnet = s.ServerSetting(2).toUpper() == QLatin1String("DALNET");
    // Anyone can take the nick NickServ where there are no services (or
    // while they are split off): the password goes only to a sender the
    // entry's mask vouches for. DALnet's answer is addressed to the services
    // host itself, so the network delivers it to nobody else.
    const QString sender = strNick + QLatin1Char('!') + strHost;
    if (!dalnet) {
        // The entry's own mask; without one (or with the old default, which
        // any host beginning "services." matched) the network's services host.
        QString mask = entry->NickServMask().trimmed();
        if (mask.isEmpty() || mask.compare(clsServerSetting::LegacyNickServMask(), Qt::CaseInsensitive) == 0) {
            mask = servicesMaskOf(s.ServerSetting(0));
            if (mask.isEmpty())
                mask = servicesMaskOf(s.ServerSetting(1));
        }
        const CaseMapping mapping = s.Tables().caseMapping();
        if (mask.isEmpty() || !IgnoreMasks::wildcardMatch(IrcFold(mask, mapping).toStdU16String(),
                                                          IrcFold(sender, mapping).toStdU16String())) {
            const QString why =
                mask.isEmpty()
                    ? QStringLiteral(": the server has no domain to find its services by; set the server entry's "
                                     "\"Nickserv Address\"")
                    : QStringLiteral(": it does not match the server entry's \"Nickserv Address\" (") +
                          VisibleName(mask, 200) + QLatin1Char(')');
            consoleText(QStringLiteral("* Not sending the NickServ password to ") + VisibleName(sender, 200) + why, 3);
            return;
        }
    }
    // One answer a minute: a "wrong password, use IDENTIFY" notice must not
    // start a loop.
    ServerReplyState &state = replyState();
    const qint64 now = TickCount();
    if (state.lastIdentify != 0 && now - state.lastIdentify < 60000)
        return;
    if (state.autoReplies.Offer(now) != CtcpReplyLimit::Verdict::Answer)
        return;
    state.lastIdentify = now;
    const CommandContext context{CommandOrigin::Program, false, 0};
    if (dalnet) {
        consoleText(QStringLiteral("* Sending Nickserv@Services.Dal.Net Password"), 3);
        ParseCommands(QStringLiteral("/msg ") + DalnetNickServ.toLower() + QStringLiteral(" IDENTIFY ") + password,
                      CollectionKey(), context);
    } else {
        consoleText(QStringLiteral("* Sending Nickserv Password"), 3);
        ParseCommands(QStringLiteral("/msg nickserv IDENTIFY ") + password, CollectionKey(), context);
    }
}
