#pragma once
// The ident listener (RFC 1413) a connection opens while it connects. A
// query names a port pair; it is answered with a user name only when the pair
// is the local and remote port of a live connection of this program to the
// querying machine, and then with that connection's ident. Any other query
// gets the protocol's error reply. Each query connection is answered once and
// closed, and is dropped when it sends nothing usable within a deadline.
//
// Plain TCP sockets with socket notifiers: the listener is made with every
// connection, and needs no network library loaded.

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>

#include "platform/IpAddress.h"

class clsServer;
class QSocketNotifier;

class IdentListener : public QObject {
    Q_OBJECT
public:
    static constexpr int QueryDeadlineMs = 30000;
    static constexpr int MaxQueryBytes = 1000;
    static constexpr int MaxOpenQueries = 8;

    explicit IdentListener(clsServer *owner);
    ~IdentListener() override;

    // Listens on every address (IPv6 and IPv4) on the port; false with the
    // reason when the port cannot be opened.
    bool listen(quint16 port, QString *error);
    // The last listen() failed because this user may not open the port (a
    // port below 1024 without the administrator's rights): the normal case
    // for port 113, not a fault.
    bool lastFailureWasDenied() const { return m_denied; }
    // Stops listening and drops any open query connection.
    void close();
    bool isListening() const { return m_fd >= 0; }
    quint16 port() const { return m_port; }

    // The reply to one query line from a machine: the user name when the
    // port pair is a live connection's, else the error reply (a line that
    // is no port pair at all included). Reports the answered query through
    // the connection it named.
    QByteArray answer(const QByteArray &query, const IpAddress &from);

private:
    class Query;
    void onNewConnection();
    void onReadable(Query *query);
    clsServer *findConnection(const IpAddress &from, quint16 localPort, quint16 remotePort) const;

    clsServer *m_owner;
    int m_fd = -1;
    quint16 m_port = 0;
    bool m_denied = false;
    QSocketNotifier *m_notifier = nullptr;
    QList<QPointer<Query>> m_queries;
};
