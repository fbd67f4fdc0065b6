/*
 * Presents the chat view to assistive technology as one read-only text, and tells it what text
 * came and went. Queries read the view's line store and layout directly, in offsets from the first
 * character still held, while the view's own bookkeeping uses absolute positions that trimming
 * does not shift. For changes, removingText collects told text as it is dropped, textArrived
 * queues one report per turn of the event loop, and tellAccessibleText sends the removal and then
 * the insertion.
 */
#include "core/ChatViewAccessible.h"

#include <QAccessible>
#include <QTimer>
#include <algorithm>

#include "core/ChatViewLayout.h"

namespace {
QAccessibleInterface *chatViewAccessibleFactory(const QString &className, QObject *object)
{
    // Qt asks again with each base class name, so a subclass of ChatView gets this interface too;
    // null leaves the object to other factories.
    if (className == QLatin1String("ChatView"))
        if (auto *view = qobject_cast<ChatView *>(object))
            return new ChatViewAccessible(view);
    return nullptr;
}
} // namespace

void InstallChatViewAccessibility()
{
    static bool installed = false;
    if (std::exchange(installed, true))
        return;
    QAccessible::installFactory(chatViewAccessibleFactory);
}

ChatViewAccessible::ChatViewAccessible(ChatView *view) : QAccessibleWidget(view, QAccessible::EditableText) {}

ChatView *ChatViewAccessible::view() const
{
    return static_cast<ChatView *>(widget());
}

void *ChatViewAccessible::interface_cast(QAccessible::InterfaceType type)
{
    // The cast to the text base matters: the result travels as a void pointer, and that base may
    // lie at another address than this.
    if (type == QAccessible::TextInterface)
        return static_cast<QAccessibleTextInterface *>(this);
    return QAccessibleWidget::interface_cast(type);
}

QString ChatViewAccessible::text(QAccessible::Text which) const
{
    if (which != QAccessible::Name)
        return QAccessibleWidget::text(which);
    // The window's name: a channel's, a query's, the console's.
    if (!view()->accessibleName().isEmpty())
        return view()->accessibleName();
    ChildWindow *host = view()->Host();
    const auto *window = host ? qobject_cast<const QWidget *>(host->Object()) : nullptr;
    if (!window)
        window = view()->window();
    return window ? window->windowTitle() : QString();
}

QAccessible::State ChatViewAccessible::state() const
{
    QAccessible::State s = QAccessibleWidget::state();
    s.readOnly = true;
    s.multiLine = true;
    s.selectableText = true;
    s.focusable = true;
    return s;
}

void ChatViewAccessible::selection(int selectionIndex, int *startOffset, int *endOffset) const
{
    *startOffset = *endOffset = 0;
    if (selectionIndex != 0 || !view()->hasSelection())
        return;
    *startOffset = int(view()->SelectionStart());
    *endOffset = int(view()->SelectionEnd());
}

int ChatViewAccessible::selectionCount() const
{
    return view()->hasSelection() ? 1 : 0;
}

void ChatViewAccessible::addSelection(int startOffset, int endOffset)
{
    // The view holds a single selection, so adding one replaces what was selected.
    view()->setSelection(startOffset, endOffset);
}

void ChatViewAccessible::removeSelection(int selectionIndex)
{
    if (selectionIndex == 0)
        view()->clearSelection();
}

void ChatViewAccessible::setSelection(int selectionIndex, int startOffset, int endOffset)
{
    if (selectionIndex == 0)
        view()->setSelection(startOffset, endOffset);
}

int ChatViewAccessible::cursorPosition() const
{
    const ChatView *v = view();
    // Covers both no caret (-1) and a caret whose text was trimmed away.
    if (v->m_position < v->m_store.Origin())
        return 0;
    return int(std::clamp<qint64>(v->m_store.FromAbsolute(v->m_position), 0, v->m_store.Length()));
}

void ChatViewAccessible::setCursorPosition(int position)
{
    // Equal ends make a caret, so this also drops any selection.
    view()->setSelection(position, position);
}

