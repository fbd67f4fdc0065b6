/*
 * Draws and measures the rows of one clsPopupMenu and its sub-menus, and leaves other widgets to
 * the base style. Qt calls sizeFromContents while it lays a menu out and drawControl when it
 * paints, and both accept a QMenu only if clsPopupMenu::OwnerOf names this style's menu. Each
 * looks up the popup's own Item behind the QAction, because the style option carries no icon
 * index, header flag or owner-draw flag. Heights in both come from the same standard item height,
 * so what is painted fits the measured row.
 */
#include "menus/PopupMenuStyle.h"

#include <QAction>
#include <QMenu>
#include <QPainter>
#include <QStyleOptionMenuItem>
#include <qdrawutil.h>

#include "core/TextHelpers.h"
#include "menus/clsNCMetrics.h"
#include "menus/clsPopupMenu.h"

namespace {

// Packs a colour with red in the lowest byte, the order DrawGradient is given below. Red 255,
// green 128, blue 0 gives 255 + 256 * 128 = 33023.
quint32 bgr(const QColor &c)
{
    return quint32(c.red()) + 256u * quint32(c.green()) + 65536u * quint32(c.blue());
}

// A horizontal etched line (a dark line over a light one) at y.
void etchedLine(QPainter *painter, const QPalette &palette, int left, int right, int y)
{
    // The right end is exclusive, as in the L/Rt pairs of drawControl, while drawLine paints its
    // end point too, hence right - 1. The pair covers rows y and y + 1.
    painter->setPen(palette.color(QPalette::Dark));
    painter->drawLine(left, y, right - 1, y);
    painter->setPen(palette.color(QPalette::Light));
    painter->drawLine(left, y + 1, right - 1, y + 1);
}

} // namespace

// The menu pointer is kept without ownership and used unchecked, so the menu must outlive every
// layout and paint done through this style.
PopupMenuStyle::PopupMenuStyle(clsPopupMenu *menu)
    : m_menu(menu)
{
}

