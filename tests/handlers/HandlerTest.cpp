// The connection handler object: its timers and settings, the /timer sinks,
// server text for the active window, and the member plumbing from the
// connection's events into the channel window and the shared nick list.
#include <QCoreApplication>
#include <QTextEdit>
#include <gtest/gtest.h>

#include "core/ChatView.h"
#include "connection/server/clsServer.h"
#include "connection/server/colServerList.h"
#include "core/CLiteTimer.h"
#include "core/IniHelpers.h"
#include "core/OpenWindows.h"
#include "core/Program.h"
#include "handlers/UserTimerList.h"
#include "handlers/clsServerHandler.h"
#include "servers/QtPrinters.h"
#include "support/TempProgramFolder.h"
#include "windows/NickListModel.h"
#include "windows/NickListPanel.h"
#include "windows/frmChannel.h"
#include "windows/frmQuery.h"

namespace {

// Stands in for the console window. It keeps what it is given as flat strings, so a test can
// compare the connection key, the colour and the text in one go, and it stores the last event
// level set on it.
class FakeConsole : public QObject, public ChildWindow {
public:
    WindowKind Kind() const override { return WindowKind::Console; }
    QObject *Object() override { return this; }
    int EventTrigger() const override { return level; }
    void setEventTrigger(int l) override { level = l; }
    void AddTextForConnection(const QString &text, int key, int color) override
    {
        // The text goes in last, so a percent sign in it is not taken for one of the other
        // placeholders. Text "hi" for connection 2 in colour 11 is kept as "2:11:hi".
        lines << QStringLiteral("%1:%2:%3").arg(key).arg(color).arg(text);
    }
    QStringList lines;
    int level = 0;
};

// Stands in for the list of running timers and starts none. Calls are written to a log the fixture
// owns, which therefore has to outlive this object.
class FakeTimers : public UserTimerList {
public:
    explicit FakeTimers(QStringList &log) : m_log(log) {}
    // IDs are stored and looked up in lower case, so T1 and t1 are one timer, while the log keeps
    // the spelling the caller used.
    bool ItemExists(const QString &id) const override { return ids.contains(id.toLower()); }
    qint32 Count() const override { return qint32(ids.size()); }
    void AddTimer(const QString &id, clsServer *server, qint16 reps, qint32 seconds, const QString &command) override
    {
        ids << id.toLower();
        // A timer without a server is logged with key -1.
        m_log << QStringLiteral("add %1 %2 %3 %4 %5").arg(id).arg(server ? server->CollectionKey() : -1).arg(reps).arg(seconds).arg(command);
    }
    // The ID stays in the list, so a timer that was turned off can still be found and removed
    // afterwards. Neither this nor Remove checks that the ID exists: a call for an absent one
    // would show up in the log.
    void TurnOffTimer(const QString &id) override { m_log << QStringLiteral("off ") + id; }
    void Remove(const QString &id) override
    {
        ids.removeAll(id.toLower());
        m_log << QStringLiteral("remove ") + id;
    }
    QStringList ids;

private:
    QStringList &m_log;
};

// Members are destroyed in reverse order, so the handler goes first, while the console, the timer
// log and the folder it may reach still exist.
struct HandlerFixture : ::testing::Test {
    TempProgramFolder folder;
    FakeConsole console;
    QStringList timerLog;
    std::unique_ptr<clsServerHandler> handler;

