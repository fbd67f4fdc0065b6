/*
 * Answers the commands' questions about a window by casting its QObject to a channel or query form
 * and using the member there. A null window or one of another kind gives an empty answer and
 * ignores a set; Server passes it on to the basic implementation.
 */
#include "mainwindow/MainCommandWindows.h"

#include "core/ChildWindow.h"
#include "windows/frmChannel.h"
#include "windows/frmQuery.h"

namespace {
frmChannel *channel(ChildWindow *w)
{
    return w ? qobject_cast<frmChannel *>(w->Object()) : nullptr;
}
frmQuery *query(ChildWindow *w)
{
    return w ? qobject_cast<frmQuery *>(w->Object()) : nullptr;
}
} // namespace

clsServer *MainCommandWindows::Server(ChildWindow *window) const
{
    if (frmChannel *c = channel(window))
        return c->Server();
    if (frmQuery *q = query(window))
        return q->Server();
    return BasicCommandWindows::Server(window);
}

QString MainCommandWindows::ChannelName(ChildWindow *window) const
{
    frmChannel *c = channel(window);
    return c ? c->ChannelName : QString();
}

QString MainCommandWindows::ChannelKey(ChildWindow *window) const
{
    frmChannel *c = channel(window);
    return c ? c->strKey : QString();
}

// nullopt means that the window is no channel or that HasTopic() is false. Otherwise the topic
// comes back even when it is an empty string, so callers can tell the two apart.
std::optional<QString> MainCommandWindows::Topic(ChildWindow *window) const
{
    frmChannel *c = channel(window);
    if (!c || !c->HasTopic())
        return std::nullopt;
    return c->Topic();
}

void MainCommandWindows::SetPartReason(ChildWindow *window, const QString &reason)
{
    if (frmChannel *c = channel(window))
        c->PartReason = reason;
}

void MainCommandWindows::ClearUsers(ChildWindow *window)
{
    if (frmChannel *c = channel(window))
        c->ClearUsers();
}

QString MainCommandWindows::UserName(ChildWindow *window) const
{
    frmQuery *q = query(window);
    return q ? q->User_Name() : QString();
}

void MainCommandWindows::SetNoSendAwayMessage(ChildWindow *window, bool value)
{
    if (frmQuery *q = query(window))
        q->NoSendAwayMessage = value;
}
