/*
 * Lays out pieces of stored lines on demand and keeps a list of piece heights for scrolling.
 * sync() fits that list to the store, taking heights off the front and appending estimates at the
 * back; above() and pieceAtHeight() read the list as it stands, so they need a sync() after the
 * store changes. piece() serves a layout from the cache or builds one, then puts the measured
 * height in place of the estimate. m_first ties list positions to absolute piece numbers, and
 * m_total has to move with each change to the list.
 */
#include "core/ChatViewLayout.h"

#include <QFontMetricsF>
#include <algorithm>
#include <cmath>

#include "core/ChatView.h"
#include "core/Emoticons.h"

namespace {
// Laid-out pieces kept: a few screens' worth.
constexpr int CachedPieces = 200;
} // namespace

// An index inside a picture's text maps to its blank. With a picture at 5 of length 3 and from 0,
// indexes 5 to 7 give 5 and index 8 gives 6. The early break relies on pictures being in text
// order.
qint32 ChatPiece::toDisplay(qint32 textIndex) const
{
    qint32 shift = 0;
    for (const Picture &p : pictures) {
        if (p.text >= textIndex)
            break;
        shift += std::min(p.length, textIndex - p.text) - (textIndex >= p.text + p.length ? 1 : 0);
    }
    return textIndex - from - shift;
}

// A blank maps back to the first character of its picture: in the same example display 5 gives 5,
// and 6 gives 8.
qint32 ChatPiece::toText(qint32 display) const
{
    qint32 shift = 0;
    for (const Picture &p : pictures) {
        if (p.display >= display)
            break;
        shift += p.length - 1;
    }
    return from + display + shift;
}

void ChatViewLayout::dropPieces()
{
    m_pieces.clear();
}

void ChatViewLayout::reset()
{
    m_pieces.clear();
    m_metrics.clear();
    // With the list empty, sync() takes m_first afresh from the store and estimates every piece
    // again.
    m_heights.clear();
    m_total = 0;
    m_heightsChanged = true;
    sync();
}

// The reference points into the hash, so it must not be kept across a later insert.
const ChatViewLayout::FontMetrics &ChatViewLayout::metrics(const StoredLine &line)
{
    auto found = m_metrics.constFind(line.font);
    if (found != m_metrics.constEnd())
        return *found;
    const QFontMetricsF fm(m_view.LineFontOf(m_view.m_store.LineAt(m_view.m_store.FromAbsolute(line.start))));
    return *m_metrics.insert(line.font, FontMetrics{std::max<qreal>(1, fm.averageCharWidth()), fm.height(), fm.lineSpacing()});
}

qreal ChatViewLayout::estimate(const StoredLine &line, int pieceIndex)
{
    const FontMetrics &fm = metrics(line);
    const qsizetype chars = line.pieceEnd(pieceIndex) - line.pieceStart(pieceIndex);
    if (chars == 0)
        return fm.emptyHeight;
    // 100 characters of 7 pixels at a width of 300 make 2.33, so 3 rows.
    const qreal rows = m_view.m_wrap ? std::max<qreal>(1, std::ceil(qreal(chars) * fm.charWidth / m_view.textWidth())) : 1;
    return std::max(rows * fm.rowHeight, fm.emptyHeight);
}

