// Where the chat views' popups and the console tab strip's popup open, and
// that a view without a popup file neither shows one nor moves the focus.
#include <QTest>
#include <gtest/gtest.h>

#include "MenuFakes.h"
#include "connection/server/colServerList.h"
#include "core/ChatView.h"
#include "core/OpenWindows.h"
#include "menus/ChatViewActions.h"
#include "menus/PopupMenuSet.h"
#include "support/TempProgramFolder.h"
#include "windows/MainWindowLink.h"
#include "windows/Twips.h"
#include "windows/frmChannel.h"
#include "windows/frmConsole.h"
#include "windows/frmQuery.h"
#include "windows/gnTab.h"

namespace {

// Stands in for the main window: whatever its arguments, a FocusInput call adds one to focused, so
// a test can set the counter to 0, click, and read how often the focus was sent back to the input.
struct FocusCountingLink : MainWindowLink {
    void ConnectionStateChanged(int) override {}
    int focused = 0;
    void FocusInput(const QString &, bool) override { ++focused; }
};

// Picks nothing and notes where each menu opened.
struct NotePlace {
    QList<QPoint> places;
    NotePlace()
    {
        // Returning 0 picks no item, since items count from 1. The lambda holds this, so the
        // object must stay alive and in place for as long as the hook is set.
        clsPopupMenu::setChooser([this](clsPopupMenu &menu) {
            places.append(menu.ShownAt());
            return 0;
        });
    }
    // Clears the hook outright instead of restoring an earlier one, so two of these must not
    // overlap: the end of the inner one would leave the outer one noting nothing.
    ~NotePlace() { clsPopupMenu::setChooser({}); }
};

class PopupPlaceTest : public ::testing::Test {
protected:
    TempProgramFolder folder;
    MenuFakes fakes;
    std::shared_ptr<FocusCountingLink> link = std::make_shared<FocusCountingLink>();
    ChatViewActions actions;
    // Borrowed from the server list that SetUp puts into the program; the fixture does not delete
    // it.
    clsServer *server = nullptr;
    QWidget main;

    void SetUp() override
    {
        Program &p = program();
        p.MainIniPath = folder.file(QStringLiteral("velmora.ini"));
        p.ChannelIniPath = folder.file(QStringLiteral("channel.ini"));
        // A new registry and a new server list for each test, so windows and connections of an
        // earlier test are not found in them.
        p.OpenWindows = std::make_shared<WindowRegistry>();
        p.Connections = std::make_shared<colServerList>();
        p.MainWindow = link;
        server = p.Connections->Add(2)->Server();
        server->setConnectedState(3);
        server->setServerSetting(9, QStringLiteral("Me"));
        p.CurrentServerKey = 2;
        // Away from the screen's origin, so that a place inside the window and the same place on
        // the screen are different numbers and mixing them up shows.
        main.setGeometry(100, 120, 800, 600);
        main.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
        popupMenus().Owner = &main;
    }
    // main is destroyed with the fixture soon after this, so the popup set must let go of it
    // first.
    void TearDown() override { popupMenus().Owner = nullptr; }

    static QPoint middleOf(ChatView *view, const QString &word)
    {
        const qsizetype found = view->toPlainText().indexOf(word);
        EXPECT_GE(found, 0) << word.toStdString();
        // One position past the start of the word, so the click falls inside it and not on its
        // edge. A missing word is reported above and the helper still returns a point, as a fatal
        // check cannot be used in a function with a result.
        return view->CursorRect(found + 1).center();
    }

    static void show(QWidget *w)
    {
        w->resize(600, 300);
        w->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(w));
    }
};

} // namespace

