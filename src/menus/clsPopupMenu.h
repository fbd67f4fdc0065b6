#pragma once
// The one popup menu class of the program. A caller fills it with a flat
// list of items (caption, key text, optional parent index), shows it at a
// point of its owner window and gets back the 1-based index of the chosen
// item (0 for none). A caption "-" is a separator, a caption starting with
// "-" a header (a title row that cannot be chosen); the caption is cut at its
// first tab. Children of an item open a sub-menu.
//
// Built on QMenu: every item is a QAction whose data() is its index; the
// look (heights, widths, headers, gradient highlight) comes from
// PopupMenuStyle (menus/PopupMenuStyle.h).
//
//   clsPopupMenu menu;
//   menu.sethWndOwner(window);
//   menu.setGradientHighlight(true);
//   menu.AddItem("-Channel Commands");
//   const int info = menu.AddItem("Information");
//   menu.AddItem("Whois", {}, 0, info, -1, false, true, "whois $nick");
//   const int chosen = menu.ShowPopupMenuAt(QCursor::pos());
//   if (chosen > 0) run(menu.ItemKey(chosen));
//
// While a menu is open the event loop keeps running: callers re-check the
// windows and connections they act on after ShowPopupMenu returns.

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QMenu>
#include <QSet>
#include <QWidget>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

class QAction;
class QMenu;
class QPainter;
class QPoint;
class QRect;
class QWidget;
class PopupMenuStyle;
class clsNCMetrics;

// The events of a popup menu; arguments passed by reference may be changed
// by the receiver as noted.
class clsPopupMenuEvents {
public:
    virtual ~clsPopupMenuEvents() = default;
    // An item was chosen (a change of ItemNumber does not alter the result).
    virtual void Click(qint32 &ItemNumber) {}
    // The pointer or the keyboard moved onto an item.
    virtual void ItemHighlight(qint32 &ItemNumber, bool &bEnabled, bool &bSeparator) {}
    // The pointer moved onto an entry that opens a sub-menu.
    virtual void MenuExit() {}
    // A sub-menu is about to open; the index of the item that owns it.
    virtual void InitPopupMenu(qint32 &ParentItemNumber) {}
    // Before an owner-draw item is drawn; the standard drawing follows only
    // when bDoDefault is set, with the rectangle as left here.
    virtual void DrawItem(QPainter &painter, qint32 lMenuIndex, qint32 &lLeft, qint32 &lTop, qint32 &lRight,
                          qint32 &lBottom, bool bSelected, bool bChecked, bool bDisabled, bool &bDoDefault)
    {
    }
    // After an owner-draw item was measured.
    virtual void MeasureItem(qint32 lMenuIndex, qint32 &lWidth, qint32 &lHeight) {}
};

class clsPopupMenu : public QObject {
    Q_OBJECT
public:
    explicit clsPopupMenu(QObject *parent = nullptr);
    ~clsPopupMenu() override;

    // ---- Items -------------------------------------------------------------
    // Appends an item and returns its index (1-based, in the order of adding).
    qint32 AddItem(const QString &sCaption, const QString &sHelptext = QString(), qint32 lItemData = 0,
                   qint32 lParentIndex = 0, qint32 lIconIndex = -1, bool bChecked = false, bool bEnabled = true,
                   const QString &sKey = QString());
    // Removes every item and every menu; identifiers start again at 2048.
    void Clear();
    qint32 Count() const { return qint32(m_items.size()); }

    // The item's menu identifier (its sub-menu's handle once it has
    // children); 0 for an index out of range.
    qint32 IDForItem(qint32 lIndex) const;
    // The first item whose menu identifier is wID; 0 when none.
    qint32 ItemForID(qint32 wID) const;
    // A key that reads as a number is an index (returned when in range, else
    // 0); any other key: the first item with exactly that key, else 0.
    qint32 IndexForKey(const QString &sKey) const;

    // Item properties. An index outside 1..Count throws RuntimeError 9.
    QString ItemKey(qint32 lIndex) const;
    void setItemKey(qint32 lIndex, const QString &sKey);
    qint32 ItemData(qint32 lIndex) const;
    void setItemData(qint32 lIndex, qint32 lItemData);
    qint32 ItemParentIndex(qint32 lIndex) const;
    qint32 ItemIcon(qint32 lIndex) const;
    void setItemIcon(qint32 lIndex, qint32 lIconIndex);
    bool Enabled(qint32 lIndex) const;
    void setEnabled(qint32 lIndex, bool bEnabled);
    // The shown caption; the setter stores the text as it is.
    QString Caption(qint32 lIndex) const;
    void setCaption(qint32 lIndex, const QString &sCaption);
    bool Header(qint32 lIndex) const;
    void setHeader(qint32 lIndex, bool bState);
    bool OwnerDraw(qint32 lIndex) const;
    void setOwnerDraw(qint32 lIndex, bool bState);
    // A default item's caption is drawn bold.
    bool Default(qint32 lIndex) const;
    void setDefault(qint32 lIndex, bool bState);
    bool Checked(qint32 lIndex) const;
    qint32 MenuItemHeight(qint32 lIndex) const;
    qint32 MenuItemWidth(qint32 lIndex) const;
    // The menu that holds the item's entry (null when it got none); valid
    // until the next Clear.
    QMenu *hMenu(qint32 lIndex) const;
    // The item's action (null when it got no entry).
    QAction *Action(qint32 lIndex) const;
    // The root menu (null while there are no items).
    QMenu *RootMenu() const { return m_root; }

