// The main window's layout driven by the mouse on its real widgets, offscreen:
// the console as it comes up, the input area's height drag, the dock's width
// and split drags, the header drag that moves the dock to the other side and
// the headers' view menus, the nick list's tip, and where FocusInput puts the
// keyboard focus. The sizes the drags leave are read back from the settings
// files the shut-down writes. QTest hands a mouse event to the widget it
// names: a release is sent to the pressed widget, where the implicit grab of
// a real pointer delivers it, with the point wherever the pointer is.
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMouseEvent>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QTest>
#include <QTreeView>
#include <QTreeWidget>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QScreen>
#include <gtest/gtest.h>

#include "connection/server/colServerList.h"
#include "core/IniHelpers.h"
#include "core/Program.h"
#include "core/Services.h"
#include "mainwindow/InputArea.h"
#include "mainwindow/MenuBar.h"
#include "mainwindow/frmMain.h"
#include "mainwindow/frmMainMenus.h"
#include "menus/clsPopupMenu.h"
#include "servers/colServerSetting.h"
#include "MainWindowTestSupport.h"
#include "support/TempProgramFolder.h"
#include "support/WaitFor.h"
#include "windows/ChanBar.h"
#include "windows/NickListModel.h"
#include "support/NickRows.h"
#include "windows/NickListPanel.h"
#include "windows/frmConsole.h"

namespace {

class DockQuietPrompter : public Prompter {
public:
    int MessageBox(const QString &, int, const QString &) override { return Prompter::Yes; }
    std::optional<QString> InputBox(const QString &, const QString &, const QString &) override { return {}; }
};

class MainWindowDockTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        UseFolderForMainWindow(folder, std::make_shared<DockQuietPrompter>());
        Program &p = program();
        p.Settings.SaveWindowPosition = true;
        p.Settings.MultiLineEdit = false;
        folder.write(QStringLiteral("velmora.ini"), "[Main Settings]\nCheckBeforeClose=0\n");
        folder.write(QStringLiteral("servers.ini"),
                     "[ServerList]\nList=1\n[1]\nServerName=irc.one.example\nNickname=alpha\nPort=6660\n");
    }
    void TearDown() override
    {
        program().Settings.MultiLineEdit = false;
        shutDown();
        sharedNickList().Model().Clear();
    }
    // The window at a known size in its normal state.
    void load(const QByteArray &channelIni = "[Window Positions]\nMain=0,0,10500,13500,0\n")
    {
        makeWindow(channelIni);
        window->Load();
        spinEventLoop(30);
        menus = frmMainMenus::Of(*window);
        ASSERT_NE(menus, nullptr);
    }
    // The window made, not yet loaded.
    void makeWindow(const QByteArray &channelIni)
    {
        folder.write(QStringLiteral("channel.ini"), channelIni);
        // A shut-down lets go of these; a test may start the window again.
        Program &p = program();
        if (!p.Connections)
            p.Connections = std::make_shared<colServerList>();
        if (!p.FavoriteServers)
            p.FavoriteServers = std::make_shared<colServerSetting>();
        window = std::make_unique<frmMain>(QStringList{}, MainWindowMenuHooks());
    }
    void shutDown()
    {
        if (window)
            window->QueryUnload(false);
        window.reset();
    }
    QWidget *widget(const char *name) const { return window->findChild<QWidget *>(QLatin1String(name)); }
    QString position(const char *key) const
    {
        return ReadINI(program().ChannelIniPath, QStringLiteral("Window Positions"), QLatin1String(key),
                       QStringLiteral("?"));
    }
    QMdiSubWindow *consoleFrame() const { return qobject_cast<QMdiSubWindow *>(window->Console()->parentWidget()); }
    // The window's own focus child, whether or not the window is active.
    QWidget *focusChild() const { return window->focusWidget(); }

    TempProgramFolder folder;
    std::unique_ptr<frmMain> window;
    frmMainMenus *menus = nullptr;
};

