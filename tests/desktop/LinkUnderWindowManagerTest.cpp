// Real Velmora5 programs under an Xvfb with openbox, as on a desktop: a text
// on the link socket that is refused leaves the focus in the window that has
// it (a second start still brings the program to the front), and a second
// start while the program closes with a flood of lines waiting waits for it
// and runs once it is gone, with every received line in the log.
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QThread>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include "support/XcbAtom.h"

#include "desktop/LinkServer.h"
#include "support/ChannelLogFiles.h"
#include "support/OneClientServer.h"
#include "support/PrivateDisplay.h"
#include "support/TempProgramFolder.h"
#include "support/WaitFor.h"

namespace {

// A connection of the test's own to the display: it sees whether a window
// manager runs, and holds a window of another application.
class DisplayClient {
public:
    ~DisplayClient()
    {
        if (m_c)
            xcb_disconnect(m_c);
    }
    bool connect(const QString &display)
    {
        m_c = xcb_connect(display.toLocal8Bit().constData(), nullptr);
        if (!m_c || xcb_connection_has_error(m_c))
            return false;
        m_screen = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data;
        return true;
    }
    bool managerRuns()
    {
        xcb_get_property_reply_t *p = xcb_get_property_reply(
            m_c, xcb_get_property(m_c, 0, m_screen->root, atom("_NET_SUPPORTING_WM_CHECK"), XCB_ATOM_WINDOW, 0, 1),
            nullptr);
        const bool set = p && xcb_get_property_value_length(p) == 4;
        std::free(p);
        return set;
    }
    // A plain window titled so, shown.
    xcb_window_t showWindow(const char *title)
    {
        const xcb_window_t w = xcb_generate_id(m_c);
        const uint32_t background = m_screen->white_pixel;
        xcb_create_window(m_c, XCB_COPY_FROM_PARENT, w, m_screen->root, 40, 40, 300, 200, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, m_screen->root_visual, XCB_CW_BACK_PIXEL, &background);
        xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                            uint32_t(std::strlen(title)), title);
        xcb_map_window(m_c, w);
        xcb_flush(m_c);
        return w;
    }
    // The window the window manager calls active (0: none).
    xcb_window_t activeWindow()
    {
        xcb_get_property_reply_t *p = xcb_get_property_reply(
            m_c, xcb_get_property(m_c, 0, m_screen->root, atom("_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW, 0, 1), nullptr);
        xcb_window_t w = 0;
        if (p && xcb_get_property_value_length(p) == 4)
            w = *static_cast<const xcb_window_t *>(xcb_get_property_value(p));
        std::free(p);
        return w;
    }

private:
    xcb_atom_t atom(const char *name) { return InternAtom(m_c, name); }
    xcb_connection_t *m_c = nullptr;
    xcb_screen_t *m_screen = nullptr;
};

// Writes one text (and its line end) to the link socket and returns the
// answer ("OK\n" once the program has taken it), as another program does.
QByteArray sendOnLink(const QString &socketPath, const QByteArray &text)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return {};
    const auto closer = qScopeGuard([fd] { ::close(fd); });
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray path = QFile::encodeName(socketPath);
    std::memcpy(address.sun_path, path.constData(), size_t(std::min<qsizetype>(path.size(), sizeof address.sun_path - 1)));
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0)
        return {};
    const QByteArray line = text + '\n';
    if (::send(fd, line.constData(), size_t(line.size()), MSG_NOSIGNAL) != line.size())
        return {};
    timeval wait{20, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    char answer[16] = {};
    const ssize_t n = ::recv(fd, answer, sizeof answer - 1, 0);
    return n > 0 ? QByteArray(answer, int(n)) : QByteArray();
}

class LinkUnderWindowManager : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
            << "xdotool is missing (Debian package xdotool)";
        ASSERT_TRUE(xvfb.start());
        ASSERT_TRUE(display.connect(xvfb.display()));
        manager.setProcessEnvironment(xvfb.environment());
        manager.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
        ASSERT_TRUE(manager.waitForStarted(10000)) << "openbox could not be started (package openbox)";
        ASSERT_TRUE(waitFor([&] { return display.managerRuns(); }, 30000)) << "openbox did not take the display";
        ASSERT_TRUE(QFile::copy(QStringLiteral(VELMORA5_PROGRAM), folder.file(QStringLiteral("Velmora5"))));
    }
    void TearDown() override
    {
        for (QProcess *p : {&first, &second})
            stop(*p);
        stop(manager);
    }
    static void stop(QProcess &p)
    {
        if (p.state() == QProcess::NotRunning)
            return;
        p.terminate();
        if (!p.waitForFinished(20000)) {
            p.kill();
            p.waitForFinished();
        }
    }
    void start(QProcess &p)
    {
        QProcessEnvironment env = xvfb.environment();
        // The programs' own leak report at exit is not what these tests look at.
        env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::ForwardedChannels);
        p.setWorkingDirectory(QDir::tempPath());
        p.start(folder.file(QStringLiteral("Velmora5")), {});
    }
    QString linkSocket() const { return LinkServer::SocketPathFor(folder.path()); }
    // The loaded main window (its title names the version), or 0.
    xcb_window_t mainWindow() const
    {
        const std::optional<QByteArray> found = xvfb.xdotool(
            {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
             QStringLiteral("^Velmora Version")});
        return found ? xcb_window_t(found->trimmed().split('\n').value(0).toULong()) : 0;
    }

    PrivateDisplay xvfb;
    DisplayClient display;
    QProcess manager;
    TempProgramFolder folder;
    QProcess first;
    QProcess second;
};

