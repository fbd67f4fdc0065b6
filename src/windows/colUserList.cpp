#include "windows/colUserList.h"

#include <algorithm>
#include <utility>

#include "core/ErrorLog.h"

clsUser &clsUser::operator=(const clsUser &other)
{
    if (this == &other)
        return *this;
    Nick_Name = other.Nick_Name;
    HostMask = other.HostMask;
    Ident = other.Ident;
    CollectionKey = other.CollectionKey;
    ISIRCOP = other.ISIRCOP;
    Opped = other.Opped;
    HalfOpped = other.HalfOpped;
    Voiced = other.Voiced;
    UserMode = other.UserMode;
    Sopped = other.Sopped;
    Admin = other.Admin;
    owner = other.owner;
    OwnerIRCx = other.OwnerIRCx;
    Away = other.Away;
    m_known = other.m_known ? std::make_unique<Known>(*other.m_known) : nullptr;
    return *this;
}

clsUser::Known &clsUser::known()
{
    if (!m_known)
        m_known = std::make_unique<Known>();
    return *m_known;
}

void clsUser::dropKnownIfEmpty()
{
    if (m_known && m_known->account.isEmpty() && m_known->realName.isEmpty())
        m_known.reset();
}

void clsUser::setAccount(const QString &account)
{
    if (account.isEmpty() && !m_known)
        return;
    known().account = account;
    dropKnownIfEmpty();
}

void clsUser::setRealName(const QString &realName)
{
    if (realName.isEmpty() && !m_known)
        return;
    known().realName = realName;
    dropKnownIfEmpty();
}

colUserList::~colUserList()
{
    for (Node *n = m_first; n;) {
        Node *next = n->next;
        n->prev = n->next = nullptr;
        if (--n->holders == 0)
            delete n;
        n = next;
    }
}

bool colUserList::ItemExistsCase(const QString &nick) const
{
    const clsUser *u = Find(nick);
    return u && u->Nick_Name == nick;
}

clsUser *colUserList::Find(const QString &nick) const { return find(nick); }

colUserList::Record colUserList::ItemNumber(int position) const
{
    if (position < 1 || position > m_count)
        return Record();
    Node *n = m_first;
    while (--position > 0)
        n = n->next;
    return Record(n);
}

void colUserList::Remove(const QString &nick)
{
    Node *n = find(nick);
    if (!n)
        return;
    m_index.Erase(n);
    (n->prev ? n->prev->next : m_first) = n->next;
    (n->next ? n->next->prev : m_last) = n->prev;
    n->prev = n->next = nullptr;
    --m_count;
    if (--n->holders == 0)
        delete n;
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
    const quint32 hash = key.isEmpty() ? 0 : NickKey::Hash(key);
    if (!key.isEmpty() && m_index.Find(key, hash))
        return nullptr;
    auto *n = new Node;
    n->CollectionKey = key;
    n->prev = m_last;
    (m_last ? m_last->next : m_first) = n;
    m_last = n;
    ++m_count;
    if (!key.isEmpty())
        m_index.Insert(n, hash);
    return n;
}
