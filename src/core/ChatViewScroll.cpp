// A chat view's place in its text and what it shows: the view scrolls by
// pixels (a wheel notch and the arrow keys by rows), keeps a reader's place
// by the piece at its top, and works out its bar from the pieces' heights,
// estimated for pieces never laid out.

#include <QApplication>
#include <QScrollBar>
#include <QWheelEvent>
#include <algorithm>
#include <climits>
#include <cmath>

#include "core/ChatScrollBar.h"
#include "core/ChatViewLayout.h"

void ChatView::updateRange() const
{
    m_rangeDirty = false;
    m_layout->sync();
    const int height = viewport()->height();
    const qreal total = m_layout->total() + 2 * ChatViewLayout::Margin;
    const int maximum = int(std::clamp<qreal>(std::ceil(total) - height, 0, INT_MAX));
    int value = maximum;
    // A place short of the end never shows as the end: the bar's end is
    // where the view follows new text.
    if (!m_atEnd)
        value = std::clamp(int(std::lround(placeHeight())), 0, std::max(0, maximum - 1));
    const int row = std::max(1, int(std::lround(rowHeight())));
    auto *bar = static_cast<ChatScrollBar *>(const_cast<ChatView *>(this)->verticalScrollBar());
    m_settingBar = true;
    bar->setSingleStep(row);
    bar->setPlace(maximum, std::max(1, height - row), value);
    m_settingBar = false;
}

qreal ChatView::placeHeight() const
{
    const qint64 piece = std::clamp<qint64>(m_store.PieceFromAbsolute(m_topPiece), 0, m_store.PieceCount());
    return ChatViewLayout::Margin + m_layout->above(piece) + m_topOffset;
}

void ChatView::placeAtHeight(qreal y)
{
    m_layout->sync();
    m_atEnd = false;
    y -= ChatViewLayout::Margin;
    if (y < 0) {
        m_topPiece = m_store.AbsolutePiece(0);
        m_topOffset = std::max<qreal>(y, -ChatViewLayout::Margin);
    } else {
        qreal within = 0;
        m_topPiece = m_store.AbsolutePiece(m_layout->pieceAtHeight(y, &within));
        m_topOffset = within;
    }
    m_shownDirty = true;
}

void ChatView::normalizePlace() const
{
    const qint64 pieces = m_store.PieceCount();
    if (pieces == 0) {
        m_atEnd = true;
        return;
    }
    const auto heightOf = [&](qint64 p) {
        const int line = m_store.LineOfPiece(p);
        return m_layout->piece(line, int(p - m_store.FirstPiece(line)))->height;
    };
    qint64 p = m_store.PieceFromAbsolute(m_topPiece);
    qreal offset = m_topOffset;
    if (p < 0) {
        // The text at the top was trimmed: the view starts at the text's top.
        p = 0;
        offset = -ChatViewLayout::Margin;
    } else if (p >= pieces) {
        p = pieces - 1;
        offset = 0;
    }
    while (offset < 0 && p > 0)
        offset += heightOf(--p);
    if (p == 0)
        offset = std::max<qreal>(offset, -ChatViewLayout::Margin);
    while (p + 1 < pieces && offset >= heightOf(p))
        offset -= heightOf(p++);
    // The text below the place must fill the view; else the view is at its end.
    const int height = viewport()->height();
    qreal below = heightOf(p) - offset;
    for (qint64 q = p + 1; q < pieces && below + ChatViewLayout::Margin <= height + 0.5; ++q)
        below += heightOf(q);
    if (below + ChatViewLayout::Margin <= height + 0.5) {
        m_atEnd = true;
        return;
    }
    m_topPiece = m_store.AbsolutePiece(p);
    m_topOffset = offset;
}

