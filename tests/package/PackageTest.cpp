// The Debian package made from this build tree (the fixture package.build runs
// scripts/make-deb.sh on it): what it holds and declares, lintian and
// appstreamcli on it, and Velmora5 unpacked from it with dpkg-deb -x (never
// installed on the machine), run as a user runs an installed program: a
// private HOME and XDG folders, against ngircd.
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QUrl>
#include <gtest/gtest.h>

#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

#include "support/InstalledTree.h"
#include "support/IrcServerFixture.h"
#include "support/RawIrcClient.h"
#include "support/WaitFor.h"

namespace {

using namespace InstalledTree;

struct Ran {
    bool finished = false;
    int exitCode = -1;
    QByteArray output; // stdout and stderr
};

Ran run(const QString &program, const QStringList &arguments, int ms = 120000)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, arguments);
    Ran r;
    if (!p.waitForStarted(10000)) {
        r.output = program.toUtf8() + " could not be started";
        return r;
    }
    r.finished = p.waitForFinished(ms) && p.exitStatus() == QProcess::NormalExit;
    if (!r.finished) {
        p.kill();
        p.waitForFinished();
    }
    r.exitCode = p.exitCode();
    r.output = p.readAll();
    return r;
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class Package : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QFileInfo(deb).isFile()) << "no package (the fixture package.build makes it): " << deb.toStdString();
        ASSERT_TRUE(work.isValid());
        root = work.path() + QStringLiteral("/root");
        const Ran unpacked = run(QStringLiteral("dpkg-deb"), {QStringLiteral("-x"), deb, root});
        ASSERT_TRUE(unpacked.finished && unpacked.exitCode == 0) << unpacked.output.constData();
        OpenForReading(root);
        ::chmod(QFile::encodeName(work.path()).constData(), 0755);
    }
    QString field(const char *name) const
    {
        return QString::fromUtf8(run(QStringLiteral("dpkg-deb"), {QStringLiteral("-f"), deb, QLatin1String(name)}).output)
            .trimmed();
    }

    const QString deb = QStringLiteral(VELMORA_PACKAGE_FILE);
    QTemporaryDir work;
    QString root;
};

TEST_F(Package, HoldsThePrograms_TheirFilesAndItsDeclarations)
{
    const QString modules = QLatin1String("/usr/" VELMORA_MODULE_FOLDER "/");
    // The multiarch folder, as Debian's libraries have it.
    EXPECT_TRUE(modules.startsWith(QLatin1String("/usr/lib/" VELMORA_MULTIARCH "/"))) << modules.toStdString();
    for (const char *program : {"Velmora5", "Trevalin", "Profile", "Updater"}) {
        const QFileInfo file(root + QStringLiteral("/usr/bin/") + QLatin1String(program));
        EXPECT_TRUE(file.isFile() && file.isExecutable()) << program;
        EXPECT_TRUE(QFileInfo::exists(root + QStringLiteral("/usr/share/man/man1/") + QLatin1String(program) +
                                      QStringLiteral(".1.gz")))
            << program << ": no manual page";
    }
    for (const char *module : {"net", "sound", "notify", "spell", "browser", "update"})
        EXPECT_TRUE(QFileInfo(root + modules + QStringLiteral("velmora5-") + QLatin1String(module) + QStringLiteral(".so"))
                        .isFile())
            << module;
    for (const char *file :
         {"/usr/share/velmora5/help/index.htm", "/usr/share/velmora5/help/commands.htm",
          "/usr/share/velmora5/defaults/pop-console.ini", "/usr/share/velmora5/defaults/ServerList.ini",
          "/usr/share/metainfo/example.velmora.Velmora5.metainfo.xml", "/usr/share/doc/velmora5/copyright",
          "/usr/share/doc/velmora5/changelog.gz", "/usr/share/icons/hicolor/scalable/apps/velmora5.svg"})
        EXPECT_TRUE(QFileInfo(root + QLatin1String(file)).isFile()) << file;
    // The icon at every size of the theme, each a picture of that size.
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        const QImage icon(root + QStringLiteral("/usr/share/icons/hicolor/%1x%1/apps/velmora5.png").arg(size));
        EXPECT_EQ(icon.size(), QSize(size, size)) << size;
    }
    const QByteArray entry = readFile(root + QStringLiteral("/usr/share/applications/velmora5.desktop"));
    EXPECT_TRUE(entry.contains("MimeType=x-scheme-handler/irc;x-scheme-handler/ircs;")) << entry.constData();
    EXPECT_TRUE(entry.contains("Exec=Velmora5 %u"));

    // Computed dependencies: the programs' and the modules' libraries (Qt
    // Network and Hunspell only the modules link); the dictionary, the
    // notification daemon and libsodium (opened by its soname) are
    // recommendations.
    const QString depends = field("Depends");
    for (const char *library : {"libc6", "libqt6widgets6", "libqt6network6", "libhunspell", "libzip"})
        EXPECT_TRUE(depends.contains(QLatin1String(library))) << library << " not in " << depends.toStdString();
    const QString recommends = field("Recommends");
    for (const char *helper : {"hunspell-dictionary", "notification-daemon", "libsodium"}) {
        EXPECT_TRUE(recommends.contains(QLatin1String(helper))) << helper;
        EXPECT_FALSE(depends.contains(QLatin1String(helper))) << helper;
    }
    EXPECT_EQ(field("Package"), QStringLiteral("velmora5"));
    // The package manager owns the files: the Updater leaves them alone.
    EXPECT_EQ(readFile(root + QStringLiteral("/usr/share/velmora5/system-package")), QByteArray("velmora5\n"));
}

