#include "windows/MainWindowLink.h"

#include <QWidget>

#include "core/Program.h"
#include "windows/NickListModel.h"
#include "windows/NickListPanel.h"

namespace {

class NoMainWindow : public MainWindowLink {
public:
    // The favourite rows that show a connection's state are the main
    // window's: without it no row exists to mark.
    void ConnectionStateChanged(int) override {}
};

} // namespace

MainWindowLink &MainWindow()
{
    // Stateless, so one shared instance serves every program state.
    static NoMainWindow none;
    MainWindowLink *link = program().MainWindow.get();
    return link ? *link : none;
}

void MainWindowLink::MessageArrived(bool, bool)
{
    // Without a main window there is no tray icon to mark; the main window's
    // own link counts what waits.
}

void MainWindowLink::SetNickListHeader(const QString &text)
{
    sharedNickList().setCaption(text);
}

void MainWindowLink::ClearNickList()
{
    sharedNickList().Model().Clear();
}

void MainWindowLink::RepaintNickPanel()
{
    sharedNickList().Repaint();
}

void MainWindowLink::ShowChild(QWidget *window, bool background)
{
    if (background)
        window->setAttribute(Qt::WA_ShowWithoutActivating);
    window->show();
}
