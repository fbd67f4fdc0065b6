// The link from other programs: the local socket (same user only), the
// hand-over of a text, and a real second Velmora5 start whose irc:// link
// makes the running one connect to ngircd and join.
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QMutex>
#include <QProcess>
#include <QThread>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include <cerrno>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/Loader.h"
#include "desktop/LinkServer.h"
#include "support/IrcServerFixture.h"
#include "support/RawIrcClient.h"
#include "support/TempProgramFolder.h"
#include "support/WaitFor.h"

namespace {

mode_t modeOf(const QString &path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & 0777) : 0;
}

// A link server in a thread of its own, so that Forward (which waits for
// the answer) can reach it from this one.
class ThreadedLinkServer {
public:
    explicit ThreadedLinkServer(const QString &programFolder)
    {
        m_server = new LinkServer(programFolder, [this](const QString &text) {
            QMutexLocker lock(&m_mutex);
            m_texts << text;
        });
        m_server->moveToThread(&m_thread);
        m_thread.start();
        QMetaObject::invokeMethod(m_server, [this] { m_listening = m_server->Listen(); }, Qt::BlockingQueuedConnection);
    }
    ~ThreadedLinkServer()
    {
        QMetaObject::invokeMethod(m_server, [this] { delete m_server; }, Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    }
    bool Listening() const { return m_listening; }
    QString SocketPath() const { return m_server->SocketPath(); }
    QStringList Received()
    {
        QMutexLocker lock(&m_mutex);
        return m_texts;
    }
    int OpenConnections()
    {
        int n = 0;
        QMetaObject::invokeMethod(m_server, [&] { n = m_server->OpenConnections(); }, Qt::BlockingQueuedConnection);
        return n;
    }

private:
    QThread m_thread;
    LinkServer *m_server = nullptr;
    bool m_listening = false;
    QMutex m_mutex;
    QStringList m_texts;
};

TEST(LinkServer, OneTextPerConnection)
{
    TempProgramFolder folder;
    ThreadedLinkServer server(folder.path());
    ASSERT_TRUE(server.Listening());
    // No program listens on another folder.
    EXPECT_FALSE(LinkServer::Forward(folder.path() + QStringLiteral("/other"), QStringLiteral("irc://x/y"), 500));

    // Fifty links in one write run one.
    QLocalSocket client;
    client.connectToServer(server.SocketPath());
    ASSERT_TRUE(client.waitForConnected(2000));
    QByteArray many;
    for (int i = 0; i < 50; ++i)
        many += "irc://127.0.0.1/n" + QByteArray::number(i) + '\n';
    client.write(many);
    ASSERT_TRUE(waitFor([&] { return client.state() == QLocalSocket::UnconnectedState; }, 3000));
    EXPECT_EQ(server.Received(), QStringList{QStringLiteral("irc://127.0.0.1/n0")});
    EXPECT_EQ(client.readAll(), "OK\n");

    EXPECT_TRUE(LinkServer::Forward(folder.path(), QStringLiteral("irc://127.0.0.1/two"), 3000));
    // The answer comes before the text is acted on.
    EXPECT_TRUE(waitFor([&] { return server.Received().size() == 2; }, 3000));
    EXPECT_EQ(server.Received().value(1), QStringLiteral("irc://127.0.0.1/two"));
}

TEST(LinkServer, IdleConnectionsAreFewAndShortLived)
{
    TempProgramFolder folder;
    ThreadedLinkServer server(folder.path());
    ASSERT_TRUE(server.Listening());
    std::vector<std::unique_ptr<QLocalSocket>> idle;
    for (int i = 0; i < 50; ++i) {
        idle.push_back(std::make_unique<QLocalSocket>());
        idle.back()->connectToServer(server.SocketPath());
    }
    const auto stillOpen = [&] {
        return std::count_if(idle.begin(), idle.end(),
                             [](const auto &c) { return c->state() == QLocalSocket::ConnectedState; });
    };
    // The ones over the limit are dropped as they arrive.
    ASSERT_TRUE(waitFor([&] { return stillOpen() <= LinkServer::MaxConnections; }, 3000)) << stillOpen();
    EXPECT_LE(server.OpenConnections(), LinkServer::MaxConnections);
    // The silent rest goes after the idle time; then a real link is taken.
    ASSERT_TRUE(waitFor([&] { return stillOpen() == 0 && server.OpenConnections() == 0; },
                        LinkServer::IdleTimeoutMs + 3000))
        << stillOpen() << " " << server.OpenConnections();
    EXPECT_TRUE(LinkServer::Forward(folder.path(), QStringLiteral("irc://127.0.0.1/after"), 3000));
    EXPECT_TRUE(waitFor([&] { return !server.Received().isEmpty(); }, 3000));
    EXPECT_EQ(server.Received(), QStringList{QStringLiteral("irc://127.0.0.1/after")});
}

// Without XDG_RUNTIME_DIR the folder lies in the shared temporary folder:
// made 0700, and neither end uses one that is not the user's own real folder.
TEST(LinkServer, SocketFolderMustBeTheUsersOwn)
{
    TempProgramFolder folder, tmp;
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR"), tmpdir = qgetenv("TMPDIR");
    qunsetenv("XDG_RUNTIME_DIR");
    qputenv("TMPDIR", QFile::encodeName(tmp.path()));
    const QString socketFolder = LinkServer::SocketFolder();
    EXPECT_TRUE(socketFolder.startsWith(tmp.path())) << socketFolder.toStdString();
    {
        ThreadedLinkServer server(folder.path());
        ASSERT_TRUE(server.Listening());
        EXPECT_EQ(modeOf(socketFolder), mode_t(0700));
        EXPECT_TRUE(LinkServer::Forward(folder.path(), QStringLiteral("irc://h/a"), 3000));
        // Opened up behind its back: the sender no longer trusts it.
        ::chmod(QFile::encodeName(socketFolder).constData(), 0777);
        EXPECT_FALSE(LinkServer::Forward(folder.path(), QStringLiteral("irc://h/a"), 1000));
    }
    // A link planted where the folder goes: refused by both ends.
    QDir(socketFolder).removeRecursively();
    QDir().mkpath(tmp.file(QStringLiteral("elsewhere")));
    ::chmod(QFile::encodeName(tmp.file(QStringLiteral("elsewhere"))).constData(), 0700);
    ASSERT_TRUE(QFile::link(tmp.file(QStringLiteral("elsewhere")), socketFolder));
    {
        LinkServer server(folder.path(), [](const QString &) {});
        EXPECT_FALSE(server.Listen());
        EXPECT_FALSE(LinkServer::Forward(folder.path(), QStringLiteral("irc://h/a"), 1000));
    }
    QFile::remove(socketFolder);
    if (runtime.isNull())
        qunsetenv("XDG_RUNTIME_DIR");
    else
        qputenv("XDG_RUNTIME_DIR", runtime);
    if (tmpdir.isNull())
        qunsetenv("TMPDIR");
    else
        qputenv("TMPDIR", tmpdir);
}

TEST(LinkServer, OverlongTextDropsTheConnection)
{
    TempProgramFolder folder;
    int calls = 0;
    LinkServer server(folder.path(), [&](const QString &) { ++calls; });
    ASSERT_TRUE(server.Listen());
    QLocalSocket client;
    client.connectToServer(server.SocketPath());
    ASSERT_TRUE(client.waitForConnected(2000));
    client.write(QByteArray(LinkServer::MaxText + 100, 'a'));
    client.flush();
    EXPECT_TRUE(waitFor([&] { return client.state() == QLocalSocket::UnconnectedState; }, 3000));
    EXPECT_EQ(calls, 0);
}

TEST(LinkServer, SocketIsReachableByItsOwnUserOnly)
{
    TempProgramFolder folder;
    LinkServer server(folder.path(), [](const QString &) {});
    ASSERT_TRUE(server.Listen()) << server.ErrorText().toStdString();
    EXPECT_EQ(modeOf(LinkServer::SocketFolder()), mode_t(0700));
    EXPECT_EQ(modeOf(server.SocketPath()) & 0077, mode_t(0));
    if (::geteuid() != 0)
        GTEST_SKIP() << "another user's process can only be made when the tests run as root";

    // A process of another user (nobody) tries to connect.
    const QByteArray path = QFile::encodeName(server.SocketPath());
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(3);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr {};
        addr.sun_family = AF_UNIX;
        std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.constData());
        if (::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0)
            ::_exit(0);
        ::_exit(errno == EACCES ? 1 : 2);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1) << "0: connected, 2: another error, 3: could not change user";
}

