#pragma once
// The geometry of the dock panel (picDock): the nick-list panel above the
// splitter, the favourite-server panel below it, the vertical splitter at the
// dock's inner edge, the header labels, the two lists, the nick-button strips
// and the server-button strip. A pure function of the sizes and switches, so
// every combination is tested without widgets.
//
// Units: the dock and the outer rectangles of the two panels and the two
// splitters are in the dock's pixels; what sits inside a panel is worked out
// in that panel's twips (as the stored sizes of the controls are twips) and
// handed back in pixels.
//
// The splitter position is clamped once, in a fixed order: first below the
// server-button strip, then at least 31 pixels from the top. On a dock too
// short for both, the top limit wins and the lower panel gets what is left;
// every computed width and height is at least 0.

#include <QRect>

struct DockLayoutInput {
    double tppX = 15.0; // twips per pixel
    double tppY = 15.0;
    int side = 4; // 3 left, 4 right
    int dockWidth = 0; // pixels (the dock has no border: inner = outer)
    int dockHeight = 0;
    double splitPos = 0; // wanted top of picSplit, dock pixels
    int splitHeight = 4; // picSplit, pixels
    int splitUpWidth = 4; // picSplitUp, pixels
    bool lowerVisible = true; // picLower
    bool serverButtonsVisible = true; // picServerButtons
    int serverButtonsWidth = 3420; // twips
    int serverButtonsHeight = 650; // twips
    bool useSkins = false;
    int skinBarHeight = 0; // pixels
    int nickHeaderHeight = 255; // lblNicklist, twips
    int serverHeaderHeight = 255; // lblServList, twips
    bool sideNickButtons = false; // SideNickButton is 1
    bool bottomNickButtons = false; // BottomNickButton is 1 (ignored with side buttons)
    int sideButtonsWidth = 410; // picButton1 inner width, twips
    int sideButtonsHeight = 2415; // twips
    int bottomButtonsHeight = 495; // picButton2, twips
};

struct DockLayoutResult {
    bool laidOut = false; // false: nothing changed (an empty dock)
    int dockWidth = 0; // the dock's width after the pass (a too narrow dock is widened)
    double splitTop = 0; // the splitter's top after the clamps
    double lowerPanelHeight = 0; // dock height - splitter top
    bool splitVisible = false;
    bool headersVisible = false;
    // Outer rectangles in the dock (pixels).
    QRect upper, lower, split, splitUp;
    // Rectangles inside picUpper / picLower (pixels).
    QRect nickHeader, nickList, sideButtons, bottomButtons;
    QRect serverHeader, serverList, serverButtons;
    bool sideButtonsShown = false;
    bool bottomButtonsShown = false;
};

// The smallest top of the splitter and the largest for a dock of that height
// (pixels); the largest may lie below the smallest on a short dock.
constexpr int DockSplitMinimum = 31;
double DockSplitMaximum(const DockLayoutInput &in);

// The splitter position after the clamps, in the fixed order described above.
double ClampDockSplit(const DockLayoutInput &in);

DockLayoutResult ComputeDockLayout(const DockLayoutInput &in);

// Resize of the dock: the server panel keeps its height (lowerPanelHeight)
// and the nick panel takes up the change. Gives the splitter top to lay out
// with.
double SplitTopAfterDockResize(double currentTop, double lowerPanelHeight, int dockHeight);