const QList<ChatView::Shown> &ChatView::shown() const
{
    if (m_rangeDirty)
        updateRange();
    if (!m_shownDirty)
        return m_shown;
    m_shownDirty = false;
    m_shown.clear();
    const qint64 pieces = m_store.PieceCount();
    if (pieces == 0)
        return m_shown;
    const auto at = [&](qint64 p, qreal top) {
        const int line = m_store.LineOfPiece(p);
        const int index = int(p - m_store.FirstPiece(line));
        return Shown{line, index, m_store.AbsolutePiece(p), top, m_layout->piece(line, index)};
    };
    const int height = viewport()->height();
    if (!m_atEnd)
        normalizePlace();
    if (m_atEnd) {
        // The last page, from the bottom up; text that does not fill the view
        // stands at its top.
        qreal y = height - ChatViewLayout::Margin;
        for (qint64 p = pieces - 1; p >= 0 && y > 0; --p) {
            Shown s = at(p, 0);
            y -= s.laid->height;
            s.top = y;
            m_shown.prepend(std::move(s));
        }
        // A view no higher than its margin shows nothing.
        if (!m_shown.isEmpty() && m_shown.first().absolute == m_store.AbsolutePiece(0) &&
            m_shown.first().top > ChatViewLayout::Margin) {
            const qreal shift = m_shown.first().top - ChatViewLayout::Margin;
            for (Shown &s : m_shown)
                s.top -= shift;
        }
    } else {
        qreal y = -m_topOffset;
        for (qint64 p = m_store.PieceFromAbsolute(m_topPiece); p < pieces && y < height; ++p) {
            m_shown.append(at(p, y));
            y += m_shown.last().laid->height;
        }
    }
    // Pieces laid out for the first time may differ from their estimate:
    // the bar follows once this turn is done.
    if (m_layout->takeHeightsChanged())
        m_rangeDirty = true;
    if (m_rangeDirty && !m_rangePending) {
        m_rangePending = true;
        auto *self = const_cast<ChatView *>(this);
        QMetaObject::invokeMethod(
            self,
            [self] {
                self->m_rangePending = false;
                if (self->m_rangeDirty && self->Seen())
                    self->updateRange();
            },
            Qt::QueuedConnection);
    }
    return m_shown;
}

void ChatView::pinPlace()
{
    if (!m_atEnd)
        return;
    const QList<Shown> &now = shown();
    m_atEnd = false;
    if (now.isEmpty()) {
        m_topPiece = m_store.AbsolutePiece(0);
        m_topOffset = -ChatViewLayout::Margin;
    } else {
        m_topPiece = now.first().absolute;
        m_topOffset = -now.first().top;
    }
    m_shownDirty = true;
}

void ChatView::placeMoved(bool byUser)
{
    m_shownDirty = true;
    shown();
    updateRange();
    viewport()->update();
    // A scroll of the user's that reaches the end has read past the marker.
    if (byUser && m_marker)
        QMetaObject::invokeMethod(this, [this] { markerSeenCheck(); }, Qt::QueuedConnection);
}

void ChatView::scrollByPixels(qreal dy)
{
    if (m_store.IsEmpty() || dy == 0)
        return;
    pinPlace();
    m_topOffset += dy;
    m_shownDirty = true;
    placeMoved(true);
}

void ChatView::scrollByRows(int rows)
{
    if (m_store.IsEmpty() || rows == 0)
        return;
    pinPlace();
    const qint64 pieces = m_store.PieceCount();
    qint64 p = std::clamp<qint64>(m_store.PieceFromAbsolute(m_topPiece), 0, pieces - 1);
    qreal offset = m_topOffset;
    const auto laid = [&](qint64 q) {
        const int line = m_store.LineOfPiece(q);
        return m_layout->piece(line, int(q - m_store.FirstPiece(line)));
    };
    // Row by row: the next row's top (or the one above) goes to the view's
    // top, across pieces.
    for (int step = 0; step < std::abs(rows); ++step) {
        const std::shared_ptr<ChatPiece> piece = laid(p);
        const QTextLayout &layout = piece->layout;
        bool moved = false;
        if (rows > 0) {
            // The room above the text counts as part of the first row.
            for (int i = 0; i < layout.lineCount() && !moved; ++i)
                if (layout.lineAt(i).y() > std::max<qreal>(offset, 0) + 0.5) {
                    offset = layout.lineAt(i).y();
                    moved = true;
                }
            if (!moved && p + 1 < pieces) {
                ++p;
                offset = 0;
                moved = true;
            }
        } else {
            for (int i = layout.lineCount() - 1; i >= 0 && !moved; --i)
                if (layout.lineAt(i).y() < offset - 0.5) {
                    offset = layout.lineAt(i).y();
                    moved = true;
                }
            if (!moved && offset > 0.5) {
                offset = 0;
                moved = true;
            }
            if (!moved && p > 0) {
                const std::shared_ptr<ChatPiece> above = laid(--p);
                const QTextLayout &rowsAbove = above->layout;
                offset = rowsAbove.lineCount() > 0 ? rowsAbove.lineAt(rowsAbove.lineCount() - 1).y() : 0;
                moved = true;
            }
        }
        if (!moved)
            break;
    }
    // Back at the first row, the room above the text shows too.
    if (p == 0 && offset <= 0.5)
        offset = -ChatViewLayout::Margin;
    m_topPiece = m_store.AbsolutePiece(p);
    m_topOffset = offset;
    placeMoved(true);
}

