// Who is typing: the state a window keeps from other users' typing notices,
// its texts and expiries on a clock of the test's own, its bound, and the
// line under a real query's chat view.
#include <QApplication>
#include <QFontMetrics>
#include <QScrollBar>
#include <gtest/gtest.h>

#include "support/TempProgramFolder.h"
#include "core/ChatView.h"
#include "windows/TypingLine.h"
#include "windows/frmQuery.h"

namespace {

using S = TypingState;

// One row of a notice table: who sent it and the state it carried. Rows are applied in list order,
// so a later row for the same nick updates the earlier one.
struct Notice {
    const char *nick;
    S state;
};

// Feeds the notices in order to a fresh TypingHints and returns its text. Every notice is stamped
// 0 and Expire is not called, so the result depends on order and state alone, not on time.
QString textAfter(std::initializer_list<Notice> notices)
{
    TypingHints h;
    for (const Notice &n : notices)
        h.Set(QString::fromLatin1(n.nick), n.state, 0);
    return h.Text();
}

} // namespace

TEST(TypingHints, TextsNameWhoTypesFirstAndThoseWhoPausedOnlyWhenNobodyTypes)
{
    // Up to three nicks are spelled out and a fourth switches to "several people". For example,
    // alice active, bob active, then alice done takes alice out again and leaves "bob is typing".
    const struct {
        std::initializer_list<Notice> notices;
        const char *text;
    } cases[] = {
        {{}, ""},
        {{{"alice", S::Active}}, "alice is typing"},
        {{{"alice", S::Active}, {"bob", S::Active}}, "alice and bob are typing"},
        {{{"alice", S::Active}, {"bob", S::Active}, {"carol", S::Active}}, "alice, bob and carol are typing"},
        {{{"a", S::Active}, {"b", S::Active}, {"c", S::Active}, {"d", S::Active}}, "several people are typing"},
        {{{"alice", S::Paused}}, "alice has paused typing"},
        {{{"alice", S::Paused}, {"bob", S::Paused}}, "alice and bob have paused typing"},
        {{{"a", S::Paused}, {"b", S::Paused}, {"c", S::Paused}, {"d", S::Paused}}, "several people have paused typing"},
        // Someone typing hides who paused.
        {{{"alice", S::Paused}, {"bob", S::Active}}, "bob is typing"},
        {{{"alice", S::Active}, {"alice", S::Paused}}, "alice has paused typing"},
        {{{"alice", S::Active}, {"bob", S::Active}, {"alice", S::Done}}, "bob is typing"},
        // "done" from someone never heard of changes nothing.
        {{{"alice", S::Active}, {"zed", S::Done}}, "alice is typing"},
        // A repeat keeps the place: the first to start is named first.
        {{{"alice", S::Active}, {"bob", S::Active}, {"alice", S::Active}}, "alice and bob are typing"},
        // Colour and other control codes in a nick are not shown.
        {{{"\x03" "4ev\x02il", S::Active}}, "4evil is typing"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(textAfter(c.notices), QString::fromLatin1(c.text)) << c.text;
}

TEST(TypingHints, NicksMatchUnderTheServersCaseMapping)
{
    TypingHints h;
    // RFC 1459 mapping treats [ ] and { } as upper and lower case of the same characters, so
    // "Dan[x]" and "dan{X}" are one person. The second notice changes the state, but the spelling
    // first heard stays in the text.
    h.setCaseMapping(CaseMapping::Rfc1459);
    h.Set(QStringLiteral("Dan[x]"), S::Active, 0);
    h.Set(QStringLiteral("dan{X}"), S::Paused, 0);
    EXPECT_EQ(h.Count(), 1);
    EXPECT_EQ(h.Text(), QStringLiteral("Dan[x] has paused typing"));
    h.Remove(u"DAN{x}");
    EXPECT_TRUE(h.IsEmpty());

    // ASCII mapping folds letters only, so brackets and braces now tell two people apart. The
    // switch comes when no entries are held, so none filed under the former mapping is left over.
    h.setCaseMapping(CaseMapping::Ascii);
    h.Set(QStringLiteral("Dan[x]"), S::Active, 0);
    h.Set(QStringLiteral("dan{x}"), S::Active, 0);
    EXPECT_EQ(h.Count(), 2);
}

// A rename onto a nick that is typing too is one person: never "bob and
// bob", and whose notice came later counts.
TEST(TypingHints, ARenameOntoATypingNickMergesTheTwo)
{
    // The old fields belong to the nick being renamed, the new ones to the nick it is renamed
    // onto. The heard times decide which state survives the merge.
    struct Case {
        const char *name;
        S oldState;
        qint64 oldHeard;
        S newState;
        qint64 newHeard;
        const char *text;
    };
    const Case cases[] = {
        {"the renamed one spoke later", S::Active, 20, S::Paused, 10, "bob is typing"},
        {"the one renamed onto spoke later", S::Active, 10, S::Paused, 20, "bob has paused typing"},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        TypingHints h;
        h.Set(QStringLiteral("alice"), k.oldState, k.oldHeard);
        h.Set(QStringLiteral("Bob"), k.newState, k.newHeard);
        // The target differs from the held "Bob" in letter case, so the merge has to find it by
        // folded nick. The text shows the spelling given here, "bob", even when the surviving
        // state came from "Bob".
        h.Rename(u"alice", QStringLiteral("bob"));
        EXPECT_EQ(h.Count(), 1);
        EXPECT_EQ(h.Text(), QString::fromLatin1(k.text));
    }
    // A rename to the same nick in other letters keeps the one entry.
    TypingHints same;
    same.Set(QStringLiteral("alice"), S::Active, 0);
    same.Rename(u"alice", QStringLiteral("ALICE"));
    EXPECT_EQ(same.Text(), QStringLiteral("ALICE is typing"));
}

TEST(TypingHints, ActiveRunsOutAfterSixSecondsAndPausedAfterThirty)
{
    TypingHints h;
    h.Set(QStringLiteral("alice"), S::Active, 1000);
    h.Set(QStringLiteral("bob"), S::Paused, 1000);
    // The next expiry is the earliest end among all entries: alice's active notice ends before
    // bob's paused one, though both were heard at 1000.
    EXPECT_EQ(h.NextExpiry(), 1000 + TypingHints::ActiveMs);
    // The end itself counts as expired: one millisecond earlier the entry still stands, and at
    // exactly heard time plus ActiveMs it goes.
    h.Expire(1000 + TypingHints::ActiveMs - 1);
    EXPECT_EQ(h.Text(), QStringLiteral("alice is typing"));
    // A repeat moves the end on.
    h.Set(QStringLiteral("alice"), S::Active, 5000);
    // This was alice's first end. The repeat at 5000 replaced it with 5000 + ActiveMs, so nothing
    // is dropped yet.
    h.Expire(1000 + TypingHints::ActiveMs);
    EXPECT_EQ(h.Text(), QStringLiteral("alice is typing"));
    h.Expire(5000 + TypingHints::ActiveMs);
    EXPECT_EQ(h.Text(), QStringLiteral("bob has paused typing"));
    EXPECT_EQ(h.NextExpiry(), 1000 + TypingHints::PausedMs);
    h.Expire(1000 + TypingHints::PausedMs);
    EXPECT_TRUE(h.IsEmpty());
    // With nobody left there is no time to wait for, which -1 stands for.
    EXPECT_EQ(h.NextExpiry(), -1);
}

TEST(TypingHints, EndlessDistinctNicksKeepTheBoundAndPushOutTheLongestSilent)
{
    TypingHints h;
    h.Set(QStringLiteral("regular"), S::Active, 0);
    // The loop counter doubles as the clock, so each new nick is the most recently heard. The
    // regular typist is refreshed every fifth step and so is never the longest silent when room is
    // needed.
    for (int i = 1; i <= 10000; ++i) {
        h.Set(QStringLiteral("flood%1").arg(i), S::Active, i);
        // The regular typist keeps talking; it is never the one pushed out.
        if (i % 5 == 0)
            h.Set(QStringLiteral("regular"), S::Active, i);
        ASSERT_LE(h.Count(), TypingHints::MaxNicks);
    }
    EXPECT_EQ(h.Count(), TypingHints::MaxNicks);
    // Done removes an entry only if it is held, so the count falling by one proves the regular
    // typist survived the flood. Had it been pushed out, the count would stay at MaxNicks.
    h.Set(QStringLiteral("regular"), S::Done, 10001);
    EXPECT_EQ(h.Count(), TypingHints::MaxNicks - 1) << "the regular typist was still followed";
}

TEST(TypingHints, RenameKeepsTheNoticeUnderTheNewNick)
{
    TypingHints h;
    h.Set(QStringLiteral("alice"), S::Active, 0);
    h.Rename(u"ALICE", QStringLiteral("alicia"));
    EXPECT_EQ(h.Text(), QStringLiteral("alicia is typing"));
    // Done sent under the new nick shows that the entry itself was moved, not just the name in its
    // text.
    h.Set(QStringLiteral("alicia"), S::Done, 0);
    EXPECT_TRUE(h.IsEmpty());
}

struct TypingLineFixture : ::testing::Test {
    TempProgramFolder folder;
    // Milliseconds on the clock that tests move by hand. The lambdas given to setClock capture the
    // fixture, so they read the current value at each call.
    qint64 now = 100000;
};

TEST_F(TypingLineFixture, TheLineShowsUnderTheQueryViewAndGoesWhenItRunsOut)
{
    auto *query = new frmQuery;
    query->resize(400, 300);
    query->show();
    ::ChatView *view = query->ChatView();
    ASSERT_TRUE(view);
    query->FormResize();
    // The baseline is taken before Typing() makes the line; later heights are compared with it.
    const int fullHeight = view->height();
    EXPECT_FALSE(query->TypingIfAny()) << "no line is made before anyone types";

    TypingLine &line = query->Typing();
    // The clock is set before the first notice, so the notice is stamped with the same time that
    // CheckExpiry later reads.
    line.setClock([this] { return now; });
    // Markup in a nick is text.
    line.Set(QStringLiteral("<b>bold</b>"), S::Active, CaseMapping::Rfc1459);
    EXPECT_TRUE(line.isVisible());
    EXPECT_EQ(line.Hint(), QStringLiteral("<b>bold</b> is typing"));
    EXPECT_EQ(line.textFormat(), Qt::PlainText);
    EXPECT_EQ(view->height(), fullHeight - line.LineHeight()) << "the view makes room for the line";
    // QRect::bottom() is the last row inside the rectangle, so the line starts on the very next
    // one, with no gap or overlap.
    EXPECT_EQ(line.geometry().top(), view->geometry().bottom() + 1);

    now += TypingHints::ActiveMs - 1;
    line.CheckExpiry();
    EXPECT_TRUE(line.isVisible());
    now += 1;
    line.CheckExpiry();
    EXPECT_FALSE(line.isVisible());
    EXPECT_EQ(line.Hint(), QString());
    EXPECT_EQ(view->height(), fullHeight) << "the view takes the room back";
    delete query;
}

TEST_F(TypingLineFixture, ALongNickIsElidedAndDoesNotWidenTheWindow)
{
    auto *query = new frmQuery;
    query->resize(300, 200);
    query->show();
    query->ChatView();
    TypingLine &line = query->Typing();
    line.Set(QString(600, QLatin1Char('n')), S::Active, CaseMapping::Rfc1459);
    EXPECT_EQ(query->width(), 300);
    EXPECT_LE(line.width(), 300);
    // text() is the shortened form actually drawn, measured in the line's own font. Hint() and the
    // tooltip keep the whole sentence.
    EXPECT_LE(QFontMetrics(line.font()).horizontalAdvance(line.text()), line.width());
    EXPECT_TRUE(line.Hint().endsWith(QStringLiteral(" is typing")));
    EXPECT_EQ(line.toolTip(), line.Hint());
    delete query;
}

TEST_F(TypingLineFixture, AReaderScrolledBackKeepsThePlaceAndOneAtTheEndStaysThere)
{
    auto *query = new frmQuery;
    query->resize(400, 300);
    query->show();
    ::ChatView *view = query->ChatView();
    for (int i = 0; i < 300; ++i)
        query->AddText(QStringLiteral("line %1").arg(i), 1);
    query->FormResize();
    QScrollBar *bar = view->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 100);
    bar->setValue(bar->maximum() / 2);
    // The position is noted before the line appears, because showing it makes the view shorter and
    // changes the scroll range.
    const int place = bar->value();

    TypingLine &line = query->Typing();
    line.setClock([this] { return now; });
    line.Set(QStringLiteral("alice"), S::Active, CaseMapping::Rfc1459);
    ASSERT_TRUE(line.isVisible());
    EXPECT_EQ(bar->value(), place) << "someone typing does not pull the reader down";
    line.Set(QStringLiteral("alice"), S::Done, CaseMapping::Rfc1459);
    EXPECT_EQ(bar->value(), place);

    bar->setValue(bar->maximum());
    line.Set(QStringLiteral("alice"), S::Active, CaseMapping::Rfc1459);
    // The maximum is read afresh after each notice, since it moves with the view's height. A
    // reader at the end has to follow it, unlike the one halfway up.
    EXPECT_EQ(bar->value(), bar->maximum()) << "the last line stays in view above the typing line";
    line.Set(QStringLiteral("alice"), S::Done, CaseMapping::Rfc1459);
    EXPECT_EQ(bar->value(), bar->maximum());
    delete query;
}
