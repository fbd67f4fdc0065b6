// The emoticon list file, the pictures it names and the matcher.
#include <QDir>
#include <QImage>
#include <gtest/gtest.h>

#include "core/ChatText.h"
#include "core/Emoticons.h"
#include "core/Program.h"
#include "support/TempProgramFolder.h"

namespace {
// Gives each match as "text@start", so a single list comparison checks the text, place and order
// together: ":)" at index 3 becomes ":)@3". The text is cut out of the input by start and length,
// so a wrong length shows as well.
QStringList found(const EmoticonList &list, const QString &text)
{
    QList<ChatPicture> pictures;
    list.Match(text, 0, text.size(), pictures);
    QStringList out;
    for (const ChatPicture &p : pictures)
        out << QStringLiteral("%1@%2").arg(text.mid(p.start, p.length)).arg(p.start);
    return out;
}

// Magenta all round with one blue pixel in the centre, so a test can tell a pixel keyed out from
// one kept.
QImage picture()
{
    QImage p(3, 3, QImage::Format_RGB32);
    p.fill(QColor(255, 0, 255));
    p.setPixel(1, 1, qRgb(0, 0, 255));
    return p;
}
} // namespace

TEST(Emoticons, ListFileRows)
{
    TempProgramFolder pf;
    // n5 lies beyond the gap at n4: reading on past it would give three rows.
    pf.write(QStringLiteral("icons/icons.ini"),
             "[Emoticons]\nn1=;\nn2=smile.bmp :) :-)\nn3=wink.bmp ;)\nn5=lost.bmp :(\n[Updated]\nEmoticonsUpdated=1\n");
    const QList<EmoticonEntry> rows = ReadEmoticonListFile(pf.file(QStringLiteral("icons/icons.ini")));
    ASSERT_EQ(rows.size(), 2); // ";" is passed over, n4 missing ends the list
    EXPECT_EQ(rows[0].file, QStringLiteral("smile.bmp"));
    // The row keeps its texts as one unsplit string; they are separate only in the loaded list.
    EXPECT_EQ(rows[0].trigger, QStringLiteral(":) :-)"));
    EXPECT_EQ(rows[1].file, QStringLiteral("wink.bmp"));
}

TEST(Emoticons, PicturesLoadedOnceFromTheIconsFolderOnly)
{
    TempProgramFolder pf;
    QDir(pf.path()).mkpath(QStringLiteral("icons"));
    ASSERT_TRUE(picture().save(pf.file(QStringLiteral("icons/smile.bmp")), "BMP"));
    // This picture does exist, so n3 can only be dropped for its path.
    ASSERT_TRUE(picture().save(pf.file(QStringLiteral("outside.bmp")), "BMP"));
    pf.write(QStringLiteral("icons/icons.ini"),
             "[Emoticons]\nn1=smile.bmp :) :-)\nn2=missing.bmp :(\nn3=../outside.bmp :o\nn4=smile.bmp x\n");
    // The list file and its pictures must be written before this call.
    LoadEmoticons();
    const EmoticonList &list = emoticons();
    // The missing file and the path out of the folder take no place; a
    // one-character trigger names no text.
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(list.At(0).texts, (QStringList{QStringLiteral(":)"), QStringLiteral(":-)")}));
    EXPECT_TRUE(list.At(1).texts.isEmpty());
    // The magenta corner has become transparent, while the blue centre stays opaque.
    EXPECT_EQ(qAlpha(list.At(0).picture.pixel(0, 0)), 0);
    EXPECT_EQ(list.At(0).picture.pixel(1, 1), qRgb(0, 0, 255));
    EXPECT_EQ(&emoticons(), &list); // kept, not loaded again
}

TEST(Emoticons, Matcher)
{
    EmoticonList list;
    list.Add(QStringLiteral("a"), QStringLiteral(":) :-)"), picture());
    list.Add(QStringLiteral("b"), QStringLiteral(":P XD \\o/ {x}"), picture());
    // Added last because ":-" also begins ":-)": the longer text in the first entry has to win at
    // index 10 of the first case.
    list.Add(QStringLiteral("c"), QStringLiteral(":-"), picture());
    const std::pair<QString, QStringList> cases[] = {
        {QStringLiteral("hi :) and :-) :):)"),
         {QStringLiteral(":)@3"), QStringLiteral(":-)@10"), QStringLiteral(":)@14"), QStringLiteral(":)@16")}},
        {QStringLiteral(":p :P"), {QStringLiteral(":P@3")}},                 // case-sensitive
        {QStringLiteral("XDCC lol XD"), {QStringLiteral("XD@9")}},           // not inside a word
        {QStringLiteral(":Phil :P!"), {QStringLiteral(":P@6")}},
        {QStringLiteral("yay \\o/ {x}{y}"), {QStringLiteral("\\o/@4"), QStringLiteral("{x}@8")}},
        {QStringLiteral(":-("), {QStringLiteral(":-@0")}},                  // earlier texts in list order win
        {QStringLiteral("nothing here"), {}},
    };
    for (const auto &[text, expect] : cases)
        EXPECT_EQ(found(list, text), expect) << text.toStdString();

    // Only the range asked for.
    QList<ChatPicture> part;
    // Starting at 1 cuts off the first face's colon, leaving one match. Its start counts from the
    // whole text (3), not from the range (2).
    list.Match(QStringLiteral(":) :)"), 1, 4, part);
    ASSERT_EQ(part.size(), 1);
    EXPECT_EQ(part[0].start, 3);
}

TEST(Emoticons, DrawTransparentKeepsTheDestinationUnderMagenta)
{
    QImage source(3, 2, QImage::Format_RGB32);
    // The key is passed without alpha, yet has to match these opaque pixels. The two coloured
    // corners, drawn at (1,1), land on (1,1) and (3,2).
    source.fill(0xFFFF00FF);
    source.setPixel(0, 0, 0xFF112233);
    source.setPixel(2, 1, 0xFF445566);
    QImage dest(4, 4, QImage::Format_RGB32);
    dest.fill(0xFF000000);

    // Asked for 20x20 as the emoticon windows do: clipped to the source's size.
    ASSERT_TRUE(DrawTransparent(dest, 1, 1, 20, 20, source, 0xFF00FF));
    EXPECT_EQ(dest.pixel(1, 1), 0xFF112233u);
    EXPECT_EQ(dest.pixel(3, 2), 0xFF445566u);
    // The first four points lie under magenta; the last two lie outside the 3x2 area drawn.
    for (const QPoint at : {QPoint(2, 1), QPoint(3, 1), QPoint(1, 2), QPoint(2, 2), QPoint(0, 0), QPoint(1, 3)})
        EXPECT_EQ(dest.pixel(at), 0xFF000000u) << at.x() << "," << at.y();

    // Partly outside the destination: what fits is drawn.
    ASSERT_TRUE(DrawTransparent(dest, 3, 3, 3, 2, source, 0xFF00FF));
    // Only the source's first pixel fits, on the destination's last.
    EXPECT_EQ(dest.pixel(3, 3), 0xFF112233u);

    // A null image is refused as source and as destination.
    QImage none;
    EXPECT_FALSE(DrawTransparent(dest, 0, 0, 20, 20, none, 0xFF00FF));
    EXPECT_FALSE(DrawTransparent(none, 0, 0, 20, 20, source, 0xFF00FF));
}
