// Sending text to users, channels and DCC chat partners: /msg, /query, /say,
// /me and /action, /describe, /notice, /onotice and /squery.
#include "commands/CommandGroups.h"
#include "commands/CommandSecrets.h"
#include "commands/CommandWindows.h"
#include "commands/Interpreter.h"
#include "connection/server/clsServer.h"
#include "core/OpenWindows.h"
#include "core/Program.h"
#include "core/TextHelpers.h"

namespace {

using Own = OwnEchoes::Kind;

QString messageHead(const QString &nick)
{
    return u'<' + nick + QStringLiteral("> ");
}

QString actionHead(const QString &nick)
{
    return QStringLiteral("* ") + nick + u' ';
}

// Only the DCC path needs this wrapper: DccSendData is given the finished line, while SendAction
// is given the bare text.
QString ctcpAction(const QString &text)
{
    return CTCPChar + QStringLiteral("ACTION ") + text + CTCPChar;
}

// The blank is part of the test, so "/ME waves" counts but "/me" alone or "/mean it" does not.
// Callers rely on the match being four characters long when they cut it off with mid(4).
bool startsWithMe(const QString &text)
{
    return text.left(4).toLower() == QLatin1String("/me ");
}

// The target picks one of three routes, tested in this order: a valid channel name, a plain nick,
// or "=nick" for a DCC chat. Sending and showing are separate steps, so a message still goes out
// when the target has no window; its echo then gets a null window and a "->" head that names the
// target.
void msg(CommandCall &c)
{
    const QString syntax = ColorNotation() + QStringLiteral("12/msg nickname <Your Message>");
    if (c.params.isEmpty()) {
        c.Error(QStringLiteral("* No nickname specified ") + syntax);
        return;
    }
    if (!c.paramsHaveBlank()) {
        c.Error(QStringLiteral("* No message specified ") + syntax);
        return;
    }
    // For "bob hi there" the blank is at 3, which gives the target "bob" and the text "hi there".
    // Only the first blank splits, so later ones stay in the text.
    const qsizetype blank = c.params.indexOf(u' ');
    const QString target = c.params.left(blank);
    QString text = c.params.mid(blank + 1);
    clsServer &server = c.server();
    // Setting 9 supplies the user's own nick for the echoed lines throughout these commands.
    const QString nick = server.ServerSetting(9);

    if (server.IsValidChannel(target)) {
        // The send call works on its own copy, so the echo below has the typed text whatever the
        // call does to its argument. The other senders here follow the same pattern.
        QString sent = text;
        server.SendChannelMessage(sent, target);
        if (ChildWindow *w = FindWindow(c.key, WindowKind::Channel, target))
            ShowOwnLine(server, Own::Message, target, w, messageHead(nick), text, Slot::OwnText, Activity::Message);
        else
            ShowOwnLine(server, Own::Message, target, nullptr, QStringLiteral("-> * ") + target + u' ', text,
                        Slot::OwnText, Activity::Message);
        return;
    }
    if (!target.startsWith(u'=')) {
        ChildWindow *query = FindWindow(c.key, WindowKind::Query, target);
        // "/msg bob /me waves" becomes an action with the text "waves". The prefix has to go
        // before sending, or it would appear inside the action.
        if (startsWithMe(text)) {
            text = text.mid(4);
            QString sent = text;
            server.SendAction(sent, target);
            // The whole concatenation after the colon belongs to the case without a query window,
            // because + binds tighter than ?:. With a window the head is just the usual action
            // head.
            ShowOwnLine(server, Own::Action, target, query,
                        query ? actionHead(nick) : QStringLiteral("-> *") + target + QStringLiteral("* *") + nick + u' ',
                        text, Slot::ChannelAction, Activity::Message);
            return;
        }
        QString sent = text;
        server.SendChannelMessage(sent, target);
        // Masking applies to the echo only and comes after the send: the server has to get the
        // text as typed, while the screen shows the masked form.
        const QString shown = MaskMessageToService(target, text);
        if (query)
            ShowOwnLine(server, Own::Message, target, query, messageHead(nick), shown, Slot::OwnText, Activity::Message);
        else
            ShowOwnLine(server, Own::Message, target, nullptr, QStringLiteral("-> *") + target + QStringLiteral("* "),
                        shown, Slot::Notices, Activity::Message);
        return;
    }
    // "=nick": the DCC chat with that nick; nothing goes to the server.
    const QString dccNick = target.mid(1);
    // The loop does not stop at the first match, so each chat window of this connection whose nick
    // matches, ignoring case, sends and shows the text. Without a match the command ends silently.
    for (ChildWindow *w : WindowsOf(c.key, WindowKind::DccChat)) {
        if (c.windows().DccNick(w).compare(dccNick, Qt::CaseInsensitive) != 0)
            continue;
        c.windows().DccSendData(w, text);
        w->AddText(messageHead(nick) + text, SlotColor(Slot::OwnText));
    }
}

// What happens depends on two things, whether the window exists and whether text was given. A
// missing window is opened first; text is then sent in either case, and without text an existing
// window only comes to the front.
void query(CommandCall &c)
{
    if (c.params.isEmpty()) {
        c.Error(QStringLiteral("* No nickname and message specified ") + ColorNotation() +
                QStringLiteral("12/query nickname <Your Message>"));
        return;
    }
    const qsizetype blank = c.params.indexOf(u' ');
    // Without a blank the whole parameter is the nick and the text stays empty, which the steps
    // below read as "open or show only".
    const QString nick = blank < 0 ? c.params : c.params.left(blank);
    QString text = blank < 0 ? QString() : c.params.mid(blank + 1);
    clsServer &server = c.server();

    // Window keys ignore letter case: a window for the nick in other capitals
    // is this nick's window.
    ChildWindow *window = FindWindow(c.key, WindowKind::Query, nick);
    if (!window) {
        window = c.windows().OpenQuery(c.key, nick);
        // If no window could be opened the command stops here, before anything is sent to the
        // server.
        if (!window)
            return;
        // The host lookup is sent only for a newly opened window, so repeated /query lines to the
        // same nick do not ask the server again.
        c.Send(QStringLiteral("USERHOST ") + nick);
    } else if (text.isEmpty()) {
        // Asking for a query that is open already goes to it: the nick
        // list's Query, a double-click and the buttons run this line, and a
        // choice that did nothing at all looked broken.
        BringToFront(window);
        return;
    }
    // Empty text gets this far only after a window was just opened; the case of an existing window
    // has already returned.
    if (text.isEmpty())
        return;
    const QString own = server.ServerSetting(9);
    if (startsWithMe(text)) {
        text = text.mid(4);
        QString sent = text;
        server.SendAction(sent, nick);
        ShowOwnLine(server, Own::Action, nick, window, actionHead(own), text, Slot::ChannelAction, Activity::Message);
    } else {
        QString sent = text;
        server.SendChannelMessage(sent, nick);
        ShowOwnLine(server, Own::Message, nick, window, messageHead(own), MaskMessageToService(nick, text),
                    Slot::ChannelMessage, Activity::Message);
    }
}

// The line is tagged with the connection's key because the console takes text from several
// connections. The caller chooses the level of the console's event trigger; without a console
// nothing is reported.
void consoleNotInChannel(CommandCall &c, int level)
{
    if (ChildWindow *console = program().OpenWindows ? program().OpenWindows->Console() : nullptr) {
        console->AddTextForConnection(QStringLiteral("* You are not in a channel/query"), c.key,
                                      SlotColor(Slot::ErrorMessage));
        console->setEventTrigger(level);
    }
}

// The active window decides both the target and the connection, so the command's own connection
// plays no part in sending.
void say(CommandCall &c)
{
    if (c.params.isEmpty()) {
        c.Error(QStringLiteral("* No message given ") + ColorNotation() + QStringLiteral("12/say <Your Message>"),
                Activity::Other);
        return;
    }
    ChildWindow *active = ActiveChildWindow();
    // No active window is treated as kind Other, so it falls through to the default case and gets
    // the same notice as an unsuitable window.
    const WindowKind kind = active ? active->Kind() : WindowKind::Other;
    CommandWindows &windows = c.windows();
    switch (kind) {
    case WindowKind::Channel:
    case WindowKind::Query: {
        // Through the window's own connection: never to another network.
        clsServer *server = windows.Server(active);
        if (!server)
            return;
        const QString target = kind == WindowKind::Channel ? windows.ChannelName(active) : windows.UserName(active);
        QString sent = c.params;
        server->SendChannelMessage(sent, target);
        ShowOwnLine(*server, Own::Message, target, active, messageHead(server->ServerSetting(9)),
                    MaskMessageToService(target, c.params), Slot::OwnText);
        return;
    }
    // The connection is needed here only for the nick in the head. Without one the text still goes
    // to the chat partner and the echo starts with "<> ".
    case WindowKind::DccChat: {
        clsServer *server = windows.Server(active);
        windows.DccSendData(active, c.params);
        active->AddText(messageHead(server ? server->ServerSetting(9) : QString()) + c.params, SlotColor(Slot::OwnText));
        return;
    }
    default:
        consoleNotInChannel(c, Activity::OwnNick);
        return;
    }
}

// Takes its target from the active window as /say does, but is stricter about the connection.
void me(CommandCall &c)
{
    if (c.params.isEmpty()) {
        c.Usage(QStringLiteral("/me <Your Message>"));
        return;
    }
    ChildWindow *active = ActiveChildWindow();
    const WindowKind kind = active ? active->Kind() : WindowKind::Other;
    if (kind != WindowKind::Channel && kind != WindowKind::Query && kind != WindowKind::DccChat) {
        consoleNotInChannel(c, Activity::Message);
        return;
    }
    CommandWindows &windows = c.windows();
    clsServer *own = windows.Server(active);
    // The window must belong to the connection this command runs on; otherwise nothing is sent or
    // shown. The test comes before the DCC branch, so a DCC chat window has to pass it too.
    if (!own || own != c.connection())
        return;
    const QString head = actionHead(own->ServerSetting(9));
    if (kind == WindowKind::DccChat) {
        // The partner receives the text inside the ACTION wrapper, while the local window shows
        // the plain words after the head.
        windows.DccSendData(active, ctcpAction(c.params));
        active->AddText(head + c.params, SlotColor(Slot::ChannelAction));
        return;
    }
    QString sent = c.params;
    const QString target = kind == WindowKind::Channel ? windows.ChannelName(active) : windows.UserName(active);
    own->SendAction(sent, target);
    ShowOwnLine(*own, Own::Action, target, active, head, c.params, Slot::ChannelAction);
}

void describe(CommandCall &c)
{
    if (!c.paramsHaveBlank()) {
        c.Usage(QStringLiteral("/describe #channel <Your Message>"));
        return;
    }
    const qsizetype blank = c.params.indexOf(u' ');
    const QString target = c.params.left(blank);
    const QString text = c.params.mid(blank + 1);
    clsServer &server = c.server();
    const QString nick = server.ServerSetting(9);
    if (server.IsValidChannel(target)) {
        ChildWindow *w = FindWindow(c.key, WindowKind::Channel, target);
        // A channel action needs an open channel window and is dropped without one. A nick,
        // handled below, is sent the action either way and only the echo depends on a query
        // window.
        if (!w)
            return;
        QString sent = text;
        server.SendAction(sent, target);
        ShowOwnLine(server, Own::Action, target, w, actionHead(nick), text, Slot::ChannelAction, Activity::Message);
        return;
    }
    QString sent = text;
    server.SendAction(sent, target);
    if (ChildWindow *w = FindWindow(c.key, WindowKind::Query, target))
        ShowOwnLine(server, Own::Action, target, w, actionHead(nick), text, Slot::ChannelAction, Activity::Message);
}

void notice(CommandCall &c)
{
    if (!c.paramsHaveBlank())
        return;
    const QString target = c.Word(0);
    // Skips the target and the one blank after it, then trims, so extra blanks between target and
    // text are not sent.
    const QString text = TrimBlanks(c.params.mid(target.size() + 1));
    // The colon marks the last parameter of an IRC line; without it the text would end at its
    // first blank.
    c.Send(QStringLiteral("NOTICE ") + target + QStringLiteral(" :") + text);
    // The null window is passed even if a query with the target is open, so the head itself has to
    // name the target.
    ShowOwnLine(c.server(), Own::Notice, target, nullptr, QStringLiteral("--> ") + target + QStringLiteral(" - "),
                MaskMessageToService(target, text), Slot::Notices, Activity::Message);
}

void onotice(CommandCall &c)
{
    if (!c.paramsHaveBlank())
        return;
    const QString channel = c.Word(0);
    if (!c.server().IsValidChannel(channel))
        return;
    const QString text = TrimBlanks(c.params.mid(channel.size() + 1));
    // The "@" before the channel name addresses the notice to the channel's operators instead of
    // everyone in it. The echo is recorded under the same "@" name.
    c.Send(QStringLiteral("NOTICE @") + channel + QStringLiteral(" :") + text);
    ShowOwnLine(c.server(), Own::Notice, u'@' + channel, nullptr, QStringLiteral("--> @") + channel + QStringLiteral(" - "),
                text, Slot::ServerMessage, Activity::Message);
}

void squery(CommandCall &c)
{
    if (!c.paramsHaveBlank())
        return;
    const QString first = c.Word(0);
    QString second = c.Word(1);
    if (!second.startsWith(u':'))
        second.prepend(u':');
    // For "a b c" the second word becomes ":b", so the rest is 5 - 2 - 1 - 1 = 1 character, and "a
    // :b c" is sent. For "a b" the result is -1, which must be caught below, since QString::right
    // returns the whole string for a negative count.
    const qsizetype restLength = c.params.size() - second.size() - first.size() - 1;
    // Two words, the second without a colon: nothing follows it.
    if (restLength < 0) {
        c.Send(first + u' ' + second);
        return;
    }
    c.Send(first + u' ' + second + u' ' + c.params.right(restLength));
}

} // namespace

// The handlers are local to this source file, so this registration is the way the interpreter's
// table gets to them.
void AddMessageCommands(CommandTable &table)
{
    table.AddSecond(QStringLiteral("/msg"), msg);
    table.AddSecond(QStringLiteral("/query"), query);
    table.Add(QStringLiteral("/say"), say);
    table.Add(QStringLiteral("/me"), me);
    table.Add(QStringLiteral("/action"), me);
    table.Add(QStringLiteral("/describe"), describe);
    table.Add(QStringLiteral("/notice"), notice);
    table.Add(QStringLiteral("/onotice"), onotice);
    table.Add(QStringLiteral("/squery"), squery);
}
