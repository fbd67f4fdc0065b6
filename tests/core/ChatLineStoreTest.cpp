#include <gtest/gtest.h>

#include "core/ChatLineStore.h"
#include "core/ChatText.h"
#include "core/Palette.h"
#include "core/Program.h"

namespace {

ChatLine parsed(const QString &text, int color = 1)
{
    ChatParseOptions options;
    options.color = color;
    ChatLine line = ParseChatLine(text, options);
    line.links = FindLinks(line.text);
    return line;
}

ChatLineStore::Options plain()
{
    ChatLineStore::Options o;
    o.written = program().ColorSlots;
    return o;
}

QString storeLine(int n, int width)
{
    return QStringLiteral("L%1").arg(n, 3, 10, QLatin1Char('0')).leftJustified(width, QLatin1Char('.'));
}

} // namespace

// The text reads as the view's plain text: a break before every appended
// line, none before a line written in place; positions count it.
TEST(ChatLineStore, PositionsCountABreakBeforeEachLine)
{
    ChatLineStore store;
    EXPECT_EQ(store.Length(), 0);
    EXPECT_EQ(store.LineAt(0), -1);
    store.Append(parsed(QStringLiteral("one")), plain());
    store.Append(parsed(QStringLiteral("two")), plain());
    EXPECT_EQ(store.PlainText(), QStringLiteral("\none\ntwo"));
    EXPECT_EQ(store.Length(), 8);
    EXPECT_EQ(store.LineStart(1), 5);
    // A break belongs to the line before it, as a paragraph's end does.
    EXPECT_EQ(store.LineAt(0), 0);
    EXPECT_EQ(store.LineAt(4), 0);
    EXPECT_EQ(store.LineAt(5), 1);
    EXPECT_EQ(store.LineAt(8), 1);
    EXPECT_EQ(store.TextBetween(2, 6), QStringLiteral("ne\nt"));
    EXPECT_EQ(store.TextBetween(0, store.Length()), store.PlainText());

    store.ReplaceWithFirst(parsed(QStringLiteral("Topic: x")), plain());
    EXPECT_EQ(store.PlainText(), QStringLiteral("Topic: x"));
    EXPECT_EQ(store.LineAt(0), 0);
    EXPECT_EQ(store.TextBetween(0, 5), QStringLiteral("Topic"));
    store.Clear();
    EXPECT_TRUE(store.IsEmpty());
    EXPECT_EQ(store.Length(), 0);
    store.Append(parsed(QStringLiteral("again")), plain());
    EXPECT_EQ(store.PlainText(), QStringLiteral("\nagain"));
}

// Over the limit, the text keeps the lines from the first one that starts in
// the newest quarter; a newest line longer than that quarter stays alone.
// Positions taken before the trim still find their text.
TEST(ChatLineStore, TrimKeepsTheNewestQuarterOrTheNewestLine)
{
    ChatLineStore store;
    for (int i = 1; i <= 300; ++i)
        store.Append(parsed(storeLine(i, 99)), plain());
    EXPECT_EQ(store.Length(), 30000);
    EXPECT_EQ(store.Trim(30000), 0);
    const qint64 line280 = store.Absolute(store.LineStart(279));

    store.Append(parsed(storeLine(301, 99)), plain());
    // 30100 characters: the quarter starts at 22575, inside line 226.
    EXPECT_EQ(store.Trim(30000), 226);
    EXPECT_EQ(store.Count(), 75);
    EXPECT_EQ(store.At(0).text, storeLine(227, 99));
    EXPECT_EQ(store.Length(), 7500);
    EXPECT_EQ(store.PlainText().left(5), QStringLiteral("\nL227"));
    EXPECT_EQ(store.FirstSerial(), 226);
    EXPECT_EQ(store.TextBetween(store.FromAbsolute(line280), store.FromAbsolute(line280) + 4), QStringLiteral("L280"));

    const QString word(40000, QLatin1Char('w'));
    for (int i = 0; i < 3; ++i) {
        store.Append(parsed(QString::number(i) + word), plain());
        store.Trim(30000);
    }
    EXPECT_EQ(store.PlainText(), QStringLiteral("\n2") + word);
    store.Append(parsed(QStringLiteral("short")), plain());
    store.Trim(30000);
    EXPECT_EQ(store.PlainText(), QStringLiteral("\nshort"));
}

