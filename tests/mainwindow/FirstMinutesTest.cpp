// What a new user meets in the first minutes, with the program as it starts
// for real (the loader, then the main window with its menus) on one program
// folder, against a real ngircd and a second user on a raw socket: the
// console fills its frame on the second start and after the Window menu's
// arrangements, stored places from another screen come inside, the dock's
// panels survive a restart, the keyboard stays in the input box, and the
// nick list pane follows the channel that is active.
//
// On a failure the drawn main window is kept as a PNG in the test's output
// folder (first-minutes/ under the working folder).
#include <QApplication>
#include <QDir>
#include <QFontDatabase>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QScreen>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QTreeWidget>
#include <algorithm>
#include <gtest/gtest.h>

#include "auxwindows/frmBalloon.h"
#include "auxwindows/frmHelpPage.h"
#include "connection/server/clsServer.h"
#include "connection/server/colServerList.h"
#include "core/ChatView.h"
#include "core/IniHelpers.h"
#include "core/Loader.h"
#include "core/OpenWindows.h"
#include "core/Program.h"
#include "MainWindowTestSupport.h"
#include "core/Services.h"
#include "mainwindow/InputArea.h"
#include "mainwindow/MenuBar.h"
#include "mainwindow/frmMain.h"
#include "mainwindow/frmMainMenus.h"
#include "servers/colServerSetting.h"
#include "support/IrcServerFixture.h"
#include "support/RawIrcClient.h"
#include "support/ScriptedPeer.h"
#include "support/TempProgramFolder.h"
#include "support/WaitFor.h"
#include "windows/NickListModel.h"
#include "windows/NickListPanel.h"
#include "windows/frmChannel.h"
#include "windows/frmConsole.h"
#include "windows/frmQuery.h"

