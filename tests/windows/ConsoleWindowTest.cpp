// The console: a tab and a view per connection, addressed by connection key
// through any order of adding and removing, its caption, its text routing
// and highlights, the windows that close with a connection, and closing.
#include <QCoreApplication>
#include <QTextEdit>
#include <gtest/gtest.h>

#include "core/ChatView.h"
#include "connection/server/clsServer.h"
#include "connection/server/colServerList.h"
#include "core/IniHelpers.h"
#include "core/OpenWindows.h"
#include "core/Program.h"
#include "servers/QtPrinters.h"
#include "support/TempProgramFolder.h"
#include "windows/frmChannel.h"
#include "windows/frmConsole.h"
#include "windows/frmQuery.h"
#include "windows/gnTab.h"

namespace {
// Gives each test a console with no connections yet. The helpers keep the connection list and the
// console in step, which the console itself does not do.
struct ConsoleFixture : ::testing::Test {
    TempProgramFolder folder;
    frmConsole *console = nullptr;

    void SetUp() override
    {
        Program &p = program();
        p.MainIniPath = folder.file(QStringLiteral("velmora.ini"));
        p.ChannelIniPath = folder.file(QStringLiteral("channel.ini"));
        p.Connections = std::make_shared<colServerList>();
        console = new frmConsole();
        ASSERT_TRUE(console->Register(WindowKey::Console()));
        console->resize(400, 300);
    }
    void TearDown() override
    {
        // Channel, query and other windows go before the console, which is deleted last.
        for (const WindowKey &k : OpenWindows().Keys())
            if (k.kind != WindowKind::Console)
                delete OpenWindows().Find(k)->Object();
        // Without this flag the console refuses to close, as the closing test below shows.
        console->NoCancel = true;
        delete console;
        // Carries out deletes that are still waiting, so that no window of this test lives on into
        // the next.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // The connection is created and given its host name first, so it exists by the time the
    // console adds a tab for its key.
    void add(int key)
    {
        program().Connections->Add(qint16(key))->Server()->setServerSetting(0, host(key));
        console->AddServer(host(key), key);
    }
    // The reverse order of add: the console lets go of its tab, view and windows while the
    // connection still exists.
    void remove(int key)
    {
        console->RemoveServer(key);
        program().Connections->Remove(qint16(key));
    }
    static QString host(int key) { return QStringLiteral("irc%1.test").arg(key); }
    // Tabs count from 1, so entry 0 of the result belongs to tab 1.
    QStringList tips() const
    {
        QStringList out;
        for (int i = 1; i <= console->Tabs()->TotalTabs(); ++i)
            out << console->Tabs()->GetToolTip(i);
        return out;
    }
    // Returns the number of the first view that is not hidden within the console, or "none".
    // isVisibleTo is used because the console itself is not shown here, which would make isVisible
    // false for each view.
    QString shown() const
    {
        for (int i = 0; i <= 20; ++i)
            if (console->View(i) && console->View(i)->isVisibleTo(console))
                return QString::number(i);
        return QStringLiteral("none");
    }
};
} // namespace

TEST_F(ConsoleFixture, TwelveConnectionsAddedAndRemovedInOddOrders)
{
    EXPECT_EQ(console->windowTitle(), QStringLiteral("Console"));
    // Key 0 belongs to no connection, and its text goes to the base view 0.
    console->AddTextForConnection(QStringLiteral("before any"), 0, 1);
    EXPECT_TRUE(console->View(0)->toPlainText().endsWith(QStringLiteral("before any")));

    for (int key = 1; key <= 12; ++key)
        add(key);
    ASSERT_EQ(console->Tabs()->TotalTabs(), 12);
    // With nothing removed yet, key, view and tab have the same number. The removals below make
    // them drift apart.
    for (int key = 1; key <= 12; ++key)
        EXPECT_EQ(console->RTBBoxFromKey(key), key);
    EXPECT_EQ(tips().at(9), QStringLiteral("10 - irc10.test"));
    // The connection added last becomes the selected one.
    EXPECT_EQ(program().CurrentServerKey, 12);
    EXPECT_EQ(shown(), QStringLiteral("12"));

    // Text for the selected connection highlights nothing; for another it
    // highlights that connection's tab, wherever it sits.
    console->AddTextForConnection(QStringLiteral("to twelve"), 12, 1);
    console->AddTextForConnection(QStringLiteral("to eleven"), 11, 1);
    EXPECT_FALSE(console->Tabs()->TabHighLight(12));
    EXPECT_TRUE(console->Tabs()->TabHighLight(11));
    EXPECT_TRUE(console->View(11)->toPlainText().endsWith(QStringLiteral("to eleven")));

    // Remove a tab before the others, one that is not selected, then the
    // selected one: tips renumber, keys keep their tabs and views.
    remove(2);
    remove(10);
    EXPECT_EQ(program().CurrentServerKey, 12) << "removing another tab keeps the selected connection";
    remove(12);
    EXPECT_EQ(console->Tabs()->TotalTabs(), 9);
    // The number in front is the tab's present position and not the connection key. Of twelve
    // tabs, 2, 10 and 12 are gone, so key 3 now sits at tab 2 and key 11 at tab 9.
    const QStringList expected = {QStringLiteral("1 - irc1.test"), QStringLiteral("2 - irc3.test"),
                                  QStringLiteral("3 - irc4.test"), QStringLiteral("4 - irc5.test"),
                                  QStringLiteral("5 - irc6.test"), QStringLiteral("6 - irc7.test"),
                                  QStringLiteral("7 - irc8.test"), QStringLiteral("8 - irc9.test"),
                                  QStringLiteral("9 - irc11.test")};
    EXPECT_EQ(tips(), expected);
    // A key without a view gives 0, the number of the base view. That is why text for a removed
    // connection ends up there.
    EXPECT_EQ(console->RTBBoxFromKey(2), 0);
    EXPECT_FALSE(console->RTBBoxExists(2));
    const int current = program().CurrentServerKey;
    EXPECT_EQ(console->Tabs()->SelectedTab(), QString::number(current));
    EXPECT_EQ(shown(), QString::number(console->RTBBoxFromKey(current)));

    // The tab of connection 11 moved from 11 to 9: its highlight went with
    // it, and new text for it highlights it there, not the tab now at 11.
    EXPECT_EQ(console->TabOf(11), 9);
    // Selecting tab 1 also makes its connection the current one. Connection 11 is then not
    // selected, so new text for it can highlight its tab.
    console->Tabs()->setSelectedTab(QStringLiteral("1"));
    EXPECT_EQ(program().CurrentServerKey, 1);
    // The old highlight is cleared first, so the check below proves that the new text set it.
    console->Tabs()->ChangeHighLight(9, false);
    console->AddTextForConnection(QStringLiteral("again"), 11, 1);
    EXPECT_TRUE(console->Tabs()->TabHighLight(9));
    for (int tab = 1; tab <= 8; ++tab)
        EXPECT_FALSE(console->Tabs()->TabHighLight(tab)) << tab;
    // Text for a removed connection lands in the base view.
    console->AddTextForConnection(QStringLiteral("gone"), 2, 1);
    EXPECT_TRUE(console->View(0)->toPlainText().endsWith(QStringLiteral("gone")));

    // The next connection fills the lowest free view.
    add(13);
    // Views 2, 10 and 12 are free and the lowest is reused, while the tab is added at the end as
    // number 10.
    EXPECT_EQ(console->RTBBoxFromKey(13), 2);
    EXPECT_EQ(tips().last(), QStringLiteral("10 - irc13.test"));

    // Begins with the selected connection, then takes the newest and the rest out of order. With
    // none left the current key is 0 and the base view is showing.
    for (int key : {1, 13, 7, 3, 11, 4, 5, 6, 8, 9})
        remove(key);
    EXPECT_EQ(console->Tabs()->TotalTabs(), 0);
    EXPECT_EQ(program().CurrentServerKey, 0);
    EXPECT_EQ(shown(), QStringLiteral("0"));
    EXPECT_EQ(console->windowTitle(), QStringLiteral("Console"));
}

TEST_F(ConsoleFixture, CaptionShowsNickModesAndLag)
{
    add(1);
    clsServer *s = program().Connections->Server(1);
    // The new name has to reach both the caption and the tab's tip, which is checked at the end of
    // the test.
    console->RenameServer(1, QStringLiteral("Alpha"));
    s->setServerSetting(9, QStringLiteral("Bob"));
    struct Case {
        const char *modes;
        const char *lag;
        const char *expected;
    };
    // The spaces are exact. Without modes a space follows the nick, so a lag text with its own
    // leading space gives two of them; with modes there is no space after the nick.
    const Case cases[] = {
        {"i", "", "Console - Alpha [+i] (Bob)"},
        {"", "", "Console - Alpha (Bob) "},
        {"", " { Lag 2 }", "Console - Alpha (Bob)  { Lag 2 }"},
        {"iw", " { Lag 2 }", "Console - Alpha [+iw] (Bob) { Lag 2 }"},
    };
    for (const Case &c : cases) {
        // Setting 17 holds the modes and 18 the lag text. The caption is read after RefreshCaption
        // has built it from them.
        s->setServerSetting(17, QString::fromLatin1(c.modes));
        s->setServerSetting(18, QString::fromLatin1(c.lag));
        console->RefreshCaption();
        EXPECT_EQ(console->windowTitle(), QString::fromLatin1(c.expected));
    }
    EXPECT_EQ(tips(), QStringList{QStringLiteral("1 - Alpha")});
}

TEST_F(ConsoleFixture, RemovingAConnectionClosesItsChannelAndQueryWindowsWithoutPart)
{
    add(1);
    add(2);
    // A QPointer turns null when its window is deleted, which lets the test see which windows are
    // gone.
    QPointer<frmChannel> mine = new frmChannel();
    mine->setServer(program().Connections->Server(1));
    mine->ChannelName = QStringLiteral("#a");
    ASSERT_TRUE(mine->Register(WindowKey::Channel(1, QStringLiteral("#a"))));
    QPointer<frmQuery> query = new frmQuery();
    query->setServer(program().Connections->Server(1));
    query->setUser_Name(QStringLiteral("pal"));
    ASSERT_TRUE(query->Register(WindowKey::Query(1, QStringLiteral("pal"))));
    // The same channel name on the other connection: the windows differ in their connection key
    // alone, so closing by name would take this one too.
    QPointer<frmChannel> theirs = new frmChannel();
    theirs->setServer(program().Connections->Server(2));
    theirs->ChannelName = QStringLiteral("#a");
    ASSERT_TRUE(theirs->Register(WindowKey::Channel(2, QStringLiteral("#a"))));

    console->RemoveServer(1);
    // The window is closed but its delete is still waiting, so DoPart can be read here. It must be
    // off, or a part would be sent for a connection that is going away.
    ASSERT_TRUE(mine);
    EXPECT_FALSE(mine->DoPart);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The connection goes after its windows have been deleted, since they were given a pointer to
    // its server.
    program().Connections->Remove(1);
    EXPECT_FALSE(mine);
    EXPECT_FALSE(query);
    ASSERT_TRUE(theirs);
    EXPECT_TRUE(theirs->DoPart);
    // Registered as "#a" and found as "#A": the look-up ignores case.
    EXPECT_TRUE(WindowExists(WindowKey::Channel(2, QStringLiteral("#A"))));
}

TEST_F(ConsoleFixture, ClosingIsRefusedWhileTheProgramRunsAndSavesTheStateAtShutDown)
{
    EXPECT_FALSE(console->close());
    program().Settings.SaveWindowPosition = true;
    // An earlier normal geometry with state 0. Closing while maximised must keep these four
    // numbers and change the last field to 2, so that the normal size is not lost.
    WriteINI(program().ChannelIniPath, QStringLiteral("Window Positions"), QStringLiteral("Console"),
             QStringLiteral("10,20,3000,4000,0"));
    console->showMaximized();
    console->Activated();
    console->NoCancel = true;
    // Keeps the object alive after close, because TearDown still uses it and deletes it.
    console->setAttribute(Qt::WA_DeleteOnClose, false);
    EXPECT_TRUE(console->close());
    EXPECT_EQ(ReadINI(program().ChannelIniPath, QStringLiteral("Window Positions"), QStringLiteral("Console")),
              QStringLiteral("10,20,3000,4000,2"));
}

TEST_F(ConsoleFixture, StoredGeometryIsAppliedSigned)
{
    // The fields are top, left, height, width and state, in twips. At 15 per pixel, -150 gives y
    // -10, 300 gives x 20, 3000 gives height 200 and 4500 gives width 300.
    WriteINI(program().ChannelIniPath, QStringLiteral("Window Positions"), QStringLiteral("Console"),
             QStringLiteral("-150,300,3000,4500,0"));
    frmConsole c;
    EXPECT_EQ(c.geometry(), QRect(20, -10, 300, 200));
    c.NoCancel = true;
}

// A stored state waits for the frame: the bare console makes no native
// window of its own on the way into the window area.
TEST_F(ConsoleFixture, StoredStateMakesNoNativeWindowBeforeTheFrame)
{
    for (const char *stored : {"0,0,5000,6000,2", "0,0,5000,6000,1", "0,0,5000,6000,0"}) {
        SCOPED_TRACE(stored);
        WriteINI(program().ChannelIniPath, QStringLiteral("Window Positions"), QStringLiteral("Console"),
                 QLatin1String(stored));
        frmConsole c;
        // Qt sets this attribute once a widget has its native window, so it has to be off even
        // when the stored state is not the normal one.
        EXPECT_FALSE(c.testAttribute(Qt::WA_WState_Created));
        EXPECT_FALSE(c.windowHandle());
        // 6000 twips give 400 pixels of width, and 5000 give 333 of height, with the rest of the
        // division dropped. The size is the same for the three states.
        EXPECT_EQ(c.geometry().size(), QSize(400, 333));
        c.NoCancel = true;
    }
}
