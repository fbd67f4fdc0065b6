// The program's queue of lines held for later, per connection.
#include "connection/server/clsQueue.h"

#include <memory>

#include "connection/server/clsServer.h"
#include "core/ErrorLog.h"
#include "core/Program.h"
#include "platform/Clock.h"

TimedSendQueue::TimedSendQueue(QObject *parent) : QObject(parent), m_clock(&TickCount)
{
    m_poll.setInterval(PollInterval);
    connect(&m_poll, &QTimer::timeout, this, [this] { Poll(m_clock()); });
}

TimedSendQueue::Lane *TimedSendQueue::lane(const clsServer *server)
{
    for (Lane &l : m_lanes)
        if (l.key == server)
            return &l;
    return nullptr;
}

void TimedSendQueue::Add(const QString &text, qint32 interval, clsServer *server)
{
    if (!server)
        return;
    Lane *l = lane(server);
    if (!l || l->server.isNull()) {
        if (l)
            l->items.clear();
        else
            l = &m_lanes.emplace_back();
        l->key = server;
        l->server = server;
        l->dueAt = -1;
    }
    l->items.push_back({text, interval});
}

void TimedSendQueue::Start()
{
    if (!m_poll.isActive())
        m_poll.start();
}

void TimedSendQueue::Stop()
{
    m_poll.stop();
}

void TimedSendQueue::DropConnection(const clsServer *server)
{
    if (Lane *l = lane(server)) {
        l->items.clear();
        l->dueAt = -1;
    }
}

int TimedSendQueue::ItemCount(const clsServer *server) const
{
    int n = 0;
    for (const Lane &l : m_lanes)
        if (!server || l.key == server)
            n += int(l.items.size());
    return n;
}

void TimedSendQueue::sendHead(Lane &l, qint64 now)
{
    const Item item = l.items.front();
    l.items.pop_front();
    l.dueAt = -1;
    // l may move while the line is sent (a receiver can queue more).
    const clsServer *key = l.key;
    QPointer<clsServer> server = l.server;
    // An empty line sends nothing; it must not hold up the lines behind it.
    if (!item.text.isEmpty())
        server->SendRaw(item.text);
    // The lane may have been dropped meanwhile (the send failed and closed
    // the connection); look it up again.
    Lane *again = lane(key);
    if (!again || again->items.empty() || !server || server->ConnectedState() != 3)
        return;
    if (again->items.front().interval > 0)
        again->dueAt = now + again->items.front().interval;
}

void TimedSendQueue::Poll(qint64 now)
{
    ++m_polling;
    // Errors are logged, not dropped unseen: the queue this one stands in
    // for let its poll fail quietly at every tick once its array was gone,
    // and nothing here can fail that way, so what fails now is a real fault
    // of a send. A line leaves its lane before it is sent (sendHead), so one
    // fault is one line in the log, never one a tick.
    Guarded(QStringLiteral("clsQueue"), QStringLiteral("QueueTimerProc"), [&] {
        // Lanes are looked up by position each time: a send may add or drop.
        for (size_t i = 0; i < m_lanes.size(); ++i) {
            Lane &l = m_lanes[i];
            if (l.items.empty())
                continue;
            if (!l.server) {
                l.items.clear();
                continue;
            }
            const bool registered = l.server->ConnectedState() == 3;
            if (l.dueAt < 0) {
                if (!registered)
                    continue; // waits; other lanes go on
                if (l.items.front().interval > 0) {
                    l.dueAt = now + l.items.front().interval;
                    continue;
                }
                sendHead(l, now);
                continue;
            }
            if (now < l.dueAt)
                continue;
            if (!registered) {
                // The connection dropped while its line waited.
                l.items.clear();
                l.dueAt = -1;
                continue;
            }
            sendHead(m_lanes[i], now);
        }
    });
    --m_polling;
    if (m_polling == 0) {
        std::erase_if(m_lanes, [](const Lane &l) { return l.items.empty(); });
        if (m_lanes.empty())
            m_poll.stop();
    }
}

TimedSendQueue &ProgramSendQueue()
{
    auto &q = program().SendQueue;
    if (!q)
        q = std::make_shared<TimedSendQueue>();
    return *q;
}

void clsQueue::AddItemToQueue(const QString &Data, qint32 Interval, clsServer *Server)
{
    ProgramSendQueue().Add(Data, Interval, Server);
}

void clsQueue::StartQueue()
{
    ProgramSendQueue().Start();
}

void clsQueue::StopQueue()
{
    ProgramSendQueue().Stop();
}
