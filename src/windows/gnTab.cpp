/*
 * Draws a row of tabs on a wide child surface that slides sideways inside the control, and turns
 * mouse and key events on it into signals. The strip object holds the entries and the selection;
 * this code measures captions, places the tabs and decides whether the scroll buttons are needed.
 * Widths must be measured before layout() adds them up, and resizePass() must run when the number
 * of tabs, the font or the control's size changes. The first visible tab and the scroll flag
 * together set the surface's offset. A left release goes through selection, scrolling and Change
 * before MouseUp is emitted.
 */
#include "windows/gnTab.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>

#include "core/ErrorLog.h"
#include "windows/Twips.h"

namespace {

int vbButton(Qt::MouseButton b)
{
    switch (b) {
    case Qt::LeftButton: return 1;
    case Qt::RightButton: return 2;
    case Qt::MiddleButton: return 4;
    default: return 0;
    }
}

int vbButtons(Qt::MouseButtons b)
{
    // The codes add up: left and right held together give 3.
    return (b & Qt::LeftButton ? 1 : 0) | (b & Qt::RightButton ? 2 : 0) | (b & Qt::MiddleButton ? 4 : 0);
}

int vbShift(Qt::KeyboardModifiers m)
{
    return (m & Qt::ShiftModifier ? 1 : 0) | (m & Qt::ControlModifier ? 2 : 0) | (m & Qt::AltModifier ? 4 : 0);
}

} // namespace

// The tab surface: drawn and handled by its strip.
class gnTab::Surface : public QWidget {
public:
    explicit Surface(gnTab *owner) : QWidget(owner), m_owner(owner)
    {
        // Without tracking, moves would arrive only while a button is held, and tooltips could not
        // follow the pointer.
        setMouseTracking(true);
        setFocusPolicy(Qt::ClickFocus);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        m_owner->paintSurface(p);
    }
    void mousePressEvent(QMouseEvent *e) override
    {
        emit m_owner->MouseDown(vbButton(e->button()), vbShift(e->modifiers()), float(e->position().x()),
                                float(e->position().y()));
    }
    void mouseReleaseEvent(QMouseEvent *e) override
    {
        // Selection comes first, so a MouseUp handler already finds the new tab selected.
        m_owner->surfaceRelease(e->button(), float(e->position().x()));
        emit m_owner->MouseUp(vbButton(e->button()), vbShift(e->modifiers()), float(e->position().x()),
                              float(e->position().y()));
    }
    void mouseMoveEvent(QMouseEvent *e) override
    {
        emit m_owner->MouseMove(vbButtons(e->buttons()), vbShift(e->modifiers()), float(e->position().x()),
                                float(e->position().y()));
        m_owner->surfaceMove(float(e->position().x()));
    }
    // The event stays accepted and does not travel on to gnTab::keyPressEvent, so KeyDown is
    // emitted once for it.
    void keyPressEvent(QKeyEvent *e) override { emit m_owner->KeyDown(e->key(), vbShift(e->modifiers())); }

private:
    gnTab *m_owner;
};