QString ChatViewAccessible::text(int startOffset, int endOffset) const
{
    const qint64 length = view()->m_store.Length();
    const qint64 from = std::clamp<qint64>(startOffset, 0, length);
    // A negative end means the end of the text; an end before the start gives an empty string, as
    // 10 to 4 becomes 10 to 10.
    const qint64 to = endOffset < 0 ? length : std::clamp<qint64>(endOffset, from, length);
    return view()->m_store.TextBetween(from, to);
}

int ChatViewAccessible::characterCount() const
{
    return int(view()->m_store.Length());
}

QRect ChatViewAccessible::characterRect(int offset) const
{
    const ChatView *v = view();
    const QRect at = v->CursorRect(offset);
    if (at.isNull())
        return QRect();
    // As wide as the way to the next character on the same row.
    const QRect next = v->CursorRect(offset + 1);
    // With carets at x 40 and 48 the width is 8; at a row's end, where the next caret is on
    // another row or off screen, it is 1.
    const int width = !next.isNull() && next.top() == at.top() && next.x() > at.x() ? next.x() - at.x() : 1;
    return QRect(v->viewport()->mapToGlobal(at.topLeft()), QSize(width, at.height()));
}

int ChatViewAccessible::offsetAtPoint(const QPoint &point) const
{
    const ChatView *v = view();
    return int(v->PositionAt(v->viewport()->mapFromGlobal(point)));
}

void ChatViewAccessible::scrollToSubstring(int startIndex, int)
{
    view()->revealPosition(startIndex, ChatView::Reveal::Nearest);
}

QString ChatViewAccessible::attributes(int offset, int *startOffset, int *endOffset) const
{
    *startOffset = std::max(0, offset);
    *endOffset = std::max(*startOffset, characterCount());
    return QString();
}

void ChatView::removingText(const std::function<void()> &change)
{
    if (!QAccessible::isActive()) {
        change();
        return;
    }
    // What of the text was told and is about to go; the rest was never told.
    const qint64 origin = m_store.Origin();
    // Must be copied before the change runs, since the store no longer has the text afterwards.
    const QString told = m_store.TextBetween(0, std::clamp<qint64>(m_toldEnd - origin, 0, m_store.Length()));
    change();
    // With origin 100 and text told up to 150, a trim to 130 adds 30 characters to the removal; a
    // trim to 160 adds only the 50 that were told.
    const qint64 gone = m_store.Origin() - origin;
    if (gone > 0)
        m_removedUntold += told.left(qsizetype(std::min<qint64>(gone, told.size())));
}

void ChatView::textArrived()
{
    if (!QAccessible::isActive()) {
        // With nobody listening, the text counts as told, so a reader started later hears only
        // what comes after.
        m_toldEnd = m_store.Absolute(m_store.Length());
        m_removedUntold.clear();
        return;
    }
    if (std::exchange(m_tellPending, true))
        return;
    // Queued on the view, so the call is dropped if the view is destroyed first.
    QMetaObject::invokeMethod(this, [this] { tellAccessibleText(); }, Qt::QueuedConnection);
}

void ChatView::tellAccessibleText()
{
    m_tellPending = false;
    // The removal goes first because the insertion's offset counts in the text that remains after
    // it.
    if (!m_removedUntold.isEmpty()) {
        QAccessibleTextRemoveEvent removed(this, 0, std::exchange(m_removedUntold, QString()));
        QAccessible::updateAccessibility(&removed);
    }
    const qint64 end = m_store.Absolute(m_store.Length());
    // Text that came and was trimmed before this report is skipped: it appears in neither event.
    const qint64 from = std::max(m_toldEnd, m_store.Origin());
    m_toldEnd = end;
    if (end > from) {
        QAccessibleTextInsertEvent inserted(this, int(m_store.FromAbsolute(from)),
                                            m_store.TextBetween(m_store.FromAbsolute(from), m_store.FromAbsolute(end)));
        QAccessible::updateAccessibility(&inserted);
    }
}
