// Keys typed while the program starts (the splash in front, then the main
// window loading) reach the input box when it has the keyboard, in order;
// keys for a dialog's text box and shortcut keys are left alone.
#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QPointer>
#include <QTest>
#include <gtest/gtest.h>

#include "auxwindows/frmSplash.h"
#include "connection/server/colServerList.h"
#include "core/Loader.h"
#include "core/Program.h"
#include "MainWindowTestSupport.h"
#include "mainwindow/InputArea.h"
#include "mainwindow/InputBoxStartupKeys.h"
#include "mainwindow/frmMain.h"
#include "mainwindow/frmMainMenus.h"
#include "servers/colServerSetting.h"
#include "support/TempProgramFolder.h"
#include "support/WaitFor.h"

namespace {

class StartupKeysTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder.write(QStringLiteral("velmora.ini"), "[Main Settings]\nCheckBeforeClose=0\nDefaultNickName=newbie\n");
        folder.write(QStringLiteral("servers.ini"), "[ServerList]\nList=1\n[1]\nServerName=irc.elsewhere.example\nPort=6667\n");
    }
    void TearDown() override
    {
        if (window)
            window->QueryUnload(false);
        window.reset();
        resetProgram();
    }
    TempProgramFolder folder;
    std::unique_ptr<frmMain> window;
};

TEST_F(StartupKeysTest, KeysTypedDuringTheStartReachTheInputBox)
{
    resetProgram();
    QPointer<StartupKeys> keys = new StartupKeys;
    frmSplash splash;
    LoaderHooks hooks;
    hooks.programFolder = folder.path();
    hooks.registerIrcProtocol = [] {};
    hooks.mailBeepSound = [] { return QString(); };
    hooks.startProgram = [](const QString &, const QStringList &, const QString &) { return false; };
    hooks.createConnections = [] { return std::make_shared<colServerList>(); };
    hooks.createFavoriteServers = [] { return std::make_shared<colServerSetting>(); };
    hooks.splash = &splash;
    ASSERT_EQ(Main({}, hooks), StartResult::Continue);

    QTest::keyClicks(&splash, "/join #ve");
    // Not for the input box: a shortcut, and a dialog's own text box.
    QTest::keyClick(&splash, Qt::Key_K, Qt::ControlModifier);
    QDialog question;
    auto *answer = new QLineEdit(&question);
    question.show();
    QTest::keyClicks(answer, "typed");
    EXPECT_EQ(answer->text(), "typed");
    question.hide();

    window = std::make_unique<frmMain>(QStringList{}, MainWindowMenuHooks());
    window->Load();
    // The main window itself, before its input box has the keyboard.
    QTest::keyClicks(window.get(), "lmora");
    QTest::keyClick(window.get(), Qt::Key_Backspace);
    QTest::keyClicks(window.get(), "a x");
    QLineEdit *edit = window->Input()->txtEdit();
    EXPECT_EQ(edit->text(), "");
    keys->HandOver(edit);
    window->activateWindow();
    edit->setFocus();
    ASSERT_TRUE(waitFor([edit] { return edit->text() == "/join #velmora x"; }, 5000)) << edit->text().toStdString();
    ASSERT_TRUE(waitFor([&keys] { return keys.isNull(); }, 2000));
    // From now on keys are the widgets' own again.
    QTest::keyClicks(edit, "!");
    EXPECT_EQ(edit->text(), "/join #velmora x!");
}

} // namespace
