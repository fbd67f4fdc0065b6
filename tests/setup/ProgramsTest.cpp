// The built programs end to end on a temporary program folder: the wizard
// binary on a display of the test's own (Xvfb), driven by key strokes
// (xdotool) as a user drives it, and the chat client connecting to a real
// ngircd with what the wizard wrote.
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "core/IniHelpers.h"
#include "core/Version.h"
#include "support/IrcServerFixture.h"
#include "support/PrivateDisplay.h"
#include "support/RawIrcClient.h"
#include "support/TempProgramFolder.h"
#include "support/WaitFor.h"

namespace {

class Programs : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const auto &[built, name] : {std::pair{VELMORA5_PROGRAM, "Velmora5"}, std::pair{TREVALIN_PROGRAM, "Trevalin"},
                                          std::pair{PROFILE_PROGRAM, "Profile"}}) {
            ASSERT_TRUE(QFileInfo(QLatin1String(built)).isExecutable()) << built << " is not built";
            ASSERT_TRUE(QFile::copy(QLatin1String(built), folder.file(QLatin1String(name))));
        }
        const auto shown = display.start();
        ASSERT_TRUE(shown) << shown.message();
        const auto started = server.start();
        ASSERT_TRUE(started) << started.message();
    }
    void TearDown() override
    {
        // A client the chooser started is no child of ours: found by its
        // program file, which only this test's folder holds.
        for (const qint64 pid : runningCopies(QStringLiteral("Velmora5")))
            ::kill(pid_t(pid), SIGTERM);
        for (QProcess *p : {&client, &wizard}) {
            if (p->state() == QProcess::NotRunning)
                continue;
            p->terminate();
            if (!p->waitForFinished(20000)) {
                p->kill();
                p->waitForFinished();
            }
        }
    }

    QList<qint64> runningCopies(const QString &name) const
    {
        QList<qint64> pids;
        const QString target = QFileInfo(folder.file(name)).canonicalFilePath();
        for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
            bool ok = false;
            const qint64 pid = entry.toLongLong(&ok);
            if (ok && !target.isEmpty() &&
                QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget() == target)
                pids << pid;
        }
        return pids;
    }

    // Whether the nick is on the test's server within a minute (ISON).
    ::testing::AssertionResult comesOnline(const QByteArray &nick)
    {
        RawIrcClient watcher;
        if (auto r = watcher.registers(QStringLiteral("127.0.0.1"), server.port(), "watcher"); !r)
            return r;
        const bool online = waitFor(
            [&] {
                watcher.lines().clear();
                watcher.send("ISON " + nick);
                return watcher.waitForText(" 303 watcher :" + nick, 500);
            },
            60000);
        if (online)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << nick.constData() << " did not come online: " << watcher.dump().constData();
    }

    // The wizard's window as a user meets it: focused, nickname typed and
    // Enter, the server box's text replaced (or kept), Tab to the port box
    // and Enter, Next on the last step.
    ::testing::AssertionResult driveWizard(const QString &nick, const QString &server)
    {
        const auto found = display.xdotool({QStringLiteral("search"), QStringLiteral("--sync"),
                                            QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                                            QStringLiteral("Velmora First Time Setup")},
                                           60000);
        if (!found || found->trimmed().isEmpty())
            return ::testing::AssertionFailure() << "the wizard's window did not show";
        const QString id = QString::fromLatin1(found->trimmed().split('\n').first());
        const QList<QStringList> steps{
            {"windowfocus", "--sync", id},
            {"key", "--clearmodifiers", "ctrl+a", "BackSpace"},
            {"type", "--delay", "30", nick},
            {"key", "Return"},
            {"key", "ctrl+a"},
        };
        for (const QStringList &s : steps) {
            QThread::msleep(200);
            if (!display.xdotool(s))
                return ::testing::AssertionFailure() << "xdotool " << s.join(' ').toStdString() << " failed";
        }
        QList<QStringList> rest;
        // A server of the test's own is plain text: the first choice's
        // "Use SSL/TLS" is unticked (Tab past the port box, space), then
        // back to the port box.
        if (!server.isEmpty())
            rest << QStringList{"type", "--delay", "30", server} << QStringList{"key", "Tab"}
                 << QStringList{"key", "Tab"} << QStringList{"key", "space"} << QStringList{"key", "shift+Tab"}
                 << QStringList{"key", "shift+Tab"};
        // Tab to the port box, Enter there for Next, then Next on the last step.
        rest << QStringList{"key", "Tab"} << QStringList{"key", "Return"} << QStringList{"key", "space"};
        for (const QStringList &s : rest) {
            QThread::msleep(300);
            if (!display.xdotool(s))
                return ::testing::AssertionFailure() << "xdotool " << s.join(' ').toStdString() << " failed";
        }
        return ::testing::AssertionSuccess();
    }

    // A first start for a new user opens the quick-start page, in the
    // program's own browser when the desktop has none: its engine gets a
    // proxy on a closed loopback port, so nothing leaves the machine.
    static QProcessEnvironment loopbackWeb(QProcessEnvironment env)
    {
        env.insert(QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS"), QStringLiteral("--proxy-server=http://127.0.0.1:9"));
        return env;
    }

    TempProgramFolder folder;
    PrivateDisplay display;
    IrcServerFixture server;
    QProcess wizard;
    QProcess client;
};

} // namespace

