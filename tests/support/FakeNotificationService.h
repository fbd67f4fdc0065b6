/*
 * Runs a throwaway bus and answers on it for the notification service, so that code under test
 * talks real D-Bus and the test reads what was sent. start() launches the daemon, waits for the
 * address it prints, puts that in the environment and then connects under a name of its own. From
 * there the bus hands each message for the object to handleMessage(), which records a Notify and
 * replies with its id; a test passes that id to click() to send the signal back. start() has to
 * come before the code under test first opens the session bus, since Qt keeps that connection for
 * the whole process.
 */
#pragma once
// A desktop notification service for tests: a private session bus (a
// dbus-daemon the fixture starts, on a socket in a temporary folder) with a
// fake org.freedesktop.Notifications on it that records every call, answers
// with ids as a real service does, and can report clicks. start() points
// DBUS_SESSION_BUS_ADDRESS at the bus; the destructor puts it back and stops
// the daemon. Test targets that use it link Qt6::DBus.

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QDeadlineTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QVariantMap>
#include <gtest/gtest.h>

#include "support/WaitFor.h"

class FakeNotificationService : public QDBusVirtualObject {
public:
    // One Notify as it arrived, its fields in the order of the call's arguments. Of the hints only
    // the keys are kept, and the eighth argument is not recorded. The id is the one sent back in
    // the reply.
    struct Call {
        QString app;
        uint replaces = 0;
        QString icon;
        QString title;
        QString body;
        QStringList actions;
        QStringList hintKeys;
        uint id = 0;
    };

    // Leaves the bus before stopping the daemon, so the connection is closed from this side and
    // not broken by the daemon's exit.
    ~FakeNotificationService() override
    {
        if (m_connected) {
            QDBusConnection bus(m_name);
            bus.unregisterObject(Path());
            QDBusConnection::disconnectFromBus(m_name);
        }
        // A polite terminate gets five seconds, then a kill. The second wait collects the killed
        // process; after a normal exit it has nothing left to wait for.
        if (m_daemon.state() != QProcess::NotRunning) {
            m_daemon.terminate();
            if (!m_daemon.waitForFinished(5000))
                m_daemon.kill();
            m_daemon.waitForFinished(5000);
        }
        if (m_hadAddress)
            qputenv("DBUS_SESSION_BUS_ADDRESS", m_oldAddress);
        else
            qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    }

    static QString Path() { return QStringLiteral("/org/freedesktop/Notifications"); }

    // Starts the bus; with registerService false the bus has no
    // notification service on it (a desktop without one).
    ::testing::AssertionResult start(bool registerService = true)
    {
        const QString binary = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (binary.isEmpty())
            return ::testing::AssertionFailure() << "dbus-daemon not found (Debian package dbus)";
        if (!m_dir.isValid())
            return ::testing::AssertionFailure() << "no temporary folder";
        // Saved before the daemon starts, because the variable is overwritten below. Whether it
        // was set is kept apart from its value, as an empty value and an unset variable read the
        // same.
        m_hadAddress = qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS");
        m_oldAddress = qgetenv("DBUS_SESSION_BUS_ADDRESS");
        const QString socket = m_dir.filePath(QStringLiteral("bus"));
        m_daemon.setProgram(binary);
        // With --nofork the child of m_daemon is the bus itself, so its state and process id are
        // the daemon's. The address goes to descriptor 1, standard output, which is read below.
        m_daemon.setArguments({QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                               QStringLiteral("--print-address=1"),
                               QStringLiteral("--address=unix:path=") + socket});
        m_daemon.start();
        if (!m_daemon.waitForStarted(10000))
            return ::testing::AssertionFailure() << "dbus-daemon did not start";
        QByteArray out;
        const bool printed = waitFor(
            [&] {
                // Each read takes the bytes out of the process's buffer, so they are gathered here
                // until the line is whole. A daemon that exits ends the wait early; having printed
                // nothing, it then fails the check for an empty address.
                out += m_daemon.readAllStandardOutput();
                return out.contains('\n') || m_daemon.state() == QProcess::NotRunning;
            },
            20000);
        m_address = QString::fromUtf8(out.trimmed());
        if (!printed || m_address.isEmpty())
            return ::testing::AssertionFailure() << "dbus-daemon gave no address: " << m_daemon.readAllStandardError().constData();
        qputenv("DBUS_SESSION_BUS_ADDRESS", m_address.toUtf8());
        // Qt finds connections by name across the process. With the address in it, this one stays
        // apart from the code's own session connection and from another fixture's bus.
        m_name = QStringLiteral("fake-notifications:") + m_address;
        QDBusConnection bus = QDBusConnection::connectToBus(m_address, m_name);
        if (!bus.isConnected())
            return ::testing::AssertionFailure() << "cannot reach the test bus: " << bus.lastError().message().toStdString();
        // Set before anything is registered, so that the destructor also disconnects when there is
        // no service or registering fails.
        m_connected = true;
        if (!registerService)
            return ::testing::AssertionSuccess();
        // The object comes before the service name: a client that sees the name appear can call it
        // at once and finds the object there.
        if (!bus.registerVirtualObject(Path(), this) ||
            !bus.registerService(QStringLiteral("org.freedesktop.Notifications")))
            return ::testing::AssertionFailure() << "cannot register the fake service: "
                                                 << bus.lastError().message().toStdString();
        return ::testing::AssertionSuccess();
    }