TEST(LinkServer, StaleSocketOfAnEndedProgramIsReplaced)
{
    TempProgramFolder folder;
    {
        LinkServer first(folder.path(), [](const QString &) {});
        ASSERT_TRUE(first.Listen());
    }
    const QByteArray path = QFile::encodeName(LinkServer::SocketPathFor(folder.path()));
    // What an ended program can leave behind: its socket, bound and no longer
    // listening (it crashed), or some other file in its place.
    for (const bool boundSocket : {true, false}) {
        SCOPED_TRACE(boundSocket ? "socket left behind" : "plain file");
        ::unlink(path.constData());
        if (boundSocket) {
            const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un addr {};
            addr.sun_family = AF_UNIX;
            std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.constData());
            ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
            ::close(fd);
        } else {
            QFile stale(QFile::decodeName(path));
            ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
            stale.close();
        }
        QStringList texts;
        LinkServer second(folder.path(), [&](const QString &text) { texts << text; });
        ASSERT_TRUE(second.Listen()) << second.ErrorText().toStdString();
        // While it listens, a third on the same folder is refused.
        LinkServer third(folder.path(), [](const QString &) {});
        EXPECT_FALSE(third.Listen());
        QLocalSocket client;
        client.connectToServer(second.SocketPath());
        ASSERT_TRUE(client.waitForConnected(2000));
        client.write("irc://127.0.0.1/after\n");
        ASSERT_TRUE(waitFor([&] { return !texts.isEmpty(); }, 3000));
        EXPECT_EQ(texts, QStringList{QStringLiteral("irc://127.0.0.1/after")});
    }
    // The program's own socket goes with it.
    EXPECT_FALSE(QFileInfo::exists(QFile::decodeName(path)));
}

