// The dock panel's geometry as a pure function: clamps, sides, strips.
#include <gtest/gtest.h>

#include "mainwindow/DockLayout.h"

namespace {

DockLayoutInput dock(int width, int height, double split)
{
    DockLayoutInput in;
    in.dockWidth = width;
    in.dockHeight = height;
    in.splitPos = split;
    return in;
}

void expectNoNegativeSizes(const DockLayoutResult &r)
{
    for (const QRect &rect : {r.upper, r.lower, r.split, r.splitUp, r.nickHeader, r.nickList, r.sideButtons,
                              r.bottomButtons, r.serverHeader, r.serverList, r.serverButtons}) {
        EXPECT_GE(rect.width(), 0);
        EXPECT_GE(rect.height(), 0);
    }
}

} // namespace

TEST(DockLayout, SplitterClamps)
{
    // 400 px high: the strip of 650 twips and 30 px keep the splitter at
    // (6000 - 650 - 450) / 15 - 1 = 325.67 at the lowest.
    struct Case {
        double wanted;
        double expected;
    };
    // Past 400 - 650 / 15 - 30 = 326.67 the splitter goes one pixel above it.
    const double lowest = 400 - 650.0 / 15 - 30 - 1;
    const Case cases[] = {{29, 31}, {30, 30}, {-5, 31}, {200, 200}, {326, 326}, {327, lowest}, {5000, lowest}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.wanted);
        const DockLayoutResult r = ComputeDockLayout(dock(250, 400, c.wanted));
        ASSERT_TRUE(r.laidOut);
        EXPECT_NEAR(r.splitTop, c.expected, 1e-9);
        EXPECT_NEAR(r.lowerPanelHeight, 400 - c.expected, 1e-9);
        EXPECT_EQ(r.split.top(), qRound(c.expected));
        EXPECT_EQ(r.upper.height(), r.split.top());
        EXPECT_EQ(r.lower.top(), r.split.top() + 4);
    }
}

TEST(DockLayout, ShortOrEmptyDocksEndAndNeverGoNegative)
{
    // Too short for both limits: the top one wins and the pass ends.
    for (int height : {1, 20, 60, 74, 75, 90}) {
        SCOPED_TRACE(height);
        const DockLayoutResult r = ComputeDockLayout(dock(250, height, 40));
        ASSERT_TRUE(r.laidOut);
        EXPECT_GE(r.splitTop, 0);
        EXPECT_LE(r.splitTop, std::max(31, height));
        expectNoNegativeSizes(r);
    }
    EXPECT_NEAR(ComputeDockLayout(dock(250, 60, 40)).splitTop, 31, 1e-9);
    EXPECT_FALSE(ComputeDockLayout(dock(250, 0, 40)).laidOut);
    EXPECT_FALSE(ComputeDockLayout(dock(0, 300, 40)).laidOut);
    // A dock narrower than 5 pixels is widened to 105 twips.
    const DockLayoutResult narrow = ComputeDockLayout(dock(3, 300, 100));
    EXPECT_EQ(narrow.dockWidth, 7);
    expectNoNegativeSizes(narrow);
    // Tiny but valid: lists of 0, never negative.
    expectNoNegativeSizes(ComputeDockLayout(dock(6, 300, 100)));
}

TEST(DockLayout, SidesPlaceTheSplitterAtTheInnerEdge)
{
    DockLayoutInput right = dock(233, 400, 200);
    const DockLayoutResult r = ComputeDockLayout(right);
    EXPECT_EQ(r.splitUp, QRect(0, 0, 4, 400));
    EXPECT_EQ(r.upper.left(), 5);
    EXPECT_EQ(r.upper.width(), 230);
    EXPECT_EQ(r.split.left(), 4);
    EXPECT_EQ(r.split.width(), 229);
    // The buttons start after the splitter's width taken as twips.
    EXPECT_EQ(r.serverButtons.left(), 0);

    DockLayoutInput left = right;
    left.side = 3;
    const DockLayoutResult l = ComputeDockLayout(left);
    EXPECT_EQ(l.splitUp, QRect(229, 0, 4, 400));
    EXPECT_EQ(l.upper.left(), 0);
    EXPECT_EQ(l.lower.left(), 0);
    EXPECT_EQ(l.split.left(), 0);
    EXPECT_EQ(l.serverButtons.left(), 0);
}

