#pragma once
// Helpers for the program's own listening sockets (non-blocking, with a
// QSocketNotifier), which need no network library.

#include <sys/socket.h>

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
