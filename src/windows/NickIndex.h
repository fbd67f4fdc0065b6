#pragma once
// Finding records by nick, letter case ignored (no IRC case mapping: "["
// and "{" are different nicks here): an open table of record pointers with
// linear probing, a power of two in size and at most three quarters full
// (a large channel's table is most of its index). The table keeps no key of
// its own: KeyOf gives the nick a record is held under, which must not
// change (but in letter case) while the record is in the table.

#include <QStringView>
#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

namespace NickKey {
// The hash and the comparison of nicks: letter case folded code point by
// code point, as the platform's case-insensitive comparison does.
quint32 Hash(QStringView nick);
bool Same(QStringView a, QStringView b);
} // namespace NickKey

template <class T, class KeyOf>
class NickIndex {
public:
    // The record held under the nick, or null.
    T *Find(QStringView nick) const { return m_count ? Find(nick, NickKey::Hash(nick)) : nullptr; }
    T *Find(QStringView nick, quint32 hash) const
    {
        if (m_slots.empty() || nick.isEmpty())
            return nullptr;
        const size_t mask = m_slots.size() - 1;
        for (size_t i = hash & mask;; i = (i + 1) & mask) {
            T *r = m_slots[i];
            if (!r)
                return nullptr;
            if (NickKey::Same(KeyOf()(r), nick))
                return r;
        }
    }
    size_t Count() const { return m_count; }

    // Makes room for count records without growing on the way.
    void Reserve(size_t count)
    {
        size_t size = std::max<size_t>(16, m_slots.size());
        while (size * 3 < count * 4)
            size *= 2;
        if (size != m_slots.size())
            rehash(size);
    }
    // Files a record whose nick is not held yet.
    void Insert(T *record, quint32 hash)
    {
        if ((m_count + 1) * 4 > m_slots.size() * 3)
            rehash(std::max<size_t>(16, m_slots.size() * 2));
        place(record, hash);
        ++m_count;
    }
    void Insert(T *record) { Insert(record, NickKey::Hash(KeyOf()(record))); }
    // Takes out a record that is in the table.
    void Erase(T *record)
    {
        const size_t mask = m_slots.size() - 1;
        size_t i = home(record);
        while (m_slots[i] != record)
            i = (i + 1) & mask;
        // Back-shift the records after the hole that probed past it.
        for (size_t j = (i + 1) & mask; m_slots[j]; j = (j + 1) & mask) {
            const size_t at = home(m_slots[j]);
            const bool between = i <= j ? (i < at && at <= j) : (i < at || at <= j);
            if (!between) {
                m_slots[i] = m_slots[j];
                i = j;
            }
        }
        m_slots[i] = nullptr;
        --m_count;
    }
    // Empties the table and gives its storage back.
    void Clear()
    {
        std::vector<T *>().swap(m_slots);
        m_count = 0;
    }
    // Calls f for every record, in no particular order.
    template <class F>
    void ForEach(F &&f) const
    {
        for (T *r : m_slots)
            if (r)
                f(r);
    }

private:
    size_t home(const T *record) const { return NickKey::Hash(KeyOf()(record)) & (m_slots.size() - 1); }
    void place(T *record, quint32 hash)
    {
        const size_t mask = m_slots.size() - 1;
        size_t i = hash & mask;
        while (m_slots[i])
            i = (i + 1) & mask;
        m_slots[i] = record;
    }
    void rehash(size_t size)
    {
        std::vector<T *> old = std::exchange(m_slots, std::vector<T *>(size));
        for (T *r : old)
            if (r)
                place(r, NickKey::Hash(KeyOf()(r)));
    }

    std::vector<T *> m_slots;
    size_t m_count = 0;
};
