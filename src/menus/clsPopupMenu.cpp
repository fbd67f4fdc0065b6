/*
 * Keeps a flat vector of items and mirrors it into a tree of QMenu and QAction objects as each
 * item is added. Items refer to each other by 1-based index, and a hash leads from an action back
 * to its index, which is how a choice or a hover in Qt becomes an item number. Showing runs a
 * nested event loop, or asks the installed chooser, then reports the result through the events
 * object and the return value. The owner window should be set before items are added, because
 * setting it clears them and measures the height they take.
 */
#include "menus/clsPopupMenu.h"

#include <QAction>
#include <QFontMetrics>
#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QWidget>

#include "core/ErrorLog.h"
#include "menus/PopupMenuStyle.h"
#include "menus/clsNCMetrics.h"
#include "windows/Twips.h"

namespace {

// One chooser is shared by all menus; as a function-local static it is built on first use.
clsPopupMenu::Chooser &chooser()
{
    static clsPopupMenu::Chooser c;
    return c;
}

const char *const OwnerProperty = "velmoraPopupMenu";

// Menu captions show '&' as typed: a doubled '&' keeps QMenu from taking the
// next letter as a shortcut, which the menus never had.
QString actionText(const QString &caption)
{
    QString text = caption;
    text.replace(QLatin1Char('&'), QStringLiteral("&&"));
    return text;
}

} // namespace

clsPopupMenu::clsPopupMenu(QObject *parent)
    : QObject(parent)
{
    m_style = new PopupMenuStyle(this);
}

// The menus are released before the style because they draw with it.
clsPopupMenu::~clsPopupMenu()
{
    releaseMenus();
    // A menu still open (this object died inside its own event loop) keeps
    // drawing with the style until it closes.
    if (m_showing)
        m_style->deleteLater();
    else
        delete m_style;
}

clsPopupMenu::Chooser clsPopupMenu::setChooser(Chooser c)
{
    Chooser previous = std::move(chooser());
    chooser() = std::move(c);
    return previous;
}

// Created on first use and read at once, so callers never see metrics that have not been loaded.
clsNCMetrics &clsPopupMenu::Metrics()
{
    if (!m_metrics) {
        m_metrics = std::make_unique<clsNCMetrics>();
        m_metrics->GetMetrics();
    }
    return *m_metrics;
}

// Relies on the property newMenu sets; a widget without it gives null.
clsPopupMenu *clsPopupMenu::OwnerOf(const QWidget *menu)
{
    if (!menu)
        return nullptr;
    return qobject_cast<clsPopupMenu *>(menu->property(OwnerProperty).value<QObject *>());
}

// ---- Items ------------------------------------------------------------------

clsPopupMenu::Item &clsPopupMenu::item(qint32 lIndex)
{
    // The returned reference points into the vector, so it must not be kept across AddItem or
    // Clear.
    if (lIndex < 1 || lIndex > Count())
        throw RuntimeError(9, QStringLiteral("Subscript out of range"));
    return m_items[size_t(lIndex - 1)];
}

const clsPopupMenu::Item &clsPopupMenu::item(qint32 lIndex) const
{
    if (lIndex < 1 || lIndex > Count())
        throw RuntimeError(9, QStringLiteral("Subscript out of range"));
    return m_items[size_t(lIndex - 1)];
}

// Takes the next number above the last one that is not in use. The counter starts at 2048 and is
// raised before use, so the first item after Clear gets 2049.
qint32 clsPopupMenu::allocateId()
{
    if (m_nextId < Count())
        m_nextId = Count();
    else
        ++m_nextId;
    while (m_usedIds.contains(m_nextId))
        ++m_nextId;
    m_usedIds.insert(m_nextId);
    return m_nextId;
}

// Handles come from 65536 upward but share the used set with the command identifiers, so a
// sub-menu's handle can't equal an item's identifier and ItemForID stays unambiguous.
qint32 clsPopupMenu::allocateMenuHandle()
{
    while (m_usedIds.contains(m_nextHandle))
        ++m_nextHandle;
    m_usedIds.insert(m_nextHandle);
    return m_nextHandle++;
}

