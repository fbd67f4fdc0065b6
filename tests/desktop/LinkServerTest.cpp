// The link from other programs: the local socket (same user only), the
// hand-over of a text, and a real second Velmora5 start whose irc:// link
// makes the running one connect to ngircd and join.
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>
#include <gtest/gtest.h>

#include <cerrno>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "desktop/LinkServer.h"
#include "support/IrcServerFixture.h"
#include "support/RawIrcClient.h"
#include "support/TempProgramFolder.h"
#include "support/WaitFor.h"

namespace {

mode_t modeOf(const QString &path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & 0777) : 0;
}

TEST(LinkServer, HandsTextsToTheRunningProgramOneRequestEach)
{
    TempProgramFolder folder;
    QStringList received;
    LinkServer server(folder.path(), [&](const QString &text) { received << text; });
    ASSERT_TRUE(server.Listen()) << server.ErrorText().toStdString();
    // No program listens on another folder.
    EXPECT_FALSE(LinkServer::Forward(folder.path() + QStringLiteral("/other"), QStringLiteral("irc://x/y"), 500));

    QLocalSocket client;
    client.connectToServer(server.SocketPath());
    ASSERT_TRUE(client.waitForConnected(2000));
    client.write("irc://127.0.0.1/one\nirc://127.0.0.1/two\n");
    ASSERT_TRUE(waitFor([&] { return received.size() == 2; }, 3000));
    EXPECT_EQ(received, (QStringList{QStringLiteral("irc://127.0.0.1/one"), QStringLiteral("irc://127.0.0.1/two")}));
    ASSERT_TRUE(waitFor([&] { return client.bytesAvailable() >= 6 || client.waitForReadyRead(50); }, 3000));
    EXPECT_EQ(client.readAll(), "OK\nOK\n");
}

TEST(LinkServer, OverlongTextDropsTheConnection)
{
    TempProgramFolder folder;
    int calls = 0;
    LinkServer server(folder.path(), [&](const QString &) { ++calls; });
    ASSERT_TRUE(server.Listen());
    QLocalSocket client;
    client.connectToServer(server.SocketPath());
    ASSERT_TRUE(client.waitForConnected(2000));
    client.write(QByteArray(LinkServer::MaxText + 100, 'a'));
    client.flush();
    EXPECT_TRUE(waitFor([&] { return client.state() == QLocalSocket::UnconnectedState; }, 3000));
    EXPECT_EQ(calls, 0);
}

TEST(LinkServer, SocketIsReachableByItsOwnUserOnly)
{
    TempProgramFolder folder;
    LinkServer server(folder.path(), [](const QString &) {});
    ASSERT_TRUE(server.Listen()) << server.ErrorText().toStdString();
    EXPECT_EQ(modeOf(LinkServer::SocketFolder()), mode_t(0700));
    EXPECT_EQ(modeOf(server.SocketPath()) & 0077, mode_t(0));
    if (::geteuid() != 0)
        GTEST_SKIP() << "another user's process can only be made when the tests run as root";

    // A process of another user (nobody) tries to connect.
    const QByteArray path = QFile::encodeName(server.SocketPath());
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(3);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr {};
        addr.sun_family = AF_UNIX;
        std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.constData());
        if (::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0)
            ::_exit(0);
        ::_exit(errno == EACCES ? 1 : 2);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1) << "0: connected, 2: another error, 3: could not change user";
}

TEST(LinkServer, StaleSocketOfAnEndedProgramIsReplaced)
{
    TempProgramFolder folder;
    {
        LinkServer first(folder.path(), [](const QString &) {});
        ASSERT_TRUE(first.Listen());
    }
    // A socket file left behind without a listener.
    QFile stale(LinkServer::SocketPathFor(folder.path()));
    if (!stale.exists()) {
        ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
        stale.close();
    }
    LinkServer second(folder.path(), [](const QString &) {});
    EXPECT_TRUE(second.Listen()) << second.ErrorText().toStdString();
    // While it listens, a third on the same folder is refused.
    LinkServer third(folder.path(), [](const QString &) {});
    EXPECT_FALSE(third.Listen());
}

// Two real Velmora5 processes on one program folder: the second start with an
// irc:// link hands it over and ends; the first connects and joins.
class LinkHandOff : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QString built = QStringLiteral(VELMORA5_PROGRAM);
        ASSERT_TRUE(QFileInfo(built).isExecutable()) << built.toStdString();
        ASSERT_TRUE(QFile::copy(built, folder.file(QStringLiteral("Velmora5"))));
        const auto started = server.start();
        ASSERT_TRUE(started) << started.message();
    }
    void TearDown() override
    {
        if (first.state() != QProcess::NotRunning) {
            first.terminate();
            if (!first.waitForFinished(10000)) {
                first.kill();
                first.waitForFinished();
            }
        }
    }

    TempProgramFolder folder;
    IrcServerFixture server;
    QProcess first;
};

TEST_F(LinkHandOff, SecondStartMakesTheRunningProgramConnectAndJoin)
{
    folder.write(QStringLiteral("velmora.ini"), "[Main Settings]\nDefaultNickName=handoff\n");
    // One favourite that does not connect by itself keeps the wizard away.
    folder.write(QStringLiteral("servers.ini"), "[ServerList]\nList=1\n[1]\nServerName=127.0.0.1\nPort=1\n"
                                                "Nickname=unused\nAutoStartup=0\n");
    RawIrcClient watcher;
    ASSERT_TRUE(watcher.joins(QStringLiteral("127.0.0.1"), server.port(), "watcher", "#handoff"));

    first.setProcessChannelMode(QProcess::MergedChannels);
    first.setWorkingDirectory(QDir::tempPath());
    first.start(folder.file(QStringLiteral("Velmora5")), {});
    ASSERT_TRUE(first.waitForStarted(10000));
    ASSERT_TRUE(waitFor([&] { return QFileInfo::exists(LinkServer::SocketPathFor(folder.path())); }, 60000))
        << first.readAll().constData();

    const QString link = QStringLiteral("irc://127.0.0.1:%1/handoff").arg(server.port());
    QProcess second;
    second.setProcessChannelMode(QProcess::MergedChannels);
    second.setWorkingDirectory(QDir::tempPath());
    second.start(folder.file(QStringLiteral("Velmora5")), {link});
    ASSERT_TRUE(second.waitForFinished(30000));
    EXPECT_EQ(second.exitCode(), 0) << second.readAll().constData();
    // It ended without loading a window of its own.
    EXPECT_EQ(first.state(), QProcess::Running);

    const QByteArray join = watcher.takeLine({":handoff!", "JOIN"}, 30000);
    EXPECT_FALSE(join.isEmpty()) << watcher.dump().constData() << first.readAll().constData();
    EXPECT_TRUE(join.contains("#handoff")) << join.constData();

    // A hostile link is refused by the running program: nothing is joined or parted.
    QProcess third;
    third.setWorkingDirectory(QDir::tempPath());
    third.start(folder.file(QStringLiteral("Velmora5")),
                {QStringLiteral("irc://127.0.0.1:%1/%23handoff,0").arg(server.port())});
    ASSERT_TRUE(third.waitForFinished(30000));
    EXPECT_EQ(third.exitCode(), 0);
    watcher.send("PING :after-hostile");
    ASSERT_TRUE(watcher.waitForText("after-hostile", 5000));
    EXPECT_FALSE(watcher.hasText("PART")) << watcher.dump().constData();
}

} // namespace
