// The identifiers over the program's own windows and connections: channel
// windows that the connection handler opened and filled from the server's
// replies, the active window, and the user timers that /timer made through
// the connection and its handler.
#include <QCoreApplication>
#include <gtest/gtest.h>

#include "connection/server/clsServer.h"
#include "connection/server/colServerList.h"
#include "core/OpenWindows.h"
#include "core/Program.h"
#include "core/Services.h"
#include "handlers/clsServerHandler.h"
#include "scripting/IdentifierEngine.h"
#include "scripting/clsScriptEnvironment.h"
#include "scripting/colTimerList.h"
#include "servers/QtPrinters.h"
#include "support/TempProgramFolder.h"
#include "windows/frmChannel.h"
#include "windows/frmQuery.h"

namespace {

// Stands in for the console window and keeps the texts sent to it, so a test can check messages
// such as the refusal of a timer.
class Console : public QObject, public ChildWindow {
public:
    WindowKind Kind() const override { return WindowKind::Console; }
    QObject *Object() override { return this; }
    int EventTrigger() const override { return 0; }
    void setEventTrigger(int) override {}
    void AddTextForConnection(const QString &text, int, int) override { lines << text; }
    QStringList lines;
};

// Sets up two connections, 2 and 5, without a network: server lines are handed straight to
// ParseData, and the real handlers open and fill the windows that the identifiers then read.
class ProgramWindows : public ::testing::Test {
protected:
    void SetUp() override
    {
        Program &p = program();
        p.MainIniPath = folder.file(QStringLiteral("velmora.ini"));
        p.ChannelIniPath = folder.file(QStringLiteral("channel.ini"));
        p.OpenWindows = std::make_shared<WindowRegistry>();
        // The registry gets a pointer to a member of the fixture, which is why TearDown must not
        // delete this window.
        p.OpenWindows->Add(WindowKey::Console(), &console);
        p.Connections = std::make_shared<colServerList>();
        // Has to come before the first Add: handler() casts each new connection to
        // clsServerHandler and uses the result unchecked.
        InstallServerHandlers(*p.Connections);
        // The real sources, the timer factory and the stores.
        InstallIdentifiers();
        first = handler(2);
        second = handler(5);
    }
    void TearDown() override
    {
        Program &p = program();
        // Deletes the windows that the test opened. The console is left out because the fixture
        // owns it.
        for (const WindowKey &k : p.OpenWindows->Keys())
            if (k.kind != WindowKind::Console)
                delete p.OpenWindows->Find(k)->Object();
        // No event loop runs between the tests, so objects marked with deleteLater would linger.
        // They are destroyed here while the connections still exist.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        p.Connections.reset();
        p.Identifiers.reset();
        p.MakeUserTimerList = nullptr;
        // The pointer may refer to a window just deleted, or to the console that goes away with
        // the fixture.
        p.ActiveWindow = nullptr;
    }

