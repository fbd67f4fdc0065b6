// The start-up benchmark's floor: a bare Qt Widgets main window of the same
// size as Velmora5's first one (menu bar, an MDI area with one maximised
// text window, an input line; with --maximized the main window maximised, as
// Velmora5's is under a window manager), nothing read or written. What it
// costs to start and to rest is what Qt itself costs on this machine.
//
// With --full it builds Velmora5's first window from stock widgets instead:
// a splash drawn before the window is built, the menu bar's eight menus, a
// tool bar of 15 pictures, the window bar, the MDI area with its console,
// the dock with the nick list, the favourite servers and their eight
// buttons, and the input row. Beside the bare floor it tells what Qt costs
// for that layout and what is the program's own.
#include <QApplication>
#include <QElapsedTimer>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStandardItemModel>
#include <QTableView>
#include <QTextEdit>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <memory>

namespace {

// Velmora5's splash: placed by the program, a picture and a bold step line.
class Splash : public QWidget {
public:
    Splash()
        : QWidget(nullptr, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                               Qt::X11BypassWindowManagerHint)
        , m_picture(430, 300, QImage::Format_RGB32)
    {
        setFixedSize(m_picture.size());
        m_picture.fill(QColor(230, 235, 250));
        auto *status = new QLabel(QStringLiteral("Loading Velmora..."), this);
        QFont bold = font();
        bold.setPointSize(9);
        bold.setBold(true);
        status->setFont(bold);
        status->setGeometry(8, 280, 414, 18);
    }

    // Shown and drawn before anything else is built, as the load holds the
    // event loop after it.
    void ShowDrawn()
    {
        move(QGuiApplication::primaryScreen()->geometry().center() - rect().center());
        show();
        QElapsedTimer waited;
        waited.start();
        while (!m_drawn && waited.elapsed() < 200)
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents | QEventLoop::WaitForMoreEvents);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        m_drawn = true;
        QPainter(this).drawImage(0, 0, m_picture);
    }

private:
    QImage m_picture;
    bool m_drawn = false;
};

QIcon picture(int hue, int size)
{
    QPixmap pixmap(size, size);
    pixmap.fill(QColor::fromHsv(hue % 360, 200, 200));
    return QIcon(pixmap);
}

QWidget *fullCentre(QMdiArea *area)
{
    auto *centre = new QWidget;
    auto *rows = new QVBoxLayout(centre);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);

    auto *windowBar = new QWidget;
    windowBar->setFixedHeight(24);
    windowBar->setAutoFillBackground(true);
    auto *tabs = new QHBoxLayout(windowBar);
    tabs->setContentsMargins(0, 0, 0, 0);
    auto *console = new QToolButton;
    console->setText(QStringLiteral("Console"));
    tabs->addWidget(console);
    tabs->addStretch();
    rows->addWidget(windowBar);

    auto *middle = new QHBoxLayout;
    middle->addWidget(area, 1);
    auto *dock = new QWidget;
    dock->setFixedWidth(220);
    auto *panel = new QVBoxLayout(dock);
    panel->setContentsMargins(0, 0, 0, 0);
    panel->addWidget(new QLabel(QStringLiteral("Console")));
    auto *nicks = new QTableView;
    auto *nickColumns = new QStandardItemModel(0, 2, nicks);
    nickColumns->setHorizontalHeaderLabels({QStringLiteral("Nickname"), QStringLiteral("Host")});
    nicks->setModel(nickColumns);
    nicks->verticalHeader()->hide();
    panel->addWidget(nicks, 3);
    auto *serversTitle = new QLabel(QStringLiteral("Favorite Server List"));
    serversTitle->setAlignment(Qt::AlignCenter);
    panel->addWidget(serversTitle);
    auto *servers = new QTreeWidget;
    servers->setHeaderLabels({QStringLiteral("Nickname"), QStringLiteral("Server Name"), QStringLiteral("Port")});
    servers->setRootIsDecorated(false);
    panel->addWidget(servers, 2);
    auto *buttons = new QGridLayout;
    int placed = 0;
    for (const char *caption : {"Connect", "Edit", "Add", "Up", "Disconnect", "NickName", "Delete", "Dn"}) {
        buttons->addWidget(new QPushButton(QString::fromLatin1(caption)), placed / 4, placed % 4);
        ++placed;
    }
    panel->addLayout(buttons);
    middle->addWidget(dock);
    rows->addLayout(middle, 1);

    auto *input = new QHBoxLayout;
    for (int i = 0; i < 3; ++i) {
        auto *button = new QToolButton;
        button->setIcon(picture(200 + 40 * i, 16));
        button->setIconSize(QSize(16, 16));
        input->addWidget(button);
    }
    input->addWidget(new QLineEdit, 1);
    rows->addLayout(input);
    return centre;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    bool maximized = false, full = false;
    for (int i = 1; i < argc; ++i) {
        maximized = maximized || qstrcmp(argv[i], "--maximized") == 0;
        full = full || qstrcmp(argv[i], "--full") == 0;
    }
    std::unique_ptr<Splash> splash;
    if (full) {
        splash = std::make_unique<Splash>();
        splash->ShowDrawn();
    }
    QMainWindow window;
    window.setWindowTitle(full ? QStringLiteral("Velmora floor (full)") : QStringLiteral("Velmora floor"));
    const auto menus = full ? QStringList{QStringLiteral("&Main"), QStringLiteral("&Options"), QStringLiteral("&DCC"),
                                          QStringLiteral("&Server List"), QStringLiteral("&View"),
                                          QStringLiteral("S&kins"), QStringLiteral("&Window"), QStringLiteral("&Help")}
                            : QStringList{QStringLiteral("&File"), QStringLiteral("&View"),
                                          QStringLiteral("&Commands"), QStringLiteral("&Window"),
                                          QStringLiteral("&Help")};
    for (const QString &menu : menus)
        window.menuBar()->addMenu(menu)->addAction(QStringLiteral("Item"));
    auto *area = new QMdiArea;
    if (full) {
        auto *tools = new QToolBar(QStringLiteral("Toolbar"), &window);
        tools->setMovable(false);
        tools->setIconSize(QSize(32, 32));
        for (int i = 0; i < 15; ++i)
            tools->addAction(picture(24 * i, 32), QString())->setToolTip(QStringLiteral("Button"));
        window.addToolBar(Qt::TopToolBarArea, tools);
        window.setCentralWidget(fullCentre(area));
        auto *console = new QPlainTextEdit(QStringLiteral("Console"));
        console->setReadOnly(true);
        area->addSubWindow(console)->showMaximized();
    } else {
        auto *center = new QWidget;
        auto *layout = new QVBoxLayout(center);
        layout->addWidget(area);
        layout->addWidget(new QLineEdit);
        window.setCentralWidget(center);
        area->addSubWindow(new QTextEdit(QStringLiteral("Console")))->showMaximized();
    }
    window.resize(811, 592);
    // Under a window manager Velmora5's first window maps maximized (its
    // stored state on a fresh profile), so the floor's must be too.
    if (maximized)
        window.showMaximized();
    else
        window.show();
    // Velmora5's splash goes once the main window is up.
    if (splash)
        QTimer::singleShot(0, splash.get(), [&splash] { splash->hide(); });
    return QApplication::exec();
}
