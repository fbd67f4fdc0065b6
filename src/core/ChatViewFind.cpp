// Find in a chat view: the search over the lines' text and the highlights
// of its matches.

#include "core/ChatView.h"

#include <algorithm>

QList<FindMatch> ChatView::FindAll(const QString &needle, Qt::CaseSensitivity cs) const
{
    QList<FindMatch> found;
    for (const auto &[start, length] : m_store.Find(needle, cs))
        found.append(FindMatch{start, length});
    return found;
}

QList<FindMatch> ChatView::FindMatches() const
{
    // Kept absolute, so they follow the text as old lines leave the top;
    // those whose text went are gone.
    QList<FindMatch> out;
    for (const FindMatch &m : m_findMatches)
        if (m_store.FromAbsolute(m.start) >= 0)
            out.append(FindMatch{m_store.FromAbsolute(m.start), m.length});
    return out;
}

void ChatView::ShowFindMatches(const QList<FindMatch> &matches, int current)
{
    const bool valid = current >= 0 && current < matches.size() && matches.at(current).start >= 0 &&
                       matches.at(current).start + matches.at(current).length <= TextLength();
    m_findHolds = valid;
    m_findMatches.clear();
    for (const FindMatch &m : matches)
        m_findMatches.append(FindMatch{m_store.Absolute(m.start), m.length});
    m_findCurrent = valid ? current : -1;
    if (valid) {
        // Into view without touching the selection: centred on the match's
        // row, in whatever piece of its line it stands, unless it is on
        // screen already.
        const qint64 at = matches.at(current).start;
        const QRect r = CursorRect(at);
        // A widget over the view's top (the find bar itself) hides the rows
        // under it.
        int covered = 0;
        const QRect area = viewport()->geometry();
        for (const QWidget *child : findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
            if (child != viewport() && child->isVisible() && child->geometry().intersects(area))
                covered = std::max(covered, child->geometry().bottom() + 1 - area.top());
        if (r.isNull() || r.top() < covered || r.bottom() >= viewport()->height())
            revealPosition(at, Reveal::Centre);
    }
    viewport()->update();
}