void ChatView::revealPosition(qint64 position, Reveal how)
{
    const int line = m_store.LineAt(position);
    if (line < 0)
        return;
    const StoredLine &l = m_store.At(line);
    const qint32 index = qint32(std::clamp<qint64>(m_store.Absolute(position) - l.start, 0, l.text.size()));
    int pieceIndex = 0;
    while (pieceIndex + 1 < l.pieceCount() && index >= l.pieceEnd(pieceIndex))
        ++pieceIndex;
    const std::shared_ptr<ChatPiece> laid = m_layout->piece(line, pieceIndex);
    const int display = laid->toDisplay(index);
    const QTextLine row = laid->layout.lineForTextPosition(std::min(display, int(laid->layout.text().size())));
    const qreal rowTop = row.isValid() ? row.y() : 0;
    const qreal rowBottom = row.isValid() ? row.y() + row.height() : laid->height;
    const int height = viewport()->height();
    qreal offset = rowTop + (rowBottom - rowTop) / 2 - height / 2.0;
    if (how == Reveal::Nearest) {
        const QRect now = CursorRect(position);
        if (!now.isNull() && now.top() >= 0 && now.bottom() < height)
            return;
        const bool above = now.isNull() ? (shown().isEmpty() || l.piece + pieceIndex < shown().first().absolute)
                                        : now.top() < 0;
        offset = above ? rowTop : rowBottom - height;
    }
    m_atEnd = false;
    m_topPiece = l.piece + pieceIndex;
    m_topOffset = offset;
    m_shownDirty = true;
    placeMoved(false);
}

std::optional<std::pair<qint64, qreal>> ChatView::topTextPlace() const
{
    for (const Shown &s : std::as_const(m_shown)) {
        if (s.top + s.laid->height <= 0)
            continue;
        const int line = m_store.LineOfPiece(m_store.PieceFromAbsolute(s.absolute));
        if (line < 0 || m_store.PieceFromAbsolute(s.absolute) < 0)
            continue;
        const QTextLayout &layout = s.laid->layout;
        for (int i = 0; i < layout.lineCount(); ++i) {
            const QTextLine row = layout.lineAt(i);
            if (s.top + row.y() + row.height() > 0)
                return std::make_pair(m_store.At(line).start + s.laid->toText(row.textStart()), -(s.top + row.y()));
        }
        return std::make_pair(m_store.At(line).start + s.laid->from, -s.top);
    }
    return std::nullopt;
}

void ChatView::placeAtText(qint64 absolute, qreal above)
{
    const int line = m_store.LineAt(m_store.FromAbsolute(absolute));
    if (line < 0)
        return;
    const StoredLine &l = m_store.At(line);
    const qint32 index = qint32(std::clamp<qint64>(absolute - l.start, 0, l.text.size()));
    int pieceIndex = 0;
    while (pieceIndex + 1 < l.pieceCount() && index >= l.pieceEnd(pieceIndex))
        ++pieceIndex;
    const std::shared_ptr<ChatPiece> laid = m_layout->piece(line, pieceIndex);
    const QTextLine row = laid->layout.lineForTextPosition(std::min(laid->toDisplay(index), int(laid->layout.text().size())));
    m_atEnd = false;
    m_topPiece = l.piece + pieceIndex;
    m_topOffset = (row.isValid() ? row.y() : 0) + above;
    m_shownDirty = true;
}

