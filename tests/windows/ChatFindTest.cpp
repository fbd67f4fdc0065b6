// The state of a find without a widget: where a search starts, next and
// previous with their wrap, match case, "no match", and a text that changed
// between two steps.
#include <gtest/gtest.h>

#include "servers/QtPrinters.h"
#include "windows/ChatFind.h"

namespace {

struct Text {
    QString text;
    int searches = 0;
    ChatFind::Search search()
    {
        return [this](const QString &needle, Qt::CaseSensitivity cs) {
            ++searches;
            QList<FindMatch> found;
            for (qsizetype at = text.indexOf(needle, 0, cs); at >= 0; at = text.indexOf(needle, at + 1, cs))
                found.append(FindMatch{at, needle.size()});
            return found;
        };
    }
};

qsizetype currentStart(const ChatFind &f)
{
    return f.Current() < 0 ? -1 : f.Matches().at(f.Current()).start;
}

} // namespace

TEST(ChatFind, StartsAtTheNewestMatchAndGoesRoundBothWays)
{
    Text t{QStringLiteral("abc x abc y ABC z abc")}; // 0, 6, 12, 18
    ChatFind f(t.search());
    EXPECT_EQ(f.Status(), QString());
    f.SetNeedle(QStringLiteral("abc"));
    EXPECT_EQ(currentStart(f), 18);
    EXPECT_EQ(f.Status(), QStringLiteral("4 of 4"));

    struct Step {
        bool next;
        qsizetype start;
        const char *status;
    };
    const Step steps[] = {
        {false, 12, "3 of 4"}, {false, 6, "2 of 4"},  {false, 0, "1 of 4"},
        {false, 18, "4 of 4 (wrapped)"}, {true, 0, "1 of 4 (wrapped)"}, {true, 6, "2 of 4"},
    };
    for (const Step &s : steps) {
        s.next ? f.Next() : f.Previous();
        EXPECT_EQ(currentStart(f), s.start) << s.status;
        EXPECT_EQ(f.Status(), QLatin1String(s.status));
    }
}

TEST(ChatFind, ANewTextOrCaseKeepsToWhereTheReaderIs)
{
    Text t{QStringLiteral("abc x abc y ABC z abc abcd")}; // abc: 0, 6, 12, 18, 22
    ChatFind f(t.search());
    f.SetNeedle(QStringLiteral("abc"));
    f.Previous();
    f.Previous();
    f.Previous();
    ASSERT_EQ(currentStart(f), 6);
    // Case on: "ABC" at 12 drops out; the reader stays at 6.
    f.SetMatchCase(true);
    EXPECT_EQ(f.Matches().size(), 4);
    EXPECT_EQ(currentStart(f), 6);
    // Typed on: the first match at or after where the reader was.
    f.SetNeedle(QStringLiteral("abcd"));
    EXPECT_EQ(currentStart(f), 22);
    EXPECT_EQ(f.Status(), QStringLiteral("1 of 1"));
    // Nothing after it: the last one before.
    f.SetNeedle(QStringLiteral("x abc"));
    EXPECT_EQ(currentStart(f), 4);
}

TEST(ChatFind, NoMatchAndAnEmptyTextAreNotTheSame)
{
    Text t{QStringLiteral("hello there")};
    ChatFind f(t.search());
    f.SetNeedle(QStringLiteral("zz"));
    EXPECT_TRUE(f.NoMatch());
    EXPECT_EQ(f.Current(), -1);
    EXPECT_EQ(f.Status(), QStringLiteral("no match"));
    f.Next();
    f.Previous();
    EXPECT_EQ(f.Status(), QStringLiteral("no match"));
    f.SetNeedle(QString());
    EXPECT_FALSE(f.NoMatch());
    EXPECT_EQ(f.Status(), QString());
    const int before = t.searches;
    f.Next();
    EXPECT_EQ(t.searches, before); // nothing to look for
    // Overlapping matches are each a match.
    t.text = QStringLiteral("aaa");
    f.SetNeedle(QStringLiteral("aa"));
    EXPECT_EQ(f.Matches(), (QList<FindMatch>{{0, 2}, {1, 2}}));
}

// Each step searches again: lines that came since are found, and after old
// lines went from the top the step goes on from where it stood.
TEST(ChatFind, EachStepSeesTheTextAsItIsNow)
{
    Text t{QStringLiteral("bob one\nbob said more\n")}; // 0, 8
    ChatFind f(t.search());
    f.SetNeedle(QStringLiteral("bob"));
    ASSERT_EQ(f.Status(), QStringLiteral("2 of 2"));
    t.text += QStringLiteral("bob three\n"); // 22
    f.Next();
    EXPECT_EQ(f.Status(), QStringLiteral("3 of 3"));
    EXPECT_EQ(currentStart(f), 22);
    // The first line is trimmed away: the rest move up by 8, and the step
    // back goes to the line before the one shown, not past it.
    t.text = t.text.mid(8);
    f.Previous();
    EXPECT_EQ(currentStart(f), 0);
    EXPECT_EQ(f.Status(), QStringLiteral("1 of 2"));
}
