// The flood check: messages counted per sender within the configured time.
#include "connection/stores/colFloodList.h"

#include <algorithm>

#include "core/ErrorLog.h"

// The result is a view of the shared buffer m_key and holds only until the next call; Add and
// setCaseMapping copy it before they go on.
std::u16string_view colFloodList::folded(QStringView key) const
{
    m_key.clear();
    for (QChar c : key)
        m_key.push_back(IrcFoldChar(c.unicode(), m_mapping));
    return m_key;
}

const clsFloodUser *colFloodList::find(QStringView key) const
{
    const auto it = m_items.find(folded(key));
    return it == m_items.end() ? nullptr : &it->second.user;
}

void colFloodList::Remove(QStringView key)
{
    const auto it = m_items.find(folded(key));
    if (it != m_items.end())
        m_items.erase(it);
}

QList<clsFloodUser> colFloodList::NewEnum() const
{
    std::vector<const Entry *> entries;
    entries.reserve(m_items.size());
    for (const auto &kv : m_items)
        entries.push_back(&kv.second);
    // The map has no order of its own, so the number given in Add restores it.
    std::sort(entries.begin(), entries.end(), [](const Entry *a, const Entry *b) { return a->order < b->order; });
    QList<clsFloodUser> out;
    out.reserve(qsizetype(entries.size()));
    for (const Entry *e : entries)
        out.append(e->user);
    return out;
}

clsFloodUser &colFloodList::Add(QStringView key)
{
    const std::u16string k(folded(key));
    if (m_items.find(k) != m_items.end())
        throw RuntimeError(457, QStringLiteral("This key is already associated with an element of this collection"));
    Entry &e = m_items[k];
    // m_next is not wound back on removal, so order numbers stay unique. FloodTime is still 0 here
    // and is the caller's to set.
    e.order = m_next++;
    e.user.Nick_Name = key.toString();
    return e.user;
}

void colFloodList::RemoveExpired(qint64 now, qint64 window)
{
    for (auto it = m_items.begin(); it != m_items.end();) {
        // With a window of 5000, an entry from 1000 goes at 6000 exactly.
        if (now - it->second.user.FloodTime >= window)
            it = m_items.erase(it);
        else
            ++it;
    }
}

void colFloodList::setCaseMapping(CaseMapping mapping)
{
    if (mapping == m_mapping)
        return;
    // Re-key what is there under the new folding.
    std::unordered_map<std::u16string, Entry, Hash, std::equal_to<>> old;
    // The map must be empty and the mapping set before folded runs. When two old keys now fold
    // alike, the first one met stays; entries keep their order number.
    old.swap(m_items);
    m_mapping = mapping;
    for (auto &kv : old) {
        const std::u16string k(folded(kv.second.user.Nick_Name));
        if (m_items.find(k) == m_items.end())
            m_items.emplace(k, std::move(kv.second));
    }
}
