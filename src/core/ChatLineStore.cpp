/*
 * Keeps the lines of a chat view as runs of text with colours, links and pictures, and answers
 * questions by text position. make turns a parsed line into a stored one, Append and
 * ReplaceWithFirst give it its place, and Trim and Clear remove lines. Starts and piece numbers
 * are stored as absolute, rising values, and m_origin and m_pieceOrigin mark where the present
 * text begins; so a trim at the front need not renumber the rest. Positions going in and out are
 * relative to those origins.
 */
#include "core/ChatLineStore.h"

#include <algorithm>
#include <array>

#include "core/ChatText.h"
#include "core/Palette.h"

namespace {

// The slots chat text is drawn in: events and messages, nick colours and the
// boxes' backgrounds (reversed text takes those).
bool isChatTextSlot(int s)
{
    return s <= 27 || s == 33 || s == 36 || (s >= 41 && s <= 50) || s >= 56;
}

} // namespace

quint64 ChatLineStore::SlotsHolding(int index, const ColorSlotArray &colorSlots)
{
    // Bit s stands for slot s, so an index held by slots 2 and 5 gives 0x24. The mask is stored
    // with a run so that ColorNow can follow those slots when their colours change.
    quint64 mask = 0;
    for (int s = 0; s < ColorSlotCount; ++s)
        if (isChatTextSlot(s) && colorSlots[size_t(s)] == index)
            mask |= quint64(1) << s;
    return mask;
}

int ChatLineStore::ColorNow(quint64 slotMask, int index, const ColorSlotArray &now)
{
    if (!slotMask)
        return index;
    // The slots in the mask vote with the colour they hold now: if three of them hold 3, 9 and 9,
    // the result is 9. Values outside 0 to 31 have no vote, and with no votes the old index stays.
    std::array<int, 32> votes{};
    int bestVotes = 0;
    const auto held = [&](int s) {
        const int v = slotMask & (quint64(1) << s) ? now[size_t(s)] : -1;
        return v >= 0 && v <= 31 ? v : -1;
    };
    for (int s = 0; s < ColorSlotCount; ++s)
        if (const int v = held(s); v >= 0)
            bestVotes = std::max(bestVotes, ++votes[size_t(v)]);
    // A tie goes to the colour of the lowest slot among those with the most.
    for (int s = 0; s < ColorSlotCount; ++s)
        if (const int v = held(s); v >= 0 && votes[size_t(v)] == bestVotes)
            return v;
    return index;
}

QList<qint32> ChatLineStore::PieceStarts(const QString &text)
{
    QList<qint32> starts;
    qsizetype from = 0;
    while (text.size() - from > MaxPieceChars) {
        // The list holds the starts of the pieces after the first. If MaxPieceChars were 100, a
        // text of 250 with its only blank at 90 would give 91 and 191: the blank stays at the end
        // of its piece. Without a blank the cut moves back by one where it would split a surrogate
        // pair.
        qsizetype cut = from + MaxPieceChars;
        // A blank counts only in the piece's last quarter: looked for there
        // alone, a long word costs each piece a quarter, not the whole line
        // before it.
        const qsizetype lowest = cut - MaxPieceChars / 4;
        const qsizetype blank = QStringView(text).sliced(lowest, cut - lowest).lastIndexOf(u' ');
        if (blank >= 0)
            cut = lowest + blank + 1;
        else if (text[cut - 1].isHighSurrogate())
            --cut;
        starts.append(qint32(cut));
        from = cut;
    }
    return starts;
}

quint16 ChatLineStore::fontId(const LineFont &font)
{
    if (font.family.isEmpty())
        return 0;
    const qsizetype found = m_fonts.indexOf(font);
    if (found >= 0)
        return quint16(found);
    // Fonts come from code-4 segments: a flood of odd ones must not grow
    // the table for ever, so it starts again once it is large and unused.
    if (m_fonts.size() >= 0xFFFF) {
        // Lines hold indexes into this table, so it cannot be emptied while one of them uses a
        // font. The new font then gets 0, the same as no font of its own.
        bool used = false;
        for (const StoredLine &l : m_lines)
            used = used || l.font != 0;
        if (used)
            return 0;
        m_fonts.resize(1);
    }
    m_fonts.append(font);
    return quint16(m_fonts.size() - 1);
}

