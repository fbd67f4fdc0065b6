// The built Velmora5 program, copied into a temporary folder and started
// there as a user would start it.
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>

#include "core/RegistryHelpers.h"
#include "core/Version.h"
#include "mainwindow/StartupRules.h"
#include "mainwindow/UpdateCheck.h"
#include "resources/DefaultFiles.h"
#include "support/HttpTestServer.h"
#include "support/IrcServerFixture.h"
#include "support/RawIrcClient.h"
#include "support/TempProgramFolder.h"
#include "support/TlsTestCertificates.h"

namespace {

class Velmora5Start : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QString built = QStringLiteral(VELMORA5_PROGRAM);
        ASSERT_TRUE(QFileInfo(built).isExecutable()) << "Velmora5 is not built: " << built.toStdString();
        ASSERT_TRUE(QFile::copy(built, folder.file(QStringLiteral("Velmora5"))));
        QFile::remove(IrcHandlerDesktopEntryPath());
    }

    // The irc:// handler entry names this copy of the program.
    bool ircHandlerRegistered() const
    {
        QFile entry(IrcHandlerDesktopEntryPath());
        return entry.open(QIODevice::ReadOnly)
            && entry.readAll().contains(folder.file(QStringLiteral("Velmora5")).toUtf8());
    }

    // Runs the copy and returns its exit code (-1 when it did not end in time).
    int run(const QStringList &arguments = {})
    {
        QProcess p;
        p.setWorkingDirectory(QDir::tempPath()); // the program must find its own folder
        p.start(folder.file(QStringLiteral("Velmora5")), arguments);
        if (!p.waitForFinished(60000)) {
            p.kill();
            p.waitForFinished();
            return -1;
        }
        output = p.readAllStandardError();
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }

    // Runs the copy until its main window has loaded (the load's last
    // write: StartupLog=1 in the given settings file), then ends it with
    // SIGTERM as a desktop session would. Returns the exit code (-1 when it
    // did not load or did not end in time).
    int runUntilLoaded(const QStringList &arguments = {},
                       const QString &mainIni = QStringLiteral("velmora.ini"),
                       const std::function<void(qint64 pid)> &whileLoaded = {})
    {
        QProcess p;
        p.setWorkingDirectory(QDir::tempPath());
        p.start(folder.file(QStringLiteral("Velmora5")), arguments);
        if (!p.waitForStarted(10000))
            return -1;
        const QDeadlineTimer loaded(60000);
        while (!folder.read(mainIni).contains("StartupLog=1") && !loaded.hasExpired() &&
               p.state() == QProcess::Running)
            QThread::msleep(50);
        if (whileLoaded && p.state() == QProcess::Running)
            whileLoaded(p.processId());
        p.terminate();
        if (!p.waitForFinished(20000)) {
            p.kill();
            p.waitForFinished();
            return -1;
        }
        output = p.readAllStandardError();
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }

    bool waitForFile(const QString &relative, int ms)
    {
        QDeadlineTimer deadline(ms);
        while (!QFile::exists(folder.file(relative))) {
            if (deadline.hasExpired())
                return false;
            QThread::msleep(20);
        }
        return true;
    }

    TempProgramFolder folder;
    QByteArray output;
};

} // namespace

TEST_F(Velmora5Start, LoadsOnItsOwnFolder)
{
    ASSERT_EQ(runUntilLoaded(), 0) << output.constData();
    for (const char *name : {"download", "logs", "scripts", "Profiles", "wavs"})
        EXPECT_TRUE(QFileInfo(folder.file(QLatin1String(name))).isDir()) << name;
    // A first start is logged step by step.
    EXPECT_TRUE(folder.read(QStringLiteral("startup.txt")).contains("Loading Font Settings..."));
    EXPECT_TRUE(folder.read(QStringLiteral("logs/errors.txt")).isEmpty());
    EXPECT_TRUE(ircHandlerRegistered());
    // The shipped default files are in place after the first start.
    for (const QString &name : DefaultFiles::Names())
        EXPECT_EQ(folder.read(name), DefaultFiles::Content(name)) << name.toStdString();
}

