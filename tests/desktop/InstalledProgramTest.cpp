// An installed program: cmake --install into a temporary prefix that the
// program's user cannot write; the program starts from there, keeps its files
// under $XDG_DATA_HOME/velmora5 and a second start reads what the first wrote.
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include "browser/BrowserModule.h"
#include "core/ChatServices.h"
#include "updater/UpdateModule.h"

#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr uid_t Nobody = 65534;

QStringList filesUnder(const QString &root)
{
    QStringList files;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next().mid(root.size());
    files.sort();
    return files;
}

// Makes every folder and file below root readable (and folders enterable) by
// everyone, and writable by nobody but its owner (root in CI).
void openForReading(const QString &root)
{
    ::chmod(QFile::encodeName(root).constData(), 0755);
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info(path);
        ::chmod(QFile::encodeName(path).constData(), info.isDir() || info.isExecutable() ? 0555 : 0444);
    }
}

class InstalledProgram : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        prefix = root.path() + QStringLiteral("/prefix");
        data = root.path() + QStringLiteral("/data");
        QProcess install;
        install.setProcessChannelMode(QProcess::MergedChannels);
        install.start(QStringLiteral(VELMORA_CMAKE),
                      {QStringLiteral("--install"), QStringLiteral(VELMORA_BUILD_DIR), QStringLiteral("--prefix"), prefix});
        ASSERT_TRUE(install.waitForFinished(120000));
        ASSERT_EQ(install.exitCode(), 0) << install.readAll().constData();
        openForReading(prefix);
        ::chmod(QFile::encodeName(root.path()).constData(), 0755);
        ASSERT_TRUE(QDir().mkpath(data));
        ASSERT_TRUE(QDir().mkpath(root.path() + QStringLiteral("/runtime")));
        if (::geteuid() == 0) {
            // Root writes anywhere: the program runs as nobody, as a user would.
            ASSERT_EQ(::chown(QFile::encodeName(data).constData(), Nobody, Nobody), 0);
            ASSERT_EQ(::chown(QFile::encodeName(root.path() + QStringLiteral("/runtime")).constData(), Nobody, Nobody), 0);
        } else {
            ::chmod(QFile::encodeName(prefix).constData(), 0555);
        }
        ::chmod(QFile::encodeName(root.path() + QStringLiteral("/runtime")).constData(), 0700);
    }

    // Starts the installed program until its load has written StartupLog=1,
    // then ends it with SIGTERM. The exit code, -1 when it did not load.
    int runUntilLoaded()
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_DATA_HOME"), data);
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), data + QStringLiteral("/config"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), root.path() + QStringLiteral("/runtime"));
        env.insert(QStringLiteral("HOME"), data);
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.setWorkingDirectory(data);
        if (::geteuid() == 0)
            p.setChildProcessModifier([] {
                if (::setgid(Nobody) != 0 || ::setuid(Nobody) != 0)
                    ::_exit(97);
            });
        p.start(prefix + QStringLiteral("/bin/Velmora5"), {});
        if (!p.waitForStarted(10000))
            return -1;
        const QString ini = data + QStringLiteral("/velmora5/velmora.ini");
        const QDeadlineTimer loaded(60000);
        // The link socket appears in the main window's load, after the
        // handler of SIGTERM is in place.
        const QString sockets = root.path() + QStringLiteral("/runtime");
        const auto isLoaded = [&] {
            QFile f(ini);
            if (!f.open(QIODevice::ReadOnly) || !f.readAll().contains("StartupLog=1"))
                return false;
            QDirIterator it(sockets, QDir::System | QDir::Files, QDirIterator::Subdirectories);
            return it.hasNext();
        };
        while (!isLoaded() && !loaded.hasExpired() && p.state() == QProcess::Running)
            QThread::msleep(50);
        const bool ok = isLoaded();
        p.terminate();
        if (!p.waitForFinished(20000)) {
            p.kill();
            p.waitForFinished();
            return -1;
        }
        output = p.readAll();
        return ok && p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }

    QTemporaryDir root;
    QString prefix;
    QString data;
    QByteArray output;
};

TEST_F(InstalledProgram, KeepsItsFilesUnderTheDataFolder)
{
    const QStringList installed = filesUnder(prefix);
    for (const char *file : {"/bin/Velmora5", "/bin/Trevalin", "/bin/Profile", "/share/applications/velmora5.desktop",
                             "/share/icons/hicolor/scalable/apps/velmora5.svg",
                             // The help pages, where the program looks from bin/.
                             "/share/velmora5/help/index.htm", "/share/velmora5/help/quickstart.htm",
                             "/share/velmora5/help/commands.htm", "/share/velmora5/help/tls.htm"})
        EXPECT_TRUE(installed.contains(QLatin1String(file))) << file;
    // The browser, sound and update modules are where the installed program
    // looks for them.
    for (const QString &module : {BrowserModuleInstalledPath(), SoundModuleInstalledPath(), UpdateModuleInstalledPath()})
        EXPECT_TRUE(QFileInfo::exists(prefix + QStringLiteral("/bin/") + module)) << module.toStdString();
    QFile entry(prefix + QStringLiteral("/share/applications/velmora5.desktop"));
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
    const QByteArray desktop = entry.readAll();
    EXPECT_TRUE(desktop.contains("MimeType=x-scheme-handler/irc;")) << desktop.constData();
    EXPECT_TRUE(desktop.contains("Exec=Velmora5 %u"));

    // One favourite keeps the first-start wizard away (the wait for it is not
    // what this test is about).
    const QString folder = data + QStringLiteral("/velmora5/");
    ASSERT_TRUE(QDir().mkpath(folder));
    QFile servers(folder + QStringLiteral("servers.ini"));
    ASSERT_TRUE(servers.open(QIODevice::WriteOnly));
    servers.write("[ServerList]\nList=1\n[1]\nServerName=127.0.0.1\nPort=1\nNickname=x\nAutoStartup=0\n");
    servers.close();
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(QFile::encodeName(folder).constData(), Nobody, Nobody), 0);
        ASSERT_EQ(::chown(QFile::encodeName(servers.fileName()).constData(), Nobody, Nobody), 0);
    }
    ASSERT_EQ(runUntilLoaded(), 0) << output.constData();
    for (const char *name : {"download", "logs", "scripts", "Profiles", "wavs"})
        EXPECT_TRUE(QFileInfo(folder + QLatin1String(name)).isDir()) << name;
    EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("startup.txt")));
    // Nothing was written into the installed tree.
    EXPECT_EQ(filesUnder(prefix), installed);

    // The second start reads the first one's settings: StartupLog=1 means no
    // start-up trace this time.
    ASSERT_TRUE(QFile::remove(folder + QStringLiteral("startup.txt")));
    ASSERT_EQ(runUntilLoaded(), 0) << output.constData();
    EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("startup.txt")));
    EXPECT_EQ(filesUnder(prefix), installed);
}

} // namespace
