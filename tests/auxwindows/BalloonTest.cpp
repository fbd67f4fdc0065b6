// The help balloon: layout from its size, the close controls, the font
// request and closing by itself.
#include <QElapsedTimer>
#include <QLabel>
#include <QTest>
#include <gtest/gtest.h>

#include "auxwindows/frmBalloon.h"
#include "support/LoopProbe.h"
#include "support/ModalGuard.h"
#include "support/TimeBound.h"
#include "windows/Twips.h"

namespace {

TEST(Balloon, SetBalloonPlacesAndLaysOutFromTwips)
{
    frmBalloon b;
    QString font = QStringLiteral("Tahoma, if exists");
    const double tx = TwipsPerPixelX(&b), ty = TwipsPerPixelY(&b);
    b.SetBalloon(QStringLiteral("Title"), QStringLiteral("Some help"), qint32(100 * tx), qint32(50 * ty), true, 0,
                 qint32(120 * ty), qint32(300 * tx), font, 8);
    EXPECT_EQ(b.pos(), QPoint(100, 50));
    EXPECT_EQ(b.size(), QSize(300, 120));
    EXPECT_EQ(b.lblTitle()->geometry(), QRect(32, 8, 300 - 64, 17));
    EXPECT_EQ(b.lblText()->geometry(), QRect(8, 32, 300 - 16, 120 - 42));
    EXPECT_EQ(b.lblX()->geometry(), QRect(300 - 22, 8, 14, 13));
    EXPECT_EQ(b.imgDisplayIcon()->geometry(), QRect(8, 8, 16, 16));
    EXPECT_EQ(b.lblText()->text(), QStringLiteral("Some help"));
    EXPECT_FALSE(b.lblX()->isHidden());
    EXPECT_FALSE(b.timAutoClose().isActive());
    // The font request resolves to a face the balloon uses.
    EXPECT_EQ(font, frmBalloon::TahomaExists() ? QStringLiteral("Tahoma") : QStringLiteral("MS Sans Serif"));
    EXPECT_EQ(b.lblText()->font().family(), font);
    EXPECT_DOUBLE_EQ(b.lblTitle()->font().pointSizeF(), 8);
    EXPECT_TRUE(b.lblTitle()->font().bold());
    // The window is clipped to its rounded shape: corners are outside.
    EXPECT_FALSE(b.mask().contains(QPoint(0, 0)));
    EXPECT_TRUE(b.mask().contains(QPoint(150, 60)));
    // and never reaches past its rectangle: shown inside a window, what it
    // painted there stayed behind when it closed (its right edge on X).
    EXPECT_EQ(b.mask() - QRegion(b.rect()), QRegion());

    // Resizing keeps the close cross at the right edge and the text filling
    // the space below the title.
    b.show();
    b.resize(400, 200);
    EXPECT_EQ(b.lblX()->geometry().left(), 400 - 22);
    EXPECT_EQ(b.lblText()->geometry(), QRect(8, 32, 400 - 16, 200 - 42));

    // Any other face is used unchanged; a balloon off the screen stays there.
    QString other = QStringLiteral("DejaVu Sans");
    b.SetBalloon(QString(), QString(), qint32(-500 * tx), 0, false, 0, 1200, 3000, other, 10);
    EXPECT_EQ(other, QStringLiteral("DejaVu Sans"));
    EXPECT_EQ(b.pos().x(), -500);
    EXPECT_TRUE(b.lblX()->isHidden());
}

TEST(Balloon, ALongTextGrowsTheBalloonSoItsLastLineShows)
{
    frmBalloon b;
    QString font = QStringLiteral("Tahoma, if exists");
    const double tx = TwipsPerPixelX(&b), ty = TwipsPerPixelY(&b);
    QString text;
    for (int i = 0; i < 12; ++i)
        text += QStringLiteral("Words that wrap over several lines of the balloon. ");
    text += QStringLiteral("LASTWORD");
    b.SetBalloon(QStringLiteral("Tip"), text, 0, 0, true, 0, qint32(60 * ty), qint32(300 * tx), font, 8);
    QLabel *label = b.lblText();
    EXPECT_EQ(b.width(), 300);
    EXPECT_GT(b.height(), 60);
    // The label holds every wrapped line, inside the window and its shape.
    EXPECT_GE(label->height(), label->heightForWidth(label->width()));
    EXPECT_LE(label->geometry().bottom(), b.height());
    EXPECT_TRUE(b.mask().contains(QPoint(b.width() / 2, label->geometry().top() + label->heightForWidth(label->width()) - 2)));
    // A short text keeps the size it is given.
    b.SetBalloon(QStringLiteral("Tip"), QStringLiteral("Short"), 0, 0, true, 0, qint32(120 * ty), qint32(300 * tx),
                 font, 8);
    EXPECT_EQ(b.size(), QSize(300, 120));
}

TEST(Balloon, ClosesByItselfAndByItsControls)
{
    {
        frmBalloon b;
        QString font = QStringLiteral("Tahoma, if exists");
        QElapsedTimer clock;
        clock.start();
        // The upper side in own time: less what the thread waited for a core.
        OwnClock own;
        own.start();
        b.SetBalloon(QStringLiteral("t"), QStringLiteral("x"), 1500, 1500, true, 150, 1200, 3000, font, 8);
        ModalGuard guard;
        const int result = b.exec(); // returns when the timer closes it
        EXPECT_EQ(result, QDialog::Accepted);
        // A coarse timer may fire a few per cent early.
        EXPECT_GE(clock.elapsed(), 130);
        EXPECT_TRUE(TookLessThan("a balloon's 150 ms close (own time)", own.elapsed(), 185, 5000));
    }
    // Without the close cross a click on the icon still closes it.
    for (bool showClose : {true, false}) {
        frmBalloon b;
        QString font = QStringLiteral("x");
        b.SetBalloon(QStringLiteral("t"), QStringLiteral("x"), 1500, 1500, showClose, 0, 1200, 3000, font, 8);
        b.show();
        QLabel *target = showClose ? b.lblX() : b.imgDisplayIcon();
        QTest::mouseClick(target, Qt::LeftButton);
        EXPECT_FALSE(b.isVisible());
    }
}

// The close controls close on a click of the left button over them, not as
// a button goes down.
TEST(Balloon, CloseControlsCloseOnALeftClickOverThem)
{
    frmBalloon b;
    QString font = QStringLiteral("x");
    b.SetBalloon(QStringLiteral("t"), QStringLiteral("x"), 1500, 1500, true, 0, 1200, 3000, font, 8);
    b.show();
    for (QLabel *control : {b.lblX(), b.imgDisplayIcon()}) {
        SCOPED_TRACE(control->objectName().toStdString());
        const QPoint inside = control->rect().center();
        QTest::mousePress(control, Qt::LeftButton, {}, inside);
        EXPECT_TRUE(b.isVisible()) << "open while the button is down";
        QTest::mouseRelease(control, Qt::LeftButton, {}, control->rect().bottomRight() + QPoint(30, 30));
        EXPECT_TRUE(b.isVisible()) << "let go elsewhere";
        QTest::mouseClick(control, Qt::RightButton, {}, inside);
        EXPECT_TRUE(b.isVisible()) << "right button";
    }
    QTest::mouseClick(b.imgDisplayIcon(), Qt::LeftButton);
    EXPECT_FALSE(b.isVisible());
}

TEST(Balloon, PressingTheTextDragsTheBalloon)
{
    frmBalloon b;
    QString font = QStringLiteral("x");
    b.SetBalloon(QStringLiteral("t"), QStringLiteral("x"), 1500, 1500, true, 0, 1800, 4500, font, 8);
    b.show();
    const QPoint before = b.pos();
    QTest::mousePress(b.lblText(), Qt::LeftButton, {}, QPoint(10, 10));
    QTest::mouseMove(b.lblText(), QPoint(40, 30));
    QTest::mouseRelease(b.lblText(), Qt::LeftButton, {}, QPoint(40, 30));
    EXPECT_EQ(b.pos(), before + QPoint(30, 20));
    EXPECT_TRUE(b.isVisible());
}

} // namespace
