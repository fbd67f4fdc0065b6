#pragma once
// The timed send queue: raw lines that must not reach a server all at once
// (the USERHOST look-ups after a channel's names list), each sent with its
// connection's SendRaw once the connection is registered and the item's wait
// has passed since the previous line of that connection left.
//
// The queue belongs to the program (program().SendQueue); each connection
// has a lane of its own, so a connection that is not registered yet holds up
// only its own lines, and a connection that closes drops only its own. The
// connection handlers reach it through their front end, clsQueue.

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <deque>
#include <functional>
#include <vector>

class clsServer;

class TimedSendQueue : public QObject {
    Q_OBJECT
public:
    static constexpr int PollInterval = 100; // ms

    explicit TimedSendQueue(QObject *parent = nullptr);

    // Appends a line to the connection's lane; starts nothing.
    void Add(const QString &text, qint32 interval, clsServer *server);
    // Starts the poll unless it runs.
    void Start();
    // Stops the poll; the items stay.
    void Stop();
    bool Running() const { return m_poll.isActive(); }
    // Drops every item of the connection (it closed or goes away).
    void DropConnection(const clsServer *server);
    // Items waiting, for one connection or (null) for all.
    int ItemCount(const clsServer *server = nullptr) const;

    // One poll at the tick count now (ms); the timer calls it with the clock.
    void Poll(qint64 now);
    // The clock of the poll (tests); TickCount() by default.
    void setClock(std::function<qint64()> clock) { m_clock = std::move(clock); }

private:
    struct Item {
        QString text;
        qint32 interval = 0;
    };
    struct Lane {
        const clsServer *key = nullptr;
        QPointer<clsServer> server;
        std::deque<Item> items;
        qint64 dueAt = -1; // when the head's wait ends; -1 while it has not begun
    };
    Lane *lane(const clsServer *server);
    void sendHead(Lane &lane, qint64 now);

    std::vector<Lane> m_lanes;
    QTimer m_poll;
    std::function<qint64()> m_clock;
    int m_polling = 0;
};

// The program's queue, made on first use.
TimedSendQueue &ProgramSendQueue();

// A connection handler's front end of the program's queue.
class clsQueue {
public:
    void AddItemToQueue(const QString &Data, qint32 Interval, clsServer *Server);
    void StartQueue();
    void StopQueue();
};
