#pragma once
// Geometry of the input area (picInput_Resize) and the drag rules of the dock
// panel's width and of its horizontal splitter. Pure functions in the units
// the settings files keep (twips for the input area and the dock width,
// pixels for the split position), tested without widgets.

#include <QObject>
#include <QPointer>
#include <QRect>
#include <functional>
#include <optional>

class QWidget;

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

// Release of the input area's height drag, all in twips: the area's height,
// the release point's y in the area (negative above it), whether the
// multi-line box shows and the box's height now, the height of one text line
// of the area's font and the colour button's height. The new height, or
// nullopt when it would be negative (the area keeps its height). There is no
// upper limit; the lower ones are one text line + 160 against the box as the
// layout leaves it, then the button's height + 60.
struct InputDragInput {
    double height = 0;
    double releaseY = 0;
    bool multiLine = false;
    double boxHeight = 0;
    double lineHeight = 0;
    double buttonHeight = 320;
};
std::optional<double> InputHeightAfterDrag(const InputDragInput &in);

// The two drags of the dock panel on its widgets: the width drag (press on
// picDock or picSplitUp, the width changes on release) and the split drag
// (press on picSplit, the bar follows the mouse within its limits, the panels
// are laid out on release). Installed as an event filter on the three.
class DockDragFilter : public QObject {
    Q_OBJECT
public:
    struct Hooks {
        std::function<int()> side;                // 3 left, 4 right
        std::function<double()> dockWidthTwips;   // picDock's width
        std::function<void(double)> setDockWidthTwips;
        std::function<double()> serverButtonsHeightTwips;
        std::function<void(double)> sizeControls; // SizeControls(split top in pixels)
        std::function<void()> normalPointer;      // the main window's arrow pointer
        double twipsPerPixelX = 15;
        double twipsPerPixelY = 15;
    };
    DockDragFilter(QWidget *picDock, QWidget *picSplitUp, QWidget *picSplit, Hooks hooks, QObject *parent = nullptr);

    bool DockDragging() const { return m_dockDrag; }
    bool SplitDragging() const { return m_splitDrag; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPointer<QWidget> m_dock, m_splitUp, m_split;
    Hooks m_hooks;
    bool m_dockDrag = false;
    bool m_splitDrag = false;
};
