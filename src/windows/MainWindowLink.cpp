#include "windows/MainWindowLink.h"

#include "core/Program.h"

MainWindowLink &MainWindow()
{
    // Stateless, so one shared instance serves every program state.
    static MainWindowLink none;
    MainWindowLink *link = program().MainWindow.get();
    return link ? *link : none;
}
