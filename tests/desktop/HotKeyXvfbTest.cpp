// Ctrl+Shift+F10 from anywhere on the X display: a real Velmora5 under an
// Xvfb the test starts, the key sent as a synthetic X key event by xdotool.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <gtest/gtest.h>

#include "desktop/LinkServer.h"
#include "support/PrivateDisplay.h"
#include "support/TempProgramFolder.h"
#include "support/WaitFor.h"

namespace {

class HotKeyUnderXvfb : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
            << "xdotool is missing (Debian package xdotool)";
        ASSERT_TRUE(xvfb.start());

        const QString built = QStringLiteral(VELMORA5_PROGRAM);
        ASSERT_TRUE(QFile::copy(built, folder.file(QStringLiteral("Velmora5"))));
        folder.write(QStringLiteral("servers.ini"), "[ServerList]\nList=1\n[1]\nServerName=127.0.0.1\nPort=1\n"
                                                    "Nickname=x\nAutoStartup=0\n");
    }
    void TearDown() override
    {
        if (client.state() != QProcess::NotRunning) {
            client.terminate();
            if (!client.waitForFinished(10000)) {
                client.kill();
                client.waitForFinished();
            }
        }
    }
    QProcessEnvironment env() const { return xvfb.environment(); }
    bool mainWindowVisible() const
    {
        QProcess search;
        search.setProcessEnvironment(env());
        search.start(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                 QStringLiteral("--name"), QStringLiteral("^Velmora")});
        search.waitForFinished(5000);
        return !search.readAllStandardOutput().trimmed().isEmpty();
    }
    void pressHotKey() const
    {
        QProcess key;
        key.setProcessEnvironment(env());
        key.start(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("ctrl+shift+F10")});
        key.waitForFinished(5000);
    }

    PrivateDisplay xvfb;
    QProcess client;
    TempProgramFolder folder;
};

TEST_F(HotKeyUnderXvfb, CtrlShiftF10SendsTheWindowToTheTrayAndBack)
{
    client.setProcessEnvironment(env());
    client.setProcessChannelMode(QProcess::MergedChannels);
    client.setWorkingDirectory(QDir::tempPath());
    client.start(folder.file(QStringLiteral("Velmora5")), {});
    ASSERT_TRUE(client.waitForStarted(10000));
    // Loaded: the link socket is made in the load, the window shown after it.
    ASSERT_TRUE(waitFor([&] { return QFileInfo::exists(LinkServer::SocketPathFor(folder.path())); }, 60000))
        << client.readAll().constData();
    ASSERT_TRUE(waitFor([&] { return mainWindowVisible(); }, 30000)) << client.readAll().constData();

    pressHotKey();
    EXPECT_TRUE(waitFor([&] { return !mainWindowVisible(); }, 10000)) << "the hot key did not hide the window";
    pressHotKey();
    EXPECT_TRUE(waitFor([&] { return mainWindowVisible(); }, 10000)) << "the hot key did not bring it back";
    EXPECT_EQ(client.state(), QProcess::Running);
}

} // namespace
