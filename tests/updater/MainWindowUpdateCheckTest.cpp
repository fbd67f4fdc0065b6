// The main window's update check through the real frmMain and the download's
// module against a local update host: the notice only for a signed newer
// version, a silent host never holds up the start-up, a missing module fails
// the check, and F12 starts the Updater.
#include <QAction>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <gtest/gtest.h>

#include "mainwindow/MainWindowTestSupport.h"
#include "core/IniHelpers.h"
#include "mainwindow/MenuBar.h"
#include "mainwindow/UpdateCheck.h"
#include "mainwindow/frmMain.h"
#include "mainwindow/frmMainMenus.h"
#include "support/HttpTestServer.h"
#include "support/LoopProbe.h"
#include "support/WaitFor.h"
#include "support/TimeBound.h"
#include "updater/UpdateDownload.h"
#include "core/ChatView.h"
#include "windows/frmConsole.h"
#include "UpdaterTestSupport.h"

class MainWindowUpdateCheck : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.Listen());
        UseFolderForMainWindow(folder, prompts);
        folder.write(QStringLiteral("velmora.ini"), "[Main Settings]\nCheckBeforeClose=0\nCheckNew=1\n");
        folder.write(QStringLiteral("servers.ini"),
                     "[ServerList]\nList=1\n[1]\nServerName=127.0.0.1\nNickname=checker\nPort=6667\n");
        PointAtHost(folder.path(), server, key, 3000);
    }
    void TearDown() override
    {
        if (window)
            window->QueryUnload(false);
        window.reset();
    }
    void load()
    {
        window = std::make_unique<frmMain>(QStringList{}, MainWindowMenuHooks());
        window->Load();
    }
    QString consoleText() const
    {
        QString text;
        for (int i = 0; i < 8; ++i)
            if (ChatView *view = window->Console()->View(i))
                text += view->toPlainText() + QLatin1Char('\n');
        return text;
    }
    bool checked() const { return server.Requested().contains(QStringLiteral("/update2.inf.sig")); }

    TempProgramFolder folder;
    std::shared_ptr<RecordingPrompter> prompts = std::make_shared<RecordingPrompter>();
    HttpTestServer server;
    TestReleaseKey key;
    std::unique_ptr<frmMain> window;
};

TEST_F(MainWindowUpdateCheck, SignedNewerVersionGivesTheNotice)
{
    ServeSigned(server, QStringLiteral("update2.inf"), "[Version]\r\nVersion=5.60\r\nDOR=11/30/2026\r\n", key);
    load();
    ASSERT_TRUE(waitFor([&] { return consoleText().contains(QStringLiteral("now available")); }, 15000))
        << consoleText().toStdString();
    const QString text = consoleText();
    EXPECT_TRUE(text.contains(QStringLiteral("- Newer Version of Velmora available as of Nov 30 2026.")));
    EXPECT_TRUE(text.contains(QStringLiteral("- Velmora Version 5.60 now available for Download. ")));
    EXPECT_TRUE(text.contains(QStringLiteral("- To Update now, press F12.")));
    // The notice comes after the welcome, once.
    EXPECT_EQ(text.count(QStringLiteral("press F12")), 1);
    EXPECT_FALSE(QFileInfo::exists(folder.file(QStringLiteral("update2.inf"))));
    EXPECT_FALSE(ReadINI(program().MainIniPath, QStringLiteral("Main Settings"), QStringLiteral("CheckDate")).isEmpty());
    // Fetched through the download's module, which the check loaded.
    EXPECT_TRUE(ReadAll(QStringLiteral("/proc/self/maps")).contains("/velmora5-update.so"));
}

