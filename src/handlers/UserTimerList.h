#pragma once
// A connection's user timers (ClientTimers) as its controller sees them. The
// timers themselves live in the scripting layer (colTimerList), which installs
// program().MakeUserTimerList; the controller makes its list through it.

#include <QString>

class clsServer;

class UserTimerList {
public:
    virtual ~UserTimerList() = default;

    // True when a timer with the ID is listed (letter case ignored).
    virtual bool ItemExists(const QString &id) const = 0;
    virtual qint32 Count() const = 0;

    // Adds a timer under the ID (no duplicate test: the caller tests
    // ItemExists), gives it the connection and starts it. A timer that cannot
    // start is not listed; the list logs the failure and tells the user.
    virtual void AddTimer(const QString &id, clsServer *server, qint16 repetitions, qint32 intervalSeconds,
                          const QString &command) = 0;
    // Ends the timer at once (it then asks the connection to destroy it).
    // Nothing happens for an ID that is not listed.
    virtual void TurnOffTimer(const QString &id) = 0;
    // Drops the timer from the list. An ID that is not listed throws a
    // RuntimeError (test ItemExists first).
    virtual void Remove(const QString &id) = 0;
};