namespace {

QString outputFolder()
{
    const QString dir = QDir::currentPath() + QStringLiteral("/first-minutes/");
    QDir().mkpath(dir);
    return dir;
}

QString testName()
{
    const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
    return QString::fromLatin1(info->test_suite_name()) + QLatin1Char('.') + QString::fromLatin1(info->name());
}

class FirstMinutesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder.write(QStringLiteral("velmora.ini"),
                     "[Main Settings]\nCheckBeforeClose=0\nDefaultNickName=newbie\nDefaultFullName=New User\n");
        // One favourite (not connected at start) keeps the wizard away.
        folder.write(QStringLiteral("servers.ini"),
                     "[ServerList]\nList=1\n[1]\nServerName=irc.elsewhere.example\nNickname=newbie\nPort=6667\n");
    }
    void TearDown() override { stop(); }

    void start()
    {
        resetProgram();
        LoaderHooks hooks;
        hooks.programFolder = folder.path();
        hooks.registerIrcProtocol = [] {};
        hooks.mailBeepSound = [] { return QString(); };
        hooks.startProgram = [](const QString &, const QStringList &, const QString &) { return false; };
        hooks.createConnections = [] { return std::make_shared<colServerList>(); };
        hooks.createFavoriteServers = [] { return std::make_shared<colServerSetting>(); };
        ASSERT_EQ(Main({}, hooks), StartResult::Continue);
        program().Prompts = prompts;
        window = std::make_unique<frmMain>(QStringList{}, MainWindowMenuHooks());
        window->Load();
        window->activateWindow();
        QApplication::setActiveWindow(window.get());
        settle();
    }
    void stop()
    {
        if (!window)
            return;
        window->QueryUnload(false);
        window.reset();
    }
    void settle(int ms = 60) { spinEventLoop(ms); }

    // Types a line into the input box as the user does.
    void type(const QString &line)
    {
        QLineEdit *edit = window->Input()->txtEdit();
        QTest::keyClicks(edit, line);
        QTest::keyClick(edit, Qt::Key_Return);
    }
    ::testing::AssertionResult serverTyped(quint16 port)
    {
        type(QStringLiteral("/server 127.0.0.1 ") + QString::number(port));
        const bool up = waitFor(
            [&] {
                const auto &c = program().Connections;
                for (int key = 1; key <= 4; ++key)
                    if (clsServer *s = c ? c->Server(qint16(key)) : nullptr; s && s->ConnectedState() == 3)
                        return true;
                return false;
            },
            15000);
        if (!up)
            return ::testing::AssertionFailure() << "no registration";
        settle();
        return ::testing::AssertionSuccess();
    }

    // Keeps the drawn main window for a failing check.
    QString keepPicture(const QString &step)
    {
        const QString path = outputFolder() + testName() + QLatin1Char('-') + step + QStringLiteral(".png");
        window->grab().save(path);
        return path;
    }

    QMdiSubWindow *frameOf(QWidget *w) const { return qobject_cast<QMdiSubWindow *>(w->parentWidget()); }

    // The window fills its frame's inside, and the view shown in it fills
    // the window below its strip of tabs or its topic.
    ::testing::AssertionResult fillsFrame(QWidget *window_, QWidget *view, const QString &step)
    {
        QMdiSubWindow *sub = frameOf(window_);
        if (!sub)
            return ::testing::AssertionFailure() << step.toStdString() << ": no frame";
        const QRect inside = sub->layout() ? sub->layout()->contentsRect() : sub->contentsRect();
        QString why;
        if (window_->geometry() != inside)
            why = QStringLiteral("window %1,%2 %3x%4 in a frame inside of %5,%6 %7x%8")
                      .arg(window_->x()).arg(window_->y()).arg(window_->width()).arg(window_->height())
                      .arg(inside.x()).arg(inside.y()).arg(inside.width()).arg(inside.height());
        else if (!view->isVisible() || view->x() != 0 || view->width() != window_->width() ||
                 view->y() + view->height() != window_->height() || view->height() < window_->height() / 2)
            why = QStringLiteral("view %1,%2 %3x%4 in a window of %5x%6")
                      .arg(view->x()).arg(view->y()).arg(view->width()).arg(view->height())
                      .arg(window_->width()).arg(window_->height());
        if (why.isEmpty())
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << step.toStdString() << ": " << why.toStdString() << " (picture "
                                             << keepPicture(step).toStdString() << ")";
    }

    ::ChatView *consoleView() const
    {
        for (::ChatView *v : window->Console()->findChildren<::ChatView *>())
            if (v->isVisibleTo(window->Console()))
                return v;
        return nullptr;
    }

    ::testing::AssertionResult consoleFills(const QString &step)
    {
        settle();
        ::ChatView *view = consoleView();
        if (!view)
            return ::testing::AssertionFailure() << step.toStdString() << ": no view shown";
        return fillsFrame(window->Console(), view, step);
    }

    ::testing::AssertionResult focusInInput(const QString &step)
    {
        settle();
        QWidget *focus = QApplication::focusWidget();
        if (focus == window->Input()->txtEdit())
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
               << step.toStdString() << ": focus in "
               << (focus ? (QString::fromLatin1(focus->metaObject()->className()) + QLatin1Char(' ') + focus->objectName())
                               .toStdString()
                         : std::string("nothing"))
               << " (picture " << keepPicture(step).toStdString() << ")";
    }

    void arrange(const char *item)
    {
        frmMainMenus::Of(*window)->Bar()->Item(QLatin1String(item))->trigger();
        settle();
    }

    frmChannel *channel(const QString &name) const
    {
        if (!program().OpenWindows)
            return nullptr;
        for (ChildWindow *cw : program().OpenWindows->Windows())
            if (auto *c = qobject_cast<frmChannel *>(cw ? cw->Object() : nullptr); c && c->ChannelName == name)
                return c;
        return nullptr;
    }

    // The active channel's members, the pane's rows, its header and the
    // window's caption all show this many members (a header without a
    // count while there are none).
    ::testing::AssertionResult showsMembers(const QString &name, int members, int ms = 10000)
    {
        const QString header = members ? name + QLatin1Char(':') + QString::number(members) : name;
        const QString caption = name + QStringLiteral(" [") + QString::number(members) + QStringLiteral("] ");
        frmChannel *chan = nullptr;
        const bool shown = waitFor(
            [&] {
                chan = channel(name);
                return chan && chan->Users().Count() == members && sharedNickList().Model().rowCount() == members &&
                       sharedNickList().Caption() == header && chan->windowTitle().startsWith(caption);
            },
            ms);
        if (shown)
            return ::testing::AssertionSuccess();
        if (!chan)
            return ::testing::AssertionFailure() << "no window of " << name.toStdString();
        return ::testing::AssertionFailure()
               << chan->Users().Count() << " members, " << sharedNickList().Model().rowCount() << " rows under \""
               << sharedNickList().Caption().toStdString() << "\", caption \"" << chan->windowTitle().toStdString()
               << "\" (picture " << keepPicture(QStringLiteral("members-%1").arg(members)).toStdString() << ")";
    }
    bool closedIn(const QString &name)
    {
        return waitFor(
            [&] {
                frmChannel *c = channel(name);
                return c && c->ChatView()->toPlainText().contains(QStringLiteral("* Connection closed from "));
            },
            10000);
    }

    QString windowPositions(const char *key) const
    {
        return ReadINI(folder.file(QStringLiteral("channel.ini")), QStringLiteral("Window Positions"),
                       QLatin1String(key), QStringLiteral("?"));
    }

    TempProgramFolder folder;
    std::shared_ptr<OneAnswerPrompter> prompts = std::make_shared<OneAnswerPrompter>(Prompter::No);
    std::unique_ptr<frmMain> window;
};