// The menu gets no parent: m_menus is what releaseMenus walks to delete it, and its QPointers
// notice a menu that was destroyed elsewhere.
QMenu *clsPopupMenu::newMenu()
{
    auto *menu = new QMenu();
    menu->setStyle(m_style);
    menu->setProperty(OwnerProperty, QVariant::fromValue<QObject *>(this));
    menu->setToolTipsVisible(false);
    // Headers and separators stay where they were added, also at the ends.
    menu->setSeparatorsCollapsible(false);
    connect(menu, &QMenu::hovered, this, &clsPopupMenu::hovered);
    menu->installEventFilter(this);
    m_menus.emplace_back(menu);
    return menu;
}

qint32 clsPopupMenu::AddItem(const QString &sCaption, const QString &sHelptext, qint32 lItemData,
                             qint32 lParentIndex, qint32 lIconIndex, bool bChecked, bool bEnabled, const QString &sKey)
{
    m_items.emplace_back();
    const qint32 index = Count();
    Item &it = m_items.back();
    it.commandId = allocateId();
    it.menuId = it.commandId;
    it.givenCaption = sCaption;
    // Only a lone "-" is a separator. "-Users" becomes a header titled "Users", and "--" a header
    // titled "-", which is why applyFlags tests the header flag along with the caption.
    if (sCaption == QLatin1String("-")) {
        it.caption = sCaption;
    } else {
        QString caption = sCaption;
        if (caption.startsWith(QLatin1Char('-'))) {
            it.header = true;
            caption.remove(0, 1);
        }
        const qsizetype tab = caption.indexOf(QLatin1Char('\t'));
        if (tab >= 0)
            caption.truncate(tab);
        it.caption = caption;
    }
    it.helpText = sHelptext;
    it.iconIndex = lIconIndex;
    it.itemData = lItemData;
    it.parentIndex = lParentIndex;
    it.checked = bChecked;
    it.enabled = bEnabled;
    it.key = sKey;
    // Only an earlier item can be a parent. This identifier is provisional: if this is the
    // parent's first child, createEntry gives the parent a sub-menu handle and stores that here
    // instead.
    if (lParentIndex > 0 && lParentIndex < index)
        it.parentMenuId = m_items[size_t(lParentIndex - 1)].menuId;
    createEntry(index);

    Item &added = m_items[size_t(index - 1)];
    // With a standard height of 22, a header gets 66 / 4 = 16 pixels in whole-number division. The
    // height is stored now, so the owner must have been set before.
    if (added.header)
        added.height = m_standardHeight * 3 / 4;
    else if (added.caption == QLatin1String("-"))
        added.height = 6;
    else
        added.height = m_standardHeight;
    return index;
}

// Puts the item's action into the root menu or its parent's sub-menu, creating either on first
// need. The references to the item and its parent hold throughout because nothing here grows the
// vector.
void clsPopupMenu::createEntry(qint32 index)
{
    QMenu *target = nullptr;
    Item &it = m_items[size_t(index - 1)];
    if (it.parentIndex == 0) {
        if (!m_root)
            m_root = newMenu();
        target = m_root;
    } else if (it.parentIndex > 0 && it.parentIndex < index) {
        Item &parent = m_items[size_t(it.parentIndex - 1)];
        if (!parent.subMenu) {
            parent.subMenu = newMenu();
            const qint32 handle = allocateMenuHandle();
            // From now on the parent is known by its sub-menu's handle; its commandId keeps the
            // original number.
            parent.menuId = handle;
            if (parent.action) {
                parent.action->setMenu(parent.subMenu);
                // The lambda captures the index, not a reference to the parent, because later
                // AddItem calls may move the items in memory.
                const qint32 parentIndex = it.parentIndex;
                connect(parent.subMenu, &QMenu::aboutToShow, this, [this, parentIndex] {
                    // A fresh copy for each opening, so a receiver that changes its argument does
                    // not alter the captured index.
                    qint32 number = parentIndex;
                    if (m_events)
                        m_events->InitPopupMenu(number);
                });
            }
        }
        it.parentMenuId = parent.menuId;
        target = parent.subMenu;
    }
    if (!target)
        return; // a parent that names no item: the item can never be chosen

    auto *action = new QAction(target);
    action->setData(index);
    it.action = action;
    it.menu = target;
    applyFlags(it);
    target->addAction(action);
    // Without this entry a chosen or hovered action could not be traced back to its item.
    m_indexOfAction.insert(action, index);
    // The new caption may be the longest in this menu, so its width must be measured again.
    m_menuWidths.remove(target);
}