gnTab::gnTab(QWidget *parent) : QWidget(parent)
{
    m_font = parent ? parent->font() : QApplication::font();
    // At 15 twips per pixel, 350 twips are about 23 pixels.
    setFixedHeight(TwipsToPixelsY(this, HeightTwips));
    setFocusPolicy(Qt::ClickFocus);
    m_surface = new Surface(this);
    m_top = new QWidget(this);
    m_bottom = new QWidget(this);
    for (QWidget *band : {m_top, m_bottom}) {
        band->setAutoFillBackground(true);
        // The bands lie over the surface's edges; clicks on them must reach the tabs underneath.
        band->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    for (int i = 0; i < 2; ++i) {
        m_scroll[i] = new QToolButton(this);
        m_scroll[i]->setArrowType(i == 0 ? Qt::LeftArrow : Qt::RightArrow);
        m_scroll[i]->setFocusPolicy(Qt::NoFocus);
        m_scroll[i]->hide();
    }
    connect(m_scroll[0], &QToolButton::clicked, this, &gnTab::scrollLeft);
    connect(m_scroll[1], &QToolButton::clicked, this, &gnTab::scrollRight);
    resizePass();
}

gnTab::~gnTab() = default;

// ---- Colours and properties --------------------------------------------------

QColor gnTab::color(quint32 value) const
{
    // For example, 0x8000000F has the top bit set and low byte 15, which gives the palette's
    // Button colour. A low byte not listed here gives Window.
    if (value & SystemColor) {
        const QPalette &pal = palette();
        switch (value & 0xFF) {
        case 5: return pal.color(QPalette::Base);
        case 8: return pal.color(QPalette::Text);
        case 12: return pal.color(QPalette::Dark);
        case 13: return pal.color(QPalette::Highlight);
        case 14: return pal.color(QPalette::HighlightedText);
        case 15: return pal.color(QPalette::Button);
        case 18: return pal.color(QPalette::ButtonText);
        default: return pal.color(QPalette::Window);
        }
    }
    // Red is the lowest byte, the reverse of Qt's own RGB order: 255 is pure red, and 0x404040 is
    // a grey of 64, 64, 64.
    return QColor(int(value & 0xFF), int((value >> 8) & 0xFF), int((value >> 16) & 0xFF));
}

void gnTab::setFont(const QFont &font)
{
    m_font = font;
    // Stored widths depend on the font, so they are renewed before the layout uses them.
    measureAll();
    resizePass();
}

void gnTab::setTabBackColor(quint32 color)
{
    m_tabBackColor = color;
    repaint();
}

void gnTab::setTabTextColor(quint32 color)
{
    m_tabTextColor = color;
    repaint();
}

void gnTab::setActiveTabBackColor(quint32 color)
{
    m_activeTabBackColor = color;
    repaint();
}

void gnTab::setActiveTabTextColor(quint32 color)
{
    m_activeTabTextColor = color;
    repaint();
}

void gnTab::setBackColor(quint32 color)
{
    m_backColor = color;
    repaint();
}

void gnTab::setSeperatorLineColor(quint32 color)
{
    m_separatorColor = color;
    repaint();
}

void gnTab::setTabBorderType(int type)
{
    if (type < 0 || type > 5)
        return;
    m_borderType = type;
    repaint();
}

void gnTab::setMousePointer(Qt::CursorShape shape)
{
    // Set on the surface alone; the bare part of the control beside it keeps its own cursor.
    m_surface->setCursor(shape);
}

void gnTab::setMouseIcon(const QPixmap &icon)
{
    m_surface->setCursor(QCursor(icon));
}

void gnTab::ReadProperties(const QVariantMap &bag)
{
    const auto number = [&](const char *name, quint32 absent) {
        const QVariant v = bag.value(QLatin1String(name));
        // Read as 64 bits because system colours exceed a signed int: 0x8000000F is 2147483663.
        // The signed form -2147483633 wraps to the same value. A value that is present but not
        // numeric becomes 0, not the default.
        return v.isValid() ? quint32(v.toLongLong()) : absent;
    };
    // Unlike the colours, an absent font leaves the current one in place.
    if (const QVariant f = bag.value(QStringLiteral("Font")); f.canConvert<QFont>())
        m_font = f.value<QFont>();
    m_tabBackColor = number("TabBackColor", SysButtonFace);
    m_tabTextColor = number("TabTextColor", SysButtonText);
    // The defaults here are not all those of the member initialisers: an empty bag turns the
    // active tab's background from SysButtonFace to SysWindow, and also changes its text colour
    // and BackColor.
    m_activeTabBackColor = number("ActiveTabBackColor", SysWindow);
    m_activeTabTextColor = number("ActiveTabTextColor", SysButtonText);
    m_backColor = number("BackColor", SysButtonFace);
    m_separatorColor = number("SeperatorLineColor", SysButtonText);
    const int border = int(number("BorderType", 1));
    // A stored 9 or -1 falls back to 1, whereas setTabBorderType keeps the previous type.
    m_borderType = border >= 0 && border <= 5 ? border : 1;
    m_firstVisible = 1;
    measureAll();
    resizePass();
}

QVariantMap gnTab::WriteProperties() const
{
    return {
        {QStringLiteral("Font"), m_font},
        {QStringLiteral("TabBackColor"), qlonglong(m_tabBackColor)},
        {QStringLiteral("TabTextColor"), qlonglong(m_tabTextColor)},
        {QStringLiteral("ActiveTabBackColor"), qlonglong(m_activeTabBackColor)},
        {QStringLiteral("ActiveTabTextColor"), qlonglong(m_activeTabTextColor)},
        {QStringLiteral("BackColor"), qlonglong(m_backColor)},
        {QStringLiteral("SeperatorLineColor"), qlonglong(m_separatorColor)},
        {QStringLiteral("BorderType"), m_borderType},
    };
}

// ---- Tabs -----------------------------------------------------------------------

void gnTab::AddTab(const QString &Caption, const QString &Key, const QString &ToolTip, const QString &InsertBefore)
{
    m_strip.AddTab(Caption, Key, ToolTip, InsertBefore);
    // The new tab needs a width before layout() can place it and the tabs after it.
    measureAll();
    resizePass();
}

void gnTab::RemoveTab(const QString &Key)
{
    const int before = m_strip.TotalTabs();
    const QList<int> changes = m_strip.RemoveTab(Key);
    // An unchanged count means that no tab was removed, so nothing is raised or laid out.
    if (m_strip.TotalTabs() == before)
        return;
    // Change handlers run after the entry has gone but before resizePass(), so they still see the
    // old positions and scroll state.
    raiseChanges(changes);
    resizePass();
}

void gnTab::RemoveAllTabs()
{
    m_strip.RemoveAllTabs();
    m_firstVisible = 1;
    resizePass();
}

void gnTab::setSelectedTab(const QString &Key)
{
    Guarded(QStringLiteral("gnTab"), QStringLiteral("SelectedTab Let"), [&] {
        const int index = m_strip.Select(Key);
        // No tab holds the key: no repaint and no Change. A successful selection does not move
        // m_firstVisible; surfaceRelease does that for clicks.
        if (index == 0)
            return;
        repaint();
        raiseChanges({index});
    });
}

void gnTab::raiseChanges(const QList<int> &indices)
{
    for (int index : indices) {
        // Checked afresh for each index, because a handler of an earlier Change may have removed
        // tabs.
        if (index < 1 || index > m_strip.TotalTabs())
            continue;
        const TabEntry &tab = m_strip.Tab(index);
        emit Change(index, tab.caption, tab.key);
    }
}

void gnTab::ChangeCaption(int Index, const QString &NewCaption)
{
    if (Index < 1 || Index > m_strip.TotalTabs())
        return;
    m_strip.Tab(Index).caption = NewCaption;
    // Just this width changes; layout(), called by repaint(), then shifts the tabs that follow.
    m_strip.Tab(Index).width = measure(NewCaption);
    repaint();
}

void gnTab::RefreshToolTips()
{
    m_strip.RefreshToolTips();
    repaint();
}

QString gnTab::GetToolTip(int Index) const
{
    if (Index < 1 || Index > m_strip.TotalTabs())
        return QString();
    return m_strip.Tab(Index).tooltip;
}

void gnTab::ChangeHighLight(int lIndex, bool bHiLite)
{
    if (lIndex < 1 || lIndex > m_strip.TotalTabs())
        return;
    // The console highlights on every line for a hidden connection: only a
    // real change costs a repaint.
    if (m_strip.Tab(lIndex).highlight == bHiLite)
        return;
    m_strip.Tab(lIndex).highlight = bHiLite;
    repaint();
}

// ---- Layout -----------------------------------------------------------------------

int gnTab::measure(const QString &caption) const
{
    QFont bold = m_font;
    // Measured in bold even for unselected tabs, since drawTab makes the selected one bold;
    // selecting a tab therefore never shifts its neighbours. The blanks must match those drawTab
    // adds.
    bold.setBold(true);
    const QFontMetrics fm(bold);
    return fm.horizontalAdvance(QStringLiteral("  ") + caption + QStringLiteral("  ")) + 4;
}

void gnTab::measureAll()
{
    for (int i = 1; i <= m_strip.TotalTabs(); ++i)
        m_strip.Tab(i).width = measure(m_strip.Tab(i).caption);
}

int gnTab::scrollButtonWidth() const
{
    return TwipsToPixelsX(this, 255);
}

void gnTab::layout()
{
    const int n = m_strip.TotalTabs();
    if (n == 0)
        return;
    for (int i = 1; i <= n; ++i) {
        TabEntry &tab = m_strip.Tab(i);
        // Tabs start at 5 and stand 3 pixels apart: widths 40 and 50 give lefts 5 and 48, and a
        // surface of 48 + 50 + 10 = 108 pixels.
        tab.left = i == 1 ? 5 : m_strip.Tab(i - 1).left + m_strip.Tab(i - 1).width + 3;
    }
    const TabEntry &last = m_strip.Tab(n);
    const int surfaceWidth = last.left + last.width + 10;
    // Brings the first visible tab to the left end, less a margin of 4. An index left beyond the
    // last tab by removals counts as 0.
    const int d = m_firstVisible >= 1 && m_firstVisible <= n ? m_strip.Tab(m_firstVisible).left - 4 : 0;
    // With buttons 17 pixels wide and the second tab (left 48) first, this is 34 - 44 = -10, so
    // that tab appears at 38, just right of both buttons.
    const int offset = m_scrollOn ? 2 * scrollButtonWidth() - d : d;
    m_surface->setGeometry(offset, 0, surfaceWidth, height());
}

void gnTab::resizePass()
{
    // The surface's width must be current before it is compared with the control's. layout() runs
    // again at the end because the scroll flag and first visible tab, set in between, enter into
    // the offset.
    layout();
    const int n = m_strip.TotalTabs();
    // layout() does nothing for an empty strip, so the surface is shrunk here; otherwise the old
    // width would keep the scroll buttons in place.
    if (n == 0)
        m_surface->setGeometry(m_surface->x(), 0, 1, height());
    const int topHeight = TwipsToPixelsY(this, 50);
    const int bottomHeight = TwipsToPixelsY(this, 45);
    // The comparison is strict: a surface of 108 pixels fits into 109 but not into 108. A single
    // tab that is too wide takes neither branch and leaves the scroll state as it was.
    if (width() > m_surface->width()) {
        m_scroll[0]->hide();
        m_scroll[1]->hide();
        m_scrollOn = false;
        m_firstVisible = 1;
    } else if (n >= 2) {
        const int w = scrollButtonWidth();
        const int h = height() - topHeight - bottomHeight;
        m_scroll[0]->setGeometry(0, topHeight, w, h);
        m_scroll[1]->setGeometry(w, topHeight, w, h);
        m_scroll[0]->show();
        m_scroll[1]->show();
        m_scrollOn = true;
    }
    m_top->setGeometry(0, 0, width(), topHeight);
    m_bottom->setGeometry(0, height() - bottomHeight, width(), bottomHeight);
    // The surface slides beneath the buttons when scrolled, so it must be lowest, with the bands
    // over its edges and the buttons above all.
    m_surface->lower();
    m_top->raise();
    m_bottom->raise();
    m_scroll[0]->raise();
    m_scroll[1]->raise();
    layout();
    repaint();
}

void gnTab::resizeEvent(QResizeEvent *e)
{
    QWidget::resizeEvent(e);
    resizePass();
}

void gnTab::scrollLeft()
{
    if (m_strip.TotalTabs() < 2)
        return;
    if (m_firstVisible > 1)
        --m_firstVisible;
    layout();
    repaint();
}

void gnTab::scrollRight()
{
    const int n = m_strip.TotalTabs();
    if (n < 2)
        return;
    const TabEntry &last = m_strip.Tab(n);
    // Stops once the last tab's right edge is inside the control. With the surface at 33 and the
    // last tab at 48, 50 wide, that edge is 131, so a 100 pixel control moves on by one tab.
    if (m_surface->x() + last.left + last.width > width() && m_firstVisible < n)
        ++m_firstVisible;
    layout();
    repaint();
}

// ---- Painting -------------------------------------------------------------------

void gnTab::repaint()
{
    // This hides QWidget::repaint() and does not paint at once: it places the tabs, recolours the
    // bands and schedules updates. Calling it from setters is therefore cheap to repeat.
    layout();
    QPalette top = m_top->palette();
    top.setColor(QPalette::Window, color(m_backColor));
    m_top->setPalette(top);
    QPalette bottom = m_bottom->palette();
    bottom.setColor(QPalette::Window, color(m_activeTabBackColor));
    m_bottom->setPalette(bottom);
    update();
    m_surface->update();
}

void gnTab::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), color(m_backColor));
}