// A text may come in pieces; a peer that leaves before its line end, or
// sends a line end only after more than a text's length, gives nothing.
TEST(LinkServer, TextsInPiecesAreTakenAndBrokenOnesDropped)
{
    TempProgramFolder folder;
    QStringList texts;
    LinkServer server(folder.path(), [&](const QString &text) { texts << text; });
    ASSERT_TRUE(server.Listen());
    const QByteArray longest(LinkServer::MaxText, 'x');
    const struct {
        QList<QByteArray> pieces;
        bool closeAfter;
        const char *taken;
    } cases[] = {
        {{"irc://127.0.0.1/", "pieces", "\n"}, false, "irc://127.0.0.1/pieces"},
        {{longest + '\n'}, false, longest.constData()},
        {{"irc://127.0.0.1/gone"}, true, nullptr},
        {{longest, "y\n"}, false, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.pieces.join("|").left(60).toStdString());
        texts.clear();
        QLocalSocket client;
        client.connectToServer(server.SocketPath());
        ASSERT_TRUE(client.waitForConnected(2000));
        for (const QByteArray &piece : c.pieces) {
            client.write(piece);
            client.flush();
            spinEventLoop(20);
        }
        if (c.closeAfter)
            client.disconnectFromServer();
        if (c.taken) {
            ASSERT_TRUE(waitFor([&] { return !texts.isEmpty(); }, 3000));
            EXPECT_EQ(texts, QStringList{QString::fromUtf8(c.taken)});
            ASSERT_TRUE(waitFor([&] { return client.bytesAvailable() >= 3; }, 3000));
            EXPECT_EQ(client.readAll(), "OK\n");
        } else if (!c.closeAfter) {
            // Dropped at once, not at the idle time.
            EXPECT_TRUE(waitFor([&] { return client.state() == QLocalSocket::UnconnectedState; }, 1000));
        }
        ASSERT_TRUE(waitFor([&] { return server.OpenConnections() == 0; }, 3000));
        EXPECT_EQ(texts.isEmpty(), c.taken == nullptr);
    }
}

// Two real Velmora5 processes on one program folder: the second start with an
// irc:// link hands it over and ends; the first connects and joins.
class LinkHandOff : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QString built = QStringLiteral(VELMORA5_PROGRAM);
        ASSERT_TRUE(QFileInfo(built).isExecutable()) << built.toStdString();
        ASSERT_TRUE(QFile::copy(built, folder.file(QStringLiteral("Velmora5"))));
        const auto started = server.start();
        ASSERT_TRUE(started) << started.message();
    }
    void TearDown() override
    {
        if (first.state() != QProcess::NotRunning) {
            first.terminate();
            if (!first.waitForFinished(10000)) {
                first.kill();
                first.waitForFinished();
            }
        }
    }

    TempProgramFolder folder;
    IrcServerFixture server;
    QProcess first;
};

