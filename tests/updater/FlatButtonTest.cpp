// The flat button: access keys by the last single '&', the Click argument
// by what triggered it, and the looks of its states.
#include <QApplication>
#include <QEnterEvent>
#include <QKeyEvent>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include "updater/FlatButton.h"

TEST(FlatButtonKeys, LastSingleAmpersandDecides)
{
    // Each row gives the caption, its access key (a null QChar for none) and the text shown. In
    // "A&&B&C" the doubled sign shows as one '&' and the single one makes C the key. In "&Open
    // &Help" only the last single sign is taken out, so the first stays visible. The sign at the
    // end of "Go&" has no letter after it: it gives no key and is not shown.
    const std::tuple<const char *, QChar, const char *> cases[] = {
        {"&File", QLatin1Char('F'), "File"},
        {"Save && Exit", QChar(), "Save & Exit"},
        {"A&&B&C", QLatin1Char('C'), "A&BC"},
        {"Go&", QChar(), "Go"},
        {"&Open &Help", QLatin1Char('H'), "&Open Help"},
        {"Plain", QChar(), "Plain"},
        {"", QChar(), ""},
    };
    for (const auto &[caption, key, shown] : cases) {
        EXPECT_EQ(FlatButton::AccessKey(QLatin1String(caption)), key) << caption;
        EXPECT_EQ(FlatButton::ShownCaption(QLatin1String(caption)), QLatin1String(shown)) << caption;
    }
}

TEST(FlatButtonClicks, MouseKeysAndAccessKeyTellWhatTriggered)
{
    QWidget window;
    // The window owns the button and deletes it at the end of the test.
    auto *button = new FlatButton(QStringLiteral("&Check"), &window);
    button->setGeometry(10, 10, 120, 25);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QSignalSpy clicks(button, &FlatButton::Click);

    QTest::mousePress(button, Qt::RightButton);
    EXPECT_EQ(button->CurrentLook(), FlatButton::Look::Sunken); // any button sinks it
    QTest::mouseRelease(button, Qt::RightButton);
    // The right button changes the look but does not click.
    EXPECT_EQ(clicks.count(), 0);
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_EQ(clicks.count(), 1);
    // The argument is 0 for the mouse, 1 for the access key and 2 for the space bar. takeFirst()
    // also empties the spy, so the next count starts from zero.
    EXPECT_EQ(clicks.takeFirst().first().toInt(), 0);

    button->setFocus();
    // The key clicks as it goes down, while the face is sunken; a held key
    // clicks once.
    QTest::keyPress(button, Qt::Key_Space);
    EXPECT_EQ(button->CurrentLook(), FlatButton::Look::Sunken);
    ASSERT_EQ(clicks.count(), 1);
    // The last argument marks the event as an auto-repeat, as a held key sends it.
    QKeyEvent repeated(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "), true);
    QApplication::sendEvent(button, &repeated);
    QTest::keyRelease(button, Qt::Key_Space);
    // Still the one click from the press: neither the repeat nor the release added another.
    ASSERT_EQ(clicks.count(), 1);
    EXPECT_EQ(clicks.takeFirst().first().toInt(), 2);

    // The key goes to the window, not the button: Alt+C has to reach it through the '&' in
    // "&Check".
    QTest::keyClick(&window, Qt::Key_C, Qt::AltModifier);
    ASSERT_EQ(clicks.count(), 1);
    EXPECT_EQ(clicks.takeFirst().first().toInt(), 1);

    // A disabled button ignores both the mouse and its access key.
    button->setEnabled(false);
    QTest::mouseClick(button, Qt::LeftButton);
    QTest::keyClick(&window, Qt::Key_C, Qt::AltModifier);
    EXPECT_EQ(clicks.count(), 0);
}

TEST(FlatButtonLooks, AlwaysHighlightedStaysRaisedAndTheFaceShowsTheBackColour)
{
    QWidget window;
    auto *plain = new FlatButton(QStringLiteral("Plain"), &window);
    auto *always = new FlatButton(QStringLiteral("Always"), &window);
    plain->setGeometry(60, 100, 100, 25); // away from where the pointer rests
    always->setGeometry(0, 40, 100, 25);
    always->setAlwaysHighlighted(true);
    always->setBackColor(QColor(255, 128, 128));
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_EQ(plain->CurrentLook(), FlatButton::Look::Flat);
    EXPECT_EQ(always->CurrentLook(), FlatButton::Look::Raised);
    QTest::mousePress(always, Qt::LeftButton);
    EXPECT_EQ(always->CurrentLook(), FlatButton::Look::Sunken);
    // The point lies far outside the 100 by 25 button. The look goes back to Raised, not Flat,
    // because this button is always highlighted.
    QTest::mouseRelease(always, Qt::LeftButton, {}, QPoint(500, 500)); // released elsewhere
    EXPECT_EQ(always->CurrentLook(), FlatButton::Look::Raised);
    const QImage face = always->grab().toImage();
    // Column 5 at half height lies inside the face, while column 0 below belongs to the edge.
    EXPECT_EQ(face.pixelColor(5, 12), QColor(255, 128, 128));
    EXPECT_NE(face.pixelColor(0, 12), QColor(255, 128, 128)); // the edge

    // A new back colour shows the raised edge until the pointer has been
    // over the button and left it.
    plain->setBackColor(QColor(192, 192, 255));
    EXPECT_EQ(plain->CurrentLook(), FlatButton::Look::Raised);
    // Enter and leave are sent by hand, so the result does not depend on a real pointer.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), plain->mapToGlobal(QPointF(5, 5)));
    QApplication::sendEvent(plain, &enter);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(plain, &leave);
    EXPECT_EQ(plain->CurrentLook(), FlatButton::Look::Flat);
    // A button made without arguments has its class name as caption.
    EXPECT_EQ(FlatButton().Caption(), QStringLiteral("FlatButton"));
}
