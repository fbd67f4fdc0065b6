// The first drawing's buffer made ahead: its pages in memory before the
// window draws, and the window then drawing into that same memory.
#include <QBackingStore>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QScreen>
#include <QWidget>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

#include "core/DrawingBuffer.h"
#include "support/CaseAgain.h"
#include "support/PrivateDisplay.h"
#include "support/WaitFor.h"

namespace {

class Filled : public QWidget {
public:
    int paints = 0;

protected:
    void paintEvent(QPaintEvent *) override
    {
        ++paints;
        QPainter(this).fillRect(rect(), QColor(12, 34, 56));
    }
};

// The window's drawing buffer as it is now (looked at inside a drawing, as
// the toolkit asks): a copy that shares its memory.
QImage bufferOf(QWidget &w)
{
    QBackingStore *store = w.backingStore();
    if (!store)
        return {};
    store->beginPaint(QRegion());
    const QPaintDevice *device = store->paintDevice();
    QImage shared;
    if (device && device->devType() == QInternal::Image) {
        const auto *image = static_cast<const QImage *>(device);
        shared = QImage(image->constBits(), image->width(), image->height(), image->bytesPerLine(), image->format());
    }
    store->endPaint();
    return shared;
}

// How many of the image's pages are in memory, and how many it has.
std::pair<size_t, size_t> residentPages(const QImage &image)
{
    const auto page = std::uintptr_t(::sysconf(_SC_PAGESIZE));
    const auto first = reinterpret_cast<std::uintptr_t>(image.constBits());
    const std::uintptr_t start = first & ~(page - 1);
    const size_t length = size_t(first - start) + size_t(image.sizeInBytes());
    std::vector<unsigned char> pages((length + page - 1) / page);
    if (::mincore(reinterpret_cast<void *>(start), length, pages.data()) != 0)
        return {0, pages.size()};
    size_t in = 0;
    for (unsigned char p : pages)
        in += p & 1;
    return {in, pages.size()};
}

} // namespace

TEST(DrawingBuffer, TheComingSizeIsTheScreensForAMaximisedOrFullScreenWindowOnly)
{
    struct Case {
        Qt::WindowState state;
        bool expectScreen, expectAvailable;
    };
    for (const Case c : {Case{Qt::WindowNoState, false, false}, Case{Qt::WindowMaximized, false, true},
                         Case{Qt::WindowFullScreen, true, false}, Case{Qt::WindowMinimized, false, false}}) {
        QWidget w;
        w.setWindowState(c.state);
        const QScreen *screen = w.screen();
        ASSERT_NE(screen, nullptr);
        const QSize coming = ComingWindowSize(&w);
        if (c.expectScreen)
            EXPECT_EQ(coming, screen->geometry().size()) << int(c.state);
        else if (c.expectAvailable)
            EXPECT_EQ(coming, screen->availableGeometry().size()) << int(c.state);
        else
            EXPECT_TRUE(coming.isEmpty()) << int(c.state);
    }
    QWidget parent;
    auto *child = new QWidget(&parent);
    child->setWindowState(Qt::WindowMaximized);
    EXPECT_TRUE(ComingWindowSize(child).isEmpty()) << "a child window has no screen area of its own";
}

// Offscreen nothing is made ahead (no one waits for the drawing), and the
// maximised window draws whole.
TEST(DrawingBuffer, OffscreenNothingIsMadeAheadAndTheWindowDrawsWhole)
{
    Filled w;
    w.setWindowState(Qt::WindowMaximized);
    w.show();
    const QSize coming = ComingWindowSize(&w);
    ASSERT_FALSE(coming.isEmpty());
    EXPECT_FALSE(PrepareDrawingBuffer(&w, coming).joinable());
    ASSERT_TRUE(waitFor([&] { return w.paints > 0; }, 10000));
    const QImage picture = w.screen()->grabWindow(w.winId()).toImage();
    ASSERT_EQ(picture.size(), w.size() * w.devicePixelRatio());
    for (const QPoint p : {QPoint(0, 0), QPoint(w.width() - 1, w.height() - 1), QPoint(w.width() / 2, w.height() / 2)})
        EXPECT_EQ(picture.pixelColor(p), QColor(12, 34, 56)) << p.x() << "," << p.y();
}

// On an X server the toolkit keeps a shared-memory buffer that is large
// enough: the window, placed smaller than the screen as a window manager
// would, draws first into the very memory brought in ahead, whether that was
// made once the window was shown or while its native window waited, unshown,
// for the show (as the main window's load makes it). Run again on a display
// of its own (the test program's platform is offscreen).
TEST(DrawingBuffer, OnAnXServerTheFirstDrawingUsesTheMemoryBroughtInAhead)
{
    static const char OnDisplay[] = "VELMORA_DRAWING_BUFFER_ON_DISPLAY";
    if (qEnvironmentVariableIsEmpty(OnDisplay)) {
        PrivateDisplay xvfb;
        ASSERT_TRUE(xvfb.start());
        QProcessEnvironment env = xvfb.environment();
        env.insert(QString::fromLatin1(OnDisplay), QStringLiteral("1"));
        EXPECT_TRUE(RunThisCaseAgain(env, {}, 60000));
        return;
    }

    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    for (const bool beforeShow : {true, false}) {
        SCOPED_TRACE(beforeShow ? "made before the show" : "made once shown");
        Filled w;
        const QSize screen = w.screen()->availableGeometry().size();
        // A title bar's worth less, as a maximised window gets.
        w.setGeometry(0, 0, screen.width(), screen.height() - 19);
        if (beforeShow)
            (void)w.winId(); // the native window, not shown
        else
            w.show();
        ASSERT_EQ(w.paints, 0);
        std::jthread helper = PrepareDrawingBuffer(&w, screen);
        ASSERT_TRUE(helper.joinable());
        helper.join();
        const QImage ahead = bufferOf(w);
        ASSERT_FALSE(ahead.isNull());
        const auto [in, pages] = residentPages(ahead);
        EXPECT_EQ(in, pages) << "pages of the buffer not brought in";
        const uchar *memory = ahead.constBits();
        if (beforeShow)
            w.show();

        ASSERT_TRUE(waitFor([&] { return w.paints > 0; }, 10000));
        const QImage drawn = bufferOf(w);
        ASSERT_FALSE(drawn.isNull());
        EXPECT_EQ(drawn.size(), w.size() * w.devicePixelRatio());
        EXPECT_EQ(drawn.constBits(), memory) << "the first drawing went into other memory";
        EXPECT_EQ(drawn.pixelColor(w.width() - 1, w.height() - 1), QColor(12, 34, 56));
    }

    // Nothing for no window, a child (it draws into its window's), no size,
    // or the size the buffer has.
    Filled w;
    w.show();
    auto *child = new QWidget(&w);
    EXPECT_FALSE(PrepareDrawingBuffer(nullptr, QSize(100, 100)).joinable());
    EXPECT_FALSE(PrepareDrawingBuffer(child, QSize(100, 100)).joinable());
    EXPECT_FALSE(PrepareDrawingBuffer(&w, QSize()).joinable());
    ASSERT_TRUE(waitFor([&] { return w.paints > 0; }, 10000));
    EXPECT_FALSE(PrepareDrawingBuffer(&w, w.size()).joinable());
}
