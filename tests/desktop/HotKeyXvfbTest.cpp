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
#include "support/TempProgramFolder.h"
#include "support/WaitFor.h"

namespace {

class HotKeyUnderXvfb : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QString xvfbPath = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        ASSERT_FALSE(xvfbPath.isEmpty()) << "Xvfb is missing (Debian package xvfb)";
        ASSERT_FALSE(QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
            << "xdotool is missing (Debian package xdotool)";
        // -displayfd picks a free display and writes its number.
        xvfb.setProcessChannelMode(QProcess::SeparateChannels);
        xvfb.start(xvfbPath, {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                              QStringLiteral("0"), QStringLiteral("1024x768x24"), QStringLiteral("-nolisten"),
                              QStringLiteral("tcp")});
        ASSERT_TRUE(xvfb.waitForStarted(5000));
        ASSERT_TRUE(waitFor([&] { return xvfb.canReadLine() || xvfb.waitForReadyRead(50); }, 10000));
        display = QStringLiteral(":") + QString::fromLatin1(xvfb.readLine().trimmed());

        const QString built = QStringLiteral(VELMORA5_PROGRAM);
        ASSERT_TRUE(QFile::copy(built, folder.file(QStringLiteral("Velmora5"))));
        folder.write(QStringLiteral("servers.ini"), "[ServerList]\nList=1\n[1]\nServerName=127.0.0.1\nPort=1\n"
                                                    "Nickname=x\nAutoStartup=0\n");
    }
    void TearDown() override
    {
        for (QProcess *p : {&client, &xvfb}) {
            if (p->state() == QProcess::NotRunning)
                continue;
            p->terminate();
            if (!p->waitForFinished(10000)) {
                p->kill();
                p->waitForFinished();
            }
        }
    }
    QProcessEnvironment env() const
    {
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.insert(QStringLiteral("DISPLAY"), display);
        e.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        return e;
    }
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

    QProcess xvfb;
    QProcess client;
    QString display;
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
