// Find in a chat view: the search over the document's text and the
// highlights of its matches.

#include "core/ChatView.h"

#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <algorithm>

namespace {

QTextCharFormat matchFormat(bool current)
{
    QTextCharFormat f;
    f.setBackground(current ? QColor(255, 140, 0) : QColor(255, 255, 0));
    f.setForeground(QColor(Qt::black));
    return f;
}

// The matches a view shows. Only those on screen become extra selections,
// so a needle found thousands of times costs what the screen holds; they
// are picked again when the view scrolls. The positions follow the text
// as lines come below and old lines leave the top.
class FindHighlights : public QObject {
public:
    explicit FindHighlights(ChatView *view) : QObject(view), m_view(view)
    {
        setObjectName(QStringLiteral("findHighlights"));
        connect(view->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { update(); });
        connect(view->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this] { update(); });
        connect(view->document(), &QTextDocument::contentsChange, this, &FindHighlights::changed);
    }

    static FindHighlights *of(ChatView *view, bool make)
    {
        auto *found = view->findChild<FindHighlights *>(QStringLiteral("findHighlights"), Qt::FindDirectChildrenOnly);
        return found || !make ? found : new FindHighlights(view);
    }

    void set(const QList<FindMatch> &matches, int current)
    {
        m_matches = matches;
        m_current = current;
        update();
    }

    void update()
    {
        if (m_matches.isEmpty()) {
            if (!m_view->extraSelections().isEmpty())
                m_view->setExtraSelections({});
            return;
        }
        const QRect area = m_view->viewport()->rect();
        const qsizetype first = m_view->cursorForPosition(area.topLeft()).block().position();
        const QTextBlock lastBlock = m_view->cursorForPosition(area.bottomRight()).block();
        const qsizetype last = lastBlock.position() + lastBlock.length();
        const qsizetype end = m_view->TextLength();
        auto from = std::lower_bound(m_matches.cbegin(), m_matches.cend(), first,
                                     [](const FindMatch &m, qsizetype at) { return m.start + m.length <= at; });
        QList<QTextEdit::ExtraSelection> selections;
        const QTextCharFormat plain = matchFormat(false), chosen = matchFormat(true);
        for (auto it = from; it != m_matches.cend() && it->start <= last; ++it) {
            if (it->start < 0 || it->length <= 0 || it->start + it->length > end)
                continue;
            QTextCursor c(m_view->document());
            c.setPosition(int(it->start));
            c.setPosition(int(it->start + it->length), QTextCursor::KeepAnchor);
            selections.append(QTextEdit::ExtraSelection{c, it - m_matches.cbegin() == m_current ? chosen : plain});
        }
        m_view->setExtraSelections(selections);
    }

private:
    void changed(int position, int removed, int added)
    {
        if (m_matches.isEmpty() || position >= m_matches.last().start + m_matches.last().length)
            return; // lines added below the last match
        QList<FindMatch> kept;
        kept.reserve(m_matches.size());
        int current = -1;
        for (qsizetype i = 0; i < m_matches.size(); ++i) {
            FindMatch m = m_matches.at(i);
            if (m.start + m.length <= position) {
                // before the change
            } else if (m.start >= position + removed) {
                m.start += added - removed;
            } else {
                continue; // its text went
            }
            if (i == m_current)
                current = int(kept.size());
            kept.append(m);
        }
        m_matches = std::move(kept);
        m_current = current;
    }

    ChatView *m_view;
    QList<FindMatch> m_matches;
    int m_current = -1;
};

} // namespace

QList<FindMatch> ChatView::FindAll(const QString &needle, Qt::CaseSensitivity cs) const
{
    QList<FindMatch> found;
    if (needle.isEmpty())
        return found;
    // The raw text holds one character per document position (a paragraph
    // break or a picture included), so its indices are the view's positions.
    const QString text = document()->toRawText();
    for (qsizetype at = text.indexOf(needle, 0, cs); at >= 0; at = text.indexOf(needle, at + 1, cs))
        found.append(FindMatch{at, needle.size()});
    return found;
}

void ChatView::ShowFindMatches(const QList<FindMatch> &matches, int current)
{
    LayOutBatch();
    const bool valid = current >= 0 && current < matches.size() && matches.at(current).start >= 0 &&
                       matches.at(current).start + matches.at(current).length <= TextLength();
    m_findHolds = valid;
    FindHighlights *shown = FindHighlights::of(this, !matches.isEmpty());
    if (valid) {
        // Into view without moving the caret: the user's selection stays.
        QTextCursor at(document());
        at.setPosition(int(matches.at(current).start));
        const QRect r = cursorRect(at);
        const int h = viewport()->height();
        if (r.top() < 0 || r.bottom() > h) {
            QScrollBar *bar = verticalScrollBar();
            bar->setValue(bar->value() + r.top() - h / 3);
        }
    }
    if (shown)
        shown->set(matches, valid ? current : -1);
}
