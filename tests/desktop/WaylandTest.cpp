// The built program under a Wayland compositor, weston with its headless back
// end: it starts, draws its main window, connects and joins through the
// irc:// link it was started with, and sends the line another program hands
// it over the link socket (the headless compositor has no keyboard to type
// with). It ends on SIGTERM, with no error line per event.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRect>
#include <QScopeGuard>
#include <QSet>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "desktop/LinkServer.h"
#include "support/IrcServerFixture.h"
#include "support/RawIrcClient.h"
#include "support/TempProgramFolder.h"
#include "support/WaitFor.h"

#include <sys/stat.h>
#include <unistd.h>

namespace {

// A weston of the test's own on a socket of its own.
class HeadlessWeston {
public:
    ~HeadlessWeston()
    {
        if (m_weston.state() != QProcess::NotRunning) {
            m_weston.terminate();
            if (!m_weston.waitForFinished(5000)) {
                m_weston.kill();
                m_weston.waitForFinished();
            }
        }
    }
    // Empty when it runs; otherwise why it could not start.
    QString start()
    {
        if (!m_runtime.isValid())
            return QStringLiteral("no runtime folder");
        ::chmod(QFile::encodeName(m_runtime.path()).constData(), 0700);
        m_socket = QStringLiteral("velmora-test-%1").arg(::getpid());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime.path());
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        m_weston.setProcessEnvironment(env);
        m_weston.setProcessChannelMode(QProcess::MergedChannels);
        // Pixman draws what the screenshots read; --debug lets them be taken.
        m_weston.start(QStringLiteral("weston"),
                       {QStringLiteral("--backend=headless-backend.so"), QStringLiteral("--socket=") + m_socket,
                        QStringLiteral("--width=1024"), QStringLiteral("--height=768"), QStringLiteral("--use-pixman"),
                        QStringLiteral("--idle-time=0"), QStringLiteral("--debug")});
        if (!m_weston.waitForStarted(10000))
            return QStringLiteral("weston could not be run: ") + m_weston.errorString();
        const QString socket = m_runtime.path() + QLatin1Char('/') + m_socket;
        if (!waitFor([&] { return QFileInfo::exists(socket) || m_weston.state() != QProcess::Running; }, 20000) ||
            m_weston.state() != QProcess::Running)
            return QStringLiteral("weston did not start: ") + QString::fromUtf8(m_weston.readAll().right(2000));
        return {};
    }
    QString runtimeFolder() const { return m_runtime.path(); }
    QString socketName() const { return m_socket; }
    // The screen as weston-screenshooter takes it; null when it failed.
    QImage screenshot(const QString &folder) const
    {
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
        QProcess shooter;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime.path());
        env.insert(QStringLiteral("WAYLAND_DISPLAY"), m_socket);
        shooter.setProcessEnvironment(env);
        shooter.setWorkingDirectory(folder);
        shooter.start(QStringLiteral("weston-screenshooter"), {});
        if (!shooter.waitForFinished(20000) || shooter.exitCode() != 0)
            return {};
        const QStringList shots = QDir(folder).entryList({QStringLiteral("*.png")}, QDir::Files);
        return shots.isEmpty() ? QImage() : QImage(folder + QLatin1Char('/') + shots.first());
    }

private:
    QTemporaryDir m_runtime;
    QString m_socket;
    QProcess m_weston;
};

// The share of the screen in the near-white of the chat views: weston's bare
// desktop is grey.
double whiteShare(const QImage &image)
{
    if (image.isNull())
        return 0;
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    qint64 white = 0;
    for (int y = 0; y < rgb.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(rgb.constScanLine(y));
        for (int x = 0; x < rgb.width(); ++x)
            if (qRed(line[x]) > 235 && qGreen(line[x]) > 235 && qBlue(line[x]) > 235)
                ++white;
    }
    return double(white) / (qint64(rgb.width()) * rgb.height());
}