// The heavy libraries come with their first use: the browser engine, the
// audio stack, the network module, the update archives' unpacking and the
// signature check are not mapped by a program that has only started, nor are
// image formats its own pictures do not use (window frames' icons are read
// when first drawn).
TEST_F(Velmora5Start, AStartedProgramMapsNoBrowserSoundOrArchiveLibraries)
{
    QByteArray maps;
    ASSERT_EQ(runUntilLoaded({}, QStringLiteral("velmora.ini"),
                             [&](qint64 pid) {
                                 QFile f(QStringLiteral("/proc/%1/maps").arg(pid));
                                 if (f.open(QIODevice::ReadOnly))
                                     maps = f.readAll();
                             }),
              0)
        << output.constData();
    ASSERT_TRUE(maps.contains("libQt6Core")) << "the program's maps were not read";
    for (const char *library : {"libQt6WebEngine", "libQt6Quick", "libQt6Multimedia", "libpulse", "libzip", "libcrypto",
                                "libsodium", "velmora5-browser.so", "velmora5-sound.so", "velmora5-update.so",
                                "velmora5-net.so", "imageformats/libqgif", "imageformats/libqjpeg",
                                "imageformats/libqico"})
        EXPECT_FALSE(maps.contains(library)) << library;
    // Qt Network and its libraries come with the network module.
    for (const char *library : {"libQt6Network", "libgssapi_krb5", "libproxy"})
        EXPECT_FALSE(maps.contains(library)) << library;
}

// The TLS library (with Qt's backend for it, several megabytes once
// initialised) comes with the first connect that carries TLS: a plain connect
// loads the network module and no more.
TEST_F(Velmora5Start, OnlyATlsConnectLoadsTheTlsLibrary)
{
    TlsTestCertificates certs;
    ASSERT_TRUE(certs.make());
    IrcServerFixture irc;
    irc.enableTls(certs.selfSigned.certificate, certs.selfSigned.key);
    ASSERT_TRUE(irc.start());
    RawIrcClient watcher;
    ASSERT_TRUE(watcher.joins(irc.host(), irc.port(), "watcher", "#maps"));
    struct Case {
        const char *name;
        quint16 port;
        QByteArray tls;
        bool tlsLibrary;
    };
    const Case cases[] = {
        {"plain", irc.port(), "", false},
        {"tls", irc.tlsPort(),
         "UseSSL=1\nSSLFingerprint=" + TlsTestCertificates::fingerprintOf(certs.selfSigned.certificate).toUtf8() + "\n",
         true},
    };
    for (const Case &c : cases) {
        const QByteArray nick = QByteArray("maps") + c.name;
        folder.write(QStringLiteral("servers.ini"), "[ServerList]\nList=1\n[1]\nServerName=127.0.0.1\nPort=" +
                                                        QByteArray::number(c.port) + "\nNickname=" + nick +
                                                        "\nAutoStartup=1\nAutoJoinListEnable=1\nAutoJoinList=#maps\n" +
                                                        c.tls);
        QByteArray maps;
        bool joined = false;
        ASSERT_EQ(runUntilLoaded({}, QStringLiteral("velmora.ini"),
                                 [&](qint64 pid) {
                                     joined = !watcher.takeLine({":" + nick + "!", "JOIN"}, 30000).isEmpty();
                                     QFile f(QStringLiteral("/proc/%1/maps").arg(pid));
                                     if (f.open(QIODevice::ReadOnly))
                                         maps = f.readAll();
                                 }),
                  0)
            << c.name << ": " << output.constData();
        ASSERT_TRUE(joined) << c.name << ": " << watcher.dump().constData();
        EXPECT_TRUE(maps.contains("/velmora5-net.so")) << c.name;
        for (const char *library : {"/libssl.so", "/libcrypto.so", "tls/libqopensslbackend"})
            EXPECT_EQ(maps.contains(library), c.tlsLibrary) << c.name << ": " << library;
    }
}