void ChatViewLayout::sync()
{
    const ChatLineStore &store = m_view.m_store;
    if (store.IsEmpty()) {
        m_heights.clear();
        m_total = 0;
        return;
    }
    const qint64 first = store.At(0).piece;
    // With m_first 10, 20 heights and a store that now starts at piece 13, 3 heights go and
    // m_first becomes 13. The clamp covers a store trimmed past everything held.
    const qsizetype gone = qsizetype(std::clamp<qint64>(first - m_first, 0, m_heights.size()));
    for (qsizetype i = 0; i < gone; ++i)
        m_total -= m_heights[i].height;
    m_heights.remove(0, gone);
    m_first += gone;
    if (m_heights.isEmpty()) {
        m_first = first;
        m_total = 0;
    }
    const qint64 end = m_first + qint64(m_heights.size());
    const StoredLine &last = store.At(store.Count() - 1);
    if (end >= last.piece + last.pieceCount())
        return;
    for (int i = store.LineOfPiece(store.PieceFromAbsolute(end)); i < store.Count(); ++i) {
        const StoredLine &l = store.At(i);
        // Only the first line visited can be partly covered: if end is 30 and the line starts at
        // piece 28, its pieces 0 and 1 have heights already and p starts at 2. For later lines the
        // difference is not positive, so p starts at 0.
        for (int p = int(std::max<qint64>(0, end - l.piece)); p < l.pieceCount(); ++p) {
            const qreal h = estimate(l, p);
            m_heights.append(Height{h, false});
            m_total += h;
        }
    }
}

qreal ChatViewLayout::above(qint64 piece) const
{
    piece = std::clamp<qint64>(piece, 0, qint64(m_heights.size()));
    // From the nearer end: a place near the bottom is the common case.
    qreal sum = 0;
    if (piece <= qint64(m_heights.size()) / 2) {
        for (qint64 i = 0; i < piece; ++i)
            sum += m_heights[qsizetype(i)].height;
        return sum;
    }
    for (qint64 i = piece; i < qint64(m_heights.size()); ++i)
        sum += m_heights[qsizetype(i)].height;
    // Rounding in the running total could leave a result just below zero.
    return std::max<qreal>(0, m_total - sum);
}

qint64 ChatViewLayout::pieceAtHeight(qreal y, qreal *within) const
{
    qreal top = 0;
    for (qsizetype i = 0; i < m_heights.size(); ++i) {
        // The last piece takes any y below it, so `within` can exceed that piece's height; a
        // negative y gives piece 0 and 0.
        if (y < top + m_heights[i].height || i + 1 == m_heights.size()) {
            *within = std::max<qreal>(0, y - top);
            return i;
        }
        top += m_heights[i].height;
    }
    *within = 0;
    return 0;
}

