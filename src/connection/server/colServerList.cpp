// The registry of open connections, by key.
#include "connection/server/colServerList.h"

#include <QSet>

#include "connection/server/clsServer.h"
#include "core/ErrorLog.h"
#include "core/SlicedWork.h"

namespace {

// A controller whose connection is inside one of its own entry points is
// deleted once control is back in the event loop, never under its feet.
void releaseController(ServerController *c)
{
    if (!c)
        return;
    // This is the deleter of every controller that Add makes, so it runs when the last shared
    // reference goes, whether the registry or a caller held it. Deleting a busy connection at once
    // would destroy the object whose method is still on the call stack.
    clsServer *s = c->Server();
    if (s && s->busy())
        c->deleteLater();
    else
        delete c;
}

} // namespace

qsizetype colServerList::indexOf(qint16 key) const
{
    // A linear search in order of adding. Add refuses a key already present, so at most one entry
    // can match.
    for (qsizetype i = 0; i < m_items.size(); ++i)
        if (m_items.at(i).key == key)
            return i;
    return -1;
}

bool colServerList::ItemExists(qint16 key) const
{
    return indexOf(key) >= 0;
}

colServerList::Controller colServerList::Item(qint16 key) const
{
    const qsizetype i = indexOf(key);
    return i < 0 ? Controller() : m_items.at(i).controller;
}

clsServer *colServerList::Server(qint16 key) const
{
    const Controller c = Item(key);
    // The pointer returned owns nothing: it is good only while the controller lives, so it should
    // not be kept across a Remove.
    return c ? c->Server() : nullptr;
}

clsServer *colServerList::OpenTo(const QString &host, int port, const std::function<bool(const clsServer &)> &also,
                                 qint16 preferKey) const
{
    if (host.isEmpty())
        return nullptr;
    clsServer *best = nullptr;
    for (const Entry &e : m_items) {
        clsServer *s = e.controller ? e.controller->Server() : nullptr;
        // State 0 is closed and never matches. The filter `also` is asked last, so it sees only
        // connections whose host and port already fit.
        if (!s || s->ConnectedState() == 0 || s->ServerSetting(0).compare(host, Qt::CaseInsensitive) != 0 ||
            s->ServerSetting(4).toInt() != port || (also && !also(*s)))
            continue;
        if (preferKey != 0 && e.key == preferKey)
            return s;
        // Strictly greater, so the earlier entry wins a tie: with states 1, 3, 3 the second entry
        // is returned.
        if (!best || s->ConnectedState() > best->ConnectedState())
            best = s;
    }
    return best;
}

void colServerList::Remove(qint16 key)
{
    const qsizetype i = indexOf(key);
    if (i < 0)
        throw RuntimeError(5, QStringLiteral("Invalid procedure call or argument"));
    // Taken out before it is released, so that anything its release runs
    // finds the registry already without it.
    Controller c = std::move(m_items[i].controller);
    m_items.removeAt(i);
    // Drops only the registry's reference. A copy from NewEnum or Item keeps the controller alive
    // until that copy goes too.
    c.reset();
}

QList<colServerList::Controller> colServerList::NewEnum() const
{
    QList<Controller> out;
    out.reserve(m_items.size());
    for (const Entry &e : m_items)
        out.append(e.controller);
    return out;
}

colServerList::Controller colServerList::Add(qint16 key)
{
    if (ItemExists(key))
        throw RuntimeError(457, QStringLiteral("This key is already associated with an element of this collection"));
    std::unique_ptr<ServerController> made =
        m_factory ? m_factory() : std::unique_ptr<ServerController>(new BasicServerController);
    if (!made)
        throw RuntimeError(91, QStringLiteral("Object variable not set"));
    // Ownership passes to a shared pointer with releaseController as its deleter. The key is set
    // before the entry is appended, so the registry never holds a controller without its key.
    Controller c(made.release(), releaseController);
    c->setCollectionKey(key);
    m_items.append(Entry{key, c});
    return c;
}

qint16 colServerList::NextFreeKey() const
{
    QSet<qint16> used;
    for (const Entry &e : m_items)
        used.insert(e.key);
    // Keys 1, 2 and 4 in use give 3. The counter is an int because a qint16 could not pass 32767
    // to end the loop.
    for (int k = 1; k <= 32767; ++k)
        if (!used.contains(qint16(k)))
            return qint16(k);
    return 0;
}

bool colServerList::ReceivedLinesWaiting() const
{
    // A connection that is closing counts as waiting even when its receive work is idle.
    for (const Entry &e : m_items)
        if (clsServer *s = e.controller ? e.controller->Server() : nullptr; s && (!s->ReceiveWork().IsIdle() || s->Closing()))
            return true;
    return false;
}
