#pragma once
// Which channel windows hold a nick among their members, kept in step by the
// member lists themselves (a member added, removed or renamed; a list cleared
// or gone). A quit, a nick change or a notice about one user then finds that
// user's channels at once, however many windows are open.
//
// Nicks compare as the member lists compare them: letter case ignored, no
// IRC case mapping.

#include <QHash>
#include <QList>
#include <QString>
#include <QStringView>
#include <QVarLengthArray>

#include "windows/NickIndex.h"

class QObject;

class MemberIndex {
public:
    // The one index of the program's member lists.
    static MemberIndex &Instance();

    // owner (a channel window) holds the nick now / no more.
    void Insert(const QString &nick, QObject *owner);
    void Erase(const QString &nick, QObject *owner);
    // The owners holding the nick, in the order they took it; a copy, so the
    // caller may change members while it goes through them.
    QList<QObject *> Holders(QStringView nick) const;
    // Nicks held by at least one owner (tests).
    qsizetype NickCount() const { return m_holders.size(); }

private:
    // The member's own nick string (shared, not copied), hashed and compared
    // with letter case folded.
    struct Key {
        QString nick;
        friend bool operator==(const Key &a, const Key &b) noexcept { return NickKey::Same(a.nick, b.nick); }
        friend size_t qHash(const Key &key, size_t seed) noexcept { return NickKey::Hash(key.nick) ^ seed; }
    };
    QHash<Key, QVarLengthArray<QObject *, 1>> m_holders;
};
