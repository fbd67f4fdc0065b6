#pragma once
// A server box's text as users type it: "host", "host:port", "[v6]:port",
// "[v6]" or a bare IPv6 address (its colons are no port).

#include <QString>

struct ServerAddress {
    QString host;
    QString port; // empty when the text names no port
    // "host:text" or "[v6]:text" whose text is no TCP port: the box is refused.
    bool badPort = false;
};

// Splits off a port only when it is a TCP port (1 to 65535); any other text
// comes back whole as the host, blanks around it removed, and a port part
// that is no TCP port sets badPort.
ServerAddress SplitServerAddress(const QString &text);

// Whether a server name may stand for a network group of the full server
// list: a name without "." that is neither an IP address nor "localhost".
// Anything else is always a host.
bool MayNameNetwork(const QString &name);

// A TCP port as typed: decimal digits only, 1 to 65535.
bool IsServerPort(const QString &text);

// The port box after "Use SSL/TLS" was ticked or unticked: the usual port of
// one kind (6667, or nothing, and 6697) becomes the other's; any other port
// stays as the user typed it.
QString PortAfterTlsChoice(const QString &port, bool tls);
