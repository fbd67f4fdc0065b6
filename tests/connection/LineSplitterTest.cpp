/*
 * Feeds byte chunks to a LineSplitter and checks which lines reach the callback, how much stays
 * behind as an unfinished tail, and what becomes of lines over the length cap. The table of inputs
 * runs through a helper that collects every line, while the other tests call feed themselves to
 * look at the state between chunks. A splitter carries its tail and its discarding state from one
 * feed to the next, so each check that needs a clean start makes a new one.
 */
#include "connection/protocol/LineSplitter.h"

#include <QByteArray>
#include <QList>
#include <gtest/gtest.h>

namespace {

using Lines = QList<QByteArray>;

struct Collect {
    Lines lines;
    // The bytes are copied, so a collected line doesn't depend on the chunk it came from.
    // Returning true lets the splitter go on to the next line.
    bool operator()(const char *p, qsizetype n)
    {
        lines.append(QByteArray(p, n));
        return true;
    }
};

// The splitter is the caller's, so its tail can still be examined afterwards. std::ref makes every
// feed append to the one Collect rather than to a copy.
Lines feedAll(LineSplitter &s, const QList<QByteArray> &chunks)
{
    Collect c;
    for (const auto &chunk : chunks)
        s.feed(chunk.constData(), chunk.size(), std::ref(c));
    return c.lines;
}

struct SplitCase {
    const char *name;
    QByteArray input;
    Lines expected;
    QByteArray leftOver;
};

const QList<SplitCase> &splitCases()
{
    // Empty lines are never handed on, so input made only of line ends expects nothing. The NUL
    // case gives its length, 5, because a plain literal would end at the NUL.
    static const QList<SplitCase> cases = {
        {"crlf", "a\r\nb\r\n", {"a", "b"}, ""},
        {"lone lf and lone cr", "x\ny\rz\r\n", {"x", "y", "z"}, ""},
        {"mixed ends", "a\r\nb\nc\rd\r\n", {"a", "b", "c", "d"}, ""},
        {"only line ends", "\r\n\r\n\n\r", {}, ""},
        {"lf then cr is two ends", "x\n\ry\r\n", {"x", "y"}, ""},
        {"complete lines before an unfinished one", ":a 001 x :hi\r\n:a 002 x :yo",
         {":a 001 x :hi"}, ":a 002 x :yo"},
        {"ends in lf alone", "PING :k\n", {"PING :k"}, ""},
        {"ends in cr alone", "PING :k\r", {"PING :k"}, ""},
        {"utf-8 and 8-bit bytes untouched", "caf\xc3\xa9\r\ncaf\xe9\r\n", {"caf\xc3\xa9", "caf\xe9"}, ""},
        {"nul inside a line stays", QByteArray("a\0b\r\n", 5), {QByteArray("a\0b", 3)}, ""},
    };
    return cases;
}

TEST(LineSplitter, SplitsTheSameWhereverTheChunksAreCut)
{
    for (const auto &tc : splitCases()) {
        SCOPED_TRACE(tc.name);
        {
            LineSplitter s;
            EXPECT_EQ(feedAll(s, {tc.input}), tc.expected);
            EXPECT_EQ(s.pendingSize(), tc.leftOver.size());
        }
        // Two chunks, cut at every byte position.
        for (qsizetype cut = 0; cut <= tc.input.size(); ++cut) {
            // Cuts at 0 and at the full size add an empty chunk. Cutting "a\r\nb\r\n" at 2 leaves
            // the LF to open the second chunk, where it must not yield an extra line.
            LineSplitter s;
            EXPECT_EQ(feedAll(s, {tc.input.left(cut), tc.input.mid(cut)}), tc.expected) << "cut at " << cut;
            EXPECT_EQ(s.pendingSize(), tc.leftOver.size()) << "cut at " << cut;
        }
        // One byte at a time.
        LineSplitter s;
        QList<QByteArray> bytes;
        for (char ch : tc.input)
            bytes.append(QByteArray(1, ch));
        EXPECT_EQ(feedAll(s, bytes), tc.expected);
    }
}

TEST(LineSplitter, TailIsCompletedByTheNextChunk)
{
    LineSplitter s;
    Collect c;
    s.feed("abc", 3, std::ref(c));
    EXPECT_TRUE(c.lines.isEmpty());
    s.feed("def\r\nghi", 8, std::ref(c));
    EXPECT_EQ(c.lines, Lines({"abcdef"}));
    // The CR alone completes "ghi"; the LF that opens the next chunk belongs to the same line end.
    s.feed("\r", 1, std::ref(c));
    s.feed("\nj\r\n", 4, std::ref(c));
    EXPECT_EQ(c.lines, Lines({"abcdef", "ghi", "j"}));
    EXPECT_EQ(s.pendingSize(), 0);
}

TEST(LineSplitter, ClearForgetsTheTail)
{
    LineSplitter s;
    Collect c;
    s.feed("stale", 5, std::ref(c));
    s.clear();
    s.feed("fresh\r\n", 7, std::ref(c));
    EXPECT_EQ(c.lines, Lines({"fresh"}));
}

TEST(LineSplitter, ClearFromInsideTheCallbackDropsTheRestOfTheChunk)
{
    LineSplitter s;
    Lines seen;
    const QByteArray data = "a\r\nERROR :bye\r\nlater\r\npartial";
    // The callback still returns true after clearing, so it is clear() that must keep "later" from
    // being delivered and "partial" from becoming the tail.
    s.feed(data.constData(), data.size(), [&](const char *p, qsizetype n) {
        seen.append(QByteArray(p, n));
        if (seen.last().startsWith("ERROR"))
            s.clear();
        return true;
    });
    EXPECT_EQ(seen, Lines({"a", "ERROR :bye"}));
    EXPECT_EQ(s.pendingSize(), 0);
}

TEST(LineSplitter, CallbackCanStopTheChunk)
{
    LineSplitter s;
    int calls = 0;
    const QByteArray data = "a\nb\nc\n";
    // The second call returns false (2 < 2), so "c" is never delivered.
    s.feed(data.constData(), data.size(), [&](const char *, qsizetype) { return ++calls < 2; });
    EXPECT_EQ(calls, 2);
}

TEST(LineSplitter, LineAtTheCapIsKeptOneByteMoreIsDropped)
{
    const qsizetype cap = 16;
    for (const bool split : {false, true}) {
        SCOPED_TRACE(split ? "split before the line end" : "one chunk");
        const QByteArray atCap(cap, 'a');
        const QByteArray over(cap + 1, 'b');
        const QByteArray data = atCap + "\r\n" + over + "\r\nnext\r\n";
        // The cap counts the line without its end: 16 bytes pass, 17 are dropped.
        LineSplitter s(cap);
        Collect c;
        int overlong = 0;
        if (split) {
            // Each long line arrives without its end first, so it sits in the tail.
            const QByteArray parts[] = {atCap, "\r\n" + over, "\r\nnext\r\n"};
            for (const auto &p : parts)
                overlong += s.feed(p.constData(), p.size(), std::ref(c));
        } else {
            overlong = s.feed(data.constData(), data.size(), std::ref(c));
        }
        EXPECT_EQ(c.lines, Lines({atCap, "next"}));
        // The dropped line counts once, even when its bytes and its end come in different feeds.
        EXPECT_EQ(overlong, 1);
        EXPECT_FALSE(s.discarding());
    }
}

TEST(LineSplitter, EndlessLineIsDroppedInBoundedMemoryAndLaterLinesArrive)
{
    LineSplitter s;
    Collect c;
    const QByteArray block(1460, 'x');
    int overlong = 0;
    // 3 MB without a line end, in network-sized chunks.
    for (int i = 0; i < 3 * 1024 * 1024 / 1460; ++i) {
        overlong += s.feed(block.constData(), block.size(), std::ref(c));
        // Checked after every chunk, since a tail that grew and was dropped later would pass a
        // check at the end.
        ASSERT_LE(s.pendingSize(), LineSplitter::DefaultMaxLine);
    }
    EXPECT_TRUE(s.discarding());
    EXPECT_EQ(overlong, 1);
    // The leading "xxx" still belongs to the dropped line, whose end stops the discarding.
    const QByteArray rest = "xxx\r\nPING :still-here\r\n";
    s.feed(rest.constData(), rest.size(), std::ref(c));
    EXPECT_EQ(c.lines, Lines({"PING :still-here"}));
    EXPECT_FALSE(s.discarding());
}

TEST(LineSplitter, ManyShortCrOnlyLinesInOneHugeChunk)
{
    // A server that ends lines with CR only: every line must still come out
    // (and the scan must not restart from the chunk's start each time).
    QByteArray data;
    for (int i = 0; i < 200000; ++i)
        data += "l\r";
    LineSplitter s;
    qsizetype count = 0;
    s.feed(data.constData(), data.size(), [&](const char *p, qsizetype n) {
        // Only exact one-byte "l" lines count, so merged or damaged lines would leave the total
        // short.
        count += (n == 1 && *p == 'l');
        return true;
    });
    EXPECT_EQ(count, 200000);
}

} // namespace
