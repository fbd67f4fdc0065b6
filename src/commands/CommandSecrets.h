#pragma once
// Secrets in command lines and in the text of messages to services: what the
// error log, the echoes (and so the chat logs) may show of them.

#include <QString>

// The line with the secret parameters of PASS, OPER, IDENTIFY, AUTH and
// AUTHENTICATE, of NickServ / ChanServ IDENTIFY, REGISTER, GHOST, RECOVER,
// RELEASE and SET PASSWORD, and of /raw or /quote lines of those replaced by
// asterisks. Works on command lines ("/oper name pw") and on protocol lines
// ("OPER name pw"); other lines come back unchanged.
QString MaskSecretsInLine(const QString &line);

// The text of a message to target as an echo may show it: the secret part of
// an IDENTIFY-like request to NickServ or ChanServ is replaced.
QString MaskMessageToService(const QString &target, const QString &text);
