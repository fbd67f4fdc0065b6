#include "core/ChatScrollBar.h"

#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <QStyleOptionSlider>
#include <cmath>

void ChatScrollBar::setPlace(int maximum, int pageStep, int value)
{
    m_placing = true;
    setRange(0, maximum);
    setPageStep(pageStep);
    setValue(value);
    m_placing = false;
    const Look now = look();
    if (m_drawn && *m_drawn == now)
        return;
    // A line at the end only resizes the handle: the rows it covered and
    // covers are drawn again, not the whole height of the bar.
    if (m_drawn && m_drawn->atMinimum == now.atMinimum && m_drawn->atMaximum == now.atMaximum &&
        m_drawn->handle.isValid() && now.handle.isValid()) {
        const QRect handles = m_drawn->handle.united(now.handle);
        update(QRect(0, handles.top() - HandleMargin, width(), handles.height() + 2 * HandleMargin) & rect());
    } else {
        update();
    }
}

void ChatScrollBar::sliderChange(SliderChange change)
{
    if (change == SliderValueChange || change == SliderRangeChange || change == SliderStepsChange) {
        if (m_placing || (m_drawn && *m_drawn == look()))
            return;
    }
    QScrollBar::sliderChange(change);
}

void ChatScrollBar::paintEvent(QPaintEvent *event)
{
    m_drawn = look();
    // A gradient fill taller than about 96 rows is split over Qt's raster
    // thread pool, waking every pool thread each time the bar is drawn.
    // Drawn band by band into a shared image, no fill is that tall.
    const QRect area = event->rect();
    if (area.height() <= BandHeight) {
        QScrollBar::paintEvent(event);
        return;
    }
    const qreal ratio = devicePixelRatioF();
    QImage &band = bandImage();
    const QSize size(int(std::ceil(width() * ratio)), int(std::ceil(BandHeight * ratio)));
    if (band.size() != size || band.devicePixelRatio() != ratio) {
        band = QImage(size, QImage::Format_RGB32);
        band.setDevicePixelRatio(ratio);
    }
    const QBrush background = palette().brush(backgroundRole());
    for (int top = area.top(); top <= area.bottom(); top += BandHeight) {
        const QRect rect(0, top, width(), std::min(BandHeight, area.bottom() + 1 - top));
        {
            QPainter fill(&band);
            fill.fillRect(QRect(0, 0, width(), BandHeight), background);
        }
        // The bar's own drawing (with its hover and pressed state) lands
        // in the band: every painter on the bar is sent there meanwhile.
        m_bandTop = top;
        QScrollBar::paintEvent(event);
        m_bandTop.reset();
        QPainter(this).drawImage(rect.topLeft(), band, QRect(QPoint(), rect.size() * ratio));
    }
}

QPaintDevice *ChatScrollBar::redirected(QPoint *offset) const
{
    if (!m_bandTop)
        return QScrollBar::redirected(offset);
    if (offset)
        *offset = QPoint(0, *m_bandTop);
    return &bandImage();
}

ChatScrollBar::Look ChatScrollBar::look() const
{
    QStyleOptionSlider option;
    initStyleOption(&option);
    return Look{style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, this),
                value() <= minimum(), value() >= maximum()};
}

QImage &ChatScrollBar::bandImage()
{
    static QImage image;
    return image;
}