StoredLine ChatLineStore::make(const ChatLine &line, const Options &options)
{
    StoredLine out;
    out.text = line.text;
    out.flags = options.flags;
    out.font = fontId(options.font);
    out.pictureSerial = options.pictureSerial;
    if (out.text.size() > MaxPieceChars)
        out.pieces = PieceStarts(out.text);
    const QColor lineBackground = PaletteQColor(options.background);
    const auto stored = [&](const ChatRun &run, qsizetype from, qsizetype to, quint8 extra, int picture) {
        StoredRun r;
        r.start = qint32(from);
        r.length = qint32(to - from);
        r.fg = qint8(run.fg);
        r.bg = qint8(run.bg);
        r.fgSlots = SlotsHolding(run.fg, options.written);
        r.flags = quint8((run.bold ? StoredRun::Bold : 0) | (run.underline ? StoredRun::Underline : 0) | extra);
        // Text on its line's colour leaves the line (or the box) to paint it.
        if (PaletteQColor(run.bg) != lineBackground) {
            r.flags |= StoredRun::OwnBackground;
            r.bgSlots = SlotsHolding(run.bg, options.written);
        }
        r.picture = qint16(picture);
        out.runs.append(r);
    };
    // Both cursors only move forward across the runs, so runs, links and pictures must come in
    // text order.
    qsizetype link = 0;
    qsizetype picture = 0;
    for (const ChatRun &run : line.runs) {
        qsizetype at = run.start;
        const qsizetype end = run.start + run.length;
        // Each pass stores one stretch that is wholly picture, link or plain text. A run 0 to 20
        // with a picture at 5 of length 2 and a link from 10 to 15 is stored as 0-5, 5-7, 7-10,
        // 10-15 and 15-20.
        while (at < end) {
            while (picture < line.pictures.size() && line.pictures[picture].start < at)
                ++picture;
            while (link < line.links.size() && line.links[link].start + line.links[link].length <= at)
                ++link;
            if (picture < line.pictures.size() && line.pictures[picture].start == at) {
                const ChatPicture &p = line.pictures[picture];
                stored(run, at, at + p.length, StoredRun::Picture, p.index);
                at += p.length;
                continue;
            }
            qsizetype stop = end;
            if (picture < line.pictures.size())
                stop = std::min(stop, line.pictures[picture].start);
            const bool inLink = link < line.links.size() && line.links[link].start <= at;
            if (inLink)
                stop = std::min(stop, line.links[link].start + line.links[link].length);
            else if (link < line.links.size())
                stop = std::min(stop, line.links[link].start);
            stored(run, at, stop, inLink ? StoredRun::Link : 0, -1);
            at = stop;
        }
    }
    return out;
}

void ChatLineStore::Append(const ChatLine &line, const Options &options)
{
    StoredLine l = make(line, options);
    // The 1 is the line break before the line, the first line included: from origin 0, "abc"
    // starts at 1 and the next line at 5.
    l.start = (m_lines.empty() ? m_origin : m_lines.back().end()) + 1;
    l.piece = m_lines.empty() ? m_pieceOrigin : m_lines.back().piece + m_lines.back().pieceCount();
    m_lines.push_back(std::move(l));
}

void ChatLineStore::ReplaceWithFirst(const ChatLine &line, const Options &options)
{
    // Clear has to come before make, since it cuts the font table back and would leave the new
    // line with an index that no longer exists.
    Clear();
    StoredLine l = make(line, options);
    l.flags |= StoredLine::FirstInPlace;
    // This line has no break before it, so it starts on the origin itself.
    l.start = m_origin;
    l.piece = m_pieceOrigin;
    m_lines.push_back(std::move(l));
}

void ChatLineStore::Clear()
{
    if (!m_lines.empty()) {
        // The origins move past the removed lines, so absolute positions and piece numbers are not
        // given out twice.
        m_origin = m_lines.back().end() + 1;
        m_pieceOrigin = m_lines.back().piece + m_lines.back().pieceCount();
    }
    m_firstSerial += qint64(m_lines.size());
    m_lines.clear();
    m_fonts.resize(1);
}

int ChatLineStore::Trim(qsizetype limit)
{
    const qint64 length = Length();
    if (length <= limit || m_lines.size() < 2)
        return 0;
    // For a length of 1000 the cut is at 750, well below a limit of, say, 900, so that trimming is
    // not needed again at the next line.
    const qint64 cut = qRound64(0.75 * double(length));
    // The first line that starts in the newest quarter, else the newest.
    size_t keep = 0;
    {
        size_t lo = 0, hi = m_lines.size();
        while (lo < hi) {
            const size_t mid = (lo + hi) / 2;
            if (m_lines[mid].start - m_origin < cut)
                lo = mid + 1;
            else
                hi = mid;
        }
        keep = std::min(lo, m_lines.size() - 1);
    }
    if (keep == 0)
        return 0;
    // The origin goes one before the kept line, which puts its break at position 0, as for a first
    // line added by Append. A start of 751 becomes 1.
    m_origin = m_lines[keep].start - 1;
    m_pieceOrigin = m_lines[keep].piece;
    m_lines.erase(m_lines.begin(), m_lines.begin() + qsizetype(keep));
    m_firstSerial += qint64(keep);
    return int(keep);
}