TEST_F(FirstMinutesTest, SecondStartConsoleFillsItsFrameAfterServerAndEveryArrangement)
{
    IrcServerFixture server;
    const auto started = server.start();
    ASSERT_TRUE(started) << started.message();

    start();
    ASSERT_TRUE(serverTyped(server.port()));
    EXPECT_TRUE(consoleFills(QStringLiteral("first-start")));
    stop();
    // The first start saved its places; the second reads them.
    ASSERT_NE(windowPositions("Console"), QStringLiteral("?"));

    start();
    EXPECT_TRUE(consoleFills(QStringLiteral("second-start")));
    ASSERT_TRUE(serverTyped(server.port()));
    EXPECT_TRUE(consoleFills(QStringLiteral("after-server")));

    QMdiSubWindow *frame = frameOf(window->Console());
    ASSERT_NE(frame, nullptr);
    frame->showNormal();
    EXPECT_TRUE(consoleFills(QStringLiteral("restored")));
    arrange("mnuTileHorz");
    EXPECT_TRUE(consoleFills(QStringLiteral("tiled")));
    EXPECT_FALSE(window->AllWindowsMaxed());
    arrange("mnuCascade");
    EXPECT_TRUE(consoleFills(QStringLiteral("cascaded")));
    // A cascaded console is a usable window, not a bare caption.
    EXPECT_GE(frame->height(), window->MdiArea()->viewport()->height() / 2);
    frame->showMaximized();
    EXPECT_TRUE(consoleFills(QStringLiteral("maximised")));
    frame->showNormal();
    EXPECT_TRUE(consoleFills(QStringLiteral("restored-again")));
}

