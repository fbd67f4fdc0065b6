#pragma once
// The commands the nick list runs for its selected users: the nick-list
// popup's chosen item and the twenty nick buttons ([NickFunctions] of the
// main settings file).
//
// The nick and the address come from the server, so they are never expanded
// as identifiers or read as commands: the placeholders are swapped for marks,
// the command's own identifiers are expanded, and only then do the marks
// become the nick and address as plain text; the line then runs as one that
// holds network text.

#include <QString>
#include <QStringList>

// One selected row of the nick list: its nick (status prefix removed) and its
// Host column ("ident@host" or empty).
struct NickRow {
    QString nick;
    QString host;
};

// The [NickFunctions] key and default of nick button index (0-19; i and i+10
// run the same command). The ban default depends on whether the row has a
// host.
QString NickButtonKey(int index);
QString NickButtonDefault(int index, bool rowHasHost);
// Captions (and, for the side buttons 0-9, tooltips) of the buttons.
QString NickButtonCaption(int index);
QString NickButtonTip(int index);

enum class NickTemplate {
    Popup,  // $nick and $$1: the nick; $host: the Host text; $fullhost: nick!host
    Button, // $nick: the nick; $host: "*!*" + Host text
};

// The command with the row's values in place of its placeholders, the
// identifiers of the command itself expanded for the connection. Empty when
// the expansion gave nothing (an input prompt left empty).
QString ExpandNickCommand(const QString &command, const NickRow &row, NickTemplate kind, int connectionKey);

// Runs a command line made from a template and network values.
void RunNickCommand(const QString &line, int connectionKey);

// How many selected rows a command runs for: the connection's MODES, or 5
// when the server announced none.
int NickRowLimit(int maxModes);

// The popup command for the selected rows (already cut to the limit, in the
// order they run): "\|" stands for a literal "|" (character 244 meanwhile);
// a command with "|" runs each part for every row; every expanded part gets a
// "/" in front (a part that had one gets a second, as before). Returns the
// lines in the order they run.
QStringList PopupCommandLines(const QString &itemKey, const QList<NickRow> &rows, int connectionKey);

// The lines a nick button runs for the selected rows (cut to the limit).
QStringList ButtonCommandLines(int index, const QList<NickRow> &rows, int connectionKey,
                               const QString &mainIniPath);

// The nick of a row's text: without its status prefix and blank.
QString NickOfRowText(const QString &text);
