#include "windows/colUserList.h"

#include "core/ErrorLog.h"

bool colUserList::ItemExistsCase(const QString &nick) const
{
    const clsUser *u = Find(nick);
    return u && u->Nick_Name == nick;
}

colUserList::Record colUserList::Item(const QString &nick) const
{
    const auto it = m_index.constFind(Fold(nick));
    return it == m_index.constEnd() ? Record() : **it;
}

clsUser *colUserList::Find(const QString &nick) const
{
    const auto it = m_index.constFind(Fold(nick));
    return it == m_index.constEnd() ? nullptr : (*it)->get();
}

colUserList::Record colUserList::ItemNumber(int position) const
{
    if (position < 1 || position > Count())
        return Record();
    auto it = m_order.begin();
    std::advance(it, position - 1);
    return *it;
}

void colUserList::Remove(const QString &nick)
{
    const auto it = m_index.find(Fold(nick));
    if (it == m_index.end())
        return;
    m_order.erase(*it);
    m_index.erase(it);
}

clsUser &colUserList::Add(const QString &key)
{
    clsUser *added = AddNew(key);
    if (!added)
        throw RuntimeError(457, QStringLiteral("This key is already associated with an element of this collection"));
    return *added;
}

clsUser *colUserList::AddNew(const QString &key)
{
    if (key.isEmpty()) {
        m_order.push_back(std::make_shared<clsUser>());
        return m_order.back().get();
    }
    // One look-up: the slot is made here, and a held key leaves the count.
    const QString folded = Fold(key);
    const qsizetype held = m_index.size();
    Order::iterator &slot = m_index[folded];
    if (m_index.size() == held)
        return nullptr;
    try {
        m_order.push_back(std::make_shared<clsUser>());
    } catch (...) {
        m_index.remove(folded);
        throw;
    }
    slot = std::prev(m_order.end());
    clsUser *added = m_order.back().get();
    added->CollectionKey = key;
    return added;
}
