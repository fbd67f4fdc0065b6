// What the input line reads of the chat windows: the active chat view (the
// console's view of the current connection, the channel's, query's or DCC
// chat's text) and a channel's members.
#include <QWidget>

#include "core/ChatView.h"
#include "core/OpenWindows.h"
#include "core/Program.h"
#include "mainwindow/InputLine.h"
#include "windows/colUserList.h"
#include "windows/frmChannel.h"
#include "windows/frmConsole.h"
#include "windows/frmQuery.h"

namespace {
// Windows that are not the program's own forms (a DCC chat window, tests):
// their first text view of the role.
ChatView *viewWithRole(QObject *window, ChatViewRole role)
{
    const auto views = window->findChildren<ChatView *>();
    for (ChatView *view : views)
        if (view->Role() == role)
            return view;
    return nullptr;
}
} // namespace

ChatView *InputHost::ActiveChatView()
{
    ChildWindow *active = AsChildWindow(program().ActiveWindow.data());
    if (!active)
        return nullptr;
    switch (active->Kind()) {
    case WindowKind::Console:
        if (auto *console = dynamic_cast<frmConsole *>(active))
            return console->View(console->RTBBoxFromKey(program().CurrentServerKey));
        return viewWithRole(active->Object(), ChatViewRole::Console);
    case WindowKind::Channel:
        if (auto *channel = dynamic_cast<frmChannel *>(active))
            return channel->ChatView();
        return viewWithRole(active->Object(), ChatViewRole::Channel);
    case WindowKind::Query:
        if (auto *query = dynamic_cast<frmQuery *>(active))
            return query->ChatView();
        return viewWithRole(active->Object(), ChatViewRole::Query);
    case WindowKind::DccChat:
        return viewWithRole(active->Object(), ChatViewRole::DccChat);
    default:
        return nullptr;
    }
}

QStringList InputHost::ChannelMembers(ChildWindow *window)
{
    QStringList nicks;
    if (auto *channel = dynamic_cast<frmChannel *>(window)) {
        nicks.reserve(channel->Users().Count());
        for (const colUserList::Record &user : channel->Users())
            nicks.append(user->Nick_Name);
    }
    return nicks;
}
