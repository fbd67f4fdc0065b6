#pragma once
// What a text handed over by another program (a browser's irc:// link, a
// second start of the program) turns into: the command lines to run, or the
// reason it is refused. A link's parts are checked one by one after they are
// decoded, and the lines are built from them, so nothing in a link can add a
// command or a target of its own ("#a,0" would part every channel; a blank
// would add a key).

#include <QString>
#include <QStringList>

struct IrcLinkResult {
    bool accepted = false;
    // "/server host" ("/server -ssl host" for ircs://; ":port" when the link
    // names one) and, with a channel,
    // "/join channel"; or the text itself when it is a command line and
    // those are allowed.
    QStringList lines;
    // Why the text was refused (empty when accepted).
    QString refusal;
    // A link's parts: the host, the port the server line connects to (the
    // link's, else 6667, or 6697 for ircs://), whether it asks for TLS, and
    // the channel as the join line names it (empty: none).
    QString host;
    int port = 0;
    bool tls = false;
    QString channel;
};

// The longest text another program may hand over, in UTF-8 bytes.
inline constexpr int MaxLinkText = 1024;

// True for a text that starts with "irc://" or "ircs://" (the scheme in any
// case, as in every URL).
bool IsIrcLink(const QString &text);

// Why a handed-over text is refused before anything looks at its parts (too
// long, or a line break or NUL in it); empty when it may go on.
QString LinkTextProblem(const QString &text);

// Turns a handed-over text into command lines. Links: the host (and port,
// 1..65535, when given) before the first "/" becomes the server line, the
// decoded rest after it the channel; a channel with a blank of any kind, a
// comma, a control character (C0 or C1) or the colour notation, or the
// name "0", is refused. Any other text is a command line, accepted only when
// allowCommands is on.
IrcLinkResult ParseIrcLink(const QString &text, bool allowCommands);
