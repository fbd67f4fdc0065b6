#pragma once
// Reading the full server list file (ServerList.ini in the program folder):
// the servers of one network, in file order. Lines look like
//   [key=]NameSERVER:address:port[-port|,port...]GROUP:Network
// and a range or list of ports gives its first port. The full server list
// window owns the file; this is the look-up a connection needs to move to the
// next server of its network.

#include <QList>
#include <QString>

struct NetworkServer {
    QString name;
    QString address;
    QString port;
};

// The servers whose network equals network (letter case ignored). A missing
// file gives none; a line that cannot be read ends the reading (logged), the
// servers before it stay.
QList<NetworkServer> ReadNetworkServers(const QString &path, const QString &network);

// ServerList.ini of the program folder.
QString ServerListPath();