TEST_F(MainWindowDockTest, ConsoleComesUpVisibleInItsStoredState)
{
    struct Case {
        const char *stored; // nullptr: nothing stored
        bool maximised;
        QRect normal; // pixels, when in the normal state
    };
    const Case cases[] = {
        {nullptr, true, {}},
        {"0,0,5000,6000,2", true, {}},
        {"300,150,3000,4500,0", false, QRect(10, 20, 300, 200)},
        // Stored minimised (closed while minimised): it still comes up to be seen.
        {"300,150,3000,4500,1", false, QRect(10, 20, 300, 200)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.stored ? c.stored : "nothing stored");
        QByteArray ini = "[Window Positions]\nMain=0,0,10500,13500,0\n";
        if (c.stored)
            ini += QByteArray("Console=") + c.stored + "\n";
        load(ini);
        QMdiSubWindow *frame = consoleFrame();
        ASSERT_NE(frame, nullptr);
        EXPECT_TRUE(frame->isVisible());
        EXPECT_TRUE(window->Console()->isVisible());
        EXPECT_FALSE(frame->isMinimized());
        EXPECT_EQ(frame->isMaximized(), c.maximised);
        EXPECT_EQ(window->AllWindowsMaxed(), c.maximised);
        EXPECT_EQ(window->MdiArea()->activeSubWindow(), frame);
        if (!c.maximised) {
            EXPECT_EQ(frame->geometry(), c.normal);
        }
        shutDown();
    }
}

// What the window's first show and the state changes after it looked like.
class ShowWatch : public QObject {
public:
    bool shown = false;
    Qt::WindowStates stateAtShow;
    QRect normalAtShow;
    int changesAfterShow = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *e) override
    {
        auto *w = static_cast<QWidget *>(watched);
        if (e->type() == QEvent::Show && !shown) {
            shown = true;
            stateAtShow = w->windowState();
            normalAtShow = w->normalGeometry();
        } else if (e->type() == QEvent::WindowStateChange && shown) {
            ++changesAfterShow;
        }
        return false;
    }
};

// The default's normal place, 811 x 592 pixels at (7, 0), on the test's
// screen: as it is where the screen holds it, else no wider than the screen
// with room for a frame.
QRect defaultNormal()
{
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    if (screen.width() >= 811 + 8)
        return QRect(7, 0, 811, 592);
    return QRect(screen.right() + 1 - 4 - (screen.width() - 8), 0, screen.width() - 8, 592);
}