void gnTab::paintSurface(QPainter &p)
{
    p.fillRect(m_surface->rect(), color(m_backColor));
    const int n = m_strip.TotalTabs();
    // Last to first, the selected tab after all others so that its fill
    // covers the separator at its left edge.
    for (int i = n; i >= 1; --i) {
        if (!m_strip.Tab(i).selected)
            drawTab(p, m_strip.Tab(i));
    }
    for (int i = 1; i <= n; ++i) {
        if (m_strip.Tab(i).selected)
            drawTab(p, m_strip.Tab(i));
    }
}

void gnTab::drawTab(QPainter &p, const TabEntry &tab)
{
    QFont font = m_font;
    font.setUnderline(false);
    font.setBold(tab.selected);
    p.setFont(font);
    const int surfaceHeight = m_surface->height();
    if (tab.selected) {
        // Reaches past the lower edge and is clipped there, so the fill meets the bottom band
        // without a gap.
        p.fillRect(QRect(tab.left, 4, tab.width, surfaceHeight), color(m_activeTabBackColor));
        p.setPen(color(m_activeTabTextColor));
    } else {
        // The highlight red overrides the tab text colour, but a selected tab ignores the flag.
        p.setPen(tab.highlight ? QColor(255, 0, 0) : color(m_tabTextColor));
    }
    p.drawText(QRect(tab.left, 1, tab.width, surfaceHeight - 2), Qt::AlignCenter | Qt::TextSingleLine,
               QStringLiteral("  ") + tab.caption + QStringLiteral("  "));
    if (!tab.selected) {
        const double innerTwips = height() * TwipsPerPixelY(this);
        // One pixel inside the next tab: left 5 and width 40 give 49, while the next tab starts at
        // 48.
        const int x = tab.left + tab.width + 4;
        p.setPen(color(m_separatorColor));
        p.drawLine(QPointF(x + 0.5, 5.5), QPointF(x + 0.5, innerTwips - 330));
    }
}

