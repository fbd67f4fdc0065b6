#include "commands/HostResolver.h"

#include <QHostAddress>
#include <QHostInfo>
#include <QObject>
#include <QTimer>
#include <memory>

namespace {

// Calls done once: with the answer, or with "" at the deadline.
void lookUp(const QString &name, HostResolver::Done done, std::function<QString(const QHostInfo &)> pick)
{
    auto pending = std::make_shared<HostResolver::Done>(std::move(done));
    auto *context = new QObject;
    const int id = QHostInfo::lookupHost(name, context, [pending, pick, context](const QHostInfo &info) {
        if (*pending)
            std::exchange(*pending, nullptr)(pick(info));
        context->deleteLater();
    });
    QTimer::singleShot(SystemResolver::DeadlineMs, context, [pending, context, id] {
        QHostInfo::abortHostLookup(id);
        if (*pending)
            std::exchange(*pending, nullptr)(QString());
        context->deleteLater();
    });
}

} // namespace

void SystemResolver::LookUpHost(const QString &host, Done done)
{
    lookUp(host, std::move(done), [](const QHostInfo &info) {
        if (info.error() != QHostInfo::NoError)
            return QString();
        for (const QHostAddress &a : info.addresses()) {
            if (a.protocol() == QAbstractSocket::IPv4Protocol)
                return a.toString();
        }
        return QString();
    });
}

void SystemResolver::LookUpAddress(const QString &address, Done done)
{
    lookUp(address, std::move(done), [address](const QHostInfo &info) {
        if (info.error() != QHostInfo::NoError || info.hostName() == address)
            return QString();
        return info.hostName();
    });
}