// The main window comes up once, in its stored state at its stored place,
// and its normal geometry is the stored one: after un-maximising and at the
// shut-down, which keeps the last normal geometry.
TEST_F(MainWindowDockTest, MainWindowComesUpOnceInItsStoredPlaceAndState)
{
    struct Case {
        const char *stored; // nullptr: nothing stored
        bool save;          // SaveWindowPosition
        Qt::WindowStates state;
        QRect normal; // pixels at 15 twips a pixel; empty: the window's first size
        const char *storedAfter;
    };
    const Case cases[] = {
        // (The default's normal place is cut to a screen narrower than it.)
        {nullptr, true, Qt::WindowMaximized, defaultNormal(), "0,105,8880,12165,2"},
        {"1500,300,6000,9000,2", true, Qt::WindowMaximized, QRect(20, 100, 600, 400), "1500,300,6000,9000,2"},
        {"1500,300,6000,9000,0", true, Qt::WindowNoState, QRect(20, 100, 600, 400), "1500,300,6000,9000,0"},
        // Closed in the tray: the last normal place, minimised.
        {"1500,300,6000,9000,1", true, Qt::WindowMinimized, QRect(20, 100, 600, 400), "1500,300,6000,9000,1"},
        // Fields that are not numbers leave what the window has.
        {"x,300,y,9000,2", true, Qt::WindowMaximized, QRect(), "x,300,y,9000,2"},
        {"1500,300,6000,9000,2", false, Qt::WindowNoState, QRect(), "1500,300,6000,9000,2"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.stored ? c.stored : "nothing stored") + (c.save ? "" : ", not saved"));
        program().Settings.SaveWindowPosition = c.save;
        QByteArray ini = "[Window Positions]\n";
        if (c.stored)
            ini += QByteArray("Main=") + c.stored + "\n";
        makeWindow(ini);
        const QSize firstSize = window->size();
        ShowWatch watch;
        window->installEventFilter(&watch);
        window->Load();
        ASSERT_TRUE(watch.shown);
        EXPECT_EQ(watch.stateAtShow, c.state);
        EXPECT_EQ(watch.changesAfterShow, 0);
        EXPECT_EQ(window->windowState() & ~Qt::WindowActive, c.state);
        if (c.normal.isValid()) {
            EXPECT_EQ(watch.normalAtShow, c.normal);
            EXPECT_EQ(window->normalGeometry(), c.normal);
        } else if (c.state == Qt::WindowNoState) {
            EXPECT_EQ(window->size(), firstSize);
        }
        // The dock holds both panels in whatever size the window came up.
        QWidget *dock = widget("picDock");
        ASSERT_NE(dock, nullptr);
        EXPECT_GT(window->SplitTop(), 0);
        EXPECT_LT(window->SplitTop(), dock->height());
        window->removeEventFilter(&watch);
        if (c.state != Qt::WindowNoState && c.normal.isValid()) {
            window->showNormal();
            EXPECT_TRUE(waitFor([&] { return window->geometry() == c.normal; }, 5000))
                << window->x() << "," << window->y() << " " << window->width() << "x" << window->height();
        }
        shutDown();
        if (c.save && c.state != Qt::WindowNoState && c.normal.isValid()) {
            // The normal place it came back to, in twips.
            EXPECT_EQ(position("Main"), QStringLiteral("%1,%2,%3,%4,0")
                                            .arg(c.normal.top() * 15)
                                            .arg(c.normal.left() * 15)
                                            .arg(c.normal.height() * 15)
                                            .arg(c.normal.width() * 15));
        } else {
            EXPECT_EQ(position("Main"), QLatin1String(c.storedAfter));
        }
    }
    program().Settings.SaveWindowPosition = true;
}

