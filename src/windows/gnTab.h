#pragma once
// gnTab: the program's own row of tabs (the console's connection tabs, the
// page selectors of several dialogs). Tabs are keyed; a left click selects
// and raises Change even for the tab that is selected already; SelectedTab
// raises it too; RemoveTab picks the next tab by its own rule (TabStrip.h).
// The selected tab is filled and joins a band along the bottom edge; an
// unselected highlighted tab shows its caption in red; two scroll buttons
// appear at the left end when the tabs do not fit.
//
// Colours are 32-bit values as the stored settings keep them: a value with
// the top bit set names a system colour by its low byte (5 window background,
// 8 window text, 12 application workspace, 13 highlight, 14 highlight text,
// 15 button face, 18 button text); any other value is red + 256 * green +
// 65536 * blue.

#include <QFont>
#include <QVariantMap>
#include <QWidget>

#include "windows/TabStrip.h"

class QToolButton;

class gnTab : public QWidget {
    Q_OBJECT
public:
    static constexpr quint32 SystemColor = 0x80000000u;
    static constexpr quint32 SysWindow = SystemColor | 5;
    static constexpr quint32 SysWindowText = SystemColor | 8;
    static constexpr quint32 SysAppWorkspace = SystemColor | 12;
    static constexpr quint32 SysHighlight = SystemColor | 13;
    static constexpr quint32 SysHighlightText = SystemColor | 14;
    static constexpr quint32 SysButtonFace = SystemColor | 15;
    static constexpr quint32 SysButtonText = SystemColor | 18;
    static constexpr int HeightTwips = 350;

    explicit gnTab(QWidget *parent = nullptr);
    ~gnTab() override;

    // ---- Properties ------------------------------------------------------
    QFont Font() const { return m_font; }
    void setFont(const QFont &font);
    quint32 TabBackColor() const { return m_tabBackColor; }
    void setTabBackColor(quint32 color);
    quint32 TabTextColor() const { return m_tabTextColor; }
    void setTabTextColor(quint32 color);
    quint32 ActiveTabBackColor() const { return m_activeTabBackColor; }
    void setActiveTabBackColor(quint32 color);
    quint32 ActiveTabTextColor() const { return m_activeTabTextColor; }
    void setActiveTabTextColor(quint32 color);
    quint32 BackColor() const { return m_backColor; }
    void setBackColor(quint32 color);
    quint32 SeperatorLineColor() const { return m_separatorColor; }
    void setSeperatorLineColor(quint32 color);
    // 0 to 5; other values are ignored. Painting does not depend on it.
    int TabBorderType() const { return m_borderType; }
    void setTabBorderType(int type);
    void setMousePointer(Qt::CursorShape shape);
    void setMouseIcon(const QPixmap &icon);

    // The host window's stored settings of the strip, under the names
    // "Font", "TabBackColor", "TabTextColor", "ActiveTabBackColor",
    // "ActiveTabTextColor", "BackColor", "SeperatorLineColor" and
    // "BorderType". An absent value takes its stored-settings default.
    void ReadProperties(const QVariantMap &bag);
    QVariantMap WriteProperties() const;

    // ---- Tabs --------------------------------------------------------------
    void AddTab(const QString &Caption, const QString &Key, const QString &ToolTip = QString(),
                const QString &InsertBefore = QString());
    void RemoveTab(const QString &Key);
    void RemoveAllTabs();
    // Selects the first tab holding the key, clears its highlight, repaints
    // and raises Change (also when it was selected already).
    void setSelectedTab(const QString &Key);
    QString SelectedTab() const { return m_strip.SelectedTab(); }
    int SelectedTabIndex() const { return m_strip.SelectedTabIndex(); }
    int TotalTabs() const { return m_strip.TotalTabs(); }
    // Callers pass 1 to TotalTabs().
    QString TabCaption(int lIndex) const { return m_strip.Tab(lIndex).caption; }
    bool TabHighLight(int lIndex) const { return m_strip.Tab(lIndex).highlight; }
    QString TabKey(int lIndex) const { return m_strip.Tab(lIndex).key; }
    // An index outside 1 to TotalTabs() is ignored.
    void ChangeCaption(int Index, const QString &NewCaption);
    void RefreshToolTips();
    // "" for an index outside 1 to TotalTabs().
    QString GetToolTip(int Index) const;
    void ChangeHighLight(int lIndex, bool bHiLite);

    // ---- Layout, for the host and for tests ---------------------------------
    int FirstVisibleTab() const { return m_firstVisible; }
    bool ScrollOn() const { return m_scrollOn; }
    // Left and width of a tab in pixels of the tab surface.
    int TabLeft(int index) const { return m_strip.Tab(index).left; }
    int TabWidth(int index) const { return m_strip.Tab(index).width; }
    // The tab surface (its x is its offset inside the control).
    QWidget *TabSurface() const { return m_surface; }
    QToolButton *ScrollButton(int index) const { return m_scroll[index]; }

Q_SIGNALS:
    void Change(int index, const QString &TabCaption, const QString &TabKey);
    // Forwarded from the tab surface. Button: 1 left, 2 right, 4 middle;
    // Shift: 1 Shift, 2 Ctrl, 4 Alt; x and y in pixels on the tab surface.
    void MouseMove(int Button, int Shift, float X, float Y);
    void MouseDown(int Button, int Shift, float X, float Y);
    void MouseUp(int Button, int Shift, float X, float Y);
    void KeyDown(int KeyCode, int Shift);

protected:
    void resizeEvent(QResizeEvent *e) override;
    void paintEvent(QPaintEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;

private:
    class Surface;
    friend class Surface;

    QColor color(quint32 value) const;
    int measure(const QString &caption) const;
    void measureAll();
    void layout();
    void resizePass();
    void repaint();
    void paintSurface(QPainter &p);
    void drawTab(QPainter &p, const TabEntry &tab);
    void raiseChanges(const QList<int> &indices);
    void surfaceRelease(Qt::MouseButton button, float x);
    void surfaceMove(float x);
    void scrollLeft();
    void scrollRight();
    int scrollButtonWidth() const;

    TabStrip m_strip;
    QFont m_font;
    quint32 m_tabBackColor = SysButtonFace;
    quint32 m_tabTextColor = SysButtonText;
    quint32 m_activeTabBackColor = SysButtonFace;
    quint32 m_activeTabTextColor = 0x404040;
    quint32 m_backColor = SysAppWorkspace;
    quint32 m_separatorColor = SysButtonText;
    int m_borderType = 1;
    int m_firstVisible = 1;
    bool m_scrollOn = false;
    QWidget *m_surface = nullptr;
    QWidget *m_top = nullptr;
    QWidget *m_bottom = nullptr;
    QToolButton *m_scroll[2] = {nullptr, nullptr};
};
