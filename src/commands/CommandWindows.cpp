/*
 * Carries out what the commands ask of windows by finding the form behind a ChildWindow and
 * calling it. All methods but Server, OpenQuery and CloseWindow depend on the helper as, which
 * gives null for a null window or another kind of form; the method then returns an empty value or
 * does nothing. viewOf builds on it to find the text view for ClearText and Document. The class
 * has no fields of its own, so every answer comes from the form at the time of the call.
 */
#include "commands/CommandWindows.h"

#include <QPlainTextEdit>
#include <QTextDocument>
#include <QWidget>

#include "commands/CommandCall.h"
#include "connection/server/colServerList.h"
#include "core/ChatView.h"
#include "core/IrcHelpers.h"
#include "core/OpenWindows.h"
#include "core/Program.h"
#include "dcc/clsDccServer.h"
#include "dcc/frmDccChat.h"
#include "dcc/frmDccFile.h"
#include "windows/MainWindowLink.h"
#include "windows/frmChannel.h"
#include "windows/frmConsole.h"
#include "windows/frmDebug.h"
#include "windows/frmQuery.h"

namespace {

// The cast is made on Object(), and qobject_cast gives null for a null object as well as for a
// different form, so callers need only one test.
template <class Form>
Form *as(ChildWindow *window)
{
    return window ? qobject_cast<Form *>(window->Object()) : nullptr;
}

} // namespace

clsServer *FormCommandWindows::Server(ChildWindow *window) const
{
    // Asks for the shared base class instead of one form, so each kind of window built on
    // ChildWindowBase can answer.
    if (auto *base = window ? dynamic_cast<ChildWindowBase *>(window) : nullptr)
        return base->Server();
    return nullptr;
}

QString FormCommandWindows::ChannelName(ChildWindow *window) const
{
    const frmChannel *channel = as<frmChannel>(window);
    return channel ? channel->ChannelName : QString();
}

QString FormCommandWindows::ChannelKey(ChildWindow *window) const
{
    const frmChannel *channel = as<frmChannel>(window);
    return channel ? channel->strKey : QString();
}

std::optional<QString> FormCommandWindows::Topic(ChildWindow *window) const
{
    const frmChannel *channel = as<frmChannel>(window);
    // HasTopic is asked first, so a missing topic comes back as nullopt and not as an empty
    // string.
    if (!channel || !channel->HasTopic())
        return std::nullopt;
    return channel->Topic();
}

// Only stores the reason. It must be set before CloseWindow, because a channel window sends its
// PART while closing.
void FormCommandWindows::SetPartReason(ChildWindow *window, const QString &reason)
{
    if (frmChannel *channel = as<frmChannel>(window))
        channel->PartReason = reason;
}

void FormCommandWindows::ClearUsers(ChildWindow *window)
{
    if (frmChannel *channel = as<frmChannel>(window))
        channel->ClearUsers();
}

QString FormCommandWindows::UserName(ChildWindow *window) const
{
    const frmQuery *query = as<frmQuery>(window);
    return query ? query->User_Name() : QString();
}

void FormCommandWindows::SetNoSendAwayMessage(ChildWindow *window, bool value)
{
    if (frmQuery *query = as<frmQuery>(window))
        query->NoSendAwayMessage = value;
}

ChildWindow *FormCommandWindows::OpenQuery(qint16 connectionKey, const QString &nick)
{
    const auto &connections = program().Connections;
    clsServer *server = connections ? connections->Server(connectionKey) : nullptr;
    if (!server || nick.isEmpty())
        return nullptr;
    auto *query = new frmQuery();
    query->setServer(server);
    query->setUser_Name(nick);
    // Registering comes before showing, so a form whose key is refused never appears. It is
    // deleted here, and the window already registered for the nick is returned without being shown
    // or activated again.
    if (!query->Register(WindowKey::Query(connectionKey, nick))) {
        delete query;
        return FindWindow(connectionKey, WindowKind::Query, nick);
    }
    MainWindow().ShowChild(query, false);
    SetActiveWindow(query);
    DrawBar();
    return query;
}