TEST_F(MainWindowDockTest, InputAreaHeightDragOnTheSplitterBar)
{
    program().Settings.MultiLineEdit = true;
    load("[Window Positions]\nMain=0,0,10500,13500,0\nInputBoxHeight=1080\n");
    InputArea *area = window->Input();
    QWidget *bar = area->picSplitInput();
    QWidget *center = window->centralWidget();
    ASSERT_TRUE(bar->isVisible());
    ASSERT_EQ(area->height(), 72);
    const auto bottomStays = [&] { return area->geometry().bottom() == center->height() - 1; };
    ASSERT_TRUE(bottomStays());

    // Released 40 pixels above the area (over the MDI area; the release
    // comes to the bar that was pressed): 600 twips taller.
    QTest::mousePress(bar, Qt::LeftButton, {}, QPoint(50, 1));
    EXPECT_TRUE(area->InputResizing());
    QTest::mouseMove(bar, QPoint(50, -20));
    EXPECT_EQ(area->height(), 72); // no feedback while moving
    QTest::mouseRelease(bar, Qt::LeftButton, {}, QPoint(50, -40));
    EXPECT_FALSE(area->InputResizing());
    spinEventLoop(20);
    EXPECT_EQ(area->height(), 112);
    EXPECT_EQ(area->txtInput()->height(), 108); // the area less the 60-twip bar
    EXPECT_EQ(bar->width(), area->width());
    EXPECT_TRUE(bottomStays());

    // Released inside, near the bottom edge: shrinks only to one text line
    // of the area's font + 160 twips, as the box is laid out below the bar.
    const double line = QFontMetrics(area->font()).height() * 15.0;
    QTest::mousePress(bar, Qt::RightButton, {}, QPoint(50, 1)); // any button
    QTest::mouseRelease(bar, Qt::RightButton, {}, QPoint(50, area->height() - 10));
    spinEventLoop(20);
    EXPECT_EQ(area->height(), int(std::lround((line + 160) / 15)));
    EXPECT_GE(area->height() * 15, 380 - 15); // never below the buttons' limit
    EXPECT_TRUE(bottomStays());

    // Released below the bottom edge: a negative height is not applied.
    const int kept = area->height();
    QTest::mousePress(bar, Qt::LeftButton, {}, QPoint(50, 1));
    QTest::mouseRelease(bar, Qt::LeftButton, {}, QPoint(50, kept + 30));
    spinEventLoop(20);
    EXPECT_EQ(area->height(), kept);

    // A drag far above the window stops where the window has no room left;
    // the window itself keeps its size.
    const QSize windowSize = window->size();
    QTest::mousePress(bar, Qt::LeftButton, {}, QPoint(50, 1));
    QTest::mouseRelease(bar, Qt::LeftButton, {}, QPoint(50, -5000));
    spinEventLoop(20);
    EXPECT_EQ(window->size(), windowSize);
    EXPECT_GT(area->height(), 112);
    EXPECT_LT(area->height(), center->height());

    // A release with no drag going on changes nothing.
    const int stored = area->height();
    QTest::mouseRelease(area, Qt::LeftButton, {}, QPoint(50, -40));
    spinEventLoop(20);
    EXPECT_EQ(area->height(), stored);

    // The shut-down stores the height in twips.
    shutDown();
    EXPECT_EQ(position("InputBoxHeight"), QString::number(stored * 15));
}

TEST_F(MainWindowDockTest, SingleLineAreaHasNoBarButItsBareAreaStillDrags)
{
    load();
    InputArea *area = window->Input();
    EXPECT_FALSE(area->picSplitInput()->isVisible());
    const int before = area->height();
    // Between the help button and the box lies bare area.
    QTest::mousePress(area, Qt::LeftButton, {}, QPoint(area->txtEdit()->x() - 1, 1));
    ASSERT_TRUE(area->InputResizing());
    QTest::mouseRelease(area, Qt::LeftButton, {}, QPoint(5, -45));
    spinEventLoop(20);
    EXPECT_EQ(area->height(), before + 45);
    // Single-line: the height is not stored.
    shutDown();
    EXPECT_EQ(position("InputBoxHeight"), "?");
}

