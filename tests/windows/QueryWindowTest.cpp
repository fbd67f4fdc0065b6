// The query window: its caption from nick, address and server name, the
// activity rule while it is new, its first activation and its key.
#include <QCoreApplication>
#include <QTextEdit>
#include <gtest/gtest.h>

#include "core/ChatView.h"
#include "connection/server/clsServer.h"
#include "core/OpenWindows.h"
#include "core/Program.h"
#include "servers/QtPrinters.h"
#include "windows/MainWindowLink.h"
#include "windows/NickListPanel.h"
#include "windows/frmChannel.h"
#include "windows/frmQuery.h"

namespace {
// Gives each test a fresh window registry and one server with key 3. Queries made by open() are
// registered under that key, which is how TearDown finds the ones a test leaves behind.
struct QueryFixture : ::testing::Test {
    clsServer server;
    void SetUp() override
    {
        program().OpenWindows = std::make_shared<WindowRegistry>();
        server.setCollectionKey(3);
        server.setServerSetting(1, QStringLiteral("irc.example.net"));
    }
    // Sets NewQuery before the server and nick, then registers the window under server key 3, the
    // same key SetUp gave the server. The caller gets a plain pointer: the window is deleted in
    // TearDown or by its own close.
    frmQuery *open(const QString &nick, bool incoming)
    {
        auto *q = new frmQuery();
        q->NewQuery = incoming;
        q->setServer(&server);
        q->setUser_Name(nick);
        EXPECT_TRUE(q->Register(WindowKey::Query(3, nick)));
        return q;
    }
    void TearDown() override
    {
        for (const WindowKey &k : OpenWindows().Keys())
            delete OpenWindows().Find(k)->Object();
        // No event loop runs between tests, so deletions still queued by a close are carried out
        // here, while the server member is alive.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
};
} // namespace

TEST_F(QueryFixture, CaptionFollowsNickAddressAndServer)
{
    // Not made by open() and not registered by the test, so TearDown would not find it; the test
    // deletes it itself.
    auto *q = new frmQuery();
    q->setUser_Name(QStringLiteral("Bob"));
    EXPECT_EQ(q->windowTitle(), QStringLiteral("Query")) << "no connection yet";
    q->setServer(&server);
    q->setUser_Name(QStringLiteral("Bob"));
    EXPECT_EQ(q->windowTitle(), QStringLiteral("Bob {irc.example.net}"));
    q->sethost_name(QStringLiteral("bob@host.example"));
    EXPECT_EQ(q->windowTitle(), QStringLiteral("Bob!bob@host.example {irc.example.net}"));
    q->sethost_name(QString());
    // Clearing an address that was once set leaves the "!" behind, unlike the caption above, where
    // none had been set yet.
    EXPECT_EQ(q->windowTitle(), QStringLiteral("Bob! {irc.example.net}"));
    server.setServerSetting(1, QString());
    q->UpdateCaption();
    EXPECT_EQ(q->windowTitle(), QStringLiteral("Bob! {}"));
    EXPECT_EQ(q->PacedTarget(), QStringLiteral("Bob"));
    delete q;
}

// An incoming message opens the query in the background: until the user
// activates it, every level shows as a message, and its first activation
// leaves ActiveWindow where it was.
TEST_F(QueryFixture, NewQueryRule)
{
    // Activated first, so that ActiveWindow holds something the query's first activation could
    // wrongly replace.
    auto channel = std::make_unique<frmChannel>();
    channel->setServer(&server);
    channel->ChannelName = QStringLiteral("#here");
    channel->Activated();
    frmQuery *q = open(QStringLiteral("Bob"), true);
    // Keeps show() from activating the window, which would use up the first activation this test
    // wants to make by hand.
    q->setAttribute(Qt::WA_ShowWithoutActivating);
    q->show();

    for (int offered : {5, 2, 0, 6}) {
        q->setEventTrigger(offered);
        EXPECT_EQ(q->EventTrigger(), 1) << offered;
    }
    // Zeroed so that the 3 expected below can only come from the activation.
    program().CurrentServerKey = 0;
    q->Activated();
    EXPECT_EQ(program().ActiveWindow.data(), channel.get()) << "the first activation leaves the active window";
    EXPECT_EQ(q->EventTrigger(), 1);
    EXPECT_EQ(program().CurrentServerKey, 3);
    EXPECT_EQ(sharedNickList().Caption(), QStringLiteral("Query:Bob"));
    EXPECT_FALSE(q->NewQuery);

    // Now the ordinary rule: 1 gives way only to 5.
    q->setEventTrigger(2);
    EXPECT_EQ(q->EventTrigger(), 1);
    q->setEventTrigger(5);
    EXPECT_EQ(q->EventTrigger(), 5);
    q->Activated();
    EXPECT_EQ(program().ActiveWindow.data(), q);
    // The second activation clears the level to 0, where the first left it at 1. While the query
    // is the active window an offered 5 is dropped, yet setEventColor(7) still raises the level to
    // 6.
    EXPECT_EQ(q->EventTrigger(), 0);
    q->setEventTrigger(5);
    EXPECT_EQ(q->EventTrigger(), 0);
    q->setEventColor(7);
    EXPECT_EQ(q->EventTrigger(), 6);
    EXPECT_EQ(q->EventColor(), 7);
}

TEST_F(QueryFixture, ClosingRemovesItsKeyAndActivationRestoresAMinimisedWindow)
{
    frmQuery *q = open(QStringLiteral("Bob"), false);
    q->showMinimized();
    q->Activated();
    EXPECT_FALSE(q->isMinimized());
    EXPECT_EQ(program().ActiveWindow.data(), q);
    q->AddText(QStringLiteral("hello"), 1);
    EXPECT_TRUE(q->ChatView()->toPlainText().endsWith(QStringLiteral("hello")));

    q->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The window was registered as "Bob" and is looked up as "bob".
    EXPECT_FALSE(WindowExists(WindowKey::Query(3, QStringLiteral("bob"))));
    EXPECT_TRUE(program().ActiveWindow.isNull());
}

TEST_F(QueryFixture, LayoutWithAndWithoutSkins)
{
    // Stands in for the main window. The test keeps its own pointer to the object it installs, so
    // flipping a flag changes what the next layout reads.
    struct Skins : MainWindowLink {
        void ConnectionStateChanged(int) override {}
        bool on = true;
        bool maxed = false;
        bool UseSkins() const override { return on; }
        bool AllWindowsMaxed() const override { return maxed; }
    };
    auto link = std::make_shared<Skins>();
    program().MainWindow = link;
    frmQuery *q = open(QStringLiteral("Bob"), false);
    // 4725 x 2115 twips at 15 twips per pixel.
    q->resize(315, 141);
    q->FormResize();
    // The view starts at 20,10 and leaves 10 pixels on the right and at the bottom: 315 - 20 - 10
    // = 285 and 141 - 10 - 10 = 121.
    EXPECT_EQ(q->ChatView()->geometry(), QRect(20, 10, 285, 121)) << "300,150 twips, 4275 x 1815 twips";
    link->on = false;
    q->FormResize();
    EXPECT_EQ(q->ChatView()->geometry(), QRect(0, 0, 315, 141));
    // All windows maximised: only the active one lays out.
    link->maxed = true;
    q->resize(200, 100);
    EXPECT_EQ(q->ChatView()->geometry(), QRect(0, 0, 315, 141));
}
