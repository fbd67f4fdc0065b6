#pragma once
// The local time as chat lines and logs stamp it.

#include <QDateTime>

// Read from the system's time zone once a second: every received line asks
// for it, and each fresh read re-checks the zone file. While a LineTime is
// alive it answers that line's own time instead.
QDateTime CurrentLocalTime();
// The local time now, whatever line is being handled: what a server's tag
// says never chooses a file (a chat log's day).
QDateTime ReceivedLocalTime();

// The time a received line carries (its server-time tag): while an object of
// this class lives, CurrentLocalTime answers it, so what the line shows and
// logs bears the time it was said, not the time it arrived (a bouncer's
// replay). Scopes nest; the inner one wins until it ends.
class LineTime {
public:
    explicit LineTime(qint64 msecsSinceEpoch);
    ~LineTime();
    LineTime(const LineTime &) = delete;
    LineTime &operator=(const LineTime &) = delete;

private:
    qint64 m_previous;
};