TEST_F(MainWindowDockTest, DockWidthAndSplitDragsOnTheRealBars)
{
    load();
    QWidget *dock = widget("picDock");
    QWidget *splitUp = widget("picSplitUp");
    QWidget *split = widget("picSplit");
    QWidget *upper = widget("picUpper");
    QWidget *lower = widget("picLower");
    ASSERT_EQ(window->DockSide(), 4);
    ASSERT_EQ(dock->width(), 233); // 3500 twips
    EXPECT_EQ(splitUp->x(), 0);

    // Right-docked: the bar at the dock's left edge, released 40 pixels left
    // of the dock, over the MDI area (the release comes to the pressed bar).
    QTest::mousePress(splitUp, Qt::LeftButton, {}, QPoint(2, 100));
    QTest::mouseMove(splitUp, QPoint(-20, 100));
    EXPECT_EQ(dock->width(), 233);
    QTest::mouseRelease(splitUp, Qt::LeftButton, {}, QPoint(-40, 100));
    spinEventLoop(30);
    EXPECT_EQ(dock->width(), 273);
    EXPECT_EQ(lower->width(), 270); // laid out again: the panels follow
    EXPECT_EQ(window->lvServers()->width(), int(std::lround((270 * 15 - 4 - 50) / 15.0)));
    // Released 50 pixels inside the dock: 50 narrower.
    QTest::mousePress(splitUp, Qt::LeftButton, {}, QPoint(2, 100));
    QTest::mouseRelease(splitUp, Qt::LeftButton, {}, QPoint(50, 100));
    spinEventLoop(30);
    EXPECT_EQ(dock->width(), 223);

    // Presses on a header, a list or the split bar never start a width drag.
    for (QWidget *w : {static_cast<QWidget *>(window->NickList()->Header()), widget("lblServList"), split}) {
        SCOPED_TRACE(w->objectName().toStdString());
        QTest::mousePress(w, Qt::LeftButton, {}, QPoint(3, 2));
        QTest::mouseRelease(w, Qt::LeftButton, {}, QPoint(100, 2));
        spinEventLoop(20);
        EXPECT_EQ(dock->width(), 223);
        EXPECT_EQ(window->DockSide(), 4);
    }

    // The split bar: stretched over the dock while pressed, kept 31 pixels
    // below the top and above the server buttons, laid out on release.
    const int dockH = dock->height();
    const double lowest = (dockH * 15.0 - 650 - 30 * 15) / 15 - 1;
    QTest::mousePress(split, Qt::LeftButton, {}, QPoint(10, 1));
    EXPECT_EQ(split->x(), 0);
    EXPECT_EQ(split->width(), dock->width());
    QTest::mouseMove(split, QPoint(10, -2000));
    EXPECT_EQ(split->y(), 31);
    QTest::mouseMove(split, QPoint(10, 3000));
    EXPECT_EQ(split->y(), int(lowest));
    QTest::mouseMove(split, QPoint(10, 120 - split->y()));
    EXPECT_EQ(split->y(), 120);
    QTest::mouseRelease(split, Qt::LeftButton, {}, QPoint(10, 0));
    spinEventLoop(20);
    EXPECT_EQ(window->SplitTop(), 120);
    EXPECT_EQ(upper->height(), 120);
    EXPECT_EQ(lower->y(), 124);
    EXPECT_EQ(split->x(), 4); // back beside the vertical bar
    // Pressed and released without a move: the split stays.
    QTest::mousePress(split, Qt::LeftButton, {}, QPoint(10, 1));
    QTest::mouseRelease(split, Qt::LeftButton, {}, QPoint(10, 1));
    spinEventLoop(20);
    EXPECT_EQ(window->SplitTop(), 120);

    // A taller window: the server panel keeps its height.
    const int lowerHeight = lower->height();
    window->resize(window->width(), window->height() + 60);
    spinEventLoop(30);
    EXPECT_EQ(lower->height(), lowerHeight);
    EXPECT_EQ(window->SplitTop(), 180);

    shutDown();
    EXPECT_EQ(position("DockWindowWidth"), "3345");
    EXPECT_EQ(position("DockWindowSplit"), "180");
}

TEST_F(MainWindowDockTest, LeftDockedWidthFollowsThePointer)
{
    folder.write(QStringLiteral("velmora.ini"), "[Main Settings]\nCheckBeforeClose=0\n[View Settings]\nNickDockSide=3\n");
    load();
    QWidget *dock = widget("picDock");
    QWidget *splitUp = widget("picSplitUp");
    ASSERT_EQ(window->DockSide(), 3);
    EXPECT_EQ(dock->x(), 0);
    EXPECT_EQ(splitUp->x(), dock->width() - splitUp->width()); // at the inner (right) edge
    QTest::mousePress(splitUp, Qt::LeftButton, {}, QPoint(1, 50));
    QTest::mouseRelease(splitUp, Qt::LeftButton, {}, QPoint(200 - splitUp->x(), 50));
    spinEventLoop(30);
    EXPECT_EQ(dock->width(), 200);
    EXPECT_EQ(splitUp->x(), 196);
    // Dragged past the window's far edge: the MDI area keeps a strip and the
    // window keeps its size.
    const QSize size = window->size();
    QTest::mousePress(splitUp, Qt::LeftButton, {}, QPoint(1, 50));
    QTest::mouseRelease(splitUp, Qt::LeftButton, {}, QPoint(5000, 50));
    spinEventLoop(30);
    EXPECT_EQ(window->size(), size);
    EXPECT_GT(window->MdiArea()->width(), 0);
}