// A long line is cut into pieces of at most 1000 characters, at a blank of
// the piece's last quarter where there is one, never inside a surrogate pair;
// its text stays whole.
TEST(ChatLineStore, LongLinesHaveBoundedPiecesAndStayWhole)
{
    QString words;
    while (words.size() < 12000)
        words += QStringLiteral("word%1 ").arg(words.size());
    QString surrogates = QStringLiteral("x");
    for (int i = 0; i < 2000; ++i)
        surrogates += QString::fromUtf16(u"\U0001F600");
    const struct {
        const char *name;
        QString text;
        bool cutAtBlanks;
        int pieces;
    } cases[] = {
        {"short", QString(1000, QLatin1Char('x')), false, 1},
        {"one word", QString(20000, QLatin1Char('x')), false, 20},
        {"words", words, true, 0},
        {"surrogate pairs", surrogates, false, 5},
        // A blank cuts a piece only in the piece's last quarter (from 750).
        {"blank at the last quarter", QString(750, QLatin1Char('x')) + QLatin1Char(' ') + QString(1249, QLatin1Char('x')),
         false, 3},
        {"blank before the last quarter",
         QString(749, QLatin1Char('x')) + QLatin1Char(' ') + QString(1250, QLatin1Char('x')), false, 2},
    };
    for (const auto &c : cases) {
        ChatLineStore store;
        store.Append(parsed(QStringLiteral("before")), plain());
        store.Append(parsed(c.text), plain());
        const StoredLine &l = store.At(1);
        EXPECT_EQ(l.text, c.text) << c.name;
        if (c.pieces > 0) {
            EXPECT_EQ(l.pieceCount(), c.pieces) << c.name;
        }
        for (int p = 0; p < l.pieceCount(); ++p) {
            SCOPED_TRACE(c.name);
            EXPECT_GT(l.pieceEnd(p), l.pieceStart(p));
            EXPECT_LE(l.pieceEnd(p) - l.pieceStart(p), ChatLineStore::MaxPieceChars);
            if (p + 1 < l.pieceCount()) {
                EXPECT_FALSE(l.text[l.pieceEnd(p) - 1].isHighSurrogate());
                if (c.cutAtBlanks) {
                    EXPECT_EQ(l.text[l.pieceEnd(p) - 1], QLatin1Char(' '));
                }
            }
        }
        EXPECT_EQ(l.pieceEnd(l.pieceCount() - 1), c.text.size()) << c.name;
        // Text taken across the pieces (a selection) reads whole.
        EXPECT_EQ(store.TextBetween(3, store.Length()), QStringLiteral("fore\n") + c.text) << c.name;
    }
}

// Each run remembers the slots its colours came from: under a new theme it
// takes the colour those slots hold now; a colour code's own colour, which
// no slot held, stays. Runs on the line's background leave it to the line.
TEST(ChatLineStore, RunsTakeTheColoursTheirSlotsHoldNow)
{
    // Every other slot in a colour none of these lines uses.
    ColorSlotArray light;
    light.fill(30);
    light[0] = 1;  // own messages
    light[5] = 3;  // joins
    light[11] = 2; // notices
    light[3] = 2;  // server messages, the same colour
    light[47] = 0; // the channel text's background
    ChatLineStore store;
    ChatLineStore::Options o;
    o.written = light;
    o.background = light[47];
    store.Append(parsed(QStringLiteral("message"), light[0]), o);
    store.Append(parsed(QStringLiteral("* ann has joined"), light[5]), o);
    store.Append(parsed(QString::fromUtf16(u"\x0003" u"13pink\x0003" u"4,2boxed"), light[0]), o);
    store.Append(parsed(QStringLiteral("a notice"), light[11]), o);

    ColorSlotArray dark = light;
    dark[0] = 15;
    dark[5] = 9;
    dark[11] = 7;
    dark[3] = 8;
    const auto now = [&](int line, int run, const ColorSlotArray &colorSlots) {
        const StoredRun &r = store.At(line).runs.at(run);
        return ChatLineStore::ColorNow(r.fgSlots, r.fg, colorSlots);
    };
    EXPECT_EQ(now(0, 0, dark), 15);
    EXPECT_EQ(now(1, 0, dark), 9);
    EXPECT_EQ(now(2, 0, dark), 13);
    // Two slots held colour 2 when it was written; they disagree now: the
    // lowest slot wins the tie.
    EXPECT_EQ(now(3, 0, dark), 8);
    // And back: as they were.
    EXPECT_EQ(now(0, 0, light), 1);
    EXPECT_EQ(now(3, 0, light), 2);

    const StoredLine &coded = store.At(2);
    ASSERT_EQ(coded.runs.size(), 2);
    EXPECT_FALSE(coded.runs[0].has(StoredRun::OwnBackground));
    EXPECT_TRUE(coded.runs[1].has(StoredRun::OwnBackground));
    EXPECT_EQ(coded.runs[1].bg, 2);
}

