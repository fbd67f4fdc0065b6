// What the lower layers ask of the main window, asked of the real one as
// Velmora5 builds it (offscreen, with the menus): every member either shows
// its effect on the window or prints its one console line naming the part
// that is not built yet. Also the load's steps whose parts are missing, its
// status texts, the update-check tick, the favourite row following an own
// nick change on a real ngircd, and the chat windows' background slots.
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTreeView>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include "commands/CommandHost.h"
#include "core/AddText.h"
#include "commands/Interpreter.h"
#include "connection/server/clsServer.h"
#include "connection/server/colServerList.h"
#include "core/ChatView.h"
#include "core/IniHelpers.h"
#include "core/OpenWindows.h"
#include "core/Palette.h"
#include "core/Program.h"
#include "core/Services.h"
#include "mainwindow/InputArea.h"
#include "mainwindow/MenuBar.h"
#include "mainwindow/ServerEditorRequest.h"
#include "mainwindow/frmMain.h"
#include "mainwindow/frmMainMenus.h"
#include "auxwindows/AuxWindowSet.h"
#include "auxwindows/frmChannelList.h"
#include "auxwindows/frmUserInfo.h"
#include "settings/frmSettings.h"
#include "menus/MenuHost.h"
#include "support/IrcServerFixture.h"
#include "support/RawIrcClient.h"
#include "support/TempProgramFolder.h"
#include "support/WaitFor.h"
#include "windows/MainWindowLink.h"
#include "windows/NickListModel.h"
#include "support/NickRows.h"
#include "windows/NickListPanel.h"
#include "windows/frmChannel.h"
#include "windows/frmConsole.h"
#include "windows/frmQuery.h"
#include "MainWindowTestSupport.h"

