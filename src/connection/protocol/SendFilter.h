#pragma once
// What a line goes through on its way to the server socket and to the raw
// debug mirror.

#include <QString>
#include <QStringList>

// The line up to (not including) its first CR, LF or NUL: one call sends at
// most one line, whatever the text holds.
QString CutAtLineBreak(const QString &line);

// The bytes a line to the server may hold before its CR LF.
constexpr qsizetype ServerLineBytes = 510;

// The bytes of tags a client may send (the "@" and the blank after them not
// counted).
constexpr qsizetype ClientTagBytes = 4094;

// The tag section of a line to the server (without its "@") as it may go:
// client tags ("+name") only when clientTags (message-tags negotiated), and
// no empty entries; "" when nothing is left or it is over ClientTagBytes.
QString OutgoingTags(QStringView tags, bool clientTags);

// A message text cut into pieces of at most maxBytes bytes of UTF-8 each, so
// that every line it is sent in fits the 512 bytes of a line: a server cuts
// a longer line, or (ngircd) closes the connection over it. A cut falls on
// the last blank of the piece's last quarter (that blank is not sent), else
// between two characters. An empty text is one empty piece.
QStringList SplitMessageText(const QString &text, qsizetype maxBytes);

// The line as the debug window and its log may show it, sent or received
// (a leading ":prefix" is passed over). The secret part is replaced by
// asterisks in:
// - PASS, OPER, AUTHENTICATE;
// - channel keys: JOIN's key list, the parameter of +k/-k in MODE and in the
//   channel-mode reply 324;
// - messages to services (PRIVMSG, NOTICE or SQUERY to any target of a list
//   that is NickServ, ChanServ, another "...Serv", Q, X or a "name@server"
//   address) and the NICKSERV / NS / CHANSERV / CS / IDENTIFY / AUTH commands:
//   IDENTIFY or ID (after a channel when one is named), LOGIN and AUTH (after
//   the account when one is named), REGISTER, GHOST, RECOVER, RELEASE,
//   SETPASS, and SET / SASET ... PASSWORD; formatting codes before the verb
//   do not hide it.
QString MaskSecrets(const QString &line);

// A text handed to the debug window: "<key>-:<line>" (sent), "<key>=<line>"
// (received), "BNC=<data>" (bouncer hand-shake, possibly several lines) or
// anything else. Every line is masked as above, and each of the known secret
// values (passwords of the open connections) is hidden wherever it occurs
// (values shorter than 4 characters only as whole words).
QString MaskDebugText(const QString &text, const QStringList &secrets = QStringList());
