#include "windows/colUserList.h"

#include <QChar>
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

namespace {
// The next code point of [p, end) with its letter case folded; nicks are
// mostly ASCII, which folds without a table.
inline char32_t nextFolded(const char16_t *&p, const char16_t *end)
{
    char32_t c = *p++;
    if (c < 0x80)
        return c - u'A' < 26u ? c + 32 : c;
    if (QChar::isHighSurrogate(c) && p < end && QChar::isLowSurrogate(*p))
        c = QChar::surrogateToUcs4(char16_t(c), *p++);
    return QChar::toCaseFolded(c);
}
} // namespace

quint32 colUserList::KeyHash(QStringView key)
{
    quint32 h = 2166136261u;
    const char16_t *p = key.utf16();
    const char16_t *end = p + key.size();
    while (p < end)
        h = (h ^ nextFolded(p, end)) * 16777619u;
    return h ^ (h >> 15);
}

bool colUserList::SameKey(QStringView a, QStringView b)
{
    const char16_t *p = a.utf16(), *pe = p + a.size();
    const char16_t *q = b.utf16(), *qe = q + b.size();
    while (p < pe && q < qe) {
        if (*p == *q && *p < 0x80) {
            ++p;
            ++q;
            continue;
        }
        if (nextFolded(p, pe) != nextFolded(q, qe))
            return false;
    }
    return p == pe && q == qe;
}

colUserList::Node *colUserList::find(QStringView nick) const
{
    return m_indexed ? find(nick, KeyHash(nick)) : nullptr;
}

colUserList::Node *colUserList::find(QStringView nick, quint32 hash) const
{
    if (m_slots.empty() || nick.isEmpty())
        return nullptr;
    const size_t mask = m_slots.size() - 1;
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
        Node *n = m_slots[i];
        if (!n)
            return nullptr;
        if (SameKey(n->CollectionKey, nick))
            return n;
    }
}

void colUserList::index(Node *node, quint32 hash)
{
    if (size_t(m_indexed + 1) * 4 > m_slots.size() * 3)
        grow();
    const size_t mask = m_slots.size() - 1;
    size_t i = hash & mask;
    while (m_slots[i])
        i = (i + 1) & mask;
    m_slots[i] = node;
    ++m_indexed;
}

void colUserList::grow()
{
    std::vector<Node *> old = std::exchange(m_slots, std::vector<Node *>(std::max<size_t>(16, m_slots.size() * 2)));
    const size_t mask = m_slots.size() - 1;
    for (Node *n : old) {
        if (!n)
            continue;
        size_t i = home(n);
        while (m_slots[i])
            i = (i + 1) & mask;
        m_slots[i] = n;
    }
}

void colUserList::unindex(Node *node)
{
    const size_t mask = m_slots.size() - 1;
    size_t i = home(node);
    while (m_slots[i] != node)
        i = (i + 1) & mask;
    // Back-shift the nodes after the hole that probed past it.
    for (size_t j = (i + 1) & mask; m_slots[j]; j = (j + 1) & mask) {
        const size_t at = home(m_slots[j]);
        const bool between = i <= j ? (i < at && at <= j) : (i < at || at <= j);
        if (!between) {
            m_slots[i] = m_slots[j];
            i = j;
        }
    }
    m_slots[i] = nullptr;
    --m_indexed;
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
    unindex(n);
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
    const quint32 hash = key.isEmpty() ? 0 : KeyHash(key);
    if (!key.isEmpty() && m_indexed && find(key, hash))
        return nullptr;
    auto *n = new Node;
    n->CollectionKey = key;
    n->prev = m_last;
    (m_last ? m_last->next : m_first) = n;
    m_last = n;
    ++m_count;
    if (!key.isEmpty())
        index(n, hash);
    return n;
}