namespace {

// Answers each message box with Yes and each input box with an empty optional, so no modal dialog
// can hold up a run that nobody is watching.
class LinkQuietPrompter : public Prompter {
public:
    int MessageBox(const QString &, int, const QString &) override { return Prompter::Yes; }
    std::optional<QString> InputBox(const QString &, const QString &, const QString &) override { return {}; }
};

// A member call, and what it must have done.
struct Member {
    // Printed with a failed check. All entries share one expectation line in checkMembers, so this
    // text is what tells them apart.
    const char *name;
    // Both functions are kept in the table and run later, so their lambdas capture the test's
    // locals by reference, and those locals must outlive the checkMembers call.
    std::function<void()> call;
    std::function<bool()> effect; // null: the console line `missing` once more
    // Must be set when effect is null, because checkMembers then counts the console lines with
    // this name. When effect is set it can stay null, and no count is taken.
    const char *missing = nullptr;
};

class MainWindowLinkTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The folder has to be in place and both ini files written before load() runs, since the
        // window takes its settings and its server list from there.
        UseFolderForMainWindow(folder, std::make_shared<LinkQuietPrompter>());
        // The start-up update check runs; its host is a closed loopback port.
        folder.write(QStringLiteral("velmora.ini"), "[Main Settings]\nCheckBeforeClose=0\nCheckNew=1\n"
                                                    "[Updater]\nUpdateHost=http://127.0.0.1:1\n");
        writeServers(6660);
    }
    void TearDown() override
    {
        // window is still null when a test ended before load(), so the unload step is skipped
        // then. Otherwise it runs before the window is destroyed.
        if (window)
            window->QueryUnload(false);
        window.reset();
    }
    // Gives the favourites list two rows that show their nicknames: row 1 is "alpha" and row 2 is
    // "linkuser". Only row 2 takes the given port, so a test can point it at a local server by
    // calling this again before load().
    void writeServers(quint16 port)
    {
        folder.write(QStringLiteral("servers.ini"),
                     "[ServerList]\nList=2\n[1]\nServerName=irc.one.example\nNickname=alpha\nPort=6660\n"
                     "[2]\nServerName=127.0.0.1\nNickname=linkuser\nPort=" +
                         QByteArray::number(port) + "\n");
    }
    // As Velmora5 builds it.
    void load(MainWindowHooks hooks = {})
    {
        // Hooks have to be complete by now, because they are moved into the window when it is
        // built. A test that wants to record calls fills them in before it calls load().
        window = std::make_unique<frmMain>(QStringList{}, MainWindowMenuHooks(std::move(hooks)));
        window->Load();
        // Gives events that were queued during Load() a chance to run before a test looks at the
        // window.
        spinEventLoop(20);
        ASSERT_NE(window->Console(), nullptr);
    }
    // Every text view of the console (one per connection).
    QString consoleText() const
    {
        QString text;
        // Probes eight view slots and skips the null ones. The newline after each text keeps a
        // search from matching across the end of one view and the start of the next.
        for (int i = 0; i < 8; ++i)
            if (ChatView *view = window->Console()->View(i))
                text += view->toPlainText() + QLatin1Char('\n');
        return text;
    }
    // Returns a count and not a yes or no, so callers can tell "once" from "once per call". For
    // "Skins" it counts the text "* Skins is not available" over the console's views.
    qsizetype missing(const QString &what) const
    {
        return consoleText().count(QStringLiteral("* ") + what + QStringLiteral(" is not available"));
    }
    void checkMembers(const std::vector<Member> &members) const
    {
        // Entries run in table order on the same window, so a later one may build on what an
        // earlier one left behind. Failures are EXPECTs, and one bad member does not hide the
        // rest.
        for (const Member &m : members) {
            // The load may already have printed the same line, so the check is for one more and
            // not for exactly one. "Skins" stands at 1 after the load, and ReloadSkins must bring
            // it to 2.
            const qsizetype before = m.missing ? missing(QLatin1String(m.missing)) : 0;
            m.call();
            if (m.effect)
                EXPECT_TRUE(m.effect()) << m.name;
            else
                EXPECT_EQ(missing(QLatin1String(m.missing)), before + 1) << m.name;
        }
    }
    // Fetches the host from the interpreter that the program itself uses, so the calls take the
    // same way as typed commands. The cast to a reference throws std::bad_cast if Commands holds
    // another type.
    CommandHost &commandHost() const { return dynamic_cast<Interpreter &>(*program().Commands).host(); }

    TempProgramFolder folder;
    // Declared after folder and therefore destroyed before it, so the program folder outlives the
    // window even without the reset in TearDown.
    std::unique_ptr<frmMain> window;
};

} // namespace

