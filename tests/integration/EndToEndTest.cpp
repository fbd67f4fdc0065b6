// The built Velmora5 program end to end: started offscreen on a temporary
// program folder whose servers.ini has one favourite with AutoStartup,
// against a real ngircd; a raw-socket client on the same server watches it
// arrive, and SIGTERM ends it with a QUIT within the shut-down deadline.
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTcpSocket>
#include <QThread>
#include <gtest/gtest.h>

#include "platform/IniFile.h"
#include "support/IrcServerFixture.h"
#include "support/TempProgramFolder.h"
#include "support/WaitFor.h"

namespace {

// A plain client that asks the server about the program's nick.
class Watcher {
public:
    bool connect(quint16 port)
    {
        socket.connectToHost(QStringLiteral("127.0.0.1"), port);
        if (!socket.waitForConnected(5000))
            return false;
        send("NICK watcher");
        send("USER watcher 0 * :watcher");
        return waitLine(" 001 ", 5000);
    }
    void send(const QByteArray &line)
    {
        socket.write(line + "\r\n");
        socket.flush();
    }
    bool waitLine(const QString &text, int ms)
    {
        return waitFor(
            [&] {
                while (socket.bytesAvailable() || socket.waitForReadyRead(5)) {
                    if (!socket.canReadLine())
                        continue;
                    const QString l = QString::fromUtf8(socket.readLine()).trimmed();
                    lines << l;
                    if (l.contains(text))
                        return true;
                }
                return false;
            },
            ms);
    }
    // Whether the server lists the nick as online (ISON).
    bool online(const QString &nick)
    {
        lines.clear();
        send("ISON " + nick.toUtf8());
        if (!waitLine(QStringLiteral(" 303 watcher "), 3000))
            return false;
        return lines.last().section(QLatin1Char(':'), 2).split(QLatin1Char(' ')).contains(nick);
    }
    QTcpSocket socket;
    QStringList lines;
};

class EndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QString built = QStringLiteral(VELMORA5_PROGRAM);
        ASSERT_TRUE(QFileInfo(built).isExecutable()) << "Velmora5 is not built: " << built.toStdString();
        ASSERT_TRUE(QFile::copy(built, folder.file(QStringLiteral("Velmora5"))));
        const auto started = server.start();
        ASSERT_TRUE(started) << started.message();
    }
    void TearDown() override
    {
        if (program.state() != QProcess::NotRunning) {
            program.kill();
            program.waitForFinished();
        }
    }

    TempProgramFolder folder;
    IrcServerFixture server;
    QProcess program;
};

TEST_F(EndToEnd, AutoConnectsAndSigtermSendsQuitWithinTheDeadline)
{
    folder.write(QStringLiteral("servers.ini"),
                 "[ServerList]\nList=1\n[1]\nServerName=127.0.0.1\nPort=" + QByteArray::number(server.port()) +
                     "\nNickname=e2ebeta\nAltNickname=e2ebeta_\nAutoStartup=1\nQuitMessage=leaving for good\n"
                     "AutoJoinListEnable=1\nAutoJoinList=#e2e\n");
    folder.write(QStringLiteral("velmora.ini"), "[Main Settings]\nCheckBeforeClose=1\n");
    Watcher watcher;
    ASSERT_TRUE(watcher.connect(server.port()));

    program.setWorkingDirectory(QDir::tempPath());
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.start(folder.file(QStringLiteral("Velmora5")), {});
    ASSERT_TRUE(program.waitForStarted(10000));
    // The favourite connects at the first activation, with no click.
    ASSERT_TRUE(waitFor([&] { return watcher.online(QStringLiteral("e2ebeta")); }, 30000))
        << program.readAll().constData() << server.log().constData();

    // SIGTERM: no question, the QUIT goes out, the program ends well within
    // the deadline (3 s for the QUIT lines, plus the saves).
    QElapsedTimer t;
    t.start();
    program.terminate();
    ASSERT_TRUE(program.waitForFinished(10000));
    EXPECT_LT(t.elapsed(), 5000);
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0) << program.readAll().constData();
    EXPECT_TRUE(waitFor([&] { return !watcher.online(QStringLiteral("e2ebeta")); }, 5000));
    // The server saw a QUIT, not a dropped socket (the quit message itself is
    // checked in process, where a channel member sees it).
    EXPECT_TRUE(waitFor(
        [&] {
            const QByteArray log = server.log();
            const qsizetype at = log.indexOf("User \"e2ebeta!");
            const qsizetype gone = log.indexOf("unregistered", at);
            return at >= 0 && gone >= 0 && log.mid(gone, 80).contains("Got QUIT command");
        },
        3000))
        << server.log().constData();

    // The files it wrote are whole: they parse, hold what the start-up and
    // the shut-down wrote, and no temporary file is left beside them.
    IniFile::clearCache();
    EXPECT_EQ(IniFile::read(folder.file(QStringLiteral("velmora.ini")), "Main Settings", "StartupLog", ""), "1");
    EXPECT_EQ(IniFile::read(folder.file(QStringLiteral("velmora.ini")), "View Settings", "NickDockSide", ""), "4");
    EXPECT_EQ(IniFile::read(folder.file(QStringLiteral("servers.ini")), "1", "Nickname", ""), "e2ebeta");
    const QString main = IniFile::read(folder.file(QStringLiteral("channel.ini")), "Window Positions", "Main", "");
    EXPECT_EQ(main.split(QLatin1Char(',')).size(), 5) << main.toStdString();
    for (const QString &name : QDir(folder.path()).entryList(QDir::Files))
        EXPECT_FALSE(name.contains(QLatin1String(".tmp")) || name.startsWith(QLatin1String("qt_temp")))
            << name.toStdString();
    EXPECT_TRUE(folder.read(QStringLiteral("logs/errors.txt")).isEmpty()) << folder.read(QStringLiteral("logs/errors.txt")).constData();
}

} // namespace
