// The tray, the skins and the input box's hooks on the real main window as
// Velmora5 builds it (menus and desktop hooks), offscreen on a temporary
// program folder.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QSystemTrayIcon>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <QWindow>
#include <gtest/gtest.h>

#include <csignal>
#include <functional>

#include "connection/server/clsServer.h"
#include "core/ChatServices.h"
#include "core/IniHelpers.h"
#include "core/ListHelpers.h"
#include "core/OpenWindows.h"
#include "core/Program.h"
#include "core/Services.h"
#include "editors/frmAliases.h"
#include "desktop/Desktop.h"
#include "desktop/InputHooks.h"
#include "desktop/SignalShutdown.h"
#include "desktop/Skins.h"
#include "desktop/Tray.h"
#include "mainwindow/InputArea.h"
#include "mainwindow/frmMain.h"
#include "mainwindow/frmMainMenus.h"
#include "mainwindow/MainWindowTestSupport.h"
#include "mainwindow/SettingsWindowLink.h"
#include "settings/frmSettings.h"
#include "support/IrcServerFixture.h"
#include "support/RawIrcClient.h"
#include "support/TempProgramFolder.h"
#include "support/WaitFor.h"
#include "support/TimeBound.h"
#include "windows/ChanBar.h"
#include "windows/NickListPanel.h"
#include "windows/frmChannel.h"
#include "windows/frmConsole.h"
#include "windows/MainWindowLink.h"
#include "windows/frmQuery.h"

namespace {

class NoPrompter : public Prompter {
public:
    int MessageBox(const QString &, int, const QString &) override { return Prompter::No; }
    std::optional<QString> InputBox(const QString &, const QString &, const QString &) override { return {}; }
};

// A title bitmap whose columns carry their own index in the red channel, so
// a painted header tells which column went where.
QImage columnBitmap(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int x = 0; x < width; ++x)
        for (int y = 0; y < height; ++y)
            image.setPixel(x, y, qRgb(x % 256, 40, 200));
    return image;
}

class DesktopMainWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Offscreen no tray host runs; the tray tests stand one in.
        TrayController::TrayAvailable() = [] { return true; };
        UseFolderForMainWindow(folder, std::make_shared<NoPrompter>());
        program().ProgramFolder = folder.path() + QLatin1Char('/');
        folder.write(QStringLiteral("velmora.ini"), "[Main Settings]\nCheckBeforeClose=0\n");
        folder.write(QStringLiteral("servers.ini"),
                     "[ServerList]\nList=1\n[1]\nServerName=127.0.0.1\nPort=1\nNickname=x\nAutoStartup=0\n");
    }
    void TearDown() override
    {
        if (window)
            window->QueryUnload(false);
        window.reset();
        TrayController::TrayAvailable() = [] { return QSystemTrayIcon::isSystemTrayAvailable(); };
        QApplication::setQuitOnLastWindowClosed(true);
    }
    void load()
    {
        window = std::make_unique<frmMain>(QStringList{}, DesktopHooks(MainWindowMenuHooks()));
        window->Load();
        QApplication::processEvents();
    }
    void writeSkins(const QByteArray &ini, int count)
    {
        QDir().mkpath(folder.file(QStringLiteral("skins")));
        for (int n = 1; n <= count; ++n) {
            columnBitmap(200, 24).save(folder.file(QStringLiteral("skins/titlebar%1.bmp").arg(n)), "BMP");
            columnBitmap(60, 60).save(folder.file(QStringLiteral("skins/menu%1.bmp").arg(n)), "BMP");
            columnBitmap(100, 20).save(folder.file(QStringLiteral("skins/toolbar%1.bmp").arg(n)), "BMP");
        }
        folder.write(QStringLiteral("skins.ini"), ini);
    }
    QAction *item(const char *name) const
    {
        return window->menuWidget()->findChild<QAction *>(QString::fromLatin1(name));
    }
    QStringList skinItems() const
    {
        QStringList names;
        QMenu *menu = window->menuWidget()->findChild<QMenu *>(QStringLiteral("mnuSkinsMain"));
        bool after = false;
        for (QAction *a : menu->actions()) {
            if (a->isSeparator()) {
                after = true;
                continue;
            }
            if (after)
                names << a->text() + (a->isChecked() ? QStringLiteral(" *") : QString());
        }
        return names;
    }
    QString console() const { return window->Console()->View(0)->toPlainText(); }
    // The alias or identifier editor (by its menu item) holding an item whose
    // save was refused; null when it did not come to that.
    frmAliases *refusingEditor(const char *menuItem, const char *name, const char *data)
    {
        item(menuItem)->trigger();
        auto *editor = window->findChild<frmAliases *>();
        if (!editor)
            return nullptr;
        auto *bad = new QTreeWidgetItem(editor->List(), {QLatin1String(name)});
        bad->setData(0, Qt::UserRole, QLatin1String(data));
        editor->SaveItems();
        return editor->SaveRefused() ? editor : nullptr;
    }

    TempProgramFolder folder;
    std::unique_ptr<frmMain> window;
};

// ---- Tray ------------------------------------------------------------------

TEST_F(DesktopMainWindow, TrayHidesTheWindowAndRestoresItsFormerState)
{
    load();
    TrayController &tray = DesktopIntegration::Of(*window).Tray();
    window->showMaximized();
    QApplication::processEvents();

    item("mnuToTray")->trigger();
    EXPECT_TRUE(tray.bSystemTray());
    EXPECT_TRUE(tray.IconShown());
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(chatServices().InSystemTray());
    // The tray's Main menu: no connection, browser, debug or tray items.
    for (const char *hidden : {"mnuToTray", "mnuConnect", "mnuDisconnect", "mnuBrowser", "mnuDebug"})
        EXPECT_FALSE(item(hidden)->isVisible()) << hidden;
    for (const char *shown : {"mnuRestoreTray", "mnuAutoUpdate", "mnuCheckUpdate", "mnuExit"})
        EXPECT_TRUE(item(shown)->isVisible()) << shown;
    QStringList visible;
    for (QAction *a : tray.TrayMenu()->actions())
        if (a->isVisible())
            visible << (a->isSeparator() ? QStringLiteral("-") : a->text());
    EXPECT_EQ(visible, (QStringList{"-", "Auto Updater", "Check for Update on Startup", "-", "Restore from Tray", "E&xit"}));

    // A single click does nothing; a double click restores.
    tray.IconActivated(QSystemTrayIcon::Trigger);
    EXPECT_FALSE(window->isVisible());
    tray.IconActivated(QSystemTrayIcon::DoubleClick);
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->isMaximized());
    EXPECT_FALSE(tray.IconShown());
    EXPECT_TRUE(item("mnuToTray")->isVisible());
    EXPECT_FALSE(item("mnuRestoreTray")->isVisible());
    // Still "in the tray" for the renderer until the window is activated.
    EXPECT_TRUE(tray.bSystemTray());
    window->activateWindow();
    QApplication::setActiveWindow(window.get());
    EXPECT_TRUE(waitFor([&] { return !tray.bSystemTray(); }, 3000));
}