// The console's stored place and the dock's splits, whatever channel.ini
// holds: none, one with nonsense in it, or one saved on a 3840x2160 screen
// opened in a 1024x768 window.
TEST_F(FirstMinutesTest, StoredPlacesComeInsideAndTheDockKeepsBothPanels)
{
    struct Case {
        const char *name;
        QByteArray channelIni;
    };
    const QList<Case> cases = {
        {"none", QByteArray()},
        {"stale", "[Window Positions]\nMain=x,y,z\nConsole=,,,,\nDockWindowSplit=-7\nDockWindowWidth=0\n"},
        {"large-screen",
         "[Window Positions]\nMain=0,0,11520,15360,0\nConsole=1500,30000,30000,50000,0\n"
         "DockWindowSplit=1900\nDockWindowWidth=45000\n"},
        {"squeezed-dock", "[Window Positions]\nMain=0,0,11520,15360,0\nConsole=0,0,4000,6000,0\n"
                          "DockWindowSplit=0\nDockWindowWidth=15\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(folder.file(QStringLiteral("channel.ini")));
        if (!c.channelIni.isEmpty())
            folder.write(QStringLiteral("channel.ini"), c.channelIni);
        start();
        if (window->width() != 1024 || window->height() != 768) {
            window->resize(1024, 768);
            settle();
        }
        EXPECT_TRUE(consoleFills(QString::fromLatin1(c.name)));
        QMdiSubWindow *frame = frameOf(window->Console());
        ASSERT_NE(frame, nullptr);
        const QRect area = window->MdiArea()->viewport()->rect();
        if (!frame->isMaximized()) {
            EXPECT_TRUE(area.contains(frame->geometry()))
                << "frame " << frame->x() << "," << frame->y() << " " << frame->width() << "x" << frame->height()
                << " area " << area.width() << "x" << area.height() << " (picture "
                << keepPicture(QString::fromLatin1(c.name)).toStdString() << ")";
        }
        // Both dock panels keep room for their lists.
        QWidget *dock = window->findChild<QWidget *>(QStringLiteral("picDock"));
        ASSERT_NE(dock, nullptr);
        EXPECT_GE(dock->width(), 60);
        EXPECT_LE(dock->width(), window->width() / 2 + 1);
        EXPECT_GE(window->NickList()->List()->height(), window->fontMetrics().height() * 2);
        EXPECT_GE(window->lvServers()->height(), window->fontMetrics().height() * 2)
            << "picture " << keepPicture(QString::fromLatin1(c.name) + QStringLiteral("-dock")).toStdString();
        stop();
    }
}

TEST_F(FirstMinutesTest, DockSplitsSurviveARestart)
{
    start();
    // The user drags the splitter as far down as it goes, then quits.
    QWidget *dock = window->findChild<QWidget *>(QStringLiteral("picDock"));
    ASSERT_NE(dock, nullptr);
    window->SizeControls(dock->height() * 10);
    settle();
    const int listsBefore = window->lvServers()->height();
    stop();
    const double saved = windowPositions("DockWindowSplit").toDouble();
    EXPECT_GT(saved, 0);
    EXPECT_GT(windowPositions("DockWindowWidth").toDouble(), 0);

    start();
    EXPECT_GE(window->lvServers()->height(), window->fontMetrics().height() * 2)
        << "before the restart " << listsBefore << " (picture " << keepPicture(QStringLiteral("restart")).toStdString()
        << ")";
    EXPECT_GE(window->NickList()->List()->height(), window->fontMetrics().height() * 2);
}

TEST_F(FirstMinutesTest, TheKeyboardStaysInTheInputBox)
{
    IrcServerFixture server;
    const auto started = server.start();
    ASSERT_TRUE(started) << started.message();
    start();
    EXPECT_TRUE(focusInInput(QStringLiteral("start")));
    ASSERT_TRUE(serverTyped(server.port()));
    EXPECT_TRUE(focusInInput(QStringLiteral("registered")));

    // The line typed right after connecting reaches the server.
    RawIrcClient other;
    ASSERT_TRUE(other.joins(server.host(), server.port(), "oldhand", "#test"));
    type(QStringLiteral("/join #test"));
    ASSERT_TRUE(waitFor([&] { return channel(QStringLiteral("#test")) != nullptr; }, 10000));
    EXPECT_TRUE(focusInInput(QStringLiteral("joined")));

    // A private message opens a query (in the background or not): the keys
    // still go to the input box, not to the channel's topic or text.
    other.send("PRIVMSG newbie :hello there");
    ASSERT_TRUE(waitFor(
        [&] {
            for (ChildWindow *cw : program().OpenWindows->Windows())
                if (cw && cw->Kind() == WindowKind::Query)
                    return true;
            return false;
        },
        10000));
    EXPECT_TRUE(focusInInput(QStringLiteral("query")));

    // A join made by a script.
    CommandContext script;
    script.origin = CommandOrigin::Script;
    ParseCommands(QStringLiteral("/join #scripted"), program().CurrentServerKey, script);
    ASSERT_TRUE(waitFor([&] { return channel(QStringLiteral("#scripted")) != nullptr; }, 10000));
    EXPECT_TRUE(focusInInput(QStringLiteral("script-join")));

    // A click into the chat text takes the keyboard there (to copy); the
    // next activation hands it back. The join's replies are handled first,
    // so that none of them is still on its way under a loaded machine.
    // The window must have its frame too: a frame that comes after the click
    // (the join burst's end, on a loaded machine) activates the window and
    // hands the keyboard back before the click is looked at.
    ASSERT_TRUE(waitFor(
        [&] {
            frmChannel *scripted = channel(QStringLiteral("#scripted"));
            return scripted->HaveNamesList && !scripted->Parked() && frameOf(scripted) && scripted->isVisible();
        },
        10000));
    settle(300);
    ::ChatView *text = channel(QStringLiteral("#scripted"))->findChildren<::ChatView *>().last();
    QTest::mouseClick(text->viewport(), Qt::LeftButton, {}, QPoint(5, 5));
    QWidget *clicked = nullptr;
    EXPECT_TRUE(waitFor(
        [&] {
            clicked = QApplication::focusWidget();
            return clicked == text;
        },
        5000))
        << (clicked ? clicked->metaObject()->className() : "nothing");
    frameOf(window->Console())->setFocus();
    window->MdiArea()->setActiveSubWindow(frameOf(window->Console()));
    EXPECT_TRUE(focusInInput(QStringLiteral("console-activated")));

    // Keys sent now reach the input box.
    window->Input()->txtEdit()->clear();
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("still here"));
    EXPECT_EQ(window->Input()->txtEdit()->text(), QStringLiteral("still here"));
}

TEST_F(FirstMinutesTest, NickListPaneShowsNoStaleListAfterAnOwnKick)
{
    IrcServerFixture server;
    const auto started = server.start();
    ASSERT_TRUE(started) << started.message();
    start();
    RawIrcClient op;
    ASSERT_TRUE(op.joins(server.host(), server.port(), "chanop", "#test"));
    ASSERT_TRUE(serverTyped(server.port()));
    type(QStringLiteral("/join #test"));
    ASSERT_TRUE(waitFor([&] { return sharedNickList().Model().rowCount() == 2; }, 10000))
        << sharedNickList().Caption().toStdString();
    EXPECT_TRUE(sharedNickList().Caption().startsWith(QStringLiteral("#test")));

    op.send("KICK #test newbie :out");
    ASSERT_TRUE(waitFor([&] { return channel(QStringLiteral("#test")) == nullptr; }, 10000));
    settle();
    EXPECT_EQ(sharedNickList().Model().rowCount(), 0);
    EXPECT_FALSE(window->NickList()->Header()->text().contains(QStringLiteral("#test")))
        << window->NickList()->Header()->text().toStdString() << " (picture "
        << keepPicture(QStringLiteral("kicked")).toStdString() << ")";
    EXPECT_TRUE(focusInInput(QStringLiteral("kicked")));
    // The console comes forward and takes the pane.
    QMdiSubWindow *now = window->MdiArea()->activeSubWindow();
    ASSERT_NE(now, nullptr) << "picture " << keepPicture(QStringLiteral("kicked-area")).toStdString();
    EXPECT_EQ(now->widget(), window->Console());
    EXPECT_TRUE(now->isVisible());
    EXPECT_EQ(sharedNickList().Caption(), QStringLiteral("Console"));
}

