#pragma once
// The incoming flood check's list: one entry per sending nick being counted,
// keyed by the nick as the server compares nicks (so "Bob" and "bob" share an
// entry). Entries whose counting window is over are dropped as the list is
// used, so it holds only the nicks that spoke within the last window.

#include <QList>
#include <QString>
#include <QStringView>
#include <string>
#include <unordered_map>

#include "connection/protocol/ServerTables.h"

// One counted nick.
struct clsFloodUser {
    QString Nick_Name;
    QString HostMask;   // the sender's host at the first counted line
    qint64 FloodTime = 0; // tick count (ms) of the first counted line
    qint16 FloodCount = 0;
};

class colFloodList {
public:
    explicit colFloodList(CaseMapping mapping = CaseMapping::Rfc1459) : m_mapping(mapping) {}

    bool ItemExists(QStringView key) const { return find(key) != nullptr; }
    // The entry under the key, or null.
    clsFloodUser *Item(QStringView key) { return const_cast<clsFloodUser *>(find(key)); }
    qint32 Count() const { return qint32(m_items.size()); }
    void Remove(QStringView key);
    // The entries in the order they were added.
    QList<clsFloodUser> NewEnum() const;
    // A new entry under the key with Nick_Name set to it. Throws
    // RuntimeError 457 when the key is present.
    clsFloodUser &Add(QStringView key);

    // Drops every entry whose window (ms) had ended by now.
    void RemoveExpired(qint64 now, qint64 window);
    void setCaseMapping(CaseMapping mapping);

private:
    struct Hash {
        using is_transparent = void;
        size_t operator()(std::u16string_view v) const noexcept { return std::hash<std::u16string_view>()(v); }
    };
    struct Entry {
        clsFloodUser user;
        quint64 order = 0;
    };
    const clsFloodUser *find(QStringView key) const;
    std::u16string_view folded(QStringView key) const;

    CaseMapping m_mapping;
    std::unordered_map<std::u16string, Entry, Hash, std::equal_to<>> m_items;
    quint64 m_next = 0;
    mutable std::u16string m_key; // folding buffer for look-ups
};
