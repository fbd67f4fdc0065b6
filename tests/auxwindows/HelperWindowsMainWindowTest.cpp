// The helper windows reached through the real main window as Velmora5 builds
// it (offscreen, temporary program folder): the input area's colour and
// emoticon buttons, Ctrl+K with CTRLKColorBox, Enter closing the pickers, the
// menu items, and /userinfo through the installed command host.
#include <QAction>
#include <QDir>
#include <QImage>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include "auxwindows/AuxWindowSet.h"
#include "auxwindows/frmAbout.h"
#include "auxwindows/frmBuddyList.h"
#include "auxwindows/frmChannelList.h"
#include "auxwindows/frmColorPicker.h"
#include "auxwindows/frmEmoticon.h"
#include "auxwindows/frmOrganizer.h"
#include "auxwindows/frmUserInfo.h"
#include "connection/server/clsServer.h"
#include "connection/server/colServerList.h"
#include "core/ChatView.h"
#include "core/IniHelpers.h"
#include "core/Program.h"
#include "core/Services.h"
#include "core/TextHelpers.h"
#include "mainwindow/InputArea.h"
#include "mainwindow/MenuBar.h"
#include "mainwindow/MainWindowTestSupport.h"
#include "mainwindow/frmMain.h"
#include "mainwindow/frmMainMenus.h"
#include "menus/clsPopupMenu.h"
#include "servers/clsServerSetting.h"
#include "windows/frmConsole.h"
#include "servers/colServerSetting.h"
#include "support/TempProgramFolder.h"
#include "support/WaitFor.h"
#include "windows/MainWindowLink.h"
#include "windows/gnTab.h"

namespace {

// Runs the real main window against a throwaway program folder and checks that its buttons, keys,
// menu items and commands open and close the helper windows. SetUp writes the settings and one
// emoticon to disk, and each test then calls load(), which builds the window from them. From there
// a test acts on the main window and looks at the result through AuxWindowSet::Of(). Closed
// windows are destroyed by deferred deletion, so a test flushes those events before it expects a
// getter to return null. Connections, favourites, prompts and the current server key live in the
// global program().
class HelperWindowsMainWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        UseFolderForMainWindow(folder, prompts);
        folder.write(QStringLiteral("velmora.ini"), "[Main Settings]\nCheckBeforeClose=0\n");
        QDir().mkpath(folder.file(QStringLiteral("icons")));
        QImage smile(19, 19, QImage::Format_RGB32);
        // Opaque magenta, written as alpha, red, green, blue.
        smile.fill(0xFFFF00FF);
        smile.save(folder.file(QStringLiteral("icons/smile.bmp")));
        // A list line is the picture's file name followed by its triggers, separated by blanks.
        // This one entry is why the tests expect one picker cell and one organizer row.
        folder.write(QStringLiteral("icons/icons.ini"), "[Emoticons]\nn1=smile.bmp :) :-)\n");
    }
    void TearDown() override
    {
        // Null when the test never got as far as building the window.
        if (window)
            window->QueryUnload(false);
        window.reset();
        // Deferred deletions run only from an event loop or when sent explicitly like this; the
        // null receiver means the objects of this thread in general. Without it, windows closed by
        // one test could still exist in the next.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    void load()
    {
        window = std::make_unique<frmMain>(QStringList{}, MainWindowMenuHooks());
        window->Load();
        // As the start-up loader reads it from [Main Settings].
        program().Settings.Emoticons = true;
        // Gives work queued by Load() a chance to run before the menus are looked up.
        spinEventLoop(20);
        menus = frmMainMenus::Of(*window);
        ASSERT_NE(menus, nullptr);
    }
    // Null if the input area's editor is not a single-line edit.
    QLineEdit *editor() const { return qobject_cast<QLineEdit *>(window->Input()->Editor()); }
    QToolButton *button(const char *name) const { return window->findChild<QToolButton *>(QLatin1String(name)); }

    TempProgramFolder folder;
    std::shared_ptr<OneAnswerPrompter> prompts = std::make_shared<OneAnswerPrompter>(Prompter::Yes);
    std::unique_ptr<frmMain> window;
    // Null until load() finds it; the fixture does not delete it.
    frmMainMenus *menus = nullptr;
};

} // namespace

