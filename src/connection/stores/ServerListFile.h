#pragma once
// The full server list file (ServerList.ini in the program folder): IRC
// servers grouped by network, one per line,
//   [key=]NameSERVER:address:[+]port[-port|,port...]GROUP:Network
// (a blank may stand for the ":" before the ports). A range or list of ports
// gives its first port; a "+" before it marks a server that speaks TLS there.
// Lines that are empty or start with "[" or ";" are comments; a line that
// cannot be read is skipped and kept in the file (ending the reading there
// would hide every server after it).
//
// The connect routine and a connection's next-server search look up the
// servers of a network here; the full server list window edits the file.

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

struct NetworkServer {
    QString name;
    QString address;
    QString port; // decimal digits, 1 to 65535
    QString network;
    bool tls = false; // a "+port" row

    // The port as the file, /server and the list window write it: "+6697"
    // for a TLS row.
    QString portText() const { return tls ? QLatin1Char('+') + port : port; }
};

// A port as typed in the list window or read from a row: decimal digits,
// 1 to 65535, optionally after one "+" (TLS). False for anything else.
bool SplitServerListPort(const QString &text, QString *port, bool *tls);

// One line of the file, or nullopt for a comment and for a line without a
// usable address, port or network.
std::optional<NetworkServer> ParseServerListLine(const QString &line);
// The line the window writes for a server: no key, one port.
QString ServerListLine(const NetworkServer &server);

// Real lists are a few hundred KB; a larger file is refused unread.
inline constexpr qint64 ServerListCap = 4LL * 1024 * 1024;

// The lines of the file (CR LF or LF), without their line ends; a missing
// file gives none, and so does a file that is no regular file or is larger
// than ServerListCap (reported once in the error log). Bytes that are not
// UTF-8 are read as Windows-1252.
QStringList ReadServerListLines(const QString &path);
// Every server of the file in file order; bad lines are skipped, and logged
// (the first few by number, the rest counted in one line).
QList<NetworkServer> ReadServerList(const QString &path);

// The servers whose network equals network (letter case ignored), in file
// order. A missing file gives none.
QList<NetworkServer> ReadNetworkServers(const QString &path, const QString &network);

// The servers of the network group a favourite's server name stands for:
// none when the name is a host (MayNameNetwork) or no group of the file has
// that name, and the name is then connected to as a host.
QList<NetworkServer> NetworkGroupOf(const QString &serverName);

// The file's lines with the servers of network (letter case ignored)
// replaced by rows at the end, each written under the network's name as
// given. Comments, other networks and lines that cannot be read stay.
QStringList ReplaceNetworkLines(const QStringList &lines, const QString &network, const QList<NetworkServer> &rows);

// Writes the lines (CR LF each) in place of the file in one step: a failure
// leaves the old file whole. A file refused on reading is not replaced.
// error receives a message on failure.
bool WriteServerListLines(const QString &path, const QStringList &lines, QString *error = nullptr);

// ServerList.ini of the program folder.
QString ServerListPath();
