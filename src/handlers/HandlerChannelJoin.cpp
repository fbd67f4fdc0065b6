// Entering and leaving channels: joins (the own join opens the window),
// removal from a channel, kicks and parts, and the away reply of a member.
#include <QDateTime>

#include "connection/server/clsServer.h"
#include "core/ChildWindow.h"
#include "core/ErrorLog.h"
#include "core/IniHelpers.h"
#include "core/IrcHelpers.h"
#include "core/OpenWindows.h"
#include "core/Program.h"
#include "handlers/HandlerSupport.h"
#include "handlers/clsServerHandler.h"
#include "windows/ChatWindowSupport.h"
#include "windows/MainWindowLink.h"
#include "windows/frmChannel.h"

namespace {
const QString Module = QStringLiteral("clsServerHandler");

// Default geometry of a new channel window in twips: top, left, height, width.
constexpr int DefaultGeometry[4] = {300, 300, 4170, 7035};

// Places a new channel window from its saved value ("top,left,height,width"
// in twips). Each missing or unreadable number leaves its property as it is
// and costs one error-log line.
void placeWindow(frmChannel *w, const QString &saved)
{
    // A maximized or minimized frame keeps its geometry, and the saved value is then not even
    // parsed.
    QWidget *frame = ChatSupport::FrameOf(w);
    if (frame->isMaximized() || frame->isMinimized())
        return;
    int values[4] = {0, 0, 0, 0};
    bool have[4] = {false, false, false, false};
    // No saved value is not an error: the defaults apply without a log line. At 15 twips per pixel
    // they give top and left 20, height 278 and width 469.
    if (saved.isEmpty()) {
        for (int i = 0; i < 4; ++i) {
            values[i] = DefaultGeometry[i];
            have[i] = true;
        }
    } else {
        const QStringList parts = saved.split(QLatin1Char(','));
        // A saved "100,x,4000" sets top and height, leaves left and width alone and logs two
        // lines, one for the "x" and one for the missing fourth number.
        for (int i = 0; i < 4; ++i) {
            bool ok = false;
            if (i < parts.size())
                values[i] = parts[i].trimmed().toInt(&ok);
            have[i] = ok;
            if (!ok)
                LogError(Module, QStringLiteral("ChannelJoin:5"), 13, QStringLiteral("Type mismatch"));
        }
    }
    const double tpx = ChatSupport::TwipsPerPixelX(w);
    const double tpy = ChatSupport::TwipsPerPixelY(w);
    // Starts from the current geometry so that skipped values survive. moveTop and moveLeft keep
    // the size, and setting height or width keeps the top left corner, so the four changes do not
    // disturb each other.
    QRect g = frame->geometry();
    if (have[0])
        g.moveTop(qRound(values[0] / tpy));
    if (have[1])
        g.moveLeft(qRound(values[1] / tpx));
    if (have[2])
        g.setHeight(qRound(values[2] / tpy));
    if (have[3])
        g.setWidth(qRound(values[3] / tpx));
    frame->setGeometry(g);
}
} // namespace

// Makes, registers and shows the window of a newly joined channel. Server, name and registry key
// are set before ShowChild, so the window is complete when it appears. The caller must make sure
// that none is open for the channel yet.
frmChannel *clsServerHandler::openChannelWindow(const QString &channel)
{
    Program &p = program();
    auto *w = new frmChannel();
    SetActiveWindow(w);
    w->setServer(m_server.get());
    w->ChannelName = channel;
    w->setWindowTitle(channel);
    w->Register(WindowKey::Channel(CollectionKey(), channel));
    // Read once, so that showing, hiding and the activation at the end go by the same answer.
    const bool tray = MainWindow().InSystemTray();
    MainWindow().ShowChild(w, tray);
    if (tray)
        ChatSupport::FrameOf(w)->hide();
    if (p.Settings.SaveWindowPosition && !MainWindow().AllWindowsMaxed()) {
        // The saved place belongs to the number of open windows at this moment, not to the
        // channel: the third window gets the value "Window3" whatever its name.
        const QString saved = ReadINI(p.ChannelIniPath, QStringLiteral("Windows"),
                                      QStringLiteral("Window") + QString::number(p.OpenWindows->Count()), QString());
        placeWindow(w, saved);
    }
    // A window opened while the program sits in the tray stays hidden and is not activated.
    if (!tray)
        w->Activated();
    return w;
}

// Writes a join to the channel window or, with ChannelJoin off, to the console. A raw hook may
// hide the text, but the console activity is still marked. On the channel route the activity is
// left to the caller. A null window is allowed and simply shows nothing.
void clsServerHandler::joinLine(frmChannel *window, const QString &text, const QString &nick, const QString &host,
                                const QString &channel)
{
    const bool hidden = rawHookHides(QStringLiteral("JOIN"), nick, host, channel);
    if (program().Settings.ChannelJoin) {
        if (!hidden && window)
            window->AddText(text, slotColor(5));
        return;
    }
    if (!hidden)
        consoleText(text, 5);
    consoleActivity(Activity::Join);
}