std::shared_ptr<ChatPiece> ChatViewLayout::piece(int line, int pieceIndex)
{
    const ChatLineStore &store = m_view.m_store;
    // Keyed by serial, not by index: indexes shift when old lines are trimmed, and the cached
    // piece must stay with its line.
    const QPair<qint64, int> key(store.FirstSerial() + line, pieceIndex);
    auto found = m_pieces.constFind(key);
    if (found != m_pieces.constEnd()) {
        (*found)->used = ++m_useClock;
        return *found;
    }
    if (m_pieces.size() >= CachedPieces) {
        // The least used half goes.
        QList<quint64> uses;
        uses.reserve(m_pieces.size());
        for (const auto &p : std::as_const(m_pieces))
            uses.append(p->used);
        std::nth_element(uses.begin(), uses.begin() + uses.size() / 2, uses.end());
        const quint64 median = uses[uses.size() / 2];
        // Use stamps are distinct, so at 200 pieces 101 go and 99 stay. A caller still holding a
        // dropped piece keeps it alive through its shared pointer.
        for (auto it = m_pieces.begin(); it != m_pieces.end();)
            it = (*it)->used <= median ? m_pieces.erase(it) : std::next(it);
    }
    ++m_layoutCount;
    const StoredLine &l = store.At(line);
    auto laid = std::make_shared<ChatPiece>();
    laid->from = l.pieceStart(pieceIndex);
    laid->to = l.pieceEnd(pieceIndex);
    laid->used = ++m_useClock;
    const QFont base = m_view.LineFontOf(line);
    const EmoticonList &list = emoticons();
    const bool picturesValid = list.Serial() == l.pictureSerial;
    QString display;
    display.reserve(laid->to - laid->from);
    QList<QTextLayout::FormatRange> formats;
    for (const StoredRun &r : l.runs) {
        const qint32 s = std::max(r.start, laid->from);
        const qint32 e = std::min(r.start + r.length, laid->to);
        if (s >= e)
            continue;
        QTextCharFormat f = m_view.runFormat(r);
        const qsizetype at = display.size();
        // A picture index counts only for the emoticon list it was made with; otherwise the run
        // shows as its text. So does the rest of a run that began in an earlier piece.
        if (r.has(StoredRun::Picture) && picturesValid && r.picture >= 0 && r.picture < list.Count() && s == r.start) {
            // One blank as wide as the picture holds its place.
            const QImage pixmap = list.At(r.picture).picture;
            QFont blank = base;
            const qreal space = QFontMetricsF(base).horizontalAdvance(QLatin1Char(' '));
            // Letter spacing is added to the blank's own advance: a picture 20 wide and a space of
            // 4 need 16.
            blank.setLetterSpacing(QFont::AbsoluteSpacing, std::max<qreal>(0, pixmap.width() - space));
            f.setFont(blank, QTextCharFormat::FontPropertiesSpecifiedOnly);
            f.setFontUnderline(false);
            laid->pictures.append(ChatPiece::Picture{qint32(at), r.start, r.length, pixmap});
            display += QLatin1Char(' ');
            formats.append(QTextLayout::FormatRange{int(at), 1, f});
            continue;
        }
        display += QStringView(l.text).mid(s, e - s);
        formats.append(QTextLayout::FormatRange{int(at), int(e - s), f});
    }
    if (l.runs.isEmpty())
        display = l.text.mid(laid->from, laid->to - laid->from);
    QTextLayout &layout = laid->layout;
    layout.setText(display);
    layout.setFont(base);
    layout.setFormats(formats);
    QTextOption option;
    option.setWrapMode(m_view.m_wrap ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.setCacheEnabled(true);
    const qreal width = m_view.textWidth();
    qreal y = 0;
    layout.beginLayout();
    for (;;) {
        QTextLine row = layout.createLine();
        if (!row.isValid())
            break;
        // The width must be set first: it decides how much text the row takes, and so its height
        // and the pictures on it.
        row.setLineWidth(width);
        row.setPosition(QPointF(0, y));
        qreal height = row.height();
        for (const ChatPiece::Picture &p : laid->pictures)
            if (p.display >= row.textStart() && p.display < row.textStart() + row.textLength())
                height = std::max<qreal>(height, p.pixmap.height() / std::max<qreal>(1, p.pixmap.devicePixelRatio()));
        // A row of 16 with a picture of 24 moves down by 4, and the next row starts 24 below this
        // one's top.
        if (height > row.height())
            row.setPosition(QPointF(0, y + (height - row.height()) / 2));
        y += height;
    }
    layout.endLayout();
    laid->height = std::max<qreal>(y, QFontMetricsF(base).lineSpacing());
    // Rows as laid out may stand a fraction of a pixel off the font's
    // height: later estimates take the laid-out one.
    if (laid->pictures.isEmpty() && layout.lineCount() > 0) {
        // Makes sure the entry exists: operator[] alone would insert one with zero widths and
        // heights, which metrics() would then return as found.
        metrics(l);
        m_metrics[l.font].rowHeight = layout.lineAt(0).height();
    }

    // The piece's height is known now.
    const qint64 index = l.piece + pieceIndex - m_first;
    if (index >= qint64(m_heights.size()))
        sync();
    if (index >= 0 && index < qint64(m_heights.size())) {
        Height &h = m_heights[qsizetype(index)];
        // An estimate that proves right is only marked exact; the changed flag is raised just for
        // a different size.
        if (!h.exact || h.height != laid->height) {
            if (h.height != laid->height)
                m_heightsChanged = true;
            // The total moves by the difference: 45 estimated and 48 laid out add 3.
            m_total += laid->height - h.height;
            h = Height{laid->height, true};
        }
    }
    return *m_pieces.insert(key, std::move(laid));
}