TEST_F(Package, LintianAndAppstreamcliFindNoError)
{
    const Ran lintian = run(QStringLiteral("lintian"), {QStringLiteral("--fail-on"), QStringLiteral("error"),
                                                        QStringLiteral("--display-info"), deb},
                            600000);
    // The warnings stay in the test's output for the record.
    std::printf("lintian %s:\n%s\n", qPrintable(QFileInfo(deb).fileName()), lintian.output.constData());
    ASSERT_TRUE(lintian.finished) << lintian.output.constData();
    EXPECT_EQ(lintian.exitCode, 0) << lintian.output.constData();
    for (const QByteArray &line : lintian.output.split('\n'))
        EXPECT_FALSE(line.startsWith("E: ")) << line.constData();

    const Ran appstream =
        run(QStringLiteral("appstreamcli"),
            {QStringLiteral("validate"), QStringLiteral("--no-net"),
             root + QStringLiteral("/usr/share/metainfo/example.velmora.Velmora5.metainfo.xml")});
    ASSERT_TRUE(appstream.finished) << appstream.output.constData();
    EXPECT_EQ(appstream.exitCode, 0) << appstream.output.constData();
}

// Run from the unpacked tree as a user runs an installed program: the
// favourite connects and joins, its perform line opens /help, which names the
// unpacked help pages; the connection goes through the unpacked network
// module; the user's files go under XDG_DATA_HOME and nothing under the tree.
TEST_F(Package, TheUnpackedProgramConnectsJoinsAndFindsItsFiles)
{
    IrcServerFixture server;
    const auto started = server.start();
    ASSERT_TRUE(started) << started.message();
    RawIrcClient watcher;
    ASSERT_TRUE(watcher.joins(QStringLiteral("127.0.0.1"), server.port(), "watcher", "#pkg"));

    const QProcessEnvironment env = UserEnvironment(work.path() + QStringLiteral("/user"));
    const QString folder = env.value(QStringLiteral("XDG_DATA_HOME")) + QStringLiteral("/velmora5/");
    ASSERT_TRUE(GiveToProgramUser(folder));
    // Only the servers file: the first start puts the default files in place.
    const QString servers = folder + QStringLiteral("servers.ini");
    {
        QFile f(servers);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[ServerList]\nList=1\n[1]\nServerName=127.0.0.1\nPort=" + QByteArray::number(server.port()) +
                "\nNickname=pkguser\nAltNickname=pkguser_\nAutoStartup=1\nAutoJoinListEnable=1\nAutoJoinList=#pkg\n"
                "AutoPerformEnable=1\nAutoPerformList=/help join\n");
    }
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(QFile::encodeName(servers).constData(), NobodyId, NobodyId), 0);
    }
    const QStringList before = FilesUnder(root, true);

    QProcess program;
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.setWorkingDirectory(env.value(QStringLiteral("HOME")));
    RunAsProgramUser(program);
    program.start(root + QStringLiteral("/usr/bin/Velmora5"), {});
    ASSERT_TRUE(program.waitForStarted(10000));
    const auto stop = qScopeGuard([&] {
        if (program.state() != QProcess::NotRunning) {
            program.kill();
            program.waitForFinished();
        }
    });
    EXPECT_TRUE(watcher.waitForText(":pkguser!", 60000)) << watcher.dump().constData() << program.readAll().constData();
    EXPECT_TRUE(watcher.hasText(" JOIN")) << watcher.dump().constData();

    // The network module the connection went through is the unpacked one.
    const QByteArray maps = readFile(QStringLiteral("/proc/%1/maps").arg(program.processId()));
    EXPECT_TRUE(maps.contains(QFile::encodeName(root + QLatin1String("/usr/" VELMORA_MODULE_FOLDER "/velmora5-net.so"))))
        << maps.constData();

    // /help names its place on the unpacked commands page.
    const QString helpLink = QUrl::fromLocalFile(root + QStringLiteral("/usr/share/velmora5/help/commands.htm")).toString() +
                             QStringLiteral("#join");
    const auto consoleLog = [&] {
        QString text;
        QDirIterator it(folder + QStringLiteral("logs"), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            if (path.contains(QLatin1String("/Console/")))
                text += QString::fromUtf8(readFile(path));
        }
        return text;
    };
    EXPECT_TRUE(waitFor([&] { return consoleLog().contains(QStringLiteral("* More: ") + helpLink); }, 30000))
        << consoleLog().toStdString();

    program.terminate();
    ASSERT_TRUE(program.waitForFinished(30000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0) << program.readAll().constData();

    // The user's files, the defaults among them, are in the data folder; the
    // unpacked tree is as it was.
    for (const char *file : {"velmora.ini", "pop-console.ini", "aliases.ini", "ServerList.ini"})
        EXPECT_TRUE(QFileInfo(folder + QLatin1String(file)).isFile()) << file;
    EXPECT_EQ(FilesUnder(root, true), before);
}

} // namespace
