#pragma once
// The members of one channel: clsUser records keyed by nick, letter case
// ignored (no IRC case mapping: "[" and "{" are different nicks here), in the
// order they were added. Lookups, adds and removals go through a hash of the
// case-folded key, so one member's change never walks the others.
//
// A large channel holds tens of thousands of members and a burst of joins
// fills many at once, so a member is one allocation: the record and its
// place in the order live in one node, the index is an open table of node
// pointers, and the key is the record's own nick (no copy, no folded copy).

#include <QString>
#include <QStringView>
#include <cstddef>
#include <iterator>
#include <utility>
#include <vector>

#include "windows/NickIndex.h"

class QObject;

// One member of a channel.
struct clsUser {
    QString Nick_Name;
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

    clsUser() = default;
    clsUser(const clsUser &other) { *this = other; }
    clsUser &operator=(const clsUser &other);
    clsUser(clsUser &&other) noexcept { *this = std::move(other); }
    clsUser &operator=(clsUser &&other) noexcept;
    ~clsUser();

    QString Account() const;
    void setAccount(const QString &account);
    QString RealName() const;
    void setRealName(const QString &realName);

    // The key the list holds the member under: its nick, "" for a member
    // added without a key.
    QString CollectionKey() const { return m_keyed ? Nick_Name : QString(); }

    // The user part and the host part of the member's address ("" when not
    // known). Both are kept in one string "ident@host".
    QString Ident() const { return m_address.left(m_identLength); }
    QString HostMask() const { return m_address.isEmpty() ? QString() : m_address.mid(m_identLength + 1); }
    bool HasIdent() const { return m_identLength != 0; }
    // "ident@host", "" when neither part is known.
    const QString &Address() const { return m_address; }
    void setAddress(const QString &ident, const QString &host);
    void setIdent(const QString &ident) { setAddress(ident, HostMask()); }
    void setHostMask(const QString &host) { setAddress(Ident(), host); }

private:
    friend class colUserList;
    friend class NickListModel;
    QString m_address;
    // Only some servers tell the account and the real name, and a large
    // channel holds tens of thousands of members: they live in a table
    // beside the records, and a member without them costs this bit.
    bool m_known : 1 = false;
    // Held in a list's index under Nick_Name, which then changes in letter
    // case only: a rename takes the member out of the list first.
    bool m_keyed : 1 = false;
    // What places the member's nick list row, kept here so that a row costs
    // the list no more than the record it holds: the rank, the rank
    // character shown and the turn (0 for no row). The nick list shows one
    // channel at a time. Neither this nor the bit above is copied with the
    // record.
    quint8 m_rowRank : 4 = 0;
    char16_t m_rowPrefix = 0;
    quint32 m_rowTurn = 0;
    quint32 m_identLength = 0;
    void setKnown(const QString &account, const QString &realName);
    void copyFlags(const clsUser &other);
};

class colUserList {
    // The record and its neighbours in the order. A listed node is owned by
    // the list (one count) and by each Record that holds it. The key's hash
    // is not kept (the index compares keys, and hashes them again when it
    // grows).
    struct Node : clsUser {
        quint32 holders = 1;
        Node *prev = nullptr;
        Node *next = nullptr;
    };

public:
    // A member held by a caller: it stays valid after the list removes it or
    // goes away, until the last holder lets go.
    class Record {
    public:
        Record() = default;
        Record(std::nullptr_t) {}
        Record(const Record &other) : m_node(other.m_node) { hold(); }
        Record(Record &&other) noexcept : m_node(other.m_node) { other.m_node = nullptr; }
        Record &operator=(Record other) noexcept
        {
            std::swap(m_node, other.m_node);
            return *this;
        }
        ~Record() { release(); }

        clsUser *get() const { return m_node; }
        clsUser &operator*() const { return *get(); }
        clsUser *operator->() const { return get(); }
        explicit operator bool() const { return m_node != nullptr; }
        friend bool operator==(const Record &a, const Record &b) { return a.m_node == b.m_node; }
        friend bool operator==(const Record &a, std::nullptr_t) { return !a.m_node; }

    private:
        friend class colUserList;
        explicit Record(Node *node) : m_node(node) { hold(); }
        void hold()
        {
            if (m_node)
                ++m_node->holders;
        }
        void release()
        {
            if (m_node && --m_node->holders == 0)
                delete m_node;
            m_node = nullptr;
        }
        Node *m_node = nullptr;
    };

    // Members in list order; dereferencing gives a Record.
    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = Record;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = Record;

        const_iterator() = default;
        Record operator*() const { return Record(m_node); }
        const_iterator &operator++()
        {
            m_node = m_node->next;
            return *this;
        }
        const_iterator operator++(int)
        {
            const_iterator was = *this;
            ++*this;
            return was;
        }
        friend bool operator==(const_iterator a, const_iterator b) { return a.m_node == b.m_node; }

    private:
        friend class colUserList;
        explicit const_iterator(Node *node) : m_node(node) {}
        Node *m_node = nullptr;
    };

    colUserList() = default;
    ~colUserList();
    colUserList(const colUserList &) = delete;
    colUserList &operator=(const colUserList &) = delete;

    bool ItemExists(const QString &nick) const { return find(nick) != nullptr; }
    // Held under the key, and its Nick_Name is exactly the nick.
    bool ItemExistsCase(const QString &nick) const;
    // The member, or null.
    Record Item(const QString &nick) const { return Record(find(nick)); }
    clsUser *Find(const QString &nick) const;
    // The member at a 1-based position, or null (walks the list).
    Record ItemNumber(int position) const;
    int Count() const { return m_count; }
    // A missing nick changes nothing.
    void Remove(const QString &nick);
    // A new record appended under the key (unkeyed when the key is empty),
    // its Nick_Name set to the key. Throws RuntimeError 457 when the key is
    // held. A listed member's Nick_Name may change in letter case only.
    clsUser &Add(const QString &key);
    // As Add, but null when the key is held (the key is hashed once).
    clsUser *AddNew(const QString &key);

    // The channel window the list belongs to: its members are then filed in
    // MemberIndex under it. Set once, while the list is empty.
    void setOwner(QObject *owner) { m_owner = owner; }

    // Members in list order.
    const colUserList &NewEnum() const { return *this; }
    const_iterator begin() const { return const_iterator(m_first); }
    const_iterator end() const { return const_iterator(); }

private:
    struct NodeKey {
        QStringView operator()(const Node *node) const { return node->Nick_Name; }
    };
    Node *find(QStringView nick) const { return m_index.Find(nick); }

    Node *m_first = nullptr;
    Node *m_last = nullptr;
    int m_count = 0;
    QObject *m_owner = nullptr;
    // Keyed members only.
    NickIndex<Node, NodeKey> m_index;
};