TEST_F(MainWindowLinkTest, EveryMemberIsAnsweredByTheWindowOrNamesWhatIsMissing)
{
    load();
    MainWindowLink &link = MainWindow();
    ASSERT_NE(&link, nullptr);
    // The console must sit directly in an MDI subwindow. The cast gives null if its parent is
    // anything else, and the test stops there.
    QMdiSubWindow *consoleSub = qobject_cast<QMdiSubWindow *>(window->Console()->parentWidget());
    ASSERT_NE(consoleSub, nullptr);
    // A QPointer turns null when the widget is destroyed elsewhere, so the ShowChild check and the
    // delete at the end never touch a dead widget.
    QPointer<QWidget> child;
    // Puts one row into the shared nick list, so that ClearNickList has something to remove and
    // its check for zero rows means something.
    AddNickRow(sharedNickList().Model(), QStringLiteral("bob"), QStringLiteral("bob"), QStringLiteral("b@h"));
    QSignalSpy repaints(&sharedNickList(), &NickListPanel::repaintRequested);
    qsizetype repaintsBefore = 0;
    // A widget reports keyboard focus only while its window is the active one, so the FocusInput
    // check needs this first.
    QApplication::setActiveWindow(window.get());
    // The visibility of this menu item is what InSystemTray() reports. The entry below shows the
    // item and expects true, then hides it and expects false.
    QAction *restoreTray = frmMainMenus::Of(*window)->Bar()->Item(QStringLiteral("mnuRestoreTray"));
    ASSERT_NE(restoreTray, nullptr);

    // Order matters: HelpMode sets the cursor that EndHelpMode must reset. The header text
    // "#a&&b:1" has to arrive as "#a&b:1", the doubled ampersand being shown as one. UseSkins
    // expects the count to stay at the load's single line, so asking must print nothing.
    const std::vector<Member> members = {
        {"FocusInput",
         [&] {
             // Moves the focus away from the editor first. Otherwise the check could pass because
             // the editor had it already.
             window->lvServers()->setFocus();
             link.FocusInput(QStringLiteral("test"), false);
         },
         [&] { return window->Input()->Editor()->hasFocus(); }},
        {"AllWindowsMaxed",
         [&] { window->setAllWindowsMaxed(true); },
         [&] { return link.AllWindowsMaxed(); }},
        {"SetNickListHeader", [&] { link.SetNickListHeader(QStringLiteral("#a&&b:1")); },
         [&] { return window->NickList()->Header()->text() == QLatin1String("#a&b:1"); }},
        {"ClearNickList", [&] { link.ClearNickList(); },
         [&] { return window->NickList()->List()->model()->rowCount() == 0; }},
        {"RepaintNickPanel",
         [&] {
             // Taken right before the call, since earlier entries change the nick list too and may
             // have caused repaints of their own.
             repaintsBefore = repaints.count();
             link.RepaintNickPanel();
         },
         [&] { return repaints.count() == repaintsBefore + 1; }},
        {"HelpMode", [&] { window->setCursor(Qt::WhatsThisCursor); }, [&] { return link.HelpMode(); }},
        {"EndHelpMode", [&] { link.EndHelpMode(); },
         [&] { return !link.HelpMode() && window->cursor().shape() == Qt::ArrowCursor; }},
        {"DockPanelWidth", [] {},
         [&] { return link.DockPanelWidth() > 0 && link.DockPanelWidth() >= window->DockWidthPixels(); }},
        {"InSystemTray", [&] { restoreTray->setVisible(true); },
         [&] {
             // The first answer is stored before the item is hidden, so both states are tested in
             // one go and the item is hidden again for the entries that follow.
             const bool inTray = link.InSystemTray();
             restoreTray->setVisible(false);
             return inTray && !link.InSystemTray();
         }},
        {"UseSkins", [] {}, [&] { return !link.UseSkins() && missing(QStringLiteral("Skins")) == 1; }},
        {"ShowChild",
         [&] {
             child = new QWidget;
             child->setObjectName(QStringLiteral("probe"));
             link.ShowChild(child, false);
         },
         [&] {
             return child && window->MdiArea()->activeSubWindow() &&
                    window->MdiArea()->activeSubWindow()->widget() == child;
         }},
        {"MdiClientRect", [] {},
         [&] { return !link.MdiClientRect().isEmpty() && link.MdiClientRect() == window->MdiArea()->viewport()->rect(); }},
        {"SelectFavorite", [&] { link.SelectFavorite(2); }, [&] { return window->SelectedRow() == 2; }},
        {"ClearFavoriteTag",
         [&] {
             // ClearFavoriteTag looks for the tag value and not for a row number: row 1 gets tag
             // 5, the call passes 5, and row 1 must be back at 0.
             window->SetRowTag(1, 5);
             link.ClearFavoriteTag(5);
         },
         [&] { return window->RowTag(1) == 0; }},
        {"SetFavoriteIcon", [&] { link.SetFavoriteIcon(1, 3); }, [&] { return window->RowIcon(1) == 3; }},
        // The real window opens only for a live connection's channel window.
        {"ShowChannelInfo", [&] { link.ShowChannelInfo(nullptr, QStringLiteral("#a")); },
         [&] { return !AuxWindowSet::Of().ChannelInfo() && missing(QStringLiteral("The channel information window")) == 0; }},
        {"SetFavoriteText",
         [&] {
             // The list has two rows, so index 3 is out of range and must be ignored. Row 2 takes
             // its new text, and row 1 still reads "alpha".
             link.SetFavoriteText(2, QStringLiteral("renamed"));
             link.SetFavoriteText(3, QStringLiteral("past the end"));
         },
         [&] { return window->RowText(2) == QLatin1String("renamed") && window->RowText(1) == QLatin1String("alpha"); }},
        {"ShowFavoriteChannels", [&] { link.ShowFavoriteChannels(); },
         [&] { return AuxWindowSet::Of().FavoriteChannels() && AuxWindowSet::Of().FavoriteChannels()->isVisible(); }},
        {"ShowBuddyList", [] {}, [&] { return !link.ShowBuddyList(); }},
        // A buddy list that is not open stays closed.
        {"RefreshBuddyList", [&] { link.RefreshBuddyList(); },
         [&] { return !AuxWindowSet::Of().BuddyListShown() && missing(QStringLiteral("The buddy list window")) == 0; }},
        {"ShuttingDown", [] {}, [&] { return !link.ShuttingDown(); }},
        // Every mode change calls these: the line comes once, not per call.
        {"RefreshChannelInfo",
         [&] {
             // Called twice with no server and no open information window. Neither call may print
             // a line, so the count stays at 0.
             link.RefreshChannelInfo(nullptr, QStringLiteral("#a"));
             link.RefreshChannelInfo(nullptr, QStringLiteral("#a"));
         },
         [&] { return missing(QStringLiteral("The channel information window")) == 0; }},
        {"CheckUserInfoChannel",
         [&] {
             link.CheckUserInfoChannel(nullptr, QStringLiteral("#a"));
             link.CheckUserInfoChannel(nullptr, QStringLiteral("#a"));
         },
         [&] { return missing(QStringLiteral("The user information window")) == 0; }},
    };
    checkMembers(members);
    // Removes the probe widget while the main window is still whole. If it has already gone, child
    // is null and the delete does nothing.
    delete child;
}

