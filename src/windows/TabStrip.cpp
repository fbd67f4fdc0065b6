/*
 * Keeps an ordered list of tabs and a 1-based selected index in step while tabs come, go and are
 * picked. IndexOf turns a key into an index, 0 meaning not found, and the list position is that
 * index minus one. AddTab, RemoveTab and SelectIndex finish through markSelected, which copies
 * m_selected into the tabs' own flags.
 */
#include "windows/TabStrip.h"

QString TabStrip::SelectedTab() const
{
    // RemoveAllTabs leaves m_selected as it was, so it can point past the list here.
    if (m_selected < 1 || m_selected > TotalTabs())
        return QString();
    return m_tabs.at(m_selected - 1).key;
}

int TabStrip::IndexOf(const QString &key) const
{
    for (int i = 0; i < TotalTabs(); ++i) {
        if (m_tabs.at(i).key == key)
            return i + 1;
    }
    return 0;
}

void TabStrip::markSelected()
{
    for (int i = 0; i < TotalTabs(); ++i)
        m_tabs[i].selected = i + 1 == m_selected;
}

void TabStrip::AddTab(const QString &caption, const QString &key, const QString &tooltip,
                      const QString &insertBefore)
{
    TabEntry tab;
    tab.key = key;
    tab.caption = caption;
    tab.tooltip = tooltip;
    const int at = insertBefore.isEmpty() ? 0 : IndexOf(insertBefore);
    if (at == 0) {
        m_tabs.append(tab);
    } else {
        m_tabs.insert(at - 1, tab);
        // With tab 2 selected, an insertion at 2 pushes it to 3, while one at 3 leaves it alone.
        if (m_selected >= at)
            ++m_selected;
    }
    if (TotalTabs() == 1)
        m_selected = 1;
    markSelected();
}

QList<int> TabStrip::RemoveTab(const QString &key)
{
    QList<int> changes;
    const int k = IndexOf(key);
    if (k == 0)
        return changes;
    const int n = TotalTabs();
    int s = m_selected;
    m_tabs.removeAt(k - 1);
    bool applied = false;
    // The selected tab was the last: its left neighbour, or the same tab
    // under its new index.
    if (s > n - 1) {
        s = n - 1;
        applied = true;
        if (n - 1 >= 1)
            changes.append(s);
    }
    // The removed tab was the selected one: its right neighbour has moved
    // into its place.
    if (k == s) {
        s = k > n - 1 ? n - 1 : k;
        applied = true;
        if (n - 1 >= 1)
            changes.append(s);
    }
    // Removing tab 1 of 4 with tab 3 selected gives s = 2 and no indices, as the same tab stays
    // selected.
    if (!applied && k < s)
        --s;
    m_selected = s;
    markSelected();
    return changes;
}

void TabStrip::RemoveAllTabs()
{
    m_tabs.clear();
}

int TabStrip::Select(const QString &key)
{
    const int index = IndexOf(key);
    if (index == 0)
        return 0;
    m_tabs[index - 1].highlight = false;
    SelectIndex(index);
    return index;
}

void TabStrip::SelectIndex(int index)
{
    m_selected = index;
    markSelected();
}

void TabStrip::RefreshToolTips()
{
    // Replaces the tooltips given to AddTab; the numbers are positions, so they go stale once tabs
    // move.
    for (int i = 0; i < TotalTabs(); ++i)
        m_tabs[i].tooltip = QString::number(i + 1) + QStringLiteral(" - ") + m_tabs[i].caption;
}
