// The main window's part in desktop notifications: a click on one brings the
// real main window back from minimised and makes the notified window the
// active one.
#include <gtest/gtest.h>

#include <QMdiArea>
#include <QMdiSubWindow>

#include "core/ChatServices.h"
#include "core/OpenWindows.h"
#include "core/Program.h"
#include "mainwindow/frmMain.h"
#include "MainWindowTestSupport.h"
#include "support/FakeNotificationService.h"
#include "support/TempProgramFolder.h"
#include "support/WaitFor.h"
#include "windows/DesktopNotices.h"

TEST(MainWindowNotice, ClickRestoresTheMinimisedWindow)
{
    TempProgramFolder folder;
    UseFolderForMainWindow(folder, std::make_shared<OneAnswerPrompter>(Prompter::Ok));
    folder.write(QStringLiteral("velmora.ini"), "[Main Settings]\nCheckBeforeClose=0\n");
    FakeNotificationService service;
    ASSERT_TRUE(service.start());
    auto window = std::make_unique<frmMain>();
    window->Load();
    window->show();
    ChildWindow *console = OpenWindows().Console();
    ASSERT_NE(console, nullptr);

    window->showMinimized();
    ASSERT_FALSE(chatServices().IsForeGround());
    NotifyDesktop(NoticeKind::Private, console, QStringLiteral("bob"), QStringLiteral("wake up"));
    ASSERT_TRUE(waitFor([&] { return !service.calls().isEmpty(); }, 20000));
    const uint id = service.calls().first().id;
    ASSERT_TRUE(waitFor([&] { return DesktopNotices::Instance().Showing(id); }, 20000));
    service.click(id);
    EXPECT_TRUE(waitFor([&] { return !window->isMinimized(); }, 20000));
    EXPECT_TRUE(IsActiveWindow(console));
    window->QueryUnload(false);
    window.reset();
    program().Chat.reset();
}

// A main window destroyed with its windows still open (a test that stops
// half way, or a crash handler's unwinding) must not be called back as a
// main window by its MDI area while it is already half gone.
TEST(MainWindowTeardown, DestroyedWithWindowsOpenIsNotCalledBack)
{
    TempProgramFolder folder;
    UseFolderForMainWindow(folder, std::make_shared<OneAnswerPrompter>(Prompter::Ok));
    folder.write(QStringLiteral("velmora.ini"), "[Main Settings]\nCheckBeforeClose=0\n");
    auto window = std::make_unique<frmMain>();
    window->Load();
    window->show();
    ASSERT_NE(OpenWindows().Console(), nullptr);
    auto *extra = window->MdiArea()->addSubWindow(new QWidget);
    extra->show();
    window->MdiArea()->setActiveSubWindow(extra);
    ASSERT_EQ(window->MdiArea()->activeSubWindow(), extra);
    window.reset();
    EXPECT_EQ(frmMain::Instance(), nullptr);
    program().Chat.reset();
}