    // The program's paths, registry and timer factory are set before make(), because a handler
    // already reads the main INI file while it is constructed.
    void SetUp() override
    {
        Program &p = program();
        p.MainIniPath = folder.file(QStringLiteral("velmora.ini"));
        p.ChannelIniPath = folder.file(QStringLiteral("channel.ini"));
        p.OpenWindows = std::make_shared<WindowRegistry>();
        p.OpenWindows->Add(WindowKey::Console(), &console);
        p.Settings.SortNickList = true;
        // Gives the slots known colours from 0 to 31: slot 11 holds 11, and slot 35 would hold 3.
        for (int i = 0; i < int(p.ColorSlots.size()); ++i)
            p.ColorSlots[size_t(i)] = qint16(i % 32);
        p.MakeUserTimerList = [this] { return std::make_shared<FakeTimers>(timerLog); };
        handler = make();
    }
    void TearDown() override
    {
        // Windows go before the connection they belong to.
        for (const WindowKey &k : program().OpenWindows->Keys())
            if (k.kind != WindowKind::Console)
                delete program().OpenWindows->Find(k)->Object();
        // No event loop runs at this point, so objects waiting in deleteLater() are deleted by
        // hand before the handler goes.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // Makes a handler with its own connection key, so a test can have two connections side by
    // side. Entry 9 is the own nick; a join by "me" therefore counts as our own and opens a
    // channel window.
    std::unique_ptr<clsServerHandler> make(qint16 key = 2)
    {
        auto h = std::make_unique<clsServerHandler>();
        h->setCollectionKey(key);
        h->Server()->setServerSetting(9, QStringLiteral("me"));
        return h;
    }
    clsServer &server() { return *handler->Server(); }
    // Takes the whole way through the parser, whereas join(), quit() and mode() call the handler's
    // event methods directly.
    void line(const QString &l) { server().ParseData(l); }
    void join(const QString &channel, const QString &nick, const QString &host = QStringLiteral("u@h"))
    {
        // The handler gets named local copies, so the caller's strings stay as they are whatever
        // it does with its parameters.
        QString c = channel, n = nick, h = host;
        handler->ChannelJoin(c, n, h);
    }
    void quit(const QString &nick)
    {
        QString n = nick, h = QStringLiteral("u@h"), r = QStringLiteral("bye");
        handler->UserQuit(n, h, r);
    }
    void mode(const QString &channel, const QString &text)
    {
        QString c = channel, s = QStringLiteral("op!o@h"), m = text;
        handler->ChannelModeEvent(c, s, m);
    }
    // Reads the rows in the order of the shared model, so comparing the result checks the sorting
    // and the prefixes as well as the members.
    QStringList texts()
    {
        QStringList out;
        NickListModel &m = sharedNickList().Model();
        for (int r = 0; r < m.rowCount(); ++r)
            out << m.Text(r);
        return out;
    }
};

} // namespace

TEST_F(HandlerFixture, ConstructionMakesStoppedTimersAndSharesTheKey)
{
    EXPECT_EQ(handler->CollectionKey(), 2);
    EXPECT_EQ(server().CollectionKey(), 2);
    EXPECT_FALSE(handler->ServerLagTimer()->Enabled());
    EXPECT_EQ(handler->ServerLagTimer()->Interval(), 180000);
    EXPECT_FALSE(handler->AutoAwayTimer()->Enabled());
    EXPECT_EQ(handler->AutoAwayTimer()->Interval(), 30 * 60000);
    EXPECT_TRUE(handler->ClientTimers());
}

// Zero, negative and unreadable values fall back to 30 minutes and are not raised to 1; large ones
// stop at 30000. Spaces around a number do no harm.
TEST(HandlerObject, AutoAwayTimeIsClamped)
{
    struct Case {
        const char *value;
        int minutes;
    };
    const Case cases[] = {{"0", 30}, {"-5", 30}, {"1", 1}, {"30000", 30000}, {"45000", 30000}, {"ten", 30}, {" 12 ", 12}};
    for (const Case &c : cases)
        EXPECT_EQ(clsServerHandler::AutoAwayMinutes(QString::fromLatin1(c.value)), c.minutes) << c.value;

    TempProgramFolder folder;
    program().MainIniPath = folder.file(QStringLiteral("velmora.ini"));
    WriteINI(program().MainIniPath, QStringLiteral("Away Settings"), QStringLiteral("AutoAwayTime"), QStringLiteral("45000"));
    clsServerHandler h;
    // The upper bound keeps the interval within 32 bits: 30000 minutes are 1,800,000,000 ms, while
    // 45000 would be 2,700,000,000, above the limit of 2,147,483,647.
    EXPECT_EQ(h.AutoAwayTimer()->Interval(), 30000 * 60000);
}

TEST_F(HandlerFixture, AddServerDetailsFillsItsEntriesOnly)
{
    // Entry 1 is not among the details and has to survive the call; entry 17 is filled here to
    // show that the call empties it.
    server().setServerSetting(1, QStringLiteral("kept"));
    server().setServerSetting(17, QStringLiteral("iw"));
    handler->AddServerDetails(QStringLiteral("irc.example"), 6697, QStringLiteral("nick"), QStringLiteral("ident"),
                              QStringLiteral("Full Name"), QStringLiteral("alt"), QStringLiteral("away"),
                              QStringLiteral("bye"), QStringLiteral("pw"));
    const QStringList expected = {QStringLiteral("irc.example"), QStringLiteral("kept"), QString(), QString(),
                                  QStringLiteral("6697"), QStringLiteral("ident"), QString(), QString(),
                                  QStringLiteral("Full Name"), QStringLiteral("nick"), QStringLiteral("alt"),
                                  QStringLiteral("away")};
    // The position in the list is the entry number, 0 to 11. Entry 9 held "me" from make() and is
    // now overwritten.
    for (int i = 0; i < expected.size(); ++i)
        EXPECT_EQ(server().ServerSetting(i), expected[i]) << i;
    EXPECT_EQ(server().ServerSetting(16), QStringLiteral("bye"));
    EXPECT_EQ(server().ServerSetting(17), QString());
    EXPECT_EQ(server().ServerSetting(20), QStringLiteral("pw"));
}

TEST_F(HandlerFixture, TimerSinks)
{
    QString id = QStringLiteral("T1"), cmd = QStringLiteral("/echo hi");
    qint16 reps = 3;
    qint32 secs = 5;
    handler->AddTimer(id, reps, secs, cmd);
    // The second call finds the ID in the list: nothing is added to the log, and the console gets
    // a message and level 4 instead.
    handler->AddTimer(id, reps, secs, cmd);
    EXPECT_EQ(timerLog, QStringList{QStringLiteral("add T1 2 3 5 /echo hi")}) << "a duplicate ID starts nothing";
    EXPECT_EQ(console.lines, QStringList{QStringLiteral("2:11:** Timer ID [T1] already exists")});
    EXPECT_EQ(console.level, 4);

    QString absent = QStringLiteral("nope");
    handler->RemoveTimerEvent(absent);
    handler->DestroyTimerEvent(absent);
    EXPECT_EQ(timerLog.size(), 1) << "an absent ID does nothing";
    // These two start at the server object and so also check that its timer events are connected
    // to the handler. The lower-case "t1" still finds the timer added as "T1".
    server().RemoveTimer(QStringLiteral("t1"));
    server().DestroyTimer(QStringLiteral("T1"));
    EXPECT_EQ(timerLog, (QStringList{QStringLiteral("add T1 2 3 5 /echo hi"), QStringLiteral("off t1"),
                                     QStringLiteral("remove T1")}));
    EXPECT_EQ(console.lines.size(), 1);
}

TEST_F(HandlerFixture, AwayTimerRestartsOnlyWhenAutoAwayIsOn)
{
    struct Case {
        const char *value;
        bool running;
    };
    for (const Case &c : {Case{"1", true}, Case{"2", false}, Case{"0", false}}) {
        WriteINI(program().MainIniPath, QStringLiteral("Away Settings"), QStringLiteral("AutoAway"), QString::fromLatin1(c.value));
        // The timer is started first, so the cases "2" and "0" prove that the call stops a running
        // timer and does not merely leave a stopped one alone. The setting is read anew at each
        // call.
        handler->AutoAwayTimer()->setEnabled(true);
        server().CallAwayTimer();
        EXPECT_EQ(handler->AutoAwayTimer()->Enabled(), c.running) << c.value;
    }
}

TEST_F(HandlerFixture, ServerTextGoesToTheActiveWindowOfThisConnection)
{
    // A second connection with key 5, whose channel window must not receive text meant for
    // connection 2.
    auto other = make(5);
    join(QStringLiteral("#mine"), QStringLiteral("me"));
    QString c = QStringLiteral("#theirs"), n = QStringLiteral("me"), h = QStringLiteral("u@h");
    other->ChannelJoin(c, n, h);
    frmChannel *mine = handler->ChannelWindow(QStringLiteral("#mine"));
    frmChannel *theirs = other->ChannelWindow(QStringLiteral("#theirs"));
    ASSERT_TRUE(mine && theirs);

    // The active window shows no level (it is the one the user looks at), so
    // only the route is checked there.
    struct Case {
        const char *name;
        QObject *active;
        const char *text;
        bool toChannel;
        // Compared only when the text goes to the console; the 0 in the channel cases is not
        // checked.
        int consoleLevel;
    };
    const Case cases[] = {
        {"own channel", mine, "server says hi", true, 0},
        {"own channel, own nick", mine, "hello me there", true, 0},
        {"other connection's channel", theirs, "hello me", false, 1},
        {"console active", &console, "hello me", false, 1},
        {"nothing active", nullptr, "hello", false, 1},
    };
    for (const Case &tc : cases) {
        SCOPED_TRACE(tc.name);
        // All cases share one console, so its lines and level are cleared, or an earlier case
        // would show through.
        console.lines.clear();
        console.level = 0;
        program().ActiveWindow = tc.active;
        QString text = QString::fromLatin1(tc.text);
        handler->ActiveWindowMessage(text);
        if (tc.toChannel) {
            EXPECT_TRUE(mine->ChatView()->toPlainText().endsWith(text));
            EXPECT_TRUE(console.lines.isEmpty());
        } else {
            // The key is 2 even when a window of connection 5 is active. The level stays 1
            // although "hello me" contains the own nick: server text is not raised to a highlight.
            EXPECT_EQ(console.lines, QStringList{QStringLiteral("2:0:") + text});
            EXPECT_EQ(console.level, tc.consoleLevel);
        }
    }
}

TEST_F(HandlerFixture, OwnJoinOpensTheWindowAndNamesWhoAndJoinsFillTheList)
{
    // Pairs the modes o, h and v with @, % and +. In the groups below, k stands among the modes
    // that take a parameter, which the last mode line of this test relies on.
    server().Tables().setPrefixes(u"(ohv)@%+");
    server().Tables().setChannelModeGroups(u"beI,k,l,imnpst");
    // "ME" is recognised as the own nick "me". The window keeps the spelling "#Chat", but is found
    // under any case.
    join(QStringLiteral("#Chat"), QStringLiteral("ME"));
    frmChannel *w = handler->ChannelWindow(QStringLiteral("#chat"));
    ASSERT_TRUE(w);
    EXPECT_EQ(w->ChannelName, QStringLiteral("#Chat"));
    EXPECT_EQ(program().ActiveWindow.data(), w);
    EXPECT_EQ(program().CurrentServerKey, 2);
    EXPECT_TRUE(handler->ChannelWindowExists(server(), QStringLiteral("#CHAT")));

    line(QStringLiteral(":irc.test 353 me = #Chat :@op +voice %half zed me"));
    line(QStringLiteral(":irc.test 353 me = #Chat :@+both ^5E4A6F65"));
    // Five entries from the first line and two from the second; the own nick is counted once
    // although it had joined already.
    EXPECT_EQ(w->Users().Count(), 7);
    EXPECT_TRUE(texts().isEmpty()) << "names replies add records only";
    line(QStringLiteral(":irc.test 366 me #Chat :End of NAMES list"));
    EXPECT_TRUE(w->HaveNamesList);
    EXPECT_EQ(texts().size(), 7) << "the pane shows the members once NAMES has ended";
    // The list was closed by 366, so a further names line adds nobody.
    line(QStringLiteral(":irc.test 353 me = #Chat :late"));
    EXPECT_FALSE(w->Users().ItemExists(QStringLiteral("late")));
    EXPECT_TRUE(w->Users().ItemExists(QStringLiteral("^Joe")));
    EXPECT_TRUE(w->Users().Find(QStringLiteral("both"))->Opped);
    EXPECT_FALSE(w->Users().Find(QStringLiteral("both"))->Voiced) << "a names entry carries its first flag only";

    line(QStringLiteral(":irc.test 352 me #Chat zi zed.host irc.test zed H*+ :0 Zed"));
    const int zed = int(texts().indexOf(QStringLiteral("+ zed")));
    ASSERT_GE(zed, 0) << texts().join(QLatin1Char(',')).toStdString();
    const NickListModel &m = sharedNickList().Model();
    EXPECT_TRUE(m.Bold(zed));
    EXPECT_EQ(m.Host(zed), QStringLiteral("zi@zed.host"));
    line(QStringLiteral(":irc.test 315 me #Chat :End of WHO list"));
    // Sorted by rank first (@, %, +, none), then by name within a rank.
    EXPECT_EQ(texts(), (QStringList{QStringLiteral("@ both"), QStringLiteral("@ op"), QStringLiteral("% half"),
                                    QStringLiteral("+ voice"), QStringLiteral("+ zed"), QStringLiteral("^Joe"),
                                    QStringLiteral("me")}));

    join(QStringLiteral("#chat"), QStringLiteral("newbie"), QStringLiteral("nb@new.host"));
    EXPECT_EQ(texts().last(), QStringLiteral("newbie"));
    EXPECT_EQ(sharedNickList().Caption(), QStringLiteral("#Chat:8"));
    // "OP" matches the member "op", and a nick that is no member changes nothing: 8 members less
    // one leaves 7.
    quit(QStringLiteral("OP"));
    quit(QStringLiteral("stranger"));
    EXPECT_FALSE(texts().contains(QStringLiteral("@ op")));
    EXPECT_EQ(w->Users().Count(), 7);

    // Letters take their nicks in order: +o newbie, -o both, +v zed. "both" drops to no prefix at
    // all, since its voice was never recorded from the names entry.
    mode(QStringLiteral("#chat"), QStringLiteral("+o-o+v newbie both zed"));
    EXPECT_EQ(texts(), (QStringList{QStringLiteral("@ newbie"), QStringLiteral("% half"), QStringLiteral("+ voice"),
                                    QStringLiteral("+ zed"), QStringLiteral("^Joe"), QStringLiteral("both"),
                                    QStringLiteral("me")}));
    // Parameters of other modes are skipped, not taken for nicks.
    mode(QStringLiteral("#chat"), QStringLiteral("+kv key half"));
    EXPECT_TRUE(w->Users().Find(QStringLiteral("half"))->Voiced);
}

TEST_F(HandlerFixture, EventsForAChannelWithoutWindowWriteNothing)
{
    line(QStringLiteral(":irc.test 353 me = #none :a b"));
    // "a" is not the own nick, so this join opens no window, and the registry still holds just the
    // console.
    join(QStringLiteral("#none"), QStringLiteral("a"));
    mode(QStringLiteral("#none"), QStringLiteral("+o a"));
    EXPECT_FALSE(handler->ChannelWindowExists(server(), QStringLiteral("#none")));
    EXPECT_EQ(program().OpenWindows->Count(), 1);
}

TEST_F(HandlerFixture, TheFactoryMakesHandlersForConnections)
{
    colServerList connections;
    // Has to come before Add(), which then makes full handlers; the key given to Add() reaches the
    // server object too.
    InstallServerHandlers(connections);
    auto c = connections.Add(7);
    ASSERT_TRUE(dynamic_cast<clsServerHandler *>(c.get()));
    EXPECT_EQ(c->Server()->CollectionKey(), 7);
}