// A start that runs the update check loads its download's module then and
// fetches both files through it.
TEST_F(Velmora5Start, AnUpdateCheckAtStartFetchesThroughItsModule)
{
    HttpServerThread host([](HttpTestServer &s) {
        s.Serve(QStringLiteral("/update2.inf"), QByteArray("[Version]\r\nVersion=9.0\r\n"));
        s.Serve(QStringLiteral("/update2.inf.sig"), QByteArray(64, 'x'));
    });
    ASSERT_TRUE(host.Listening());
    folder.write(QStringLiteral("velmora.ini"), "[Main Settings]\nCheckNew=1\n[Updater]\nUpdateHost=" +
                                                    host.Base().toUtf8() + "\nIdleTimeout=5000\nCheckDeadline=5000\n");
    const QString log = QStringLiteral("logs/errors.txt");
    QByteArray maps;
    ASSERT_EQ(runUntilLoaded({}, QStringLiteral("velmora.ini"),
                             [&](qint64 pid) {
                                 const QDeadlineTimer ended(20000);
                                 while (!folder.read(log).contains("CheckNewVersion") && !ended.hasExpired())
                                     QThread::msleep(20);
                                 QFile f(QStringLiteral("/proc/%1/maps").arg(pid));
                                 if (f.open(QIODevice::ReadOnly))
                                     maps = f.readAll();
                             }),
              0)
        << output.constData();
    EXPECT_TRUE(maps.contains("/velmora5-update.so"));
    // The signature was fetched too; the built-in key does not take it.
    EXPECT_TRUE(folder.read(log).contains("CheckNewVersion:4 Error Number:0 : update2.inf is not signed by the release key"))
        << folder.read(log).constData();
}

// Qt spreads the first drawing's long fills over its global thread pool, a
// thread per core left idle for half a minute afterwards; the program keeps
// one. Watched for a while after the load, when the first drawing comes.
TEST_F(Velmora5Start, TheFirstDrawingStartsOneHelperThreadAtMost)
{
    int most = -1;
    ASSERT_EQ(runUntilLoaded({}, QStringLiteral("velmora.ini"),
                             [&](qint64 pid) {
                                 const QDeadlineTimer watched(2000);
                                 do {
                                     const QStringList threads = QDir(QStringLiteral("/proc/%1/task").arg(pid))
                                                                     .entryList(QDir::Dirs | QDir::NoDotAndDotDot);
                                     int pooled = 0;
                                     for (const QString &tid : threads) {
                                         QFile comm(QStringLiteral("/proc/%1/task/%2/comm").arg(pid).arg(tid));
                                         if (comm.open(QIODevice::ReadOnly) && comm.readAll().startsWith("Thread (pooled)"))
                                             ++pooled;
                                     }
                                     if (!threads.isEmpty())
                                         most = std::max(most, pooled);
                                     QThread::msleep(20);
                                 } while (!watched.hasExpired());
                             }),
              0)
        << output.constData();
    ASSERT_GE(most, 0) << "the program's threads were not read";
    EXPECT_LE(most, 1);
}

// The helper threads allocate from the main heap: no thread has a malloc
// arena of its own (glibc reserves each as 64 MiB of address space, aligned
// to 64 MiB, partly usable and the rest inaccessible).
TEST_F(Velmora5Start, HelperThreadsGetNoHeapOfTheirOwn)
{
    QByteArray maps;
    ASSERT_EQ(runUntilLoaded({}, QStringLiteral("velmora.ini"),
                             [&](qint64 pid) {
                                 // After the first drawing and its helper.
                                 QThread::msleep(1000);
                                 QFile f(QStringLiteral("/proc/%1/maps").arg(pid));
                                 if (f.open(QIODevice::ReadOnly))
                                     maps = f.readAll();
                             }),
              0)
        << output.constData();
    ASSERT_TRUE(maps.contains("libQt6Core")) << "the program's maps were not read";
    if (maps.contains("libasan"))
        GTEST_SKIP() << "the sanitizer's allocator replaces malloc's arenas";
    constexpr quint64 arenaSpan = quint64(64) << 20;
    struct Region {
        quint64 start, end;
        bool anonymous;
    };
    QList<Region> regions;
    for (const QByteArray &line : maps.split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 5)
            continue;
        const QList<QByteArray> range = fields[0].split('-');
        regions.append({range[0].toULongLong(nullptr, 16), range[1].toULongLong(nullptr, 16), fields.size() == 5});
    }
    int arenas = 0;
    for (qsizetype i = 0; i + 1 < regions.size(); ++i) {
        const Region &a = regions[i];
        const Region &b = regions[i + 1];
        if (a.anonymous && b.anonymous && a.start % arenaSpan == 0 && a.end == b.start && b.end - a.start == arenaSpan)
            ++arenas;
    }
    EXPECT_EQ(arenas, 0);
}

