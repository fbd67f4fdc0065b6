/*
 * Looks up host names and addresses without blocking and hands the text to a callback, with an
 * empty string for no usable answer or a missed deadline. Both entry points share one helper that
 * races the lookup against a timer; they differ only in how they pick the text from the result.
 */
#include "commands/HostResolver.h"

#include <QObject>
#include <QTimer>
#include <memory>
#include <utility>

#include "platform/HostLookup.h"

namespace {

// Calls done once: with the answer, or with "" at the deadline.
void lookUp(const QString &name, HostResolver::Done done, std::function<QString(const HostLookupResult &)> pick)
{
    // Both lambdas share this callback, and the first to run empties it before calling, so the
    // other finds nothing to call.
    auto pending = std::make_shared<HostResolver::Done>(std::move(done));
    auto *context = new QObject;
    const int id = HostLookup::Start(name, context, [pending, pick, context](const HostLookupResult &result) {
        if (*pending)
            std::exchange(*pending, nullptr)(pick(result));
        // Deleting the context also cancels the deadline timer tied to it.
        context->deleteLater();
    });
    QTimer::singleShot(SystemResolver::DeadlineMs, context, [pending, context, id] {
        HostLookup::Abort(id);
        if (*pending)
            std::exchange(*pending, nullptr)(QString());
        context->deleteLater();
    });
}

} // namespace

void SystemResolver::LookUpHost(const QString &host, Done done)
{
    lookUp(host, std::move(done), [](const HostLookupResult &result) {
        // The first IPv4 address wins; a host with only IPv6 addresses gives an empty string.
        for (const IpAddress &a : result.addresses) {
            if (a.family() == IpAddress::Family::V4)
                return a.toString();
        }
        return QString();
    });
}

void SystemResolver::LookUpAddress(const QString &address, Done done)
{
    lookUp(address, std::move(done), [address](const HostLookupResult &result) {
        // A host name equal to the address means no name was found.
        if (result.addresses.isEmpty() || result.hostName == address)
            return QString();
        return result.hostName;
    });
}