    // ---- Menu-wide settings ------------------------------------------------
    bool GradientHighlight() const { return m_gradientHighlight; }
    void setGradientHighlight(bool bState) { m_gradientHighlight = bState; }
    // 0 caption-bar headers, 1 separator-line headers.
    qint32 HeaderStyle() const { return m_headerStyle; }
    void setHeaderStyle(qint32 eStyle) { m_headerStyle = eStyle == 0 ? 0 : 1; }
    bool HighlightCheckedItems() const { return m_highlightChecked; }
    void setHighlightCheckedItems(bool bState) { m_highlightChecked = bState; }
    QString Tag() const { return m_tag; }
    void setTag(const QString &sTag) { m_tag = sTag; }
    qint32 TickIconIndex() const { return m_tickIcon; }
    void setTickIconIndex(qint32 v) { m_tickIcon = v; }
    qint32 OptionIconIndex() const { return m_optionIcon; }
    void setOptionIconIndex(qint32 v) { m_optionIcon = v; }

    // The owner window. Setting it discards every item and measures the
    // standard item height from the menu font.
    QWidget *hWndOwner() const { return m_owner; }
    void sethWndOwner(QWidget *hWndA);
    // The height of an ordinary item in pixels (0 until an owner was set).
    qint32 StandardItemHeight() const { return m_standardHeight; }
    // Measures the standard item height again; runs by itself when the
    // owner learns that the desktop's fonts, style or theme changed.
    void RefreshMetrics();
    // The last move in an open menu came from the arrow keys (not the pointer).
    bool KeyboardMode() const { return m_keyboardMode; }

    void setEvents(clsPopupMenuEvents *events) { m_events = events; }
    clsPopupMenuEvents *Events() const { return m_events; }

    // ---- Showing -----------------------------------------------------------
    // Shows the menu at (lLeft, lTop), in twips of the owner's client area,
    // waits until it closes and returns the chosen item's index (0 for none).
    // The exclusion rectangle is accepted for compatibility; the menu is kept
    // on screen by Qt.
    qint32 ShowPopupMenu(qint32 lLeft, qint32 lTop, qint32 lExcludeLeft = 0, qint32 lExcludeTop = 0,
                         qint32 lExcludeRight = 0, qint32 lExcludeBottom = 0, bool bTryToKeepLeft = true);
    // The same at a global position in pixels.
    qint32 ShowPopupMenuAt(const QPoint &globalPos);
    // True while this menu is open.
    bool IsShowing() const { return m_showing; }
    // Where the menu was last shown (global pixels).
    QPoint LastShownAt() const { return m_lastShownAt; }

    // Tests (and scripted runs) choose instead of the user: with a chooser
    // installed every ShowPopupMenu asks it for the index to return instead
    // of opening the menu. Returns the previous chooser.
    using Chooser = std::function<qint32(clsPopupMenu &menu)>;
    static Chooser setChooser(Chooser chooser);

    // ---- Drawing support (PopupMenuStyle) ----------------------------------
    struct Item {
        QString helpText;
        QString givenCaption;
        QString caption;
        qint32 commandId = 0;
        qint32 menuId = 0;
        qint32 itemData = 0;
        qint32 parentMenuId = 0;
        qint32 iconIndex = -1;
        bool checked = false;
        bool enabled = true;
        bool header = false;
        bool isDefault = false;
        bool ownerDraw = false;
        qint32 height = 0;
        qint32 width = 0;
        QString key;
        qint32 parentIndex = 0;
        QMenu *menu = nullptr;       // containing menu
        QAction *action = nullptr;   // the entry
        QMenu *subMenu = nullptr;    // the sub-menu it opens
    };
    // The item of an action of this menu, or null.
    const Item *ItemOf(const QAction *action) const;
    Item *ItemOf(const QAction *action);
    qint32 IndexOf(const QAction *action) const;
    // The width every entry of a menu reports: 32 + the widest caption by
    // character count (bold when that item is a default item).
    qint32 MenuWidth(const QMenu *menu);
    clsNCMetrics &Metrics();
    // The clsPopupMenu a QMenu belongs to, or null.
    static clsPopupMenu *OwnerOf(const QWidget *menu);

    // The standard item height for a menu font line height of h pixels.
    static qint32 StandardHeightFor(qint32 h) { return h <= 18 ? 22 : h + 6; }

private:
    Item &item(qint32 lIndex);
    const Item &item(qint32 lIndex) const;
    qint32 allocateId();
    qint32 allocateMenuHandle();
    void createEntry(qint32 index);
    QMenu *newMenu();
    void applyFlags(Item &it);
    void hovered(QAction *action);
    void releaseMenus();
    bool eventFilter(QObject *watched, QEvent *event) override;

    std::vector<Item> m_items;
    QHash<const QAction *, qint32> m_indexOfAction;
    QSet<qint32> m_usedIds;
    std::vector<QPointer<QMenu>> m_menus; // root first, then sub-menus
    QMenu *m_root = nullptr;
    qint32 m_nextId = 2048;
    qint32 m_nextHandle = 0x10000;
    QPointer<QWidget> m_owner;
    qint32 m_standardHeight = 0;
    bool m_keyboardMode = false;
    bool m_gradientHighlight = false;
    qint32 m_headerStyle = 0;
    bool m_highlightChecked = true;
    qint32 m_tickIcon = -1;
    qint32 m_optionIcon = -1;
    QString m_tag;
    QPoint m_lastShownAt;
    bool m_showing = false;
    clsPopupMenuEvents *m_events = nullptr;
    PopupMenuStyle *m_style = nullptr;
    std::unique_ptr<clsNCMetrics> m_metrics;
    QHash<const QMenu *, qint32> m_menuWidths;
};