TEST_F(HelperWindowsMainWindow, ColourButtonAndCtrlKOpenThePickerThatWritesIntoTheInputBox)
{
    load();
    ASSERT_NE(editor(), nullptr);
    AuxWindowSet &set = AuxWindowSet::Of();
    button("cmdColor")->click();
    frmColorPicker *picker = set.ColorPicker();
    ASSERT_NE(picker, nullptr);
    EXPECT_TRUE(picker->isVisible());
    QTest::mouseClick(picker, Qt::LeftButton, {}, frmColorPicker::BoxRect(7).center());
    // The code has two digits even below ten: box 7 gives the colour character and "07".
    EXPECT_EQ(editor()->text(), QString(ColorChar) + QStringLiteral("07"));
    // The pick has closed the picker, but the object goes away only once its deferred deletion is
    // delivered.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(set.ColorPicker(), nullptr);

    // Ctrl+K opens the picker only with CTRLKColorBox on; Enter closes it.
    WriteINI(program().MainIniPath, QStringLiteral("Main Settings"), QStringLiteral("CTRLKColorBox"), QStringLiteral("1"));
    // The setting was written after load(), so this passes only if it is looked up at the key
    // press and not cached at start-up.
    QTest::keyClick(editor(), Qt::Key_K, Qt::ControlModifier);
    ASSERT_NE(set.ColorPicker(), nullptr);
    // Enter goes to the input box, not to the picker, as it would when the user keeps typing.
    QTest::keyClick(editor(), Qt::Key_Return);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(set.ColorPicker(), nullptr);
}

TEST_F(HelperWindowsMainWindow, EmoticonButtonShowsThePickerLoadedAtStartUp)
{
    load();
    AuxWindowSet &set = AuxWindowSet::Of();
    frmEmoticon *picker = set.EmoticonPicker(false);
    ASSERT_NE(picker, nullptr) << "loaded hidden by the main window's load";
    EXPECT_FALSE(picker->isVisible());
    EXPECT_EQ(picker->Count(), 1);
    button("cmdEmoticon")->click();
    EXPECT_TRUE(picker->isVisible());
    // Cells start 2 pixels from the left and are 20 pixels apart, so (10, 10) falls in the first
    // one.
    QTest::mouseClick(picker->Grid(), Qt::LeftButton, {}, QPoint(10, 10));
    // Only the first word of the trigger ":) :-)" is inserted.
    EXPECT_EQ(editor()->text(), QStringLiteral(":)"));
    // The emoticon picker is hidden, not destroyed like the colour picker, so the same pointer
    // stays usable below.
    EXPECT_FALSE(picker->isVisible());
    button("cmdEmoticon")->click();
    EXPECT_TRUE(picker->isVisible());
    button("cmdEmoticon")->click();
    EXPECT_FALSE(picker->isVisible()) << "the button hides a shown picker";
}