// Without its download's module the check ends as a failed download does:
// after Start has returned, once, with the reason in the error log.
TEST_F(MainWindowUpdateCheck, WithoutItsModuleTheCheckFailsWithTheReasonLogged)
{
    ServeSigned(server, QStringLiteral("update2.inf"), "[Version]\r\nVersion=9.0\r\n", key);
    folder.write(QStringLiteral("not-a-library.so"), "#!/bin/sh\n");
    // A real library without the module's entry.
    QString qtCore;
    for (const QByteArray &line : ReadAll(QStringLiteral("/proc/self/maps")).split('\n'))
        if (line.contains("/libQt6Core.so") && line.contains('/')) {
            qtCore = QString::fromUtf8(line.mid(line.indexOf('/')));
            break;
        }
    ASSERT_FALSE(qtCore.isEmpty());
    struct Case {
        const char *what;
        QString candidate;
        QString reason;
    };
    const QList<Case> cases = {
        {"missing", folder.file(QStringLiteral("lib/velmora5-update.so")), QStringLiteral("velmora5-update.so not found")},
        {"not a library", folder.file(QStringLiteral("not-a-library.so")), QStringLiteral("not-a-library.so")},
        {"no entry", qtCore, QStringLiteral(VELMORA_UPDATE_ENTRY)},
    };
    QDir().mkpath(program().ProgramFolder + QStringLiteral("logs"));
    const QString logPath = program().ProgramFolder + QStringLiteral("logs/errors.txt");
    for (const Case &c : cases) {
        UpdateCheck check(program().ProgramFolder, QStringLiteral("5.50"));
        check.SetModuleCandidates({c.candidate});
        QList<bool> done;
        QObject::connect(&check, &UpdateCheck::Done, &check, [&done](bool newer) { done << newer; });
        check.Start();
        EXPECT_TRUE(done.isEmpty()) << c.what;
        ASSERT_TRUE(waitFor([&] { return !done.isEmpty(); }, 5000)) << c.what;
        spinEventLoop(100);
        EXPECT_EQ(done, QList<bool>{false}) << c.what;
        EXPECT_TRUE(check.Error().startsWith(QStringLiteral("The update download is not available: ")) &&
                    check.Error().contains(c.reason))
            << c.what << ": " << check.Error().toStdString();
        const QByteArray log = ReadAll(logPath);
        EXPECT_TRUE(log.contains("CheckNewVersion:4 Error Number:0 : " + check.Error().toUtf8())) << c.what << ": "
                                                                                                   << log.constData();
        QFile::remove(logPath);
    }
    EXPECT_TRUE(server.Requested().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(folder.file(QStringLiteral("update2.inf"))));
}

TEST_F(MainWindowUpdateCheck, NoNoticeWithoutAValidSignatureOrANewerVersion)
{
    struct Case {
        const char *what;
        std::function<void()> serve;
        const char *logged; // the error log's line for a failed check; "" for none
    };
    const QByteArray newer = "[Version]\r\nVersion=9.0\r\nDOR=11/30/2026\r\n";
    const TestReleaseKey stranger;
    const QList<Case> cases = {
        {"foreign key", [&] { ServeSigned(server, QStringLiteral("update2.inf"), newer, stranger); },
         "CheckNewVersion:4 Error Number:0 : update2.inf is not signed by the release key"},
        {"no signature", [&] { server.Serve(QStringLiteral("/update2.inf"), newer); },
         "CheckNewVersion:4 Error Number:0 : Not found (HTTP 404)"},
        {"same version", [&] { ServeSigned(server, QStringLiteral("update2.inf"), "[Version]\r\nVersion=5.50\r\n", key); },
         ""},
        {"older (5.9 < 5.50)",
         [&] { ServeSigned(server, QStringLiteral("update2.inf"), "[Version]\r\nVersion=5.9\r\n", key); }, ""},
        {"no version", [&] { ServeSigned(server, QStringLiteral("update2.inf"), "[Version]\r\nDOR=1\r\n", key); },
         "CheckNewVersion:5 Error Number:0 : update2.inf names no version"},
    };
    // The log's folder, as the start-up makes it.
    QDir().mkpath(program().ProgramFolder + QStringLiteral("logs"));
    for (const Case &c : cases) {
        server.Serve(QStringLiteral("/update2.inf.sig"), HttpTestServer::Response{404, "", {}, -1, -1, false});
        c.serve();
        WriteINI(program().MainIniPath, QStringLiteral("Main Settings"), QStringLiteral("CheckDate"), std::nullopt);
        const qsizetype before = server.Requested().size();
        load();
        // The check has ended once the signature was asked for and answered.
        ASSERT_TRUE(waitFor([&] { return server.Requested().size() >= before + 2; }, 15000)) << c.what;
        spinEventLoop(300);
        EXPECT_FALSE(consoleText().contains(QStringLiteral("now available"))) << c.what;
        const QString logPath = program().ProgramFolder + QStringLiteral("logs/errors.txt");
        const QByteArray log = ReadAll(logPath);
        if (*c.logged) {
            EXPECT_TRUE(log.contains(c.logged)) << c.what << ": " << log.constData();
        } else {
            EXPECT_FALSE(log.contains("CheckNewVersion")) << c.what << ": " << log.constData();
        }
        QFile::remove(logPath);
        EXPECT_FALSE(QFileInfo::exists(folder.file(QStringLiteral("update2.inf")))) << c.what;
        TearDown();
    }
}

