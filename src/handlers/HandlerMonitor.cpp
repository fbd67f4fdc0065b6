// Buddies the server watches (MONITOR): 730 and 731 set the buddy flags and
// announce arrivals and departures as the ISON replies do, at once.
#include "connection/server/clsServer.h"
#include "core/ErrorLog.h"
#include "handlers/clsServerHandler.h"
#include "servers/colServerSetting.h"

// Matches the reported nicks against the enabled buddy entries under the server's case mapping and
// brings their flags up to date. The online flag is set on each match, but an announcement is made
// only when the marked state differs, so a repeated report stays quiet. The buddy window is
// refreshed once, after all nicks.
void clsServerHandler::BuddyPresence(clsServer &server, const QStringList &nicks, bool online)
{
    Guarded(QStringLiteral("clsServerHandler"), QStringLiteral("BuddyPresence"), [&] {
        const auto entry = ServerEntry();
        if (!entry)
            return;
        const CaseMapping mapping = server.Tables().caseMapping();
        const int last = entry->BuddyListCount();
        for (const QString &nick : nicks) {
            // BuddyListCount() is used as the last index, hence <=. The search goes on after a
            // match, so a nick listed twice has both entries updated.
            for (int i = 0; i <= last; ++i) {
                if (!entry->BuddyListEnabled(i) || !IrcEquals(entry->BuddyListNick(i), nick, mapping))
                    continue;
                entry->setBuddyListIsOnline(i, online);
                if (entry->BuddyListMarkedOn(i) == online)
                    continue;
                if (online)
                    announceBuddyOnline(*entry, i, nick);
                else
                    announceBuddyOffline(*entry, i);
                entry->setBuddyListMarkedOn(i, online);
            }
        }
        refreshBuddyWindow();
    });
}
