/*
 * Works on plain pixel numbers and settles sizes before positions, because the room left for x and
 * y depends on the final width and height.
 */
#include "mainwindow/ChildFrames.h"

#include <algorithm>
#include <cmath>

QRect PlaceInside(const QRect &frame, const QSize &area, const QSize &minimum)
{
    // The lower bound is capped by the area as well, since std::clamp needs low <= high: a minimum
    // of 200 in an area 150 wide gives 150.
    const int w = std::clamp(frame.width(), std::min(minimum.width(), area.width()), std::max(1, area.width()));
    const int h = std::clamp(frame.height(), std::min(minimum.height(), area.height()), std::max(1, area.height()));
    const int x = std::clamp(frame.x(), 0, std::max(0, area.width() - w));
    const int y = std::clamp(frame.y(), 0, std::max(0, area.height() - h));
    return QRect(x, y, w, h);
}

QList<QRect> CascadePlaces(int n, const QSize &area, const QSize &minimum, int step)
{
    QList<QRect> out;
    if (n <= 0)
        return out;
    const int w = std::min(std::max(area.width() * 3 / 4, minimum.width()), std::max(1, area.width()));
    const int h = std::min(std::max(area.height() * 3 / 4, minimum.height()), std::max(1, area.height()));
    int x = 0, y = 0;
    for (int i = 0; i < n; ++i) {
        if (i > 0) {
            x += step;
            y += step;
            // Both offsets restart together: in an area of 400 x 300 with step 20 the frames are
            // 300 x 225, so the fifth, at 80, would end at 305 and goes back to 0, 0.
            if (x + w > area.width() || y + h > area.height())
                x = y = 0;
        }
        out.append(QRect(x, y, w, h));
    }
    return out;
}

double SaneDockSplit(double top, int dockHeight, int minUpper, int minLower)
{
    if (dockHeight <= 0)
        return top;
    // This case also keeps the bounds of the clamp below in order; minimums of 80 and 120 in a
    // height of 100 give 40.
    if (minUpper + minLower > dockHeight)
        return std::round(double(dockHeight) * minUpper / double(std::max(1, minUpper + minLower)));
    if (!std::isfinite(top))
        top = dockHeight * 2.0 / 3.0;
    return std::clamp(top, double(minUpper), double(dockHeight - minLower));
}
