// MONITOR replies: 730 online, 731 offline, 734 list full. The buddy list's
// MONITOR lines go out once the end of the message of the day completes the
// registration.
#include "connection/MonitorList.h"
#include "connection/ParserWindows.h"
#include "connection/clsServer.h"
#include "connection/clsServerParse.h"

#include <QPointer>

namespace {

using SP = ServerParser;

SP::Branch g_monitorMotdEnd = nullptr;
SP::Branch g_monitorNoMotd = nullptr;

void monitorAfterMotd(clsServer &s, ParsedLine &p, SP::Branch original)
{
    QPointer<clsServer> alive(&s);
    if (original)
        original(s, p);
    if (alive && s.ConnectedState() == 3)
        SyncBuddyMonitor(s);
}

void monitorMotdEnd(clsServer &s, ParsedLine &p)
{
    monitorAfterMotd(s, p, g_monitorMotdEnd);
}

void monitorNoMotd(clsServer &s, ParsedLine &p)
{
    monitorAfterMotd(s, p, g_monitorNoMotd);
}

// "730 me :a!u@h,b!u@h" and "731 me :a,b". A reply that names none of the
// watched nicks (the user's own /monitor) is shown as before.
void monitorPresence(clsServer &s, ParsedLine &p)
{
    const QStringList nicks = s.Monitor().Watched(p.paramsView(), s.Tables().caseMapping());
    if (nicks.isEmpty()) {
        SP::fallback(s, p);
        return;
    }
    SP::windows(s).BuddyPresence(s, nicks, p.command() == u"730");
}

// "734 me <limit> <targets> :Monitor list is full."
void monitorListFull(clsServer &s, ParsedLine &p)
{
    if (p.hasWord(4)) {
        const int before = s.Monitor().Count();
        s.Monitor().Refused(p.wordView(4), s.Tables().caseMapping());
        if (s.Monitor().Count() != before)
            return;
    }
    SP::fallback(s, p);
}

} // namespace

void ServerParser::monitorNumerics(Branch *t)
{
    g_monitorMotdEnd = t[376];
    t[376] = &monitorMotdEnd;
    g_monitorNoMotd = t[422];
    t[422] = &monitorNoMotd;
    t[730] = &monitorPresence;
    t[731] = &monitorPresence;
    t[734] = &monitorListFull;
}
