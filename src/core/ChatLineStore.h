#pragma once
// The lines of one chat view, kept as plain data: each line's text, its
// colour runs (with the colour slots each colour was drawn from, so a new
// theme recolours old lines by looking again), its links and pictures, and
// its font. Nothing here lays out or draws; the view does that for the
// lines it shows.
//
// Positions: the text reads as every line with a break before it (a first
// line written in place has none), as the view's plain text does; a
// position counts characters of that text. The store remembers how many
// characters left from the top, so a position taken earlier can be turned
// into one of today's text (Absolute / FromAbsolute).

#include <QList>
#include <QString>
#include <QStringList>
#include <deque>

#include "core/SettingsRecords.h"

struct ChatLine;

struct StoredRun {
    enum Flag : quint8 { Bold = 1, Underline = 2, Link = 4, Picture = 8, OwnBackground = 16 };
    qint32 start = 0;
    qint32 length = 0;
    // Palette indexes as written, and the chat slots that held them then.
    qint8 fg = 0;
    qint8 bg = 0;
    quint8 flags = 0;
    // The emoticon a Picture run shows (its index in the list of `serial`).
    qint16 picture = -1;
    quint64 fgSlots = 0;
    quint64 bgSlots = 0;

    bool has(Flag f) const { return flags & f; }
};

struct StoredLine {
    enum Flag : quint8 { FirstInPlace = 1, Restored = 2 };
    QString text;
    QList<StoredRun> runs;
    // Where the line's text starts (absolute; a break stands before it unless
    // it was written in place first).
    qint64 start = 0;
    // Where each piece after the first starts in the text (long lines only),
    // and the number of the line's first piece among every piece the store
    // has held (absolute, as positions are).
    QList<qint32> pieces;
    qint64 piece = 0;
    // The emoticon list the pictures index (its serial); the line's font,
    // an index into the store's fonts (0: the window's font).
    quint64 pictureSerial = 0;
    quint16 font = 0;
    quint8 flags = 0;

    qint64 end() const { return start + text.size(); }
    int pieceCount() const { return int(pieces.size()) + 1; }
    qint32 pieceStart(int piece) const { return piece == 0 ? 0 : pieces[piece - 1]; }
    qint32 pieceEnd(int piece) const { return piece + 1 < pieceCount() ? pieces[piece] : qint32(text.size()); }
};

struct LineFont {
    QString family;
    int size = 0;
    bool operator==(const LineFont &) const = default;
};

class ChatLineStore {
public:
    // A line longer than this is shown in pieces of at most this many
    // characters: the cost of laying out one line stays bounded whatever its
    // words, while its text, copies and logs stay whole.
    static constexpr qsizetype MaxPieceChars = 1000;

    // How a parsed line is kept: `background` is the view's text background
    // (runs in its colour leave the line to paint it), `written` the colour
    // slots of the time the line was written, `font` the line's own font
    // (empty family: the window's), `pictureSerial` the emoticon list its
    // pictures index (pictures must be valid indexes of it).
    struct Options {
        int background = 0;
        ColorSlotArray written{};
        LineFont font;
        quint8 flags = 0;
        quint64 pictureSerial = 0;
    };
    // Appends a parsed line (a new line after a break).
    void Append(const ChatLine &line, const Options &options);
    // Replaces everything with one line that has no break before it.
    void ReplaceWithFirst(const ChatLine &line, const Options &options);
    void Clear();

    // Drops old lines so the text is at most `limit` characters: everything
    // before the first line that starts in the newest quarter, or all but
    // the newest line when it alone is longer (with no line start in the
    // newest quarter nothing could be cut, and a run of long lines grew the
    // view without bound). Returns the lines dropped.
    int Trim(qsizetype limit);

    bool IsEmpty() const { return m_lines.empty(); }
    int Count() const { return int(m_lines.size()); }
    const StoredLine &At(int i) const { return m_lines[size_t(i)]; }
    // Characters of the text, each break counting one.
    qint64 Length() const { return m_lines.empty() ? 0 : m_lines.back().end() - m_origin; }
    // Every line trimmed or cleared so far and the first one now: a line's
    // serial stays the same while it is kept.
    qint64 FirstSerial() const { return m_firstSerial; }
    qint64 Absolute(qint64 position) const { return position + m_origin; }
    qint64 FromAbsolute(qint64 absolute) const { return absolute - m_origin; }
    qint64 Origin() const { return m_origin; }

    // Pieces: a line is shown in one piece, a long line in several; the view
    // lays out a piece at a time. Numbers relative to the first piece kept now.
    qint64 PieceCount() const
    {
        return m_lines.empty() ? 0 : m_lines.back().piece + m_lines.back().pieceCount() - m_pieceOrigin;
    }
    qint64 FirstPiece(int i) const { return At(i).piece - m_pieceOrigin; }
    qint64 AbsolutePiece(qint64 piece) const { return piece + m_pieceOrigin; }
    qint64 PieceFromAbsolute(qint64 absolute) const { return absolute - m_pieceOrigin; }
    // The line holding a piece (clamped to the lines there are); -1 when
    // there are none.
    int LineOfPiece(qint64 piece) const;

    // The line holding a position (a break counts to the line before it,
    // the first break to the first line); -1 when there are no lines.
    int LineAt(qint64 position) const;
    // A line's text position range (its break excluded).
    qint64 LineStart(int i) const { return At(i).start - m_origin; }
    qint64 LineEnd(int i) const { return At(i).end() - m_origin; }

    // The text, lines joined by breaks, with a break before each line that
    // has one (as the view's plain text reads).
    QString PlainText() const;
    // The text between two positions, breaks included.
    QString TextBetween(qint64 from, qint64 to) const;
    // Every place the needle stands, as positions; a match never runs
    // across two lines.
    QList<std::pair<qint64, qint64>> Find(const QString &needle, Qt::CaseSensitivity cs) const;
    // The link's text around a position of a line ("" when there is none);
    // the link's pieces (a colour change inside it makes several) are the
    // link runs next to each other.
    QString LinkTextAt(int line, qint32 index) const;

    // A line's own font; id 0 (an empty family) is the window's font,
    // whatever it is when the line is drawn.
    const LineFont &Font(quint16 id) const { return m_fonts[id]; }

    // The colour the slots of a run hold now: the colour most of them agree
    // on, on a tie the lowest slot's; a colour no slot held (a colour code's
    // own) stays.
    static int ColorNow(quint64 slotMask, int index, const ColorSlotArray &now);
    static quint64 SlotsHolding(int index, const ColorSlotArray &colorSlots);

    // Where a long line's pieces start: a cut prefers the last blank of the
    // piece's last quarter and never parts a surrogate pair.
    static QList<qint32> PieceStarts(const QString &text);

private:
    StoredLine make(const ChatLine &line, const Options &options);
    quint16 fontId(const LineFont &font);

    std::deque<StoredLine> m_lines;
    qint64 m_origin = 0;
    qint64 m_pieceOrigin = 0;
    qint64 m_firstSerial = 0;
    // Index 0 is the window's font.
    QList<LineFont> m_fonts{LineFont{}};
};
