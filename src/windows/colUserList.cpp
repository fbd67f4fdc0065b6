/*
 * Stores a channel's members as counted nodes in a linked list, with a hash index for keyed
 * lookups and, when the list has an owner, an entry in the shared MemberIndex. AddNew and Remove
 * must keep all three in step. Accounts and real names sit in a side table keyed by record
 * address, so copying, moving and destroying a record each have to maintain that table. A node is
 * freed when the list and the last Record have let go of it.
 */
#include "windows/colUserList.h"

#include <QHash>
#include <algorithm>
#include <utility>

#include "core/ErrorLog.h"
#include "windows/MemberIndex.h"

namespace {
struct Known {
    QString account;
    QString realName;
};

// The members that have an account or a real name. Never destroyed: records
// may outlive every other static.
QHash<const clsUser *, Known> &knownOf()
{
    // m_known is set exactly while a record has an entry here, which spares the others the lookup.
    static auto *known = new QHash<const clsUser *, Known>;
    return *known;
}
} // namespace

void clsUser::copyFlags(const clsUser &other)
{
    // A flag added to clsUser needs a line here too, or copies and moves lose it.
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
}

clsUser &clsUser::operator=(const clsUser &other)
{
    if (this == &other)
        return *this;
    Nick_Name = other.Nick_Name;
    m_address = other.m_address;
    m_identLength = other.m_identLength;
    copyFlags(other);
    // The table is keyed by address, so the values are stored anew under this record instead of
    // copying the bit.
    setKnown(other.Account(), other.RealName());
    return *this;
}

clsUser &clsUser::operator=(clsUser &&other) noexcept
{
    if (this == &other)
        return *this;
    Nick_Name = std::move(other.Nick_Name);
    m_address = std::move(other.m_address);
    m_identLength = std::exchange(other.m_identLength, 0);
    copyFlags(other);
    // Drops this record's old entry first; it would otherwise stay behind when other has none.
    if (m_known)
        knownOf().remove(this);
    m_known = other.m_known;
    if (other.m_known) {
        knownOf().insert(this, knownOf().take(&other));
        // The entry has moved, so other must no longer claim one.
        other.m_known = false;
    }
    return *this;
}

clsUser::~clsUser()
{
    if (m_known)
        knownOf().remove(this);
}

QString clsUser::Account() const { return m_known ? knownOf().value(this).account : QString(); }

QString clsUser::RealName() const { return m_known ? knownOf().value(this).realName : QString(); }

void clsUser::setKnown(const QString &account, const QString &realName)
{
    // An entry exists only while at least one value is set, so clearing the last one removes it.
    if (account.isEmpty() && realName.isEmpty()) {
        if (m_known)
            knownOf().remove(this);
        m_known = false;
        return;
    }
    Known &known = knownOf()[this];
    known.account = account;
    known.realName = realName;
    m_known = true;
}

void clsUser::setAddress(const QString &ident, const QString &host)
{
    // The length marks the split: an ident of 3 characters puts "@" at 3 and the host from 4. A
    // host alone is stored as "@host" with length 0.
    m_identLength = quint32(ident.size());
    if (ident.isEmpty() && host.isEmpty()) {
        m_address = QString();
        return;
    }
    QString address;
    address.reserve(ident.size() + 1 + host.size());
    address += ident;
    address += QLatin1Char('@');
    address += host;
    m_address = std::move(address);
}

// The other value is passed along unchanged, since setKnown writes both.
void clsUser::setAccount(const QString &account) { setKnown(account, RealName()); }

void clsUser::setRealName(const QString &realName) { setKnown(Account(), realName); }

colUserList::~colUserList()
{
    for (Node *n = m_first; n;) {
        // Read before the node may be deleted below.
        Node *next = n->next;
        if (m_owner && n->m_keyed)
            MemberIndex::Instance().Erase(n->Nick_Name, m_owner);
        // A node still held by a Record lives on, so it must not keep pointers to neighbours that
        // are about to go.
        n->prev = n->next = nullptr;
        if (--n->holders == 0)
            delete n;
        n = next;
    }
}

bool colUserList::ItemExistsCase(const QString &nick) const
{
    // The lookup ignores letter case, so the spelling is compared afterwards: with "Bob" listed,
    // "bob" gives false.
    const clsUser *u = Find(nick);
    return u && u->Nick_Name == nick;
}

clsUser *colUserList::Find(const QString &nick) const { return find(nick); }

colUserList::Record colUserList::ItemNumber(int position) const
{
    if (position < 1 || position > m_count)
        return Record();
    // Takes position - 1 steps; use the iterators to visit a whole list.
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
    // Both indexes are cleared while the node and its nick still exist. Only keyed members can be
    // found here, so m_keyed needs no test.
    m_index.Erase(n);
    if (m_owner)
        MemberIndex::Instance().Erase(n->Nick_Name, m_owner);
    (n->prev ? n->prev->next : m_first) = n->next;
    (n->next ? n->next->prev : m_last) = n->prev;
    // An iterator standing on this member cannot go on to the next one, so advance it before
    // removing.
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
    // A member is one allocation of 80 bytes (a 96-byte malloc chunk).
    static_assert(sizeof(void *) != 8 || sizeof(Node) <= 88);
    // One hash serves both the search and the insertion. An empty key skips both, so any number of
    // unkeyed members can be added.
    const quint32 hash = key.isEmpty() ? 0 : NickKey::Hash(key);
    if (!key.isEmpty() && m_index.Find(key, hash))
        return nullptr;
    auto *n = new Node;
    n->Nick_Name = key;
    n->m_keyed = !key.isEmpty();
    n->prev = m_last;
    (m_last ? m_last->next : m_first) = n;
    m_last = n;
    ++m_count;
    if (!key.isEmpty()) {
        // The nick has to be set by now, because the index reads the key from the node.
        m_index.Insert(n, hash);
        if (m_owner)
            MemberIndex::Instance().Insert(n->Nick_Name, m_owner);
    }
    return n;
}
