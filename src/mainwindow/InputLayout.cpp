#include "mainwindow/InputLayout.h"

#include <QMouseEvent>
#include <QWidget>
#include <cmath>

int RoundHalfEven(double value)
{
    const double lower = std::floor(value);
    const double diff = value - lower;
    if (diff > 0.5)
        return int(lower) + 1;
    if (diff < 0.5)
        return int(lower);
    return std::fmod(lower, 2.0) == 0.0 ? int(lower) : int(lower) + 1;
}

InputLayoutResult ComputeInputLayout(const InputLayoutInput &in)
{
    InputLayoutResult r;
    if (in.minimized || in.height == 0)
        return r;
    const int H = in.height;
    const int W = in.width;
    const int b = in.buttonSize;
    r.colorVisible = !in.hideColor;
    r.emoticonVisible = !in.hideEmoticon;

    // Left positions of the row layout.
    int emoticonLeft = 0, helpLeft = 0, boxLeft = 0;
    if (r.colorVisible && r.emoticonVisible) {
        emoticonLeft = 330, helpLeft = 660, boxLeft = 990;
    } else if (r.colorVisible) {
        helpLeft = 330, boxLeft = 660;
    } else if (r.emoticonVisible) {
        emoticonLeft = 0, helpLeft = 330, boxLeft = 660;
    } else {
        helpLeft = 0, boxLeft = 330;
    }

    const int stack = 320 * (1 + (r.colorVisible ? 1 : 0) + (r.emoticonVisible ? 1 : 0));
    r.columns = in.multiLine && stack + 60 < H;
    if (!r.columns) {
        const int top = (H - b) / 2 + (in.multiLine ? 60 : 0);
        r.color = QRect(0, top, b, b);
        r.emoticon = QRect(emoticonLeft, top, b, b);
        r.help = QRect(helpLeft, top, b, b);
        r.boxLeft = boxLeft;
        r.boxWidth = W - (helpLeft + b) - 10;
    } else {
        int top = RoundHalfEven((H - (stack + 60)) / 2.0) + 60;
        if (r.colorVisible) {
            r.color = QRect(0, top, b, b);
            top += 320;
        } else {
            r.color = QRect(0, 0, b, b);
        }
        if (r.emoticonVisible) {
            r.emoticon = QRect(0, top, b, b);
            top += 320;
        } else {
            r.emoticon = QRect(0, 0, b, b);
        }
        r.help = QRect(0, top, b, b);
        r.boxLeft = 330;
        r.boxWidth = W - 340;
    }
    if (r.boxWidth < 0)
        return r;
    if (in.multiLine) {
        r.setBoxHeight = H > 60;
        r.boxHeight = H - 60;
        r.splitWidth = W;
    }
    r.laidOut = true;
    return r;
}

std::optional<double> DockWidthAfterRelease(int side, double widthTwips, double x, double twipsPerPixelX)
{
    double width = 0;
    if (side == 3) {
        width = x * twipsPerPixelX;
    } else {
        if (x > widthTwips)
            x = widthTwips - 100;
        width = widthTwips - x * twipsPerPixelX;
    }
    if (width < 0)
        return std::nullopt;
    return width;
}

double SplitTopWhileDragging(double barTop, double y, double dockHeightTwips, double serverButtonsHeightTwips,
                             double twipsPerPixelY)
{
    const double proposed = barTop + y;
    if (proposed < 30)
        return 31;
    const double limit = dockHeightTwips - serverButtonsHeightTwips - 30 * twipsPerPixelY;
    if (proposed * twipsPerPixelY > limit)
        return limit / twipsPerPixelY - 1;
    return proposed;
}

std::optional<double> InputHeightAfterDrag(const InputDragInput &in)
{
    double height = in.height - in.releaseY;
    if (height < 0)
        return std::nullopt;
    // The layout gives the multi-line box the area less the splitter bar.
    const auto boxAfter = [&](double h) { return in.multiLine && h > 60 ? h - 60 : in.boxHeight; };
    if (in.lineHeight + 160 > boxAfter(height))
        height = in.lineHeight + 160;
    if (in.buttonHeight + 60 > height)
        height = in.buttonHeight + 60;
    return height;
}

DockDragFilter::DockDragFilter(QWidget *picDock, QWidget *picSplitUp, QWidget *picSplit, Hooks hooks, QObject *parent)
    : QObject(parent), m_dock(picDock), m_splitUp(picSplitUp), m_split(picSplit), m_hooks(std::move(hooks))
{
    for (QWidget *w : {picDock, picSplitUp, picSplit})
        if (w)
            w->installEventFilter(this);
}

bool DockDragFilter::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseMove && type != QEvent::MouseButtonRelease)
        return false;
    auto *e = static_cast<QMouseEvent *>(event);
    auto *widget = static_cast<QWidget *>(watched);

    if (watched == m_split && m_split && m_dock) {
        if (type == QEvent::MouseButtonPress) {
            m_splitDrag = true;
            m_split->setGeometry(0, m_split->y(), m_dock->width(), m_split->height());
        } else if (type == QEvent::MouseMove && m_splitDrag) {
            const double top = SplitTopWhileDragging(m_split->y(), e->position().y(),
                                                     m_dock->height() * m_hooks.twipsPerPixelY,
                                                     m_hooks.serverButtonsHeightTwips(), m_hooks.twipsPerPixelY);
            m_split->move(0, int(top));
        } else if (type == QEvent::MouseButtonRelease) {
            if (m_hooks.sizeControls)
                m_hooks.sizeControls(m_split->y());
            m_splitDrag = false;
        }
        // The bar's events are its own: a press must not reach the dock
        // beneath as a width drag.
        return true;
    }

    if (watched != m_dock && watched != m_splitUp)
        return false;
    if (type == QEvent::MouseButtonPress && watched == m_dock && m_dock) {
        // A press that a child of the dock left unhandled (a panel, a
        // header) reaches the dock too: only its bare area and the bar at
        // its edge start the width drag.
        QWidget *under = m_dock->childAt(e->position().toPoint());
        if (under && under != m_splitUp)
            return false;
    }
    // The release comes back to the pressed widget (the dock or its bar)
    // wherever the pointer is: the toolkit holds the mouse from a press to
    // its release, so no grab of our own is left behind by a lost release.
    if (type == QEvent::MouseButtonPress) {
        m_dockDrag = true;
    } else if (type == QEvent::MouseButtonRelease && m_dockDrag) {
        if (m_hooks.normalPointer)
            m_hooks.normalPointer();
        // x relative to the dock's left edge, whichever widget reported it:
        // the bar's own x would make a left-docked panel, whose bar is at its
        // right edge, as narrow as the pointer's place within the bar.
        const double x = m_dock ? widget->mapTo(m_dock->window(), e->position().toPoint()).x() -
                                      m_dock->mapTo(m_dock->window(), QPoint(0, 0)).x()
                                : e->position().x();
        m_dockDrag = false;
        const std::optional<double> width =
            DockWidthAfterRelease(m_hooks.side ? m_hooks.side() : 4, m_hooks.dockWidthTwips(), x,
                                  m_hooks.twipsPerPixelX);
        if (width && m_hooks.setDockWidthTwips)
            m_hooks.setDockWidthTwips(*width);
    }
    return watched == m_splitUp;
}