// A channel joined at start-up whose JOIN, NAMES and end of NAMES arrive in
// one read: a small channel (answered by WHO later) and one too large for WHO.
TEST_F(FirstMinutesTest, NickListPaneHoldsEveryMemberWhenNamesArriveInOneRead)
{
    for (const int members : {11, 450}) {
        SCOPED_TRACE(members);
        QByteArray burst = ":srv 001 newbie :Welcome\r\n:srv 005 newbie PREFIX=(ov)@+ CHANTYPES=# :ok\r\n"
                           ":srv 422 newbie :No MOTD\r\n:newbie!u@127.0.0.1 JOIN :#auto\r\n";
        QByteArray names = ":srv 353 newbie = #auto :newbie";
        for (int i = 1; i < members; ++i)
            names += " m" + QByteArray::number(i);
        burst += names + "\r\n:srv 366 newbie #auto :End of NAMES list\r\n";
        ScriptedPeer peer;
        peer.waitForLine(QStringLiteral("USER .*")).send(burst).pause(60000);
        ASSERT_TRUE(peer.listen());
        folder.write(QStringLiteral("servers.ini"),
                     "[ServerList]\nList=1\n[1]\nServerName=127.0.0.1\nNickname=newbie\nPort=" +
                         QByteArray::number(peer.port()) + "\nAutoStartup=1\nAutoJoinListEnable=1\n"
                                                           "AutoJoinList=#auto\n");
        start();
        ASSERT_TRUE(waitFor([&] { return channel(QStringLiteral("#auto")) != nullptr; }, 10000));
        ASSERT_TRUE(waitFor([&] { return sharedNickList().Model().rowCount() == members; }, 10000))
            << sharedNickList().Model().rowCount() << " rows under " << sharedNickList().Caption().toStdString()
            << " (picture " << keepPicture(QStringLiteral("names-%1").arg(members)).toStdString() << ")";
        EXPECT_EQ(sharedNickList().Caption(), QStringLiteral("#auto:%1").arg(members));
        // The drawn list has the rows: the first at the top, the last once
        // scrolled to.
        NickListTable *list = window->NickList()->List();
        settle();
        EXPECT_TRUE(list->indexAt(QPoint(4, 4)).isValid());
        list->scrollToBottom();
        settle();
        const QModelIndex last = list->model()->index(members - 1, 0);
        EXPECT_TRUE(list->viewport()->rect().intersects(list->visualRect(last)));
        stop();
    }
}

TEST_F(FirstMinutesTest, ToolbarAndInputButtonsShowPicturesAndTheWindowHasTheProgramsIcon)
{
    start();
    auto *bar = window->findChild<QToolBar *>(QStringLiteral("tBar"));
    ASSERT_NE(bar, nullptr);
    const QStringList keys = {"Colors", "Settings", "Fonts",  "Popups", "Aliases", "List",    "Channels", "ServerEdit",
                              "Buddy",  "Chat",     "File",   "Away",   "Tray",    "Support", "Help"};
    QStringList shown;
    for (QAction *a : bar->actions())
        shown << a->objectName();
    EXPECT_EQ(shown, keys);
    // Fifteen pictures, no two alike.
    QList<QImage> pictures;
    for (QAction *a : bar->actions()) {
        EXPECT_FALSE(a->icon().isNull()) << a->objectName().toStdString();
        EXPECT_FALSE(a->toolTip().isEmpty()) << a->objectName().toStdString();
        pictures << a->icon().pixmap(24, 24).toImage();
    }
    for (int i = 0; i < pictures.size(); ++i)
        for (int j = i + 1; j < pictures.size(); ++j)
            EXPECT_NE(pictures[i], pictures[j]) << keys[i].toStdString() << " and " << keys[j].toStdString();
    for (QToolButton *b : {window->Input()->cmdColor(), window->Input()->cmdEmoticon(), window->Input()->cmdIRCHelp()})
        EXPECT_FALSE(b->icon().pixmap(16, 16).isNull()) << b->objectName().toStdString();
    EXPECT_EQ(window->Input()->cmdIRCHelp()->text(), QStringLiteral("?"));
    // Not the toolkit's own logo: the program's picture.
    const QImage icon = window->windowIcon().pixmap(32, 32).toImage();
    ASSERT_FALSE(icon.isNull());
    EXPECT_EQ(icon, QIcon(QStringLiteral(":/icons/velmora.svg")).pixmap(32, 32).toImage());
}