TEST_F(LinkHandOff, SecondStartMakesTheRunningProgramConnectAndJoin)
{
    folder.write(QStringLiteral("velmora.ini"), "[Main Settings]\nDefaultNickName=handoff\n");
    // One favourite that does not connect by itself keeps the wizard away.
    folder.write(QStringLiteral("servers.ini"), "[ServerList]\nList=1\n[1]\nServerName=127.0.0.1\nPort=1\n"
                                                "Nickname=unused\nAutoStartup=0\n");
    RawIrcClient watcher;
    ASSERT_TRUE(watcher.joins(QStringLiteral("127.0.0.1"), server.port(), "watcher", "#handoff"));

    first.setProcessChannelMode(QProcess::MergedChannels);
    first.setWorkingDirectory(QDir::tempPath());
    first.start(folder.file(QStringLiteral("Velmora5")), {});
    ASSERT_TRUE(first.waitForStarted(10000));
    ASSERT_TRUE(waitFor([&] { return QFileInfo::exists(LinkServer::SocketPathFor(folder.path())); }, 60000))
        << first.readAll().constData();

    const QString link = QStringLiteral("irc://127.0.0.1:%1/handoff").arg(server.port());
    QProcess second;
    second.setProcessChannelMode(QProcess::MergedChannels);
    second.setWorkingDirectory(QDir::tempPath());
    second.start(folder.file(QStringLiteral("Velmora5")), {link});
    ASSERT_TRUE(second.waitForFinished(30000));
    EXPECT_EQ(second.exitCode(), 0) << second.readAll().constData();
    // It ended without loading a window of its own.
    EXPECT_EQ(first.state(), QProcess::Running);

    const QByteArray join = watcher.takeLine({":handoff!", "JOIN"}, 30000);
    EXPECT_FALSE(join.isEmpty()) << watcher.dump().constData() << first.readAll().constData();
    EXPECT_TRUE(join.contains("#handoff")) << join.constData();

    // The scheme in capitals is a link too: handed over and joined.
    watcher.send("JOIN #second");
    ASSERT_TRUE(watcher.waitForText("JOIN :#second", 5000)) << watcher.dump().constData();
    const auto secondStart = [&](const QString &text, int *exitCode, QByteArray *output) {
        QProcess p;
        p.setWorkingDirectory(QDir::tempPath());
        p.start(folder.file(QStringLiteral("Velmora5")), {text});
        if (!p.waitForFinished(30000)) {
            p.kill();
            p.waitForFinished();
            return false;
        }
        *exitCode = p.exitCode();
        *output = p.readAllStandardError();
        return true;
    };
    int code = -1;
    QByteArray said;
    ASSERT_TRUE(secondStart(QStringLiteral("IRC://127.0.0.1:%1/second").arg(server.port()), &code, &said));
    EXPECT_EQ(code, 0) << said.constData();
    // The server is connected already: its connection joins, no second one
    // (which came as "handoff_") is opened.
    ASSERT_FALSE(watcher.takeLine({":handoff!", "JOIN", "#second"}, 30000).isEmpty()) << watcher.dump().constData();
    watcher.send("WHOIS handoff_");
    EXPECT_FALSE(watcher.takeLine({" 401 ", "handoff_"}, 10000).isEmpty()) << watcher.dump().constData();
    const QByteArray secondNick = "handoff";

    // Refused: by the second start itself (it ends with its message and no
    // program of its own), or by the running program (nothing joined or parted).
    struct Refused {
        QString text;
        int exitCode;
    };
    const QString base = QStringLiteral("irc://127.0.0.1:%1/").arg(server.port());
    const QList<Refused> refused = {
        {base + QString(2000, u'x'), 1},
        {base + QStringLiteral("x\nJOIN #evil"), 1},
        {base + QStringLiteral("%23handoff,0"), 0},
        {base + QStringLiteral("%5C%25Cevil"), 0},
        {base + QStringLiteral("%E3%80%80evil"), 0},
        {base + QStringLiteral("evil%C2%85"), 0},
    };
    for (const Refused &r : refused) {
        ASSERT_TRUE(secondStart(r.text, &code, &said)) << r.text.left(60).toStdString();
        EXPECT_EQ(code, r.exitCode) << r.text.left(60).toStdString() << said.constData();
        if (r.exitCode != 0) {
            EXPECT_TRUE(said.contains("the link was refused")) << said.constData();
        }
        EXPECT_EQ(first.state(), QProcess::Running);
    }
    // Only the channels of the good links: WHOIS lists them.
    watcher.send("WHOIS " + secondNick);
    const QByteArray channels = watcher.takeLine({" 319 ", " " + secondNick + " "}, 10000);
    EXPECT_TRUE(channels.contains("#handoff") && channels.contains("#second")) << channels.constData();
    EXPECT_FALSE(channels.contains("evil")) << channels.constData();
    EXPECT_FALSE(watcher.hasText("PART")) << watcher.dump().constData();
}

