// The built Velmora5 program end to end: started offscreen on a temporary
// program folder whose servers.ini has one favourite with AutoStartup and an
// auto-join channel, against a real ngircd. A raw-socket client in that
// channel sees it join, talks to it, and finds its words in the program's
// channel and query logs; SIGTERM ends it with a QUIT within the shut-down
// deadline and leaves whole files behind.
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTcpSocket>
#include <QThread>
#include <gtest/gtest.h>

#include "platform/IniFile.h"
#include "support/IrcServerFixture.h"
#include "support/ProcessCpu.h"
#include "support/TempProgramFolder.h"
#include "support/WaitFor.h"
#include "support/TimeBound.h"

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

// The text of every log file below logs/ whose folder path contains part
// (for example "/Channels/"), joined.
QString logText(const QString &folder, const QString &part)
{
    QString text;
    QDirIterator it(folder + QStringLiteral("logs"), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (!path.contains(part))
            continue;
        QFile f(path);
        if (f.open(QIODevice::ReadOnly))
            text += QString::fromUtf8(f.readAll());
    }
    return text;
}

QStringList logFiles(const QString &folder)
{
    QStringList out;
    QDirIterator it(folder + QStringLiteral("logs"), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        out << it.next();
    return out;
}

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

TEST_F(EndToEnd, AutoJoinsTalksLogsAndSigtermSendsQuitWithinTheDeadline)
{
    folder.write(QStringLiteral("servers.ini"),
                 "[ServerList]\nList=1\n[1]\nServerName=127.0.0.1\nPort=" + QByteArray::number(server.port()) +
                     "\nNickname=e2ebeta\nAltNickname=e2ebeta_\nAutoStartup=1\nQuitMessage=leaving for good\n"
                     "AutoJoinListEnable=1\nAutoJoinList=#e2e\n");
    // Logging is on by default; CheckBeforeClose=1 would ask, a signal must not.
    folder.write(QStringLiteral("velmora.ini"), "[Main Settings]\nCheckBeforeClose=1\n");
    Watcher watcher;
    ASSERT_TRUE(watcher.connect(server.port()));
    watcher.send("JOIN #e2e");
    ASSERT_TRUE(watcher.waitLine(QStringLiteral(" 366 watcher #e2e "), 5000));

    program.setWorkingDirectory(QDir::tempPath());
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.start(folder.file(QStringLiteral("Velmora5")), {});
    ASSERT_TRUE(program.waitForStarted(10000));
    // The favourite connects at the first activation and joins its channel at
    // the end of the MOTD, with no click.
    ASSERT_TRUE(watcher.waitLine(QStringLiteral(":e2ebeta!"), 30000))
        << program.readAll().constData() << server.log().constData();
    EXPECT_TRUE(watcher.lines.last().contains(QLatin1String(" JOIN :#e2e")) ||
                watcher.lines.last().endsWith(QLatin1String(" JOIN #e2e")))
        << watcher.lines.last().toStdString();
    // It went through the network module, loaded for the connect.
    QFile maps(QStringLiteral("/proc/%1/maps").arg(program.processId()));
    ASSERT_TRUE(maps.open(QIODevice::ReadOnly));
    EXPECT_TRUE(maps.readAll().contains("velmora5-net.so"));

    // Channel lines (one with colour and bold codes), an action and a private
    // message. The PING makes the program answer after it has read them all.
    watcher.send("PRIVMSG #e2e :hello from the watcher");
    watcher.send("PRIVMSG #e2e :\x03" "4red\x03 and \x02" "bold\x02 text, e2ebeta: see https://example.org/x");
    watcher.send("PRIVMSG #e2e :\x01" "ACTION waves at everyone\x01");
    watcher.send("PRIVMSG e2ebeta :a private word for you");
    const QString folderPath = folder.path();
    // Logs reach the disk within a second while the program runs.
    EXPECT_TRUE(waitFor(
        [&] {
            const QString channel = logText(folderPath, QStringLiteral("/Channels/"));
            return channel.contains(QLatin1String("waves at everyone")) &&
                logText(folderPath, QStringLiteral("/Queries/")).contains(QLatin1String("a private word for you"));
        },
        10000))
        << logFiles(folderPath).join(QLatin1Char('\n')).toStdString();

    // SIGTERM: no question, the QUIT with the favourite's quit message goes
    // out and a member of the channel sees it; the program ends before its
    // watchdog (exit code 0, not 143), at a small cost: its CPU time, which a
    // busy machine leaves alone.
    watcher.lines.clear();
    const qint64 cpuBefore = ProcessCpuMs(program.processId());
    const qint64 childrenBefore = WaitedChildrenCpuMs();
    QElapsedTimer t;
    t.start();
    program.terminate();
    ASSERT_TRUE(program.waitForFinished(20000));
    const qint64 endCpuMs = WaitedChildrenCpuMs() - childrenBefore - cpuBefore;
    std::printf("[ time     ] the end on SIGTERM: %lld ms\n", static_cast<long long>(t.elapsed()));
    ASSERT_GE(cpuBefore, 0);
    EXPECT_TRUE(WithinTenTimesQuiet("the end on SIGTERM (CPU time)", endCpuMs, 330));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0) << program.readAll().constData();
    EXPECT_TRUE(watcher.waitLine(QStringLiteral(" QUIT :"), 5000)) << watcher.lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(watcher.lines.last().startsWith(QLatin1String(":e2ebeta!")) &&
                watcher.lines.last().contains(QLatin1String("leaving for good")))
        << watcher.lines.last().toStdString();
    // The server saw a QUIT, not a dropped socket.
    EXPECT_TRUE(waitFor(
        [&] {
            const QByteArray log = server.log();
            const qsizetype at = log.indexOf("User \"e2ebeta!");
            const qsizetype gone = log.indexOf("unregistered", at);
            return at >= 0 && gone >= 0 && log.mid(gone, 80).contains("Got QUIT command");
        },
        3000))
        << server.log().constData();

    // The channel log holds the lines as a reader sees them (codes stripped),
    // in order; the query log the private message. Each log file ends with a
    // whole line.
    const QString channel = logText(folderPath, QStringLiteral("/Channels/"));
    const qsizetype hello = channel.indexOf(QLatin1String("hello from the watcher"));
    const qsizetype red = channel.indexOf(QLatin1String("red and bold text, e2ebeta: see https://example.org/x"));
    const qsizetype action = channel.indexOf(QLatin1String("watcher waves at everyone"));
    EXPECT_GE(hello, 0) << channel.toStdString();
    EXPECT_GT(red, hello) << channel.toStdString();
    EXPECT_GT(action, red) << channel.toStdString();
    EXPECT_FALSE(channel.contains(QLatin1String("a private word"))) << channel.toStdString();
    EXPECT_TRUE(logText(folderPath, QStringLiteral("/Queries/")).contains(QLatin1String("a private word for you")));
    for (const QString &path : logFiles(folderPath)) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
        const QByteArray bytes = f.readAll();
        EXPECT_TRUE(bytes.isEmpty() || bytes.endsWith('\n')) << path.toStdString();
    }

    // The settings files are whole too: they parse, hold what the start-up and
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
