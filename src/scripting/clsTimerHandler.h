#pragma once
// One user /timer of a connection: every Interval seconds it runs its command
// line through the command interpreter for its connection, Repetitions times
// (0 or less: until switched off). When it ends it asks its connection to drop
// it from the connection's timer list.

#include <QObject>
#include <QPointer>
#include <QString>
#include <memory>

class CLiteTimer;
#include "connection/server/clsServer.h"

class clsTimerHandler : public QObject, public std::enable_shared_from_this<clsTimerHandler> {
    Q_OBJECT
public:
    clsTimerHandler();
    ~clsTimerHandler() override;

    // Stores the details, with the context of the command line running now,
    // and starts the timer. Throws RuntimeError 6 when
    // the interval in milliseconds does not fit 32 bits (about 24 days); the
    // timer is then not running. An interval of 0 or less stores the details
    // and never runs.
    void AddTimerDetails(const QString &strID, qint16 intRepetitions, qint32 lngInterval, const QString &strCommand);
    // Ends the timer now, as if its repetitions were used up; nothing when it
    // has ended already.
    void TurnOffTimer();

    QString TimerID() const { return m_id; }
    qint16 TimerReps() const { return m_reps; }
    // Seconds, as the /timer command gave them; 32 bits, as a 16-bit field
    // overflowed past 32767 seconds and left a timer that never ran.
    qint32 TimerInterval() const { return m_interval; }
    QString TimerCommand() const { return m_command; }
    bool NetworkText() const { return m_networkText; }
    QString CollectionKey() const { return m_collectionKey; }
    void setCollectionKey(const QString &key) { m_collectionKey = key; }
    // True while the timer runs.
    bool Running() const;

    // The connection the timer belongs to (weak: it may close first).
    clsServer *Server() const { return m_server; }
    void setServer(clsServer *server) { m_server = server; }

private:
    void TimerHandler_Timer();
    void TimerHandler_TimerEnded();

    QString m_id;
    qint16 m_reps = 0;
    qint32 m_interval = 0;
    QString m_command;
    // The line that made the timer held text from the network: so do its
    // ticks ("//" not expanded, nothing that runs code).
    bool m_networkText = false;
    QString m_collectionKey;
    QPointer<clsServer> m_server;
    CLiteTimer *m_timer = nullptr;
    bool m_inTick = false;
};
