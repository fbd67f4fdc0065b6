#pragma once
// What the window bar decides without drawing: which windows get a button and
// in which order, the button captions, tooltips and icons by kind, the
// caption fitting, the button width and the position under the pointer. All
// lengths are twips.

#include <QList>
#include <QString>
#include <functional>

#include "core/ChildWindow.h"

namespace WindowBar {

inline constexpr int ButtonWidthTwips = 1600;
inline constexpr int BarHeightTwips = 360;
inline constexpr int VerticalWidthTwips = 1600;

// One window of OpenWindows, in collection order.
struct Entry {
    WindowKind kind = WindowKind::Other;
    bool shown = false;
    int serverKey = 0; // 0: no connection
    bool hasCaption = true;
};

// The buttons, each an index into `windows`: the debug window (while it is
// open) and the console, every browser window (shown or not), then per open
// connection, in the order of `connections`, its shown windows in collection
// order. Hidden windows, windows without a connection among `connections`,
// windows without a caption and kinds that never get a button are left out.
QList<int> Order(const QList<Entry> &windows, const QList<int> &connections, bool debugWindowOpen);

// The part of that order a window's button goes in: 0 the debug window, 1
// the console, 2 browsers, 3 the connections' windows; -1 for no button.
// connectionOpen: the window's connection is among `connections`. Within a
// part buttons follow the connection's place, then the collection order.
enum ButtonGroups { DebugGroup = 0, ConsoleGroup, BrowserGroup, ConnectionGroup };
int ButtonGroup(const Entry &window, bool connectionOpen, bool debugWindowOpen);

QString ButtonCaption(WindowKind kind, const WindowFacts &facts);
// The caption as a fixed head and the window's own text (ButtonCaption is
// head + text): a bar that keeps thousands of captions shares the texts
// with the windows instead of keeping copies.
struct CaptionParts {
    QLatin1StringView head;
    QString text;
    bool isEmpty() const { return head.isEmpty() && text.isEmpty(); }
    QString joined() const { return head + text; }
};
CaptionParts ButtonCaptionParts(WindowKind kind, const WindowFacts &facts);
// serverName is the connection's server name (ServerSetting 1).
QString ToolTip(WindowKind kind, const WindowFacts &facts, const QString &serverName);
// 1 console, 2 channel, 3 query and DCC chat, 4 DCC file, 6 debug, 7 list,
// 8 browser; 0 for none.
int IconIndex(WindowKind kind);

// The caption shortened to a button `width` wide: the first k-1 characters
// and ".." for the first k at which k characters and ".." measure at least
// width - 300; the text unchanged when no k reaches it.
QString FitCaption(int width, const QString &text, const std::function<double(const QString &)> &measure);

// Width of each button of a row: 1600, or the surface width shared out when
// the buttons do not fit.
int RowButtonWidth(int surfaceWidth, int buttons);

// The 1-based button position under a point of the bar.
int PositionAt(int x, int y, bool vertical, int buttonWidth, int barHeight);

struct ButtonRect {
    int x0, left, right, top, bottom;
};
// Geometry of button i (1-based); bufferHeight is the row's height.
ButtonRect Button(int i, bool vertical, int buttonWidth, int barHeight, int bufferHeight);

} // namespace WindowBar