TEST_F(LinkUnderWindowManager, ARefusedTextLeavesTheFocusWhereItIs)
{
    folder.write(QStringLiteral("servers.ini"), "[ServerList]\nList=1\n[1]\nServerName=127.0.0.1\nPort=1\n"
                                                "Nickname=x\nAutoStartup=0\n");
    start(first);
    ASSERT_TRUE(first.waitForStarted(10000));
    xcb_window_t velmora = 0;
    ASSERT_TRUE(waitFor([&] { return (velmora = mainWindow()) != 0; }, 60000)) << "no main window";
    ASSERT_TRUE(waitFor([&] { return QFileInfo::exists(linkSocket()); }, 30000));
    ASSERT_TRUE(waitFor([&] { return display.activeWindow() == velmora; }, 30000)) << "the main window never had the focus";

    // Another application's window takes the focus.
    const xcb_window_t other = display.showWindow("another application");
    ASSERT_TRUE(waitFor([&] { return xvfb.xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                    QStringLiteral("--name"), QStringLiteral("^another application$")})
                                      .has_value(); },
                        20000));
    ASSERT_TRUE(xvfb.xdotool({QStringLiteral("windowactivate"), QString::number(other)}));
    ASSERT_TRUE(waitFor([&] { return display.activeWindow() == other; }, 20000)) << "the other window did not get the focus";

    // Taken and refused by the program: a link with a second target, one
    // with a blank in its channel, text that is no link (command lines are
    // off), and a link with no host.
    for (const QByteArray &text : {QByteArray("irc://127.0.0.1:1/%23a,0"), QByteArray("irc://127.0.0.1:1/a%C2%A0b"),
                                   QByteArray("JOIN #probe"), QByteArray("irc:///nohost")}) {
        SCOPED_TRACE(text.constData());
        EXPECT_EQ(sendOnLink(linkSocket(), text), "OK\n");
    }
    // Nothing may happen: the window manager has had its time to act on a
    // request to activate.
    QElapsedTimer quiet;
    quiet.start();
    while (quiet.elapsed() < 1500) {
        ASSERT_EQ(display.activeWindow(), other) << "a refused text took the focus after " << quiet.elapsed() << " ms";
        QThread::msleep(50);
    }
    EXPECT_EQ(first.state(), QProcess::Running);

    // A second start is what the user asked for: the program comes to the front.
    start(second);
    ASSERT_TRUE(second.waitForFinished(30000));
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_TRUE(waitFor([&] { return display.activeWindow() == velmora; }, 20000))
        << "a second start did not bring the program to the front";
}

TEST_F(LinkUnderWindowManager, ASecondStartWhileClosingWaitsAndNothingReceivedIsLost)
{
    // Long lines: megabytes wait, while the sanitizer build handles few
    // lines (a busy machine must not stretch the close past the watchdog).
    constexpr int Lines = 1000;
    const QByteArray text(2000, 'w');
    OneClientServer server;
    ASSERT_TRUE(server.listen());
    folder.write(QStringLiteral("servers.ini"), "[ServerList]\nList=1\n[1]\nServerName=127.0.0.1\nPort=" +
                                                    QByteArray::number(server.port()) +
                                                    "\nNickname=closing\nAutoStartup=1\nQuitMessage=bye\n");
    folder.write(QStringLiteral("velmora.ini"), "[Main Settings]\nCheckBeforeClose=1\n[Log Settings]\nChannelLog=1\n");
    start(first);
    ASSERT_TRUE(first.waitForStarted(10000));
    ASSERT_TRUE(server.accept(60000));
    ASSERT_TRUE(server.waitLine("USER ", 20000));
    ASSERT_TRUE(server.send(":srv 001 closing :Welcome\r\n:srv 005 closing CHANTYPES=# NETWORK=Closing :are supported\r\n"
                            ":srv 422 closing :No MOTD\r\n:closing!u@h JOIN #big\r\n"
                            ":srv 366 closing #big :End\r\n:closing!u@h PRIVMSG closing :\x01PING lead\x01\r\n"));
    ASSERT_TRUE(server.waitLine("PING lead", 60000));
    ASSERT_TRUE(QFileInfo::exists(linkSocket()));

    QByteArray flood;
    for (int i = 0; i < Lines; ++i)
        flood += ":m!u@h PRIVMSG #big :" + QByteArray::number(i) + " " + text + "\r\n";
    ASSERT_TRUE(server.send(flood));
    first.terminate();
    QThread::msleep(50);
    start(second);
    ASSERT_TRUE(second.waitForStarted(10000));

    EXPECT_TRUE(server.waitLine("QUIT :bye", 60000));
    ASSERT_TRUE(first.waitForFinished(60000));
    EXPECT_EQ(first.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(first.exitCode(), 0);
    // The second start was not told that a closing program took it: it
    // waited and now runs as the program on these settings files.
    ASSERT_TRUE(waitFor([&] { return second.state() != QProcess::Running || QFileInfo::exists(linkSocket()); }, 30000));
    EXPECT_EQ(second.state(), QProcess::Running) << "the second start ended with " << second.exitCode();

    const QStringList log = ChannelLogLines(folder.path(), QStringLiteral("#big"));
    QStringList said;
    for (const QString &line : log)
        if (line.contains(QLatin1String("<m> ")))
            said << line.mid(line.indexOf(QLatin1String("<m> ")) + 4).section(u' ', 0, 0);
    ASSERT_EQ(said.size(), Lines) << (said.isEmpty() ? std::string() : said.last().toStdString());
    for (int i = 0; i < Lines; ++i)
        ASSERT_EQ(said[i], QString::number(i));

    second.terminate();
    ASSERT_TRUE(second.waitForFinished(30000));
    EXPECT_EQ(second.exitCode(), 0);
}

} // namespace
