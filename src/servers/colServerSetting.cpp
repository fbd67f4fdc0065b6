/*
 * Keeps server records in two containers at once: a hash for lookup by key and a list that
 * remembers the order of adding. Add and Remove change both, and NewEnum walks the list while
 * fetching from the hash, so a key held by just one of them would yield a null record or hide a
 * real one. Lookups hand out shared pointers, so a record outlives its removal while a caller
 * holds it.
 */
#include "servers/colServerSetting.h"

#include <QRandomGenerator>

#include "core/ErrorLog.h"

bool colServerSetting::ItemExists(qint16 index) const
{
    return m_items.contains(index);
}

colServerSetting::Record colServerSetting::Item(qint16 index) const
{
    return m_items.value(index);
}

void colServerSetting::Remove(qint16 index)
{
    // The throw comes before the order list is touched, so a missing key changes nothing.
    if (!m_items.remove(index))
        throw RuntimeError(5, QStringLiteral("Invalid procedure call or argument"));
    m_order.removeOne(index);
}

QList<colServerSetting::Record> colServerSetting::NewEnum() const
{
    QList<Record> out;
    out.reserve(m_order.size());
    for (qint16 key : m_order)
        out.append(m_items.value(key));
    return out;
}

colServerSetting::Record colServerSetting::Add(qint16 key)
{
    if (m_items.contains(key))
        throw RuntimeError(457, QStringLiteral("This key is already associated with an element of this collection"));
    auto record = std::make_shared<clsServerSetting>();
    m_items.insert(key, record);
    m_order.append(key);
    record->CollectionKey = QString::number(key);
    return record;
}
int colServerSetting::FavoriteCount() const
{
    int n = 0;
    // Keys 0, 1 and 3 give 2: the gap at 2 ends the count.
    while (n < MaxFavoriteServers && ItemExists(qint16(n)))
        ++n;
    return n;
}

qint16 colServerSetting::NewServerCommandKey() const
{
    const int span = LastServerCommandKey - FirstServerCommandKey + 1;
    // Random draws while the range is mostly free; then one walk finds a free
    // key if any is left, so a full range cannot loop for ever.
    for (int attempt = 0; attempt < 64; ++attempt) {
        const auto key = qint16(FirstServerCommandKey + QRandomGenerator::global()->bounded(span));
        if (!ItemExists(key))
            return key;
    }
    const int start = QRandomGenerator::global()->bounded(span);
    for (int i = 0; i < span; ++i) {
        // The span is 5001, so the modulo wraps the walk: start 5000 tries key 6001 first, then
        // 1001.
        const auto key = qint16(FirstServerCommandKey + (start + i) % span);
        if (!ItemExists(key))
            return key;
    }
    throw RuntimeError(457, QStringLiteral("No free key for a server entry"));
}
