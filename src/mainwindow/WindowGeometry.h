#pragma once
// The [Window Positions] values of channel.ini for the main window and the
// console: "top,left,height,width,state" in twips, state 0 normal,
// 1 minimised, 2 maximised.

#include <QMargins>
#include <QRect>
#include <QString>
#include <optional>

inline constexpr const char *DefaultMainPosition = "0,105,8880,12165,2";
// What the console's load reads when nothing is stored.
inline constexpr const char *DefaultConsolePosition = "0,0,5000,6000,2";

struct StoredGeometry {
    // Each field that reads as a number; the others keep what the window has.
    std::optional<double> top, left, height, width;
    std::optional<int> state;
};

// Splits a stored value; a field that is missing or not a number is unset.
StoredGeometry ParseStoredGeometry(const QString &value);

// The value to store for a window: its own geometry when it is in its normal
// state; otherwise the stored value (or the default when none is stored) up
// to and including its last comma, followed by the current state, so the
// last normal geometry survives. A window in the tray stores state 1.
QString GeometryToStore(int state, double top, double left, double height, double width, bool inTray,
                        const std::optional<QString> &stored, const QString &defaultValue);

// A number as the settings file keeps it: the shortest decimal form.
QString ShortNumber(double value);

// A window's stored place (its inside, in pixels) as it may open on a screen
// whose free area is `available`, with `frame` around it: no larger than the
// screen holds with the frame, and moved in until its inside and the frame's
// right and lower edges lie on the screen. A layout saved on a larger screen
// thus keeps its input line in sight.
QRect ClampToScreen(const QRect &window, const QRect &available, const QMargins &frame);