void FormCommandWindows::CloseWindow(ChildWindow *window)
{
    if (!window)
        return;
    if (auto *widget = qobject_cast<QWidget *>(window->Object())) {
        // The frame (an MDI sub-window) goes with the form.
        QWidget *frame = widget->parentWidget();
        // The frame is recognised by its class name; a form with another parent, or with none, is
        // closed directly.
        if (frame && frame->inherits("QMdiSubWindow"))
            frame->close();
        else
            widget->close();
    }
}

void FormCommandWindows::ClearText(ChildWindow *window, int connectionKey)
{
    if (frmConsole *console = as<frmConsole>(window)) {
        // Key 0 means the base view at index 0; any other key must first be turned into a view
        // index.
        const int index = connectionKey == 0 ? 0 : console->RTBBoxFromKey(connectionKey);
        if (::ChatView *view = console->View(index))
            view->clear();
    } else if (frmDebug *debug = as<frmDebug>(window)) {
        // The debug form empties itself, as viewOf does not cover it.
        debug->ClearWindow();
    } else if (::ChatView *view = viewOf(window, 0)) {
        view->clear();
    }
}

void FormCommandWindows::ClearAllText(ChildWindow *window)
{
    frmConsole *console = as<frmConsole>(window);
    if (!console) {
        ClearText(window, 0);
        return;
    }
    // The base view and every connection's view.
    for (int index = 0; index <= 6001; ++index) {
        // Index 0 is tried without asking whether it exists; the others, up to and including 6001,
        // only when RTBBoxExists confirms them.
        if (index == 0 || console->RTBBoxExists(index)) {
            if (::ChatView *view = console->View(index))
                view->clear();
        }
    }
}

// The caller owns the returned document. A debug window gives null, because viewOf finds no view
// for it.
std::unique_ptr<QTextDocument> FormCommandWindows::Document(ChildWindow *window, int connectionKey) const
{
    ::ChatView *view = viewOf(window, connectionKey);
    return view ? view->ToDocument() : nullptr;
}

::ChatView *FormCommandWindows::viewOf(ChildWindow *window, int connectionKey) const
{
    ::ChatView *view = nullptr;
    // Only the console reads connectionKey, since it alone keeps separate views for its
    // connections.
    if (frmConsole *console = as<frmConsole>(window))
        view = console->View(connectionKey == 0 ? 0 : console->RTBBoxFromKey(connectionKey));
    else if (frmChannel *channel = as<frmChannel>(window))
        view = channel->ChatView();
    else if (frmQuery *query = as<frmQuery>(window))
        view = query->ChatView();
    else if (frmDccChat *chat = as<frmDccChat>(window))
        view = chat->ChatView();
    return view;
}

QString FormCommandWindows::DccNick(ChildWindow *window) const
{
    const frmDccChat *chat = as<frmDccChat>(window);
    return chat ? chat->strNick : QString();
}

// Chats and files both use 0, 1 and 2, so the number has a meaning only together with the kind of
// window; -1 stands for neither kind.
int FormCommandWindows::DccType(ChildWindow *window) const
{
    if (const frmDccChat *chat = as<frmDccChat>(window))
        return chat->strType;
    const frmDccFile *file = as<frmDccFile>(window);
    return file ? file->strType : -1;
}

bool FormCommandWindows::DccServerSend(ChildWindow *window, const QString &text)
{
    const frmDccChat *chat = as<frmDccChat>(window);
    clsDccServer *server = clsDccServer::Current();
    // Only type 2 runs over the DCC Server, where the chat's DCCServerSocket tells the server
    // which partner gets the line. On false nothing was sent, so the caller can still choose
    // another way.
    if (!chat || chat->strType != 2 || !server)
        return false;
    server->SendData(text, chat->DCCServerSocket);
    return true;
}

void FormCommandWindows::DccSendData(ChildWindow *window, const QString &text)
{
    if (frmDccChat *chat = as<frmDccChat>(window))
        chat->DCCSendData(text);
}

bool FormCommandWindows::LoggingDisabled(ChildWindow *window) const
{
    // A window that is not a channel reports its logging as not disabled.
    const frmChannel *channel = as<frmChannel>(window);
    return channel && channel->DisableLogging;
}

void FormCommandWindows::SetLoggingDisabled(ChildWindow *window, bool disabled)
{
    if (frmChannel *channel = as<frmChannel>(window))
        channel->DisableLogging = disabled;
}
