// Frame places and dock splits, decided without widgets.
#include <gtest/gtest.h>

#include "mainwindow/ChildFrames.h"

// Checks the pure geometry behind the child windows with tables of rectangles and numbers, so no
// widget or event loop is needed. The three functions under test take sizes and return places, and
// the tests share no state. The cases go to the edges of each rule: a frame outside the area, a
// frame too big for it, an empty cascade, and a height too small for two panels.
TEST(ChildFrames, PlaceInsideKeepsAFrameWhollyInTheArea)
{
    const QSize area(800, 500);
    const QSize minimum(200, 120);
    struct Case {
        const char *name;
        QRect frame, expected;
    };
    const Case cases[] = {
        {"already inside", QRect(10, 20, 300, 200), QRect(10, 20, 300, 200)},
        {"right of the area", QRect(2000, 20, 300, 200), QRect(500, 20, 300, 200)},
        {"above and left", QRect(-50, -80, 300, 200), QRect(0, 0, 300, 200)},
        {"larger than the area", QRect(100, 100, 3333, 2000), QRect(0, 0, 800, 500)},
        {"a bare caption", QRect(40, 40, 150, 24), QRect(40, 40, 200, 120)},
    };
    for (const Case &c : cases)
        EXPECT_EQ(PlaceInside(c.frame, area, minimum), c.expected) << c.name;
    // An area smaller than the minimum: the frame fills it.
    EXPECT_EQ(PlaceInside(QRect(5, 5, 10, 10), QSize(150, 100), minimum), QRect(0, 0, 150, 100));
}

TEST(ChildFrames, CascadeGivesEveryFrameAUsableSizeAndStaysInside)
{
    const QSize area(800, 500);
    // With 600x375 frames, 125 pixels of height are left, so four steps of 26 fit (104) and a
    // fifth (130) would not. Thirty frames therefore force the cascade to start over.
    const QList<QRect> places = CascadePlaces(30, area, QSize(200, 120), 26);
    ASSERT_EQ(places.size(), 30);
    EXPECT_EQ(places[0], QRect(0, 0, 600, 375));
    EXPECT_EQ(places[1].topLeft(), QPoint(26, 26));
    for (const QRect &r : places) {
        EXPECT_EQ(r.size(), QSize(600, 375));
        EXPECT_TRUE(QRect(QPoint(0, 0), area).contains(r)) << r.x() << "," << r.y();
    }
    EXPECT_TRUE(CascadePlaces(0, area, QSize(200, 120), 26).isEmpty());
}

TEST(ChildFrames, DockSplitLeavesBothPanelsTheirMinimum)
{
    struct Case {
        const char *name;
        double top;
        int height;
        double expected;
    };
    // With minimums of 80 and 120 in 600, the split may lie between 80 and 480. At height 150 the
    // top gets 150 * 80 / 200 = 60.
    const Case cases[] = {
        {"inside the limits", 250, 600, 250},
        {"zero", 0, 600, 80},
        {"negative", -7, 600, 80},
        {"at the bottom", 600, 600, 480},
        {"from a taller screen", 1900, 600, 480},
        // Too short for both: shared in the ratio of the minimums.
        {"too short", 100, 150, 60},
    };
    for (const Case &c : cases)
        EXPECT_DOUBLE_EQ(SaneDockSplit(c.top, c.height, 80, 120), c.expected) << c.name;
}
