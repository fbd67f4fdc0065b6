/*
 * Turns the dock's sizes and switches into rectangles in one pass from the outside in: the
 * splitter is clamped first, the two panels are cut from its rounded top, and the lists and button
 * strips are then fitted into each panel. The height below the splitter is handed back with the
 * result, so that the caller can pass it to SplitTopAfterDockResize at the next resize and feed
 * the top it gets into a new layout.
 */
#include "mainwindow/DockLayout.h"

#include <algorithm>
#include <cmath>

namespace {

// Rounds to the nearest pixel instead of cutting off: at 15 twips per pixel 255 gives 17, and 410
// (27.33) gives 27.
int px(double twips, double tpp)
{
    return int(std::lround(twips / tpp));
}

// Keeps a panel smaller than its strips and margins from giving a list a negative size.
double atLeast0(double v)
{
    return v > 0 ? v : 0;
}

} // namespace

// With a height of 600, 15 twips per pixel and a strip of 650 twips the limit is 9000 - 650 - 450
// = 7900 twips, or 526.67 pixels, and the result is 525.67.
double DockSplitMaximum(const DockLayoutInput &in)
{
    // (outer height - button strip - 30 pixels) in twips, back to pixels, one
    // above. The strip counts whether or not it is shown.
    const double limitTw = in.dockHeight * in.tppY - in.serverButtonsHeight - 30 * in.tppY;
    return limitTw / in.tppY - 1;
}

double ClampDockSplit(const DockLayoutInput &in)
{
    double pos = in.splitPos;
    if (pos < 30)
        pos = DockSplitMinimum;
    if (pos * in.tppY > in.dockHeight * in.tppY - in.serverButtonsHeight - 30 * in.tppY)
        pos = DockSplitMaximum(in);
    // A dock too short for both limits keeps the top one.
    if (pos < 30)
        pos = DockSplitMinimum;
    return pos;
}

