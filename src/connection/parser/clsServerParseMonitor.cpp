// MONITOR replies: 730 online, 731 offline, 734 list full.
#include "connection/server/MonitorList.h"
#include "connection/server/ParserWindows.h"
#include "connection/server/clsServer.h"
#include "connection/parser/clsServerParse.h"

namespace {

using SP = ServerParser;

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
    t[730] = &monitorPresence;
    t[731] = &monitorPresence;
    t[734] = &monitorListFull;
}