    // Adds a connection under the given key and prepares it for the replies below. The program's
    // list owns the handler; the returned pointer is valid until TearDown resets that list.
    clsServerHandler *handler(qint16 key)
    {
        auto *h = dynamic_cast<clsServerHandler *>(program().Connections->Add(key).get());
        h->Server()->setServerSetting(9, QStringLiteral("me"));
        // Pairs the modes with their marks in order: o with @, h with % and v with +. The names
        // lists in the tests depend on this, for example "@op" for an operator called op.
        h->Server()->Tables().setPrefixes(u"(ohv)@%+");
        return h;
    }
    // The own join opens the window; the names reply fills it.
    frmChannel *joined(clsServerHandler *h, const QString &channel, const QStringList &names)
    {
        QString c = channel, n = QStringLiteral("me"), host = QStringLiteral("me@my.host");
        h->ChannelJoin(c, n, host);
        // 353 carries the names and 366 below closes the list. For @op and +voice on #Chat the
        // line ends in "me = #Chat :@op +voice".
        h->Server()->ParseData(QStringLiteral(":irc.test 353 me = ") + channel + QStringLiteral(" :")
                               + names.join(QLatin1Char(' ')));
        h->Server()->ParseData(QStringLiteral(":irc.test 366 me ") + channel + QStringLiteral(" :End of NAMES list"));
        // The result is null when no window was opened, so the tests assert on it before use.
        return h->ChannelWindow(channel);
    }
    // Feeds one WHO reply, which supplies the user, the host and the flags that a names list
    // lacks.
    void who(clsServerHandler *h, const QString &channel, const QString &nick, const QString &user,
             const QString &host, const QString &flags)
    {
        // The reply puts the nick after the server name, so the arguments are in wire order and
        // not in the order of the parameters. Passing them in one arg call also keeps a % in one
        // value from being replaced by a later one.
        h->Server()->ParseData(QStringLiteral(":irc.test 352 me %1 %2 %3 irc.test %4 %5 :0 Real")
                                   .arg(channel, user, host, nick, flags));
    }
    // The default key is that of the first connection; tests pass 5 to ask the second one.
    QString eval(const QString &text, int key = 2, const QString &params = QString())
    {
        return ParseIdentifiersCopy(text, key, params);
    }

    TempProgramFolder folder;
    Console console;
    // Neither pointer owns its handler; the program's connection list does.
    clsServerHandler *first = nullptr;
    clsServerHandler *second = nullptr;
};

} // namespace