void clsServerHandler::Server_ChannelJoin(QString &strChannel, QString &strNick, QString &strHost)
{
    // Copies keep the values steady through all the steps, even if the strings behind the
    // references change meanwhile.
    const QString channel = strChannel, nick = strNick, host = strHost;
    // Each step is guarded on its own under a numbered label, such as ChannelJoin:5 for opening
    // the window, which placeWindow also uses for its log lines.
    const auto step = [&](int n, auto &&body) { Guarded(Module, QStringLiteral("ChannelJoin:%1").arg(n), body); };
    if (isOwnNick(nick)) {
        // MODE with only a channel name changes nothing; it asks the server for the channel's
        // current modes.
        step(2, [&] { m_server->SendRaw(QStringLiteral("MODE ") + channel); });
        frmChannel *existing = ChannelWindow(channel);
        if (existing) {
            // Back in a channel whose window stayed open (a reconnect, or a
            // part that did not close it): its list refills from NAMES.
            step(4, [&] {
                existing->setServer(m_server.get());
                // Turned off by a part the window did not send; it has to be on again so that
                // closing the window leaves the channel.
                existing->DoPart = true;
                joinLine(existing, QStringLiteral("* You join channel ") + channel, nick, host, channel);
            });
            return;
        }
        // Filled by step 5 and still null if that step fails before the assignment; joinLine copes
        // with that.
        frmChannel *w = nullptr;
        step(5, [&] { w = openChannelWindow(channel); });
        step(7, [&] { joinLine(w, QStringLiteral("* You join channel ") + channel, nick, host, channel); });
        step(8, [&] { program().CurrentServerKey = CollectionKey(); });
        step(9, [&] { DrawBar(w); });
    } else {
        step(6, [&] {
            frmChannel *w = ChannelWindow(channel);
            // Without a window the join is neither shown nor listed, but the ONJOIN event below is
            // still raised.
            if (!w)
                return;
            w->AddUser(nick, GetHostMask(host), GetIdent(host), false, false, false, false, false, false, false,
                       false);
            // When splitJoin returns true the ordinary join line is left out; the member has been
            // added to the list either way.
            if (!splitJoin(w, nick))
                joinLine(w,
                         QStringLiteral("* ") + nick + QStringLiteral(" (") + host + QStringLiteral(") has joined ") +
                             channel,
                         nick, host, channel);
            // Needed only on the channel route, as joinLine marks the console itself on the other.
            if (program().Settings.ChannelJoin)
                w->setEventTrigger(Activity::Join);
        });
        // Another member changes no button but this channel's, and its
        // activity repaints that one: no redraw of the whole bar.
    }
    step(10, [&] { raiseEvent(QStringLiteral("ONJOIN"), {nick, host, channel}); });
}

// Closes the window of a channel that has already been left. DoPart must be cleared before
// close(), or closing would part a channel the user is no longer in. Does nothing when no window
// is open.
void clsServerHandler::closeChannelWindow(const QString &channel)
{
    if (frmChannel *w = ChannelWindow(channel)) {
        w->DoPart = false;
        w->close();
    }
}

// Three separate guards, with the text and the activity mark first and the closing of the window
// last.
void clsServerHandler::Server_ChannelClose(QString &strChannel, QString &strReason)
{
    const QString channel = strChannel;
    Guarded(Module, QStringLiteral("ChannelClose:1"), [&] {
        consoleText(QStringLiteral("* You were removed from ") + channel + QStringLiteral(" : ") + strReason, 11);
    });
    Guarded(Module, QStringLiteral("ChannelClose:2"), [&] { consoleActivity(Activity::Message); });
    Guarded(Module, QStringLiteral("ChannelClose:3"), [&] { closeChannelWindow(channel); });
}