// Links and pictures are runs of their own inside the colour runs, so a
// click finds the whole link whatever colours it spans.
TEST(ChatLineStore, LinksAndPicturesSplitTheRuns)
{
    ChatLineStore store;
    ChatLine line = parsed(QString::fromUtf16(u"see http://ex\x0003" u"4ample.org/a :) ok"));
    const qsizetype smile = line.text.indexOf(QStringLiteral(":)"));
    line.pictures.append(ChatPicture{smile, 2, 0});
    store.Append(line, plain());
    const StoredLine &l = store.At(0);
    QStringList kinds;
    for (const StoredRun &r : l.runs)
        kinds << l.text.mid(r.start, r.length) + QLatin1Char('|') +
                     (r.has(StoredRun::Link) ? QStringLiteral("L") : r.has(StoredRun::Picture) ? QStringLiteral("P") : QString());
    const QStringList expected{QStringLiteral("see |"), QStringLiteral("http://ex|L"), QStringLiteral("ample.org/a|L"),
                               QStringLiteral(" |"), QStringLiteral(":)|P"), QStringLiteral(" ok|")};
    EXPECT_EQ(kinds, expected);
    EXPECT_EQ(store.LinkTextAt(0, 6), QStringLiteral("http://example.org/a"));
    EXPECT_EQ(store.LinkTextAt(0, 16), QStringLiteral("http://example.org/a"));
    EXPECT_EQ(store.LinkTextAt(0, 1), QString());
    // Found in the whole text, never across lines.
    store.Append(parsed(QStringLiteral("ok")), plain());
    const auto found = store.Find(QStringLiteral("OK"), Qt::CaseInsensitive);
    ASSERT_EQ(found.size(), 2);
    EXPECT_EQ(store.TextBetween(found[0].first, found[0].first + 2), QStringLiteral("ok"));
    EXPECT_EQ(found[1].first, store.LineStart(1));
    EXPECT_TRUE(store.Find(QStringLiteral("ok\no"), Qt::CaseSensitive).isEmpty());
}

// The view scrolls by pieces: their numbers follow the lines through trims
// and clears.
TEST(ChatLineStore, PiecesAreNumberedAcrossLines)
{
    ChatLineStore store;
    store.Append(parsed(QStringLiteral("a")), plain());
    store.Append(parsed(QString(2500, QLatin1Char('x'))), plain());
    store.Append(parsed(QStringLiteral("b")), plain());
    EXPECT_EQ(store.PieceCount(), 5);
    EXPECT_EQ(store.LineOfPiece(0), 0);
    EXPECT_EQ(store.LineOfPiece(1), 1);
    EXPECT_EQ(store.LineOfPiece(3), 1);
    EXPECT_EQ(store.LineOfPiece(4), 2);
    EXPECT_EQ(store.LineOfPiece(9), 2);
    const qint64 last = store.AbsolutePiece(4);
    store.Append(parsed(QString(30000, QLatin1Char('y'))), plain());
    store.Trim(30000);
    ASSERT_EQ(store.Count(), 1);
    EXPECT_EQ(store.FirstPiece(0), 0);
    EXPECT_EQ(store.PieceFromAbsolute(last), -1);
    EXPECT_EQ(store.PieceCount(), 30);
    store.Clear();
    EXPECT_EQ(store.PieceCount(), 0);
}
