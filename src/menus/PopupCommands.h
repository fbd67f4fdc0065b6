#pragma once
// Running the command of a chosen popup item. The command is a template
// written by the user; the values a window fills in ($nick, $$1, $host, $me)
// mostly came from the network. The template's own identifiers are expanded
// first, with the placeholders held as private marks; only then do the marks
// become the values, as plain text. So a host like "x$read(secret)" or a nick
// holding "$bncpass" is never evaluated, and no line is expanded twice.

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

// A written "\|" in an item's command: a "|" that belongs to the command and
// does not split it (the identifier evaluator's bar mark; it turns it back
// into "|").
inline constexpr QChar PopupBarMark{0xE0F4};

// Placeholder -> value, applied in the order given, exact case, every
// occurrence (also inside a longer word: "$nickserv" -> nick + "serv").
using PopupValues = QList<QPair<QString, QString>>;

// The lines a chosen item runs: "\|" protected, split at every "|" (empty
// parts kept) when splitting, each part expanded once for the connection and
// given a leading "/" unless it has one. A part the expansion left empty (an
// input prompt cancelled) runs nothing.
QStringList PopupCommandLines(const QString &itemKey, const PopupValues &values, int connectionKey, bool split);

// Runs them through ParseCommands for the connection. Lines holding a value
// from the network run as network text (never expanded again, never running
// programs or scripts).
void RunPopupCommand(const QString &itemKey, const PopupValues &values, int connectionKey, bool split = true);

// The command menu's line: "\|" protected, expanded once for the current
// connection, "/" in front unless present; never split at "|".
QString CommandMenuLine(const QString &itemKey, int connectionKey);
