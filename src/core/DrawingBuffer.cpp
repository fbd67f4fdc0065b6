#include "core/DrawingBuffer.h"

#include <QBackingStore>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QWidget>
#include <cstdint>
#include <sys/mman.h>
#include <unistd.h>

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23 // Linux 5.14
#endif

std::jthread PrepareDrawingBuffer(QWidget *window, QSize size)
{
    // The X server's buffer is one block of shared memory, kept while it is
    // large enough; a Wayland window's are several, handed back and forth and
    // made only for a drawing; offscreen, no one waits for the drawing.
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return {};
    QBackingStore *store = window && window->isWindow() ? window->backingStore() : nullptr;
    if (!store || size.isEmpty() || store->size() == size)
        return {};
    store->resize(size);
    std::uintptr_t first = 0;
    qsizetype bytes = 0;
    // The buffer is only to be looked at inside a drawing.
    store->beginPaint(QRegion());
    if (const QPaintDevice *device = store->paintDevice(); device && device->devType() == QInternal::Image) {
        // constBits(): bits() would detach the image from the buffer it shows.
        const auto *image = static_cast<const QImage *>(device);
        first = reinterpret_cast<std::uintptr_t>(image->constBits());
        bytes = image->sizeInBytes();
    }
    store->endPaint();
    const long page = ::sysconf(_SC_PAGESIZE);
    if (!first || bytes <= 0 || page <= 0)
        return {};
    const std::uintptr_t start = first & ~std::uintptr_t(page - 1);
    const std::size_t length = std::size_t(first - start) + std::size_t(bytes);
    // Brings the pages in as a write would, without writing: the buffer's
    // contents stay the drawing thread's alone. The toolkit may give the
    // memory back meanwhile; the call then fails and does no harm.
    return std::jthread([start, length] { ::madvise(reinterpret_cast<void *>(start), length, MADV_POPULATE_WRITE); });
}

QSize ComingWindowSize(const QWidget *window)
{
    const QScreen *screen = window ? window->screen() : nullptr;
    if (!screen || !window->isWindow())
        return {};
    if (window->isFullScreen())
        return screen->geometry().size();
    if (window->isMaximized())
        return screen->availableGeometry().size();
    return {};
}
