#pragma once
// Geometry of the input area (picInput_Resize) and the drag rules of the dock
// panel's width and of its horizontal splitter. Pure functions in the units
// the settings files keep (twips for the input area and the dock width,
// pixels for the split position), tested without widgets.

#include <QRect>
#include <optional>

struct InputLayoutInput {
    int height = 0; // the input area's inner height, twips
    int width = 0;  // inner width, twips
    bool minimized = false;
    bool multiLine = false;
    bool hideColor = false;    // "HideColorButton" is 1
    bool hideEmoticon = false; // "HideEmoticonButton" is 1
    int buttonSize = 320;      // each button is square
};

struct InputLayoutResult {
    bool laidOut = false;
    bool colorVisible = true;
    bool emoticonVisible = true;
    bool columns = false; // multi-line box: buttons stacked beside the box
    // Button rectangles (twips, relative to the area); the colour button's
    // left is always 0.
    QRect color, emoticon, help;
    int boxLeft = 0;
    int boxWidth = 0;
    // Multi-line box only: its top is 60 and, when the area is higher than
    // 60, its height is the area's height - 60.
    bool setBoxHeight = false;
    int boxTop = 60;
    int boxHeight = 0;
    int splitWidth = 0; // picSplitInput (multi-line box)
};

// picInput_Resize as a function. A box width below 0 is an error: the
// result is then not laid out (the caller logs it and keeps what it has).
InputLayoutResult ComputeInputLayout(const InputLayoutInput &in);

// Round half to even, as the layout's centring does.
int RoundHalfEven(double value);

// Release of the dock-width drag. side 4 right-docked, 3 left; widthTwips is
// the dock's width; x the pointer's x relative to the dock's left edge
// (pixels). nullopt: the release fails and the width stays.
std::optional<double> DockWidthAfterRelease(int side, double widthTwips, double x, double twipsPerPixelX);

// A move during the split drag: the bar's new top (pixels) for a proposed
// top of barTop + y. The bar stays at least 31 pixels below the dock's top
// and above the server buttons by 30 pixels.
double SplitTopWhileDragging(double barTop, double y, double dockHeightTwips, double serverButtonsHeightTwips,
                             double twipsPerPixelY);