TEST(DockLayout, PanelsStripsAndHeaders)
{
    DockLayoutInput in = dock(233, 400, 200);
    const DockLayoutResult plain = ComputeDockLayout(in);
    EXPECT_TRUE(plain.splitVisible);
    EXPECT_TRUE(plain.headersVisible);
    // Lists start below their header (255 twips = 17 px) and keep clear of
    // the splitter by its width as twips and 50 twips.
    EXPECT_EQ(plain.nickList.top(), 17);
    EXPECT_EQ(plain.nickList.width(), qRound((230 * 15 - 4 - 50) / 15.0));
    EXPECT_EQ(plain.nickList.height(), 200 - 17);
    EXPECT_FALSE(plain.sideButtonsShown);
    EXPECT_FALSE(plain.bottomButtonsShown);
    // The server list leaves room for the strip and 50 twips on each side of it.
    const double lowerTw = (400 - 204) * 15.0;
    EXPECT_EQ(plain.serverList.height(), qRound((lowerTw - 255 - 650 - 50) / 15.0));
    EXPECT_EQ(plain.serverButtons.top(), qRound((lowerTw - 650) / 15.0));

    // Side strip: the list is narrower by the strip (410), 50 and the
    // splitter width; the strip sits 10 twips inside the panel's edge.
    in.sideNickButtons = true;
    in.bottomNickButtons = true; // not read with the side strip
    const DockLayoutResult side = ComputeDockLayout(in);
    EXPECT_TRUE(side.sideButtonsShown);
    EXPECT_FALSE(side.bottomButtonsShown);
    EXPECT_EQ(side.nickList.width(), qRound((230 * 15 - 410 - 4 - 50) / 15.0));
    EXPECT_EQ(side.sideButtons.left(), qRound((230 * 15 - 410 - 10) / 15.0));
    EXPECT_EQ(side.sideButtons.top(), qRound((255 + 10) / 15.0));

    // Bottom strip: the list is shorter by the strip's height, the strip right below.
    in.sideNickButtons = false;
    const DockLayoutResult bottom = ComputeDockLayout(in);
    EXPECT_TRUE(bottom.bottomButtonsShown);
    EXPECT_EQ(bottom.nickList.height(), qRound((200 * 15 - 255 - 495) / 15.0));
    EXPECT_EQ(bottom.bottomButtons.top(), qRound((200 * 15 - 495) / 15.0));
    EXPECT_EQ(bottom.bottomButtons.width(), bottom.nickList.width());

    // No lower panel: no splitter, the nick panel takes the whole height.
    in.lowerVisible = false;
    const DockLayoutResult upperOnly = ComputeDockLayout(in);
    EXPECT_FALSE(upperOnly.splitVisible);
    EXPECT_EQ(upperOnly.upper.height(), 400);

    // Hidden server buttons: the list runs down to 50 twips above the bottom.
    in.lowerVisible = true;
    in.serverButtonsVisible = false;
    EXPECT_EQ(ComputeDockLayout(in).serverList.height(), qRound((lowerTw - 255 - 50) / 15.0));

    // Skins: the header bar's height takes the place of the labels.
    in.useSkins = true;
    in.skinBarHeight = 24;
    const DockLayoutResult skinned = ComputeDockLayout(in);
    EXPECT_FALSE(skinned.headersVisible);
    EXPECT_EQ(skinned.nickList.top(), 24);
    EXPECT_EQ(skinned.serverList.top(), 24);
}

TEST(DockLayout, DockResizeKeepsTheServerPanelHeight)
{
    EXPECT_DOUBLE_EQ(SplitTopAfterDockResize(200, 200, 400), 200);
    EXPECT_DOUBLE_EQ(SplitTopAfterDockResize(200, 200, 500), 300);
    EXPECT_DOUBLE_EQ(SplitTopAfterDockResize(200, 200, 250), 50);
    EXPECT_DOUBLE_EQ(SplitTopAfterDockResize(200, 0, 500), 200);
}