TEST_F(MainWindowLinkTest, CommandAndMenuHostsReachTheWindow)
{
    // The editor opens through the one hook (the real one is modal).
    QStringList editors;
    MainWindowHooks hooks;
    // Keeps only the caption of each request. The entries below compare the length of this list to
    // see that an editor was asked for exactly once.
    hooks.ShowServerEditor = [&](const ServerEditorRequest &r) { editors << r.Caption; };
    load(std::move(hooks));
    CommandHost &host = commandHost();
    MenuHost &menus = menuHost();
    clsServer server;
    // Slot 0 holds the address, slot 4 the port and slot 9 the nickname. The next test finds the
    // same three values again in the editor request.
    server.setServerSetting(0, QStringLiteral("irc.other.example"));
    server.setServerSetting(4, QStringLiteral("6668"));
    server.setServerSetting(9, QStringLiteral("me"));
    folder.write(QStringLiteral("logs/saved.txt"), "#one 5 first topic\n");

    // The size of editors runs through the table as 1, 2, 3 and 4, so an added or moved entry that
    // opens an editor shifts the numbers after it. Key 9 works the same way: one entry adds its
    // tab, and the next expects TabOf(9) to be 0 again.
    const std::vector<Member> members = {
        {"FavoriteCount", [] {}, [&] { return host.FavoriteCount() == 2; }},
        {"MarkFavoriteConnected", [&] { host.MarkFavoriteConnected(1, 7); },
         [&] { return window->RowTag(1) == 7 && window->RowIcon(1) == 2; }},
        {"EditSelectedServer",
         [&] {
             // EditSelectedServer works on the current selection, so the row is chosen first. Row
             // 1 is irc.one.example, which the caption must name.
             window->SelectRow(1);
             host.EditSelectedServer(0);
         },
         [&] { return editors.size() == 1 && editors.last() == QLatin1String("Server Editor - irc.one.example"); }},
        {"EditServer", [&] { host.EditServer(2, 0); },
         [&] { return editors.size() == 2 && window->SelectedRow() == 2; }},
        {"NewServerEditor",
         [&] {
             NewServerFill fill;
             fill.caption = QStringLiteral("fill");
             host.NewServerEditor(fill, 0);
         },
         [&] { return editors.size() == 3 && editors.last() == QLatin1String("fill"); }},
        {"AddServerTab", [&] { host.AddServerTab(QStringLiteral("irc.tab.example"), 9); },
         [&] { return window->Console()->TabOf(9) > 0; }},
        {"RemoveServerTab", [&] { host.RemoveServerTab(9); }, [&] { return window->Console()->TabOf(9) == 0; }},
        {"ActivateConsole",
         [&] {
             // Another child is brought to the front first, so ActivateConsole has a change to
             // make. The entry after this one relies on the console still being the active child.
             auto *other = new QWidget;
             window->ShowChild(other, false);
             host.ActivateConsole();
             delete other;
         },
         [&] { return window->MdiArea()->activeSubWindow()->widget() == window->Console(); }},
        {"ActiveChildFormName", [] {}, [&] { return host.ActiveChildFormName() == QLatin1String("frmConsole"); }},
        // No channel window "#a" exists: nothing to show information for.
        {"ShowChannelInfo", [&] { host.ShowChannelInfo(server, 0, QStringLiteral("#a")); },
         [&] { return !AuxWindowSet::Of().ChannelInfo() && missing(QStringLiteral("The channel information window")) == 0; }},
        {"ShowUserInfo", [&] { host.ShowUserInfo(server, 0, QStringLiteral("bob"), QString()); },
         [&] { return AuxWindowSet::Of().UserInfo() && AuxWindowSet::Of().UserInfo()->isVisible(); }},
        {"OpenSavedChannelList",
         [&] { host.OpenSavedChannelList(server, 0, QStringLiteral("Net"), QStringLiteral("saved.txt")); },
         [&] {
             // OpenSavedChannelList hands nothing back here, so the new window is found by its
             // object name among the subwindows. A subwindow without a widget is passed over.
             for (QMdiSubWindow *sub : window->MdiArea()->subWindowList())
                 if (sub->widget() && sub->widget()->objectName() == QLatin1String("frmList"))
                     return true;
             return false;
         }},
        {"InputBoxes", [] {},
         [&] {
             // Comparing whole lists checks the order as well: the multi-line box comes first,
             // then the single-line one, and nothing else.
             const QList<QWidget *> boxes = host.InputBoxes();
             return boxes == QList<QWidget *>{window->Input()->txtInput(), window->Input()->txtEdit()};
         }},
        {"ShowFontSettings", [&] { host.ShowFontSettings(0); },
         [&] { return frmSettings::Instance() && frmSettings::Instance()->isVisible(); }},
        {"BuddyListShown", [] {}, [&] { return !host.BuddyListShown(); }},
        {"RefreshBuddyList", [&] { host.RefreshBuddyList(); },
         [&] { return !host.BuddyListShown() && missing(QStringLiteral("The buddy list window")) == 0; }},
        {"ReloadSkins", [&] { host.ReloadSkins(0); }, nullptr, "Skins"},
        {"menus: MarkFavoriteConnected", [&] { menus.MarkFavoriteConnected(2, 4); },
         [&] { return window->RowTag(2) == 4 && window->RowIcon(2) == 2; }},
        {"menus: AddServerToFavorites", [&] { menus.AddServerToFavorites(server); },
         [&] { return editors.size() == 4 && editors.last().contains(QLatin1String("irc.other.example")); }},
        // Only a DCC chat window has a connection to close.
        {"menus: CloseDccChatConnection", [&] { menus.CloseDccChatConnection(nullptr); },
         [&] { return missing(QStringLiteral("DCC chat")) == 0; }},
    };
    checkMembers(members);
}

