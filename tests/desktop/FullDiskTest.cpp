// The built program on a full disk: its program folder is a small memory
// file system of its own, in a mount namespace the test makes (unshare as an
// unprivileged user; skipped where the system does not allow it). Settings
// changed by commands while the disk is full are kept: the error log gets its
// line once there is room again, and the changes reach velmora.ini with the
// next change, or at the exit.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "desktop/LinkServer.h"
#include "support/IrcServerFixture.h"
#include "support/RawIrcClient.h"
#include "support/TempProgramFolder.h"
#include "support/WaitFor.h"

namespace {

// Mounts the file system over the program folder, puts the prepared files
// and the program (bound from the build, so it takes no room) there, runs
// it, and copies what it left to the output folder once it has ended.
const char *FullDiskScript = R"(set -e
staged="$1"; folder="$2"; built="$3"; out="$4"; pidfile="$5"
mount -t tmpfs -o size=2m,mode=0700 velmora-full "$folder"
cp -a "$staged"/. "$folder"/
: > "$folder/Velmora5"
mount --bind "$built" "$folder/Velmora5"
set +e
"$folder/Velmora5" &
echo $! > "$pidfile.new" && mv "$pidfile.new" "$pidfile"
wait $!
code=$?
tar -C "$folder" --exclude=./Velmora5 -cf - . | tar -C "$out" -xf -
exit $code
)";

class FullDisk : public ::testing::Test {
protected:
    void TearDown() override
    {
        if (pid > 0 && program.state() != QProcess::NotRunning)
            ::kill(pid, SIGKILL);
        if (program.state() != QProcess::NotRunning) {
            program.kill();
            program.waitForFinished();
        }
    }