// Copies the item's state to its action. Setters that change caption, header, enabled or default
// state call it, which also drops the cached width of the menu; an item without an entry is left
// alone.
void clsPopupMenu::applyFlags(Item &it)
{
    if (!it.action)
        return;
    const bool separator = it.caption == QLatin1String("-") && !it.header;
    // A header is a separator with a title: it can never be chosen, and the
    // keyboard passes over it.
    it.action->setSeparator(separator || it.header);
    // A header without a title gets a blank, so its action still has text where a plain separator
    // has none.
    it.action->setText(separator ? QString() : actionText(it.header && it.caption.isEmpty() ? QStringLiteral(" ")
                                                                                            : it.caption));
    it.action->setEnabled(it.enabled && !it.header);
    // Must come before setChecked, which has no effect on an action that is not checkable.
    it.action->setCheckable(it.checked);
    it.action->setChecked(it.checked);
    if (it.menu)
        m_menuWidths.remove(it.menu);
}

void clsPopupMenu::Clear()
{
    m_nextId = 2048;
    releaseMenus();
    m_items.clear();
    m_indexOfAction.clear();
    m_usedIds.clear();
    m_menuWidths.clear();
    m_nextHandle = 0x10000;
}

void clsPopupMenu::releaseMenus()
{
    for (QPointer<QMenu> &menu : m_menus) {
        if (!menu)
            continue;
        // Cuts the signals to this object first, so a menu that lives on until its loop returns
        // can't report hovers for items that are gone.
        menu->disconnect(this);
        // A menu on screen is inside its own event loop: it goes when that
        // loop returns.
        if (m_showing || menu->isVisible())
            menu->deleteLater();
        else
            delete menu.data();
    }
    m_menus.clear();
    m_root = nullptr;
    // The actions are children of the menus and die with them, so the raw pointers in the items
    // must not outlive this call.
    for (Item &it : m_items) {
        it.action = nullptr;
        it.menu = nullptr;
        it.subMenu = nullptr;
    }
}

qint32 clsPopupMenu::IDForItem(qint32 lIndex) const
{
    if (lIndex < 1 || lIndex > Count())
        return 0;
    return m_items[size_t(lIndex - 1)].menuId;
}

// Compares the current menu identifier, so an item that has gained children is found by its
// sub-menu's handle and no longer by its commandId.
qint32 clsPopupMenu::ItemForID(qint32 wID) const
{
    for (size_t i = 0; i < m_items.size(); ++i)
        if (m_items[i].menuId == wID)
            return qint32(i + 1);
    return 0;
}

// Numbers are tried first, so an item whose key text is itself a number can't be found by that
// key. " 3 " gives index 3 if there are that many items; "2.5" gives 0 because its whole part
// differs from it.
qint32 clsPopupMenu::IndexForKey(const QString &sKey) const
{
    bool number = false;
    const double value = sKey.trimmed().toDouble(&number);
    if (number) {
        const qint64 index = qint64(value);
        return index >= 1 && index <= Count() && double(index) == value ? qint32(index) : 0;
    }
    for (size_t i = 0; i < m_items.size(); ++i)
        if (m_items[i].key == sKey)
            return qint32(i + 1);
    return 0;
}

QString clsPopupMenu::ItemKey(qint32 lIndex) const { return item(lIndex).key; }
void clsPopupMenu::setItemKey(qint32 lIndex, const QString &sKey) { item(lIndex).key = sKey; }
qint32 clsPopupMenu::ItemData(qint32 lIndex) const { return item(lIndex).itemData; }
void clsPopupMenu::setItemData(qint32 lIndex, qint32 lItemData) { item(lIndex).itemData = lItemData; }
qint32 clsPopupMenu::ItemParentIndex(qint32 lIndex) const { return item(lIndex).parentIndex; }
qint32 clsPopupMenu::ItemIcon(qint32 lIndex) const { return item(lIndex).iconIndex; }

void clsPopupMenu::setItemIcon(qint32 lIndex, qint32 lIconIndex)
{
    Item &it = item(lIndex);
    it.iconIndex = lIconIndex;
    if (it.menu)
        it.menu->update();
}

bool clsPopupMenu::Enabled(qint32 lIndex) const { return item(lIndex).enabled; }

void clsPopupMenu::setEnabled(qint32 lIndex, bool bEnabled)
{
    Item &it = item(lIndex);
    it.enabled = bEnabled;
    applyFlags(it);
}

