// Steps of the renderer: the font-switch segment's size that is no number,
// the emoticon switch of the settings file, and a text holding a NUL.

#include <QDir>
#include <gtest/gtest.h>

#include "core/AddText.h"
#include "core/ChatText.h"
#include "core/ChatView.h"
#include "core/Emoticons.h"
#include "core/Program.h"
#include "support/TempProgramFolder.h"

TEST(RendererFontSegment, ASizeThatIsNoNumberIsLoggedAndTheLineStillShows)
{
    TempProgramFolder pf;
    QDir(pf.path()).mkpath(QStringLiteral("logs"));
    program().Settings.ExtraFonts = true;
    ChatView view(ChatViewRole::Channel);
    AddTextToRTB(&view, QString::fromUtf16(u"a\x04" u"Courier New:big\x04" u"b"), 1, false);
    AddTextToRTB(&view, QString::fromUtf16(u"c\x04" u"Courier New:12\x04" u"d"), 1, false);
    EXPECT_TRUE(view.toPlainText().contains(QStringLiteral("ab"))) << view.toPlainText().toStdString();
    const QString errors = QString::fromUtf8(pf.read(QStringLiteral("logs/errors.txt")));
    // One line, for the first line only, under the parse step with no log file.
    EXPECT_EQ(errors.count(QStringLiteral("\r\n")), 1) << errors.toStdString();
    EXPECT_TRUE(errors.contains(QStringLiteral("Module: modAddtext Function: ParseRTFData:10:0: Error Number:13 : "
                                               "Type mismatch: font size \"big\"")))
        << errors.toStdString();
    program().Settings.ExtraFonts = false;
}

TEST(RendererFontSegment, NameAsWrittenAndSizeRoundedToEven)
{
    ChatParseOptions o;
    o.extraFonts = true;
    const ChatLine line = ParseChatLine(QString::fromUtf16(u"\x04" u"Courier New:10.5\x04" u"x"), o);
    EXPECT_EQ(line.fontName, QStringLiteral("Courier New"));
    EXPECT_EQ(line.fontSize, 10);
    EXPECT_TRUE(line.badFontSize.isNull());
}

TEST(RendererEmoticons, TheSettingsFileSwitchHasTheLastWord)
{
    TempProgramFolder pf;
    auto list = std::make_shared<EmoticonList>();
    QImage picture(4, 4, QImage::Format_RGB32);
    picture.fill(Qt::red);
    list->Add(QStringLiteral("smile.bmp"), QStringLiteral(":)"), picture);
    program().EmoticonPictures = list;
    program().Settings.Emoticons = true;
    program().MainIniPath = pf.file(QStringLiteral("velmora.ini"));
    ChatView view(ChatViewRole::Channel);
    const auto pictures = [&] {
        int n = 0;
        for (const StoredRun &r : view.Lines().At(view.Lines().Count() - 1).runs)
            n += r.has(StoredRun::Picture) ? 1 : 0;
        return n;
    };
    // Missing key: the default "1".
    AddTextToRTB(&view, QStringLiteral("a :) b"), 1, false);
    EXPECT_EQ(pictures(), 1);
    for (const auto &[value, shown] : {std::pair{"0", 0}, {"True", 0}, {"1", 1}}) {
        pf.write(QStringLiteral("velmora.ini"), QByteArray("[Main Settings]\nEmoticons=") + value + "\n");
        AddTextToRTB(&view, QStringLiteral("a :) b"), 1, false);
        EXPECT_EQ(pictures(), shown) << value;
    }
    program().Settings.Emoticons = false;
    program().EmoticonPictures.reset();
}

// A script's text that holds a NUL (GetText ends in one) shows up to it, not
// the NUL drawn as a box nor what follows it.
TEST(RendererText, AViewShowsATextUpToItsFirstNul)
{
    ChatView view(ChatViewRole::Channel);
    AddTextToRTB(&view, QStringLiteral("clicked hello") + QChar(0), 1, false);
    AddTextToRTB(&view, QStringLiteral("before") + QChar(0) + QStringLiteral("after"), 1, false);
    EXPECT_EQ(view.toPlainText(), QStringLiteral("\nclicked hello\nbefore"));
}
