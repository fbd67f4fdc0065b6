// Geometry of the input area and the dock drags, at the sizes where the
// layout changes.
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

#include "mainwindow/InputLayout.h"

namespace {

TEST(InputAreaLayout, ButtonsAndBoxByModeAndHiddenButtons)
{
    struct Case {
        const char *name;
        int H, W;
        bool multi, hideColor, hideEmoticon;
        bool columns;
        int colorTop, emoticonLeft, emoticonTop, helpLeft, helpTop;
        int boxLeft, boxWidth;
    };
    const Case cases[] = {
        {"single, all buttons", 400, 6000, false, false, false, false, 40, 330, 40, 660, 40, 990, 6000 - 980 - 10},
        {"single, only help", 400, 6000, false, true, true, false, 40, 0, 0, 0, 40, 330, 6000 - 320 - 10},
        {"single, no colour", 400, 6000, false, true, false, false, 40, 0, 40, 330, 40, 660, 6000 - 650 - 10},
        {"single, no emoticon", 400, 6000, false, false, true, false, 40, 0, 0, 330, 40, 660, 6000 - 650 - 10},
        {"multi 1080, column", 1080, 6000, true, false, false, true, 90, 0, 410, 0, 730, 330, 6000 - 340},
        {"multi 1020, row (S + 60 = H)", 1020, 6000, true, false, false, false, 410, 330, 410, 660, 410, 990,
         6000 - 990},
        {"multi 1000, row", 1000, 6000, true, false, false, false, 400, 330, 400, 660, 400, 990, 6000 - 990},
        {"multi, help only, 400", 400, 6000, true, true, true, true, 0, 0, 0, 0, 70, 330, 6000 - 340},
        {"multi, help only, 380: row", 380, 6000, true, true, true, false, 90, 0, 0, 0, 90, 330, 6000 - 330},
        {"multi, one button, 761: halves to even", 761, 6000, true, false, true, true, 90, 0, 0, 0, 410, 330,
         6000 - 340},
        {"multi, one button, 763: halves to even", 763, 6000, true, false, true, true, 92, 0, 0, 0, 412, 330,
         6000 - 340},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        InputLayoutInput in;
        in.height = c.H;
        in.width = c.W;
        in.multiLine = c.multi;
        in.hideColor = c.hideColor;
        in.hideEmoticon = c.hideEmoticon;
        const InputLayoutResult r = ComputeInputLayout(in);
        ASSERT_TRUE(r.laidOut);
        EXPECT_EQ(r.columns, c.columns);
        EXPECT_EQ(r.colorVisible, !c.hideColor);
        EXPECT_EQ(r.emoticonVisible, !c.hideEmoticon);
        EXPECT_EQ(r.color.left(), 0);
        if (!c.hideColor) {
            EXPECT_EQ(r.color.top(), c.colorTop);
        }
        if (!c.hideEmoticon) {
            EXPECT_EQ(r.emoticon.left(), c.emoticonLeft);
            EXPECT_EQ(r.emoticon.top(), c.emoticonTop);
        }
        EXPECT_EQ(r.help.left(), c.helpLeft);
        EXPECT_EQ(r.help.top(), c.helpTop);
        EXPECT_EQ(r.help.size(), QSize(320, 320));
        EXPECT_EQ(r.boxLeft, c.boxLeft);
        EXPECT_EQ(r.boxWidth, c.boxWidth);
        if (c.multi) {
            EXPECT_TRUE(r.setBoxHeight);
            EXPECT_EQ(r.boxHeight, c.H - 60);
            EXPECT_EQ(r.splitWidth, c.W);
        }
    }
}

TEST(InputAreaLayout, NothingWhenMinimisedOrFlatAndAnErrorWhenTooNarrow)
{
    InputLayoutInput in;
    in.height = 400;
    in.width = 6000;
    in.minimized = true;
    EXPECT_FALSE(ComputeInputLayout(in).laidOut);
    in.minimized = false;
    in.height = 0;
    EXPECT_FALSE(ComputeInputLayout(in).laidOut);
    in.height = 400;
    in.width = 900; // the box would be -90 wide
    EXPECT_FALSE(ComputeInputLayout(in).laidOut);
    in.width = 990;
    EXPECT_TRUE(ComputeInputLayout(in).laidOut);
    // A multi-line area of 60 or less keeps the box's height.
    in.multiLine = true;
    in.height = 60;
    EXPECT_FALSE(ComputeInputLayout(in).setBoxHeight);
}

TEST(RoundingHalfToEven, Values)
{
    const std::pair<double, int> cases[] = {{0.5, 0}, {1.5, 2}, {2.5, 2}, {-0.5, 0}, {-1.5, -2}, {2.4, 2}, {2.6, 3}};
    for (const auto &[v, r] : cases)
        EXPECT_EQ(RoundHalfEven(v), r) << v;
}

TEST(DockDrags, WidthOnReleaseAndSplitWhileDragging)
{
    const double tpp = 15;
    // Right-docked, 300 pixels wide.
    EXPECT_EQ(*DockWidthAfterRelease(4, 4500, -40, tpp), 5100); // 340 px
    EXPECT_EQ(*DockWidthAfterRelease(4, 4500, 50, tpp), 3750);  // 250 px
    EXPECT_FALSE(DockWidthAfterRelease(4, 4500, 301, tpp));     // past the left edge inward: negative
    // x beyond the width taken as a number becomes width - 100.
    EXPECT_EQ(*DockWidthAfterRelease(4, 300, 400, 1), 100);
    // Left-docked.
    EXPECT_EQ(*DockWidthAfterRelease(3, 4500, 200, tpp), 3000);
    EXPECT_FALSE(DockWidthAfterRelease(3, 4500, -5, tpp));

    // Dock 600 px (9000 twips), server buttons 650 twips: limit L = 9000 - 650 - 450 = 7900.
    const struct {
        double top, y, expect;
    } moves[] = {
        {100, -80, 31}, {100, -70, 30}, {100, 50, 150}, {500, 27, 7900 / 15.0 - 1}, {500, 26.6, 526.6},
    };
    for (const auto &m : moves)
        EXPECT_DOUBLE_EQ(SplitTopWhileDragging(m.top, m.y, 9000, 650, tpp), m.expect) << m.top << "+" << m.y;
}

} // namespace