TEST_F(Programs, TheWizardsEntryConnectsTheClient)
{
    wizard.setProcessEnvironment(display.environment());
    wizard.setWorkingDirectory(QDir::tempPath()); // the program finds its own folder
    wizard.start(folder.file(QStringLiteral("Trevalin")));
    ASSERT_TRUE(wizard.waitForStarted(10000));
    ASSERT_TRUE(driveWizard(QStringLiteral("Bea"), QString()));
    ASSERT_TRUE(wizard.waitForFinished(20000)) << "the wizard did not end after Finish";
    EXPECT_EQ(wizard.exitCode(), 0);
    const QString servers = folder.file(QStringLiteral("servers.ini"));
    ASSERT_EQ(ReadINI(servers, "ServerList", "List"), "7") << folder.read("servers.ini").constData();
    EXPECT_EQ(ReadINI(servers, "1", "ServerName"), "irc.libera.chat");
    EXPECT_EQ(ReadINI(servers, "1", "Port"), "6697");
    EXPECT_EQ(ReadINI(servers, "1", "UseSSL"), "1");
    EXPECT_EQ(ReadINI(servers, "1", "ShowMOTD"), "1");
    EXPECT_EQ(ReadINI(folder.file("velmora.ini"), "Main Settings", "DefaultNickName"), "Bea");
    EXPECT_EQ(ReadINI(folder.file("velmora.ini"), "Beginner", "ShowTips"), "5");
    EXPECT_FALSE(QFile::exists(folder.file("logs/trevalin-errors.txt")));

    // The QuakeNet entry (the one with the program's channel) points at the
    // test's server; its nick and auto-join are the wizard's.
    ASSERT_EQ(ReadINI(servers, "3", "ServerName"), "irc.quakenet.org");
    WriteINI(servers, "3", "ServerName", "127.0.0.1");
    WriteINI(servers, "3", "Port", QString::number(server.port()));
    WriteINI(servers, "3", "AutoStartup", "1");
    RawIrcClient watcher;
    ASSERT_TRUE(watcher.joins(QStringLiteral("127.0.0.1"), server.port(), "watcher", "#velmora"));
    QProcessEnvironment offscreen = QProcessEnvironment::systemEnvironment();
    offscreen.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    client.setProcessEnvironment(loopbackWeb(offscreen));
    client.setWorkingDirectory(QDir::tempPath());
    client.start(folder.file(QStringLiteral("Velmora5")));
    ASSERT_TRUE(client.waitForStarted(10000));
    EXPECT_FALSE(watcher.takeLine({":Bea!", " JOIN ", "#velmora"}, 60000).isEmpty()) << watcher.dump().constData();
}

