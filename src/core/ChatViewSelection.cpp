// Selecting in a chat view as in any text view: a drag (scrolling on past
// the view's edges), Shift+click from the caret, a double-click's word by the
// text's word boundaries, a triple-click's line, Shift with the moving keys;
// every selection made becomes the X primary selection.

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QMouseEvent>
#include <QStyleHints>
#include <QTextBoundaryFinder>
#include <QTimer>
#include <algorithm>

#include "core/ChatViewLayout.h"

qint64 ChatView::SelectionStart() const
{
    if (!hasSelection())
        return -1;
    return std::clamp<qint64>(m_store.FromAbsolute(std::min(m_anchor, m_position)), 0, m_store.Length());
}

qint64 ChatView::SelectionEnd() const
{
    if (!hasSelection())
        return -1;
    return std::clamp<qint64>(m_store.FromAbsolute(std::max(m_anchor, m_position)), 0, m_store.Length());
}

void ChatView::setSelection(qint64 anchor, qint64 position)
{
    if (anchor < 0 || position < 0) {
        m_anchor = m_position = -1;
    } else {
        m_anchor = m_store.Absolute(std::clamp<qint64>(anchor, 0, m_store.Length()));
        m_position = m_store.Absolute(std::clamp<qint64>(position, 0, m_store.Length()));
    }
    selectionChanged();
}

void ChatView::selectAll()
{
    setSelection(0, m_store.Length());
}

QString ChatView::SelectedPlainText() const
{
    if (!hasSelection())
        return QString();
    return m_store.TextBetween(SelectionStart(), SelectionEnd());
}

void ChatView::copy() const
{
    if (hasSelection())
        QApplication::clipboard()->setText(SelectedPlainText());
}

void ChatView::publishSelection() const
{
    if (hasSelection() && QApplication::clipboard()->supportsSelection())
        QApplication::clipboard()->setText(SelectedPlainText(), QClipboard::Selection);
}

void ChatView::selectionChanged()
{
    viewport()->update();
    // A drag tells the desktop once, when the button comes up.
    if (!m_selecting)
        publishSelection();
    if (QAccessible::isActive()) {
        const int caret = int(std::clamp<qint64>(m_store.FromAbsolute(m_position), 0, m_store.Length()));
        if (hasSelection()) {
            QAccessibleTextSelectionEvent selection(this, int(SelectionStart()), int(SelectionEnd()));
            selection.setCursorPosition(caret);
            QAccessible::updateAccessibility(&selection);
        } else if (m_position >= 0) {
            QAccessibleTextCursorEvent cursor(this, caret);
            QAccessible::updateAccessibility(&cursor);
        }
    }
}

std::pair<qint64, qint64> ChatView::unitAt(qint64 absolute, Unit unit) const
{
    const int line = m_store.LineAt(m_store.FromAbsolute(absolute));
    if (line < 0)
        return {absolute, absolute};
    const StoredLine &l = m_store.At(line);
    if (unit == Unit::Line)
        return {l.start, l.end()};
    const qsizetype size = l.text.size();
    qsizetype c = std::clamp<qint64>(absolute - l.start, 0, size);
    // At a word's end (the pointer right of its last letter) the word is
    // the one before.
    const auto wordChar = [&](qsizetype i) { return l.text[i].isLetterOrNumber() || l.text[i] == QLatin1Char('_'); };
    if (c > 0 && (c == size || !wordChar(c)) && wordChar(c - 1))
        --c;
    if (c >= size)
        return {l.start + size, l.start + size};
    QTextBoundaryFinder finder(QTextBoundaryFinder::Word, l.text);
    finder.setPosition(c);
    const qsizetype from = finder.isAtBoundary() ? c : finder.toPreviousBoundary();
    finder.setPosition(c);
    qsizetype to = finder.toNextBoundary();
    if (to < 0)
        to = size;
    return {l.start + std::max<qsizetype>(0, from), l.start + to};
}

void ChatView::selectTo(qint64 absolute)
{
    if (m_unit == Unit::Character) {
        if (absolute == m_position)
            return;
        m_position = absolute;
    } else {
        // A drag after a double- or triple-click grows by whole words or lines.
        const std::pair<qint64, qint64> unit = unitAt(absolute, m_unit);
        if (unit.first < m_unitStart.first) {
            m_anchor = m_unitStart.second;
            m_position = unit.first;
        } else {
            m_anchor = m_unitStart.first;
            m_position = std::max(unit.second, m_unitStart.second);
        }
    }
    selectionChanged();
}

qint64 ChatView::caretOrTop() const
{
    if (m_position >= m_store.Origin() && m_position <= m_store.Absolute(m_store.Length()))
        return m_position;
    // No caret: the first character on screen.
    const qint64 top = PositionAt(QPoint(ChatViewLayout::Margin, 0));
    return m_store.Absolute(std::max<qint64>(0, top));
}

