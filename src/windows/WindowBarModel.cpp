/*
 * Works out the window bar's contents and geometry from plain values, with no widget and no state
 * kept between calls. Order asks ButtonGroup where each window belongs and sorts the results into
 * button order. Captions, tooltips and icons depend on the window kind and its facts.
 * RowButtonWidth supplies the width that Button and PositionAt must both be given, so that a point
 * maps back to the button drawn there.
 */
#include "windows/WindowBarModel.h"

#include <QHash>
#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace WindowBar {

int ButtonGroup(const Entry &w, bool connectionOpen, bool debugWindowOpen)
{
    // Tested before the kind, so even a console or debug window without a caption gets no button.
    if (!w.hasCaption)
        return -1;
    switch (w.kind) {
    case WindowKind::Debug: return debugWindowOpen ? DebugGroup : -1;
    case WindowKind::Console: return ConsoleGroup;
    case WindowKind::Browser: return BrowserGroup;
    case WindowKind::ChannelInfo: return -1;
    // Channels, queries, DCC windows and lists all end here and must meet all three conditions;
    // the shown flag matters for no other kind.
    default: return w.shown && w.serverKey != 0 && connectionOpen ? ConnectionGroup : -1;
    }
}

QList<int> Order(const QList<Entry> &windows, const QList<int> &connections, bool debugWindowOpen)
{
    // Maps a connection key to its place: with connections 7 and 4, key 7 has rank 0 and key 4 has
    // rank 1.
    QHash<int, int> rank;
    for (int i = 0; i < connections.size(); ++i)
        rank.insert(connections[i], i);
    // The defaulted comparison goes by group, then rank, then index, in the order the fields are
    // declared; swapping them would change the order of the buttons.
    struct Placed {
        int group, rank, index;
        auto operator<=>(const Placed &) const = default;
    };
    std::vector<Placed> placed;
    bool debugSeen = false, consoleSeen = false;
    for (int i = 0; i < windows.size(); ++i) {
        const auto r = rank.constFind(windows[i].serverKey);
        const int group = ButtonGroup(windows[i], r != rank.cend(), debugWindowOpen);
        // One debug window and one console.
        bool &seen = group == DebugGroup ? debugSeen : consoleSeen;
        // The exchange runs only for a debug or console window that qualifies, so one without a
        // button does not use up the single place, and browsers never touch the flag.
        if (group < 0 || ((group == DebugGroup || group == ConsoleGroup) && std::exchange(seen, true)))
            continue;
        // The rank is read only for connection windows, whose group already proves that the lookup
        // found something. The other groups use 0 and so keep collection order.
        placed.push_back({group, group == ConnectionGroup ? *r : 0, i});
    }
    // Indices are unique, so no two elements compare equal and an unstable sort gives one fixed
    // result.
    std::sort(placed.begin(), placed.end());
    QList<int> order;
    order.reserve(qsizetype(placed.size()));
    for (const Placed &p : placed)
        order.append(p.index);
    return order;
}

// The heads are literals, which live as long as the program, so a view of them can be kept; the
// text is a QString of its own.
CaptionParts ButtonCaptionParts(WindowKind kind, const WindowFacts &f)
{
    using L = QLatin1StringView;
    switch (kind) {
    case WindowKind::Console: return {L(" Console"), {}};
    case WindowKind::Channel: return {L(" "), f.name};
    case WindowKind::Query: return {L(" "), f.caption};
    case WindowKind::DccChat: return {L(" Chat-"), f.name};
    case WindowKind::DccFile: return {L(" File-"), f.name};
    case WindowKind::Debug: return {L(" Debug"), {}};
    case WindowKind::List:
        switch (f.listType) {
        case 1: return {L(" List - "), QString::number(f.totalChannels)};
        case 2: return {L(" URL List"), {}};
        case 3: return {L(" !Trigger List"), {}};
        // An unknown list type has an empty caption, though ToolTip still gives it a text.
        default: return {};
        }
    case WindowKind::Browser: return {L(" Browser"), {}};
    default: return {L(" "), WindowKindName(kind)};
    }
}

QString ButtonCaption(WindowKind kind, const WindowFacts &f)
{
    return ButtonCaptionParts(kind, f).joined();
}

QString ToolTip(WindowKind kind, const WindowFacts &f, const QString &serverName)
{
    switch (kind) {
    case WindowKind::Console:
        // Without a caption on the selected tab the console's tooltip says that there is no
        // connection.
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
    // At width 1600 the limit is 1300. If every character and dot measures 100, k = 11 reaches it
    // and 10 characters plus ".." are returned, while a text of 10 characters stays whole. At a
    // width of 300 or less only ".." is left of any text that is not empty.
    for (qsizetype k = 1; k <= text.size(); ++k) {
        if (measure(text.left(k) + dots) >= width - 300)
            return text.left(k - 1) + dots;
    }
    return text;
}

int RowButtonWidth(int surfaceWidth, int buttons)
{
    // Three buttons need 4800, so a surface of 5000 leaves them at 1600; four need 6400 and get
    // 1250 each. The first test also keeps a count of zero out of the division.
    if (buttons <= 0 || surfaceWidth >= buttons * ButtonWidthTwips)
        return ButtonWidthTwips;
    return int(std::lround(double(surfaceWidth) / buttons));
}

int PositionAt(int x, int y, bool vertical, int buttonWidth, int barHeight)
{
    // With a size of 1600, 1599 gives position 1 and 1600 gives 2. Floor makes -1 give 0, where
    // truncation would give 1. There is no upper limit, so a point past the last button yields a
    // number above the count.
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
    // Button 2 in a row of width 1600 has x0 1600, left 1615 and right 3155. In a vertical bar of
    // height 360 it has top 360 and bottom 718, and bufferHeight is not used.
    ButtonRect r{};
    r.x0 = vertical ? 0 : (i - 1) * buttonWidth;
    r.top = vertical ? barHeight * (i - 1) : 0;
    r.bottom = vertical ? barHeight * i - 2 : bufferHeight;
    r.left = r.x0 + 15;
    r.right = r.x0 + buttonWidth - 45;
    return r;
}

} // namespace WindowBar
