// The start-up benchmark's floor: a bare Qt Widgets main window of the same
// size as Velmora5's first one (menu bar, an MDI area with one maximised
// text window, an input line; with --maximized the main window maximised, as
// Velmora5's is under a window manager), nothing read or written. What it
// costs to start and to rest is what Qt itself costs on this machine.
#include <QApplication>
#include <QLineEdit>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QTextEdit>
#include <QVBoxLayout>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Velmora floor"));
    for (const char *menu : {"&File", "&View", "&Commands", "&Window", "&Help"})
        window.menuBar()->addMenu(QString::fromLatin1(menu))->addAction(QStringLiteral("Item"));
    auto *center = new QWidget;
    auto *layout = new QVBoxLayout(center);
    auto *area = new QMdiArea;
    layout->addWidget(area);
    layout->addWidget(new QLineEdit);
    window.setCentralWidget(center);
    area->addSubWindow(new QTextEdit(QStringLiteral("Console")))->showMaximized();
    window.resize(811, 592);
    // Under a window manager Velmora5's first window maps maximized (its
    // stored state on a fresh profile), so the floor's must be too.
    if (argc > 1 && qstrcmp(argv[1], "--maximized") == 0)
        window.showMaximized();
    else
        window.show();
    return QApplication::exec();
}
