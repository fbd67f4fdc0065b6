// Drawing a chat view: the pieces on screen with their selection, find
// matches, pictures and the marker line; a view that follows new lines moves
// what it drew and draws only the new strip.

#include <QPaintEvent>
#include <QPainter>
#include <QRegion>
#include <cmath>
#include <utility>

#include "core/ChatViewLayout.h"
#include "core/Palette.h"

bool ChatView::movePainted()
{
    const Painted was = m_painted;
    const QSize size = viewport()->size();
    if (was.piece < 0 || was.size != size)
        return false;
    for (const Shown &s : shown()) {
        if (s.absolute != was.piece)
            continue;
        // Whole pixels only: a part shift would draw the text elsewhere than
        // a fresh paint does.
        const qreal shift = was.top - s.top;
        if (shift < 0 || shift >= size.height() || shift != std::round(shift))
            return false;
        if (shift > 0)
            viewport()->scroll(0, -int(shift), viewport()->rect());
        const int from = std::max(0, int(std::floor(was.bottom - shift)));
        viewport()->update(QRect(0, from, size.width(), size.height() - from));
        // The pixels now stand for the new page (the part asked for is drawn
        // from it, and moves along with any later move before that).
        const Shown &last = shown().last();
        m_painted = Painted{last.absolute, last.top, last.top + last.laid->height, size};
        return true;
    }
    return false;
}

namespace {
// The current match stands apart from the others.
QColor matchColor(bool current)
{
    return current ? QColor(255, 140, 0) : QColor(255, 255, 0);
}
} // namespace

QList<ChatView::Highlight> ChatView::ShownHighlights() const
{
    QList<Highlight> out;
    const QList<Shown> &list = shown();
    if (list.isEmpty())
        return out;
    const StoredLine &first = m_store.At(list.first().line);
    const StoredLine &last = m_store.At(list.last().line);
    const qint64 from = first.start + list.first().laid->from;
    const qint64 to = last.start + list.last().laid->to;
    for (qsizetype i = 0; i < m_findMatches.size(); ++i) {
        const FindMatch &m = m_findMatches[i];
        if (m.start + m.length <= from || m.start >= to || m_store.FromAbsolute(m.start) < 0)
            continue;
        out.append(Highlight{FindMatch{m_store.FromAbsolute(m.start), m.length}, matchColor(i == m_findCurrent)});
    }
    return out;
}

void ChatView::paintEvent(QPaintEvent *event)
{
    QPainter painter(viewport());
    const QList<Shown> &list = shown();
    const QColor lineBackground = PaletteQColor(m_backgroundIndex);
    const bool fillLines = lineBackground != palette().color(QPalette::Base);
    const qint64 selFrom = hasSelection() ? std::min(m_anchor, m_position) : 0;
    const qint64 selTo = hasSelection() ? std::max(m_anchor, m_position) : 0;
    const QList<FindMatch> matches = m_findMatches;
    for (const Shown &s : list) {
        const QRectF area(0, s.top, viewport()->width(), s.laid->height);
        if (!area.intersects(event->rect()))
            continue;
        const StoredLine &l = m_store.At(s.line);
        if (fillLines) {
            // An unwrapped line (the topic box) is painted as far as its text.
            QRectF fill = area;
            if (!m_wrap)
                fill.setWidth(std::min<qreal>(area.width(), 2 * ChatViewLayout::Margin + s.laid->layout.maximumWidth()));
            painter.fillRect(fill, lineBackground);
        }
        QList<QTextLayout::FormatRange> marks;
        const auto mark = [&](qint64 from, qint64 to, const QTextCharFormat &f) {
            const qint64 a = std::max<qint64>(from - l.start, s.laid->from);
            const qint64 b = std::min<qint64>(to - l.start, s.laid->to);
            if (a >= b)
                return;
            const int da = s.laid->toDisplay(qint32(a));
            const int db = s.laid->toDisplay(qint32(b));
            marks.append(QTextLayout::FormatRange{da, std::max(1, db - da), f});
        };
        for (qsizetype i = 0; i < matches.size(); ++i) {
            const FindMatch &m = matches[i];
            if (m.start + m.length <= l.start || m.start >= l.end())
                continue;
            QTextCharFormat f;
            f.setBackground(matchColor(i == m_findCurrent));
            f.setForeground(QColor(Qt::black));
            mark(m.start, m.start + m.length, f);
        }
        if (hasSelection()) {
            QTextCharFormat f;
            f.setBackground(palette().brush(QPalette::Highlight));
            f.setForeground(palette().brush(QPalette::HighlightedText));
            mark(selFrom, selTo, f);
        }
        s.laid->layout.draw(&painter, QPointF(ChatViewLayout::Margin, s.top), marks);
        for (const ChatPiece::Picture &p : s.laid->pictures) {
            const QTextLine row = s.laid->layout.lineForTextPosition(p.display);
            if (!row.isValid())
                continue;
            const QSizeF size = p.pixmap.deviceIndependentSize();
            const qreal x = ChatViewLayout::Margin + row.cursorToX(p.display);
            const qreal y = s.top + row.y() + (row.height() - size.height()) / 2;
            painter.drawImage(QPointF(x, y), p.pixmap);
        }
    }
    // The marker, over everything: under the last piece of the last line
    // read, or above the first line when that line is trimmed.
    if (MarkerShown() && !list.isEmpty()) {
        std::optional<int> y;
        for (const Shown &s : list) {
            const StoredLine &l = m_store.At(s.line);
            if (*m_marker == l.end() && s.piece == l.pieceCount() - 1)
                y = QRectF(0, s.top, 1, s.laid->height).toAlignedRect().bottom() + 1;
            else if (*m_marker < l.start && s.line == 0 && s.piece == 0)
                y = int(std::floor(s.top));
        }
        if (y) {
            // Red stands out from the text and from either kind of background.
            painter.setPen(QPen(PaletteQColor(4), 1));
            painter.drawLine(0, *y, viewport()->width(), *y);
        }
    }
    // A paint of a part draws the page of now into pixels that may hold an
    // older one (lines that came while the part waited, their move not yet
    // made): the pixels stand for this page only when all of them were drawn
    // or they held it already. Else a later move would carry the older page
    // along for good, and the whole view is drawn again.
    const Painted was = std::exchange(m_painted, Painted{});
    if (list.isEmpty())
        return;
    const Shown &last = list.last();
    const Painted now{last.absolute, last.top, last.top + last.laid->height, viewport()->size()};
    if (QRegion(viewport()->rect()).subtracted(event->region()).isEmpty() ||
        (was.piece == now.piece && was.top == now.top && was.size == now.size))
        m_painted = now;
    else
        viewport()->update();
}