QString clsPopupMenu::Caption(qint32 lIndex) const { return item(lIndex).caption; }

// No tab is cut and no leading "-" is read as a header mark here, unlike in AddItem. A caption of
// exactly "-" does turn an item that is no header into a separator.
void clsPopupMenu::setCaption(qint32 lIndex, const QString &sCaption)
{
    Item &it = item(lIndex);
    it.caption = sCaption;
    applyFlags(it);
}

bool clsPopupMenu::Header(qint32 lIndex) const { return item(lIndex).header; }

void clsPopupMenu::setHeader(qint32 lIndex, bool bState)
{
    Item &it = item(lIndex);
    it.header = bState;
    applyFlags(it);
}

bool clsPopupMenu::OwnerDraw(qint32 lIndex) const { return item(lIndex).ownerDraw; }
void clsPopupMenu::setOwnerDraw(qint32 lIndex, bool bState) { item(lIndex).ownerDraw = bState; }
bool clsPopupMenu::Default(qint32 lIndex) const { return item(lIndex).isDefault; }

// Goes through applyFlags because a bold caption can change the menu's width, which must then be
// measured again.
void clsPopupMenu::setDefault(qint32 lIndex, bool bState)
{
    Item &it = item(lIndex);
    it.isDefault = bState;
    applyFlags(it);
}

bool clsPopupMenu::Checked(qint32 lIndex) const { return item(lIndex).checked; }
qint32 clsPopupMenu::MenuItemHeight(qint32 lIndex) const { return item(lIndex).height; }
qint32 clsPopupMenu::MenuItemWidth(qint32 lIndex) const { return item(lIndex).width; }
QMenu *clsPopupMenu::hMenu(qint32 lIndex) const { return item(lIndex).menu; }
QAction *clsPopupMenu::Action(qint32 lIndex) const { return item(lIndex).action; }

const clsPopupMenu::Item *clsPopupMenu::ItemOf(const QAction *action) const
{
    const qint32 index = IndexOf(action);
    return index > 0 ? &m_items[size_t(index - 1)] : nullptr;
}

clsPopupMenu::Item *clsPopupMenu::ItemOf(const QAction *action)
{
    const qint32 index = IndexOf(action);
    return index > 0 ? &m_items[size_t(index - 1)] : nullptr;
}

qint32 clsPopupMenu::IndexOf(const QAction *action) const
{
    return action ? m_indexOfAction.value(action, 0) : 0;
}

// ---- Metrics ------------------------------------------------------------------

void clsPopupMenu::sethWndOwner(QWidget *hWndA)
{
    Clear();
    // The filter leaves the old owner first, so its later events no longer trigger a new
    // measurement here.
    if (m_owner)
        m_owner->removeEventFilter(this);
    m_owner = hWndA;
    if (m_owner)
        m_owner->installEventFilter(this);
    RefreshMetrics();
}