namespace {

TEST(InputAreaHeightDrag, ReleasePointAndLowerLimits)
{
    // A text line of 240 twips, the design button of 320 twips.
    const struct {
        double height, releaseY;
        bool multiLine;
        double boxHeight;
        std::optional<double> expect;
    } cases[] = {
        {1080, -2000, true, 1020, 3080},  // 2000 twips above the top: 2000 taller
        {1080, 200, true, 1020, 880},     // a little inside: a little lower
        {1080, 900, true, 1020, 400},     // box 120 < line + 160: one line + 160
        {1080, 1050, true, 1020, 380},    // area 30: the box keeps 1020, the button rule gives 380
        {1080, 1080, true, 1020, 380},    // exactly at the bottom edge: height 0, then the limits
        {1080, 1100, true, 1020, std::nullopt}, // below the bottom edge: not applied
        {400, -100, false, 450, 500},     // single-line: the hidden box keeps its height of 450
        {400, 300, false, 300, 400},      // 100 left; the hidden box of 300 is under line + 160
    };
    for (const auto &c : cases) {
        InputDragInput in;
        in.height = c.height;
        in.releaseY = c.releaseY;
        in.multiLine = c.multiLine;
        in.boxHeight = c.boxHeight;
        in.lineHeight = 240;
        in.buttonHeight = 320;
        EXPECT_EQ(InputHeightAfterDrag(in), c.expect) << c.height << " " << c.releaseY;
    }
}

TEST(DockDrags, FilterOnTheDockWidgets)
{
    QWidget window;
    window.resize(800, 600);
    QWidget *dock = new QWidget(&window);
    dock->setGeometry(500, 0, 300, 600);
    QWidget *splitUp = new QWidget(dock);
    splitUp->setGeometry(0, 0, 4, 600);
    QWidget *split = new QWidget(dock);
    split->setGeometry(4, 200, 100, 4);
    window.show();

    QList<double> widths, laidOut;
    int pointer = 0;
    DockDragFilter::Hooks hooks;
    hooks.side = [] { return 4; };
    hooks.dockWidthTwips = [&] { return dock->width() * 15.0; };
    hooks.setDockWidthTwips = [&](double w) { widths << w; };
    hooks.serverButtonsHeightTwips = [] { return 650.0; };
    hooks.sizeControls = [&](double top) { laidOut << top; };
    hooks.normalPointer = [&] { ++pointer; };
    DockDragFilter filter(dock, splitUp, split, hooks);

    // A release without a press does nothing.
    QTest::mouseRelease(dock, Qt::LeftButton, {}, QPoint(50, 10));
    EXPECT_TRUE(widths.isEmpty());
    // Press on the bar, release 40 pixels left of the dock: 40 pixels wider.
    QTest::mousePress(splitUp, Qt::LeftButton, {}, QPoint(2, 100));
    EXPECT_TRUE(filter.DockDragging());
    QTest::mouseRelease(dock, Qt::LeftButton, {}, QPoint(-40, 100));
    EXPECT_FALSE(filter.DockDragging());
    EXPECT_EQ(widths, QList<double>{5100});
    EXPECT_EQ(pointer, 1);

    // The split bar stretches over the dock and stays within its limits.
    QTest::mousePress(split, Qt::LeftButton, {}, QPoint(5, 1));
    EXPECT_EQ(split->geometry(), QRect(0, 200, 300, 4));
    QTest::mouseMove(split, QPoint(5, -300));
    EXPECT_EQ(split->y(), 31);
    QTest::mouseMove(split, QPoint(5, 1000));
    EXPECT_EQ(split->y(), int(7900 / 15.0 - 1));
    QTest::mouseRelease(split, Qt::LeftButton, {}, QPoint(5, 0));
    EXPECT_EQ(laidOut, QList<double>{double(split->y())});
    EXPECT_FALSE(filter.SplitDragging());
}

} // namespace