TEST(Wayland, StartsDrawsJoinsAndSendsALineFromTheLinkSocket)
{
    HeadlessWeston weston;
    if (const QString why = weston.start(); !why.isEmpty())
        GTEST_SKIP() << "the Wayland compositor cannot start here: " << why.toStdString();
    IrcServerFixture server;
    const auto started = server.start();
    ASSERT_TRUE(started) << started.message();
    RawIrcClient watcher;
    ASSERT_TRUE(watcher.joins(QStringLiteral("127.0.0.1"), server.port(), "watcher", "#wl"));

    TempProgramFolder folder;
    const QString built = QStringLiteral(VELMORA5_PROGRAM);
    ASSERT_TRUE(QFile::copy(built, folder.file(QStringLiteral("Velmora5"))));
    folder.write(QStringLiteral("velmora.ini"),
                 "[Main Settings]\nAcceptLinkCommands=1\nCheckBeforeClose=0\nDefaultNickName=wlclient\n");
    folder.write(QStringLiteral("servers.ini"),
                 "[ServerList]\nList=1\n[1]\nServerName=127.0.0.1\nPort=1\nNickname=wlclient\nAutoStartup=0\n");
    const QImage bare = weston.screenshot(folder.file(QStringLiteral("shots")));

    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
    env.insert(QStringLiteral("WAYLAND_DISPLAY"), weston.socketName());
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), weston.runtimeFolder());
    env.remove(QStringLiteral("DISPLAY"));
    // The Wayland client loads Mesa's EGL driver: the leak check walks its
    // frames only with the slow unwinder (see tests/support/lsan.supp).
    if (env.contains(QStringLiteral("ASAN_OPTIONS")))
        env.insert(QStringLiteral("ASAN_OPTIONS"),
                   env.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":fast_unwind_on_malloc=0"));
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.setWorkingDirectory(folder.path());
    program.start(folder.file(QStringLiteral("Velmora5")),
                  {QStringLiteral("irc://127.0.0.1:%1/#wl").arg(server.port())});
    ASSERT_TRUE(program.waitForStarted(10000));
    const auto stop = qScopeGuard([&] {
        if (program.state() != QProcess::NotRunning) {
            program.kill();
            program.waitForFinished();
        }
    });
    ASSERT_TRUE(watcher.waitForText(":wlclient!", 60000))
        << watcher.dump().constData() << program.readAll().constData();
    EXPECT_TRUE(watcher.hasText(" JOIN")) << watcher.dump().constData();
    // The watcher sees the join before the program has taken it in; a CTCP
    // answered after it on the same connection says the program has.
    watcher.send("PRIVMSG wlclient :\x01PING 4711\x01");
    ASSERT_TRUE(watcher.waitForText("NOTICE watcher :\x01PING 4711\x01", 30000))
        << watcher.dump().constData() << program.readAll().constData();

    // The link socket follows XDG_RUNTIME_DIR: the test's own is set to the
    // program's while it hands the line over.
    const QByteArray ownRuntime = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(weston.runtimeFolder()));
    const bool taken = LinkServer::Forward(folder.path(), QStringLiteral("a line over the link on Wayland"), 10000);
    qputenv("XDG_RUNTIME_DIR", ownRuntime);
    ASSERT_TRUE(taken);
    EXPECT_TRUE(watcher.waitForText("PRIVMSG #wl :a line over the link on Wayland", 20000))
        << watcher.dump().constData() << program.readAll().constData();

    // Its main window covers most of the screen in the chat views' white.
    const QImage drawn = weston.screenshot(folder.file(QStringLiteral("shots")));
    ASSERT_FALSE(drawn.isNull()) << "weston-screenshooter took no picture";
    EXPECT_LT(whiteShare(bare), 0.05);
    EXPECT_GT(whiteShare(drawn), 0.25) << "the main window was not drawn";

    program.terminate();
    ASSERT_TRUE(program.waitForFinished(30000));
    const QByteArray output = program.readAll();
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0) << output.constData();
    // Nothing said the same thing twice: no line per event.
    const QList<QByteArray> said = output.split('\n');
    QSet<QByteArray> seen;
    for (const QByteArray &line : said) {
        if (line.trimmed().isEmpty())
            continue;
        EXPECT_FALSE(seen.contains(line)) << "said twice: " << line.constData();
        seen.insert(line);
    }
    const QString errors = folder.file(QStringLiteral("logs/errors.txt"));
    EXPECT_FALSE(QFileInfo(errors).size() > 0) << folder.read(QStringLiteral("logs/errors.txt")).constData();
}

} // namespace