// The favourites keep the height the user gave them through tray round
// trips, also when the window comes back at another size first (a window
// manager shows a withdrawn window at its normal size, then maximises it).
TEST_F(DesktopMainWindow, TrayRoundTripsKeepTheFavouritesHeight)
{
    load();
    TrayController &tray = DesktopIntegration::Of(*window).Tray();
    QWidget *dock = window->findChild<QWidget *>(QStringLiteral("picDock"));
    QWidget *lower = window->findChild<QWidget *>(QStringLiteral("picLower"));
    QWidget *servers = window->findChild<QWidget *>(QStringLiteral("lvServers"));
    ASSERT_TRUE(dock && lower && servers);
    struct Case {
        const char *name;
        bool maximised;
        int awayHeight; // the window's height while in the tray (0: as it was)
    };
    for (const Case &c : {Case{"normal", false, 0}, Case{"normal, shown small first", false, 240},
                          Case{"maximised", true, 0}, Case{"maximised, shown small first", true, 240}}) {
        SCOPED_TRACE(c.name);
        window->showNormal();
        window->resize(900, 700);
        if (c.maximised)
            window->showMaximized();
        ASSERT_TRUE(waitFor([&] { return dock->isVisible() && dock->height() >= 500; }, 5000));
        QApplication::processEvents();
        // The user gives the favourites the lower third of the dock.
        window->SizeControls(dock->height() * 2 / 3.0);
        const int height = dock->height(), wanted = lower->height();
        const QSize size = window->size();
        ASSERT_GT(servers->height(), 40);

        for (int trip = 0; trip < 3; ++trip) {
            tray.MinimizeToTray();
            ASSERT_FALSE(window->isVisible());
            if (c.awayHeight)
                window->resize(window->width(), c.awayHeight);
            QApplication::processEvents();
            tray.IconActivated(QSystemTrayIcon::DoubleClick);
            ASSERT_TRUE(window->isVisible());
            EXPECT_EQ(window->isMaximized(), c.maximised);
            // The window manager gives the window its size back.
            if (c.awayHeight)
                window->resize(size);
            ASSERT_TRUE(waitFor([&] { return dock->height() == height; }, 5000)) << dock->height() << " " << height;
            QApplication::processEvents();
            EXPECT_EQ(lower->height(), wanted) << "trip " << trip << ", split at " << window->SplitTop();
            EXPECT_GT(servers->height(), 40) << "trip " << trip;
        }
        window->activateWindow();
        QApplication::setActiveWindow(window.get());
        EXPECT_TRUE(waitFor([&] { return !tray.bSystemTray(); }, 3000));
    }
}

TEST_F(DesktopMainWindow, HotKeyToggleGoesToTheTrayAndBack)
{
    load();
    TrayController &tray = DesktopIntegration::Of(*window).Tray();
    // Offscreen there is no X server to grab the key from: one console line.
    EXPECT_TRUE(console().contains(QStringLiteral("The global hot key Ctrl+Shift+F10"))) << console().toStdString();
    tray.Toggle();
    EXPECT_TRUE(tray.IconShown());
    tray.Toggle();
    EXPECT_FALSE(tray.IconShown());
    EXPECT_TRUE(window->isVisible());
}

TEST_F(DesktopMainWindow, FlashRunsTwelveTicksAndIsNotLengthened)
{
    load();
    TrayController &tray = DesktopIntegration::Of(*window).Tray();
    // Not in the tray: no flash.
    chatServices().FlashTheTrayIcon();
    EXPECT_FALSE(tray.Flashing());

    tray.MinimizeToTray();
    chatServices().FlashTheTrayIcon();
    ASSERT_TRUE(tray.Flashing());
    EXPECT_EQ(tray.FlashTimer()->interval(), 500);
    QStringList shown;
    for (int tick = 1; tick <= 12; ++tick) {
        if (tick == 5)
            chatServices().FlashTheTrayIcon(); // more activity changes nothing
        QMetaObject::invokeMethod(tray.FlashTimer(), "timeout", Qt::DirectConnection);
        shown << (tray.CurrentIcon().isNull() ? QStringLiteral("_") : QStringLiteral("I"));
    }
    // Ticks 1-11 alternate (five blanks), tick 12 ends it with the icon shown.
    EXPECT_EQ(shown.join(QString()), QStringLiteral("I_I_I_I_I_II"));
    EXPECT_FALSE(tray.Flashing());
    EXPECT_EQ(tray.TrayFlashCount(), 0);
}

TEST_F(DesktopMainWindow, MinimisingWithMinTrayGoesToTheTrayAndComesBackNormal)
{
    folder.write(QStringLiteral("velmora.ini"), "[Main Settings]\nCheckBeforeClose=0\n[View Settings]\nMinTray=1\n");
    load();
    TrayController &tray = DesktopIntegration::Of(*window).Tray();
    window->showMinimized();
    ASSERT_TRUE(waitFor([&] { return tray.IconShown(); }, 3000));
    EXPECT_FALSE(window->isVisible());
    tray.RestoreFromTray();
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(window->isMinimized());
}