TEST_F(Programs, ANewProfilesFirstStartRunsTheWizardThenConnects)
{
    // Profile mode: the client passes the profile's name; the wizard writes
    // the profile's files, where the client then reads its favourites. The
    // profile's servers file names no entry yet. The server is typed as
    // "host:port", the way its address is usually given.
    folder.write(QStringLiteral("velmora.ini"), "[Main Settings]\nUserProfiles=1\n[Profiles]\nann=1\n");
    folder.write(QStringLiteral("Profiles/ann_servers.ini"), "[ServerList]\nList=0\n[1]\nAutoStartup=1\n");
    client.setProcessEnvironment(loopbackWeb(display.environment()));
    client.setWorkingDirectory(QDir::tempPath());
    client.start(folder.file(QStringLiteral("Velmora5")),
                 {"-m", "ann_velmora.ini", "-s", "ann_servers.ini", "-a", "ann_aliases.ini", "-i",
                  "ann_identifiers.ini", "-c", "ann_channel.ini"});
    ASSERT_TRUE(client.waitForStarted(10000));
    ASSERT_TRUE(driveWizard(QStringLiteral("Anna"), QStringLiteral("127.0.0.1:") + QString::number(server.port())));
    const QString servers = folder.file(QStringLiteral("Profiles/ann_servers.ini"));
    // The wizard's last key in the servers file, then the client's first
    // word in the profile's settings file after the wizard ended.
    ASSERT_TRUE(waitFor([&] { return ReadINI(servers, "8", "QuitMessage") == "$randquit"; }, 20000))
        << folder.read("Profiles/ann_servers.ini").constData();
    EXPECT_EQ(ReadINI(servers, "ServerList", "List"), "8");
    EXPECT_EQ(ReadINI(servers, "1", "UseSSL", "<none>"), "<none>");
    EXPECT_EQ(ReadINI(servers, "1", "ServerName"), "127.0.0.1");
    EXPECT_EQ(ReadINI(servers, "1", "Port"), QString::number(server.port()));
    EXPECT_EQ(ReadINI(folder.file("Profiles/ann_velmora.ini"), "Main Settings", "DefaultNickName"), "Anna");
    EXPECT_FALSE(QFile::exists(folder.file("servers.ini")));

    EXPECT_TRUE(comesOnline("Anna"));
    EXPECT_EQ(client.state(), QProcess::Running);
}

TEST_F(Programs, TheClientHandsOverToTheChooserWhichStartsItWithTheProfile)
{
    folder.write(QStringLiteral("velmora.ini"), "[Main Settings]\nUserProfiles=1\n[Profiles]\nann=1\nbob=1\n");
    folder.write(QStringLiteral("Profiles/bob_servers.ini"),
                 "[ServerList]\nList=1\n[1]\nServerName=127.0.0.1\nPort=" + QByteArray::number(server.port()) +
                     "\nNickname=Bobby\nAutoStartup=1\n");
    client.setProcessEnvironment(loopbackWeb(display.environment()));
    client.setWorkingDirectory(QDir::tempPath());
    client.start(folder.file(QStringLiteral("Velmora5")));
    ASSERT_TRUE(client.waitForFinished(30000));
    EXPECT_EQ(client.exitCode(), 0);

    const auto found = display.xdotool({QStringLiteral("search"), QStringLiteral("--sync"),
                                        QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                                        QStringLiteral("Velmora Profiles")},
                                       60000);
    ASSERT_TRUE(found && !found->trimmed().isEmpty()) << "the chooser's window did not show";
    const QString id = QString::fromLatin1(found->trimmed().split('\n').first());
    // The list has the focus on its first profile: down to the second, Tab
    // to Start.
    for (const QStringList &s : QList<QStringList>{{"windowfocus", "--sync", id}, {"key", "Down"},
                                                   {"key", "Tab"}, {"key", "Tab"}, {"key", "Tab"}, {"key", "space"}}) {
        QThread::msleep(200);
        ASSERT_TRUE(display.xdotool(s)) << s.join(' ').toStdString();
    }
    // Start closes the chooser; a chooser still open missed the keys.
    ASSERT_TRUE(waitFor(
        [&] {
            const auto shown = display.xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                QStringLiteral("--name"), QStringLiteral("Velmora Profiles")});
            return !shown || shown->trimmed().isEmpty();
        },
        30000))
        << "the chooser is still open";
    EXPECT_TRUE(comesOnline("Bobby"));
    EXPECT_EQ(ReadINI(folder.file("Profiles/bob_velmora.ini"), "Main Settings", "StartupLog"), "1");
    EXPECT_FALSE(QFile::exists(folder.file("Profiles/ann_velmora.ini")));
}

