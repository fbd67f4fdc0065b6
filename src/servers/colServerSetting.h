#pragma once
// The keyed collection of server entries (FavoriteServers). Favourites of the
// servers file sit at key position - 1; entries made by /server at random keys
// from 1001 to 6001. A connection carries its entry as ListIndex = key + 1.

#include <QHash>
#include <QList>
#include <QString>
#include <memory>

#include "servers/clsServerSetting.h"

// ListIndex of the connection made from the entry with this key.
constexpr int ListIndexOfKey(int key)
{
    return key + 1;
}

// Entry key of a connection's ListIndex.
constexpr int KeyOfListIndex(int listIndex)
{
    return listIndex - 1;
}

// True for the ListIndex of a favourite (section [ListIndex] of the servers
// file); changes of other connections are never written to the file.
constexpr bool IsFavoriteListIndex(int listIndex)
{
    return listIndex >= 1 && listIndex < 1000;
}

// The most favourites the key scheme holds: the next would get ListIndex 1000.
constexpr int MaxFavoriteServers = 999;

// Range of the keys that /server entries are drawn from.
constexpr int FirstServerCommandKey = 1001;
constexpr int LastServerCommandKey = 6001;

class colServerSetting {
public:
    using Record = std::shared_ptr<clsServerSetting>;

    bool ItemExists(qint16 index) const;
    // The record under the key, or null; never throws.
    Record Item(qint16 index) const;
    // Records, favourites and /server entries together.
    qint32 Count() const { return qint32(m_items.size()); }
    // Throws RuntimeError 5 for a missing key.
    void Remove(qint16 index);
    // The records in the order they were added (a copy, so the caller may
    // change the collection while walking it).
    QList<Record> NewEnum() const;
    // A new, empty record under the key, with CollectionKey set to the key's
    // text. Throws RuntimeError 457 for a key in use and stores nothing.
    Record Add(qint16 key);

    // Favourites held: the keys 0, 1, 2, ... present without a gap.
    int FavoriteCount() const;
    // A free key for a /server entry, drawn at random from 1001 to 6001.
    // Throws RuntimeError 457 when every key of the range is in use.
    qint16 NewServerCommandKey() const;

private:
    QHash<qint16, Record> m_items;
    QList<qint16> m_order; // insertion order
};
