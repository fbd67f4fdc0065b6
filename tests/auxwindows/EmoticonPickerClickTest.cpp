// The emoticon picker's labels and background act on a click (the left
// button let go over what it went down on); only the title acts as the
// button goes down.

#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QPointer>
#include <QTest>
#include <gtest/gtest.h>

#include "auxwindows/frmEmoticon.h"
#include "core/Emoticons.h"
#include "core/Program.h"
#include "core/Services.h"
#include "support/TempProgramFolder.h"

namespace {

// Records each message and answers Ok at once, so a test can check what was said without a dialog
// waiting for input.
struct NotingPickerPrompter : Prompter {
    int MessageBox(const QString &text, int, const QString &) override
    {
        shown << text;
        return Ok;
    }
    std::optional<QString> InputBox(const QString &, const QString &, const QString &) override { return {}; }
    QStringList shown;
};

} // namespace

TEST(EmoticonPickerClick, LabelsAndBackgroundActOnALeftClick)
{
    TempProgramFolder folder;
    auto prompts = std::make_shared<NotingPickerPrompter>();
    Program &p = program();
    // The folder, ini path and prompter go into the shared program object before the emoticons are
    // loaded and the picker is built.
    p.ProgramFolder = folder.path() + QLatin1Char('/');
    p.MainIniPath = p.ProgramFolder + QStringLiteral("velmora.ini");
    p.Prompts = prompts;
    p.Settings.Emoticons = true;
    QDir().mkpath(p.ProgramFolder + QStringLiteral("icons"));
    LoadEmoticons();

    // The QPointer turns null when the picker is destroyed, which lets the checks below tell a
    // hidden picker from a deleted one.
    QPointer<frmEmoticon> picker(new frmEmoticon);
    picker->show();
    auto *refresh = picker->findChild<QLabel *>(QStringLiteral("lblRefresh"));
    auto *closeGlyph = picker->findChild<QLabel *>(QStringLiteral("lblClose"));
    ASSERT_NE(refresh, nullptr);
    ASSERT_NE(closeGlyph, nullptr);
    // Widget coordinates start at (0, 0), so this point lies outside whichever widget gets the
    // release.
    const QPoint away(-20, -20);

    struct Case {
        const char *what;
        std::function<void()> act;
    };
    const QList<Case> noClicks = {
        {"close: down, let go elsewhere",
         [&] {
             QTest::mousePress(closeGlyph, Qt::LeftButton, {}, closeGlyph->rect().center());
             QTest::mouseRelease(closeGlyph, Qt::LeftButton, {}, away);
         }},
        {"close: right button", [&] { QTest::mouseClick(closeGlyph, Qt::RightButton); }},
        {"refresh: down, let go elsewhere",
         [&] {
             QTest::mousePress(refresh, Qt::LeftButton, {}, refresh->rect().center());
             QTest::mouseRelease(refresh, Qt::LeftButton, {}, away);
         }},
        {"background: down, let go elsewhere",
         [&] {
             // Two pixels in from the bottom right corner: in a 200 x 100 picker this is (198,
             // 98), where the last pixel is (199, 99).
             const QPoint corner(picker->width() - 2, picker->height() - 2);
             QTest::mousePress(picker.data(), Qt::LeftButton, {}, corner);
             QTest::mouseRelease(picker.data(), Qt::LeftButton, {}, away);
         }},
        {"background: right button",
         [&] { QTest::mouseClick(picker.data(), Qt::RightButton, {}, QPoint(picker->width() - 2, picker->height() - 2)); }},
    };
    for (const Case &c : noClicks) {
        SCOPED_TRACE(c.what);
        c.act();
        // No event loop runs here, so a pending deferred delete has to be delivered by hand before
        // the pointer can show it. The ASSERT then ends the test before a null picker is used.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ASSERT_TRUE(picker);
        EXPECT_TRUE(picker->isVisible());
        EXPECT_TRUE(prompts->shown.isEmpty());
    }

    QTest::mouseClick(refresh, Qt::LeftButton);
    // Comparing the whole list also proves that one click gives exactly one message.
    EXPECT_EQ(prompts->shown, QStringList{QStringLiteral("Emoticons Reloaded from ICONS.INI")});
    QTest::mouseClick(closeGlyph, Qt::LeftButton);
    EXPECT_FALSE(picker->isVisible()) << "the close glyph hides the picker";
    // The same object is shown again, since the glyph only hid it.
    picker->show();
    QTest::mouseClick(picker.data(), Qt::LeftButton, {}, QPoint(picker->width() - 2, picker->height() - 2));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(picker) << "a click on the background unloads it";
    // Deleting null does nothing; this frees the picker if the check above failed.
    delete picker.data();
}
