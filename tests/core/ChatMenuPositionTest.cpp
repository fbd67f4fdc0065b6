// Where the chat view's Copy menu opens: 630 twips above the pointer's place
// relative to the main window's outer corner, in the client area below the
// main window's menu bar.

#include <QContextMenuEvent>
#include <QCursor>
#include <QMainWindow>
#include <QMenuBar>
#include <QTest>
#include <gtest/gtest.h>

#include "core/AddText.h"
#include "core/ChatServices.h"
#include "core/ChatView.h"
#include "support/TempProgramFolder.h"

// The window is shown with a File menu, so its menu bar has a height and the client area starts
// below it. A context menu event is sent to the viewport, and the hook records where the menu
// would open.
TEST(ChatMenuPosition, CopyMenuOpens630TwipsAboveThePointersPlaceInTheClientArea)
{
    TempProgramFolder pf;
    QMainWindow main;
    main.menuBar()->addMenu(QStringLiteral("&File"));
    auto *view = new ChatView(ChatViewRole::Channel);
    main.setCentralWidget(view);
    main.setGeometry(100, 80, 500, 300);
    main.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
    AddTextToRTB(view, QStringLiteral("some text to copy"), 1, false);
    view->selectAll();

    QList<QPoint> shownAt;
    chatServices().ShowPopupMenu = [&](const QStringList &items, const QPoint &at) {
        EXPECT_EQ(items, (QStringList{QStringLiteral("-Clipboard"), QStringLiteral("Copy")}));
        shownAt << at;
        return 0;
    };
    const QPoint pointer = view->viewport()->mapToGlobal(QPoint(40, 30));
    QCursor::setPos(pointer);
    // Reading the position back ends the test here if the platform did not move the pointer.
    ASSERT_EQ(QCursor::pos(), pointer);
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(40, 30), pointer);
    QCoreApplication::sendEvent(view->viewport(), &event);
    ASSERT_EQ(shownAt.size(), 1);
    // An inch is 1440 twips: at 96 dpi, 630 * 96 / 1440 gives 42 pixels.
    const int up = qRound(630.0 * main.logicalDpiY() / 1440.0);
    const QPoint corner = main.frameGeometry().topLeft();
    const QPoint client = main.mapToGlobal(QPoint(0, main.menuBar()->height()));
    // The offset is measured from the frame's outer corner but added to the client area's origin.
    EXPECT_EQ(shownAt.first(), client + (pointer - corner) - QPoint(0, up));
}
