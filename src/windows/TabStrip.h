#pragma once
// The tabs of a tab strip (gnTab) without any drawing: keys, captions,
// tooltips, highlight flags and the selection, with the rules by which adding,
// removing and selecting move the selection. Operations that raise the
// strip's Change event return the 1-based indices it is raised for, in order.

#include <QList>
#include <QString>

struct TabEntry {
    QString key;
    QString caption;
    QString tooltip;
    int left = 0;  // pixels on the tab surface, set by the layout
    int width = 0; // pixels, set by the layout
    bool selected = false;
    bool highlight = false;
};

class TabStrip {
public:
    int TotalTabs() const { return int(m_tabs.size()); }
    // 1-based; 0 after the last tab was removed (RemoveAllTabs keeps it).
    int SelectedTabIndex() const { return m_selected; }
    // The key of the selected tab; "" when there is none.
    QString SelectedTab() const;
    // 1-based index of the first tab holding the key (keys compare exactly);
    // 0 when none.
    int IndexOf(const QString &key) const;

    const TabEntry &Tab(int index) const { return m_tabs.at(index - 1); }
    TabEntry &Tab(int index) { return m_tabs[index - 1]; }
    const QList<TabEntry> &Tabs() const { return m_tabs; }

    // Appends the tab, or inserts it before the first tab holding
    // insertBefore (appended when no tab holds it). The same tab stays
    // selected; a tab added to an empty strip becomes the selected one. No
    // event.
    void AddTab(const QString &caption, const QString &key, const QString &tooltip = QString(),
                const QString &insertBefore = QString());
    // Removes the first tab holding the key and chooses the next selected
    // tab: the right neighbour of a removed selected tab, the left one when
    // it was the last. Returns the indices Change is raised for (the same tab
    // twice when the tab before a selected last tab is removed). A key no tab
    // holds changes nothing.
    QList<int> RemoveTab(const QString &key);
    void RemoveAllTabs();
    // Selects the first tab holding the key and clears its highlight. Returns
    // its index (Change is raised also when it was selected already), or 0
    // when no tab holds the key (nothing changes).
    int Select(const QString &key);
    // Selects by index without touching the highlight (a click); the index
    // must be 1 to TotalTabs().
    void SelectIndex(int index);

    // "i - caption" for every tab i.
    void RefreshToolTips();

private:
    void markSelected();

    QList<TabEntry> m_tabs;
    int m_selected = 0;
};