qint64 ChatView::stepCharacter(qint64 absolute, int direction, bool word) const
{
    const int line = m_store.LineAt(m_store.FromAbsolute(absolute));
    if (line < 0)
        return absolute;
    const StoredLine &l = m_store.At(line);
    const qsizetype index = std::clamp<qint64>(absolute - l.start, 0, l.text.size());
    // Across a line's break: one step.
    if (direction > 0 && index >= l.text.size())
        return line + 1 < m_store.Count() ? m_store.At(line + 1).start : l.end();
    if (direction < 0 && index <= 0)
        return line > 0 ? m_store.At(line - 1).end() : l.start;
    QTextBoundaryFinder finder(word ? QTextBoundaryFinder::Word : QTextBoundaryFinder::Grapheme, l.text);
    finder.setPosition(index);
    qsizetype to = index;
    for (;;) {
        to = direction > 0 ? finder.toNextBoundary() : finder.toPreviousBoundary();
        if (to < 0) {
            to = direction > 0 ? l.text.size() : 0;
            break;
        }
        // By words: to the end of the next word, or the start of the one before.
        if (!word || (direction > 0 ? finder.boundaryReasons() & QTextBoundaryFinder::EndOfItem
                                    : finder.boundaryReasons() & QTextBoundaryFinder::StartOfItem))
            break;
    }
    return l.start + to;
}

bool ChatView::extendByKey(QKeyEvent *event)
{
    const int key = event->key();
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    switch (key) {
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
        break;
    default:
        return false;
    }
    if (m_store.IsEmpty())
        return true;
    const qint64 caret = caretOrTop();
    const qint64 anchor = hasSelection() ? m_anchor : caret;
    qint64 to = caret;
    const int height = viewport()->height();
    switch (key) {
    case Qt::Key_Left:
    case Qt::Key_Right:
        to = stepCharacter(caret, key == Qt::Key_Right ? 1 : -1, ctrl);
        break;
    case Qt::Key_Home:
    case Qt::Key_End: {
        if (ctrl) {
            to = key == Qt::Key_Home ? m_store.Origin() : m_store.Absolute(m_store.Length());
        } else {
            const std::pair<qint64, qint64> line = unitAt(caret, Unit::Line);
            to = key == Qt::Key_Home ? line.first : line.second;
        }
        break;
    }
    case Qt::Key_Up:
    case Qt::Key_Down: {
        // A row up or down, at the same x.
        const bool down = key == Qt::Key_Down;
        revealPosition(m_store.FromAbsolute(caret), Reveal::Nearest);
        QRect r = CursorRect(m_store.FromAbsolute(caret));
        if (r.isNull())
            break;
        if (down ? r.bottom() + 2 >= height : r.top() - 1 < 0) {
            scrollByRows(down ? 1 : -1);
            r = CursorRect(m_store.FromAbsolute(caret));
            if (r.isNull())
                break;
        }
        const qint64 at = PositionAt(QPoint(r.x(), down ? r.bottom() + 2 : r.top() - 1));
        if (at >= 0)
            to = m_store.Absolute(at);
        // Past the first or last row: to the text's start or end.
        if (to == caret)
            to = down ? m_store.Absolute(m_store.Length()) : m_store.Origin();
        break;
    }
    case Qt::Key_PageUp:
    case Qt::Key_PageDown: {
        // The caret keeps its spot on screen while the page moves.
        const bool down = key == Qt::Key_PageDown;
        revealPosition(m_store.FromAbsolute(caret), Reveal::Nearest);
        const QRect r = CursorRect(m_store.FromAbsolute(caret));
        scrollByPixels((down ? 1 : -1) * std::max<qreal>(1, height - rowHeight()));
        const qint64 at = r.isNull() ? -1 : PositionAt(QPoint(r.x(), r.center().y()));
        if (at >= 0)
            to = m_store.Absolute(at);
        if (to == caret)
            to = down ? m_store.Absolute(m_store.Length()) : m_store.Origin();
        break;
    }
    default:
        break;
    }
    m_anchor = anchor;
    m_position = to;
    revealPosition(m_store.FromAbsolute(to), Reveal::Nearest);
    selectionChanged();
    return true;
}

void ChatView::dragScroll()
{
    if (!m_selecting) {
        m_dragTimer->stop();
        return;
    }
    // The farther past the edge, the faster: the pointer's distance out in
    // pixels per step, at least a few, at most a page.
    const int height = viewport()->height();
    const int out = m_dragPoint.y() < 0 ? m_dragPoint.y() : m_dragPoint.y() - height + 1;
    if (out == 0) {
        m_dragTimer->stop();
        return;
    }
    const qreal step = std::clamp<qreal>(std::abs(out), 4, std::max(4, height));
    scrollByPixels(out < 0 ? -step : step);
    const qint64 at = PositionAt(QPoint(m_dragPoint.x(), std::clamp(m_dragPoint.y(), 0, std::max(0, height - 1))));
    if (at >= 0)
        selectTo(m_store.Absolute(at));
}