TEST_F(PopupPlaceTest, ViewPopupsOpenSixHundredThirtyTwipsAboveThePointer)
{
    folder.write(QStringLiteral("pop-channel.ini"), "Topic:topic $chan\r\n");
    folder.write(QStringLiteral("pop-nicklist.ini"), "Whois:whois $nick\r\n");
    folder.write(QStringLiteral("pop-query.ini"), "Whois:whois $nick\r\n");
    folder.write(QStringLiteral("pop-console.ini"), "Lusers:lusers\r\n");

    frmChannel channel;
    channel.setServer(server);
    channel.ChannelName = QStringLiteral("#test");
    // With Bob among the channel's users, a click on "Bob" in the text asks for the nick-list
    // popup, while "plainword" in the same view asks for the channel popup.
    channel.AddUser(QStringLiteral("Bob"), QStringLiteral("h"), QStringLiteral("id"), false, false, false, false,
                    false, false, false, false);
    channel.AddText(QStringLiteral("Bob says plainword"), 1);
    show(&channel);

    frmQuery query;
    query.setServer(server);
    query.setUser_Name(QStringLiteral("Bob"));
    query.AddText(QStringLiteral("plainword"), 1);
    show(&query);

    frmConsole console;
    console.AddServer(QStringLiteral("irc.host"), 2);
    console.AddTextForConnection(QStringLiteral("plainword"), 2, 1);
    show(&console);

    struct Case {
        const char *name;
        ChatView *view;
        const char *word;
    };
    const Case cases[] = {
        {"channel popup", channel.ChatView(), "plainword"},
        {"nick-list popup", channel.ChatView(), "Bob"},
        {"query popup", query.ChatView(), "plainword"},
        {"console popup", console.View(console.RTBBoxFromKey(2)), "plainword"},
    };
    const QPoint pointer(400, 380);
    // The pointer's place from the main window's outer corner, taken into
    // its own coordinates, 630 twips higher.
    const QPoint fromCorner = pointer - main.frameGeometry().topLeft();
    // With a 30 pixel title bar and no side border, the outer corner is (100, 90) and fromCorner
    // is (300, 290), which maps to (400, 410) on the screen. At 96 dots per inch 630 twips are 42
    // pixels, so the menu is expected at (400, 368).
    const QPoint expected = main.mapToGlobal(fromCorner) - QPoint(0, TwipsToPixelsY(&main, 630));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        NotePlace note;
        ASSERT_NE(c.view, nullptr);
        // The second argument decides what was clicked, the third where the menu opens. The two
        // need not agree, which lets all four cases share one expected place.
        EXPECT_TRUE(actions.RightClick(c.view, middleOf(c.view, QLatin1String(c.word)), pointer));
        ASSERT_EQ(note.places.size(), 1);
        EXPECT_EQ(note.places[0], expected);
    }

    // The tab strip's popup: at the pointer's x, 200 twips above the strip.
    NotePlace note;
    actions.ConsoleTabRelease(&console, Qt::RightButton, pointer);
    ASSERT_EQ(note.places.size(), 1);
    const int stripTop = console.Tabs()->mapToGlobal(QPoint(0, 0)).y();
    EXPECT_EQ(note.places[0], QPoint(pointer.x(), stripTop - TwipsToPixelsY(&console, 200)));
}

TEST_F(PopupPlaceTest, NoPopupFileShowsNothingAndLeavesTheFocus)
{
    frmChannel channel;
    channel.setServer(server);
    channel.ChannelName = QStringLiteral("#test");
    channel.AddText(QStringLiteral("plainword"), 1);
    show(&channel);
    frmQuery query;
    query.setServer(server);
    query.setUser_Name(QStringLiteral("Bob"));
    query.AddText(QStringLiteral("plainword"), 1);
    show(&query);
    frmConsole console;
    console.AddServer(QStringLiteral("irc.host"), 2);
    console.AddTextForConnection(QStringLiteral("plainword"), 2, 1);
    show(&console);

    const QList<ChatView *> views{channel.ChatView(), query.ChatView(), console.View(console.RTBBoxFromKey(2))};
    for (ChatView *view : views) {
        NotePlace note;
        link->focused = 0;
        // The result is left unchecked here; only the missing menu and the untouched focus count.
        actions.RightClick(view, middleOf(view, QStringLiteral("plainword")), QPoint(10, 10));
        EXPECT_TRUE(note.places.isEmpty());
        EXPECT_EQ(link->focused, 0) << view->metaObject()->className();
    }

    // With the file the popup shows and the focus goes back to the input.
    folder.write(QStringLiteral("pop-query.ini"), "Whois:whois $nick\r\n");
    // The query view was already clicked without a file, and no builder is called in between, so
    // this click itself has to notice the new file.
    NotePlace note;
    link->focused = 0;
    actions.RightClick(query.ChatView(), middleOf(query.ChatView(), QStringLiteral("plainword")), QPoint(10, 10));
    EXPECT_EQ(note.places.size(), 1);
    EXPECT_EQ(link->focused, 1);
    // The chooser picked nothing, so the focus returns even though no command was run.
    EXPECT_TRUE(fakes.commands->texts().isEmpty());
}