// ---- Pointer and keys ---------------------------------------------------------------

void gnTab::surfaceRelease(Qt::MouseButton button, float x)
{
    const int n = m_strip.TotalTabs();
    if (n == 0)
        return;
    if (button != Qt::LeftButton) {
        repaint();
        return;
    }
    // Starting from the current selection means that a release in a gap keeps it; with tabs ending
    // at 45 and starting at 48, x = 46.5 hits neither. Change is still raised.
    int s = m_strip.SelectedTabIndex();
    for (int i = 1; i <= n; ++i) {
        const TabEntry &tab = m_strip.Tab(i);
        if (tab.left <= x && x <= tab.left + tab.width)
            s = i;
    }
    // Nothing was selected and the release hit no tab: take the first.
    if (s < 1 || s > n)
        s = 1;
    m_strip.SelectIndex(s);
    if (s < m_firstVisible) {
        m_firstVisible = s;
        layout();
    }
    if (m_scrollOn) {
        const TabEntry &tab = m_strip.Tab(s);
        // A tab cut off at the right scrolls the row by one step per click. The test reads the
        // surface's position, so layout() has to follow the change to m_firstVisible above.
        if (m_surface->x() + tab.left + tab.width > width() && m_firstVisible < n) {
            ++m_firstVisible;
            layout();
        }
    }
    raiseChanges({s});
    repaint();
}

void gnTab::surfaceMove(float x)
{
    for (const TabEntry &tab : m_strip.Tabs()) {
        // Over a gap nothing matches, and the surface keeps the last tab's tooltip.
        if (tab.left < x && x < tab.left + tab.width) {
            if (m_surface->toolTip() != tab.tooltip)
                m_surface->setToolTip(tab.tooltip);
            return;
        }
    }
}

void gnTab::keyPressEvent(QKeyEvent *e)
{
    // Serves keys that arrive while the control itself, not its surface, has the focus.
    emit KeyDown(e->key(), vbShift(e->modifiers()));
}
