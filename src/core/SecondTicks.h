#pragma once
// A repeating one-second tick for objects that come in thousands (a DCC
// offer's window counting the seconds until it gives up). Qt keeps its
// timers in one list that every start and stop walks, so thousands of
// running QTimers make every timer of the program dearer, and those started
// in one burst all fire in one turn. The ticks of every SecondTicks go
// through one QTimer instead, set to the earliest tick due; starting and
// stopping cost the logarithm of the number running.
//
// As a QTimer with a 1,000 ms interval: the first tick comes a second after
// start(), then one a second until stop().

#include <QObject>

class SecondTicks : public QObject {
    Q_OBJECT
public:
    explicit SecondTicks(QObject *parent = nullptr);
    ~SecondTicks() override;

    // Starts (a running one starts again: its next tick a second from now).
    void start();
    void stop();
    bool isActive() const { return m_active; }

    // How many run now, program-wide (tests).
    static int Running();

Q_SIGNALS:
    void timeout();

private:
    friend class SecondTicksClock;
    bool m_active = false;
    qint64 m_due = 0;
    quint64 m_serial = 0;
};