TEST_F(MainWindowDockTest, HeaderDragMovesTheDockToTheOtherSide)
{
    load();
    QWidget *dock = widget("picDock");
    QWidget *serverHeader = widget("lblServList");
    QLabel *nickHeader = window->NickList()->Header();
    QAction *left = menus->Bar()->Item(QStringLiteral("mnuDockNLLeft"));
    QAction *right = menus->Bar()->Item(QStringLiteral("mnuDockNLRight"));
    ASSERT_TRUE(right->isChecked());
    const int width = dock->width();

    // Right-docked: moves once dock left + X is below 1000 twips.
    const int dockLeft = dock->mapTo(window.get(), QPoint(0, 0)).x();
    QTest::mousePress(serverHeader, Qt::LeftButton, {}, QPoint(10, 5));
    EXPECT_TRUE(window->HeaderDragging());
    QTest::mouseMove(serverHeader, QPoint(-dockLeft + 70, 5)); // 1050 twips from the edge
    spinEventLoop(20);
    EXPECT_EQ(window->DockSide(), 4);
    QTest::mouseMove(serverHeader, QPoint(-dockLeft + 60, 5)); // 900 twips
    spinEventLoop(30);
    EXPECT_EQ(window->DockSide(), 3);
    EXPECT_FALSE(window->HeaderDragging());
    EXPECT_TRUE(left->isChecked());
    EXPECT_FALSE(right->isChecked());
    EXPECT_EQ(dock->x(), 0);
    EXPECT_EQ(dock->width(), width);
    EXPECT_EQ(widget("picSplitUp")->x(), width - 4);
    // Moving on without a new press does nothing.
    QTest::mouseMove(serverHeader, QPoint(window->width() - 5, 5));
    spinEventLoop(20);
    EXPECT_EQ(window->DockSide(), 3);
    QTest::mouseRelease(serverHeader, Qt::LeftButton, {}, QPoint(window->width() - 5, 5));

    // Left-docked with the window bar on the right: the bar's width counts.
    window->setChanBarSide(4);
    window->SizeControls(window->SplitTop());
    spinEventLoop(30);
    const int bar = window->WindowBar()->width();
    ASSERT_GT(bar, 0);
    const int far = window->width() - bar;
    QTest::mousePress(nickHeader, Qt::LeftButton, {}, QPoint(10, 5));
    QTest::mouseMove(nickHeader, QPoint(far - 70, 5));
    spinEventLoop(20);
    EXPECT_EQ(window->DockSide(), 3);
    QTest::mouseMove(nickHeader, QPoint(far - 60, 5));
    spinEventLoop(30);
    EXPECT_EQ(window->DockSide(), 4);
    EXPECT_TRUE(right->isChecked());
    EXPECT_FALSE(left->isChecked());
    QTest::mouseRelease(nickHeader, Qt::LeftButton, {}, QPoint(far - 60, 5));
    EXPECT_FALSE(window->HeaderDragging());
    EXPECT_EQ(dock->geometry().right() + 1, window->WindowBar()->x());

    // The side is stored at shut-down.
    window->setDockSide(3);
    shutDown();
    EXPECT_EQ(ReadINI(program().MainIniPath, QStringLiteral("View Settings"), QStringLiteral("NickDockSide")), "3");
}

