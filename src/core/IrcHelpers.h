#pragma once
// IRC-aware text helpers and the one routine through which the command layer
// and the event handlers print a status line where the user is looking.

#include <QString>

// Prints one line of program output for a connection: into the active
// channel, query or DCC chat window when the connection is the current one,
// else into the console's view of that connection (with activity level 1 when
// the connection is not the current one). Callers pass the palette colour
// (usually colour slot 11 or 12) and an activity level.
void AddTextCurrent(const QString &text, int connectionKey, int color, int level);

// The word from its first channel-type character on ("@#chat," -> "#chat,"),
// or "" when it holds none. An empty set of types means the default "#&".
QString GetChannelName(const QString &word, const QString &channelTypes);

// A nick-list text without its status prefix: "@ nick" (spaced) or "@nick".
QString StripNickPrefix(const QString &text, bool spaced);

// The part of "user@host" before / after the first '@'.
QString GetIdent(const QString &text);
QString GetHostMask(const QString &text);

// A host from a server reply as a name look-up takes it: an IPv6 address
// written in brackets ("[0::1]", as ngircd gives a client's address) without
// them; any other text as it stands.
QString LookupHostText(const QString &host);

// Decodes hexadecimal digit pairs ("5E4A6F" -> "^Jo"); "" and one error-log
// line when a pair is not hexadecimal.
QString FixHexNick(const QString &text);

// True when a channel information window is open.
bool IsChannelInfoOpen();
