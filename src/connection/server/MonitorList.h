#pragma once
// The buddies a server watches for this connection (MONITOR, offered in 005
// as MONITOR=n). A watched buddy's arrival and departure come from the
// server at once (730/731); only the buddies it does not watch (past the
// server's limit, refused with 734, or all of them on a server without
// MONITOR) are left to the ISON poll.
//
// The list only follows what this side asked for: replies naming nicks it
// never asked for change nothing, and it never holds more than the buddy
// list and the server's limit allow.

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QStringView>

#include "core/OpenWindows.h"

class clsServer;
class clsServerSetting;

class MonitorList {
public:
    // 005 MONITOR: limit is the number of nicks the server keeps (0 or less
    // when the token gave none: no limit).
    void setOffered(int limit);
    bool Offered() const { return m_offered; }
    int Limit() const { return m_limit; }
    // The connection closed: the server's list went with it.
    void Reset();

    // The MONITOR lines that bring the server's list to the wanted nicks
    // (in order; the first ones win when the limit is reached), removals
    // first. Each line stays within maxLineBytes with its CR LF and names at
    // most perLine nicks (0: as many as fit). Nothing when MONITOR is not
    // offered or nothing changed.
    QStringList Sync(const QStringList &wanted, CaseMapping mapping, int perLine = 0, int maxLineBytes = 512);

    bool IsMonitored(QStringView nick, CaseMapping mapping) const;
    int Count() const { return int(m_monitored.size()); }

    // The nicks of a 730/731 target list ("a!u@h,b" or "a,b") that this
    // side watches, in the reply's order and as the server wrote them.
    QStringList Watched(QStringView targets, CaseMapping mapping) const;
    // 734: the server's list is full; these targets were not taken and,
    // with every buddy not yet asked for, stay on the poll until a buddy
    // leaves the server's list.
    void Refused(QStringView targets, CaseMapping mapping);

private:
    static QString fold(QStringView nick, CaseMapping mapping);

    bool m_offered = false;
    int m_limit = 0;
    QHash<QString, QString> m_monitored; // folded nick -> as sent
    QStringList m_order;                 // its keys in the order they were sent
    QSet<QString> m_refused;             // folded
    bool m_full = false;                 // the server said so; nothing is added until a removal
};

// The enabled buddies of an entry whose list is switched on, as stored.
QStringList EnabledBuddyNicks(const clsServerSetting &entry);

// Sends what the connection's MONITOR list needs to follow its entry's
// buddies (none when the server does not offer MONITOR or the connection is
// not registered).
void SyncBuddyMonitor(clsServer &server);