TEST_F(DesktopMainWindow, MinimisingWithoutMinTrayStaysOnTheTaskbar)
{
    load();
    TrayController &tray = DesktopIntegration::Of(*window).Tray();
    window->showMinimized();
    QTest::qWait(50);
    EXPECT_FALSE(tray.IconShown());
}

TEST_F(DesktopMainWindow, WithoutATrayHostTheWindowIsMinimisedAndStaysReachable)
{
    TrayController::TrayAvailable() = [] { return QSystemTrayIcon::isSystemTrayAvailable(); };
    if (QSystemTrayIcon::isSystemTrayAvailable())
        GTEST_SKIP() << "a tray host runs here";
    folder.write(QStringLiteral("velmora.ini"), "[Main Settings]\nCheckBeforeClose=0\n[View Settings]\nMinTray=1\n");
    load();
    window->show();
    TrayController &tray = DesktopIntegration::Of(*window).Tray();
    QAction *toTray = item("mnuToTray");
    EXPECT_EQ(toTray->shortcut(), QKeySequence(QStringLiteral("Ctrl+T")));
    // Ctrl+T, the hot key and a minimise with MinTray on.
    for (const auto &go : std::initializer_list<std::function<void()>>{
             [&] { toTray->trigger(); }, [&] { tray.Toggle(); }, [&] { window->showMinimized(); }}) {
        window->showNormal();
        QTest::qWait(20);
        go();
        QTest::qWait(50);
        EXPECT_TRUE(window->isVisible());
        EXPECT_TRUE(window->isMinimized());
        EXPECT_FALSE(tray.bSystemTray());
        EXPECT_FALSE(tray.IconShown());
        EXPECT_TRUE(toTray->isVisible());
        EXPECT_FALSE(item("mnuRestoreTray")->isVisible());
    }
    EXPECT_TRUE(console().contains(QStringLiteral("* No system tray is available: the window was minimised instead")))
        << console().toStdString();
    // The hot key again brings it back.
    tray.Toggle();
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(window->isMinimized());
}

TEST_F(DesktopMainWindow, ClosingAMessageBoxWhileInTheTrayLeavesTheProgramRunning)
{
    load();
    KeepRunningUntilShutDown(*qApp, *window);
    TrayController &tray = DesktopIntegration::Of(*window).Tray();
    tray.MinimizeToTray();
    ASSERT_FALSE(window->isVisible());
    // Timers that must not outlive the test (exit() would end any later loop).
    QObject scope;
    bool boxShown = false, boxClosed = false;
    QTimer::singleShot(0, &scope, [&] {
        auto *box = new QMessageBox(QMessageBox::Information, QStringLiteral("Script Editor"),
                                    QStringLiteral("not found"));
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->show();
        boxShown = box->isVisible();
        QTimer::singleShot(100, box, [&, box] {
            boxClosed = box->close();
            QTimer::singleShot(300, &scope, [] { QApplication::exit(7); });
        });
    });
    QTimer::singleShot(20000, &scope, [] { QApplication::exit(8); });
    // 7: it ran on after the box closed, until told; 0 would be a quit of its own.
    EXPECT_EQ(QApplication::exec(), 7);
    EXPECT_TRUE(boxShown);
    EXPECT_TRUE(boxClosed);
    EXPECT_FALSE(window->ShuttingDown());

    // The program's own shut-down ends it.
    QTimer::singleShot(0, &scope, [this] { window->QueryUnload(false); });
    QTimer::singleShot(5000, &scope, [] { QApplication::exit(9); });
    EXPECT_EQ(QApplication::exec(), 0);
}

// Messages while the window is hidden: in the tray the window bar is marked
// exactly as while minimised, and the tray icon says what waits.
TEST_F(DesktopMainWindow, MessagesWhileInTheTrayMarkTheBarAsMinimisedAndTheIcon)
{
    IrcServerFixture server;
    const auto started = server.start();
    ASSERT_TRUE(started) << started.message();
    load();
    window->show();
    DesktopIntegration &desktop = DesktopIntegration::Of(*window);
    TrayController &tray = desktop.Tray();
    // Making a tray icon asks the session bus and waits for its answer: not
    // at start, only on the way to the tray.
    EXPECT_TRUE(window->findChildren<QSystemTrayIcon *>().isEmpty());
    const auto channel = [](const char *name) -> frmChannel * {
        for (ChildWindow *w : program().OpenWindows->Windows())
            if (auto *c = qobject_cast<frmChannel *>(w->Object()); c && c->ChannelName == QLatin1String(name))
                return c;
        return nullptr;
    };
    const auto activeIs = [](frmChannel *c) { return c && IsActiveWindow(c); };
    desktop.LinkExecute(QStringLiteral("irc://127.0.0.1:%1/one").arg(server.port()));
    ASSERT_TRUE(waitFor([&] { return activeIs(channel("#one")); }, 20000)) << console().toStdString();
    desktop.LinkExecute(QStringLiteral("irc://127.0.0.1:%1/two").arg(server.port()));
    ASSERT_TRUE(waitFor([&] { return activeIs(channel("#two")); }, 20000)) << console().toStdString();
    frmChannel *one = channel("#one");
    const QString own = one->Server()->ServerSetting(9);
    program().Settings.NickHighlite = true;
    RawIrcClient other;
    ASSERT_TRUE(other.joins(server.host(), server.port(), "other", "#one"));

    struct Hiding {
        const char *word;
        std::function<void()> hide;
        std::function<void()> show;
    };
    const std::vector<Hiding> ways{
        {"minimised", [&] { window->showMinimized(); }, [&] { window->showNormal(); }},
        {"tray", [&] { tray.MinimizeToTray(); }, [&] { tray.IconActivated(QSystemTrayIcon::DoubleClick); }},
    };
    for (const Hiding &way : ways) {
        SCOPED_TRACE(way.word);
        // Looked at, then left for #two.
        one->Activated();
        channel("#two")->Activated();
        way.hide();
        QApplication::processEvents();
        other.send("PRIVMSG #one :while " + QByteArray(way.word));
        ASSERT_TRUE(waitFor([&] { return one->ChatView()->toPlainText().contains(QLatin1String(way.word)); }, 10000));
        way.show();
        window->activateWindow();
        QApplication::setActiveWindow(window.get());
        QApplication::processEvents();
        EXPECT_EQ(one->EventTrigger(), Activity::Message);
        EXPECT_TRUE(activeIs(channel("#two")));
    }

    // The icon: marked by a plain message, its tip counting highlights and
    // private messages, until the window is shown again.
    tray.MinimizeToTray();
    const QImage plain = tray.CurrentIcon().pixmap(32, 32).toImage();
    const QString tip = tray.Icon()->toolTip();
    other.send("PRIVMSG #one :just talk");
    ASSERT_TRUE(waitFor([&] { return tray.MessagesWaiting(); }, 10000));
    EXPECT_EQ(tray.Icon()->toolTip(), tip + QStringLiteral("\nNew messages wait"));
    if (!tray.CurrentIcon().isNull()) {
        EXPECT_NE(tray.CurrentIcon().pixmap(32, 32).toImage(), plain);
    }
    other.send("PRIVMSG #one :" + own.toUtf8() + ": are you there?");
    other.send("PRIVMSG " + own.toUtf8() + " :a private word");
    other.send("PRIVMSG " + own.toUtf8() + " :and another");
    ASSERT_TRUE(waitFor([&] { return tray.WaitingPrivateMessages() == 2; }, 10000));
    EXPECT_EQ(tray.WaitingHighlights(), 1);
    EXPECT_EQ(tray.Icon()->toolTip(), tip + QStringLiteral("\n1 highlight, 2 private messages waiting"));
    tray.IconActivated(QSystemTrayIcon::DoubleClick);
    EXPECT_FALSE(tray.MessagesWaiting());
    EXPECT_EQ(tray.Icon()->toolTip(), tip);
}

