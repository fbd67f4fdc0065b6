/*
 * Turns an item's command template into lines that start with "/" and hands them to ParseCommands.
 * A window popup's command is split at its bars, and each part is expanded while marks stand in
 * for the window's values. The command menu takes a shorter path with no split and no values.
 */
#include "menus/PopupCommands.h"

#include "core/Services.h"

namespace {

// Marks for the placeholders while the template is expanded: private-use
// characters that no identifier name, command word or typed text contains.
QChar markFor(int index)
{
    return QChar(0xE120 + index);
}

QString expandPart(const QString &part, const PopupValues &values, int connectionKey, bool *inserted)
{
    // Order decides overlaps: if "$nick" is listed before "$nickname", it also takes the front of
    // the longer word. An empty placeholder is skipped but keeps its index.
    QString marked = part;
    for (int i = 0; i < values.size(); ++i)
        if (!values[i].first.isEmpty())
            marked.replace(values[i].first, QString(markFor(i)));
    QString expanded = ParseIdentifiersCopy(marked, connectionKey, QString());
    // Without an evaluator the bar mark is still there.
    expanded.replace(PopupBarMark, QLatin1Char('|'));
    // Values go in after the expansion, so a "$" inside one stays text. The flag is set even when
    // the value is empty.
    for (int i = 0; i < values.size(); ++i) {
        if (expanded.contains(markFor(i))) {
            expanded.replace(markFor(i), values[i].second);
            *inserted = true;
        }
    }
    return expanded;
}

QString withSlash(const QString &line)
{
    return line.startsWith(QLatin1Char('/')) ? line : QLatin1Char('/') + line;
}

struct Line {
    QString text;
    bool network = false;
};

QList<Line> commandLines(const QString &itemKey, const PopupValues &values, int connectionKey, bool split)
{
    // With $nick as bob, "msg $nick a\|b|whois $nick" splits into two parts and gives "/msg bob
    // a|b" and "/whois bob", both marked as network text.
    QString command = itemKey;
    command.replace(QStringLiteral("\\|"), QString(PopupBarMark));
    const QStringList parts =
        split && command.contains(QLatin1Char('|')) ? command.split(QLatin1Char('|')) : QStringList{command};
    QList<Line> lines;
    for (const QString &part : parts) {
        bool inserted = false;
        const QString expanded = expandPart(part, values, connectionKey, &inserted);
        // Tested before withSlash(), which would turn an empty part into a lone "/".
        if (expanded.isEmpty())
            continue;
        lines.append({withSlash(expanded), inserted});
    }
    return lines;
}

} // namespace

QStringList PopupCommandLines(const QString &itemKey, const PopupValues &values, int connectionKey, bool split)
{
    QStringList out;
    for (const Line &line : commandLines(itemKey, values, connectionKey, split))
        out.append(line.text);
    return out;
}

void RunPopupCommand(const QString &itemKey, const PopupValues &values, int connectionKey, bool split)
{
    // The whole list is built first, so every part is expanded before the first command runs.
    for (const Line &line : commandLines(itemKey, values, connectionKey, split)) {
        CommandContext context;
        context.origin = CommandOrigin::Popup;
        context.networkText = line.network;
        ParseCommands(line.text, connectionKey, context);
    }
}

QString CommandMenuLine(const QString &itemKey, int connectionKey)
{
    QString command = itemKey;
    command.replace(QStringLiteral("\\|"), QString(PopupBarMark));
    QString expanded = ParseIdentifiersCopy(command, connectionKey, QString());
    // Without an open connection the expansion leaves the bar mark in place.
    expanded.replace(PopupBarMark, QLatin1Char('|'));
    return withSlash(expanded);
}
