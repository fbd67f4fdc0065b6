/*
 * Maps each nick to its owners, where Insert and Erase keep every list free of duplicates and
 * Holders copies it out.
 */
#include "windows/MemberIndex.h"


MemberIndex &MemberIndex::Instance()
{
    static MemberIndex index;
    return index;
}

void MemberIndex::Insert(const QString &nick, QObject *owner)
{
    if (nick.isEmpty() || !owner)
        return;
    // Creates the entry if needed; one already there keeps its first spelling as key.
    QVarLengthArray<QObject *, 1> &owners = m_holders[Key{nick}];
    if (!owners.contains(owner))
        owners.append(owner);
}

void MemberIndex::Erase(const QString &nick, QObject *owner)
{
    const auto it = m_holders.find(Key{nick});
    if (it == m_holders.end())
        return;
    const qsizetype at = it->indexOf(owner);
    if (at < 0)
        return;
    it->remove(at);
    // An empty list must go, or NickCount would count a nick nobody holds.
    if (it->isEmpty())
        m_holders.erase(it);
}

QList<QObject *> MemberIndex::Holders(QStringView nick) const
{
    // The lookup key shares the caller's characters for the moment of the call.
    const auto it = m_holders.constFind(Key{QString::fromRawData(nick.data(), nick.size())});
    if (it == m_holders.cend())
        return {};
    return QList<QObject *>(it->begin(), it->end());
}
