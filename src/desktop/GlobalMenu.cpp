/*
 * Asks the session bus, without waiting, whether a global menu registrar is running, and turns off
 * Qt's native menu bars when the answer is a clear no. Construction sends the question; Settle
 * uses up whatever has come back by then.
 */
#include "desktop/GlobalMenu.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingReply>
#include <QGuiApplication>

GlobalMenuQuestion::GlobalMenuQuestion()
{
    // The X11 and Wayland themes ask; the other platforms have no global menu.
    const QString platform = QGuiApplication::platformName();
    if (platform != QLatin1String("xcb") && !platform.startsWith(QLatin1String("wayland")))
        return;
    *this = GlobalMenuQuestion(QDBusConnection::sessionBus());
}

GlobalMenuQuestion::GlobalMenuQuestion(const QDBusConnection &bus)
{
    if (!bus.isConnected())
        return;
    QDBusMessage ask = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                                      QStringLiteral("/org/freedesktop/DBus"),
                                                      QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameHasOwner"));
    // The global menu's registrar, by the name Qt's own question uses.
    ask << QStringLiteral("com.canonical.AppMenu.Registrar");
    m_pending = bus.asyncCall(ask);
}

bool GlobalMenuQuestion::Answered() const
{
    return m_pending && m_pending->isFinished();
}

bool GlobalMenuQuestion::Settle()
{
    if (!m_pending)
        return false;
    const QDBusPendingCall call = *m_pending;
    // Dropping the question before looking at it makes Settle work once: a later call returns
    // false even if the answer has arrived since.
    m_pending.reset();
    if (!call.isFinished())
        return false;
    const QDBusPendingReply<bool> reply = call;
    // An error leaves the matter unknown and true means a registrar is there; both leave Qt's
    // attribute untouched.
    if (!reply.isValid() || reply.value())
        return false;
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeMenuBar);
    return true;
}