TEST_F(MainWindowLinkTest, EveryServerEditorOpenerReachesTheOneHook)
{
    // Keeps the complete requests, because this test checks the fields each opener fills in and
    // not just that it was called.
    QList<ServerEditorRequest> requests;
    MainWindowHooks hooks;
    hooks.ShowServerEditor = [&](const ServerEditorRequest &r) { requests << r; };
    load(std::move(hooks));
    clsServer server;
    server.setServerSetting(0, QStringLiteral("irc.other.example"));
    server.setServerSetting(4, QStringLiteral("6668"));
    server.setServerSetting(9, QStringLiteral("me"));

    ::ParseCommands(QStringLiteral("/serveredit 2"), 0);
    ::ParseCommands(QStringLiteral("/serveredit 3"), 0); // past the list: nothing
    window->AddServerEntry();
    menuHost().AddServerToFavorites(server);
    // Four calls give three requests, since "/serveredit 3" points past the two rows. This is an
    // ASSERT because the lines below index into the list.
    ASSERT_EQ(requests.size(), 3);
    EXPECT_FALSE(requests[0].NewServer);
    // The command counts rows from 1, while the entry key is one lower: "/serveredit 2" arrives as
    // key 1 and brings the nickname of the second entry.
    EXPECT_EQ(requests[0].EntryKey, 1);
    EXPECT_EQ(requests[0].Fields.txtNickname, "linkuser");
    EXPECT_EQ(window->SelectedRow(), 2);
    EXPECT_TRUE(requests[1].NewServer);
    EXPECT_EQ(requests[1].AddServer, 2);
    EXPECT_EQ(requests[2].Caption, "Server Editor - New Server (irc.other.example)");
    EXPECT_EQ(requests[2].Fields.txtPort, "6668");
    EXPECT_EQ(requests[2].Fields.txtNickname, "me");
    // With the hook set, the window has somewhere to send the request and must not report the
    // editor as missing.
    EXPECT_EQ(missing(QStringLiteral("The server editor")), 0);
}