// Watches both the owner and the menus: keys and pointer moves count only from the menus, a style
// change only from the owner. Events are observed and passed on, never consumed.
bool clsPopupMenu::eventFilter(QObject *watched, QEvent *event)
{
    const bool owner = watched == m_owner;
    switch (event->type()) {
    case QEvent::KeyPress:
        if (const int key = static_cast<QKeyEvent *>(event)->key(); !owner && (key == Qt::Key_Up || key == Qt::Key_Down))
            m_keyboardMode = true;
        break;
    case QEvent::MouseMove:
        if (!owner)
            m_keyboardMode = false;
        break;
    case QEvent::StyleChange:
        // Our own menus get one when they take the drawing style.
        if (!owner)
            break;
        [[fallthrough]];
    case QEvent::ThemeChange:
    case QEvent::ApplicationFontChange:
        // The desktop's settings changed: the menu font and metrics with them.
        Guarded(QStringLiteral("clsPopupMenu"), QStringLiteral("WM_WININICHANGE"), [this] { RefreshMetrics(); });
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

// Reads the fonts again, derives the standard height (a line height of 18 gives 22, one of 20
// gives 26) and forgets all widths, as they were measured with the old font.
void clsPopupMenu::RefreshMetrics()
{
    clsNCMetrics &metrics = Metrics();
    metrics.GetMetrics();
    const QFontMetrics fm(metrics.FontHandle(clsNCMetrics::MenuFont));
    m_standardHeight = StandardHeightFor(fm.height());
    m_menuWidths.clear();
}

// Measures once per menu and then answers from the cache, which is dropped when an entry is added,
// an item's flags are applied or the metrics are refreshed.
qint32 clsPopupMenu::MenuWidth(const QMenu *menu)
{
    const auto cached = m_menuWidths.constFind(menu);
    if (cached != m_menuWidths.constEnd())
        return *cached;
    // The caption with the most characters decides (the first of equal
    // lengths), measured bold when that item is a default item.
    const Item *longest = nullptr;
    for (const Item &it : m_items)
        if (it.menu == menu && (!longest || it.caption.size() > longest->caption.size()))
            longest = &it;
    qint32 width = 32;
    if (longest) {
        QFont font = longest->isDefault ? Metrics().BoldenedFontHandle(clsNCMetrics::MenuFont)
                                        : Metrics().FontHandle(clsNCMetrics::MenuFont);
        const QFontMetrics fm(font);
        width += fm.boundingRect(QRect(), Qt::TextSingleLine | Qt::TextShowMnemonic, longest->caption).width();
    }
    // Every item in the menu stores the same width, which is what MenuItemWidth returns.
    for (Item &it : m_items)
        if (it.menu == menu)
            it.width = width;
    m_menuWidths.insert(menu, width);
    return width;
}

// ---- Showing ------------------------------------------------------------------

void clsPopupMenu::hovered(QAction *action)
{
    if (!m_events)
        return;
    Item *it = ItemOf(action);
    if (!it)
        return;
    // An item that opens a sub-menu reports MenuExit instead of a highlight.
    if (it->subMenu) {
        m_events->MenuExit();
        return;
    }
    qint32 number = IndexOf(action);
    bool separator = it->caption == QLatin1String("-");
    m_events->ItemHighlight(number, it->enabled, separator);
}

qint32 clsPopupMenu::ShowPopupMenu(qint32 lLeft, qint32 lTop, qint32, qint32, qint32, qint32, bool)
{
    if (Count() == 0)
        return 0;
    // At least 1, so the division below can't be by zero. At 15 twips per pixel, 1500 twips become
    // 100 pixels.
    const int perPixelX = qMax(1, int(std::lround(TwipsPerPixelX(m_owner))));
    const int perPixelY = qMax(1, int(std::lround(TwipsPerPixelY(m_owner))));
    QPoint point(lLeft / perPixelX, lTop / perPixelY);
    // Without an owner the point is taken as a global position already.
    if (m_owner)
        point = m_owner->mapToGlobal(point);
    return ShowPopupMenuAt(point);
}

qint32 clsPopupMenu::ShowPopupMenuAt(const QPoint &globalPos)
{
    if (Count() == 0)
        return 0;
    // The menu's event loop or the chooser may destroy this object. The guard detects that, and
    // the early returns then touch no members.
    QPointer<clsPopupMenu> self(this);
    qint32 chosen = 0;
    m_lastShownAt = globalPos;
    m_showing = true;
    m_keyboardMode = false;
    // The desktop's menu font changed since the last measure (the theme's
    // settings, or a font the program set): measure again before showing.
    if (m_owner && Metrics().FontHandle(clsNCMetrics::MenuFont) != QApplication::font("QMenu"))
        Guarded(QStringLiteral("clsPopupMenu"), QStringLiteral("WM_WININICHANGE"), [this] { RefreshMetrics(); });
    if (chooser()) {
        chosen = chooser()(*this);
        if (!self)
            return 0;
        // Only what a user could pick: an enabled entry that is no header,
        // separator or sub-menu.
        if (chosen < 0 || chosen > Count())
            chosen = 0;
        if (chosen > 0) {
            const Item &it = m_items[size_t(chosen - 1)];
            if (!it.action || !it.action->isEnabled() || it.action->isSeparator() || it.subMenu)
                chosen = 0;
        }
    } else if (m_root) {
        QPointer<QMenu> root(m_root);
        QAction *action = root->exec(globalPos);
        if (!self)
            return 0;
        // A menu closed without a choice returns a null action, which IndexOf turns into 0.
        chosen = IndexOf(action);
    }
    // Cleared before Click, so a handler that clears or refills the menu finds it no longer marked
    // as open.
    m_showing = false;
    if (chosen > 0 && m_events) {
        // The handler gets a copy, so the local result is returned unchanged whatever it does to
        // its argument.
        qint32 number = chosen;
        m_events->Click(number);
    }
    return chosen;
}