// The stored defaults name "Arial" 8, which this system does not have: the
// chat text, the nick list, the topic and the input box take the desktop's
// general family at the stored size; a family the system has is used as
// stored; the settings file keeps what it said.
TEST_F(FirstMinutesTest, MissingFontsBecomeTheDesktopsFontAndAvailableOnesStay)
{
    ASSERT_FALSE(QFontDatabase::hasFamily(QStringLiteral("Arial"))) << "this check needs a system without Arial";
    const QFont desktop = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    struct Case {
        const char *name;
        QByteArray fonts;
        QString family;
        int size;
    };
    const QList<Case> cases = {
        {"defaults", QByteArray(), desktop.family(), 8},
        {"missing", "[Fonts]\nChannelFontName=Arial\nChannelFontSize=14\nNickListFontName=Arial\nNickListFontSize=14\n"
                    "InputBoxFontName=Arial\nInputBoxFontSize=14\nTopicFontName=Arial\nTopicFontSize=14\n",
         desktop.family(), 14},
        {"available", "[Fonts]\nChannelFontName=DejaVu Serif\nChannelFontSize=13\nNickListFontName=DejaVu Serif\n"
                      "NickListFontSize=13\nInputBoxFontName=DejaVu Serif\nInputBoxFontSize=13\n"
                      "TopicFontName=DejaVu Serif\nTopicFontSize=13\n",
         QStringLiteral("DejaVu Serif"), 13},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray ini = "[Main Settings]\nCheckBeforeClose=0\nDefaultNickName=newbie\n" + c.fonts;
        folder.write(QStringLiteral("velmora.ini"), ini);
        start();
        const QFont nick = window->NickList()->List()->font();
        EXPECT_EQ(nick.family(), c.family);
        EXPECT_EQ(nick.pointSize(), c.size);
        const QFont input = window->Input()->txtEdit()->font();
        EXPECT_EQ(input.family(), c.family);
        EXPECT_EQ(input.pointSize(), c.size);

        auto *w = new frmChannel;
        w->ChannelName = QStringLiteral("#fonts");
        window->ShowChild(w, false);
        w->setTopic(QStringLiteral("a topic"));
        w->AddText(QStringLiteral("a line of chat"), 1);
        // A new channel waits for its frame until the turn that ends the
        // burst; its views come with the frame, the line after the restore.
        QList<::ChatView *> views;
        ASSERT_TRUE(waitFor(
            [&] {
                views = w->findChildren<::ChatView *>();
                return views.size() == 2 && std::any_of(views.begin(), views.end(), [](::ChatView *v) {
                           return v->toPlainText().contains(QStringLiteral("a line of chat"));
                       });
            },
            10000))
            << views.size() << " views";
        for (::ChatView *v : views) {
            const QTextCharFormat f = v->FormatAt(v->TextLength() - 1);
            EXPECT_EQ(f.fontFamilies().toStringList().value(0), c.family) << v->toPlainText().toStdString();
            EXPECT_EQ(qRound(f.fontPointSize()), c.size);
        }
        w->close();
        stop();
        // The settings file still names what it named.
        EXPECT_EQ(folder.read(QStringLiteral("velmora.ini")).contains("Arial"), c.fonts.contains("Arial"));
    }
}

// The server goes away under a channel of three and comes back: while it is
// down the window's caption counts the members it holds (none), like the
// pane; the rejoin fills both again.
TEST_F(FirstMinutesTest, ChannelCaptionAndPaneAgreeWhileTheServerIsDownAndAfterTheRejoin)
{
    folder.write(QStringLiteral("velmora.ini"),
                 "[Main Settings]\nCheckBeforeClose=0\nDefaultNickName=newbie\nDefaultFullName=New User\n"
                 "ReconnectServer=1\nReconnectSeconds=1\nReconnectTries=60\n");
    IrcServerFixture server;
    const auto started = server.start();
    ASSERT_TRUE(started) << started.message();
    start();
    {
        RawIrcClient op, member;
        ASSERT_TRUE(op.joins(server.host(), server.port(), "chanop", "#trial"));
        ASSERT_TRUE(member.joins(server.host(), server.port(), "member", "#trial"));
        ASSERT_TRUE(serverTyped(server.port()));
        type(QStringLiteral("/join #trial"));
        ASSERT_TRUE(showsMembers(QStringLiteral("#trial"), 3));

        server.stop();
        ASSERT_TRUE(closedIn(QStringLiteral("#trial")));
        settle();
        EXPECT_TRUE(showsMembers(QStringLiteral("#trial"), 0, 0));
    }

    ASSERT_TRUE(server.restart());
    RawIrcClient back;
    ASSERT_TRUE(back.joins(server.host(), server.port(), "backagain", "#trial"));
    EXPECT_TRUE(showsMembers(QStringLiteral("#trial"), 2, 20000));
}

