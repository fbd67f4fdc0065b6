// The lines a channel or query keeps before its view is built: what comes
// back out, and how much room the kept text takes.
#include <QString>
#include <gtest/gtest.h>

#include "core/ChatView.h"
#include "core/Program.h"
#include "windows/ChatWindowSupport.h"

using ChatSupport::PendingLines;

TEST(PendingLines, GiveBackEveryKeptLineAsItCame)
{
    // Text UTF-8 carries (plain, accented, outside the BMP, control codes)
    // and text it cannot carry unchanged (lone surrogates) alike.
    const QList<QString> texts = {
        QStringLiteral("plain"),
        QString(),
        QStringLiteral("\x03" "4,1red\x0f \x02" "bold\x02"),
        QString::fromUtf8("caf\xc3\xa9 \xf0\x9f\x98\x80 smile"),
        QString(QChar(0xD800)) + QStringLiteral("lone high"),
        QStringLiteral("x") + QChar(0xDC00),
        QStringLiteral("after"),
    };
    PendingLines pending;
    EXPECT_TRUE(pending.IsEmpty());
    for (qsizetype i = 0; i < texts.size(); ++i)
        pending.Add(texts[i], int(i) + 2);
    EXPECT_FALSE(pending.IsEmpty());
    const QList<PendingLines::Line> lines = pending.Take();
    ASSERT_EQ(lines.size(), texts.size());
    for (qsizetype i = 0; i < texts.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(lines[i].text, texts[i]);
        EXPECT_EQ(lines[i].color, int(i) + 2);
        ASSERT_TRUE(lines[i].colorSlots);
        EXPECT_EQ(*lines[i].colorSlots, program().ColorSlots);
    }
    EXPECT_TRUE(pending.IsEmpty());
    EXPECT_TRUE(pending.Take().isEmpty());
}

TEST(PendingLines, KeepTheNewestWithinTheViewsLimitInBoundedRoom)
{
    PendingLines pending;
    // Lines of 99 characters, each counting 100 with its break: the newest
    // 300 fill the limit. Thousands pass through, so the buffer makes room
    // many times over; the text it keeps never grows past what is kept.
    const int total = 5000;
    for (int i = 0; i < total; ++i)
        pending.Add(QStringLiteral("line %1 ").arg(i, 5, 10, QLatin1Char('0')).leftJustified(99, QLatin1Char('.')), i);
    EXPECT_LT(pending.TextCapacity(), 2 * ChatView::TrimLimit);
    const QList<PendingLines::Line> lines = pending.Take();
    ASSERT_EQ(lines.size(), ChatView::TrimLimit / 100);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const int n = total - int(lines.size()) + int(i);
        ASSERT_EQ(lines[i].color, n);
        ASSERT_TRUE(lines[i].text.startsWith(QStringLiteral("line %1 ").arg(n, 5, 10, QLatin1Char('0'))))
            << lines[i].text.toStdString();
        ASSERT_EQ(lines[i].text.size(), 99);
    }
}

TEST(PendingLines, ALineOverTheLimitStaysAloneAndWhole)
{
    PendingLines pending;
    pending.Add(QStringLiteral("before"), 1);
    const QString huge(ChatView::TrimLimit + 500, QLatin1Char('h'));
    pending.Add(huge, 2);
    QList<PendingLines::Line> lines = pending.Take();
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(lines[0].text, huge);

    // The next line pushes it out.
    pending.Add(huge, 2);
    pending.Add(QStringLiteral("after"), 3);
    lines = pending.Take();
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(lines[0].text, QStringLiteral("after"));
}

TEST(PendingLines, LinesKeepTheColourSlotsTheyWereWrittenUnder)
{
    PendingLines pending;
    const ColorSlotArray before = program().ColorSlots;
    pending.Add(QStringLiteral("old colours"), 1);
    program().ColorSlots[0] = qint16(before[0] + 1);
    pending.Add(QStringLiteral("new colours"), 1);
    const QList<PendingLines::Line> lines = pending.Take();
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(*lines[0].colorSlots, before);
    EXPECT_EQ(*lines[1].colorSlots, program().ColorSlots);
}
