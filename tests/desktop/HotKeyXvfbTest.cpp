// A real Velmora5 under an Xvfb the test starts: Ctrl+Shift+F10 from
// anywhere on the display (the key sent as a synthetic X key event by
// xdotool), a second start that brings it back, and the icon its main window
// gives the desktop.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <xcb/xcb.h>

#include "support/XcbAtom.h"

#include "desktop/LinkServer.h"
#include "support/PrivateDisplay.h"
#include "support/TempProgramFolder.h"
#include "support/WaitFor.h"

namespace {

// What a desktop's tray area does to be found: it owns the display's
// _NET_SYSTEM_TRAY_S0 selection and says so on the root window. Icons that
// ask to be docked are left where they are.
class TrayHost {
public:
    ~TrayHost()
    {
        if (m_c)
            xcb_disconnect(m_c);
    }
    bool start(const QString &display)
    {
        int screenNumber = 0;
        m_c = xcb_connect(display.toLocal8Bit().constData(), &screenNumber);
        if (!m_c || xcb_connection_has_error(m_c))
            return false;
        xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data;
        const xcb_window_t window = xcb_generate_id(m_c);
        xcb_create_window(m_c, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
        const xcb_atom_t selection = atom("_NET_SYSTEM_TRAY_S0");
        xcb_set_selection_owner(m_c, window, selection, XCB_CURRENT_TIME);
        xcb_client_message_event_t manager {};
        manager.response_type = XCB_CLIENT_MESSAGE;
        manager.format = 32;
        manager.window = screen->root;
        manager.type = atom("MANAGER");
        manager.data.data32[0] = XCB_CURRENT_TIME;
        manager.data.data32[1] = selection;
        manager.data.data32[2] = window;
        xcb_send_event(m_c, 0, screen->root, XCB_EVENT_MASK_STRUCTURE_NOTIFY, reinterpret_cast<const char *>(&manager));
        xcb_get_selection_owner_reply_t *owner =
            xcb_get_selection_owner_reply(m_c, xcb_get_selection_owner(m_c, selection), nullptr);
        const bool ours = owner && owner->owner == window;
        std::free(owner);
        return ours;
    }

private:
    xcb_atom_t atom(const char *name) { return InternAtom(m_c, name); }
    xcb_connection_t *m_c = nullptr;
};

class HotKeyUnderXvfb : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
            << "xdotool is missing (Debian package xdotool)";
        ASSERT_TRUE(xvfb.start());

        const QString built = QStringLiteral(VELMORA5_PROGRAM);
        ASSERT_TRUE(QFile::copy(built, folder.file(QStringLiteral("Velmora5"))));
        folder.write(QStringLiteral("servers.ini"), "[ServerList]\nList=1\n[1]\nServerName=127.0.0.1\nPort=1\n"
                                                    "Nickname=x\nAutoStartup=0\n");
    }
    void TearDown() override
    {
        if (client.state() != QProcess::NotRunning) {
            client.terminate();
            if (!client.waitForFinished(10000)) {
                client.kill();
                client.waitForFinished();
            }
        }
    }
    QProcessEnvironment env() const { return xvfb.environment(); }
    bool mainWindowVisible() const { return visibleWindow(QStringLiteral("^Velmora")) != 0; }
    // The first shown window whose title matches the pattern, or 0.
    xcb_window_t visibleWindow(const QString &title) const
    {
        QProcess search;
        search.setProcessEnvironment(env());
        search.start(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                 QStringLiteral("--name"), title});
        search.waitForFinished(5000);
        return xcb_window_t(search.readAllStandardOutput().trimmed().split('\n').value(0).toULong());
    }
    void pressHotKey() const
    {
        QProcess key;
        key.setProcessEnvironment(env());
        key.start(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("ctrl+shift+F10")});
        key.waitForFinished(5000);
    }

    void startClient()
    {
        client.setProcessEnvironment(env());
        client.setProcessChannelMode(QProcess::MergedChannels);
        client.setWorkingDirectory(QDir::tempPath());
        client.start(folder.file(QStringLiteral("Velmora5")), {});
        ASSERT_TRUE(client.waitForStarted(10000));
        // Loaded: the link socket is made in the load, the window shown after it.
        ASSERT_TRUE(waitFor([&] { return QFileInfo::exists(LinkServer::SocketPathFor(folder.path())); }, 60000))
            << client.readAll().constData();
        ASSERT_TRUE(waitFor([&] { return mainWindowVisible(); }, 30000)) << client.readAll().constData();
    }

    PrivateDisplay xvfb;
    QProcess client;
    TempProgramFolder folder;
};

