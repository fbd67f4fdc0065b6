#pragma once
// Name look-ups off the event loop without a network library: the system's
// resolver (getaddrinfo, getnameinfo) on a few worker threads, the answer
// handed back on the event loop of the context's thread. A dead resolver
// holds a worker, never the program.

#include <QList>
#include <QString>
#include <functional>

#include "platform/IpAddress.h"

class QObject;

struct HostLookupResult {
    // The name looked up; for an address, the host name its reverse look-up
    // found (the address in its printed form when it found none).
    QString hostName;
    // A name's addresses in the resolver's order, duplicates dropped; for an
    // address, that address.
    QList<IpAddress> addresses;
};

namespace HostLookup {

// Looks the name up: a host name (in any script; sent in its ASCII form)
// gives its addresses, an address gives its host name. done runs once, on
// the context's thread, unless the context goes or the look-up is aborted
// first. The id is for Abort.
int Start(const QString &name, QObject *context, std::function<void(const HostLookupResult &)> done);
// The look-up's answer, if it still comes, is dropped. Unknown ids are
// ignored.
void Abort(int id);
// The blocking look-up the workers run.
HostLookupResult Resolve(const QString &name);

} // namespace HostLookup
