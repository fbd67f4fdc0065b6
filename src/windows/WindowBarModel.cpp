#include "windows/WindowBarModel.h"

#include <QHash>
#include <cmath>

namespace WindowBar {

QList<int> Order(const QList<Entry> &windows, const QList<int> &connections, bool debugWindowOpen)
{
    QList<int> order;
    const auto firstOf = [&](WindowKind kind) {
        for (int i = 0; i < windows.size(); ++i)
            if (windows[i].kind == kind && windows[i].hasCaption)
                return i;
        return -1;
    };
    if (debugWindowOpen) {
        if (const int debug = firstOf(WindowKind::Debug); debug >= 0)
            order.append(debug);
    }
    if (const int console = firstOf(WindowKind::Console); console >= 0)
        order.append(console);
    for (int i = 0; i < windows.size(); ++i)
        if (windows[i].kind == WindowKind::Browser && windows[i].hasCaption)
            order.append(i);

    QHash<int, QList<int>> byConnection;
    for (int i = 0; i < windows.size(); ++i) {
        const Entry &w = windows[i];
        switch (w.kind) {
        case WindowKind::Console:
        case WindowKind::Debug:
        case WindowKind::Browser:
        case WindowKind::ChannelInfo:
            continue;
        default:
            break;
        }
        if (w.shown && w.serverKey != 0 && w.hasCaption)
            byConnection[w.serverKey].append(i);
    }
    for (int key : connections) {
        const auto it = byConnection.constFind(key);
        if (it != byConnection.cend())
            order.append(*it);
    }
    return order;
}

QString ButtonCaption(WindowKind kind, const WindowFacts &f)
{
    switch (kind) {
    case WindowKind::Console: return QStringLiteral(" Console");
    case WindowKind::Channel: return QLatin1Char(' ') + f.name;
    case WindowKind::Query: return QLatin1Char(' ') + f.caption;
    case WindowKind::DccChat: return QStringLiteral(" Chat-") + f.name;
    // Sends and receives with one nick told apart at a glance.
    case WindowKind::DccFile: return (f.sending ? QStringLiteral(" Send-") : QStringLiteral(" Get-")) + f.name;
    case WindowKind::Debug: return QStringLiteral(" Debug");
    case WindowKind::List:
        switch (f.listType) {
        case 1: return QStringLiteral(" List - ") + QString::number(f.totalChannels);
        case 2: return QStringLiteral(" URL List");
        case 3: return QStringLiteral(" !Trigger List");
        default: return QString();
        }
    case WindowKind::Browser: return QStringLiteral(" Browser");
    default: return QLatin1Char(' ') + WindowKindName(kind);
    }
}

QString ToolTip(WindowKind kind, const WindowFacts &f, const QString &serverName)
{
    switch (kind) {
    case WindowKind::Console:
        return f.selectedTabHasCaption ? f.caption : f.caption + QStringLiteral(": No Connection");
    case WindowKind::Channel: return f.name + QStringLiteral(" on ") + serverName;
    case WindowKind::Query: return QStringLiteral("Chat with ") + f.name + QStringLiteral(" on ") + serverName;
    case WindowKind::DccChat: return QStringLiteral("Dcc Chat with ") + f.name + QStringLiteral(" on ") + serverName;
    case WindowKind::DccFile:
        return QStringLiteral("Dcc File (") + f.fileName + QStringLiteral(") with ") + f.name + QStringLiteral(" on ") +
               serverName;
    case WindowKind::List:
        switch (f.listType) {
        case 1: return QStringLiteral("Channels - ") + QString::number(f.totalChannels);
        case 2: return QStringLiteral("URL Detector");
        case 3: return QStringLiteral("!Trigger Detector");
        default: return QStringLiteral("Some other List");
        }
    case WindowKind::Debug: return QStringLiteral("Debug Window");
    case WindowKind::Browser: return f.caption;
    default: return WindowKindName(kind);
    }
}

int IconIndex(WindowKind kind)
{
    switch (kind) {
    case WindowKind::Console: return 1;
    case WindowKind::Channel: return 2;
    case WindowKind::Query:
    case WindowKind::DccChat: return 3;
    case WindowKind::DccFile: return 4;
    case WindowKind::Debug: return 6;
    case WindowKind::List: return 7;
    case WindowKind::Browser: return 8;
    default: return 0;
    }
}

QString FitCaption(int width, const QString &text, const std::function<double(const QString &)> &measure)
{
    const QString dots = QStringLiteral("..");
    for (qsizetype k = 1; k <= text.size(); ++k) {
        if (measure(text.left(k) + dots) >= width - 300)
            return text.left(k - 1) + dots;
    }
    return text;
}

int RowButtonWidth(int surfaceWidth, int buttons)
{
    if (buttons <= 0 || surfaceWidth >= buttons * ButtonWidthTwips)
        return ButtonWidthTwips;
    return int(std::lround(double(surfaceWidth) / buttons));
}

int PositionAt(int x, int y, bool vertical, int buttonWidth, int barHeight)
{
    const int along = vertical ? y : x;
    const int size = vertical ? barHeight : buttonWidth;
    if (size <= 0)
        return 0;
    // Integer division with the remainder dropped, as for any x (a point left
    // of the bar gives 0 or less).
    return int(std::floor(double(along) / size)) + 1;
}

ButtonRect Button(int i, bool vertical, int buttonWidth, int barHeight, int bufferHeight)
{
    ButtonRect r{};
    r.x0 = vertical ? 0 : (i - 1) * buttonWidth;
    r.top = vertical ? barHeight * (i - 1) : 0;
    r.bottom = vertical ? barHeight * i - 2 : bufferHeight;
    r.left = r.x0 + 15;
    r.right = r.x0 + buttonWidth - 45;
    return r;
}

} // namespace WindowBar
