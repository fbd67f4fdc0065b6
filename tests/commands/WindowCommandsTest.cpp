// Window commands: the close family over windows of several kinds and
// connections, clearing views, the reports and the bar colour.
#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QTextEdit>

#include "CommandFixture.h"
#include "windows/frmChannel.h"
#include "windows/frmQuery.h"

namespace {

// Checks the window commands by opening a known set of windows, running one line and looking at
// which windows reacted. Most tests use FakeWindow objects, which only record that they were
// closed, cleared or coloured, so one set can serve many lines. The last test uses real query and
// channel windows, because only those delete themselves while the command is still walking over
// the open windows. Windows on a second connection are there to show where a command stops at its
// own connection and where it does not.
class WindowCommandsTest : public CommandTest {
protected:
    // Queries, DCC chats and DCC files (types 0, 1, 2) of connection 1, and
    // a query and a chat with bob on connection 2; named "<kind>:<nick>@key".
    void openSet()
    {
        connectServer(1);
        connectServer(2);
        // Three DCC file windows share kind, connection and nickname, so each window gets a new
        // serial to tell it from the others. The label is only the test's own name for it.
        auto add = [&](WindowKind kind, int key, const QString &nick, const QString &label, int type = 0) {
            FakeWindow *w = addWindow(kind, key, nick, false, ++m_serial);
            w->dccType = type;
            m_set.insert(label, w);
        };
        add(WindowKind::Query, 1, QStringLiteral("bob"), QStringLiteral("query:bob@1"));
        add(WindowKind::Query, 1, QStringLiteral("Alice"), QStringLiteral("query:alice@1"));
        add(WindowKind::DccChat, 1, QStringLiteral("Bob"), QStringLiteral("chat:bob@1"));
        add(WindowKind::DccChat, 1, QStringLiteral("carol"), QStringLiteral("chat:carol@1"));
        add(WindowKind::DccFile, 1, QStringLiteral("bob"), QStringLiteral("get:bob@1"), 0);
        add(WindowKind::DccFile, 1, QStringLiteral("bob"), QStringLiteral("send:bob@1"), 1);
        add(WindowKind::DccFile, 1, QStringLiteral("bob"), QStringLiteral("server:bob@1"), 2);
        add(WindowKind::DccFile, 1, QStringLiteral("carol"), QStringLiteral("get:carol@1"), 0);
        add(WindowKind::Query, 2, QStringLiteral("BOB"), QStringLiteral("query:bob@2"));
        add(WindowKind::DccChat, 2, QStringLiteral("bob"), QStringLiteral("chat:bob@2"));
    }

    // The labels come back sorted, so the expected lists in the cases have to be in alphabetical
    // order too.
    QStringList closed() const
    {
        QStringList out;
        for (auto it = m_set.cbegin(); it != m_set.cend(); ++it)
            if (it.value()->closed)
                out << it.key();
        out.sort();
        return out;
    }