// ---- Ending by signal ------------------------------------------------------------

TEST_F(DesktopMainWindow, SigtermEndsTheProgramPastAnEditorThatRefusesToClose)
{
    QDir().mkpath(folder.file(QStringLiteral("logs")));
    load();
    KeepRunningUntilShutDown(*qApp, *window);
    const SignalShutdown handler(*window);
    ASSERT_TRUE(handler.Installed());
    // A name with a blank: the save is refused, and so is the close after it.
    frmAliases *editor = refusingEditor("mnuAliasEdit", "/two words", "say hello there");
    ASSERT_NE(editor, nullptr);
    ASSERT_FALSE(editor->close());

    QObject scope;
    QTimer::singleShot(0, &scope, [] { ::raise(SIGTERM); });
    QTimer::singleShot(20000, &scope, [] { QApplication::exit(9); });
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_EQ(handler.Received(), 1);
    EXPECT_TRUE(window->ShuttingDown());
    EXPECT_FALSE(editor->isVisible());
    // Beside the alias file, in the program folder.
    QFile kept(folder.file(QStringLiteral("aliases.ini.unsaved")));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_TRUE(kept.readAll().contains("/two words:say hello there"));
    const QByteArray log = folder.read(QStringLiteral("logs/errors.txt"));
    EXPECT_TRUE(log.contains("The unsaved aliases were kept in ") && log.contains("/aliases.ini.unsaved\r\n"))
        << log.constData();

    // A second signal, with the shut-down over, ends the loop again (the
    // shut-down's own end, still queued, is run first).
    QCoreApplication::processEvents();
    QTimer::singleShot(0, &scope, [] { ::raise(SIGTERM); });
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_EQ(handler.Received(), 2);
}

TEST_F(DesktopMainWindow, TheUsersCloseKeepsARefusedEditorsListAndEnds)
{
    load();
    KeepRunningUntilShutDown(*qApp, *window);
    frmAliases *editor = refusingEditor("mnuIdentEdit", "$odd:name", "some value");
    ASSERT_NE(editor, nullptr);
    QObject scope;
    QTimer::singleShot(0, &scope, [this] { window->close(); });
    QTimer::singleShot(20000, &scope, [] { QApplication::exit(9); });
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_FALSE(editor->isVisible());
    QFile kept(folder.file(QStringLiteral("identifiers.ini.unsaved")));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    const QByteArray keptText = kept.readAll();
    EXPECT_TRUE(keptText.contains("$odd:name:some value")) << keptText.constData();
}

// ---- Links from other programs -----------------------------------------------

TEST_F(DesktopMainWindow, LinkRefusalsShowWhereTheUserIsLooking)
{
    IrcServerFixture server;
    const auto started = server.start();
    ASSERT_TRUE(started) << started.message();
    load();
    DesktopIntegration &desktop = DesktopIntegration::Of(*window);
    desktop.LinkExecute(QStringLiteral("irc://127.0.0.1:%1/shown").arg(server.port()));
    const auto activeChannel = [] { return qobject_cast<frmChannel *>(program().ActiveWindow.data()); };
    ASSERT_TRUE(waitFor([&] { return activeChannel() != nullptr; }, 20000)) << console().toStdString();
    desktop.LinkExecute(QStringLiteral("irc://127.0.0.1:%1/a%C2%A0b").arg(server.port()));
    EXPECT_TRUE(activeChannel()->ChatView()->toPlainText().contains(
        QStringLiteral("A link from another program was refused")))
        << activeChannel()->ChatView()->toPlainText().toStdString();
    // Not in the console's view of no connection, which is not shown now.
    EXPECT_FALSE(console().contains(QStringLiteral("was refused")));
}