void clsServerHandler::Server_ChannelKick(QString &strChannel, QString &strNick, QString &strHost,
                                          QString &strWhoKicked, QString &strReason)
{
    const QString channel = strChannel, nick = strNick, host = strHost, kicker = strWhoKicked, reason = strReason;
    // Set before each action, so that its value names the one in progress when an error interrupts
    // the body.
    int step = 0;
    StepGuarded(Module, QStringLiteral("Server_ChannelKick"), step, [&] {
        const QString hookText = channel + QLatin1Char(' ') + kicker + QLatin1Char(' ') + reason;
        const QString tail = kicker + QLatin1Char('(') + host + QStringLiteral(") Reason (") + reason + QLatin1Char(')');
        // A kick in a channel without a window shows nothing and does not ask the raw hook, but
        // ONKICK is still raised.
        if (frmChannel *w = ChannelWindow(channel)) {
            if (isOwnNick(nick)) {
                step = 1;
                // The line goes to the console because the channel's own window is closed in step
                // 3. A hook that hides it stops neither the activity mark nor the closing.
                if (!rawHookHides(QStringLiteral("KICK"), nick, host, hookText))
                    consoleText(QStringLiteral("* You were kicked from ") + channel + QStringLiteral(" by ") + tail, 6);
                step = 2;
                consoleActivity(Activity::Message);
                step = 3;
                closeChannelWindow(channel);
            } else {
                step = 4;
                // Outside the hook's test, so the member leaves the list even when the line is
                // hidden.
                w->RemoveUser(nick);
                step = 5;
                if (!rawHookHides(QStringLiteral("KICK"), nick, host, hookText))
                    w->AddText(QStringLiteral("* ") + nick + QStringLiteral(" was kicked by ") + tail, slotColor(6));
                step = 6;
                w->setEventTrigger(Activity::Other);
            }
        }
        step = 7;
        // Raised last: a script handling the user's own kick finds the window already told to
        // close.
        raiseEvent(QStringLiteral("ONKICK"), {nick, host, channel, kicker, reason});
    });
}

void clsServerHandler::Server_ChannelPart(QString &strChannel, QString &strNick, QString &strHost,
                                          QString &strReason)
{
    const QString channel = strChannel, nick = strNick, host = strHost, reason = strReason;
    int step = 0;
    StepGuarded(Module, QStringLiteral("ChannelPart"), step, [&] {
        const QString hookText = channel + QLatin1Char(' ') + reason;
        // A reason equal to the channel name counts as none: for #chat, "#chat" adds nothing while
        // "bye" adds " (bye)".
        const QString why = reason == channel ? QString() : QStringLiteral(" (") + reason + QLatin1Char(')');
        if (isOwnNick(nick)) {
            step = 1;
            if (!rawHookHides(QStringLiteral("PART"), nick, host, hookText))
                consoleText(QStringLiteral("* You part channel ") + channel + why, 4);
            step = 2;
            consoleActivity(Activity::PartOrQuit);
            // A part the window did not send (a raw PART, a server's
            // forced part): the members are gone, and closing the window
            // later must not part a second time.
            step = 3;
            if (frmChannel *w = ChannelWindow(channel)) {
                w->DoPart = false;
                w->ClearUsers();
                if (w->IsActiveWindow())
                    w->RefreshNickList();
                w->UpdateChannel();
            }
        } else if (frmChannel *w = ChannelWindow(channel)) {
            step = 4;
            const QString text = QStringLiteral("* ") + nick + QStringLiteral(" (") + host + QStringLiteral(") has left ") +
                                 channel + why;
            // Asked before the setting is looked at, so the hook runs once whether the line is
            // meant for the channel or the console.
            const bool hidden = rawHookHides(QStringLiteral("PART"), nick, host, hookText);
            step = 5;
            // The setting picks the place for both line and activity; a hidden line still leaves
            // its activity mark.
            if (program().Settings.ChannelPart) {
                if (!hidden)
                    w->AddText(text, slotColor(4));
                w->setEventTrigger(Activity::PartOrQuit);
            } else {
                if (!hidden)
                    consoleText(text, 4);
                consoleActivity(Activity::PartOrQuit);
            }
            step = 6;
            // The member is removed whatever became of the line.
            w->RemoveUser(nick);
        }
        step = 7;
        // Another member's part changes no button but its channel's (its
        // activity repaints that one).
        if (frmChannel *w = isOwnNick(nick) ? ChannelWindow(channel) : nullptr)
            DrawBar(w);
        step = 8;
        // Raised with or without a window, and after the lists are up to date.
        raiseEvent(QStringLiteral("ONPART"), {nick, host, channel, reason});
    });
}

void clsServerHandler::Server_ChannelUserAway(QString &strNick, QString &strReason)
{
    Guarded(Module, QStringLiteral("ChannelUserAway"), [&] {
        const QString text = QStringLiteral("* ") + strNick + QStringLiteral(" is away: ") + strReason;
        // The routes are tried in turn and the first that applies ends the search. A true result
        // from showRouted means the text is dealt with, hence the empty branch; otherwise
        // WhoisCurrent decides between the current window and the console.
        if (showRouted(text, 14, Activity::Other)) {
        } else if (program().Settings.WhoisCurrent) {
            AddTextCurrent(text, CollectionKey(), slotColor(14), Activity::Other);
        } else {
            consoleText(text, 14);
            consoleActivity(Activity::Other);
        }
    });
}
