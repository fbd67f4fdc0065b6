#include "mainwindow/WindowGeometry.h"

#include <QStringList>

#include "core/IniHelpers.h"

StoredGeometry ParseStoredGeometry(const QString &value)
{
    StoredGeometry g;
    const QStringList f = value.split(QLatin1Char(','));
    const auto number = [&](int i) -> std::optional<double> {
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
    return QString::number(value, 'g', 15);
}

QString GeometryToStore(int state, double top, double left, double height, double width, bool inTray,
                        const std::optional<QString> &stored, const QString &defaultValue)
{
    if (!inTray && state == 0)
        return QStringList{ShortNumber(top), ShortNumber(left), ShortNumber(height), ShortNumber(width),
                           QString::number(state)}
            .join(QLatin1Char(','));
    const QString old = stored.value_or(defaultValue);
    const int comma = old.lastIndexOf(QLatin1Char(','));
    // A value without a comma keeps nothing: only the state is written.
    const QString head = comma < 0 ? QString() : old.left(comma + 1);
    return head + QString::number(inTray ? 1 : state);
}