TEST_F(MainWindowLinkTest, TheLoadNamesItsMissingPartsAndReportsItsSteps)
{
    load();
    // Parts that later work builds: each named once, in the console.
    for (const char *what : {"The global hot key", "Skins", "The link from other programs",
                             "The input box and main window hooks", "The splash window"})
        EXPECT_EQ(missing(QLatin1String(what)), 1) << what;
    // The menus, the help popup, the command menu and the update check are there.
    for (const char *what : {"The menu bar and toolbar", "The help popup", "The command menu", "The emoticon picker",
                             "The update check"})
        EXPECT_EQ(missing(QLatin1String(what)), 0) << what;
    // Compares the full list, so a step that is added, dropped or moved in the load fails here and
    // has to be entered at its place.
    EXPECT_EQ(window->StatusTexts(),
              (QStringList{"Checking for Velmora Update - Please wait...", "Checking for Velmora Update..",
                           "Checking Skins...", "Initial Setup...",
                           "View Settings...", "Loading Popup Menus (Help)...", "Loading Popup Menus (Command)...",
                           "Loading Emoticons...", "Setting up Fonts...", "Checking Initial Setup...",
                           "Secondary Setup..."}));

    // CheckNew 1 ticks the item; choosing it switches the check off and on.
    QAction *check = frmMainMenus::Of(*window)->Bar()->Item(QStringLiteral("mnuCheckUpdate"));
    ASSERT_NE(check, nullptr);
    EXPECT_TRUE(check->isCheckable());
    EXPECT_TRUE(check->isChecked());
    check->trigger();
    EXPECT_FALSE(check->isChecked());
    // Read back from the file straight after the click, which shows that the choice is stored at
    // once and not when the program closes.
    EXPECT_EQ(ReadINI(program().MainIniPath, "Main Settings", "CheckNew"), "0");
    check->trigger();
    EXPECT_EQ(ReadINI(program().MainIniPath, "Main Settings", "CheckNew"), "1");
}

