// One text to every channel or query of a connection, or of every
// connection: /ame, /qme, /ames, /qmes, /amsg, /qmsg, /amsgs, /qmsgs.
#include <QPointer>

#include "commands/Broadcast.h"
#include "commands/CommandGroups.h"
#include "commands/CommandWindows.h"
#include "commands/Interpreter.h"
#include "connection/server/clsServer.h"
#include "connection/server/colServerList.h"
#include "core/Program.h"
#include "core/TextHelpers.h"

// Targets are packed greedily in their given order: a line is closed only when the next target
// would break a limit. An empty target list gives no lines, and duplicates are kept.
QStringList SplitTargets(const QString &head, const QStringList &targets, const QString &tail, int maxTargets)
{
    QStringList lines;
    QString current;
    int count = 0;
    // The count check keeps a line without targets from being made. The lambda resets the names
    // and the count but not bytes, so a caller that goes on filling must set bytes back to
    // fixedBytes itself.
    auto flush = [&] {
        if (count > 0)
            lines.append(head + current + tail);
        current.clear();
        count = 0;
    };
    // Sizes are taken from the UTF-8 form because QString counts UTF-16 units: "é" is one unit but
    // two bytes on the wire.
    const qsizetype fixedBytes = head.toUtf8().size() + tail.toUtf8().size();
    qsizetype bytes = fixedBytes;
    for (const QString &target : targets) {
        const qsizetype targetBytes = target.toUtf8().size();
        // The added 1 is the comma. With head "PRIVMSG " (8 bytes) and tail " :hi" (4), fixedBytes
        // is 12; "#a" makes it 14, and "#bc" would need 14 + 1 + 3 = 18. The count > 0 test lets
        // an overlong first target through instead of closing an empty line.
        const bool full = (maxTargets > 0 && count >= maxTargets) ||
                          (count > 0 && bytes + 1 + targetBytes > ServerLineBytes);
        if (full) {
            flush();
            bytes = fixedBytes;
        }
        if (count > 0) {
            current += u',';
            ++bytes;
        }
        current += target;
        bytes += targetBytes;
        ++count;
    }
    // The loop closes a line only when another target follows, so the last one is still open here.
    flush();
    return lines;
}

namespace {

struct Form {
    WindowKind kind;
    bool action;
    bool everyConnection;
};

void broadcast(CommandCall &c, const Form &form)
{
    if (c.params.isEmpty()) {
        c.Usage(c.word + QStringLiteral(" <Your Message>"));
        return;
    }
    QList<std::pair<qint16, clsServer *>> reached;
    if (form.everyConnection) {
        if (const auto &connections = program().Connections) {
            for (const auto &controller : connections->NewEnum())
                reached.append({controller->CollectionKey(), controller->Server()});
        }
    } else {
        // c.server() throws when the call has no connection, so the single-connection forms fail
        // here before anything is sent.
        reached.append({c.key, &c.server()});
    }

    QString text = c.params;
    // Only the text for the wire gets the control character; the local echo below is handed
    // c.params as typed.
    text.replace(ColorNotation(), QChar(3));
    CommandWindows &windows = c.windows();
    for (const auto &[key, server] : reached) {
        const QString nick = server->ServerSetting(9);
        const QString head = form.action ? QStringLiteral("* ") + nick + u' ' : u'<' + nick + QStringLiteral("> ");
        const int slot = form.action ? Slot::ChannelAction : Slot::OwnText;
        const QList<ChildWindow *> shownIn = WindowsOf(key, form.kind);
        QStringList targets;
        // targets, alive and shownIn share one index. A QPointer turns null when its object is
        // destroyed, so a window that goes away during the sends or an earlier echo is skipped
        // instead of used through a dangling pointer.
        QList<QPointer<QObject>> alive;
        for (ChildWindow *window : shownIn) {
            targets.append(form.kind == WindowKind::Channel ? windows.ChannelName(window) : windows.UserName(window));
            alive.append(window->Object());
        }
        if (targets.isEmpty())
            continue;
        // The " :" opens the last IRC parameter, which may hold blanks. An action is a PRIVMSG
        // whose text is wrapped in the CTCP character.
        const QString tail = form.action ? QStringLiteral(" :") + CTCPChar + QStringLiteral("ACTION ") + text + CTCPChar
                                         : QStringLiteral(" :") + text;
        // Each line fits the protocol's line length and the server's target
        // limit. The echoes follow the send: with echo-message they wait for
        // the server's own (nothing waits for a line not yet sent); without
        // it they show at once, the same lines in the same windows.
        for (const QString &line :
             SplitTargets(QStringLiteral("PRIVMSG "), targets, tail, server->Tables().TargetLimit(u"PRIVMSG")))
            server->SendRaw(line);
        // Echoes go by window, not by line sent: three channels named in one PRIVMSG still give
        // three echoes.
        for (qsizetype i = 0; i < shownIn.size(); ++i) {
            if (alive.at(i))
                ShowOwnLine(*server, form.action ? OwnEchoes::Kind::Action : OwnEchoes::Kind::Message, targets.at(i),
                            shownIn.at(i), head, c.params, slot);
        }
    }
}

// The braces fill Form in order: window kind, action, every connection.
void ame(CommandCall &c) { broadcast(c, {WindowKind::Channel, true, false}); }
void qme(CommandCall &c) { broadcast(c, {WindowKind::Query, true, false}); }
void ames(CommandCall &c) { broadcast(c, {WindowKind::Channel, true, true}); }
void qmes(CommandCall &c) { broadcast(c, {WindowKind::Query, true, true}); }
void amsg(CommandCall &c) { broadcast(c, {WindowKind::Channel, false, false}); }
void qmsg(CommandCall &c) { broadcast(c, {WindowKind::Query, false, false}); }
void amsgs(CommandCall &c) { broadcast(c, {WindowKind::Channel, false, true}); }
void qmsgs(CommandCall &c) { broadcast(c, {WindowKind::Query, false, true}); }

} // namespace

void AddBroadcastCommands(CommandTable &table)
{
    table.Add(QStringLiteral("/ame"), ame);
    table.Add(QStringLiteral("/qme"), qme);
    table.Add(QStringLiteral("/ames"), ames);
    table.Add(QStringLiteral("/qmes"), qmes);
    table.Add(QStringLiteral("/amsg"), amsg);
    table.Add(QStringLiteral("/qmsg"), qmsg);
    table.Add(QStringLiteral("/amsgs"), amsgs);
    table.Add(QStringLiteral("/qmsgs"), qmsgs);
}
