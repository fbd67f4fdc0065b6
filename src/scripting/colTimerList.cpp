#include "scripting/colTimerList.h"

#include "connection/server/clsServer.h"
#include "core/ChildWindow.h"
#include "core/ErrorLog.h"
#include "core/IrcHelpers.h"
#include "core/Program.h"

colTimerList::~colTimerList() = default;

qsizetype colTimerList::indexOf(const QString &key) const
{
    if (key.isEmpty())
        return -1;
    for (qsizetype i = 0; i < m_items.size(); ++i) {
        if (m_items[i]->CollectionKey().compare(key, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

colTimerList::Timer colTimerList::Add(const QString &key)
{
    if (key.isEmpty())
        throw RuntimeError(5, QStringLiteral("Invalid procedure call or argument"));
    if (indexOf(key) >= 0)
        throw RuntimeError(457, QStringLiteral("This key is already associated with an element of this collection"));
    auto timer = std::make_shared<clsTimerHandler>();
    timer->setCollectionKey(key);
    m_items.append(timer);
    return timer;
}

colTimerList::Timer colTimerList::Item(const QString &key) const
{
    const qsizetype i = indexOf(key);
    return i < 0 ? nullptr : m_items[i];
}

colTimerList::Timer colTimerList::ItemNum(qint32 index) const
{
    return index < 1 || index > m_items.size() ? nullptr : m_items[index - 1];
}

bool colTimerList::ItemExists(const QString &key) const
{
    return indexOf(key) >= 0;
}

void colTimerList::Remove(const QString &key)
{
    const qsizetype i = indexOf(key);
    // An ID that is not listed is no error: a timer's end may find itself
    // already dropped with its list, and every other caller asks first.
    if (i < 0)
        return;
    // Dropped after the list is consistent again: the timer's release may
    // run code that looks at the list.
    Timer gone = m_items.takeAt(i);
    gone.reset();
}

void colTimerList::AddTimer(const QString &id, clsServer *server, qint16 repetitions, qint32 intervalSeconds,
                            const QString &command)
{
    Timer timer;
    try {
        timer = Add(id);
        timer->setServer(server);
        timer->AddTimerDetails(id, repetitions, intervalSeconds, command);
    } catch (const RuntimeError &e) {
        // A timer that cannot run is not kept: it would sit in the list, its
        // ID taken, until switched off. The user is told, as nothing else
        // would show that it never runs.
        if (timer && ItemExists(id))
            Remove(id);
        if (server)
            AddTextCurrent(QStringLiteral("* Timer ID [") + id + QStringLiteral("] could not be started: ") + e.text(),
                           server->CollectionKey(), program().ColorSlots[11], Activity::Other);
        throw RuntimeError(e.number(), QStringLiteral("AddTimerDetails: ") + e.text());
    }
}

void colTimerList::TurnOffTimer(const QString &id)
{
    if (Timer timer = Item(id))
        timer->TurnOffTimer();
}

std::shared_ptr<UserTimerList> MakeColTimerList()
{
    return std::make_shared<colTimerList>();
}
