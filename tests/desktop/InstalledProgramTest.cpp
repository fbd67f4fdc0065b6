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
#include "support/InstalledTree.h"
#include "updater/UpdateModule.h"

#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace InstalledTree;

class InstalledProgram : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        prefix = root.path() + QStringLiteral("/prefix");
        QProcess install;
        install.setProcessChannelMode(QProcess::MergedChannels);
        install.start(QStringLiteral(VELMORA_CMAKE),
                      {QStringLiteral("--install"), QStringLiteral(VELMORA_BUILD_DIR), QStringLiteral("--prefix"), prefix});
        ASSERT_TRUE(install.waitForFinished(120000));
        ASSERT_EQ(install.exitCode(), 0) << install.readAll().constData();
        OpenForReading(prefix);
        env = UserEnvironment(root.path());
        data = env.value(QStringLiteral("XDG_DATA_HOME"));
    }

    // Starts the installed program until its load has written StartupLog=1,
    // then ends it with SIGTERM. The exit code, -1 when it did not load.
    int runUntilLoaded()
    {
        QProcess p;
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.setWorkingDirectory(data);
        RunAsProgramUser(p);
        p.start(prefix + QStringLiteral("/bin/Velmora5"), {});
        if (!p.waitForStarted(10000))
            return -1;
        const QString ini = data + QStringLiteral("/velmora5/velmora.ini");
        const QDeadlineTimer loaded(60000);
        // The link socket appears in the main window's load, after the
        // handler of SIGTERM is in place (the lock beside it comes first).
        const QString sockets = env.value(QStringLiteral("XDG_RUNTIME_DIR"));
        const auto isLoaded = [&] {
            QFile f(ini);
            if (!f.open(QIODevice::ReadOnly) || !f.readAll().contains("StartupLog=1"))
                return false;
            QDirIterator it(sockets, QDir::System, QDirIterator::Subdirectories);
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
    QProcessEnvironment env;
    QByteArray output;
};

TEST_F(InstalledProgram, KeepsItsFilesUnderTheDataFolder)
{
    const QStringList installed = FilesUnder(prefix);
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
    ASSERT_TRUE(GiveToProgramUser(folder));
    QFile servers(folder + QStringLiteral("servers.ini"));
    ASSERT_TRUE(servers.open(QIODevice::WriteOnly));
    servers.write("[ServerList]\nList=1\n[1]\nServerName=127.0.0.1\nPort=1\nNickname=x\nAutoStartup=0\n");
    servers.close();
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(QFile::encodeName(servers.fileName()).constData(), NobodyId, NobodyId), 0);
    }
    ASSERT_EQ(runUntilLoaded(), 0) << output.constData();
    for (const char *name : {"download", "logs", "scripts", "Profiles", "wavs"})
        EXPECT_TRUE(QFileInfo(folder + QLatin1String(name)).isDir()) << name;
    EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("startup.txt")));
    // Nothing was written into the installed tree.
    EXPECT_EQ(FilesUnder(prefix), installed);

    // The second start reads the first one's settings: StartupLog=1 means no
    // start-up trace this time.
    ASSERT_TRUE(QFile::remove(folder + QStringLiteral("startup.txt")));
    ASSERT_EQ(runUntilLoaded(), 0) << output.constData();
    EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("startup.txt")));
    EXPECT_EQ(FilesUnder(prefix), installed);
}

} // namespace