namespace {

// The bounding box of the help balloon's pale yellow on the screen; empty
// when there is none.
QRect balloonBox(const QImage &image)
{
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    QRect box;
    for (int y = 0; y < rgb.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(rgb.constScanLine(y));
        for (int x = 0; x < rgb.width(); ++x)
            if (qRed(line[x]) == 255 && qGreen(line[x]) == 255 && qBlue(line[x]) == 128)
                box |= QRect(x, y, 1, 1);
    }
    return box;
}

} // namespace

// Under a compositor that places windows itself: the New User Tip stands
// where it points (straight above the input area at the bottom left, where
// the "?" button is), not wherever the compositor puts a window; and a
// layout saved on a 1280x800 screen opens maximised on the 1024x768 output,
// so its input line is on the screen whatever room the desktop's panel takes.
TEST(Wayland, TheTipStandsAboveTheInputAndALargerLayoutFitsTheOutput)
{
    HeadlessWeston weston;
    if (const QString why = weston.start(); !why.isEmpty())
        GTEST_SKIP() << "the Wayland compositor cannot start here: " << why.toStdString();
    TempProgramFolder folder;
    ASSERT_TRUE(QFile::copy(QStringLiteral(VELMORA5_PROGRAM), folder.file(QStringLiteral("Velmora5"))));
    folder.write(QStringLiteral("velmora.ini"),
                 "[Main Settings]\nCheckBeforeClose=0\nDefaultNickName=wltip\n[Beginner]\nShowTips=2\n");
    folder.write(QStringLiteral("servers.ini"),
                 "[ServerList]\nList=1\n[1]\nServerName=127.0.0.1\nPort=1\nNickname=wltip\nAutoStartup=0\n");
    folder.write(QStringLiteral("channel.ini"), "[Window Positions]\nMain=0,0,12000,19200,0\n");

    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
    env.insert(QStringLiteral("WAYLAND_DISPLAY"), weston.socketName());
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), weston.runtimeFolder());
    env.remove(QStringLiteral("DISPLAY"));
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.setWorkingDirectory(folder.path());
    program.start(folder.file(QStringLiteral("Velmora5")), {});
    ASSERT_TRUE(program.waitForStarted(10000));
    const auto stop = qScopeGuard([&] {
        if (program.state() != QProcess::NotRunning) {
            program.kill();
            program.waitForFinished();
        }
    });
    // The tip closes by itself after 10 s: looked for until then. The window
    // is maximised on the output while it starts, and the tip follows it:
    // judged once two shots in a row show it in one place.
    QImage shot;
    QRect box, before;
    const bool seen = waitFor(
        [&] {
            shot = weston.screenshot(folder.file(QStringLiteral("shots")));
            const QRect now = balloonBox(shot);
            const bool still = now.width() > 100 && now == before;
            before = now;
            box = now;
            return still || program.state() == QProcess::NotRunning;
        },
        60000);
    ASSERT_TRUE(seen && box.width() > 100) << "no tip on the screen" << program.readAll().constData();
    shot.save(folder.file(QStringLiteral("tip.png")));
    const std::string where = "balloon " + std::to_string(box.x()) + "," + std::to_string(box.y()) + " " +
                              std::to_string(box.width()) + "x" + std::to_string(box.height()) + " on " +
                              std::to_string(shot.width()) + "x" + std::to_string(shot.height());
    EXPECT_GT(box.bottom(), shot.height() * 3 / 4) << where;
    EXPECT_LT(box.left(), shot.width() / 4) << where;
    // Below it the input line, on the screen.
    EXPECT_LT(box.bottom(), shot.height() - 20) << where;

    program.terminate();
    ASSERT_TRUE(program.waitForFinished(30000));
    // Maximised on the smaller output, the window keeps the size it was
    // given on the larger screen as its normal one.
    EXPECT_TRUE(folder.read(QStringLiteral("channel.ini")).contains("Main=0,0,12000,19200,2"))
        << folder.read(QStringLiteral("channel.ini")).constData();
}