TEST_F(MainWindowLinkTest, StatusTextsGoToTheSplashAndTheTipSitsAboveTheInput)
{
    // Written before load(), over the settings from SetUp. ShowTips counts the tips still to come:
    // it starts at 2 and must read 1 after the one tip shown here.
    WriteINI(program().MainIniPath, "Beginner", "ShowTips", "2");
    WriteINI(program().MainIniPath, "Main Settings", "CheckNew", "0");
    QStringList statuses;
    QList<QPoint> tips;
    MainWindowHooks hooks;
    hooks.ChangeStatus = [&](const QString &text) { statuses << text; };
    // The height comes before the width, and all four numbers are in twips, not pixels.
    hooks.ShowContextHelp = [&](const QString &, const QString &, int height, int width, int x, int y) {
        EXPECT_EQ(height, 1000);
        EXPECT_EQ(width, 4000);
        tips << QPoint(x, y);
    };
    load(std::move(hooks));
    EXPECT_EQ(statuses, window->StatusTexts());
    EXPECT_EQ(missing(QStringLiteral("The splash window")), 0);
    // The tip need not be there when load() returns, so the test lets events run for up to five
    // seconds.
    ASSERT_TRUE(waitFor([&] { return !tips.isEmpty(); }, 5000));
    ASSERT_EQ(tips.size(), 1);
    // There are 1440 twips to an inch, so dividing by the dots per inch gives twips per pixel. At
    // 96 dpi that is 15, and the offset of 600 below is 40 pixels from the frame's left edge. The
    // checks allow two pixels of rounding.
    const double tppX = 1440.0 / window->logicalDpiX(), tppY = 1440.0 / window->logicalDpiY();
    EXPECT_NEAR(tips[0].x(), window->frameGeometry().left() * tppX + 600, 2 * tppX);
    EXPECT_NEAR(tips[0].y(), window->Input()->mapToGlobal(QPoint(0, 0)).y() * tppY, 2 * tppY);
    EXPECT_EQ(ReadINI(program().MainIniPath, "Beginner", "ShowTips"), "1");
}

TEST_F(MainWindowLinkTest, OwnNickChangeRenamesTheFavouriteRow)
{
    // The server has to start first because its port goes into servers.ini, and that file has to
    // be written before load() reads the list.
    IrcServerFixture server;
    const auto started = server.start();
    ASSERT_TRUE(started) << started.message();
    writeServers(server.port());
    load();
    window->SelectRow(2);
    window->ConnectSelectedServer();
    // Connecting runs through the event loop, so the test waits for the row's icon to change
    // before it uses the connection. On a timeout the console text is printed to show how far it
    // came.
    ASSERT_TRUE(waitFor([&] { return window->RowIcon(2) == 3; }, 10000)) << consoleText().toStdString();
    EXPECT_EQ(window->RowText(2), "linkuser");
    // A second client with its own connection, so the new nick can be confirmed by the server and
    // not just by the window's own display.
    RawIrcClient watcher;
    ASSERT_TRUE(watcher.registers(server.host(), server.port(), "watcher"));

    // The row's tag holds the key of its connection. The commands below pass it so that they act
    // on this server.
    const int key = window->RowTag(2);
    ::ParseCommands(QStringLiteral("/nick renamed5"), key);
    ASSERT_TRUE(waitFor([&] { return window->RowText(2) == QLatin1String("renamed5"); }, 10000))
        << consoleText().toStdString();
    // The server agrees: the new nick is the one in use.
    watcher.send("WHOIS renamed5");
    // 311 is the WHOIS reply that carries the user's data. The server sends it only when the nick
    // is in use, so an empty result means that the rename did not reach it.
    EXPECT_FALSE(watcher.takeLine({" 311 watcher renamed5 "}).isEmpty()) << watcher.dump().toStdString();
    EXPECT_EQ(window->RowText(1), "alpha");

    // Window commands on the registered connection. /clearinput empties both
    // boxes and leaves the focus where it is.
    window->Input()->txtEdit()->setText(QStringLiteral("single"));
    window->Input()->txtInput()->setPlainText(QStringLiteral("multi\nline"));
    QApplication::setActiveWindow(window.get());
    // Puts the focus outside both input boxes and confirms it, so the check after /clearinput can
    // show that the command did not move it.
    window->lvServers()->setFocus();
    ASSERT_TRUE(window->lvServers()->hasFocus());
    ::ParseCommands(QStringLiteral("/clearinput"), key);
    EXPECT_TRUE(window->Input()->txtEdit()->text().isEmpty());
    EXPECT_TRUE(window->Input()->txtInput()->toPlainText().isEmpty());
    EXPECT_TRUE(window->lvServers()->hasFocus());
    // /activewindow: no chat window active names the main window's active
    // child instead.
    program().CurrentServerKey = qint16(key);
    // The main window is not a chat window, so /activewindow has to fall back to the active child,
    // which is the console here.
    program().ActiveWindow = window.get();
    ::ParseCommands(QStringLiteral("/activewindow"), key);
    EXPECT_TRUE(consoleText().contains(QStringLiteral("No ActiveWindow:frmConsole"))) << consoleText().toStdString();
}