DockLayoutResult ComputeDockLayout(const DockLayoutInput &in)
{
    DockLayoutResult r;
    r.dockWidth = in.dockWidth;
    // An empty dock leaves every rectangle null and laidOut false, so the caller has to test
    // laidOut before it applies anything.
    if (in.dockHeight <= 0 || in.dockWidth <= 0)
        return r;
    r.laidOut = true;

    const double pos = ClampDockSplit(in);
    int dockW = in.dockWidth;
    // A width of 1 to 4 pixels is widened to 105 twips, which is 7 pixels at 15 twips per pixel,
    // and never to less than 5.
    if (dockW < 5)
        dockW = std::max(5, px(105, in.tppX));
    r.dockWidth = dockW;
    const int dockH = in.dockHeight;
    // The top limit can push the splitter out of a very short dock, so it is held at the bottom
    // edge here: in a height of 20 the clamped 31 becomes 16 with a splitter 4 high.
    r.splitTop = std::min(pos, double(std::max(0, dockH - in.splitHeight)));

    // Panels and splitters in the dock.
    const int panelW = std::max(0, dockW - 3);
    int panelLeft = 0;
    if (in.side == 3) {
        r.splitUp = QRect(dockW - in.splitUpWidth, 0, in.splitUpWidth, dockH);
        // Only the left edge is settled here; both branches below read it back through
        // r.split.left() when they build the whole rectangle.
        r.split.moveLeft(0);
    } else {
        panelLeft = 5;
        r.splitUp = QRect(0, 0, in.splitUpWidth, dockH);
        r.split.moveLeft(in.splitUpWidth);
    }
    // Rounded once and used for the upper panel, the splitter and the lower panel, so that no gap
    // or overlap of a pixel appears between them.
    const int splitTop = int(std::lround(r.splitTop));
    if (in.lowerVisible) {
        const int upperH = splitTop;
        const int lowerTop = in.splitHeight + upperH;
        r.upper = QRect(panelLeft, 0, panelW, upperH);
        // Down to the dock's bottom edge, not a splitter's height past it,
        // where the bottom of the server buttons would be cut off.
        r.lower = QRect(panelLeft, lowerTop, panelW, std::max(0, dockH - lowerTop));
        r.split = QRect(r.split.left(), splitTop, std::max(0, dockW - in.splitUpWidth), in.splitHeight);
        r.splitVisible = true;
    } else {
        // Without the lower panel the nick panel takes the full height, while the splitter still
        // gets its rectangle, ready for when it is shown again.
        r.upper = QRect(panelLeft, 0, panelW, dockH);
        r.split = QRect(r.split.left(), splitTop, std::max(0, dockW - in.splitUpWidth), in.splitHeight);
        r.splitVisible = false;
    }
    r.headersVisible = !in.useSkins;

    // Inside the nick panel (twips). S is the splitter's width in pixels
    // taken as a number of twips: the lists keep clear of the splitter.
    const double S = in.splitUpWidth;
    const double upperW = r.upper.width() * in.tppX;
    const double upperH = r.upper.height() * in.tppY;
    // The skin bar's height is in pixels and has to be converted; the header's is in twips
    // already.
    const double listTop = in.useSkins ? in.tppY * in.skinBarHeight : in.nickHeaderHeight;
    r.nickHeader = QRect(0, 0, px(upperW, in.tppX), px(in.nickHeaderHeight, in.tppY));
    double listW = 0, listH = 0;
    if (in.sideNickButtons) {
        // In a panel 3000 twips wide with a strip of 410 the strip starts at 2580 (pixel 172), and
        // the list is 3000 - 410 - 4 - 50 = 2536 wide.
        const double left = upperW - in.sideButtonsWidth - 10;
        r.sideButtons = QRect(px(left, in.tppX), px(listTop + 10, in.tppY), px(in.sideButtonsWidth, in.tppX),
                              px(in.sideButtonsHeight, in.tppY));
        r.sideButtonsShown = true;
        listW = atLeast0(upperW - in.sideButtonsWidth - S - 50);
        listH = atLeast0(upperH - listTop);
    } else if (in.bottomNickButtons) {
        listW = atLeast0(upperW - S - 50);
        listH = atLeast0(upperH - listTop - in.bottomButtonsHeight);
        // The strip starts where the list ends: 4500 high with a top of 255 and a strip of 495
        // leaves a list of 3750, so the strip is at 4005 twips, pixel 267.
        r.bottomButtons = QRect(0, px(listTop + listH, in.tppY), px(listW, in.tppX), px(in.bottomButtonsHeight, in.tppY));
        r.bottomButtonsShown = true;
    } else {
        listW = atLeast0(upperW - S - 50);
        listH = atLeast0(upperH - listTop);
    }
    r.nickList = QRect(0, px(listTop, in.tppY), px(listW, in.tppX), px(listH, in.tppY));

    // Inside the server panel (twips).
    const double lowerW = r.lower.width() * in.tppX;
    // With the lower panel hidden r.lower is still a null rectangle, so the width and height are 0
    // and the server list comes out empty.
    const double lowerH = r.lower.height() * in.tppY;
    const double serverTop = in.useSkins ? in.tppY * in.skinBarHeight : in.serverHeaderHeight;
    r.serverHeader = QRect(0, 0, px(atLeast0(lowerW - S), in.tppX), px(in.serverHeaderHeight, in.tppY));
    const double serverW = atLeast0(lowerW - S - 50);
    double serverH = 0;
    if (in.serverButtonsVisible) {
        serverH = atLeast0(lowerH - serverTop - in.serverButtonsHeight - 50);
        const double buttonsLeft = in.side == 4 ? r.splitUp.left() + r.splitUp.width() : 0;
        r.serverButtons = QRect(px(buttonsLeft, in.tppX), px(serverH + serverTop + 50, in.tppY),
                                px(in.serverButtonsWidth, in.tppX), px(in.serverButtonsHeight, in.tppY));
    } else {
        serverH = atLeast0(lowerH - serverTop - 50);
    }
    r.serverList = QRect(0, px(serverTop, in.tppY), px(serverW, in.tppX), px(serverH, in.tppY));

    // Taken from the unrounded top and including the splitter's own height;
    // SplitTopAfterDockResize subtracts it in the same way.
    r.lowerPanelHeight = dockH - r.splitTop;
    return r;
}

// A top of 400 in a height of 600 leaves 200 below, so a dock grown to 700 gets 500. A lower
// height of 0 means that none is known yet and keeps the top. The result is not clamped and can be
// negative on a much shorter dock; ClampDockSplit puts that right when it is passed on as
// splitPos.
double SplitTopAfterDockResize(double currentTop, double lowerPanelHeight, int dockHeight)
{
    if (lowerPanelHeight != 0 && lowerPanelHeight != dockHeight - currentTop)
        return dockHeight - lowerPanelHeight;
    return currentTop;
}
