#pragma once
// A connection's user timers (ClientTimers): keyed by timer ID without regard
// to letter case, in the order they were added (the order of $timer(N)).

#include <QList>
#include <QString>
#include <memory>

#include "handlers/UserTimerList.h"
#include "scripting/clsTimerHandler.h"

class colTimerList : public UserTimerList {
public:
    using Timer = std::shared_ptr<clsTimerHandler>;

    colTimerList() = default;
    ~colTimerList() override;
    colTimerList(const colTimerList &) = delete;
    colTimerList &operator=(const colTimerList &) = delete;

    // A new timer at the end under the key, its CollectionKey set. Throws
    // RuntimeError 457 when the key is listed, 5 when it is empty.
    Timer Add(const QString &key);
    // The timer with the ID, or null.
    Timer Item(const QString &key) const;
    // The timer at 1-based position index, or null.
    Timer ItemNum(qint32 index) const;
    bool ItemExists(const QString &key) const override;
    qint32 Count() const override { return qint32(m_items.size()); }
    // Nothing happens for a key that is not listed.
    void Remove(const QString &key) override;
    // The timers in list order (a copy: the caller may add and remove).
    QList<Timer> NewEnum() const { return m_items; }

    // UserTimerList: Add, the connection, AddTimerDetails. A timer that does
    // not start (an empty ID, an interval too long for the clock) is dropped
    // again and reported to the user; the RuntimeError goes on to the caller.
    void AddTimer(const QString &id, clsServer *server, qint16 repetitions, qint32 intervalSeconds,
                  const QString &command) override;
    void TurnOffTimer(const QString &id) override;

private:
    qsizetype indexOf(const QString &key) const;

    QList<Timer> m_items;
};

// What the scripting layer installs as program().MakeUserTimerList.
std::shared_ptr<UserTimerList> MakeColTimerList();