TEST_F(HotKeyUnderXvfb, CtrlShiftF10SendsTheWindowToTheTrayAndBack)
{
    TrayHost tray;
    ASSERT_TRUE(tray.start(xvfb.display()));
    startClient();
    pressHotKey();
    EXPECT_TRUE(waitFor([&] { return !mainWindowVisible(); }, 10000)) << "the hot key did not hide the window";
    pressHotKey();
    EXPECT_TRUE(waitFor([&] { return mainWindowVisible(); }, 10000)) << "the hot key did not bring it back";
    EXPECT_EQ(client.state(), QProcess::Running);
}

// A second start on the same program folder does not open a second program:
// it hands over, and the running one comes back out of the tray.
TEST_F(HotKeyUnderXvfb, ASecondStartBringsTheRunningWindowBack)
{
    TrayHost tray;
    ASSERT_TRUE(tray.start(xvfb.display()));
    startClient();
    pressHotKey();
    ASSERT_TRUE(waitFor([&] { return !mainWindowVisible(); }, 10000)) << "the hot key did not hide the window";
    QProcess second;
    second.setProcessEnvironment(env());
    second.setProcessChannelMode(QProcess::MergedChannels);
    second.setWorkingDirectory(QDir::tempPath());
    second.start(folder.file(QStringLiteral("Velmora5")), {});
    ASSERT_TRUE(second.waitForFinished(30000)) << "the second start did not end";
    EXPECT_EQ(second.exitCode(), 0) << second.readAll().constData();
    EXPECT_TRUE(waitFor([&] { return mainWindowVisible(); }, 10000)) << "the running window did not come back";
    EXPECT_EQ(client.state(), QProcess::Running);
}

// No tray to come back from: the window is never hidden, so it stays within reach.
TEST_F(HotKeyUnderXvfb, WithoutATrayHostTheWindowIsNotHidden)
{
    startClient();
    for (int press = 0; press < 2; ++press) {
        pressHotKey();
        QThread::msleep(500);
        EXPECT_TRUE(mainWindowVisible()) << "press " << press;
    }
    EXPECT_EQ(client.state(), QProcess::Running);
}

// The window maps and draws before it takes the icon: the icon must still come, in
// every size the program has, the pictures whole.
TEST_F(HotKeyUnderXvfb, TheMainWindowGivesTheDesktopTheProgramsIcon)
{
    startClient();
    // The main window by its loaded title: the splash may still be shown.
    xcb_window_t window = 0;
    ASSERT_TRUE(waitFor([&] { return (window = visibleWindow(QStringLiteral("^Velmora Version"))) != 0; }, 30000));
    int screenNumber = 0;
    xcb_connection_t *c = xcb_connect(xvfb.display().toLocal8Bit().constData(), &screenNumber);
    ASSERT_FALSE(xcb_connection_has_error(c));
    const char name[] = "_NET_WM_ICON";
    xcb_intern_atom_reply_t *atom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, sizeof name - 1, name), nullptr);
    ASSERT_NE(atom, nullptr);
    const xcb_atom_t iconAtom = atom->atom;
    std::free(atom);
    QList<quint32> icon;
    const auto readIcon = [&] {
        xcb_get_property_reply_t *reply = xcb_get_property_reply(
            c, xcb_get_property(c, 0, window, iconAtom, XCB_ATOM_CARDINAL, 0, 1 << 20), nullptr);
        icon.clear();
        if (reply) {
            const auto *data = static_cast<const quint32 *>(xcb_get_property_value(reply));
            icon = QList<quint32>(data, data + xcb_get_property_value_length(reply) / 4);
            std::free(reply);
        }
        return !icon.isEmpty();
    };
    EXPECT_TRUE(waitFor(readIcon, 10000)) << "the window has no icon";
    xcb_disconnect(c);
    QList<quint32> sizes;
    for (qsizetype at = 0; at + 2 <= icon.size();) {
        const quint32 width = icon[at], height = icon[at + 1];
        ASSERT_LE(at + 2 + qsizetype(width) * height, icon.size()) << "a picture is cut short";
        EXPECT_EQ(width, height);
        bool opaque = false;
        for (qsizetype i = at + 2; i < at + 2 + qsizetype(width) * height; ++i)
            opaque = opaque || (icon[i] >> 24) == 0xff;
        EXPECT_TRUE(opaque) << width << " pixels: nothing drawn";
        sizes << width;
        at += 2 + qsizetype(width) * height;
    }
    EXPECT_EQ(sizes, (QList<quint32> {16, 32, 64, 128}));
}

} // namespace