// A launcher that reads a program's output may stop reading while the
// program runs on: the client handing over to the chooser leaves it, and the
// client the chooser starts, writing into the pipe of whoever started the
// client. Each program here writes Qt's debug lines into a pipe nobody
// reads from its first moment and must still come up and stay.
TEST_F(Programs, EachProgramOutlivesAPipeNobodyReads)
{
    folder.write(QStringLiteral("servers.ini"), "[ServerList]\nList=1\n[1]\nServerName=127.0.0.1\nPort=" +
                                                    QByteArray::number(server.port()) + "\nAutoStartup=0\n");
    QProcessEnvironment env = display.environment();
    env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("*.debug=true"));
    std::vector<QByteArray> envText;
    for (const QString &entry : env.toStringList())
        envText.push_back(entry.toLocal8Bit());
    std::vector<char *> envp;
    for (QByteArray &entry : envText)
        envp.push_back(entry.data());
    envp.push_back(nullptr);

    for (const char *name : {"Velmora5", "Trevalin", "Profile"}) {
        SCOPED_TRACE(name);
        int pipeEnds[2];
        ASSERT_EQ(::pipe2(pipeEnds, O_CLOEXEC), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDERR_FILENO);
        QByteArray path = folder.file(QLatin1String(name)).toLocal8Bit();
        char *argv[] = {path.data(), nullptr};
        pid_t pid = 0;
        const int spawned = ::posix_spawn(&pid, path.constData(), &actions, nullptr, argv, envp.data());
        posix_spawn_file_actions_destroy(&actions);
        ::close(pipeEnds[0]);
        ::close(pipeEnds[1]);
        ASSERT_EQ(spawned, 0);

        int status = 0;
        bool shown = false, ended = false;
        const QDeadlineTimer deadline(60000);
        while (!shown && !ended && !deadline.hasExpired()) {
            ended = ::waitpid(pid, &status, WNOHANG) == pid;
            if (!ended) {
                const auto found = display.xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                    QStringLiteral("--pid"), QString::number(pid)});
                shown = found && !found->trimmed().isEmpty();
                QThread::msleep(100);
            }
        }
        if (!ended)
            ended = ::waitpid(pid, &status, WNOHANG) == pid;
        EXPECT_FALSE(ended) << "ended with " << (WIFSIGNALED(status) ? "signal " : "exit code ")
                            << (WIFSIGNALED(status) ? WTERMSIG(status) : WEXITSTATUS(status));
        if (!ended) {
            EXPECT_TRUE(shown) << "no window within 60 s";
            ::kill(pid, SIGTERM);
            const QDeadlineTimer grace(20000);
            while (::waitpid(pid, &status, WNOHANG) != pid && !grace.hasExpired())
                QThread::msleep(50);
            if (::waitpid(pid, &status, WNOHANG) == 0) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, &status, 0);
            }
        }
    }
}

TEST(SetupProgramFiles, CarryTheirVersionBlocks)
{
    for (const auto &[path, description] : {std::pair{TREVALIN_PROGRAM, "Velmora5 first-start wizard"},
                                            std::pair{PROFILE_PROGRAM, "Velmora5 profile chooser"}}) {
        const FileVersionInfo info = ReadVersionInfo(QLatin1String(path));
        EXPECT_EQ(info.FileDescription, QLatin1String(description));
        EXPECT_FALSE(info.FileVersion.isEmpty());
    }
}