// A link to a server that is connected already uses that connection: it joins
// there and brings the window forward; the favourite of that server shows it
// connected and does not open a second one.
TEST_F(DesktopMainWindow, ALinkToAConnectedServerUsesItsConnection)
{
    IrcServerFixture server;
    const auto started = server.start();
    ASSERT_TRUE(started) << started.message();
    folder.write(QStringLiteral("servers.ini"), "[ServerList]\nList=1\n[1]\nServerName=127.0.0.1\nPort=" +
                                                    QByteArray::number(server.port()) +
                                                    "\nNickname=fave\nAutoStartup=0\n");
    load();
    DesktopIntegration &desktop = DesktopIntegration::Of(*window);
    const auto channel = [](const char *name) -> frmChannel * {
        for (ChildWindow *w : program().OpenWindows->Windows())
            if (auto *c = qobject_cast<frmChannel *>(w->Object()); c && c->ChannelName == QLatin1String(name))
                return c;
        return nullptr;
    };
    const auto active = [] { return program().ActiveWindow.data(); };
    const QString link = QStringLiteral("irc://127.0.0.1:%1/").arg(server.port());
    EXPECT_EQ(window->RowIcon(1), 1);
    desktop.LinkExecute(link + QStringLiteral("one"));
    ASSERT_TRUE(waitFor([&] { return channel("#one") && active() == channel("#one"); }, 20000)) << console().toStdString();
    ASSERT_EQ(program().Connections->Count(), 1);
    clsServer *linked = channel("#one")->Server();
    // The favourite's row shows the link's connection; connecting the row
    // opens no second one.
    ASSERT_TRUE(waitFor([&] { return window->RowIcon(1) == 3; }, 10000)) << window->RowIcon(1);
    window->SelectRow(1);
    window->ConnectSelectedServer();
    EXPECT_EQ(program().Connections->Count(), 1);

    desktop.LinkExecute(link + QStringLiteral("two"));
    ASSERT_TRUE(waitFor([&] { return channel("#two") && active() == channel("#two"); }, 20000)) << console().toStdString();
    EXPECT_EQ(channel("#two")->Server(), linked);
    // A link to a channel already joined brings its window forward; one
    // with no channel, the connection's console.
    desktop.LinkExecute(link + QStringLiteral("%23one"));
    EXPECT_TRUE(waitFor([&] { return active() == channel("#one"); }, 5000));
    desktop.LinkExecute(link);
    EXPECT_TRUE(waitFor([&] { return active() == window->Console(); }, 5000));
    EXPECT_EQ(program().CurrentServerKey, linked->CollectionKey());
    EXPECT_EQ(program().Connections->Count(), 1);

    // The link's connection ends: the row is not connected any more.
    program().CurrentServerKey = linked->CollectionKey();
    linked->setStopReconnect(true);
    linked->SendRaw(QStringLiteral("QUIT :bye"));
    ASSERT_TRUE(waitFor([&] { return window->RowIcon(1) == 1; }, 10000)) << window->RowIcon(1);
    EXPECT_EQ(window->RowOtherConnection(1), 0);
}

// ---- Input box hooks ---------------------------------------------------------

TEST_F(DesktopMainWindow, PasteSelectsWhatWasPasted)
{
    load();
    InputHooks *hooks = DesktopIntegration::Of(*window).Input();
    ASSERT_NE(hooks, nullptr);
    QPlainTextEdit *box = window->Input()->txtInput();
    struct Case {
        const char *text;
        int selStart, selEnd;
        const char *clip;
        int wantStart, wantLength;
    } cases[] = {
        {"abcdefgh", 4, 4, "XYZ", 4, 3},    // caret at 4, no selection
        {"abcdefgh", 2, 7, "XY", 2, 0},     // over a longer selection: nothing selected
        {"abcdefgh", 0, 2, "12345", 0, 3},  // grown by three
    };
    for (const Case &c : cases) {
        box->setPlainText(QString::fromLatin1(c.text));
        QTextCursor cursor = box->textCursor();
        cursor.setPosition(c.selStart);
        cursor.setPosition(c.selEnd, QTextCursor::KeepAnchor);
        box->setTextCursor(cursor);
        QApplication::clipboard()->setText(QString::fromLatin1(c.clip));
        QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
        EXPECT_EQ(box->textCursor().selectionStart(), c.wantStart) << c.clip;
        EXPECT_EQ(box->textCursor().selectionEnd() - box->textCursor().selectionStart(), c.wantLength) << c.clip;
    }
    // The box's own menu pastes the same way.
    box->setPlainText(QStringLiteral("abcdefgh"));
    QTextCursor cursor = box->textCursor();
    cursor.setPosition(4);
    box->setTextCursor(cursor);
    QApplication::clipboard()->setText(QStringLiteral("XYZ"));
    bool pasted = false;
    QTimer::singleShot(0, box, [&] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        QAction *paste = menu ? menu->findChild<QAction *>(QStringLiteral("edit-paste")) : nullptr;
        if (paste) {
            paste->trigger();
            pasted = true;
        }
        if (menu)
            menu->close();
    });
    const QPoint at = box->viewport()->rect().center();
    QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, at, box->viewport()->mapToGlobal(at));
    QApplication::sendEvent(box->viewport(), &menuEvent);
    ASSERT_TRUE(pasted);
    EXPECT_EQ(box->toPlainText(), QStringLiteral("abcdXYZefgh"));
    EXPECT_EQ(box->textCursor().selectionStart(), 4);
    EXPECT_EQ(box->textCursor().selectionEnd(), 7);
}

TEST_F(DesktopMainWindow, FocusLostWhileDownIsHeldReturnsAndResendsTheKey)
{
    load();
    QPlainTextEdit *box = window->Input()->txtInput();
    InputHooks *hooks = DesktopIntegration::Of(*window).Input();
    int downs = 0;
    struct Counter : QObject {
        int *n;
        bool eventFilter(QObject *, QEvent *e) override
        {
            if (e->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(e)->key() == Qt::Key_Down)
                ++*n;
            return false;
        }
    } counter;
    counter.n = &downs;
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
    QApplication::sendEvent(box, &press);
    EXPECT_TRUE(hooks->ArrowHeld(Qt::Key_Down));
    box->installEventFilter(&counter);
    QFocusEvent out(QEvent::FocusOut, Qt::OtherFocusReason);
    QApplication::sendEvent(box, &out);
    EXPECT_TRUE(waitFor([&] { return downs == 1; }, 2000));
    EXPECT_FALSE(hooks->ArrowHeld(Qt::Key_Down));
    // Nothing held: the focus loss passes and nothing is sent.
    QApplication::sendEvent(box, &out);
    QTest::qWait(20);
    EXPECT_EQ(downs, 1);
    box->removeEventFilter(&counter);
}

