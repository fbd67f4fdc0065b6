/*
 * Gives index-based access to the ignore, auto-join, auto-perform, buddy and auto-accept lists of
 * a server entry, and removes ignore entries by mask or when their time is up. Getters look an
 * entry up through entryAt and answer blank or false when there is none; setters go through
 * entryForStore, which may create entries first. Timed ignores live in two places, the marked item
 * in m_ignore and its deadline in m_ignoreExpiry, which are joined only by the mask text.
 */
#include "servers/clsServerSetting.h"

namespace {

// The pointer refers into the list's own storage, so it must be used before the list changes.
template <class E>
const E *entryAt(const QList<E> &list, int index)
{
    return (index >= 0 && index < list.size()) ? &list.at(index) : nullptr;
}

// The one store rule of every list (see the header).
template <class E>
E *entryForStore(QList<E> &list, int index)
{
    // The index is ignored here, even a negative one. Storing an item at 3 in an empty list fills
    // entry 0, and storing its flag at 3 then grows the list to four entries, so fill lists from
    // index 0 upward.
    if (list.isEmpty()) {
        list.append(E{});
        return &list.first();
    }
    if (index < 0 || index >= clsServerSetting::MaxListEntries)
        return nullptr;
    // Entries in the gap are blank and disabled: with two entries, a store at index 4 makes five,
    // and 2 and 3 stay blank.
    if (index >= list.size())
        list.resize(index + 1);
    return &list[index];
}

} // namespace

QString clsServerSetting::IgnoreListItem(int index) const
{
    const auto *e = entryAt(m_ignore, index);
    return e ? e->Item : QString();
}

bool clsServerSetting::IgnoreListEnabled(int index) const
{
    const auto *e = entryAt(m_ignore, index);
    return e && e->Enabled;
}

void clsServerSetting::setIgnoreListItem(int index, const QString &v)
{
    if (auto *e = entryForStore(m_ignore, index))
        e->Item = v;
}

void clsServerSetting::setIgnoreListEnabled(int index, bool v)
{
    if (auto *e = entryForStore(m_ignore, index))
        e->Enabled = v;
}

QString clsServerSetting::AutoJoinListItem(int index) const
{
    const auto *e = entryAt(m_autoJoin, index);
    return e ? e->Item : QString();
}

bool clsServerSetting::AutoJoinListEnabled(int index) const
{
    const auto *e = entryAt(m_autoJoin, index);
    return e && e->Enabled;
}

void clsServerSetting::setAutoJoinListItem(int index, const QString &v)
{
    if (auto *e = entryForStore(m_autoJoin, index))
        e->Item = v;
}

void clsServerSetting::setAutoJoinListEnabled(int index, bool v)
{
    if (auto *e = entryForStore(m_autoJoin, index))
        e->Enabled = v;
}

QString clsServerSetting::AutoPerformListItem(int index) const
{
    const auto *e = entryAt(m_autoPerform, index);
    return e ? e->Item : QString();
}

// Entries made here keep Enabled false, which does not mean that the command is switched off.
void clsServerSetting::setAutoPerformListItem(int index, const QString &v)
{
    if (auto *e = entryForStore(m_autoPerform, index))
        e->Item = v;
}

QString clsServerSetting::BuddyListNick(int index) const
{
    const auto *e = entryAt(m_buddies, index);
    return e ? e->Nick : QString();
}

bool clsServerSetting::BuddyListEnabled(int index) const
{
    const auto *e = entryAt(m_buddies, index);
    return e && e->Enabled;
}

bool clsServerSetting::BuddyListIsOnline(int index) const
{
    const auto *e = entryAt(m_buddies, index);
    return e && e->IsOnline;
}

bool clsServerSetting::BuddyListMarkedOn(int index) const
{
    const auto *e = entryAt(m_buddies, index);
    return e && e->MarkedOn;
}

void clsServerSetting::setBuddyListNick(int index, const QString &v)
{
    if (auto *e = entryForStore(m_buddies, index))
        e->Nick = v;
}

void clsServerSetting::setBuddyListEnabled(int index, bool v)
{
    if (auto *e = entryForStore(m_buddies, index))
        e->Enabled = v;
}

// A store past the end also creates a buddy, one with an empty nick.
void clsServerSetting::setBuddyListIsOnline(int index, bool v)
{
    if (auto *e = entryForStore(m_buddies, index))
        e->IsOnline = v;
}

void clsServerSetting::setBuddyListMarkedOn(int index, bool v)
{
    if (auto *e = entryForStore(m_buddies, index))
        e->MarkedOn = v;
}

// A timed entry matches only if mask includes the marker character; its deadline is not touched
// here.
void clsServerSetting::RemoveFromIgnore(const QString &mask)
{
    m_ignore.removeIf([&](const SettingListEntry &e) {
        return e.Item.isEmpty() || e.Item.compare(mask, Qt::CaseInsensitive) == 0;
    });
}

// Takes the mask without the marker, since ExpireIgnore adds it. A repeated mask, in any letter
// case, gets the new deadline instead of a second record.
void clsServerSetting::setIgnoreExpiry(const QString &mask, qint64 deadline)
{
    for (auto &e : m_ignoreExpiry)
        if (e.first.compare(mask, Qt::CaseInsensitive) == 0) {
            e.second = deadline;
            return;
        }
    m_ignoreExpiry.append({mask, deadline});
}

bool clsServerSetting::ExpireIgnore(const QString &mask)
{
    m_ignoreExpiry.removeIf([&](const QPair<QString, qint64> &e) { return e.first.compare(mask, Qt::CaseInsensitive) == 0; });
    const QString item = TimedIgnoreItem(mask);
    const qsizetype before = m_ignore.size();
    m_ignore.removeIf([&](const SettingListEntry &e) { return e.Item.compare(item, Qt::CaseInsensitive) == 0; });
    return m_ignore.size() != before;
}

QStringList clsServerSetting::ExpireIgnores(qint64 now)
{
    // The due masks are copied first because ExpireIgnore removes from m_ignoreExpiry, which must
    // not happen while looping over it.
    QStringList due;
    for (const auto &e : m_ignoreExpiry)
        if (e.second <= now)
            due << e.first;
    QStringList removed;
    // A mask whose ignore entry is already gone loses its deadline but is not reported.
    for (const QString &mask : due)
        if (ExpireIgnore(mask))
            removed << mask;
    return removed;
}

QString clsServerSetting::AutoDCCListItem(int index) const
{
    const auto *e = entryAt(m_autoDCC, index);
    return e ? e->Item : QString();
}

bool clsServerSetting::AutoDCCListEnabled(int index) const
{
    const auto *e = entryAt(m_autoDCC, index);
    return e && e->Enabled;
}

void clsServerSetting::setAutoDCCListItem(int index, const QString &v)
{
    if (auto *e = entryForStore(m_autoDCC, index))
        e->Item = v;
}

void clsServerSetting::setAutoDCCListEnabled(int index, bool v)
{
    if (auto *e = entryForStore(m_autoDCC, index))
        e->Enabled = v;
}