TEST_F(MainWindowUpdateCheck, SilentHostDoesNotDelayTheStartup)
{
    HttpTestServer::Response silent;
    silent.Silent = true;
    server.Serve(QStringLiteral("/update2.inf"), silent);
    // A deadline far past the load's own time, which a loaded disk and
    // machine stretched to 1.5 s: a load that waited for it shows.
    constexpr int DeadlineMs = 10000;
    PointAtHost(folder.path(), server, key, DeadlineMs);
    // Its own time: the wall-clock time less what the thread waited for a
    // core (a wait for the host counts, a busy machine does not).
    OwnClock clock;
    clock.start();
    load();
    const qint64 loadMs = clock.elapsed();
    EXPECT_TRUE(waitFor([&] { return !server.Requested().isEmpty(); }, 30000));
    // The load did not wait for the deadline.
    EXPECT_TRUE(TookLessThan("a load beside a silent update host (own time)", loadMs, 200, DeadlineMs - 1000));
    EXPECT_TRUE(window->isVisible());
    // Past the deadline nothing more came.
    spinEventLoop(DeadlineMs + 500);
    EXPECT_FALSE(consoleText().contains(QStringLiteral("now available")));
    EXPECT_EQ(server.Requested(), QStringList{QStringLiteral("/update2.inf")});
}

TEST_F(MainWindowUpdateCheck, F12StartsTheUpdaterWithTheRunningVersion)
{
    WriteINI(program().MainIniPath, QStringLiteral("Main Settings"), QStringLiteral("CheckNew"), QStringLiteral("0"));
    folder.write(QStringLiteral("Updater"), "#!/bin/sh\ncd \"$(dirname \"$0\")\"\necho \"$*\" > updater-args.txt\n");
    QFile::setPermissions(folder.file(QStringLiteral("Updater")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    load();
    frmMainMenus *menus = frmMainMenus::Of(*window);
    ASSERT_NE(menus, nullptr);
    QAction *item = menus->Bar()->Item(QStringLiteral("mnuAutoUpdate"));
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->shortcut(), QKeySequence(Qt::Key_F12));
    item->trigger();
    ASSERT_TRUE(waitFor([&] { return QFileInfo::exists(folder.file(QStringLiteral("updater-args.txt"))); }, 10000));
    // Major "." minor of the running version; a script has no version block: no ",1".
    EXPECT_EQ(folder.read(QStringLiteral("updater-args.txt")), QByteArray("5.5\n"));
    EXPECT_TRUE(server.Requested().isEmpty()); // CheckNew=0: no check at start

    QFile::remove(folder.file(QStringLiteral("Updater")));
    item->trigger();
    EXPECT_TRUE(consoleText().contains(QStringLiteral("Updater) is not available")));
}

// Installed by the system's package manager: the notice of a newer version
// and F12 say in one line where updates come from; the Updater is not started.
TEST_F(MainWindowUpdateCheck, APackagedProgramLeavesUpdatesToThePackageManager)
{
    program().SystemPackage = QStringLiteral("velmora5");
    folder.write(QStringLiteral("Updater"), "#!/bin/sh\ncd \"$(dirname \"$0\")\"\necho \"$*\" > updater-args.txt\n");
    QFile::setPermissions(folder.file(QStringLiteral("Updater")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    ServeSigned(server, QStringLiteral("update2.inf"), "[Version]\r\nVersion=5.60\r\nDOR=11/30/2026\r\n", key);
    load();
    ASSERT_TRUE(waitFor([&] { return consoleText().contains(QStringLiteral("now available")); }, 15000))
        << consoleText().toStdString();
    const QString line = QStringLiteral("Updates of Velmora5 come from the system's package manager (package velmora5)");
    EXPECT_TRUE(consoleText().contains(QStringLiteral("- ") + line)) << consoleText().toStdString();
    EXPECT_FALSE(consoleText().contains(QStringLiteral("press F12")));

    QAction *item = frmMainMenus::Of(*window)->Bar()->Item(QStringLiteral("mnuAutoUpdate"));
    ASSERT_NE(item, nullptr);
    item->trigger();
    EXPECT_TRUE(consoleText().contains(QStringLiteral("* ") + line)) << consoleText().toStdString();
    // Shows only that the Updater did not start.
    spinEventLoop(500);
    EXPECT_FALSE(QFileInfo::exists(folder.file(QStringLiteral("updater-args.txt"))));
}
