// A real Velmora5 under an Xvfb and an openbox the test starts: the splash is
// placed and drawn by the program itself as it shows, while the main window
// is still handed to the window manager.
#include <QDir>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QSet>
#include <gtest/gtest.h>

#include <cstdlib>
#include <utility>
#include <poll.h>
#include <xcb/xcb.h>

#include "auxwindows/SplashPicture.h"
#include "support/PrivateDisplay.h"
#include "support/TempProgramFolder.h"
#include "support/WaitFor.h"

namespace {

// What the root window sees of its children: which were made to bypass the
// window manager, their sizes, which were put into a frame and which mapped.
class RootWatch {
public:
    ~RootWatch()
    {
        if (m_c)
            xcb_disconnect(m_c);
    }
    bool start(const QString &display)
    {
        m_c = xcb_connect(display.toLocal8Bit().constData(), nullptr);
        if (!m_c || xcb_connection_has_error(m_c))
            return false;
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data->root;
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_void_cookie_t c = xcb_change_window_attributes_checked(m_c, m_root, XCB_CW_EVENT_MASK, &mask);
        xcb_generic_error_t *error = xcb_request_check(m_c, c);
        std::free(error);
        return !error;
    }
    // Whether a window manager has said it runs (EWMH's check window).
    bool managerRuns()
    {
        xcb_intern_atom_reply_t *atom = xcb_intern_atom_reply(
            m_c, xcb_intern_atom(m_c, 0, 24, "_NET_SUPPORTING_WM_CHECK"), nullptr);
        if (!atom)
            return false;
        xcb_get_property_reply_t *p = xcb_get_property_reply(
            m_c, xcb_get_property(m_c, 0, m_root, atom->atom, XCB_ATOM_WINDOW, 0, 1), nullptr);
        const bool set = p && xcb_get_property_value_length(p) == 4;
        std::free(atom);
        std::free(p);
        return set;
    }
    void read()
    {
        pollfd fd{xcb_get_file_descriptor(m_c), POLLIN, 0};
        ::poll(&fd, 1, 2);
        while (xcb_generic_event_t *e = xcb_poll_for_event(m_c)) {
            switch (e->response_type & 0x7f) {
            case XCB_CREATE_NOTIFY: {
                const auto *c = reinterpret_cast<xcb_create_notify_event_t *>(e);
                if (c->parent == m_root) {
                    sized(c->window, c->width, c->height);
                    if (c->override_redirect)
                        bypassing.insert(c->window);
                }
                break;
            }
            case XCB_CONFIGURE_NOTIFY: {
                const auto *c = reinterpret_cast<xcb_configure_notify_event_t *>(e);
                sized(c->window, c->width, c->height);
                break;
            }
            case XCB_REPARENT_NOTIFY: {
                const auto *r = reinterpret_cast<xcb_reparent_notify_event_t *>(e);
                if (r->parent != m_root)
                    framed.insert(r->window, r->parent);
                break;
            }
            case XCB_MAP_NOTIFY:
                mapped.insert(reinterpret_cast<xcb_map_notify_event_t *>(e)->window);
                break;
            default:
                break;
            }
            std::free(e);
        }
    }

    // Whether a splash on the screen shows more than one colour in its upper
    // half, above the step line: its picture drawn, not a bare window over
    // the root's background (a step's drawing alone covers only its line).
    void lookAtSplashes()
    {
        for (xcb_window_t w : std::as_const(splashSized)) {
            if (drawn.contains(w) || !mapped.contains(w) || !bypassing.contains(w))
                continue;
            xcb_get_image_reply_t *image = xcb_get_image_reply(
                m_c,
                xcb_get_image(m_c, XCB_IMAGE_FORMAT_Z_PIXMAP, w, 0, 0, SplashPicture::Width,
                              SplashPicture::Height / 2, ~0u),
                nullptr); // fails once the window is gone
            if (!image)
                continue;
            const auto *pixels = reinterpret_cast<const uint32_t *>(xcb_get_image_data(image));
            const int count = xcb_get_image_data_length(image) / 4;
            for (int i = 1; i < count; ++i)
                if ((pixels[i] & 0xffffff) != (pixels[0] & 0xffffff)) {
                    drawn.insert(w);
                    break;
                }
            std::free(image);
        }
    }

    QSet<xcb_window_t> bypassing, mapped, splashSized, drawn;
    QHash<xcb_window_t, xcb_window_t> framed; // a window put into a frame -> the frame

private:
    void sized(xcb_window_t w, int width, int height)
    {
        if (width == SplashPicture::Width && height == SplashPicture::Height)
            splashSized.insert(w);
    }
    xcb_connection_t *m_c = nullptr;
    xcb_window_t m_root = 0;
};

TEST(SplashWindow, TheSplashIsNotHandedToTheWindowManager)
{
    PrivateDisplay xvfb;
    ASSERT_TRUE(xvfb.start());
    RootWatch watch;
    ASSERT_TRUE(watch.start(xvfb.display()));
    QProcess manager;
    manager.setProcessEnvironment(xvfb.environment());
    manager.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
    ASSERT_TRUE(manager.waitForStarted(10000)) << "openbox could not be started (package openbox)";
    EXPECT_TRUE(waitFor([&] { return watch.managerRuns(); }, 30000)) << "openbox did not take the display";

    TempProgramFolder folder;
    ASSERT_TRUE(QFile::copy(QStringLiteral(VELMORA5_PROGRAM), folder.file(QStringLiteral("Velmora5"))));
    folder.write(QStringLiteral("servers.ini"), "[ServerList]\nList=1\n[1]\nServerName=127.0.0.1\nPort=1\n"
                                                "Nickname=x\nAutoStartup=0\n");
    QProcess client;
    client.setProcessEnvironment(xvfb.environment());
    client.setProcessChannelMode(QProcess::MergedChannels);
    client.setWorkingDirectory(QDir::tempPath());
    client.start(folder.file(QStringLiteral("Velmora5")), {});
    ASSERT_TRUE(client.waitForStarted(10000));

    // Done once a window other than the splash has been framed and its frame
    // mapped: the main window, by then on the screen.
    const auto mainWindowUp = [&] {
        watch.read();
        watch.lookAtSplashes();
        for (auto it = watch.framed.cbegin(); it != watch.framed.cend(); ++it)
            if (!watch.splashSized.contains(it.key()) && watch.mapped.contains(it.value()))
                return true;
        return false;
    };
    EXPECT_TRUE(waitFor(mainWindowUp, 60000)) << "no main window was managed: " << client.readAll().constData();

    QSet<xcb_window_t> splashes;
    for (xcb_window_t w : watch.splashSized)
        if (watch.bypassing.contains(w) && watch.mapped.contains(w))
            splashes.insert(w);
    EXPECT_FALSE(splashes.isEmpty()) << "no splash was shown by the program itself";
    // It is drawn as it shows, while the load holds the event loop.
    EXPECT_FALSE((splashes & watch.drawn).isEmpty()) << "the splash was never drawn on the screen";
    for (xcb_window_t w : watch.splashSized)
        EXPECT_FALSE(watch.framed.contains(w)) << "the window manager framed the splash " << w;

    client.terminate();
    if (!client.waitForFinished(20000)) {
        client.kill();
        client.waitForFinished();
    }
    manager.terminate();
    if (!manager.waitForFinished(10000)) {
        manager.kill();
        manager.waitForFinished();
    }
}

} // namespace