// ---- Skins ---------------------------------------------------------------------

// The window manager reads and scales the program's icon: not beside the map
// and the first drawing, but once the window is drawn; a window hidden before
// any drawing takes it all the same, a little later.
TEST_F(DesktopMainWindow, TheIconFollowsTheFirstDrawing)
{
    QPixmap picture(32, 32);
    picture.fill(Qt::darkBlue);
    const QIcon before = QApplication::windowIcon();
    QApplication::setWindowIcon(QIcon(picture));
    struct Restore {
        QIcon icon;
        ~Restore() { QApplication::setWindowIcon(icon); }
    } restore{before};
    // What the window goes through, in order: its paints, the calls queued to
    // it and the icon given to its native window (made without one, it
    // changes to none first).
    struct Seen : QObject {
        QList<QEvent::Type> events;
        bool eventFilter(QObject *watched, QEvent *e) override
        {
            const QWindow *native = static_cast<QWidget *>(watched)->windowHandle();
            if (e->type() == QEvent::Paint || e->type() == QEvent::MetaCall ||
                (e->type() == QEvent::WindowIconChange && native && !native->icon().isNull()))
                events << e->type();
            return false;
        }
    };
    for (const bool hideAtOnce : {false, true}) {
        SCOPED_TRACE(hideAtOnce ? "hidden before drawing" : "drawn");
        window = std::make_unique<frmMain>(QStringList{}, DesktopHooks(MainWindowMenuHooks()));
        Seen seen;
        window->installEventFilter(&seen);
        window->Load();
        EXPECT_FALSE(seen.events.contains(QEvent::WindowIconChange)) << "given with the show";
        if (hideAtOnce)
            window->hide();
        ASSERT_TRUE(waitFor([&] { return seen.events.contains(QEvent::WindowIconChange); },
                            10 * frmMain::IconAfterMapLatestMs));
        const qsizetype given = seen.events.indexOf(QEvent::WindowIconChange);
        if (hideAtOnce) {
            // From the timer: nothing was drawn.
            EXPECT_FALSE(seen.events.contains(QEvent::Paint));
        } else {
            // From the call the first paint queued, not from the timer.
            EXPECT_LT(seen.events.indexOf(QEvent::Paint), given);
            ASSERT_GE(given, 1);
            EXPECT_EQ(seen.events.at(given - 1), QEvent::MetaCall);
        }
        window->removeEventFilter(&seen);
        window->QueryUnload(false);
        window.reset();
    }
}

