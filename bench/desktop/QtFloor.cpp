// The start-up benchmark's floor: a bare Qt Widgets main window of the same
// size as Velmora5's first one (menu bar, an MDI area with one maximised
// text window, an input line), nothing read or written. What it costs to
// start and to rest is what Qt itself costs on this machine.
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
    window.show();
    return QApplication::exec();
}