    QMap<QString, FakeWindow *> m_set;
    qint64 m_serial = 0;
};

TEST_F(WindowCommandsTest, CloseFamilyClosesExactlyItsWindows)
{
    const QString usage = QStringLiteral("* Improper use of Command - it should be: \\%C12/close -cgms [nick]");
    struct Case {
        const char *line;
        QStringList closed;
        QStringList shown;
    };
    // In -cgms without a nickname only the chats close, and -gs closes only the gets. With a
    // nickname, -cm closes the query, while -s and -g close nothing. DCC files of type 2 stay open
    // in each case. Only /partallqueries and /closeallqueries reach connection 2, and the latter
    // ignores its parameter.
    const QList<Case> cases = {
        {"/close -gs", {"get:bob@1", "get:carol@1"}, {}},
        {"/close -cgms", {"chat:bob@1", "chat:carol@1"}, {}},
        {"/close -s bob", {}, {}},
        {"/close -g bob", {}, {}},
        {"/close -cm bob", {"query:bob@1"}, {}},
        {"/close -c BOB", {"chat:bob@1"}, {}},
        {"/close -m", {"query:alice@1", "query:bob@1"}, {}},
        {"/close -S", {"send:bob@1"}, {}},
        {"/close -", {}, {usage}},
        {"/close x", {}, {usage}},
        {"/close", {}, {usage}},
        {"/closemsg BOB", {"query:bob@1"}, {}},
        {"/closemsg", {}, {QStringLiteral("* Improper use of Command - it should be: \\%C12/closemsg nickname")}},
        {"/partallchat", {"chat:bob@1", "chat:carol@1"}, {}},
        {"/partallsend bob", {"send:bob@1"}, {}},
        {"/partallget", {"get:bob@1", "get:carol@1"}, {}},
        {"/partallget carol", {"get:carol@1"}, {}},
        {"/partallquery", {"query:alice@1", "query:bob@1"}, {}},
        {"/closeallquery alice", {"query:alice@1"}, {}},
        {"/partallqueries", {"query:alice@1", "query:bob@1", "query:bob@2"}, {}},
        {"/closeallqueries x", {"query:alice@1", "query:bob@1", "query:bob@2"}, {}},
    };
    openSet();
    for (const Case &k : cases) {
        SCOPED_TRACE(k.line);
        // Each case starts from the full set: the flags are reset and each window is registered
        // again, since closing may have taken it out of the open windows. Without this a case
        // would depend on the ones before it.
        for (FakeWindow *w : std::as_const(m_set)) {
            w->closed = false;
            program().OpenWindows->Add(w->key, w);
        }
        // The result is thrown away on purpose; the call empties the console record before the
        // next line runs.
        takeShown();
        run(QString::fromLatin1(k.line));
        EXPECT_EQ(closed(), k.closed);
        EXPECT_EQ(takeShown(), k.shown);
    }
    // Closing queries and DCC windows is a local matter, so the server hears nothing of it.
    EXPECT_TRUE(sent(1).isEmpty());
}

TEST_F(WindowCommandsTest, ClearEmptiesTheActiveViewOrEveryView)
{
    connectServer(1);
    FakeWindow *channel = addWindow(WindowKind::Channel, 1, QStringLiteral("#a"));
    FakeWindow *query = addWindow(WindowKind::Query, 1, QStringLiteral("bob"));
    FakeWindow *list = addWindow(WindowKind::List, 1, QStringLiteral("list"));
    FakeWindow *debug = addWindow(WindowKind::Debug, 0, QString());

    // The console: only the view of the command's connection.
    run(QStringLiteral("/clear"));
    EXPECT_EQ(console.clearedViews, QList<int>{1});
    // A list window has no view that /clear would empty, and the command does not fall back to the
    // console either: its record still holds the single 1 when /clearall runs.
    program().ActiveWindow = list;
    run(QStringLiteral("/clear"));
    program().ActiveWindow = channel;
    run(QStringLiteral("/clear"));
    program().ActiveWindow = debug;
    run(QStringLiteral("/clear"), 0);
    EXPECT_EQ(channel->cleared, 1);
    EXPECT_EQ(debug->cleared, 1);
    EXPECT_EQ(list->cleared + query->cleared, 0);

    run(QStringLiteral("/clearall"));
    // The -1 stands for all console views, where the earlier 1 meant only that connection.
    EXPECT_EQ(console.clearedViews, (QList<int>{1, -1}));
    // The counters add up over the test: one from /clear and one from /clearall. The query was
    // never active, so it has only the latter.
    EXPECT_EQ(channel->cleared, 2);
    EXPECT_EQ(query->cleared, 1);
    EXPECT_EQ(debug->cleared, 2);
    EXPECT_EQ(list->cleared, 0);
}

TEST_F(WindowCommandsTest, ClearInputEmptiesBothBoxes)
{
    connectServer(1);
    QTextEdit multi;
    QLineEdit single;
    multi.setPlainText(QStringLiteral("a\nb"));
    single.setText(QStringLiteral("c"));
    // The host supplies the input boxes, and the two are different widget classes, so the command
    // has to handle both the multi-line and the single-line kind.
    host->inputBoxes = {&multi, &single};
    run(QStringLiteral("/clearinput"));
    EXPECT_TRUE(multi.toPlainText().isEmpty());
    EXPECT_TRUE(single.text().isEmpty());
}

TEST_F(WindowCommandsTest, ReportsActiveWindowAndCount)
{
    connectServer(1);
    run(QStringLiteral("/totalwindows"));
    addWindow(WindowKind::Channel, 1, QStringLiteral("#a"), true);
    run(QStringLiteral("/activewindow"));
    program().ActiveWindow = nullptr;
    host->activeChildName = QStringLiteral("frmList");
    run(QStringLiteral("/activewindow"));
    // The total is 1 before the channel is added because the console counts as a window. Without
    // an active window the report falls back to the child name given by the host.
    EXPECT_EQ(takeShown(true), (QStringList{QStringLiteral("Total Windows=1 @12"),
                                            QStringLiteral("ActiveWindow=frmChannel @12"),
                                            QStringLiteral("No ActiveWindow:frmList @12")}));
}

TEST_F(WindowCommandsTest, ChanBarColorNamesTheWindowExactly)
{
    connectServer(1);
    FakeWindow *channel = addWindow(WindowKind::Channel, 1, QStringLiteral("#chan"));
    FakeWindow *query = addWindow(WindowKind::Query, 1, QStringLiteral("Bob"));
    FakeWindow *other = addWindow(WindowKind::Channel, 2, QStringLiteral("#chan"));
    connectServer(2);

    run(QStringLiteral("/chanbarcolor #Chan 4"));
    run(QStringLiteral("/chanbarcolor bob 4"));
    // Names are compared with their case: "#Chan" and "bob" do not match "#chan" and "Bob", so
    // neither window changes.
    EXPECT_EQ(channel->eventColor + query->eventColor, 0);
    run(QStringLiteral("/chanbarcolor #chan red"));
    run(QStringLiteral("/chanbarcolor #chan 70000"));
    EXPECT_EQ(channel->eventColor, 0);
    run(QStringLiteral("/chanbarcolor #chan"));
    // Only the line without a colour brings the usage text. Wrong names, the word "red" and the
    // out-of-range 70000 are ignored in silence.
    EXPECT_EQ(takeShown(), QStringList{QStringLiteral(
                               "* Improper use of Command - it should be: \\%C12/chanbarcolor <#channel/Nickname> "
                               "<color>")});

    run(QStringLiteral("/chanbarcolor #chan 4"));
    run(QStringLiteral("/chanbarcolor Bob 9"));
    EXPECT_EQ(channel->eventColor, 4);
    EXPECT_EQ(channel->level, Activity::CustomColor);
    EXPECT_EQ(query->eventColor, 9);
    // The channel of the same name on connection 2 keeps its colour, so the command stays within
    // its own connection.
    EXPECT_EQ(other->eventColor, 0);
}

// Real query and channel windows: closing walks over windows that delete
// themselves, the window the command came from included.
TEST_F(WindowCommandsTest, CloseWalksRealWindowsThatDeleteThemselves)
{
    Interpreter::Services services;
    services.host = host;
    interpreter = InstallCommandInterpreter(services);
    clsServer &one = connectServer(1);
    clsServer &two = connectServer(2);
    // The windows are made with new and delete themselves when closed. A QPointer turns null when
    // its object dies, so the test can ask about a window without touching freed memory.
    auto openQuery = [](clsServer &server, int key, const QString &nick) {
        auto *q = new frmQuery();
        q->setServer(&server);
        q->setUser_Name(nick);
        EXPECT_TRUE(q->Register(WindowKey::Query(key, nick)));
        return QPointer<frmQuery>(q);
    };
    QPointer<frmQuery> bob1 = openQuery(one, 1, QStringLiteral("bob"));
    QPointer<frmQuery> amy1 = openQuery(one, 1, QStringLiteral("amy"));
    QPointer<frmQuery> bob2 = openQuery(two, 2, QStringLiteral("bob"));
    auto *channel = new frmChannel();
    channel->setServer(&one);
    channel->ChannelName = QStringLiteral("#a");
    ASSERT_TRUE(channel->Register(WindowKey::Channel(1, QStringLiteral("#a"))));
    QPointer<frmChannel> channelAlive(channel);
    // Makes one of the windows about to close the active one, so the command must not use that
    // window once the walk has closed it.
    SetActiveWindow(bob1.data());

    run(QStringLiteral("/close -m"));
    QApplication::processEvents();
    // Deferred deletions are not carried out by processEvents here, because no event loop is
    // running; they have to be delivered explicitly before the pointers are checked.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(bob1.isNull());
    EXPECT_TRUE(amy1.isNull());
    EXPECT_FALSE(bob2.isNull());
    EXPECT_FALSE(channelAlive.isNull());
    EXPECT_EQ(program().OpenWindows->Count(), 3); // console, the channel, bob on 2

    // Run on connection 1, yet it closes bob on connection 2, which "/close -m" left open.
    run(QStringLiteral("/partallqueries"), 1);
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(bob2.isNull());
    EXPECT_EQ(program().OpenWindows->Count(), 2);
    channel->DoPart = false;
    // None of the commands closed the channel, so the test has to delete it itself.
    delete channel;
}

} // namespace
