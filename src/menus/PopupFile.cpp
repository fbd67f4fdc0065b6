/*
 * Reads popup files in three steps: bytes to lines, a line to depth, caption and command, and
 * lines to nested items. FillPopupItems() does the walk and knows nothing of menus; it hands each
 * item to a callback and uses the returned index as the parent of deeper lines. FillPopupMenu() is
 * that walk with a real menu behind it.
 */
#include "menus/PopupFile.h"

#include <QRegularExpression>
#include <array>

#include "core/ErrorLog.h"
#include "menus/clsPopupMenu.h"
#include "platform/IniFile.h"

QStringList PopupFileText(const QByteArray &bytes)
{
    QStringList lines;
    qsizetype start = 0;
    const qsizetype n = bytes.size();
    // Runs one step past the end so that text without a final line end is still stored. "a\r\n"
    // gives "a" and an empty last line, which is dropped below; blank lines elsewhere stay.
    for (qsizetype i = 0; i <= n; ++i) {
        if (i < n && bytes[i] != '\r' && bytes[i] != '\n')
            continue;
        lines.append(IniFile::decodeLine(bytes.mid(start, i - start)));
        if (i + 1 < n && bytes[i] == '\r' && bytes[i + 1] == '\n')
            ++i;
        start = i + 1;
    }
    // The text after the last line end is a line only when it holds anything.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

std::optional<PopupFileLine> ParsePopupLine(const QString &line)
{
    if (line.isEmpty() || line.startsWith(QLatin1Char(';')))
        return std::nullopt;
    PopupFileLine out;
    qsizetype dots = 0;
    while (dots < line.size() && line[dots] == QLatin1Char('.'))
        ++dots;
    // Capped one above the limit, so 150 dots give 101 and the fill still sees the line as too
    // deep.
    out.depth = int(qMin<qsizetype>(dots, MaxPopupDepth + 1));
    const QString rest = line.mid(dots);
    // Only the first colon divides: "..Join:join #a:b" has depth 2, caption "Join" and command
    // "join #a:b".
    const qsizetype colon = rest.indexOf(QLatin1Char(':'));
    if (colon < 0) {
        out.caption = rest;
    } else {
        out.caption = rest.left(colon);
        out.command = rest.mid(colon + 1);
    }
    return out;
}

bool FillPopupMenu(clsPopupMenu &menu, const QStringList &lines, const PopupFillOptions &options)
{
    return FillPopupItems(lines, options, [&menu](const QString &caption, qint32 parent, const QString &command) {
        return menu.AddItem(caption, QString(), 0, parent, -1, false, true, command);
    });
}

bool FillPopupItems(const QStringList &lines, const PopupFillOptions &options, const PopupItemAdder &add)
{
    int items = 0;
    // The index of the item added last at each depth (0: the top level).
    std::array<qint32, MaxPopupDepth + 1> lastAt{};
    std::optional<bool> isOperator;
    // While >= 0: the lines nested under a "$isop" line that added nothing
    // are skipped with it.
    int skipBelow = -1;
    for (const QString &text : lines) {
        const std::optional<PopupFileLine> line = ParsePopupLine(text);
        if (!line)
            continue;
        if (line->depth > MaxPopupDepth)
            throw RuntimeError(5, QStringLiteral("A popup line is nested deeper than %1 levels").arg(MaxPopupDepth));
        // After a refused "$isop" line, lines of depth 1 or more are dropped; the next top-level
        // line ends the skipping and is handled normally.
        if (skipBelow >= 0) {
            if (line->depth > skipBelow)
                continue;
            skipBelow = -1;
        }
        QString caption = line->caption;
        QString command = line->command;
        if (options.isopLines && line->depth == 0 && caption == QLatin1String("$isop")) {
            if (!isOperator)
                isOperator = options.isOperator && options.isOperator();
            if (!*isOperator) {
                skipBelow = 0;
                continue;
            }
            caption = command;
        }
        // Skipped operator lines and comments do not count towards the limit.
        if (++items > MaxPopupItems)
            return false;
        // For "A", ".B", "..C", ".D" added as items 1 to 4, D looks up lastAt[0] and lands under
        // item 1, beside B.
        const qint32 parent = line->depth == 0 ? 0 : lastAt[size_t(line->depth - 1)];
        lastAt[size_t(line->depth)] = add(caption.left(MaxPopupCaption), parent, command);
    }
    return true;
}