    // The program folder as the program sees it, from outside its namespace.
    QString inside(const QString &name) const
    {
        return QStringLiteral("/proc/%1/root").arg(pid) + folder.path() + QLatin1Char('/') + name;
    }
    QByteArray readInside(const QString &name) const
    {
        QFile f(inside(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Appends to the filler until the file system is full to the last byte;
    // the bytes it took, -1 when it cannot.
    qint64 fillOnce()
    {
        const int fd = ::open(QFile::encodeName(inside(QStringLiteral("filler"))).constData(),
                              O_WRONLY | O_CREAT | O_APPEND, 0600);
        if (fd < 0)
            return -1;
        const QByteArray block(64 * 1024, 'f');
        qsizetype size = block.size();
        qint64 taken = 0;
        while (size > 0) {
            const ssize_t n = ::write(fd, block.constData(), size_t(size));
            if (n > 0) {
                taken += n;
            } else if (n < 0 && errno == ENOSPC) {
                if (size == 1)
                    break;
                size /= 2;
            } else if (n < 0 && errno != EINTR) {
                ::close(fd);
                return -1;
            }
        }
        ::close(fd);
        return taken;
    }
    // Fills the file system and keeps it full. A write of the program's
    // under way while the filler grew may give its room back (a log line
    // whose end finds no room is cut back whole): the filler takes that too,
    // until it finds nothing more to take a few times running.
    bool fill()
    {
        int quiet = 0;
        for (int round = 0; round < 100 && quiet < 3; ++round) {
            const qint64 taken = fillOnce();
            if (taken < 0)
                return false;
            quiet = round > 0 && taken == 0 ? quiet + 1 : 0;
            QThread::msleep(100);
        }
        return quiet == 3;
    }
    bool makeRoom() { return QFile::remove(inside(QStringLiteral("filler"))); }
    // Runs a command line in the program. The program takes the texts one
    // at a time, in order: a text taken means the one before was handled.
    // The last one writes nothing (no window line, no log), so no write of
    // the program's is still under way when the test goes on to fill.
    bool command(const QString &line)
    {
        const QByteArray ownRuntime = qgetenv("XDG_RUNTIME_DIR");
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
        // A deadline only: a sanitizer build on a busy machine may take long.
        // A hand-over refused at once is offered again within it: what is
        // judged here is the saves, not the link socket.
        const auto forward = [&](const QString &text) {
            return waitFor([&] { return LinkServer::Forward(folder.path() + QLatin1Char('/'), text, 60000); }, 60000);
        };
        const bool taken = forward(line) && forward(QStringLiteral("/clearinput"));
        qputenv("XDG_RUNTIME_DIR", ownRuntime);
        return taken;
    }
    QString output() { return QString::fromUtf8(program.readAll().right(3000)); }

    TempProgramFolder staged;
    QTemporaryDir folder;
    QTemporaryDir out;
    QTemporaryDir runtime;
    QProcess program;
    qint64 pid = 0;
};

} // namespace

TEST_F(FullDisk, SettingsChangedWhileTheDiskIsFullAreSaidAndWrittenLater)
{
    const QString unshare = QStandardPaths::findExecutable(QStringLiteral("unshare"));
    if (unshare.isEmpty())
        GTEST_SKIP() << "no unshare program to make a file system of the test's own";
    ::chmod(QFile::encodeName(runtime.path()).constData(), 0700);
    // The switches act on a connection: the program connects at its start.
    IrcServerFixture server;
    const auto started = server.start();
    ASSERT_TRUE(started) << started.message();
    RawIrcClient watcher;
    ASSERT_TRUE(watcher.joins(QStringLiteral("127.0.0.1"), server.port(), "watcher", "#full"));
    staged.write(QStringLiteral("velmora.ini"), "[Main Settings]\nAcceptLinkCommands=1\nCheckBeforeClose=0\n"
                                                "DefaultNickName=fulldisk\nEmoticons=1\n"
                                                "[Flood Protection]\nFloodEnable=1\n");
    staged.write(QStringLiteral("servers.ini"), "[ServerList]\nList=1\n[1]\nServerName=127.0.0.1\nPort=" +
                                                    QByteArray::number(server.port()) +
                                                    "\nNickname=fulldisk\nAutoStartup=1\nAutoJoinListEnable=1\n"
                                                    "AutoJoinList=#full\n");
    QDir().mkpath(staged.file(QStringLiteral("logs")));
    const QString pidFile = runtime.path() + QStringLiteral("/program.pid");

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.start(unshare, {QStringLiteral("-Urm"), QStringLiteral("sh"), QStringLiteral("-c"),
                            QString::fromLatin1(FullDiskScript), QStringLiteral("sh"), staged.path(), folder.path(),
                            QStringLiteral(VELMORA5_PROGRAM), out.path(), pidFile});
    ASSERT_TRUE(program.waitForStarted(10000));
    if (!waitFor([&] { return QFileInfo::exists(pidFile) || program.state() == QProcess::NotRunning; }, 20000) ||
        !QFileInfo::exists(pidFile)) {
        program.waitForFinished(10000);
        GTEST_SKIP() << "a mount namespace with a file system of its own cannot be made here: "
                     << output().toStdString();
    }
    QFile pidText(pidFile);
    ASSERT_TRUE(pidText.open(QIODevice::ReadOnly));
    pid = pidText.readAll().trimmed().toLongLong();
    ASSERT_GT(pid, 0);
    const QString socket = [&] {
        const QByteArray own = qgetenv("XDG_RUNTIME_DIR");
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
        const QString path = LinkServer::SocketPathFor(folder.path() + QLatin1Char('/'));
        qputenv("XDG_RUNTIME_DIR", own);
        return path;
    }();
    ASSERT_TRUE(waitFor([&] { return QFileInfo::exists(socket) || program.state() == QProcess::NotRunning; }, 60000))
        << output().toStdString();
    ASSERT_TRUE(watcher.waitForText(":fulldisk!", 60000)) << watcher.dump().constData() << output().toStdString();
    ASSERT_TRUE(command(QStringLiteral("/flood"))) << output().toStdString();
    // After the connect the program writes a key of its own: its address for
    // DCC, once its host (here an address) is looked up. That write comes
    // before the disk is filled, not in the middle of what is judged below.
    const auto addressWritten = [&] {
        return readInside(QStringLiteral("velmora.ini")).contains("DCCRouterIP=127.0.0.1");
    };
    ASSERT_TRUE(waitFor(addressWritten, 30000)) << readInside(QStringLiteral("velmora.ini")).constData();

    // Full: both changes fail; nothing can be said in the error log yet.
    ASSERT_TRUE(fill());
    const QByteArray before = readInside(QStringLiteral("velmora.ini"));
    ASSERT_TRUE(before.contains("Emoticons=1")) << before.constData();
    ASSERT_TRUE(command(QStringLiteral("/emoticons off")));
    ASSERT_TRUE(command(QStringLiteral("/flood off")));
    EXPECT_EQ(readInside(QStringLiteral("velmora.ini")).toStdString(), before.toStdString());
    EXPECT_FALSE(readInside(QStringLiteral("logs/errors.txt")).contains("velmora.ini"));

    // Room again: the error log says what happened without another error;
    // the settings wait for the next change.
    ASSERT_TRUE(makeRoom());
    const QByteArray line = "could not be written (No space left on device); the change is kept";
    EXPECT_TRUE(waitFor([&] { return readInside(QStringLiteral("logs/errors.txt")).contains(line); }, 30000))
        << readInside(QStringLiteral("logs/errors.txt")).constData();
    EXPECT_EQ(readInside(QStringLiteral("velmora.ini")).toStdString(), before.toStdString());
    ASSERT_TRUE(command(QStringLiteral("/extrafonts off")));
    const QByteArray next = readInside(QStringLiteral("velmora.ini"));
    EXPECT_TRUE(next.contains("Emoticons=0")) << next.constData();
    EXPECT_TRUE(next.contains("FloodEnable=0")) << next.constData();
    EXPECT_TRUE(next.contains("ExtraFonts=0")) << next.constData();

    // Full again at the exit's turn: the change made then goes at the exit.
    ASSERT_TRUE(fill());
    ASSERT_TRUE(command(QStringLiteral("/emoticons on")));
    EXPECT_TRUE(readInside(QStringLiteral("velmora.ini")).contains("Emoticons=0"));
    ASSERT_TRUE(makeRoom());
    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    ASSERT_TRUE(program.waitForFinished(30000));
    const QString said = output();
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0) << said.toStdString();

    QFile ini(out.path() + QStringLiteral("/velmora.ini"));
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly)) << said.toStdString();
    const QByteArray last = ini.readAll();
    EXPECT_TRUE(last.contains("Emoticons=1")) << last.constData();
    EXPECT_TRUE(last.contains("FloodEnable=0")) << last.constData();
    EXPECT_TRUE(last.contains("ExtraFonts=0")) << last.constData();
    // The file is whole and nothing of the filler's attempts is left beside it.
    EXPECT_TRUE(last.contains("DefaultNickName=fulldisk")) << last.constData();
    QFile errors(out.path() + QStringLiteral("/logs/errors.txt"));
    ASSERT_TRUE(errors.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = errors.readAll().split('\n');
    int said_ = 0;
    for (const QByteArray &l : lines)
        if (l.contains(line) && !l.contains("repeated"))
            ++said_;
    // One line for the failure, the repeats within its minute counted.
    EXPECT_EQ(said_, 1) << lines.join('\n').constData();
    for (const QString &name : QDir(out.path()).entryList(QDir::Files | QDir::Hidden))
        EXPECT_FALSE(name.startsWith(QLatin1String("velmora.ini."))) << name.toStdString();
}