TEST_F(MainWindowDockTest, RightReleaseOnAHeaderShowsThePanelsViewMenu)
{
    load();
    QMenuBar *bar = menus->Bar()->Bar();
    struct Case {
        QWidget *target;
        QPoint at;
        const char *menu;
    };
    const Case cases[] = {
        {window->NickList()->Header(), QPoint(20, 5), "mnuNL"},
        {widget("lblServList"), QPoint(20, 5), "mnuSL"},
        // A skinned panel paints its header bar where the hidden label sits.
        {widget("picLower"), QPoint(20, 3), "mnuSL"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.menu);
        auto *menu = bar->findChild<QMenu *>(QLatin1String(c.menu));
        ASSERT_NE(menu, nullptr);
        if (c.target == widget("picLower"))
            widget("lblServList")->hide();
        QTest::mousePress(c.target, Qt::RightButton, {}, c.at);
        QTest::mouseRelease(c.target, Qt::RightButton, {}, c.at);
        spinEventLoop(20);
        EXPECT_TRUE(menu->isVisible());
        EXPECT_FALSE(window->HeaderDragging());
        menu->hide();
    }
    // Below the header bar a panel's release shows nothing (sent to the
    // panel itself: the list lies there).
    auto *sl = bar->findChild<QMenu *>(QStringLiteral("mnuSL"));
    QWidget *lower = widget("picLower");
    const QPointF below(20, widget("lblServList")->height() + 8);
    QMouseEvent release(QEvent::MouseButtonRelease, below, lower->mapToGlobal(below), Qt::RightButton, Qt::NoButton,
                        Qt::NoModifier);
    QCoreApplication::sendEvent(lower, &release);
    spinEventLoop(20);
    EXPECT_FALSE(sl->isVisible());
}

TEST_F(MainWindowDockTest, NickListTipIsTheNickAndItsAddress)
{
    load();
    NickListModel &model = sharedNickList().Model();
    model.Clear();
    NickListTable *list = window->NickList()->List();
    // Empty list: no tip.
    QTest::mouseMove(list->viewport(), QPoint(10, 5));
    EXPECT_EQ(list->toolTip(), QString());
    // Sorted by status: the row text holds the prefix, the tip the nick.
    AddNickRow(model, QStringLiteral("alice"), QStringLiteral("@ alice"), QStringLiteral("al@host.example"));
    AddNickRow(model, QStringLiteral("bob"), QStringLiteral("bob"));
    spinEventLoop(20);
    const QRect first = list->visualRect(model.index(model.RowOf(QStringLiteral("alice")), 0));
    const QRect second = list->visualRect(model.index(model.RowOf(QStringLiteral("bob")), 0));
    ASSERT_FALSE(first.isEmpty());
    QTest::mouseMove(list->viewport(), first.center());
    EXPECT_EQ(list->toolTip(), "alice!al@host.example");
    QTest::mouseMove(list->viewport(), second.center());
    EXPECT_EQ(list->toolTip(), "bob");
    QTest::mouseMove(list->viewport(), QPoint(5, list->viewport()->height() - 2));
    EXPECT_EQ(list->toolTip(), QString());
}

// Every column of the favourite list shows its whole text, also a port of
// five digits, after the start and after a bigger font.
TEST_F(MainWindowDockTest, FavouriteColumnsFitTheirText)
{
    folder.write(QStringLiteral("servers.ini"), "[ServerList]\nList=2\n[1]\nServerName=127.0.0.1\nNickname=alpha\n"
                                                "Port=34001\n[2]\nServerName=irc.a-long-network-name.example\n"
                                                "Nickname=b\nPort=34002\n");
    load();
    QTreeWidget *servers = window->lvServers();
    ASSERT_EQ(servers->topLevelItemCount(), 2);
    const auto check = [servers](const char *when) {
        SCOPED_TRACE(when);
        const QFontMetrics metrics(servers->font());
        for (int row = 0; row < 2; ++row) {
            for (int column = 0; column < 3; ++column) {
                const QString text = servers->topLevelItem(row)->text(column);
                const QRect cell = servers->visualItemRect(servers->topLevelItem(row));
                EXPECT_GE(servers->columnWidth(column), metrics.horizontalAdvance(text))
                    << text.toStdString() << " in a row " << cell.height() << " high";
            }
        }
    };
    check("at the start");
    program().Fonts.ServerListFontName = QFontDatabase::families().value(0);
    program().Fonts.ServerListFontSize = 20;
    window->ApplyColorsAndFonts();
    check("after a bigger font");
}

