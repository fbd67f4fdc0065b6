#pragma once
// The popup file format: one item per line, "caption:command"; leading dots
// nest an item one level deeper per dot (0 to 100); ";" starts a comment line;
// captions follow clsPopupMenu ("-" a separator, "-x" a header, a tab ends the
// shown caption). In the channel and nick-list popups a top-level line
// "$isop:text" is an item (caption and command "text") shown to channel
// operators only; the lines nested under it go with it.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class clsPopupMenu;

struct PopupFileLine {
    int depth = 0;
    QString caption;
    QString command;
};

// The deepest nesting a file may use.
inline constexpr int MaxPopupDepth = 100;
// A popup is rebuilt at every showing: a file of junk must not make each
// right-click cost seconds. Items past this many are left out, and a caption
// is cut to this many characters (the menu could show no more).
inline constexpr int MaxPopupItems = 1000;
inline constexpr qsizetype MaxPopupCaption = 400;

// The lines of a file: UTF-8, or Windows-1252 for a line that is not;
// a line ends at CR LF, CR or LF.
QStringList PopupFileText(const QByteArray &bytes);

// One line: nullopt for a comment or an empty line. Nothing is trimmed.
std::optional<PopupFileLine> ParsePopupLine(const QString &line);

struct PopupFillOptions {
    // "$isop" lines are operator items (channel and nick-list popups).
    bool isopLines = false;
    // Whether the user is an operator; asked at the first "$isop" line.
    std::function<bool()> isOperator;
};

// Adds the lines of a file to the menu (after whatever it holds). A line
// nested deeper than MaxPopupDepth stops the fill with RuntimeError 5; the
// items added before it stay. False when items past MaxPopupItems were left
// out.
bool FillPopupMenu(clsPopupMenu &menu, const QStringList &lines, const PopupFillOptions &options);

// The same walk with any receiver of the items: add(caption, parent index,
// command) returns the new item's index.
using PopupItemAdder = std::function<qint32(const QString &caption, qint32 parent, const QString &command)>;
bool FillPopupItems(const QStringList &lines, const PopupFillOptions &options, const PopupItemAdder &add);
