// The commands on the real forms (FormCommandWindows): the console's views by
// connection, a channel's view, topic flag and log switch, and /query opening
// a registered query window.
#include <QCoreApplication>
#include <QPointer>
#include <QTextDocument>

#include "CommandFixture.h"
#include "core/ChatView.h"
#include "windows/frmChannel.h"
#include "windows/frmConsole.h"
#include "windows/frmQuery.h"

namespace {

// Runs typed commands against real console, channel and query forms and checks the views, the
// window list and the lines sent. SetUp registers a frmConsole under the console key, makes it the
// active window and installs an interpreter with only the host service filled in. Tests then add
// connections, channels or queries, and sent(1) hands over the lines written since it was last
// called. TearDown deletes the other windows before the console and flushes deferred deletions
// before the base fixture goes down.
class FormWindowsTest : public CommandTest {
protected:
    void SetUp() override
    {
        CommandTest::SetUp();
        program().ChannelIniPath = folder.file(QStringLiteral("channel.ini"));
        // The console key has to be free before the real form can register under it; the ASSERT
        // below ends the set-up if it is not.
        program().OpenWindows->Remove(WindowKey::Console());
        form = new frmConsole();
        ASSERT_TRUE(form->Register(WindowKey::Console()));
        program().ActiveWindow = form;
        Interpreter::Services services;
        services.host = host;
        interpreter = InstallCommandInterpreter(services);
    }
    void TearDown() override
    {
        // The console is skipped because form still points to it and it is deleted on its own
        // below.
        for (const WindowKey &k : program().OpenWindows->Keys())
            if (k.kind != WindowKind::Console)
                delete program().OpenWindows->Find(k)->Object();
        form->NoCancel = true;
        delete form;
        // deleteLater() only takes effect when its event is delivered. Sending those events by
        // hand, with no receiver named, destroys the pending objects before the base fixture is
        // torn down.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        CommandTest::TearDown();
    }
    // Key 0 is the base view and is taken directly; other keys are mapped to a view index first. A
    // view that does not exist reads "(no view)", so an isEmpty() check fails instead of passing
    // by accident.
    QString viewText(int key) const
    {
        ::ChatView *view = form->View(key == 0 ? 0 : form->RTBBoxFromKey(key));
        return view ? view->toPlainText() : QStringLiteral("(no view)");
    }
    // The form stays on the heap: a command closes it, or TearDown deletes it through the window
    // list. EXPECT is used because ASSERT would need a function returning void.
    frmChannel *openChannel(clsServer &server, int key, const QString &name)
    {
        auto *channel = new frmChannel();
        channel->setServer(&server);
        channel->ChannelName = name;
        EXPECT_TRUE(channel->Register(WindowKey::Channel(key, name)));
        return channel;
    }
    frmConsole *form = nullptr;
};

TEST_F(FormWindowsTest, ClearEmptiesOnlyTheConnectionsConsoleView)
{
    connectServer(1);
    connectServer(2);
    form->AddServer(QStringLiteral("one"), 1);
    form->AddServer(QStringLiteral("two"), 2);
    form->AddTextForConnection(QStringLiteral("line one"), 1, 0);
    form->AddTextForConnection(QStringLiteral("line two"), 2, 0);
    form->AddTextForConnection(QStringLiteral("base"), 0, 0);
    // Makes sure the text did arrive, so that the empty view after /clear means it was cleared.
    ASSERT_TRUE(viewText(1).contains(QStringLiteral("line one")));
    run(QStringLiteral("/clear"), 1);
    EXPECT_TRUE(viewText(1).isEmpty());
    EXPECT_TRUE(viewText(2).contains(QStringLiteral("line two")));
    EXPECT_TRUE(viewText(0).contains(QStringLiteral("base")));
    run(QStringLiteral("/clearall"), 1);
    EXPECT_TRUE(viewText(2).isEmpty());
    EXPECT_TRUE(viewText(0).isEmpty());
}

TEST_F(FormWindowsTest, ChannelViewTopicAndLog)
{
    clsServer &s = connectServer(1);
    program().CurrentServerKey = 1;
    frmChannel *channel = openChannel(s, 1, QStringLiteral("#a.b"));
    SetActiveWindow(channel);
    channel->AddText(QStringLiteral("hello there"), 0);
    run(QStringLiteral("/exportlog"));
    // The dot in the channel name becomes an underscore in the file name: #a.b is written to
    // #a_b.txt.
    EXPECT_TRUE(folder.read(QStringLiteral("logs/#a_b.txt")).contains("hello there"));
    run(QStringLiteral("/log off"));
    EXPECT_TRUE(channel->DisableLogging);
    run(QStringLiteral("/clear"));
    EXPECT_TRUE(channel->ChatView()->toPlainText().isEmpty());

    // No topic known yet: nothing to refresh; a topic that reads "<None>" is a topic.
    sent(1);
    run(QStringLiteral("/refreshtopic"));
    EXPECT_TRUE(sent(1).isEmpty());
    channel->setTopic(QStringLiteral("<None>"));
    channel->setHasTopic(true);
    run(QStringLiteral("/refreshtopic"));
    EXPECT_EQ(sent(1), QStringList{QStringLiteral("TOPIC #a.b :<None>")});

    // Leaving closes the window, whose closing sends the PART with the reason.
    QPointer<frmChannel> alive(channel);
    channel->DoPart = true;
    // The PART carries the window's own spelling, #a.b, though #A.b was typed, and both blanks
    // inside the reason survive.
    run(QStringLiteral("/part #A.b see  you"));
    EXPECT_EQ(sent(1), QStringList{QStringLiteral("PART #a.b :see  you")});
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(FindWindow(1, WindowKind::Channel, QStringLiteral("#a.b")));
    // A QPointer turns null when its object is destroyed, so this shows the form is really gone
    // and not just missing from the window list.
    EXPECT_TRUE(alive.isNull());
}

TEST_F(FormWindowsTest, QueryOpensARegisteredQueryWindow)
{
    connectServer(1);
    program().CurrentServerKey = 1;
    run(QStringLiteral("/query Bob hi there"));
    // The lookup result is checked before Object() is called, so a missing window, or one that is
    // no frmQuery, ends in the ASSERT below and not in a crash.
    auto *query = qobject_cast<frmQuery *>(FindWindow(1, WindowKind::Query, QStringLiteral("bob"))
                                               ? FindWindow(1, WindowKind::Query, QStringLiteral("bob"))->Object()
                                               : nullptr);
    ASSERT_TRUE(query);
    EXPECT_EQ(query->User_Name(), QStringLiteral("Bob"));
    EXPECT_EQ(program().ActiveWindow.data(), query);
    EXPECT_TRUE(sent(1).contains(QStringLiteral("PRIVMSG Bob :hi there")));
    // Asking for an open query without a message (the nick list's Query)
    // goes to it, and sends nothing.
    run(QStringLiteral("/query Ann"));
    // Ann's window must be the active one now, or the return to Bob's window further down would
    // prove nothing.
    ASSERT_NE(program().ActiveWindow.data(), query);
    sent(1);
    run(QStringLiteral("/query bob"));
    EXPECT_EQ(program().ActiveWindow.data(), query);
    EXPECT_TRUE(sent(1).isEmpty());
    // A second /query for the nick in other letter case reuses the window.
    run(QStringLiteral("/query BOB again"));
    // Three windows: the console, Bob's and Ann's. A fourth would mean that BOB was taken for
    // another nick.
    EXPECT_EQ(program().OpenWindows->Count(), 3);
    run(QStringLiteral("/closemsg bob"));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(FindWindow(1, WindowKind::Query, QStringLiteral("bob")));
}

} // namespace
