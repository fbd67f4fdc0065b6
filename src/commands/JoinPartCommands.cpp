// Entering and leaving channels: /join, /part and /leave, /partall,
// /partalls, /hop and /rejoin. Leaving closes the channel's window, whose
// closing sends the PART.
#include "commands/CommandGroups.h"
#include "commands/CommandWindows.h"
#include "commands/Interpreter.h"
#include "connection/server/clsServer.h"
#include "core/OpenWindows.h"
#include "core/Program.h"

namespace {

// The name with the server's first channel type in front unless it already
// is a channel name.
QString withChannelPrefix(clsServer &server, const QString &name)
{
    if (server.IsValidChannel(name))
        return name;
    const QString prefix = server.Tables().hasChannelTypes() ? server.ChannelTypeIndex(0) : QStringLiteral("#");
    return prefix + name;
}

ChildWindow *joinPartActiveChannel()
{
    ChildWindow *active = ActiveChildWindow();
    return active && active->Kind() == WindowKind::Channel ? active : nullptr;
}

void closeWithReason(CommandCall &c, ChildWindow *window, const QString &reason)
{
    if (!window)
        return;
    c.windows().SetPartReason(window, reason);
    c.windows().CloseWindow(window);
}

void join(CommandCall &c)
{
    if (c.params.isEmpty()) {
        c.Usage(QStringLiteral("/join #channel"));
        return;
    }
    clsServer &server = c.server();
    const QStringList words = c.params.split(u' ');
    if (words.size() == 1) {
        QString channel = withChannelPrefix(server, c.params);
        c.Message(QStringLiteral("* Attempting to join ") + channel, Slot::UserJoin, Activity::Join);
        server.JoinChannel(channel);
        return;
    }
    if (words.size() == 2) {
        // The second word is always the key, even when it looks like a channel.
        QString channel = withChannelPrefix(server, words[0]);
        server.JoinChannel(channel, words[1]);
        return;
    }
    for (const QString &word : words) {
        QString channel = withChannelPrefix(server, word);
        server.JoinChannel(channel);
    }
}

void part(CommandCall &c)
{
    ChildWindow *active = joinPartActiveChannel();
    if (c.params.isEmpty()) {
        if (active)
            closeWithReason(c, FindWindow(c.key, WindowKind::Channel, c.windows().ChannelName(active)), QString());
        return;
    }
    const QString first = c.Word(0);
    if (c.server().IsValidChannel(first)) {
        // A window that cannot be found or closed is passed over.
        try {
            closeWithReason(c, FindWindow(c.key, WindowKind::Channel, first), AfterBlank(c.line, 2));
        } catch (...) {
        }
        return;
    }
    if (active)
        closeWithReason(c, FindWindow(c.key, WindowKind::Channel, c.windows().ChannelName(active)),
                        AfterBlank(c.line, 1));
}

// Closes every channel window of the connection (of every connection when
// key is null), giving each the reason first when there is one. Windows are
// looked up again one by one: closing one may close others.
void closeChannels(CommandCall &c, std::optional<qint16> key)
{
    const auto &registry = program().OpenWindows;
    if (!registry)
        return;
    for (const WindowKey &k : registry->Keys()) {
        if (k.kind != WindowKind::Channel || (key && k.connection != *key))
            continue;
        ChildWindow *window = registry->Find(k);
        if (!window)
            continue;
        if (!c.params.isEmpty())
            c.windows().SetPartReason(window, c.params);
        c.windows().CloseWindow(window);
    }
}

void partAll(CommandCall &c)
{
    closeChannels(c, c.key);
}

void partAllEverywhere(CommandCall &c)
{
    closeChannels(c, std::nullopt);
}

void hop(CommandCall &c)
{
    QString target = c.params;
    if (target.isEmpty()) {
        ChildWindow *active = joinPartActiveChannel();
        if (!active) {
            c.Error(QStringLiteral("* You are not in a channel/query"));
            return;
        }
        target = c.windows().ChannelName(active);
    }
    const qsizetype blank = target.indexOf(u' ');
    const QString channel = blank < 0 ? target : target.left(blank);
    const QString reason = blank < 0 ? QString() : QStringLiteral(" :") + target.mid(blank + 1);
    c.Console(QStringLiteral("* Re-joining ") + channel, Slot::ServerMessage);
    for (ChildWindow *window : WindowsOf(c.key, WindowKind::Channel)) {
        if (c.windows().ChannelName(window) == channel)
            c.windows().ClearUsers(window);
    }
    c.Send(QStringLiteral("PART ") + channel + reason);
    c.Send(QStringLiteral("JOIN ") + channel);
}

void rejoin(CommandCall &c)
{
    clsServer &server = c.server();
    for (ChildWindow *window : WindowsOf(c.key, WindowKind::Channel)) {
        QString channel = c.windows().ChannelName(window);
        server.JoinChannel(channel, c.windows().ChannelKey(window));
    }
}

} // namespace

void AddJoinPartCommands(CommandTable &table)
{
    table.Add(QStringLiteral("/join"), join);
    table.Add(QStringLiteral("/part"), part);
    table.Add(QStringLiteral("/leave"), part);
    table.Add(QStringLiteral("/partall"), partAll);
    table.Add(QStringLiteral("/partalls"), partAllEverywhere);
    table.Add(QStringLiteral("/hop"), hop);
    table.Add(QStringLiteral("/rejoin"), rejoin);
}
