// The built Updater end to end, on a display of the test's own and against a
// local update host: it checks at start, the user clicks Download Update, the
// signed archive is downloaded, verified, unpacked and swapped in, the
// update's program runs, and Close Updater starts the (new) main program.
#include <QFileInfo>
#include <QProcess>
#include <gtest/gtest.h>

#include "support/HttpTestServer.h"
#include "support/PrivateDisplay.h"
#include "support/TempProgramFolder.h"
#include "support/WaitFor.h"
#include "UpdaterTestSupport.h"

namespace {
// Window coordinates (pixels) of a button's centre from its twips.
QStringList clickAt(const QByteArray &window, int left, int top, int width, int height)
{
    return {QStringLiteral("mousemove"), QStringLiteral("--window"), QString::fromLatin1(window.trimmed()),
            QString::number((left + width / 2) / 15), QString::number((top + height / 2) / 15),
            QStringLiteral("click"), QStringLiteral("1")};
}
} // namespace

TEST(UpdaterProgram, DownloadsVerifiesSwapsAndRestartsTheMainProgram)
{
#ifndef UPDATER_PROGRAM
    FAIL() << "the Updater program is not built";
#else
    ASSERT_TRUE(QFileInfo(QLatin1String(UPDATER_PROGRAM)).isExecutable()) << UPDATER_PROGRAM;
    TempProgramFolder folder, work;
    ASSERT_TRUE(QFile::copy(QLatin1String(UPDATER_PROGRAM), folder.file(QStringLiteral("Updater"))));
    // A stand-in main program; the update replaces it with one that says so.
    const auto script = [](const char *marker) {
        return QByteArray("#!/bin/sh\ncd \"$(dirname \"$0\")\"\necho \"$*\" > ") + marker + "\n";
    };
    folder.write(QStringLiteral("Velmora5"), script("old-main.ran"));
    QFile::setPermissions(folder.file(QStringLiteral("Velmora5")), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                                        QFileDevice::ExeOwner);
    HttpTestServer server;
    ASSERT_TRUE(server.Listen());
    const TestReleaseKey key;
    PointAtHost(folder.path(), server, key);
    ServeSigned(server, QStringLiteral("update.inf"),
                "[Version]\r\nVersion=5.60\r\n[UpdateZIP]\r\n5.50=velmora-update.zip\r\n"
                "[UpdateEXE]\r\n5.50=postupdate\r\n",
                key);
    const QString zip = work.file(QStringLiteral("u.zip"));
    ASSERT_TRUE(WriteZip(zip, {{QStringLiteral("Velmora5"), script("new-main.ran"), S_IFREG | 0755},
                               {QStringLiteral("postupdate"), script("postupdate.ran"), S_IFREG | 0755},
                               {QStringLiteral("Skins/"), ""},
                               {QStringLiteral("Skins/default.ini"), "[Skin]"}}));
    ServeSigned(server, QStringLiteral("velmora-update.zip"), ReadAll(zip), key);

    PrivateDisplay display;
    const auto shown = display.start();
    ASSERT_TRUE(shown) << shown.message();
    QProcess updater;
    updater.setProcessEnvironment(display.environment());
    updater.setProcessChannelMode(QProcess::ForwardedChannels);
    updater.start(folder.file(QStringLiteral("Updater")), {QStringLiteral("5.50,1")});
    ASSERT_TRUE(updater.waitForStarted(10000));
    const auto window = display.xdotool({QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--name"),
                                         QStringLiteral("Velmora Update Checker")},
                                        30000);
    ASSERT_TRUE(window) << "no Updater window";
    const QByteArray id = window->split('\n').first();
    // The check at start fetched the information and its signature.
    ASSERT_TRUE(waitFor([&] { return server.Requested().contains(QStringLiteral("/update.inf.sig")); }, 20000));
    spinEventLoop(500);

    // A second start brings the first to the front and ends.
    QProcess second;
    second.setProcessEnvironment(display.environment());
    second.start(folder.file(QStringLiteral("Updater")), {QStringLiteral("5.50")});
    ASSERT_TRUE(second.waitForFinished(20000));
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(server.Requested().count(QStringLiteral("/update.inf")), 1);

    ASSERT_TRUE(display.xdotool(clickAt(id, 6360, 1080, 2055, 375))); // Download Update
    EXPECT_TRUE(waitFor([&] { return QFileInfo::exists(folder.file(QStringLiteral("postupdate.ran"))); }, 30000));
    EXPECT_TRUE(server.Requested().contains(QStringLiteral("/velmora-update.zip.sig")));
    EXPECT_EQ(folder.read(QStringLiteral("Velmora5")), script("new-main.ran"));
    EXPECT_EQ(folder.read(QStringLiteral("Skins/default.ini")), QByteArray("[Skin]"));
    EXPECT_FALSE(QFileInfo::exists(folder.file(QStringLiteral(".update-staging"))));
    EXPECT_FALSE(QFileInfo::exists(folder.file(QStringLiteral(".update-backup"))));

    ASSERT_TRUE(display.xdotool(clickAt(id, 6360, 5160, 1455, 375))); // Close Updater
    EXPECT_TRUE(updater.waitForFinished(20000));
    EXPECT_TRUE(waitFor([&] { return QFileInfo::exists(folder.file(QStringLiteral("new-main.ran"))); }, 20000));
    EXPECT_FALSE(QFileInfo::exists(folder.file(QStringLiteral("old-main.ran"))));
    if (updater.state() != QProcess::NotRunning) {
        updater.kill();
        updater.waitForFinished();
    }
#endif
}