int ChatLineStore::LineOfPiece(qint64 piece) const
{
    if (m_lines.empty())
        return -1;
    const qint64 absolute = piece + m_pieceOrigin;
    size_t lo = 0, hi = m_lines.size();
    while (lo < hi) {
        const size_t mid = (lo + hi) / 2;
        if (m_lines[mid].piece <= absolute)
            lo = mid + 1;
        else
            hi = mid;
    }
    return int(lo == 0 ? 0 : lo - 1);
}

int ChatLineStore::LineAt(qint64 position) const
{
    if (m_lines.empty())
        return -1;
    const qint64 absolute = position + m_origin;
    // The last line starting at or before the position: a break belongs to
    // the line before it (the first break to the first line).
    size_t lo = 0, hi = m_lines.size();
    while (lo < hi) {
        const size_t mid = (lo + hi) / 2;
        if (m_lines[mid].start <= absolute)
            lo = mid + 1;
        else
            hi = mid;
    }
    return int(lo == 0 ? 0 : lo - 1);
}

QString ChatLineStore::PlainText() const
{
    QString out;
    qsizetype size = 0;
    for (const StoredLine &l : m_lines)
        size += l.text.size() + 1;
    out.reserve(size);
    for (const StoredLine &l : m_lines) {
        // Breaks are added just where positions count one, so a relative position is also an index
        // into this text.
        if (!(l.flags & StoredLine::FirstInPlace))
            out += QLatin1Char('\n');
        out += l.text;
    }
    return out;
}

QString ChatLineStore::TextBetween(qint64 from, qint64 to) const
{
    QString out;
    if (to <= from || m_lines.empty())
        return out;
    // The range leaves out its end. With "abc" at 1 and "de" at 5, the text from 3 to 6 is "c", a
    // break and "d".
    const qint64 a = from + m_origin, b = to + m_origin;
    for (int i = LineAt(from); i >= 0 && i < Count(); ++i) {
        const StoredLine &l = At(i);
        const qint64 breakAt = l.start - 1;
        if (breakAt >= b)
            break;
        if (!(l.flags & StoredLine::FirstInPlace) && breakAt >= a)
            out += QLatin1Char('\n');
        const qint64 s = std::max(a, l.start), e = std::min(b, l.end());
        if (s < e)
            out += QStringView(l.text).mid(s - l.start, e - s);
    }
    return out;
}

QList<std::pair<qint64, qint64>> ChatLineStore::Find(const QString &needle, Qt::CaseSensitivity cs) const
{
    QList<std::pair<qint64, qint64>> found;
    if (needle.isEmpty())
        return found;
    // Each line is searched by itself, so a match does not run across two lines. The search goes
    // on one character after a hit, so matches may overlap: "aa" is found twice in "aaa".
    for (const StoredLine &l : m_lines)
        for (qsizetype at = l.text.indexOf(needle, 0, cs); at >= 0; at = l.text.indexOf(needle, at + 1, cs))
            found.append({l.start - m_origin + at, needle.size()});
    return found;
}

QString ChatLineStore::LinkTextAt(int line, qint32 index) const
{
    if (line < 0 || line >= Count())
        return QString();
    const StoredLine &l = At(line);
    qsizetype hit = -1;
    for (qsizetype r = 0; r < l.runs.size(); ++r)
        if (l.runs[r].start <= index && index < l.runs[r].start + l.runs[r].length) {
            hit = r;
            break;
        }
    if (hit < 0 || !l.runs[hit].has(StoredRun::Link))
        return QString();
    // A change of format splits a link into several runs, so the neighbours marked as link are
    // joined again on both sides of the hit.
    qsizetype first = hit, last = hit;
    while (first > 0 && l.runs[first - 1].has(StoredRun::Link))
        --first;
    while (last + 1 < l.runs.size() && l.runs[last + 1].has(StoredRun::Link))
        ++last;
    const qint32 from = l.runs[first].start;
    return l.text.mid(from, l.runs[last].start + l.runs[last].length - from);
}
