#pragma once
// How a chat view lays out its lines: each piece of a line (a long line has
// several) is laid out at the view's width only when it is drawn or
// measured, and kept among the recently used. Every piece also has a height:
// the laid-out one, or an estimate from its characters and its font for a
// piece never laid out, so the view can scroll by pixels over a history it
// never laid out whole. Private to the chat view.

#include <QHash>
#include <QImage>
#include <QList>
#include <QTextLayout>
#include <utility>
#include <memory>

class ChatView;
struct StoredLine;

// A piece of a line as drawn: its layout at the view's width. Pictures stand
// in the layout as one wide blank each; `pictures` maps them back to the text.
struct ChatPiece {
    struct Picture {
        qint32 display = 0; // index in the layout's text
        qint32 text = 0;    // index in the line's text
        qint32 length = 0;  // characters of the line it stands for
        QImage pixmap;
    };
    QTextLayout layout;
    QList<Picture> pictures;
    qint32 from = 0; // the piece's range of its line's text
    qint32 to = 0;
    qreal height = 0;
    mutable quint64 used = 0;

    qint32 toDisplay(qint32 textIndex) const;
    qint32 toText(qint32 display) const;
};

class ChatViewLayout {
public:
    // Room around the text, as a text box leaves it.
    static constexpr int Margin = 4;

    explicit ChatViewLayout(const ChatView &view) : m_view(view) {}

    // The laid-out piece of a line (from the cache, or laid out now); its
    // height becomes exact.
    std::shared_ptr<ChatPiece> piece(int line, int pieceIndex);
    // Drops the laid-out pieces; their heights stay (same width, same fonts).
    void dropPieces();
    // Drops the pieces and every height: the width or the fonts changed.
    void reset();
    // Follows the store: heights of trimmed pieces go, new ones are estimated.
    void sync();

    // Heights by piece number relative to the store's first piece (after
    // sync): the pieces' heights added up, and those above a piece.
    qreal total() const { return m_total; }
    qreal above(qint64 piece) const;
    // The piece at a height of the pieces (clamped), and how far into it.
    qint64 pieceAtHeight(qreal y, qreal *within) const;
    // An estimate became a laid-out height of another size since asked.
    bool takeHeightsChanged() { return std::exchange(m_heightsChanged, false); }

    qint64 layoutCount() const { return m_layoutCount; }

private:
    struct Height {
        qreal height = 0;
        bool exact = false;
    };
    struct FontMetrics {
        qreal charWidth = 0;
        qreal rowHeight = 0;
        qreal emptyHeight = 0;
    };
    qreal estimate(const StoredLine &line, int pieceIndex);
    const FontMetrics &metrics(const StoredLine &line);

    const ChatView &m_view;
    QHash<QPair<qint64, int>, std::shared_ptr<ChatPiece>> m_pieces;
    quint64 m_useClock = 0;
    qint64 m_layoutCount = 0;
    // Heights of the pieces from absolute piece m_first on (a list: a view
    // with no lines holds no memory for them).
    QList<Height> m_heights;
    qint64 m_first = 0;
    qreal m_total = 0;
    bool m_heightsChanged = false;
    QHash<quint16, FontMetrics> m_metrics;
};

#include "core/ChatView.h"

// A piece on screen: its line (index of the store now), its number among
// the line's pieces and among every piece (absolute), and its top.
struct ChatView::Shown {
    int line = 0;
    int piece = 0;
    qint64 absolute = 0;
    qreal top = 0;
    std::shared_ptr<ChatPiece> laid;
};

// A laid-out row under a point of the viewport.
struct ChatView::RowAt {
    const Shown *shown = nullptr;
    QTextLine row;
    bool lastRow = false;
    qreal x = 0;
};
