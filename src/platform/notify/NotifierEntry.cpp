// The entry of the notification module (velmora5-notify.so): the
// org.freedesktop.Notifications calls over Qt DBus.
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QObject>
#include <QThread>
#include <memory>
#include <vector>

#include "platform/DesktopNotifier.h"

namespace {

const QString Service = QStringLiteral("org.freedesktop.Notifications");
const QString Path = QStringLiteral("/org/freedesktop/Notifications");
const QString Interface = QStringLiteral("org.freedesktop.Notifications");

// The "image-data" hint: width, height, row stride, alpha, bits per sample,
// channels and the RGBA bytes.
struct ImageData {
    QImage image;
};

// The order and types written here form the signature (iiibiiay) that the service expects for
// image-data, so no field may move. Converting to RGBA8888 first is what makes the fixed alpha
// flag, 8 bits and 4 channels true; an image 2 pixels wide then has a stride of 8.
QDBusArgument &operator<<(QDBusArgument &arg, const ImageData &d)
{
    const QImage rgba = d.image.convertToFormat(QImage::Format_RGBA8888);
    arg.beginStructure();
    arg << rgba.width() << rgba.height() << int(rgba.bytesPerLine()) << true << 8 << 4
        << QByteArray(reinterpret_cast<const char *>(rgba.constBits()), rgba.sizeInBytes());
    arg.endStructure();
    return arg;
}

// Registering the type with QtDBus needs both stream operators; this one leaves its target as it
// was.
const QDBusArgument &operator>>(const QDBusArgument &arg, ImageData &)
{
    return arg; // never received
}

} // namespace

// The macro has to stand at global scope, so the unnamed namespace is closed before it and
// reopened after.
Q_DECLARE_METATYPE(ImageData)

namespace {

// Until the worker thread has connected, Notify() only queues; afterwards calls go straight to
// m_bus. The worker writes nothing but the shared bus object, so the members need no lock. The
// owner's thread must run an event loop, because the thread's end and the replies arrive through
// it.
class DbusNotifier : public QObject, public DesktopNotifier {
    Q_OBJECT
public:
    DbusNotifier()
    {
        qDBusRegisterMetaType<ImageData>();
        // Connecting waits for the bus's answer, which a stuck bus may never
        // give: it is done on a thread of its own, and what is sent meanwhile
        // waits for it.
        auto bus = std::make_shared<QDBusConnection>(QStringLiteral("velmora5-notify-none"));
        m_connecting = QThread::create([bus] { *bus = connect(); });
        QObject::connect(m_connecting, &QThread::finished, this, [this, bus] {
            m_connecting->deleteLater();
            m_connecting = nullptr;
            m_bus = *bus;
            // Has to be set before the replay below, or Notify() would put each notice back into
            // m_waiting.
            m_ready = true;
            if (m_bus.isConnected()) {
                // Subscribed before the queued notices go out, so that a quick click or close is
                // not missed.
                m_bus.connect(Service, Path, Interface, QStringLiteral("ActionInvoked"), this,
                              SLOT(actionInvoked(uint, QString)));
                m_bus.connect(Service, Path, Interface, QStringLiteral("NotificationClosed"), this,
                              SLOT(notificationClosed(uint, uint)));
            }
            const auto waiting = std::move(m_waiting);
            for (const auto &[notice, done] : waiting)
                Notify(notice, done);
        });
        m_connecting->start();
    }

    ~DbusNotifier() override
    {
        if (m_connecting) {
            // Cutting the signal first keeps the finished handler from running on a half-destroyed
            // object.
            m_connecting->disconnect(this);
            m_connecting->wait();
        }
    }

    // done runs later from the event loop, not from inside this call: with the new id and an empty
    // text, or with 0 and the reason.
    void Notify(const Notice &n, std::function<void(quint32, const QString &)> done) override
    {
        if (!m_ready) {
            m_waiting.push_back({n, std::move(done)});
            return;
        }
        if (!m_bus.isConnected()) {
            const QString reason = m_bus.lastError().message();
            QMetaObject::invokeMethod(
                this, [done, reason] { done(0, QStringLiteral("no session bus: ") + reason); }, Qt::QueuedConnection);
            return;
        }
        QDBusMessage call = QDBusMessage::createMethodCall(Service, Path, Interface, QStringLiteral("Notify"));
        QVariantMap hints;
        hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("velmora5"));
        if (!n.image.isNull())
            hints.insert(QStringLiteral("image-data"), QVariant::fromValue(ImageData{n.image}));
        // Actions come in pairs of key and label: "default" is the key that actionInvoked() gets
        // back. The -1 leaves the display time to the service.
        call << n.appName << uint(n.replaces) << n.iconName << n.title << n.body
             << QStringList{QStringLiteral("default"), QStringLiteral("Show")} << hints << int(-1);
        auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call, CallTimeoutMs), this);
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, this, [done](QDBusPendingCallWatcher *w) {
            w->deleteLater();
            const QDBusPendingReply<uint> reply = *w;
            if (reply.isError())
                done(0, reply.error().name() + QStringLiteral(": ") + reply.error().message());
            else
                done(reply.value(), QString());
        });
    }

public slots:
    // The SLOT() strings in the constructor name this slot and its argument types as text, so both
    // must change together.
    void actionInvoked(uint id, const QString &action)
    {
        if (action == QLatin1String("default") && Clicked)
            Clicked(id);
    }
    void notificationClosed(uint id, uint)
    {
        if (Closed)
            Closed(id);
    }

private:
    static constexpr int CallTimeoutMs = 10000;

    // A connection of its own to the bus that DBUS_SESSION_BUS_ADDRESS names
    // now, so a bus started later (or another one) gets a fresh connection.
    static QDBusConnection connect()
    {
        const QString address = QString::fromLocal8Bit(qgetenv("DBUS_SESSION_BUS_ADDRESS"));
        if (address.isEmpty())
            return QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("velmora5-notify"));
        // QtDBus returns the existing connection for a name already in use; with the address in
        // the name, another address gets another connection.
        return QDBusConnection::connectToBus(address, QStringLiteral("velmora5-notify:") + address);
    }

    QDBusConnection m_bus{QStringLiteral("velmora5-notify-none")};
    // Non-null only while connecting, which the destructor relies on.
    QThread *m_connecting = nullptr;
    bool m_ready = false;
    std::vector<std::pair<Notice, std::function<void(quint32, const QString &)>>> m_waiting;
};

} // namespace

extern "C" __attribute__((visibility("default"))) DesktopNotifier *velmora5_desktop_notifier()
{
    // Nothing here keeps or deletes the object; it passes to the caller.
    return new DbusNotifier;
}

#include "NotifierEntry.moc"