TEST_F(MainWindowDockTest, FocusInputRules)
{
    program().Settings.MultiLineEdit = true;
    load();
    InputArea *area = window->Input();
    QPlainTextEdit *box = area->txtInput();
    QTreeWidget *servers = window->lvServers();

    // Forced: the multi-line box gets a fresh line unless empty or already
    // ending in one.
    struct Forced {
        const char *text;
        const char *after;
    };
    const Forced forced[] = {{"", ""}, {"hello", "hello\n"}, {"hello\n", "hello\n"}, {"a\nb", "a\nb\n"}};
    for (const Forced &f : forced) {
        SCOPED_TRACE(f.text);
        box->setPlainText(QLatin1String(f.text));
        box->moveCursor(QTextCursor::Start);
        servers->setFocus();
        window->FocusInput(QStringLiteral("test"), true);
        EXPECT_EQ(focusChild(), box);
        EXPECT_EQ(box->toPlainText(), QLatin1String(f.after));
        EXPECT_EQ(box->textCursor().position(), box->toPlainText().size());
    }
    // Not forced: focus only, the caret and the text stay.
    box->setPlainText(QStringLiteral("hello"));
    box->moveCursor(QTextCursor::Start);
    servers->setFocus();
    window->FocusInput(QStringLiteral("test"), false);
    EXPECT_EQ(focusChild(), box);
    EXPECT_EQ(box->toPlainText(), "hello");
    EXPECT_EQ(box->textCursor().position(), 0);

    // The single-line box: the caret to the end, the text never changes.
    program().Settings.MultiLineEdit = false;
    window->ChooseEditorType();
    QLineEdit *edit = area->txtEdit();
    edit->setText(QStringLiteral("typed"));
    edit->setCursorPosition(1);
    servers->setFocus();
    window->FocusInput(QStringLiteral("test"), true);
    EXPECT_EQ(focusChild(), edit);
    EXPECT_EQ(edit->text(), "typed");
    EXPECT_EQ(edit->cursorPosition(), 5);

    // A window that keeps the focus, on its own or in the MDI area, even when
    // it is not the active one; any other window does not.
    struct Keeper {
        const char *name;
        bool mdiChild;
        bool keeps;
    };
    const Keeper keepers[] = {
        {"frmSettings", false, true}, {"frmBuddyList", true, true}, {"frmServerEdit", false, true},
        {"frmAliases", true, true},   {"frmAbout", false, false},   {"frmChannel", true, false},
    };
    for (const Keeper &k : keepers) {
        SCOPED_TRACE(k.name);
        QPointer<QWidget> other;
        if (k.mdiChild) {
            auto *child = new QWidget;
            child->setObjectName(QLatin1String(k.name));
            QMdiSubWindow *sub = window->MdiArea()->addSubWindow(child);
            sub->show();
            window->MdiArea()->setActiveSubWindow(consoleFrame());
            other = sub;
        } else {
            auto *dialog = new QDialog;
            dialog->setObjectName(QLatin1String(k.name));
            dialog->show();
            other = dialog;
        }
        servers->setFocus();
        window->FocusInput(QStringLiteral("test"), false);
        EXPECT_EQ(focusChild() == edit, !k.keeps);
        delete other;
    }

    // Minimised: nothing.
    servers->setFocus();
    window->showMinimized();
    spinEventLoop(20);
    window->FocusInput(QStringLiteral("test"), false);
    EXPECT_EQ(focusChild(), servers);
    window->showNormal();
    spinEventLoop(20);
}

} // namespace
