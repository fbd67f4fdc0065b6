// The question whether the desktop has a global menu, asked on a private
// session bus (a dbus-daemon the test starts), and a real Velmora5 under an
// Xvfb of the test's own handing its menu bar to a registrar on that bus.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <gtest/gtest.h>

#include <csignal>

#include "desktop/GlobalMenu.h"
#include "desktop/LinkServer.h"
#include "support/FakeNotificationService.h"
#include "support/PrivateDisplay.h"
#include "support/TempProgramFolder.h"
#include "support/TimeBound.h"
#include "support/WaitFor.h"

namespace {

const QString RegistrarName = QStringLiteral("com.canonical.AppMenu.Registrar");

// What a desktop's global menu puts on the bus: the registrar, which is told
// each window's menu bar (and answers, as Qt waits for it).
class FakeRegistrar : public QDBusVirtualObject {
public:
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        if (message.member() == QLatin1String("RegisterWindow") && message.arguments().size() == 2)
            registered << message.arguments().at(0).toUInt();
        connection.send(message.createReply());
        return true;
    }
    QString introspect(const QString &) const override { return QString(); }
    QList<uint> registered;
};

class GlobalMenu : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(bus.start(false));
        connection = QDBusConnection::connectToBus(bus.address(), QStringLiteral("global-menu-test"));
        ASSERT_TRUE(connection.isConnected());
    }
    void TearDown() override
    {
        connection.unregisterObject(QStringLiteral("/com/canonical/AppMenu/Registrar"));
        QDBusConnection::disconnectFromBus(QStringLiteral("global-menu-test"));
        QCoreApplication::setAttribute(Qt::AA_DontUseNativeMenuBar, false);
    }
    void offerRegistrar()
    {
        ASSERT_TRUE(connection.registerVirtualObject(QStringLiteral("/com/canonical/AppMenu/Registrar"), &registrar));
        ASSERT_TRUE(connection.registerService(RegistrarName));
    }

    FakeNotificationService bus;
    QDBusConnection connection {QString()};
    FakeRegistrar registrar;
};

TEST_F(GlobalMenu, WithoutARegistrarQtIsToldNotToAsk)
{
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeMenuBar, false);
    GlobalMenuQuestion question(connection);
    ASSERT_TRUE(waitFor([&] { return question.Answered(); }, 10000));
    EXPECT_TRUE(question.Settle());
    EXPECT_TRUE(QCoreApplication::testAttribute(Qt::AA_DontUseNativeMenuBar));
    // Settled once: a second call changes nothing.
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeMenuBar, false);
    EXPECT_FALSE(question.Settle());
    EXPECT_FALSE(QCoreApplication::testAttribute(Qt::AA_DontUseNativeMenuBar));
}

TEST_F(GlobalMenu, WithARegistrarTheQuestionStaysWithQt)
{
    offerRegistrar();
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeMenuBar, false);
    GlobalMenuQuestion question(connection);
    ASSERT_TRUE(waitFor([&] { return question.Answered(); }, 10000));
    EXPECT_FALSE(question.Settle());
    EXPECT_FALSE(QCoreApplication::testAttribute(Qt::AA_DontUseNativeMenuBar));
}

// A bus that does not answer holds nothing up: Qt asks for itself later.
TEST_F(GlobalMenu, AnUnansweredQuestionIsNotWaitedFor)
{
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeMenuBar, false);
    ASSERT_EQ(::kill(pid_t(bus.daemonPid()), SIGSTOP), 0);
    GlobalMenuQuestion question(connection);
    spinEventLoop(200);
    EXPECT_FALSE(question.Answered());
    QElapsedTimer settling;
    settling.start();
    EXPECT_FALSE(question.Settle());
    // Waiting would hold it for D-Bus's 25 s.
    EXPECT_TRUE(TookLessThan("settling beside a bus that does not answer", settling.elapsed(), 1, 10000));
    ::kill(pid_t(bus.daemonPid()), SIGCONT);
    EXPECT_FALSE(QCoreApplication::testAttribute(Qt::AA_DontUseNativeMenuBar));
}

// The question asked ahead must not take the global menu from a desktop that
// has one: the program's menu bar still goes to the registrar.
TEST_F(GlobalMenu, TheProgramsMenuBarGoesToTheDesktopsRegistrar)
{
    offerRegistrar();
    PrivateDisplay xvfb;
    ASSERT_TRUE(xvfb.start());
    TempProgramFolder folder;
    ASSERT_TRUE(QFile::copy(QStringLiteral(VELMORA5_PROGRAM), folder.file(QStringLiteral("Velmora5"))));
    folder.write(QStringLiteral("servers.ini"), "[ServerList]\nList=1\n[1]\nServerName=127.0.0.1\nPort=1\n"
                                                "Nickname=x\nAutoStartup=0\n");
    QProcessEnvironment env = xvfb.environment();
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
    QProcess client;
    client.setProcessEnvironment(env);
    client.setProcessChannelMode(QProcess::MergedChannels);
    client.setWorkingDirectory(QDir::tempPath());
    client.start(folder.file(QStringLiteral("Velmora5")), {});
    ASSERT_TRUE(client.waitForStarted(10000));
    EXPECT_TRUE(waitFor([&] { return !registrar.registered.isEmpty(); }, 60000))
        << "no menu bar was registered: " << client.readAll().constData();
    EXPECT_TRUE(waitFor([&] { return QFileInfo::exists(LinkServer::SocketPathFor(folder.path())); }, 60000));
    EXPECT_EQ(client.state(), QProcess::Running);
    // The registrar answers from this loop while the program takes its menu
    // bar back on the way out; an unanswered call would hold it for D-Bus's
    // 25 s.
    client.terminate();
    EXPECT_TRUE(waitFor([&] { return client.state() == QProcess::NotRunning; }, 20000))
        << "the program waited on its way out";
    if (client.state() != QProcess::NotRunning) {
        client.kill();
        client.waitForFinished();
    }
}

} // namespace