TEST_F(MainWindowLinkTest, ChatWindowsPaintTheirBoxAndTheirTextBackgrounds)
{
    Program &p = program();
    // Box slots 41-44 and text slots 46-49, all different.
    const int box[] = {4, 9, 12, 8};
    const int text[] = {2, 3, 6, 13};
    // Fills the slots in pairs: i = 1 sets slot 42 to 9 and slot 47 to 3. As all eight values
    // differ, a window that reads a wrong slot shows a wrong colour.
    for (int i = 0; i < 4; ++i) {
        p.ColorSlots[size_t(41 + i)] = box[i];
        p.ColorSlots[size_t(46 + i)] = text[i];
    }
    load();
    auto *channel = new frmChannel;
    auto *query = new frmQuery;
    window->ShowChild(channel, false);
    window->ShowChild(query, false);
    window->resize(900, 700);
    spinEventLoop(50);
    struct Case {
        const char *name;
        ChatView *view;
        int box, text; // text -1: the box's one line is the topic's own
    };
    // Each window has its own position in both arrays: console 0, channel 1, query 2 and the
    // channel's topic box 3. The topic line has no text slot to check and is marked with -1.
    const Case cases[] = {
        {"console", window->Console()->View(0), box[0], text[0]},
        {"channel", channel->ChatView(), box[1], text[1]},
        {"query", query->ChatView(), box[2], text[2]},
        {"topic", channel->TopicBox(), box[3], -1},
    };
    // Setting this variable to a folder saves a picture of each view there for a look by eye.
    // Unset, it reads as empty and nothing is written.
    const QString shots = qEnvironmentVariable("VELMORA_SHOTS");
    for (const Case &c : cases) {
        ASSERT_NE(c.view, nullptr) << c.name;
        if (c.text >= 0) {
            // Emptying the view first puts the new run at its top, where the pixel count below
            // looks for it.
            c.view->clear();
            AddTextToRTB(c.view, QStringLiteral("MMMMMMMMMMMMMMMMMMMM"), 1, false);
        }
        spinEventLoop(100);
        // Grabs the viewport and not the whole view, so frame and scroll bars stay out of the
        // picture and the corner pixel belongs to the box.
        const QImage image = c.view->viewport()->grab().toImage();
        if (!shots.isEmpty())
            image.save(QDir(shots).filePath(QStringLiteral("background-%1.png").arg(QLatin1String(c.name))));
        // The empty corner shows the box's slot; the text run its own.
        EXPECT_EQ(image.pixelColor(image.width() - 3, image.height() - 3).rgb(), PaletteQColor(c.box).rgb()) << c.name;
        if (c.text < 0)
            continue;
        int textBackground = 0;
        // Counts exact matches in the top left 200 by 30 pixels, or less if the view is smaller.
        // The letters cover part of the run, so the test asks for more than 20 matching pixels and
        // not for a filled area.
        for (int y = 0; y < std::min(image.height(), 30); ++y)
            for (int x = 0; x < std::min(image.width(), 200); ++x)
                textBackground += image.pixelColor(x, y).rgb() == PaletteQColor(c.text).rgb();
        EXPECT_GT(textBackground, 20) << c.name;
    }
}
