#pragma once
// The local time as chat lines and logs stamp it.

#include <QDateTime>

// Read from the system's time zone once a second: every received line asks
// for it, and each fresh read re-checks the zone file.
QDateTime CurrentLocalTime();
