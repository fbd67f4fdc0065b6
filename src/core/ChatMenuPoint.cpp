#include "core/ChatMenuPoint.h"

#include <QMainWindow>
#include <QMenuBar>
#include <QWidget>
#include <cmath>

QPoint ChatMenuPoint(const QWidget *view, const QPoint &cursor)
{
    const QWidget *main = view ? view->window() : nullptr;
    if (!main)
        return cursor;
    const double twipsPerPixelY = 1440.0 / std::max(1, main->logicalDpiY());
    const int up = int(std::lround(630.0 / twipsPerPixelY));
    QPoint client = main->mapToGlobal(QPoint(0, 0));
    // The client area starts below the menu bar, which a Qt main window holds
    // inside itself (a menu bar the desktop shows elsewhere takes no room).
    if (const auto *window = qobject_cast<const QMainWindow *>(main))
        if (const QWidget *bar = window->menuWidget(); bar && bar->isVisible()) {
            const auto *menuBar = qobject_cast<const QMenuBar *>(bar);
            if (!menuBar || !menuBar->isNativeMenuBar())
                client.ry() += bar->height();
        }
    return client + (cursor - main->frameGeometry().topLeft()) - QPoint(0, up);
}