// One program per set of settings files: a second start on the files of a
// running program (no arguments, or switches that name the same files) hands
// over and ends; programs of two profiles run side by side, each with its
// own socket.
TEST_F(LinkHandOff, ASecondStartOnTheSameFilesEndsAndProfilesRunSideBySide)
{
    const QByteArray favourite = "[ServerList]\nList=1\n[1]\nServerName=127.0.0.1\nPort=1\nNickname=unused\n"
                                 "AutoStartup=0\n";
    folder.write(QStringLiteral("velmora.ini"), "[Main Settings]\nDefaultNickName=first\n");
    folder.write(QStringLiteral("servers.ini"), favourite);
    const auto start = [&](QProcess &p, const QStringList &arguments) {
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.setWorkingDirectory(QDir::tempPath());
        p.start(folder.file(QStringLiteral("Velmora5")), arguments);
        return p.waitForStarted(10000);
    };
    // Ends by itself within the deadline: its exit code, or -1.
    const auto ended = [&](const QStringList &arguments, QByteArray *output) {
        QProcess p;
        if (!start(p, arguments))
            return -1;
        if (!p.waitForFinished(30000)) {
            p.kill();
            p.waitForFinished();
            return -1;
        }
        *output = p.readAll();
        return p.exitCode();
    };
    // The command line the profile chooser writes for a profile.
    const auto profile = [](const QString &name) {
        QStringList arguments;
        for (const auto &[flag, kind] : {std::pair{"-m", "velmora"}, std::pair{"-s", "servers"},
                                         std::pair{"-a", "aliases"}, std::pair{"-i", "identifiers"},
                                         std::pair{"-c", "channel"}})
            arguments << QLatin1String(flag) << name + u'_' + QLatin1String(kind) + QStringLiteral(".ini");
        return arguments;
    };
    const auto instanceOf = [&](const QString &name) {
        const auto file = [&](const char *kind) {
            return folder.path() + QStringLiteral("/Profiles/") + name + u'_' + QLatin1String(kind) + QStringLiteral(".ini");
        };
        return LinkServer::InstanceOf(folder.path(), {file("velmora"), file("servers"), file("aliases"),
                                                      file("identifiers"), file("channel")});
    };

    ASSERT_TRUE(start(first, {}));
    ASSERT_TRUE(waitFor([&] { return QFileInfo::exists(LinkServer::SocketPathFor(folder.path())); }, 60000))
        << first.readAll().constData();
    // Profiles off: switches are ignored, so they name the same files.
    for (const QStringList &arguments : {QStringList(), profile(QStringLiteral("a"))}) {
        SCOPED_TRACE(arguments.join(u' ').toStdString());
        QByteArray output;
        EXPECT_EQ(ended(arguments, &output), 0) << output.constData();
        EXPECT_EQ(first.state(), QProcess::Running);
    }

    // Profiles on: each profile's program runs beside the first, listening
    // on a socket of its own; a second start of a profile ends.
    folder.write(QStringLiteral("velmora.ini"), "[Main Settings]\nDefaultNickName=first\nUserProfiles=1\n");
    QProcess profileA, profileB;
    for (const QString &name : {QStringLiteral("a"), QStringLiteral("b")}) {
        folder.write(QStringLiteral("Profiles/") + name + QStringLiteral("_servers.ini"), favourite);
        folder.write(QStringLiteral("Profiles/") + name + QStringLiteral("_velmora.ini"),
                     "[Main Settings]\nDefaultNickName=" + name.toUtf8() + "\n");
    }
    ASSERT_TRUE(start(profileA, profile(QStringLiteral("a"))));
    ASSERT_TRUE(start(profileB, profile(QStringLiteral("b"))));
    for (const QString &name : {QStringLiteral("a"), QStringLiteral("b")})
        ASSERT_TRUE(waitFor([&] { return QFileInfo::exists(LinkServer::SocketPathFor(folder.path(), instanceOf(name))); },
                            60000))
            << name.toStdString() << profileA.readAll().constData() << profileB.readAll().constData();
    QByteArray output;
    EXPECT_EQ(ended(profile(QStringLiteral("b")), &output), 0) << output.constData();
    EXPECT_EQ(first.state(), QProcess::Running);
    EXPECT_EQ(profileA.state(), QProcess::Running);
    EXPECT_EQ(profileB.state(), QProcess::Running);
    for (QProcess *p : {&profileA, &profileB}) {
        p->terminate();
        EXPECT_TRUE(p->waitForFinished(20000));
    }
}

} // namespace
