#pragma once
// A timer object for classes that are not windows: ticks arrive through the
// event loop as the Timer signal; with Repetitions above 0 it stops itself
// after that many ticks and signals TimerEnded. Destroying a running timer
// stops it: no tick reaches it afterwards.

#include <QObject>
#include <QString>

class QTimer;

class CLiteTimer : public QObject {
    Q_OBJECT
public:
    explicit CLiteTimer(QObject *parent = nullptr);
    ~CLiteTimer() override;

    QString TimerID() const { return m_timerId; }
    void setTimerID(const QString &id) { m_timerId = id; }

    // Ticks after which the timer stops itself; 0 or less is endless. Set
    // below the ticks already counted, the timer stops at its next tick.
    void setRepetitions(qint16 count) { m_repetitions = count; }

    // True while running.
    bool Enabled() const;
    // False stops; true starts a stopped timer (count from 0) and leaves a
    // running one alone. Nothing starts while Interval is 0.
    void setEnabled(bool on);

    int Interval() const { return m_interval; }
    // 0 or less stores 0 and stops. A positive value restarts a running
    // timer with the new period (a full period from now; the count goes on).
    void setInterval(int ms);

    // Stops the timer when it runs and signals TimerEnded in any case.
    void ForcedClosed();

Q_SIGNALS:
    void Timer();
    void TimerEnded();

private:
    void tick();

    QTimer *m_timer;
    QString m_timerId;
    int m_interval = 1000;
    qint16 m_repetitions = 0;
    qint16 m_count = 0;
};
