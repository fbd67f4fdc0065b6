// Ctrl+Shift+F10 from anywhere on the X display: a real Velmora5 under an
// Xvfb the test starts, the key sent as a synthetic X key event by xdotool.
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
    xcb_atom_t atom(const char *name)
    {
        xcb_intern_atom_reply_t *reply =
            xcb_intern_atom_reply(m_c, xcb_intern_atom(m_c, 0, uint16_t(std::strlen(name)), name), nullptr);
        const xcb_atom_t a = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return a;
    }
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
    bool mainWindowVisible() const
    {
        QProcess search;
        search.setProcessEnvironment(env());
        search.start(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                 QStringLiteral("--name"), QStringLiteral("^Velmora")});
        search.waitForFinished(5000);
        return !search.readAllStandardOutput().trimmed().isEmpty();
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

} // namespace
