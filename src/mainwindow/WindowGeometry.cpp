/*
 * Turns the stored "top,left,height,width,state" text into numbers and back, and fits a window's
 * rectangle to a screen. ParseStoredGeometry leaves unreadable fields unset, GeometryToStore keeps
 * the last normal geometry while the window is in another state, and ClampToScreen works on pixels
 * alone. The functions share no state.
 */
#include "mainwindow/WindowGeometry.h"

#include <QStringList>
#include <algorithm>

#include "core/IniHelpers.h"

StoredGeometry ParseStoredGeometry(const QString &value)
{
    StoredGeometry g;
    const QStringList f = value.split(QLatin1Char(','));
    const auto number = [&](int i) -> std::optional<double> {
        // A short value is no error: "10,20" sets top and left and leaves the rest unset.
        if (i >= f.size())
            return std::nullopt;
        return IniDouble(f.at(i));
    };
    g.top = number(0);
    g.left = number(1);
    g.height = number(2);
    g.width = number(3);
    if (f.size() > 4)
        if (auto s = IniInteger(f.at(4)))
            g.state = *s;
    return g;
}

QString ShortNumber(double value)
{
    // Fifteen significant digits hide binary rounding: 0.1 + 0.2 is written as 0.3, and 8880.0 as
    // 8880.
    return QString::number(value, 'g', 15);
}

QString GeometryToStore(int state, double top, double left, double height, double width, bool inTray,
                        const std::optional<QString> &stored, const QString &defaultValue)
{
    if (!inTray && state == 0)
        return QStringList{ShortNumber(top), ShortNumber(left), ShortNumber(height), ShortNumber(width),
                           QString::number(state)}
            .join(QLatin1Char(','));
    // With "10,20,5000,6000,0" stored, a maximised window gives "10,20,5000,6000,2".
    const QString old = stored.value_or(defaultValue);
    const int comma = old.lastIndexOf(QLatin1Char(','));
    // A value without a comma keeps nothing: only the state is written.
    const QString head = comma < 0 ? QString() : old.left(comma + 1);
    return head + QString::number(inTray ? 1 : state);
}

QRect ClampToScreen(const QRect &window, const QRect &available, const QMargins &frame)
{
    if (!available.isValid())
        return window;
    const QRect inside = available.marginsRemoved(frame);
    // At least 1, even where the frame alone is larger than the screen.
    const int width = std::max(1, std::min(window.width(), inside.width()));
    const int height = std::max(1, std::min(window.height(), inside.height()));
    // Moved no further than it takes: a window on the screen stays put.
    const int left = std::clamp(window.left(), available.left(),
                                std::max(available.left(), available.right() + 1 - frame.right() - width));
    // QRect's bottom() is one less than top plus height, hence the + 1. On a free height of 1040
    // with a lower frame of 8, a window 600 high may start at 432 at most. The inner max keeps
    // clamp's upper bound from falling below its lower one.
    const int top = std::clamp(window.top(), available.top(),
                               std::max(available.top(), available.bottom() + 1 - frame.bottom() - height));
    return QRect(left, top, width, height);
}