// The connection ends in the middle of the channel's NAMES reply, the user
// connects again, and the full reply arrives: nothing of the cut reply
// stays.
TEST_F(FirstMinutesTest, ChannelCutInTheMiddleOfItsNamesRefillsFromTheNextReply)
{
    const QByteArray welcome = ":srv 001 newbie :Welcome\r\n:srv 005 newbie PREFIX=(ov)@+ CHANTYPES=# :ok\r\n"
                               ":srv 422 newbie :No MOTD\r\n";
    QByteArray cut = ":srv 353 newbie = #auto :newbie @boss";
    for (int i = 1; i < 30; ++i)
        cut += " cut" + QByteArray::number(i);
    ScriptedPeer peer;
    peer.waitForLine(QStringLiteral("USER .*"))
        .send(welcome)
        .waitForLine(QStringLiteral("JOIN #auto"))
        .send(":newbie!u@127.0.0.1 JOIN :#auto\r\n" + cut + "\r\n")
        .close()
        .acceptNext()
        .waitForLine(QStringLiteral("USER .*"))
        .send(welcome)
        .waitForLine(QStringLiteral("JOIN #auto"))
        .send(":newbie!u@127.0.0.1 JOIN :#auto\r\n:srv 353 newbie = #auto :newbie @boss +helper plain\r\n"
              ":srv 366 newbie #auto :End of NAMES list\r\n")
        .pause(60000);
    ASSERT_TRUE(peer.listen());
    start();
    ASSERT_TRUE(serverTyped(peer.port()));
    type(QStringLiteral("/join #auto"));
    ASSERT_TRUE(closedIn(QStringLiteral("#auto"))) << peer.failure().toStdString();
    settle();
    EXPECT_TRUE(showsMembers(QStringLiteral("#auto"), 0, 0));
    EXPECT_FALSE(channel(QStringLiteral("#auto"))->HaveNamesList);

    type(QStringLiteral("/reconnect"));
    EXPECT_TRUE(showsMembers(QStringLiteral("#auto"), 4, 15000)) << peer.failure().toStdString();
    EXPECT_FALSE(channel(QStringLiteral("#auto"))->Users().ItemExists(QStringLiteral("cut1")));
}

} // namespace

namespace {

frmHelpPage *quickStart(frmMain &window)
{
    return window.findChild<frmHelpPage *>(QStringLiteral("frmHelpPage"));
}

frmBalloon *shownBalloon()
{
    for (QWidget *w : QApplication::allWidgets())
        if (auto *b = qobject_cast<frmBalloon *>(w); b && b->isVisible())
            return b;
    return nullptr;
}

QRect globalRect(const QWidget *w)
{
    return QRect(w->mapToGlobal(QPoint(0, 0)), w->size());
}

} // namespace

// The quick start the wizard leaves a new user stands in its corner of the
// chat area while the user connects, and goes once the user is in a channel:
// the channel's text is what the user reads then, and nothing covers it.
TEST_F(FirstMinutesTest, TheQuickStartGetsOutOfTheWayOnceTheUserIsInAChannel)
{
    IrcServerFixture server;
    const auto started = server.start();
    ASSERT_TRUE(started) << started.message();
    folder.write(QStringLiteral("velmora.ini"), "[Main Settings]\nCheckBeforeClose=0\nDefaultNickName=newbie\n"
                                                "DefaultFullName=New User\n[Beginner]\nShowTips=5\n");
    folder.write(QStringLiteral("help/index.htm"), "<html><body>Contents</body></html>");
    folder.write(QStringLiteral("help/quickstart.htm"), "<html><body><h1>Getting started</h1></body></html>");
    start();
    frmHelpPage *page = nullptr;
    ASSERT_TRUE(waitFor([&] { return (page = quickStart(*window)) && page->isVisible(); }, 5000));

    ASSERT_TRUE(serverTyped(server.port()));
    EXPECT_TRUE(page->isVisible()) << "closed before the user was in a channel (picture "
                                   << keepPicture(QStringLiteral("console")).toStdString() << ")";
    type(QStringLiteral("/join #firststeps"));
    ASSERT_TRUE(waitFor([&] { return channel(QStringLiteral("#firststeps")) != nullptr; }, 10000));
    EXPECT_TRUE(waitFor([&] { return !page->isVisible(); }, 5000))
        << "picture " << keepPicture(QStringLiteral("joined")).toStdString();
    // It stays gone as the user moves between the windows.
    QMdiSubWindow *console = frameOf(window->Console());
    ASSERT_NE(console, nullptr);
    window->MdiArea()->setActiveSubWindow(console);
    settle();
    EXPECT_FALSE(page->isVisible());
}

