#pragma once
// The members of one channel: clsUser records keyed by nick, letter case
// ignored (no IRC case mapping: "[" and "{" are different nicks here), in the
// order they were added. Lookups, adds and removals go through a hash of the
// case-folded key, so one member's change never walks the others.

#include <QHash>
#include <QString>
#include <list>
#include <memory>

// One member of a channel. HostMask is the host part and Ident the user
// part of the member's address.
struct clsUser {
    QString Nick_Name;
    QString HostMask;
    QString Ident;
    QString CollectionKey;
    // One bit each: a large channel holds tens of thousands of members.
    bool ISIRCOP : 1 = false;
    bool Opped : 1 = false;
    bool HalfOpped : 1 = false;
    bool Voiced : 1 = false;
    bool UserMode : 1 = false; // the extra user mode "-"
    bool Sopped : 1 = false;
    bool Admin : 1 = false;
    bool owner : 1 = false;
    bool OwnerIRCx : 1 = false;
    // What the negotiated capabilities tell (away-notify and the who reply,
    // account-notify and extended-join): the member is away, its services
    // account ("" for none or unknown) and its real name.
    bool Away : 1 = false;
    QString Account;
    QString RealName;
};

class colUserList {
public:
    using Record = std::shared_ptr<clsUser>;
    using Order = std::list<Record>;

    colUserList() = default;
    colUserList(const colUserList &) = delete;
    colUserList &operator=(const colUserList &) = delete;

    // The key as the list compares it.
    static QString Fold(const QString &key) { return key.toCaseFolded(); }

    bool ItemExists(const QString &nick) const { return m_index.contains(Fold(nick)); }
    // Held under the key, and its Nick_Name is exactly the nick.
    bool ItemExistsCase(const QString &nick) const;
    // The member, or null.
    Record Item(const QString &nick) const;
    clsUser *Find(const QString &nick) const;
    // The member at a 1-based position, or null (walks the list).
    Record ItemNumber(int position) const;
    int Count() const { return int(m_order.size()); }
    // A missing nick changes nothing.
    void Remove(const QString &nick);
    // A new record appended under the key (unkeyed when the key is empty), its
    // CollectionKey set. Throws RuntimeError 457 when the key is held.
    clsUser &Add(const QString &key);
    // As Add, but null when the key is held (the key is folded once).
    clsUser *AddNew(const QString &key);

    // Members in list order.
    const Order &NewEnum() const { return m_order; }
    Order::const_iterator begin() const { return m_order.begin(); }
    Order::const_iterator end() const { return m_order.end(); }

private:
    Order m_order;
    QHash<QString, Order::iterator> m_index;
};