TEST_F(Velmora5Start, AStartKeepsTheUsersOwnDefaultFiles)
{
    folder.write(QStringLiteral("aliases.ini"), "/hi:/say hi\r\n");
    folder.write(QStringLiteral("scripts/events.ini"), "[1]\nn1=Mine\nn2=Sub X()\n");
    ASSERT_EQ(runUntilLoaded(), 0) << output.constData();
    EXPECT_EQ(folder.read(QStringLiteral("aliases.ini")), "/hi:/say hi\r\n");
    EXPECT_EQ(folder.read(QStringLiteral("scripts/events.ini")), "[1]\nn1=Mine\nn2=Sub X()\n");
    EXPECT_EQ(folder.read(QStringLiteral("pop-nicklist.ini")), DefaultFiles::Content(QStringLiteral("pop-nicklist.ini")));
}

TEST_F(Velmora5Start, ProfilesOnStartsTheChooserAndEnds)
{
    folder.write(QStringLiteral("velmora.ini"), "[Main Settings]\nUserProfiles=1\n");
    folder.write(QStringLiteral("Profile"), "#!/bin/sh\necho \"$#\" > chooser-ran\n");
    QFile::setPermissions(folder.file(QStringLiteral("Profile")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    ASSERT_EQ(run(), 0) << output.constData();
    // Started detached in the program folder, without arguments.
    ASSERT_TRUE(waitForFile(QStringLiteral("chooser-ran"), 10000));
    EXPECT_EQ(folder.read(QStringLiteral("chooser-ran")), "0\n");
    EXPECT_FALSE(QFile::exists(folder.file(QStringLiteral("startup.txt"))));
    EXPECT_TRUE(ircHandlerRegistered());
}

TEST_F(Velmora5Start, MissingChooserIsOneClearErrorLine)
{
    folder.write(QStringLiteral("velmora.ini"), "[Main Settings]\nUserProfiles=1\n");
    ASSERT_EQ(run(), 0) << output.constData();
    const QByteArray log = folder.read(QStringLiteral("logs/errors.txt"));
    EXPECT_EQ(log.count("\r\n"), 1);
    EXPECT_TRUE(log.contains("Main:130"));
    EXPECT_TRUE(log.contains("profile chooser"));
}

TEST_F(Velmora5Start, ProfileCommandLineReadsTheProfilesFile)
{
    // Only the profile's own file asks for the start-up log.
    folder.write(QStringLiteral("velmora.ini"), "[Main Settings]\nUserProfiles=1\nStartupLog=1\n");
    folder.write(QStringLiteral("Profiles/joe_velmora.ini"), "[Main Settings]\nStartupLog=0\n");
    ASSERT_EQ(runUntilLoaded({"-m", "joe_velmora.ini", "-s", "joe_servers.ini", "-a", "joe_aliases.ini", "-i",
                              "joe_identifiers.ini", "-c", "joe_channel.ini"},
                             QStringLiteral("Profiles/joe_velmora.ini")),
              0)
        << output.constData();
    EXPECT_TRUE(folder.read(QStringLiteral("startup.txt")).contains("Loading Global Settings..."));
    EXPECT_TRUE(folder.read(QStringLiteral("logs/errors.txt")).isEmpty());
}

TEST(Velmora5Program, CarriesItsVersionBlock)
{
    const FileVersionInfo info = ReadVersionInfo(QStringLiteral(VELMORA5_PROGRAM));
    EXPECT_EQ(info.FileDescription, QStringLiteral("Velmora5 IRC client"));
    // The version the Updater reads from the program (5.05 shows as 5.50) and
    // the one F12 hands it (5.5) come from the same numbers.
    EXPECT_EQ(info.FileVersion, QLatin1String(ProgramVersionResource));
}
