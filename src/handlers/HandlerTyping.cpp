// Typing notices of other users: the line under a channel's chat view for
// its members, and under the query's for the query's user. A notice opens
// no window and names no one who is not there.
#include "connection/server/clsServer.h"
#include "core/ErrorLog.h"
#include "handlers/clsServerHandler.h"
#include "windows/TypingLine.h"
#include "windows/frmChannel.h"
#include "windows/frmQuery.h"

void clsServerHandler::Typing(clsServer &server, const QString &target, const QString &nick, TypingState state)
{
    Guarded(QStringLiteral("clsServerHandler"), QStringLiteral("Typing"), [&] {
        const ServerTables &tables = server.Tables();
        QStringView channel = target;
        // "@#chan": a notice to the channel's operators is still about the channel.
        if (channel.size() > 1 && tables.isStatusMessagePrefix(channel[0]) && tables.isChannelType(channel[1]))
            channel = channel.mid(1);
        ChildWindowBase *window = nullptr;
        if (!channel.isEmpty() && tables.isChannelType(channel[0])) {
            frmChannel *w = ChannelWindow(channel.toString());
            if (w && w->Users().Find(nick))
                window = w;
        } else if (isOwnNick(target)) {
            frmQuery *q = QueryWindow(nick);
            if (q && q->Server() == &server)
                window = q;
        }
        if (!window || (state == TypingState::Done && !window->TypingIfAny()))
            return;
        window->Typing().Set(nick, state, tables.caseMapping());
    });
}

void clsServerHandler::typingEnded(ChildWindowBase *window, const QString &nick)
{
    if (TypingLine *typing = window ? window->TypingIfAny() : nullptr)
        typing->Remove(nick);
}