void ChatView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    const QPoint point = event->position().toPoint();
    const qint64 at = PositionAt(point);
    const std::optional<std::pair<quint64, QPoint>> armed = std::exchange(m_tripleArmed, std::nullopt);
    if (armed && at >= 0 && event->timestamp() - armed->first <= quint64(QGuiApplication::styleHints()->mouseDoubleClickInterval()) &&
        (point - armed->second).manhattanLength() <= QGuiApplication::styleHints()->startDragDistance()) {
        // A third click: the line.
        m_unit = Unit::Line;
        m_unitStart = unitAt(m_store.Absolute(at), Unit::Line);
        m_anchor = m_unitStart.first;
        m_position = m_unitStart.second;
        m_selecting = true;
        m_press.reset();
        selectionChanged();
        // Told at once: the click's action may open a window that takes
        // the button's release.
        publishSelection();
        event->accept();
        return;
    }
    m_press = point;
    m_selecting = at >= 0;
    m_unit = Unit::Character;
    // Shift+click extends from the caret (the last click or the selection's
    // moving end).
    const bool caret = m_position >= m_store.Origin() && m_position >= 0;
    if ((event->modifiers() & Qt::ShiftModifier) && caret && at >= 0) {
        if (!hasSelection())
            m_anchor = m_position;
        m_position = m_store.Absolute(at);
    } else {
        m_anchor = m_position = at < 0 ? -1 : m_store.Absolute(at);
    }
    selectionChanged();
    event->accept();
}

void ChatView::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint point = event->position().toPoint();
    if (m_selecting && (event->buttons() & Qt::LeftButton)) {
        m_dragPoint = point;
        // Past the top or bottom edge the view scrolls on by itself.
        const bool outside = point.y() < 0 || point.y() >= viewport()->height();
        if (outside && !m_dragTimer) {
            m_dragTimer = new QTimer(this);
            m_dragTimer->setInterval(30);
            connect(m_dragTimer, &QTimer::timeout, this, [this] { dragScroll(); });
        }
        if (outside && !m_dragTimer->isActive())
            m_dragTimer->start();
        else if (!outside && m_dragTimer)
            m_dragTimer->stop();
        const qint64 at = PositionAt(point);
        if (at >= 0)
            selectTo(m_store.Absolute(at));
    } else if (m_urlDetect) {
        // Only when the pointer comes onto a link or leaves it: the window's
        // actions set the hand over nicks and words of their own.
        const bool overLink = !LinkAt(point).isEmpty();
        if (overLink != m_overLink) {
            m_overLink = overLink;
            viewport()->setCursor(overLink ? Qt::PointingHandCursor : Qt::IBeamCursor);
        }
    }
    QAbstractScrollArea::mouseMoveEvent(event);
}

void ChatView::mouseReleaseEvent(QMouseEvent *event)
{
    const bool wasSelecting = std::exchange(m_selecting, false);
    if (m_dragTimer)
        m_dragTimer->stop();
    const std::optional<QPoint> press = std::exchange(m_press, std::nullopt);
    if (event->button() == Qt::LeftButton && wasSelecting && !hasSelection() && press && m_urlDetect) {
        const QString href = LinkAt(event->position().toPoint());
        if (!href.isEmpty() && href == LinkAt(*press))
            OpenLink(href);
    }
    if (wasSelecting)
        publishSelection();
    QAbstractScrollArea::mouseReleaseEvent(event);
}

void ChatView::mouseDoubleClickEvent(QMouseEvent *event)
{
    // The word under the pointer, by the text's word boundaries ("hello,"
    // gives hello, "<alice>" alice); a drag from here grows by words.
    const QPoint point = event->position().toPoint();
    qint64 at = -1;
    if (const std::optional<RowAt> row = rowAt(point)) {
        int display = row->row.xToCursor(row->x);
        if (row->x < row->row.cursorToX(display))
            --display;
        display = std::max(display, row->row.textStart());
        if (display < row->row.textStart() + row->row.textLength())
            at = m_store.At(row->shown->line).start + row->shown->laid->toText(display);
    }
    if (at < 0 && PositionAt(point) >= 0)
        at = m_store.Absolute(PositionAt(point));
    if (at >= 0 && event->button() == Qt::LeftButton) {
        m_unit = Unit::Word;
        m_unitStart = unitAt(at, Unit::Word);
        m_anchor = m_unitStart.first;
        m_position = m_unitStart.second;
        m_selecting = true;
        m_press.reset();
        m_tripleArmed = std::make_pair(event->timestamp(), point);
        selectionChanged();
        publishSelection();
    }
    QAbstractScrollArea::mouseDoubleClickEvent(event);
}
