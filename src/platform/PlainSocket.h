#pragma once
// Helpers for the program's own sockets (non-blocking, with a
// QSocketNotifier), which need no network library.

#include <QString>
#include <sys/socket.h>

#include "platform/IpAddress.h"

class QObject;
class QSocketNotifier;

// The next waiting connection of a listening socket, non-blocking and
// closed on exec; -1 when none waits. When the process is out of
// descriptors or memory, the notifier rests for a moment (the connection
// stays waiting) instead of firing at every turn of the event loop. from
// (optional) receives the peer's address.
int AcceptNext(int listenFd, QSocketNotifier *notifier, QObject *context, sockaddr_storage *from = nullptr);

// Closes a connection's descriptor once: its notifier is stopped first, so
// it never fires for a closed (or reused) descriptor; fd becomes -1.
void CloseNotified(int &fd, QSocketNotifier *notifier);

// The address and port in the form the socket calls take; its length.
socklen_t ToSockaddr(const IpAddress &address, quint16 port, sockaddr_storage &out);
// The address of an AF_INET or AF_INET6 socket address (null for others),
// and its port when asked.
IpAddress FromSockaddr(const sockaddr *address, quint16 *port = nullptr);
// The local or the peer's end of a socket; a null address when it has none.
IpAddress SocketEnd(int fd, bool peer, quint16 *port = nullptr);
// The bytes a connected socket has received that were not read yet (0 for
// no socket).
qint64 BytesWaiting(qintptr fd);
