// What the input line reads of the chat windows: the active chat view and a
// channel's members.
#include <QWidget>

#include "core/ChatView.h"
#include "core/OpenWindows.h"
#include "core/Program.h"
#include "mainwindow/InputLine.h"

namespace {
ChatView *viewWithRole(QObject *window, ChatViewRole role)
{
    const auto views = window->findChildren<ChatView *>();
    for (ChatView *view : views)
        if (view->Role() == role)
            return view;
    return nullptr;
}
} // namespace

QTextEdit *InputHost::ActiveChatView()
{
    ChildWindow *active = AsChildWindow(program().ActiveWindow.data());
    if (!active)
        return nullptr;
    switch (active->Kind()) {
    case WindowKind::Channel:
        return viewWithRole(active->Object(), ChatViewRole::Channel);
    case WindowKind::Query:
        return viewWithRole(active->Object(), ChatViewRole::Query);
    case WindowKind::DccChat:
        return viewWithRole(active->Object(), ChatViewRole::DccChat);
    default:
        return nullptr;
    }
}

QStringList InputHost::ChannelMembers(ChildWindow *) { return {}; }
