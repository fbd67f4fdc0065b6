// The splash's pace against a real X server: the answer to the request sent
// after a drawing is looked for without waiting, also while the server is
// stopped and answers nothing.
#include <QElapsedTimer>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <xcb/xcb.h>

#include "desktop/DisplayPace.h"
#include "support/PrivateDisplay.h"
#include "support/WaitFor.h"
#include "support/TimeBound.h"

namespace {
// Keeps the server stopped for its lifetime.
struct StoppedServer {
    explicit StoppedServer(qint64 pid) : pid(pid) { ::kill(pid_t(pid), SIGSTOP); }
    ~StoppedServer() { ::kill(pid_t(pid), SIGCONT); }
    qint64 pid;
};
} // namespace

TEST(DisplayPace, TheDisplaysAnswerIsLookedForWithoutWaiting)
{
    PrivateDisplay xvfb;
    ASSERT_TRUE(xvfb.start());
    xcb_connection_t *c = xcb_connect(xvfb.display().toLocal8Bit().constData(), nullptr);
    ASSERT_TRUE(c && !xcb_connection_has_error(c));
    {
        XcbDrawingPace pace(c);
        EXPECT_TRUE(pace.Shown()) << "nothing drawn yet";
        pace.Drawn();
        ASSERT_TRUE(waitFor([&] { return pace.Shown(); }, 10000));
        EXPECT_TRUE(pace.Shown()) << "stays answered";

        {
            const StoppedServer stopped(xvfb.pid());
            pace.Drawn();
            QElapsedTimer asking;
            asking.start();
            for (int i = 0; i < 100; ++i)
                EXPECT_FALSE(pace.Shown());
            EXPECT_TRUE(TookLessThan("100 questions to a stopped display", asking.elapsed(), 1, 2000))
                << "a question must not wait for the display";
            // A second drawing before the first was answered: only the last counts.
            pace.Drawn();
            EXPECT_FALSE(pace.Shown());
        }
        ASSERT_TRUE(waitFor([&] { return pace.Shown(); }, 10000));

        // Gone with its question open: the connection stays in step.
        XcbDrawingPace other(c);
        other.Drawn();
    }
    xcb_get_input_focus_reply_t *focus = xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr);
    EXPECT_TRUE(focus);
    std::free(focus);
    EXPECT_FALSE(xcb_connection_has_error(c));
    xcb_disconnect(c);
}
