#pragma once
// The buddy (notify) poll: every 20 seconds, on each registered connection
// whose favourite has its buddy list switched on, one ISON with the enabled
// buddies the server does not watch with MONITOR. Many buddies are split
// over several ISON lines so that each line, with its CR LF, stays within
// the 512 bytes IRC allows.

#include <QStringList>

class clsServer;
class clsServerSetting;

// The ISON lines for the enabled buddies of an entry (none when the list is
// off, empty or has no enabled buddy). Nicks go as stored, in order.
QStringList BuildIsonLines(const clsServerSetting &entry, int maxLineBytes = 512);
QStringList BuildIsonLines(const QStringList &nicks, int maxLineBytes = 512);

// What one tick sends for a connection: its MONITOR changes (MonitorList.h)
// go out here, and the ISON lines it returns leave out the buddies the
// server watches, so a list the server watches whole costs no poll.
QStringList BuddyPollLines(clsServer &server, const clsServerSetting &entry);

// One tick: sends the lines on every registered connection of Connections.
// Failures of one connection skip it and the tick goes on.
void PollBuddyLists();
