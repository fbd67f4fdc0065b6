/*
 * Resolves names and addresses with blocking resolver calls on a small thread pool and hands each
 * answer back through Qt's event queue. Start registers a shared record and a receiver object
 * parented to the context, then queues a worker that runs Resolve and posts the result to that
 * receiver. Delivery, Abort and the context's destruction each clear the receiver under the
 * record's lock, so whichever comes first settles the look-up. A resolver call already running is
 * not interrupted; its result is dropped.
 */
#include "platform/HostLookup.h"
#include "platform/PlainSocket.h"

#include <QHash>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QThreadPool>
#include <QUrl>
#include <algorithm>
#include <memory>
#include <utility>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace {

// What a worker and the event loop share: the receiver goes (under the lock)
// when the context or the look-up ends, so a late answer finds nobody.
struct Pending {
    QMutex mutex;
    QObject *receiver = nullptr;
};

struct Lookups {
    // Not covered by any Pending mutex: the worker's own code stays away from it, and only Start,
    // Abort and the handlers on the receiver's side touch it.
    QHash<int, std::shared_ptr<Pending>> byId;
    quint32 nextId = 0;
};

Lookups &lookups()
{
    static Lookups l;
    return l;
}

QThreadPool &workers()
{
    // Leaked on purpose: a worker stuck in the resolver must not hold up the
    // program's end.
    static QThreadPool *pool = [] {
        auto *p = new QThreadPool;
        // With five workers stuck in the resolver, further look-ups wait in the pool's queue.
        p->setMaxThreadCount(5);
        p->setExpiryTimeout(30000);
        return p;
    }();
    return *pool;
}

QString reverse(const IpAddress &address)
{
    sockaddr_storage storage{};
    const socklen_t length = ToSockaddr(address, 0, storage);
    char host[NI_MAXHOST] = {};
    // NI_NAMEREQD makes an address without a name fail here; otherwise its numeric form would come
    // back as if it were a host name.
    if (::getnameinfo(reinterpret_cast<const sockaddr *>(&storage), length, host, sizeof host, nullptr, 0,
                      NI_NAMEREQD) != 0)
        return QString();
    return QString::fromUtf8(host);
}

} // namespace

HostLookupResult HostLookup::Resolve(const QString &name)
{
    HostLookupResult result;
    result.hostName = name;
    if (const IpAddress literal = IpAddress::Parse(name); !literal.isNull()) {
        result.addresses << literal;
        const QString found = reverse(literal);
        result.hostName = found.isEmpty() ? literal.toString() : found;
        return result;
    }
    const QByteArray ace = QUrl::toAce(name);
    // An embedded NUL would cut the C string short and look up a different name. Failures from
    // here on return the name with no addresses.
    if (ace.isEmpty() || ace.contains('\0'))
        return result;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // One socket type keeps the resolver from listing each address once per type.
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_ADDRCONFIG;
    addrinfo *answer = nullptr;
    int status = ::getaddrinfo(ace.constData(), nullptr, &hints, &answer);
    // A resolver that rejects AI_ADDRCONFIG is asked again without flags.
    if (status == EAI_BADFLAGS) {
        hints.ai_flags = 0;
        status = ::getaddrinfo(ace.constData(), nullptr, &hints, &answer);
    }
    if (status != 0)
        return result;
    for (const addrinfo *a = answer; a; a = a->ai_next) {
        if (!a->ai_addr)
            continue;
        const IpAddress address = FromSockaddr(a->ai_addr);
        if (!address.isNull() && !result.addresses.contains(address))
            result.addresses << address;
    }
    ::freeaddrinfo(answer);
    return result;
}

int HostLookup::Start(const QString &name, QObject *context, std::function<void(const HostLookupResult &)> done)
{
    Lookups &all = lookups();
    // The mask keeps ids from going negative: after 0x7fffffff the counter's 0x80000000 gives 0
    // again.
    const int id = int(all.nextId++ & 0x7fffffffu);
    auto pending = std::make_shared<Pending>();
    pending->receiver = new QObject(context);
    QObject::connect(pending->receiver, &QObject::destroyed, [pending, id] {
        QMutexLocker lock(&pending->mutex);
        pending->receiver = nullptr;
        lookups().byId.remove(id);
    });
    all.byId.insert(id, pending);
    workers().start([pending, id, name, done = std::move(done)] {
        HostLookupResult result = Resolve(name);
        QMutexLocker lock(&pending->mutex);
        if (!pending->receiver)
            return;
        // Posted while the receiver cannot go: if it goes before the event
        // runs, the event goes with it.
        QMetaObject::invokeMethod(
            pending->receiver,
            [pending, id, done, result = std::move(result)] {
                QObject *receiver = nullptr;
                {
                    QMutexLocker lock(&pending->mutex);
                    receiver = std::exchange(pending->receiver, nullptr);
                }
                // Unregistered before done runs, so an Abort of this id from inside done finds
                // nothing.
                lookups().byId.remove(id);
                if (!receiver)
                    return;
                receiver->deleteLater();
                done(result);
            },
            Qt::QueuedConnection);
    });
    return id;
}

void HostLookup::Abort(int id)
{
    const std::shared_ptr<Pending> pending = lookups().byId.take(id);
    if (!pending)
        return;
    QObject *receiver = nullptr;
    {
        QMutexLocker lock(&pending->mutex);
        receiver = std::exchange(pending->receiver, nullptr);
    }
    // Deleted outside the lock, because the destroyed handler takes the same non-recursive mutex
    // and would deadlock. An answer already posted to the receiver goes with it.
    delete receiver;
}