    QString address() const { return m_address; }
    // The bus daemon (a test stops it to play a bus that does not answer).
    qint64 daemonPid() const { return m_daemon.processId(); }
    // In order of arrival. The reference is to the live list, which grows with later calls.
    const QList<Call> &calls() const { return m_calls; }

    // The user clicks the notification (its default action).
    void click(uint id)
    {
        QDBusMessage signal = QDBusMessage::createSignal(Path(), QStringLiteral("org.freedesktop.Notifications"),
                                                         QStringLiteral("ActionInvoked"));
        signal << id << QStringLiteral("default");
        QDBusConnection(m_name).send(signal);
    }

    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        const QList<QVariant> args = message.arguments();
        // A Notify with any other number of arguments falls through to the error reply below, so
        // the indexes up to 6 are in range.
        if (message.member() == QLatin1String("Notify") && args.size() == 8) {
            Call c;
            c.app = args[0].toString();
            c.replaces = args[1].toUInt();
            c.icon = args[2].toString();
            c.title = args[3].toString();
            c.body = args[4].toString();
            c.actions = args[5].toStringList();
            // Must be const: QDBusArgument has overloads of the map functions for reading and for
            // writing, and constness picks the reading ones.
            const QDBusArgument hints = args[6].value<QDBusArgument>();
            hints.beginMap();
            while (!hints.atEnd()) {
                QString key;
                QDBusVariant value;
                hints.beginMapEntry();
                // The value is not kept, but it has to be read to move the cursor on to the next
                // entry.
                hints >> key >> value;
                hints.endMapEntry();
                c.hintKeys << key;
            }
            hints.endMap();
            // A replacement keeps its id and uses up no new one. Calls that replace 0, 0 and 1 get
            // the ids 1, 2 and 1, and the next new one gets 3. Counting starts at 1 because 0
            // means that nothing is replaced.
            c.id = c.replaces ? c.replaces : ++m_next;
            m_calls.append(c);
            connection.send(message.createReply(QVariant::fromValue(c.id)));
            return true;
        }
        // Answered with an error so that the caller does not wait for its timeout. True tells Qt
        // that a reply has been sent and that it should not add its own.
        connection.send(message.createErrorReply(QDBusError::UnknownMethod, QStringLiteral("not in the fake")));
        return true;
    }

    QString introspect(const QString &) const override { return QString(); }

private:
    // Declared before the daemon, so it is destroyed after it and the folder with the socket
    // outlives the process.
    QTemporaryDir m_dir;
    QProcess m_daemon;
    QString m_address;
    QString m_name;
    QByteArray m_oldAddress;
    bool m_hadAddress = false;
    bool m_connected = false;
    QList<Call> m_calls;
    uint m_next = 0;
};