// The hints hold for whatever widget uses this style, since the widget is not checked. Stopping on
// disabled entries is what lets drawControl see a disabled row as selected.
int PopupMenuStyle::styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                              QStyleHintReturn *returnData) const
{
    switch (hint) {
    case SH_Menu_KeyboardSearch: // typed letters select nothing
        return 0;
    case SH_Menu_AllowActiveAndDisabled: // the arrow keys stop on disabled entries too
        return 1;
    default:
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
}

// A one-pixel margin and a two-pixel frame put the rows three pixels inside the menu's edge,
// whatever the base style would use.
int PopupMenuStyle::pixelMetric(PixelMetric metric, const QStyleOption *option, const QWidget *widget) const
{
    switch (metric) {
    case PM_MenuHMargin:
    case PM_MenuVMargin:
        return 1;
    case PM_MenuPanelWidth:
        return 2;
    default:
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
}

QSize PopupMenuStyle::sizeFromContents(ContentsType type, const QStyleOption *option, const QSize &size,
                                       const QWidget *widget) const
{
    const auto *mi = qstyleoption_cast<const QStyleOptionMenuItem *>(option);
    const auto *menu = qobject_cast<const QMenu *>(widget);
    if (type != CT_MenuItem || !mi || !menu || clsPopupMenu::OwnerOf(menu) != m_menu)
        return QProxyStyle::sizeFromContents(type, option, size, widget);

    // A standard height of zero or less means none is set, and the menu font's height decides.
    // drawControl repeats this rule; the two must agree, or text and frames no longer sit in the
    // measured row.
    qint32 h = m_menu->StandardItemHeight();
    if (h <= 0)
        h = clsPopupMenu::StandardHeightFor(QFontMetrics(m_menu->Metrics().FontHandle(clsNCMetrics::MenuFont)).height());
    // Six rows fit the plain separator: drawControl etches rows 2 and 3, leaving two above and two
    // below. The 32 is a minimum, as the menu stretches its rows to the widest one.
    if (mi->menuItemType == QStyleOptionMenuItem::Separator && mi->text.isEmpty())
        return QSize(32, 6);
    // The width is asked for the whole menu and not for this entry, so the rows of one menu come
    // out equally wide.
    qint32 width = m_menu->MenuWidth(menu);
    // A separator with a text is a header, or an item that only cannot be
    // chosen (ordinary height).
    bool header = mi->menuItemType == QStyleOptionMenuItem::Separator;
    // The first separator with the same text decides. If none matches, the entry stays a header
    // and gets three quarters of the height: 15 for a standard height of 20.
    if (header) {
        for (QAction *action : menu->actions()) {
            if (action->isSeparator() && action->text() == mi->text) {
                header = action->property("velmoraHeader").toBool();
                break;
            }
        }
    }
    qint32 height = header ? h * 3 / 4 : h;

    // Owner-draw entries let the receiver change their size; the option
    // names no action, so the entry is found by its text.
    if (clsPopupMenuEvents *events = m_menu->Events()) {
        for (QAction *action : menu->actions()) {
            const clsPopupMenu::Item *it = m_menu->ItemOf(action);
            if (it && it->ownerDraw && action->text() == mi->text) {
                events->MeasureItem(m_menu->IndexOf(action), width, height);
                break;
            }
        }
    }
    return QSize(width, height);
}

void PopupMenuStyle::drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                                 const QWidget *widget) const
{
    const auto *mi = qstyleoption_cast<const QStyleOptionMenuItem *>(option);
    const auto *menu = qobject_cast<const QMenu *>(widget);
    if (element != CE_MenuItem || !mi || !menu || clsPopupMenu::OwnerOf(menu) != m_menu) {
        QProxyStyle::drawControl(element, option, painter, widget);
        return;
    }
    // While painting, the rows have their places, so the action is found by position. That tells
    // entries with equal captions apart, which the search by text during measuring cannot do.
    QAction *action = menu->actionAt(mi->rect.center());
    const clsPopupMenu::Item *it = m_menu->ItemOf(action);
    if (!it) {
        QProxyStyle::drawControl(element, option, painter, widget);
        return;
    }
    const qint32 index = m_menu->IndexOf(action);
    clsNCMetrics &metrics = m_menu->Metrics();
    const QPalette &pal = mi->palette;
    qint32 h = m_menu->StandardItemHeight();
    if (h <= 0)
        h = clsPopupMenu::StandardHeightFor(QFontMetrics(metrics.FontHandle(clsNCMetrics::MenuFont)).height());

    // Rt and B lie one past the last pixel, unlike QRect's right() and bottom(), so Rt - L and B -
    // T are the true width and height.
    qint32 L = mi->rect.left(), T = mi->rect.top();
    qint32 Rt = mi->rect.left() + mi->rect.width(), B = mi->rect.top() + mi->rect.height();
    const bool selected = mi->state & State_Selected;
    const bool checked = it->checked;
    const bool disabled = !it->enabled || it->header;

    // The receiver paints the row itself unless it sets doDefault, which asks for the normal
    // drawing as well. The return comes before painter->save(), so save and restore stay paired.
    if (it->ownerDraw) {
        bool doDefault = false;
        if (clsPopupMenuEvents *events = m_menu->Events())
            events->DrawItem(*painter, index, L, T, Rt, B, selected, checked, disabled, doDefault);
        if (!doDefault)
            return;
    }

    painter->save();
    const QColor menuColor = pal.color(QPalette::Window);
    const QColor menuText = pal.color(QPalette::WindowText);

    // The caption is centred by the standard height: with h = 20 and text 14 high it starts 3
    // pixels down. An icon or tick moves it right by h, from L + 5 to L + 25. The offset dy serves
    // the second copy of embossed text.
    const auto drawCaption = [&](const QColor &color, int dy) {
        QFont font = it->isDefault ? metrics.BoldenedFontHandle(clsNCMetrics::MenuFont)
                                   : metrics.FontHandle(clsNCMetrics::MenuFont);
        painter->setFont(font);
        const QString caption = it->caption.trimmed();
        const int flags = Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine | Qt::TextShowMnemonic;
        // The caption starts right of the icon column when one is reserved.
        const bool column = it->iconIndex >= 0 || checked;
        QRect text(L + (column ? h : 0) + 5, T, Rt - L, B - T);
        const QRect need = painter->fontMetrics().boundingRect(text, flags, caption);
        if (h - need.height() > 0)
            text.moveTop(T + (h - need.height()) / 2);
        text.translate(0, dy);
        painter->setPen(color);
        painter->drawText(text, flags, caption);
    };

    // A disabled entry counts as highlighted in keyboard mode alone; under the pointer it keeps
    // the plain background.
    const bool keyboardSelected = selected && disabled && m_menu->KeyboardMode();
    const auto paintBackground = [&](bool highlighted) {
        QRect background(L, T, Rt - L, B - T);
        // With an icon column the highlight starts at L + h, and the column itself keeps the menu
        // colour so its frame stands out.
        if (it->iconIndex >= 0 || checked) {
            painter->fillRect(QRect(L, T, h - 1, B - T), menuColor);
            background.setLeft(L + h);
        }
        // The highlight is the system's one also behind a disabled entry (the
        // palette's disabled group would grey it).
        const QColor highlight = pal.color(QPalette::Active, QPalette::Highlight);
        if (highlighted && m_menu->GradientHighlight())
            DrawGradient(*painter, background, bgr(highlight), bgr(menuColor), false);
        else
            painter->fillRect(background, highlighted ? highlight : menuColor);
    };

    if (it->caption == QLatin1String("-") && !it->header) {
        etchedLine(painter, pal, L, Rt, T + 2);
    } else if (it->header) {
        QRect textRect(L, T, Rt - L, B - T);
        QColor textColor = menuText;
        if (m_menu->HeaderStyle() == 1) {
            const int M = T + (B - T - 2) / 2;
            etchedLine(painter, pal, L, Rt, M);
        } else {
            // The palette has no inactive-caption colours: Mid and BrightText
            // are the bar and its text.
            painter->fillRect(QRect(L + 1, T + 2, Rt - L - 2, B - T - 4), pal.color(QPalette::Mid));
            textColor = pal.color(QPalette::BrightText);
            textRect.adjust(1, 0, -1, 0);
        }
        const QString caption = it->caption.trimmed();
        if (!caption.isEmpty()) {
            const QString shown = QLatin1Char(' ') + caption + QLatin1Char(' ');
            painter->setFont(metrics.FontHandle(clsNCMetrics::SmallCaptionFont));
            const int flags = Qt::AlignCenter | Qt::TextSingleLine | Qt::TextShowMnemonic;
            // In the line style the text's own rectangle is cleared first, so the etched line
            // stops on both sides of the caption. The blanks around the caption widen that gap.
            if (m_menu->HeaderStyle() == 1)
                painter->fillRect(painter->fontMetrics().boundingRect(textRect, flags, shown), menuColor);
            painter->setPen(textColor);
            painter->drawText(textRect, flags, shown);
        }
    } else if (disabled) {
        // The keyboard highlights a disabled entry (the pointer does not); its
        // caption is then the shadow colour alone, otherwise embossed: a light
        // copy one pixel below the shadow-coloured text.
        paintBackground(keyboardSelected);
        if (!keyboardSelected)
            drawCaption(pal.color(QPalette::Light), 1);
        drawCaption(pal.color(QPalette::Dark), 0);
    } else {
        paintBackground(selected);
        drawCaption(selected ? pal.color(QPalette::HighlightedText) : menuText, 0);
    }

    // The icon column's frame.
    if (checked)
        qDrawShadePanel(painter, QRect(L, T + 2, h - 1, h - 2), pal, true, 1);
    else if (selected && (!disabled || keyboardSelected) && it->iconIndex >= 0)
        qDrawShadePanel(painter, QRect(L, T, h - 1, h), pal, false, 1);

    // The arrow sits in a square of side h at the right edge. Its colour goes into ButtonText, the
    // role the base style draws arrows with, so that it matches the caption on the highlight.
    if (mi->menuItemType == QStyleOptionMenuItem::SubMenu) {
        QStyleOptionMenuItem arrow = *mi;
        arrow.rect = QRect(Rt - h, T, h, h);
        arrow.palette.setColor(QPalette::ButtonText, selected ? pal.color(QPalette::HighlightedText) : menuText);
        proxy()->drawPrimitive(PE_IndicatorArrowRight, &arrow, painter, widget);
    }
    painter->restore();
}
