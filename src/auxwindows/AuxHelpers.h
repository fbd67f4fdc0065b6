#pragma once
// Small helpers the auxiliary windows share.

#include <QString>

class QCheckBox;
class QPushButton;
class QWidget;
class clsServer;
class frmChannel;

// A nick as a server sends it: not empty, no blank, comma or control
// character, and not a channel name. Values that fail are never sent.
bool IsValidNick(const QString &nick);
// A channel name: begins with #, &, + or !, holds no blank, comma, BEL or
// other control character.
bool IsValidChannel(const QString &channel);

// The channel window of the connection for the channel, or null.
frmChannel *ChannelWindowOf(const clsServer *server, const QString &channel);

// Puts text at the caret of an input box (QLineEdit or QPlainTextEdit),
// replacing its selection.
void InsertIntoInputBox(QWidget *box, const QString &text);

// A number setting read from the main settings file: its leading number,
// 0 when it is missing or no number.
double MainIniNumber(const QString &section, const QString &key);

// A push button with the control name the program's scripts and tests know
// it by; Enter in the window does not press it.
QPushButton *AuxButton(QWidget *parent, const char *name, const QString &text, const QString &tip = QString());
// A check box with its control name and tip.
QCheckBox *AuxCheckBox(QWidget *parent, const char *name, const QString &text, const QString &tip);