TEST(SkinHeader, PiecesForGivenSizes)
{
    struct Case {
        int w, h, dock, box;
        QList<SkinPiece> want;
    } cases[] = {
        {200, 24, 250, 250,
         {{QRect(0, 0, 15, 24), QRect(0, 0, 15, 24)},
          {QRect(75, 0, 15, 24), QRect(15, 0, 15, 24)},
          {QRect(90, 0, 1, 24), QRect(30, 0, 190, 24)},
          {QRect(110, 0, 15, 24), QRect(220, 0, 15, 24)},
          {QRect(185, 0, 15, 24), QRect(235, 0, 15, 24)}}},
        // A dock narrower than the caps: the middle has no width.
        {200, 20, 50, 50,
         {{QRect(0, 0, 15, 20), QRect(0, 0, 15, 20)},
          {QRect(75, 0, 15, 20), QRect(15, 0, 15, 20)},
          {QRect(90, 0, 1, 20), QRect(30, 0, 0, 20)},
          {QRect(110, 0, 15, 20), QRect(20, 0, 15, 20)},
          {QRect(185, 0, 15, 20), QRect(35, 0, 15, 20)}}},
        // The box narrower than the dock (a scroll bar beside it).
        {300, 30, 400, 380,
         {{QRect(0, 0, 15, 30), QRect(0, 0, 15, 30)},
          {QRect(75, 0, 15, 30), QRect(15, 0, 15, 30)},
          {QRect(90, 0, 1, 30), QRect(30, 0, 340, 30)},
          {QRect(210, 0, 15, 30), QRect(350, 0, 15, 30)},
          {QRect(285, 0, 15, 30), QRect(365, 0, 15, 30)}}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(SkinHeaderPieces(c.w, c.h, c.dock, c.box), c.want) << c.w << "x" << c.h << " on " << c.dock;
}

TEST_F(DesktopMainWindow, NoTitleBitmapMeansNoSkins)
{
    load();
    SkinController &skins = DesktopIntegration::Of(*window).Skins();
    EXPECT_FALSE(window->UseSkinsOn());
    EXPECT_EQ(ReadINI(folder.file(QStringLiteral("skins.ini")), QStringLiteral("Skins"), QStringLiteral("UseSkins")),
              QStringLiteral("0"));
    EXPECT_EQ(skinItems(), QStringList{QStringLiteral("No Skins Available")});
    // A note, not a skin to pick: greyed and never ticked.
    QMenu *menu = window->menuWidget()->findChild<QMenu *>(QStringLiteral("mnuSkinsMain"));
    QAction *note = menu->actions().last();
    EXPECT_EQ(note->text(), QStringLiteral("No Skins Available"));
    EXPECT_FALSE(note->isCheckable());
    EXPECT_FALSE(note->isEnabled());
    note->trigger();
    EXPECT_FALSE(note->isChecked());
    skins.SelectSkin(0); // does nothing
    EXPECT_TRUE(ReadINI(folder.file(QStringLiteral("skins.ini")), QStringLiteral("Skins"), QStringLiteral("SelectedSkin"))
                    .isEmpty());
    item("mnuSkinsEnable")->trigger();
    EXPECT_FALSE(window->UseSkinsOn());
    EXPECT_TRUE(console().contains(QStringLiteral("*** Skins can not be enabled."))) << console().toStdString();
    EXPECT_TRUE(console().contains(QStringLiteral("*** The Skins Bitmaps are not found")));
    // The archive's address comes from the program's web site setting.
    EXPECT_TRUE(console().contains(QStringLiteral("*** They can be downloaded at https://velmora.example/skins.zip")));
    WriteINI(folder.file(QStringLiteral("velmora.ini")), QStringLiteral("Main Settings"), QStringLiteral("HomePage"),
             QStringLiteral("https://irc.home.test"));
    item("mnuSkinsEnable")->trigger();
    EXPECT_TRUE(console().contains(QStringLiteral("*** They can be downloaded at https://irc.home.test/skins.zip and "
                                                  "then unzipped into the Velmora/skins Folder")))
        << console().toStdString();
    // Reload Skins.ini only reads the file again (it enables nothing).
    window->Console()->View(0)->clear();
    item("mnuReloadSkins")->trigger();
    EXPECT_FALSE(console().contains(QStringLiteral("***"))) << console().toStdString();
    EXPECT_EQ(skinItems(), QStringList{QStringLiteral("No Skins Available")});
    // Bitmaps put in the folder since: Enable Skins switches skins on.
    QDir().mkpath(folder.file(QStringLiteral("skins")));
    ASSERT_TRUE(columnBitmap(200, 24).save(folder.file(QStringLiteral("skins/titlebar1.bmp")), "BMP"));
    item("mnuSkinsEnable")->trigger();
    EXPECT_TRUE(window->UseSkinsOn());
    EXPECT_TRUE(item("mnuSkinsEnable")->isChecked());
    EXPECT_EQ(ReadINI(folder.file(QStringLiteral("skins.ini")), QStringLiteral("Skins"), QStringLiteral("UseSkins")),
              QStringLiteral("1"));
    EXPECT_FALSE(console().contains(QStringLiteral("***"))) << console().toStdString();
}

// The settings dialog's skins box with the skin pictures missing keeps
// skins off. Skins that were on (their pictures removed since) go off with
// the menu's tick and the layout; with the look already plain, a release
// over the box touches neither the menu item nor the layout.
TEST_F(DesktopMainWindow, SkinsBoxWithoutPicturesLaysOutOnlyALookThatChanges)
{
    writeSkins("[Skins]\nUseSkins=1\nSelectedSkin=1\n", 1);
    load();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    ASSERT_TRUE(window->UseSkinsOn());
    ShowSettingsDialog(window.get(), 1);
    frmSettings *dialog = frmSettings::Instance();
    ASSERT_NE(dialog, nullptr);
    auto *box = dialog->Control<QCheckBox>(QStringLiteral("chkSkins"));
    ASSERT_NE(box, nullptr);
    ASSERT_FALSE(box->isChecked());
    QSignalSpy laidOut(window.get(), &frmMain::controlsSized);
    // A left click (the box lies on a page not shown).
    const auto release = [&] { box->click(); };

    ASSERT_TRUE(QDir(folder.file(QStringLiteral("skins"))).removeRecursively());
    release();
    EXPECT_FALSE(window->UseSkinsOn());
    EXPECT_FALSE(item("mnuSkinsEnable")->isChecked());
    EXPECT_GT(laidOut.count(), 0) << "the skinned layout goes with the look";
    EXPECT_TRUE(box->isChecked());

    laidOut.clear();
    window->Console()->View(0)->clear();
    box->setChecked(false);
    release();
    EXPECT_EQ(laidOut.count(), 0) << "nothing to lay out again";
    EXPECT_FALSE(item("mnuSkinsEnable")->isChecked());
    EXPECT_FALSE(window->UseSkinsOn());
    EXPECT_TRUE(box->isChecked());
    EXPECT_TRUE(console().contains(QStringLiteral("*** Skins can not be enabled."))) << console().toStdString();
    dialog->close();
}

TEST_F(DesktopMainWindow, SkinMenuNamesSelectionAndReload)
{
    writeSkins("[Skins]\nUseSkins=1\nSelectedSkin=1\nTotalSkins=7\n[LoadedSkins]\nname7=Night\n", 3);
    load();
    EXPECT_TRUE(window->UseSkinsOn());
    EXPECT_TRUE(item("mnuSkinsEnable")->isChecked());
    EXPECT_EQ(skinItems(), (QStringList{"Select Blue Skin *", "Select Red Skin", "Select Yellow Skin",
                                        "Select Green Skin", "Select Purple Skin", "Select Other Skin",
                                        "Select Night Skin"}));
    // Choosing the third writes it and ticks only it.
    // Triggering rebuilds the menu (its actions are deleted), so the loop
    // only finds the action and the trigger comes after it.
    QMenu *menu = window->menuWidget()->findChild<QMenu *>(QStringLiteral("mnuSkinsMain"));
    ASSERT_NE(menu, nullptr);
    QPointer<QAction> yellow;
    for (QAction *a : menu->actions())
        if (a->text() == QLatin1String("Select Yellow Skin"))
            yellow = a;
    ASSERT_TRUE(yellow);
    yellow->trigger();
    EXPECT_EQ(ReadINI(folder.file(QStringLiteral("skins.ini")), QStringLiteral("Skins"), QStringLiteral("SelectedSkin")),
              QStringLiteral("3"));
    EXPECT_EQ(skinItems().filter(QStringLiteral(" *")), QStringList{QStringLiteral("Select Yellow Skin *")});

    // Reload after TotalSkins went down to 2 (and the selection with it).
    WriteINI(folder.file(QStringLiteral("skins.ini")), QStringLiteral("Skins"), QStringLiteral("TotalSkins"),
             QStringLiteral("2"));
    WriteINI(folder.file(QStringLiteral("skins.ini")), QStringLiteral("Skins"), QStringLiteral("SelectedSkin"),
             QStringLiteral("2"));
    item("mnuReloadSkins")->trigger();
    EXPECT_EQ(skinItems(), (QStringList{"Select Blue Skin", "Select Red Skin *"}));

    // Enable Skins switches the look off and back, writing each state.
    item("mnuSkinsEnable")->trigger();
    EXPECT_FALSE(window->UseSkinsOn());
    EXPECT_EQ(ReadINI(folder.file(QStringLiteral("skins.ini")), QStringLiteral("Skins"), QStringLiteral("UseSkins")),
              QStringLiteral("0"));
    EXPECT_TRUE(window->NickList()->isVisible());
}

TEST_F(DesktopMainWindow, SkinCountIsBoundedByTheSkinsThere)
{
    // A count of skins far past what the folder holds lists what is there:
    // the five built-in ones, and up to the last with a name or a title bar.
    writeSkins("[Skins]\nUseSkins=1\nSelectedSkin=1\nTotalSkins=2147483647\n[LoadedSkins]\nname6=Dusk\n"
               "name99999=Far\n", 1);
    columnBitmap(200, 24).save(folder.file(QStringLiteral("skins/titlebar8.bmp")), "BMP");
    QElapsedTimer clock;
    clock.start();
    load();
    EXPECT_TRUE(TookLessThan("a load with a huge skin count", clock.elapsed(), 300, 20000));
    EXPECT_EQ(skinItems(), (QStringList{"Select Blue Skin *", "Select Red Skin", "Select Yellow Skin",
                                        "Select Green Skin", "Select Purple Skin", "Select Dusk Skin",
                                        "Select Other Skin", "Select Other Skin"}));
}

TEST_F(DesktopMainWindow, MissingFrameBitmapLeavesTheOthersLoaded)
{
    writeSkins("[Skins]\nUseSkins=1\nSelectedSkin=1\nTotalSkins=1\n", 1);
    QFile::remove(folder.file(QStringLiteral("skins/menu1.bmp")));
    load();
    SkinController &skins = DesktopIntegration::Of(*window).Skins();
    EXPECT_TRUE(window->UseSkinsOn());
    EXPECT_FALSE(skins.TitleBar().isNull());
    EXPECT_TRUE(skins.Frame().isNull());
    EXPECT_TRUE(skinFrame().Picture.isNull());
    EXPECT_FALSE(skins.Button().isNull());
    EXPECT_EQ(skins.SkinBarHeight(), 24);
}

TEST_F(DesktopMainWindow, BitmapNamesCannotLeaveTheSkinsFolder)
{
    writeSkins("[Skins]\nUseSkins=1\nSelectedSkin=1\nTotalSkins=1\n[LoadedSkins]\ncaption1=../outside.bmp\n", 1);
    columnBitmap(200, 24).save(folder.file(QStringLiteral("outside.bmp")), "BMP");
    load();
    EXPECT_TRUE(DesktopIntegration::Of(*window).Skins().TitleBar().isNull());
}

TEST_F(DesktopMainWindow, BadSelectedSkinIsLoggedAndEndsTheLoad)
{
    writeSkins("[Skins]\nUseSkins=1\nSelectedSkin=two\n", 1);
    QDir().mkpath(folder.file(QStringLiteral("logs")));
    load();
    EXPECT_TRUE(folder.read(QStringLiteral("logs/errors.txt")).contains("LoadSkins:4"))
        << folder.read(QStringLiteral("logs/errors.txt")).constData();
}

// The chat windows and the settings dialog paint the skin frame into the
// room their layout leaves for it: the 60 x 60 frame picture's columns show
// at the left edge (columns 0-19), the right edge (50-59) and along the top
// (column 20, stretched).
TEST_F(DesktopMainWindow, ChatWindowsAndTheSettingsDialogPaintTheSkinFrame)
{
    writeSkins("[Skins]\nUseSkins=1\nSelectedSkin=1\nTotalSkins=1\n", 1);
    load();
    window->resize(900, 700);
    window->show();
    // Each shown before the next opens: one opened in the same turn as the
    // next would wait unframed.
    const auto shown = [](QWidget *w) {
        return waitFor([&] { return w->isVisible() && w->width() > 100 && w->height() > 100; }, 10000);
    };
    auto *channel = new frmChannel;
    channel->ChannelName = QStringLiteral("#a");
    channel->Register(WindowKey::Channel(1, QStringLiteral("#a")));
    MainWindow().ShowChild(channel, false);
    ASSERT_TRUE(shown(channel));
    auto *query = new frmQuery;
    query->setUser_Name(QStringLiteral("bob"));
    query->Register(WindowKey::Query(1, QStringLiteral("bob")));
    MainWindow().ShowChild(query, false);
    ASSERT_TRUE(shown(query));
    ShowSettingsDialog(window.get(), 1);
    QPointer<frmSettings> settings = frmSettings::Instance();
    ASSERT_TRUE(settings);
    const QList<QPair<const char *, QWidget *>> windows{
        {"console", window->Console()}, {"channel", channel}, {"query", query}, {"settings", settings}};
    for (const auto &[name, w] : windows) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(shown(w));
        const QImage shot = w->grab().toImage();
        const int mid = shot.height() / 2;
        EXPECT_EQ(shot.pixel(5, mid), qRgb(5, 40, 200));
        EXPECT_EQ(shot.pixel(shot.width() - 5, mid), qRgb(55, 40, 200));
        EXPECT_EQ(shot.pixel(shot.width() / 2, 4), qRgb(20, 40, 200));
    }
    settings->close();
}

TEST_F(DesktopMainWindow, HeaderIsPaintedFromTheTitleBitmap)
{
    writeSkins("[Skins]\nUseSkins=1\nSelectedSkin=1\nTotalSkins=1\n", 1);
    load();
    window->resize(900, 700);
    window->show();
    QApplication::processEvents();
    window->SizeControls(window->SplitTop());
    QWidget *header = DesktopIntegration::Of(*window).Skins().Header(true);
    ASSERT_NE(header, nullptr);
    ASSERT_TRUE(header->isVisible());
    EXPECT_EQ(header->height(), 24);
    // The header label is hidden and the list starts below the bar.
    EXPECT_FALSE(window->NickList()->Header()->isVisible());
    const QImage shot = header->grab().toImage();
    const int w = shot.width();
    // Column 3 of the left cap, column 80 from the second piece, the stretched
    // column 90, and the right end's last piece.
    EXPECT_EQ(qRed(shot.pixel(3, 2)), 3);
    EXPECT_EQ(qRed(shot.pixel(20, 2)), 80);
    EXPECT_EQ(qRed(shot.pixel(w / 2, 1)), 90);
    EXPECT_EQ(qRed(shot.pixel(w - 2, 2)), 198);
}

} // namespace
