#pragma once
// A connection's user /timer timers (ClientTimers) as the handler sees them.
// The timer classes live in the scripting layer above; it installs
// program().MakeUserTimerList, which the handler uses to make its list.

#include <QString>

class clsServer;

class UserTimerList {
public:
    virtual ~UserTimerList() = default;
    // Letter case ignored.
    virtual bool ItemExists(const QString &id) const = 0;
    virtual qint32 Count() const = 0;
    // Adds the timer under id, sets its Server and starts it. A timer that
    // cannot start is not listed; the failure is thrown as RuntimeError.
    virtual void AddTimer(const QString &id, clsServer *server, qint16 repetitions, qint32 intervalSeconds,
                          const QString &command) = 0;
    // Ends the timer at once (it then asks for its own removal); an absent id
    // does nothing.
    virtual void TurnOffTimer(const QString &id) = 0;
    // Drops the timer; an absent id does nothing.
    virtual void Remove(const QString &id) = 0;
};
