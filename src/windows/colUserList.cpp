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
    QString folded = Fold(key);
    if (!key.isEmpty() && m_index.contains(folded))
        return nullptr;
    auto record = std::make_shared<clsUser>();
    record->CollectionKey = key;
    m_order.push_back(record);
    if (!key.isEmpty())
        m_index.insert(std::move(folded), std::prev(m_order.end()));
    return record.get();
}
