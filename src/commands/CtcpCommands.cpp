// Client-to-client requests and replies: /ctcp, /ctcpreply, /ping, /time,
// /clientinfo, /source, /version, /ctcps, /userinfo and /uwho.
#include "commands/CommandGroups.h"
#include "commands/CommandHost.h"
#include "commands/CommandWindows.h"
#include "commands/Interpreter.h"
#include "core/Program.h"
#include "core/SettingsSchema.h"
#include "core/TextHelpers.h"
#include "platform/Clock.h"

namespace {

// Puts CTCPChar on both sides of the request, the frame that marks a message as CTCP. The PRIVMSG
// or NOTICE head and the target are added by the callers.
QString ctcp(const QString &request)
{
    return CTCPChar + request + CTCPChar;
}

// The PING stamp: the tick count when it was sent. The reply carries it back
// and the lag is worked out from it with the same clock.
QString pingRequest()
{
    return ctcp(QStringLiteral("PING ") + QString::number(TickCount()));
}

// Only shows the request locally, as "--> [bob] VERSION"; nothing is sent here, so each caller
// pairs it with its own c.Send and picks the colour slot.
void requestEcho(CommandCall &c, const QString &target, const QString &what, int slot)
{
    c.Message(QStringLiteral("--> [") + target + QStringLiteral("] ") + what, slot, Activity::Other);
}

void ctcpCommand(CommandCall &c)
{
    if (!c.paramsHaveBlank()) {
        c.Usage(QStringLiteral("/ctcp nickname CTCPACTION"));
        return;
    }
    const QString target = c.Word(0);
    // PING is taken out first because it needs the tick stamp for the lag; text typed after the
    // word is dropped.
    if (c.Word(1).toLower() == QLatin1String("ping")) {
        c.Send(QStringLiteral("PRIVMSG ") + target + QStringLiteral(" :") + pingRequest());
        requestEcho(c, target, QStringLiteral("PING"), Slot::Notices);
        return;
    }
    // Takes everything after the first blank with its case kept, so "bob FOO a b" sends "FOO a b"
    // to bob.
    const QString request = AfterBlank(c.params, 1);
    c.Send(QStringLiteral("PRIVMSG ") + target + QStringLiteral(" :") + ctcp(request));
    requestEcho(c, target, request, Slot::Notices);
}

// Answers go out as NOTICE, not PRIVMSG: by IRC custom that is how a CTCP reply is told from a
// request, which keeps two clients from answering each other endlessly.
void ctcpReply(CommandCall &c)
{
    if (!c.paramsHaveBlank()) {
        c.Usage(QStringLiteral("/ctcpreply nickname <CTCPACTION> <CTCPREPLY>"));
        return;
    }
    const QString target = c.Word(0);
    // Only the action word is upper-cased; the reply text stays as typed.
    const QString word = c.Word(1).toUpper();
    const QString reply = AfterBlank(c.params, 2);
    requestEcho(c, target, word + u' ' + reply, Slot::Notices);
    c.Send(QStringLiteral("NOTICE ") + target + QStringLiteral(" :") + ctcp(word + u' ' + reply));
}

// /ping, /time, /clientinfo and /source.
void simpleRequest(CommandCall &c)
{
    // Without a nickname only /time has a meaning, asking the server for its own time; the other
    // three commands need someone to ask.
    if (c.params.isEmpty()) {
        if (c.word == QLatin1String("/time")) {
            c.Send(QStringLiteral("TIME"));
            c.Message(QStringLiteral("--> [TIME]"), Slot::Notices, Activity::Other);
        } else {
            c.Error(QStringLiteral("* No nickname given"), Activity::Other);
        }
        return;
    }
    const QString nick = c.Word(0);
    if (c.word == QLatin1String("/ping")) {
        c.Send(QStringLiteral("PRIVMSG ") + nick + QStringLiteral(" :") + pingRequest());
        requestEcho(c, nick, QStringLiteral("PING"), Slot::ErrorMessage);
        return;
    }
    // The action is the command word without its slash: "/clientinfo" becomes "CLIENTINFO". A
    // further one-word request therefore needs only a table entry.
    const QString request = c.word.mid(1).toUpper();
    // No colon is needed before the body because a one-word request holds no blank. The PING line
    // has one before its stamp, so there the colon keeps both parts together.
    c.Send(QStringLiteral("PRIVMSG ") + nick + u' ' + ctcp(request));
    requestEcho(c, nick, request, Slot::ErrorMessage);
}

void version(CommandCall &c)
{
    if (c.params.isEmpty()) {
        c.Send(QStringLiteral("VERSION"));
        c.Message(QStringLiteral("--> [VERSION]"), Slot::Notices, Activity::Other);
        return;
    }
    const QString target = c.Word(0);
    requestEcho(c, target, QStringLiteral("VERSION"), Slot::Notices);
    // A target ending in "*" is taken as a server mask and gets the server query, as in "VERSION
    // irc.*"; anything else gets a CTCP request.
    if (target.endsWith(u'*'))
        c.Send(QStringLiteral("VERSION ") + target);
    else
        c.Send(QStringLiteral("PRIVMSG ") + target + u' ' + ctcp(QStringLiteral("VERSION")));
}

void ctcps(CommandCall &c)
{
    // A reference, so the assignments below change the live setting at once. The sense is
    // reversed: ON clears the ignore flag and OFF sets it.
    bool &ignore = program().Settings.CTCPIgnore;
    if (c.params.isEmpty()) {
        c.Info((ignore ? QStringLiteral("* CTCP's are currently disabled ") : QStringLiteral("* CTCP's are currently enabled ")) +
               ColorNotation() + QStringLiteral("12/ctcps ON|OFF"));
        return;
    }
    const QString choice = c.params.toLower();
    if (choice == QLatin1String("on")) {
        ignore = false;
        c.Info(QStringLiteral("* CTCP's are enabled (CTCP Ignore Off)"));
    } else if (choice == QLatin1String("off")) {
        ignore = true;
        c.Info(QStringLiteral("* CTCP's are disabled (CTCP Ignore On)"));
    } else {
        c.Usage(QStringLiteral("/ctcps ON|OFF"), Slot::ServerMessage);
    }
    // Keeps the choice for the next start. An unknown word also gets here, and then the unchanged
    // value is written again.
    WriteFlagKey(program().MainIniPath, Ini::Main::CTCPIgnore, ignore);
}

void userInfo(CommandCall &c)
{
    if (c.params.isEmpty()) {
        c.Usage(QStringLiteral("/userinfo nickname"));
        return;
    }
    // The channel is passed on only when the active window is one; from other windows, or with
    // none active, it stays empty.
    ChildWindow *active = ActiveChildWindow();
    const QString channel =
        active && active->Kind() == WindowKind::Channel ? c.windows().ChannelName(active) : QString();
    c.host().ShowUserInfo(c.server(), c.key, c.params, channel);
}

} // namespace

// simpleRequest serves four names and tells them apart by c.word, while /uwho is just a second
// name for /userinfo.
void AddCtcpCommands(CommandTable &table)
{
    table.Add(QStringLiteral("/ctcp"), ctcpCommand);
    table.Add(QStringLiteral("/ctcpreply"), ctcpReply);
    table.Add(QStringLiteral("/ping"), simpleRequest);
    table.Add(QStringLiteral("/time"), simpleRequest);
    table.Add(QStringLiteral("/clientinfo"), simpleRequest);
    table.Add(QStringLiteral("/source"), simpleRequest);
    table.Add(QStringLiteral("/version"), version);
    table.Add(QStringLiteral("/ctcps"), ctcps);
    table.Add(QStringLiteral("/userinfo"), userInfo);
    table.Add(QStringLiteral("/uwho"), userInfo);
}