TEST_F(HelperWindowsMainWindow, MenuItemsAndUserinfoOpenTheirWindows)
{
    load();
    AuxWindowSet &set = AuxWindowSet::Of();
    menus->Bar()->Item(QStringLiteral("mnuAbout"))->trigger();
    ASSERT_NE(set.About(), nullptr);
    // Although the box is modal, trigger() has already returned: it is shown without a nested
    // event loop, which would block the test here.
    EXPECT_TRUE(set.About()->isModal());
    set.About()->close();

    EXPECT_FALSE(MainWindow().ShowBuddyList());
    menus->Bar()->Item(QStringLiteral("mnuBuddyList"))->trigger();
    ASSERT_NE(set.BuddyList(), nullptr);
    EXPECT_TRUE(MainWindow().ShowBuddyList());
    set.BuddyList()->close();
    // The flag is checked again only after the closed window has really been destroyed.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(MainWindow().ShowBuddyList());

    menus->Bar()->Item(QStringLiteral("mnuFaveChan"))->trigger();
    ASSERT_NE(set.FavoriteChannels(), nullptr);
    set.FavoriteChannels()->close();
    menus->Bar()->Item(QStringLiteral("mnuEmotEditor"))->trigger();
    ASSERT_NE(set.Organizer(), nullptr);
    EXPECT_EQ(set.Organizer()->Rows().size(), 1);
    set.Organizer()->close();

    // /userinfo reaches the window through the command host the main window installs.
    // A registered connection (the state only: nothing goes out).
    program().Connections->Add(1)->Server()->setConnectedState(3);
    // The second argument is the key of the connection registered just above.
    ParseCommands(QStringLiteral("/userinfo bob"), 1);
    ASSERT_NE(set.UserInfo(), nullptr);
    EXPECT_EQ(set.UserInfo()->User_Name(), QStringLiteral("bob"));
    set.UserInfo()->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The same Add action disables an enabled nick, enables a disabled one and adds an unknown one.
// Nicks match without regard to case: "ANNA" finds "anna", the message repeats the typed spelling
// and the tree keeps the stored one.
TEST_F(HelperWindowsMainWindow, BuddyListAddSaysWhatItDidToTheNick)
{
    // Answers every input box with the next nick.
    struct NickPrompter : Prompter {
        int MessageBox(const QString &, int, const QString &) override { return Yes; }
        std::optional<QString> InputBox(const QString &prompt, const QString &title, const QString &) override
        {
            asked << title + QLatin1Char('|') + prompt;
            // An empty queue answers as Cancel does.
            return nicks.isEmpty() ? std::nullopt : std::optional<QString>(nicks.takeFirst());
        }
        QStringList nicks;
        QStringList asked;
    };
    load();
    auto nicks = std::make_shared<NickPrompter>();
    // Replaces the fixture's prompter; the local pointer stays so that the test can refill and
    // inspect it.
    program().Prompts = nicks;
    const std::shared_ptr<clsServerSetting> entry = program().FavoriteServers->Add(0);
    entry->setServer_Name(QStringLiteral("TestNet"));
    entry->setEnableBuddyList(true);
    entry->setBuddyListNick(0, QStringLiteral("anna"));
    entry->setBuddyListEnabled(0, true);
    clsServer *server = program().Connections->Add(1)->Server();
    server->setConnectedState(3);
    // Ties the connection to the favourite added above, whose name "TestNet" appears in the tree,
    // while the prompt shows the connection's own "irc.test".
    server->setListIndex(1);
    server->setServerSetting(1, QStringLiteral("irc.test"));
    program().CurrentServerKey = 1;
    // This local hides the fixture's window member, hence this->window in the lambda below.
    frmBuddyList *window = AuxWindowSet::Of().ShowBuddyList();
    ASSERT_NE(window, nullptr);

    // The console shows each answer; the tree follows the list.
    const auto consoleText = [&] {
        QString text;
        for (::ChatView *v : this->window->Console()->findChildren<::ChatView *>())
            text += v->toPlainText();
        return text;
    };
    struct Case {
        QString nick;
        QString said;
        QStringList shown; // the Offline group afterwards
    };
    // The order matters, as each case starts from the list the previous one left.
    const Case cases[] = {
        {QStringLiteral("ANNA"), QStringLiteral("* Disabled ANNA in Buddy list"), {}},
        {QStringLiteral("anna"), QStringLiteral("* Re-enabled anna in Buddy list"), {QStringLiteral("anna on TestNet")}},
        {QStringLiteral("bob"), QStringLiteral("* Added bob to Buddy list"),
         {QStringLiteral("anna on TestNet"), QStringLiteral("bob on TestNet")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.nick.toStdString());
        // One answer per case, so the queue is empty again after the click; the Cancel check at
        // the end relies on that.
        nicks->nicks = {c.nick};
        window->AddClicked();
        EXPECT_TRUE(consoleText().contains(c.said)) << consoleText().toStdString();
        EXPECT_EQ(window->GroupTexts(QStringLiteral("Offline")), c.shown);
    }
    EXPECT_EQ(nicks->asked.first(), QStringLiteral("Add a Buddy|Enter nickname to add to BuddyList for irc.test"));
    // Cancel does nothing.
    window->AddClicked();
    // Two nicks are stored, in slots 0 and 1, yet the count is 1: it gives the last slot's index,
    // not the number of buddies.
    EXPECT_EQ(entry->BuddyListCount(), 1);
}

// A button let go over the console's tab strip while a connection is current
// rebuilds the shown buddy window (after the right button's popup); with no
// connection current it only gives the input box the focus.
TEST_F(HelperWindowsMainWindow, ReleaseOverTheConsoleTabsRebuildsTheBuddyWindow)
{
    load();
    const std::shared_ptr<clsServerSetting> entry = program().FavoriteServers->Add(0);
    entry->setServer_Name(QStringLiteral("TestNet"));
    entry->setEnableBuddyList(true);
    entry->setBuddyListNick(0, QStringLiteral("anna"));
    entry->setBuddyListEnabled(0, true);
    entry->setBuddyListNick(1, QStringLiteral("bob"));
    entry->setBuddyListEnabled(1, true);
    clsServer *server = program().Connections->Add(1)->Server();
    server->setConnectedState(3);
    server->setListIndex(1);
    frmBuddyList *buddies = AuxWindowSet::Of().ShowBuddyList();
    ASSERT_NE(buddies, nullptr);
    ASSERT_EQ(buddies->GroupTexts(QStringLiteral("Online")), QStringList{});
    gnTab *tabs = window->Console()->Tabs();
    ASSERT_NE(tabs, nullptr);
    // Past the last tab: a release there selects nothing.
    const QPoint bare(tabs->width() - 3, tabs->height() / 2);
    const QString anna = QStringLiteral("anna on TestNet"), bob = QStringLiteral("bob on TestNet");

    // The ISON replies' state, not yet in the tree.
    entry->setBuddyListIsOnline(0, true);
    program().CurrentServerKey = 0;
    QTest::mouseClick(tabs, Qt::LeftButton, {}, bare);
    // The entry already says anna is online, so an empty group shows that the tree does not follow
    // the entry by itself and that this click rebuilt nothing.
    EXPECT_EQ(buddies->GroupTexts(QStringLiteral("Online")), QStringList{}) << "no connection current";

    program().CurrentServerKey = 1;
    QTest::mouseClick(tabs, Qt::LeftButton, {}, bare);
    EXPECT_EQ(buddies->GroupTexts(QStringLiteral("Online")), QStringList{anna});
    EXPECT_EQ(buddies->GroupTexts(QStringLiteral("Offline")), QStringList{bob});

    entry->setBuddyListIsOnline(1, true);
    QStringList popup;
    // Stands in for the user at the popup: it records the captions, which count from 1, and
    // returns 0, which matches no item.
    clsPopupMenu::setChooser([&popup](clsPopupMenu &menu) {
        for (int i = 1; i <= menu.Count(); ++i)
            popup << menu.Caption(i);
        return 0;
    });
    QTest::mouseClick(tabs, Qt::RightButton, {}, bare);
    // The chooser is static and holds a reference to the local popup list, so it must be cleared
    // before the test ends.
    clsPopupMenu::setChooser({});
    EXPECT_TRUE(popup.contains(QStringLiteral("Quit from Server"))) << popup.join(u'|').toStdString();
    // Bob moves to Online only through this right click. The extra parentheses keep the macro from
    // splitting its argument at the comma inside the braces.
    EXPECT_EQ(buddies->GroupTexts(QStringLiteral("Online")), (QStringList{anna, bob}));
}
