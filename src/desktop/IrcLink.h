#pragma once
// What a text handed over by another program (a browser's irc:// link, a
// second start of the program) turns into: the command lines to run, or the
// reason it is refused. A link's parts are checked one by one and the lines
// are built from them, so nothing in a link can add a command or a channel
// of its own ("#a,0" would part every channel; a blank would add a key).

#include <QString>
#include <QStringList>

struct IrcLinkResult {
    bool accepted = false;
    // "/server host:port" and, with a channel, "/join #channel"; or the text
    // itself when it is a command line and those are allowed.
    QStringList lines;
    // Why the text was refused (empty when accepted).
    QString refusal;
};

// True for a text that starts with "irc://" or "ircs://" (in small letters).
bool IsIrcLink(const QString &text);

// Turns a handed-over text into command lines. Links: host, port (1..65535,
// 6667 when absent) and the first path segment as the channel ("#" added
// when it has no channel prefix); a channel with a blank, comma, BEL or other
// control character, or the name "0", is refused. Any other text is a
// command line, accepted only when allowCommands is on.
IrcLinkResult ParseIrcLink(const QString &text, bool allowCommands);
