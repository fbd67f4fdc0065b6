#pragma once
// What a line goes through on its way to the server socket and to the raw
// debug mirror.

#include <QString>

// The line up to (not including) its first CR, LF or NUL: one call sends at
// most one line, whatever the text holds.
QString CutAtLineBreak(const QString &line);

// The line as the debug window and its log may show it: the secret part of
// PASS, OPER, AUTHENTICATE and NickServ IDENTIFY / REGISTER / GHOST lines is
// replaced by asterisks.
QString MaskSecrets(const QString &line);
