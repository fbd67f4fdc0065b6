// Find in a chat view: the search over the lines' text and the highlights
// of its matches.

#include "core/ChatView.h"

#include <QScrollBar>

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
        // Into view without touching the selection: the match's line a third
        // down the view unless it is on screen already.
        const qint64 at = matches.at(current).start;
        const QRect r = CursorRect(at);
        const int h = viewport()->height();
        if (r.isNull() || r.top() < 0 || r.bottom() > h) {
            const int line = m_store.LineAt(at);
            const StoredLine &l = m_store.At(line);
            int pieceIndex = 0;
            while (pieceIndex + 1 < l.pieceCount() && m_store.Absolute(at) - l.start >= l.pieceEnd(pieceIndex))
                ++pieceIndex;
            qint64 top = m_store.FirstPiece(line) + pieceIndex;
            // A third of a page above it, as far as there are pieces.
            top = std::max<qint64>(0, top - verticalScrollBar()->pageStep() / 3);
            scrollPieceToTop(top);
        }
    }
    viewport()->update();
}
