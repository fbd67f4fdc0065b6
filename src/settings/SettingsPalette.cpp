/*
 * Draws a clickable grid of 32 palette colours and the labels that show a chosen colour. In the
 * grid, painting, hit tests and tool tips all take their geometry from BoxRect, so they cannot
 * drift apart. A label keeps its colour and mark and rebuilds its whole style sheet when either
 * changes. Both widgets report a mouse release by signal and leave the choice to the receiver.
 */
#include "settings/SettingsPalette.h"

#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

#include "core/Palette.h"
#include "windows/Twips.h"

SettingsPalette::SettingsPalette(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("picColors"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// A value outside 0 to 31, such as -1, shows no selection frame.
void SettingsPalette::setSelectedBox(int box)
{
    m_selected = box;
    update();
}

QRect SettingsPalette::BoxRect(int box) const
{
    const int step = TwipsToPixelsX(this, 240);
    const int size = TwipsToPixelsX(this, 200);
    const int origin = TwipsToPixelsX(this, 120);
    // Eight boxes to a row: box 10 is column 2, row 1, so it starts at 600 and 360 twips. Steps
    // exceed sizes by 40 twips, which leaves the gaps.
    return QRect(origin + step * (box % 8), origin + step * (box / 8), size, size);
}

QSize SettingsPalette::sizeHint() const
{
    const QRect last = BoxRect(31);
    return QSize(last.right() + TwipsToPixelsX(this, 120), last.bottom() + TwipsToPixelsX(this, 120));
}

// Returns -1 for the margin and the gaps between boxes.
int SettingsPalette::boxAt(const QPoint &pos) const
{
    for (int b = 0; b < 32; ++b) {
        if (BoxRect(b).contains(pos))
            return b;
    }
    return -1;
}

void SettingsPalette::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    for (int b = 0; b < 32; ++b) {
        const QRect r = BoxRect(b);
        painter.fillRect(r, PaletteQColor(b));
        painter.setPen(palette().color(QPalette::Dark));
        // drawRect reaches one pixel past the rectangle's right and bottom, hence the -1.
        painter.drawRect(r.adjusted(0, 0, -1, -1));
    }
    // Drawn after all the boxes so that no fill covers the frame.
    if (m_selected >= 0 && m_selected < 32) {
        QPen pen(palette().color(QPalette::WindowText));
        pen.setWidth(2);
        painter.setPen(pen);
        painter.drawRect(BoxRect(m_selected).adjusted(-1, -1, 0, 0));
    }
}

void SettingsPalette::mouseReleaseEvent(QMouseEvent *event)
{
    const int b = boxAt(event->position().toPoint());
    if (b >= 0)
        Q_EMIT BoxReleased(b);
}

bool SettingsPalette::event(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(event);
        const int b = boxAt(help->pos());
        // The box's rectangle makes the tip vanish once the pointer leaves that box.
        if (b >= 0)
            QToolTip::showText(help->globalPos(), QStringLiteral("Color #%1").arg(b), this, BoxRect(b));
        else
            QToolTip::hideText();
        return true;
    }
    return QWidget::event(event);
}

SettingsColorLabel::SettingsColorLabel(const QString &caption, bool box, QWidget *parent)
    : QLabel(box ? QString() : caption, parent), m_box(box)
{
    // The box form ignores the caption and has a fixed size; the text form repeats it as tool tip.
    if (box)
        setFixedSize(TwipsToPixelsX(this, 240), TwipsToPixelsY(this, 240));
    else
        setToolTip(caption);
    restyle();
}

void SettingsColorLabel::setSlotColor(const QColor &color)
{
    m_color = color;
    restyle();
}

void SettingsColorLabel::setMarked(bool on)
{
    m_marked = on;
    restyle();
}

void SettingsColorLabel::restyle()
{
    // An unmarked text label keeps a white border, so marking it does not change its size.
    const QString border = (m_box || m_marked) ? QStringLiteral("1px solid black") : QStringLiteral("1px solid white");
    if (m_box)
        setStyleSheet(QStringLiteral("QLabel { background: %1; border: %2; }").arg(m_color.name(), border));
    else
        // A colour too light to read on white (white itself) is shown on black.
        setStyleSheet(QStringLiteral("QLabel { color: %1; background: %3; border: %2; padding: 0px 2px; }")
                          .arg(m_color.name(), border,
                               ContrastRatio(m_color, Qt::white) >= 1.5 ? QStringLiteral("white")
                                                                         : QStringLiteral("black")));
}

void SettingsColorLabel::mouseReleaseEvent(QMouseEvent *event)
{
    QLabel::mouseReleaseEvent(event);
    // Releasing outside the label cancels the click.
    if (rect().contains(event->position().toPoint()))
        Q_EMIT Clicked();
}
