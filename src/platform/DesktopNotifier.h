#pragma once
// What the notification module (velmora5-notify.so) offers: desktop
// notifications through the freedesktop notification service on the session
// bus. The module is loaded with the first notification, so a run that never
// shows one never maps Qt DBus.

#include <QImage>
#include <QString>
#include <functional>

class DesktopNotifier {
public:
    virtual ~DesktopNotifier() = default;

    struct Notice {
        quint32 replaces = 0; // the id of the notification this one updates, 0 for a new one
        QString appName;
        QString iconName;     // a theme icon name
        QImage image;         // the program's icon, for services that do not know the name
        QString title;
        QString body;         // plain text: markup is escaped by the caller
    };

    // Sends the notice without waiting; done gets the service's id, or 0 and
    // the reason when it could not be shown. done is called later from the
    // event loop, never from within Notify.
    virtual void Notify(const Notice &notice, std::function<void(quint32 id, const QString &error)> done) = 0;

    // A notification was clicked (its default action), or closed. Ids that
    // are not this program's reach these too; the receiver filters.
    std::function<void(quint32 id)> Clicked;
    std::function<void(quint32 id)> Closed;
};

// The module's entry: a notifier on the session bus named by
// DBUS_SESSION_BUS_ADDRESS (the standard session bus without it).
using DesktopNotifierEntry = DesktopNotifier *(*)();
inline constexpr const char *DesktopNotifierEntryName = "velmora5_desktop_notifier";