TEST_F(ProgramWindows, ChannelIdentifiersReadTheWindowsTheHandlerFilled)
{
    // Four members join here, which gives the count 4 for $nick(#chat,0) and makes 5 the first
    // position past the end.
    frmChannel *chat = joined(first, QStringLiteral("#Chat"), {QStringLiteral("@op"), QStringLiteral("+voice"),
                                                               QStringLiteral("zed"), QStringLiteral("me")});
    ASSERT_TRUE(chat);
    who(first, QStringLiteral("#Chat"), QStringLiteral("zed"), QStringLiteral("zi"), QStringLiteral("a.b.zed.net"),
        QStringLiteral("H*"));
    frmChannel *help = joined(first, QStringLiteral("#help"), {QStringLiteral("me")});
    ASSERT_TRUE(help);
    // Another connection's channel counts for $totalchannels only.
    ASSERT_TRUE(joined(second, QStringLiteral("#elsewhere"), {QStringLiteral("me")}));
    program().CurrentServerKey = 2;
    // The topic contains identifiers on purpose: text taken from a window must come out unchanged
    // and not be evaluated.
    chat->setTopic(QStringLiteral("Welcome $me, see $read(x)"));
    chat->intLimit = 40;
    chat->strKey = QStringLiteral("sekrit");

    struct Case {
        const char *text;
        QString expected;
    };
    // The position is taken from the window, so the test does not depend on how the list sorts its
    // members.
    const QString zedPosition = QString::number(chat->NickNameNumber(QStringLiteral("zed")));
    const Case cases[] = {
        {"$channels", QStringLiteral("#Chat #help")},
        {"$totalchannels", QStringLiteral("3")},
        {"$chan(0)", QStringLiteral("2")},
        {"$chan(1) $chan(2) $chan(3)", QStringLiteral("#Chat #help")},
        {"$chan(#chat).topic", QStringLiteral("Welcome $me, see $read(x)")},
        {"$chan(#CHAT).limit $chan(#chat).key", QStringLiteral("40 sekrit")},
        {"$chan(#chat)", QString()},
        {"$chan(#elsewhere).limit", QString()},
        {"$nick(#chat,0)", QStringLiteral("4")},
        {"$nick(#chat,ZED)", zedPosition},
        {"$nick(#chat,zed).mask", QStringLiteral("zed!zi@a.b.zed.net")},
        {"$nick(#chat,zed).ircop $nick(#chat,op).op $nick(#chat,voice).voice $nick(#chat,voice).op",
         QStringLiteral("True True True False")},
        {"$nick(#chat,op).mode", QStringLiteral("@")},
        {"$nick(#chat,nobody)", QString()},
        {"$nick(#chat,5)", QString()},
        {"$mask($nick(#chat,zed).mask,4)", QStringLiteral("*!*@*.zed.net")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(eval(QString::fromLatin1(c.text)), c.expected) << c.text;

    // In list order, the n-th member of the window.
    const colUserList::Record firstMember = chat->Users().ItemNumber(1);
    // The record is dereferenced below, so the test stops here if the list has no first member.
    // Positions count from 1.
    ASSERT_TRUE(firstMember);
    EXPECT_EQ(eval(QStringLiteral("$nick(#chat,1)")), firstMember->Nick_Name);
    EXPECT_EQ(eval(QStringLiteral("$nick(#chat,1).nick")), firstMember->Nick_Name);

    // The handle is the one scripts pass to the window-message members.
    const QString hwnd = eval(QStringLiteral("$chan(#chat).hwnd"));
    // toLongLong gives 0 for text that is no number, so this also fails when the identifier is
    // left unreplaced or empty.
    EXPECT_NE(hwnd.toLongLong(), 0);
    EXPECT_EQ(hwnd, eval(QStringLiteral("$chan(1).hwnd")));

    // A window that closes is no longer found.
    delete help;
    // Deleting the window is enough to take it out of the list and the count; no PART from the
    // server is needed.
    EXPECT_EQ(eval(QStringLiteral("$channels $chan(0)")), QStringLiteral("#Chat 1"));
}

TEST_F(ProgramWindows, ActiveWindowWords)
{
    frmChannel *chat = joined(first, QStringLiteral("#Chat"), {QStringLiteral("me")});
    ASSERT_TRUE(chat);
    program().CurrentServerKey = 2;

    program().ActiveWindow = chat;
    // In a channel window "#" and $chan both stand for the channel, in the spelling the window has
    // and not in lower case.
    EXPECT_EQ(eval(QStringLiteral("# $chan $currentwindow $currentwindowtype")), QStringLiteral("#Chat #Chat #Chat 2"));

    auto *query = new frmQuery;
    query->setUser_Name(QStringLiteral("Bob"));
    query->setServer(first->Server());
    // Registering the query under its key also settles its clean-up: TearDown finds it in the
    // registry and deletes it.
    query->Register(WindowKey::Query(2, QStringLiteral("Bob")));
    program().ActiveWindow = query;
    // Outside a channel window "#" is an ordinary character and stays.
    EXPECT_EQ(eval(QStringLiteral("# $currentwindow $currentwindowtype")), QStringLiteral("# Bob 3"));

    program().ActiveWindow = &console;
    EXPECT_EQ(eval(QStringLiteral("# $currentwindow $currentwindowtype")), QStringLiteral("# Console 1"));

    // No child window active: the main window itself.
    program().ActiveWindow = nullptr;
    EXPECT_EQ(eval(QStringLiteral("$currentwindow $currentwindowtype")),
              QStringLiteral("$currentwindow $currentwindowtype"));
}

TEST_F(ProgramWindows, TimersMadeThroughTheConnectionAndItsHandler)
{
    program().CurrentServerKey = 2;
    clsServer *server = first->Server();
    // A repeat count of 0 is kept and read back as 0, and the two blanks in the command must
    // survive storage and evaluation.
    server->CreateTimer(QStringLiteral("Ping"), 0, 600, QStringLiteral("/raw PING  x"));
    server->CreateTimer(QStringLiteral("later"), 3, 3000000, QStringLiteral("/echo never"));
    // Differs from the first timer's ID in letter case only, which still makes it a duplicate.
    server->CreateTimer(QStringLiteral("PING"), 1, 1, QStringLiteral("/echo twice"));
    ASSERT_TRUE(first->ClientTimers());
    EXPECT_EQ(first->ClientTimers()->Count(), 1) << "the long interval does not start, the same ID is refused";
    EXPECT_TRUE(console.lines.contains(QStringLiteral("** Timer ID [PING] already exists")));

    // A timer is found by its position or by its ID in any letter case, while the answer keeps the
    // spelling it was created with.
    EXPECT_EQ(eval(QStringLiteral("$timers $timer(1) $timer(ping).command $timer(1).interval $timer(1).reps")),
              QStringLiteral("1 Ping /raw PING  x 600 0"));
    // The other connection has its own list.
    EXPECT_EQ(eval(QStringLiteral("$timers"), 5), QStringLiteral("0"));

    server->RemoveTimer(QStringLiteral("PING"));
    EXPECT_EQ(eval(QStringLiteral("$timers")), QStringLiteral("0"));
    // With no such timer the word stays as typed, unlike $timers, which answers 0.
    EXPECT_EQ(eval(QStringLiteral("$timer(ping)")), QStringLiteral("$timer(ping)"));
}

TEST_F(ProgramWindows, ScriptNickTestsAndNicksReadTheChannelWindows)
{
    frmChannel *chat = joined(first, QStringLiteral("#Chat"),
                              {QStringLiteral("@op"), QStringLiteral("+voice"), QStringLiteral("%half"),
                               QStringLiteral("me")});
    ASSERT_TRUE(chat);
    // Both connections have a channel of the same name, but "me" is an operator only on the
    // second. The answers for keys 2 and 5 differ only if the lookup respects the connection.
    ASSERT_TRUE(joined(second, QStringLiteral("#Chat"), {QStringLiteral("@me"), QStringLiteral("other")}));
    // The star in the flags marks an IRC operator, a status separate from the channel operator
    // mark in the names list.
    who(first, QStringLiteral("#Chat"), QStringLiteral("op"), QStringLiteral("o"), QStringLiteral("h"),
        QStringLiteral("H*@"));

    ScriptEnvironment env;
    using Flag = ScriptEnvironment::NickFlag;
    struct Case {
        qint16 key;
        const char *channel;
        const char *nick;
        Flag flag;
        bool expected;
    };
    // An unknown nick, an unknown channel and the keys 9 and 0, which have no connection here, all
    // answer false and raise no error.
    const Case cases[] = {
        {2, "#chat", "OP", Flag::Op, true},
        {2, "#CHAT", "op", Flag::IrcOp, true},
        {2, "#chat", "voice", Flag::Voice, true},
        {2, "#chat", "voice", Flag::Op, false},
        {2, "#chat", "half", Flag::HalfOp, true},
        {2, "#chat", "me", Flag::Op, false},
        {5, "#chat", "me", Flag::Op, true},
        {2, "#chat", "nobody", Flag::Op, false},
        {2, "#nowhere", "op", Flag::Op, false},
        {9, "#chat", "op", Flag::Op, false},
        {0, "#chat", "op", Flag::Op, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(env.NickHasFlag(c.key, QString::fromLatin1(c.channel), QString::fromLatin1(c.nick), c.flag),
                  c.expected)
            << c.key << ' ' << c.channel << ' ' << c.nick;

    EXPECT_EQ(env.ChannelNicks(2, QStringLiteral("#CHAT")), chat->AllNicks());
    // Splitting an empty string gives one piece, so a missing channel would yield 1 here and fail
    // the check for two nicks.
    EXPECT_EQ(env.ChannelNicks(5, QStringLiteral("#chat")).value_or(QString()).split(QLatin1Char(' ')).size(), 2);
    // An empty optional tells "no such channel" apart from a channel whose list is empty.
    EXPECT_EQ(env.ChannelNicks(2, QStringLiteral("#nowhere")), std::nullopt);
    EXPECT_EQ(env.ChannelNicks(0, QStringLiteral("#chat")), std::nullopt);
}
