// Acting on channels and asking about channels and users: /kick, /ban,
// /mode, /list, /motd, /who, /whois, /kill, /invite, /topic, /refreshtopic,
// /chaninfo and /loadlist.
#include "commands/CommandGroups.h"
#include "commands/CommandHost.h"
#include "commands/CommandWindows.h"
#include "commands/Interpreter.h"
#include "connection/server/clsServer.h"
#include "core/OpenWindows.h"
#include "core/Program.h"
#include "core/TextHelpers.h"

namespace {

ChildWindow *activeChannel()
{
    ChildWindow *active = ActiveChildWindow();
    return active && active->Kind() == WindowKind::Channel ? active : nullptr;
}

struct ChannelTarget {
    QString channel;
    QString target;
    int targetWord = 0; // position of the target among the parameters
};

// "#channel target ..." or, in a channel window, "target ...".
std::optional<ChannelTarget> channelAndTarget(CommandCall &c)
{
    const QString first = c.Word(0);
    if (c.server().IsValidChannel(first)) {
        if (!c.paramsHaveBlank())
            return std::nullopt;
        return ChannelTarget{first, c.Word(1), 1};
    }
    ChildWindow *active = activeChannel();
    if (!active)
        return std::nullopt;
    return ChannelTarget{c.windows().ChannelName(active), first, 0};
}

void kick(CommandCall &c)
{
    if (c.params.isEmpty()) {
        c.Usage(QStringLiteral("/kick #channel nickname [reason]"));
        return;
    }
    const auto ct = channelAndTarget(c);
    if (!ct)
        return;
    // The reason starts right after the target word and its blank, as typed.
    const QString reason = AfterBlank(c.params, ct->targetWord + 1);
    c.Send(QStringLiteral("KICK ") + ct->channel + u' ' + ct->target +
           (reason.isEmpty() ? QString() : QStringLiteral(" :") + reason));
}

void ban(CommandCall &c)
{
    if (c.params.isEmpty()) {
        c.Usage(QStringLiteral("/ban #channel nickname|address"));
        return;
    }
    const auto ct = channelAndTarget(c);
    if (!ct)
        return;
    c.Send(QStringLiteral("MODE ") + ct->channel + QStringLiteral(" +b ") + ct->target);
}

void mode(CommandCall &c)
{
    if (c.params.isEmpty()) {
        c.Error(QStringLiteral("* No parameters specified"));
        return;
    }
    c.Send(QStringLiteral("MODE ") + c.params);
}

void list(CommandCall &c)
{
    c.Send(c.params.isEmpty() ? QStringLiteral("LIST") : QStringLiteral("LIST ") + c.params);
}

void motd(CommandCall &c)
{
    c.server().setForceMOTD(true);
    c.Send(QStringLiteral("MOTD"));
}

void who(CommandCall &c)
{
    if (c.params.isEmpty()) {
        c.Usage(QStringLiteral("/who #channel"));
        return;
    }
    c.server().setGotWhoCommand(true);
    c.Send(QStringLiteral("WHO ") + c.params);
}

void whois(CommandCall &c)
{
    if (c.params.isEmpty()) {
        c.Usage(QStringLiteral("/whois nickname [nickname]"));
        return;
    }
    // The replies come back to the window it was asked from (a nick popup's
    // channel, a query) when the server labels them.
    ChildWindow *asking = ActiveChildWindow();
    if (!asking || asking->ServerKey() != c.key ||
        (asking->Kind() != WindowKind::Channel && asking->Kind() != WindowKind::Query))
        asking = program().OpenWindows ? program().OpenWindows->Console() : nullptr;
    c.server().SendLabelled(QStringLiteral("WHOIS ") + c.params,
                            asking ? ReplyRoute::ToWindow(asking->Object()) : ReplyRoute());
}

void kill(CommandCall &c)
{
    if (!c.line.contains(u' '))
        return;
    if (c.paramsHaveBlank())
        c.Send(QStringLiteral("KILL ") + c.Word(0) + QStringLiteral(" :") + AfterBlank(c.line, 2));
    else
        c.Send(QStringLiteral("KILL ") + c.params);
}

void invite(CommandCall &c)
{
    if (c.params.isEmpty()) {
        c.Usage(QStringLiteral("/invite nickname #channel"));
        return;
    }
    QString nick;
    QString channel;
    if (c.paramsHaveBlank()) {
        nick = c.Word(0);
        channel = c.Word(1);
    } else {
        ChildWindow *active = activeChannel();
        if (!active)
            return;
        nick = c.params;
        channel = c.windows().ChannelName(active);
    }
    c.Message(QStringLiteral("* Invite ") + nick + QStringLiteral(" to ") + channel, Slot::UserInvite, Activity::Other);
    c.Send(QStringLiteral("INVITE ") + nick + u' ' + channel);
}

void topic(CommandCall &c)
{
    ChildWindow *active = activeChannel();
    if (!active) {
        c.Message(QStringLiteral("* You are not in a channel"), Slot::ServerMessage, Activity::Other);
        return;
    }
    const QString current = c.windows().ChannelName(active);
    if (c.params.isEmpty()) {
        c.Send(QStringLiteral("TOPIC ") + current);
        return;
    }
    const QString first = c.Word(0);
    if (c.server().IsValidChannel(first)) {
        if (c.paramsHaveBlank())
            c.Send(QStringLiteral("TOPIC ") + first + QStringLiteral(" :") + AfterBlank(c.params, 1));
        else
            c.Send(QStringLiteral("TOPIC :") + first);
        return;
    }
    c.Send(QStringLiteral("TOPIC ") + current + QStringLiteral(" :") + c.params);
}

void refreshTopic(CommandCall &c)
{
    ChildWindow *active = activeChannel();
    if (!active) {
        c.Message(QStringLiteral("* You are not in a channel"), Slot::ServerMessage, Activity::Other);
        return;
    }
    const QString channel = c.windows().ChannelName(active);
    // Whether the channel has a topic is a flag of the window, never a
    // comparison with a placeholder text.
    const std::optional<QString> text = c.windows().Topic(active);
    if (!text) {
        c.Message(QStringLiteral("* No Topic for ") + channel, Slot::ServerMessage, Activity::Other);
        return;
    }
    c.Message(QStringLiteral("* Refreshing Topic for ") + channel, Slot::ServerMessage, Activity::Other);
    c.Send(QStringLiteral("TOPIC ") + channel + QStringLiteral(" :") + *text);
}

// The window shows the active channel of its own connection. It is modal
// but the command does not wait for it to close: a line run by a timer or a
// script may not hold up the event loop, so the lines after it run at once.
void channelInfo(CommandCall &c)
{
    ChildWindow *active = activeChannel();
    if (!active)
        return;
    clsServer *own = c.windows().Server(active);
    c.host().ShowChannelInfo(own ? *own : c.server(), c.key, c.windows().ChannelName(active));
}

void loadList(CommandCall &c)
{
    clsServer &server = c.server();
    QString name = server.ServerSetting(2);
    if (name.isEmpty())
        name = server.ServerSetting(1);
    const QString fileName = SafeFileName(name) + QStringLiteral(".txt");
    if (!FileExists(program().ProgramFolder + QStringLiteral("logs/") + fileName))
        return;
    // The window's steps pass over what fails.
    try {
        c.host().OpenSavedChannelList(server, c.key, name, fileName);
    } catch (...) {
    }
}

} // namespace

void AddChannelCommands(CommandTable &table)
{
    table.Add(QStringLiteral("/kick"), kick);
    table.Add(QStringLiteral("/ban"), ban);
    table.Add(QStringLiteral("/mode"), mode);
    table.Add(QStringLiteral("/list"), list);
    table.Add(QStringLiteral("/motd"), motd);
    table.Add(QStringLiteral("/who"), who);
    table.Add(QStringLiteral("/whois"), whois);
    table.Add(QStringLiteral("/kill"), kill);
    table.Add(QStringLiteral("/invite"), invite);
    table.Add(QStringLiteral("/topic"), topic);
    table.Add(QStringLiteral("/refreshtopic"), refreshTopic);
    table.Add(QStringLiteral("/chaninfo"), channelInfo);
    table.Add(QStringLiteral("/loadlist"), loadList);
}