// The New User Tip stands inside the main window, straight above the input
// area with the "?" button it points at, whatever the window system does
// with windows of their own.
TEST_F(FirstMinutesTest, TheNewUserTipStandsAboveTheHelpButtonInsideTheWindow)
{
    folder.write(QStringLiteral("velmora.ini"), "[Main Settings]\nCheckBeforeClose=0\nDefaultNickName=newbie\n"
                                                "[Beginner]\nShowTips=2\n");
    start();
    window->show();
    frmBalloon *tip = nullptr;
    ASSERT_TRUE(waitFor([&] { return (tip = shownBalloon()) != nullptr; }, 5000));
    EXPECT_EQ(tip->lblTitle()->text(), QStringLiteral("Velmora New User Tip"));
    EXPECT_EQ(tip->window(), window.get());
    // It stands on the input area once the window is laid out.
    const auto gap = [&] { return globalRect(window->Input()).top() - globalRect(tip).bottom(); };
    waitFor([&] { return gap() >= 0 && gap() <= 8; }, 5000);
    const QRect balloon = globalRect(tip);
    const QRect inside = globalRect(window.get());
    const QRect input = globalRect(window->Input());
    QWidget *help = window->Input()->findChild<QWidget *>(QStringLiteral("cmdIRCHelp"));
    ASSERT_NE(help, nullptr);
    const QRect button = globalRect(help);
    const std::string where = "balloon " + std::to_string(balloon.x()) + "," + std::to_string(balloon.y()) + " " +
                              std::to_string(balloon.width()) + "x" + std::to_string(balloon.height()) + ", button " +
                              std::to_string(button.x()) + "," + std::to_string(button.y()) + " (picture " +
                              keepPicture(QStringLiteral("tip")).toStdString() + ")";
    EXPECT_TRUE(inside.contains(balloon)) << where;
    EXPECT_FALSE(balloon.intersects(input)) << where;
    EXPECT_LE(input.top() - balloon.bottom(), 8) << where;
    EXPECT_GE(input.top() - balloon.bottom(), 0) << where;
    EXPECT_LE(balloon.left(), button.center().x()) << where;
    EXPECT_GE(balloon.right(), button.left()) << where;
}

// A layout saved on a larger screen opens inside the screen the window opens
// on, frame and input line included: maximised (the desktop knows where its
// panels are), with a normal size cut to the screen.
TEST_F(FirstMinutesTest, ALayoutFromALargerScreenFitsTheScreen)
{
    // A screen 480 x 200 pixels larger than this one (at 15 twips a pixel),
    // a bit right of and below the corner.
    QScreen *screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    const QRect available = screen->availableGeometry();
    folder.write(QStringLiteral("channel.ini"), QStringLiteral("[Window Positions]\nMain=600,900,%1,%2,0\n")
                                                    .arg((available.height() + 200) * 15)
                                                    .arg((available.width() + 480) * 15)
                                                    .toUtf8());
    start();
    window->show();
    settle();
    ASSERT_EQ(window->screen(), screen);
    const QRect input = globalRect(window->Input());
    const std::string where = "window " + std::to_string(window->x()) + "," + std::to_string(window->y()) + " " +
                              std::to_string(window->width()) + "x" + std::to_string(window->height()) + " on " +
                              std::to_string(available.width()) + "x" + std::to_string(available.height());
    EXPECT_TRUE(window->isMaximized()) << where;
    EXPECT_TRUE(available.contains(window->frameGeometry())) << where;
    EXPECT_TRUE(available.contains(input)) << where;
    EXPECT_TRUE(window->Input()->isVisible());
    const QRect normal = window->normalGeometry();
    EXPECT_LE(normal.width(), available.width()) << normal.width();
    EXPECT_LE(normal.height(), available.height()) << normal.height();
    EXPECT_TRUE(available.contains(normal.topLeft())) << normal.x() << "," << normal.y();

    // A layout that fits opens as it was saved.
    stop();
    folder.write(QStringLiteral("channel.ini"), "[Window Positions]\nMain=1500,1500,6000,9000,0\n");
    start();
    window->show();
    settle();
    EXPECT_FALSE(window->isMaximized());
    EXPECT_EQ(window->geometry(), QRect(100, 100, 600, 400));
}