void ChatView::scrollContentsBy(int, int dy)
{
    if (m_settingBar)
        return;
    const QScrollBar *bar = verticalScrollBar();
    switch (std::exchange(m_barAction, 0)) {
    case QAbstractSlider::SliderSingleStepAdd:
    case QAbstractSlider::SliderSingleStepSub:
    case QAbstractSlider::SliderPageStepAdd:
    case QAbstractSlider::SliderPageStepSub:
        // A step moves the text by its pixels, exactly.
        scrollByPixels(-dy);
        return;
    default:
        break;
    }
    // A drag (or a jump) puts the view where the handle stands; the handle
    // stays under the pointer meanwhile.
    if (bar->value() >= bar->maximum()) {
        m_atEnd = true;
        m_shownDirty = true;
    } else {
        placeAtHeight(bar->value());
    }
    // The pieces now shown may be taller or shorter than estimated: the bar
    // takes their heights at once, so that the rest of the way is there.
    shown();
    if (m_rangeDirty)
        updateRange();
    viewport()->update();
    if (m_marker)
        QMetaObject::invokeMethod(this, [this] { markerSeenCheck(); }, Qt::QueuedConnection);
}

void ChatView::wheelEvent(QWheelEvent *event)
{
    const QPoint pixels = event->pixelDelta();
    if (!pixels.isNull()) {
        // A touchpad: the text follows the fingers.
        scrollByPixels(-pixels.y());
    } else {
        // A wheel: a notch is the desktop's number of rows; finer wheels add
        // up to whole rows.
        m_wheelRows += event->angleDelta().y() / 120.0 * QApplication::wheelScrollLines();
        const int rows = int(m_wheelRows);
        m_wheelRows -= rows;
        scrollByRows(-rows);
    }
    event->accept();
}

qint64 ChatView::PositionAt(const QPoint &pos) const
{
    const QList<Shown> &list = shown();
    if (list.isEmpty())
        return -1;
    for (const Shown &s : list) {
        if (pos.y() >= s.top + s.laid->height && &s != &list.last())
            continue;
        const StoredLine &l = m_store.At(s.line);
        if (pos.y() < s.top) {
            // Above the first piece shown: its start.
            return m_store.FromAbsolute(l.start + s.laid->from);
        }
        const QTextLayout &layout = s.laid->layout;
        const qreal y = pos.y() - s.top;
        int row = layout.lineCount() - 1;
        for (int i = 0; i < layout.lineCount(); ++i)
            if (y < layout.lineAt(i).y() + layout.lineAt(i).height()) {
                row = i;
                break;
            }
        if (row < 0)
            return m_store.FromAbsolute(l.start + s.laid->from);
        if (pos.y() >= s.top + s.laid->height)
            return m_store.FromAbsolute(l.start + s.laid->to);
        const int display = layout.lineAt(row).xToCursor(pos.x() - ChatViewLayout::Margin);
        return m_store.FromAbsolute(l.start + s.laid->toText(display));
    }
    return -1;
}

QRect ChatView::CursorRect(qint64 position) const
{
    const int line = m_store.LineAt(position);
    if (line < 0)
        return QRect();
    const StoredLine &l = m_store.At(line);
    const qint32 index = qint32(std::clamp<qint64>(m_store.Absolute(position) - l.start, 0, l.text.size()));
    for (const Shown &s : shown()) {
        if (s.line != line || index < s.laid->from || (index >= s.laid->to && s.piece + 1 < l.pieceCount()))
            continue;
        const QTextLayout &layout = s.laid->layout;
        const int display = s.laid->toDisplay(index);
        const QTextLine row = layout.lineForTextPosition(std::min(display, int(layout.text().size())));
        if (!row.isValid())
            return QRect(ChatViewLayout::Margin, int(s.top), 1, int(s.laid->height));
        return QRect(int(ChatViewLayout::Margin + row.cursorToX(display)), int(std::floor(s.top + row.y())), 1,
                     int(row.height()));
    }
    return QRect();
}

QRect ChatView::LineRect(int line) const
{
    QRectF r;
    for (const Shown &s : shown())
        if (s.line == line)
            r |= QRectF(0, s.top, viewport()->width(), s.laid->height);
    return r.toAlignedRect();
}

std::optional<ChatView::RowAt> ChatView::rowAt(const QPoint &pos) const
{
    for (const Shown &s : shown()) {
        if (pos.y() < s.top || pos.y() >= s.top + s.laid->height)
            continue;
        const QTextLayout &layout = s.laid->layout;
        const qreal y = pos.y() - s.top;
        for (int i = 0; i < layout.lineCount(); ++i) {
            const QTextLine row = layout.lineAt(i);
            if (y >= row.y() && y < row.y() + row.height())
                return RowAt{&s, row, i + 1 == layout.lineCount(), qreal(pos.x() - ChatViewLayout::Margin)};
        }
    }
    return std::nullopt;
}
