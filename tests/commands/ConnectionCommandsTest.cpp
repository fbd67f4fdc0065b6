// Connection commands: /server in its forms, /joinserv, /quit, /quitall,
// /disconnect, /reconnect, /nick and its twins, /scid, /serveredit and /cap.
#include <QDir>
#include <QFile>

#include "CommandFixture.h"
#include "connection/negotiation/CapNegotiation.h"
#include "servers/ServersFile.h"
#include "servers/clsServerSetting.h"

namespace {

// Drives the connection commands as typed lines through run() and judges them by four traces: the
// lines shown, the lines sent, the calls recorded by the fake host, and the state and settings of
// the connections. SetUp prepares a log folder and the peer's port as text; tests that open real
// connections aim them at that local peer and wait with reachedPeer() where the socket matters.
// New connections take the smallest free key, so tests address them by counting up from the keys
// already in use. The item numbers given to ServerSetting() are the shared vocabulary between
// commands, favourites entries and checks.
class ConnectionCommandsTest : public CommandTest {
protected:
    void SetUp() override
    {
        CommandTest::SetUp();
        // errorLog() reads logs/errors.txt from this folder, and opening a file for writing does
        // not create a missing directory.
        QDir().mkpath(folder.file(QStringLiteral("logs")));
        // Kept as text because it is pasted into command lines and compared with ServerSetting(4),
        // which is a string.
        port = QString::number(peer.port());
    }

    // The result is null when no connection has the key, so tests check it before using a
    // connection that a command was meant to create.
    clsServer *server(qint16 key) { return program().Connections->Server(key); }

    // A log that cannot be opened reads as empty text, so a test that expects an entry fails on
    // its comparison.
    QString errorLog()
    {
        QFile f(folder.file(QStringLiteral("logs/errors.txt")));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

    // Waits until the new connection's socket reached the peer.
    bool reachedPeer(qint16 key)
    {
        // The lookup is repeated on each poll because the connection may not exist yet. Comparing
        // with >= 2 also accepts a connection that has already moved past state 2 between two
        // polls.
        return waitFor([&] { return server(key) && server(key)->ConnectedState() >= 2; }, 5000);
    }

    QString port;
};

TEST_F(ConnectionCommandsTest, ServerRefusalsAndFavouriteNumbers)
{
    // Makes 1 and 2 the valid numbers, so 0 and 3 below test both edges.
    host->favorites = 2;
    run(QStringLiteral("/server"), 0);
    run(QStringLiteral("/server 0"), 0);
    run(QStringLiteral("/server 3"), 0);
    // A word without "." and without a port is taken as a network name, not as a host.
    run(QStringLiteral("/server efnet"), 0);
    run(QStringLiteral("/server -ssl"), 0);
    run(QStringLiteral("/server 2"), 0);
    run(QStringLiteral("/server 1.5"), 0); // rounds to 2
    // takeShown(true) returns each line with its "@" suffix, which plain takeShown() leaves out.
    // Five of the seven commands are refused, and the two valid ones show nothing.
    EXPECT_EQ(takeShown(true),
              (QStringList{"* No server specified \\%C12/server irc.example.net [port] @12",
                           "* Invalid server number @12", "* Invalid server number @12",
                           "* Using Network names only works if added to the Favorite Server List @12",
                           "* Improper use of Command - it should be: \\%C12/server -ssl irc.example.net [port] @12"}));
    // The typed number counts from one and the host call from zero, so both 2 and 1.5 arrive as 1.
    EXPECT_EQ(host->calls, (QStringList{"ConnectServer 1 0", "ConnectServer 1 0"}));
    // A favourite is handed to the host, which is a fake here, so no connection comes into being.
    EXPECT_EQ(program().Connections->Count(), 0);
}

// -ssl and a "+" before the port ask for TLS; 6697 is the TLS default port.
TEST_F(ConnectionCommandsTest, ServerTlsForms)
{
    struct Case {
        QString line;
        bool tls;
        QString port;
    };
    // The first case gives no port and must get 6697. The last one has neither -ssl nor "+" and
    // shows that TLS stays off by default.
    const QList<Case> cases{
        {QStringLiteral("/server -ssl 127.0.0.1"), true, QStringLiteral("6697")},
        {QStringLiteral("/server -SSL 127.0.0.1 ") + port, true, port},
        {QStringLiteral("/server -ssl 127.0.0.1:") + port, true, port},
        {QStringLiteral("/server 127.0.0.1 +") + port, true, port},
        {QStringLiteral("/server 127.0.0.1:+") + port, true, port},
        {QStringLiteral("/server -m 127.0.0.1 +") + port, true, port},
        {QStringLiteral("/server 127.0.0.1 ") + port, false, port},
    };
    // Steps once per case, since each command opens one more connection: the first case gets key
    // 1, the second key 2.
    qint16 key = 1;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        run(c.line, 0);
        ASSERT_TRUE(server(key));
        EXPECT_EQ(server(key)->SSLConnection(), c.tls);
        EXPECT_EQ(server(key)->ServerSetting(4), c.port);
        // ListIndex counts from one and Item() from zero, hence the minus one.
        const auto entry = program().FavoriteServers->Item(qint16(server(key)->ListIndex() - 1));
        ASSERT_TRUE(entry);
        EXPECT_EQ(entry->UseSSL(), c.tls);
        // Closes the connection but leaves it in the list under its key, so the next case gets the
        // next number and not this one again.
        server(key)->SetConnectedState(false);
        ++key;
    }
}

TEST_F(ConnectionCommandsTest, InvalidServerNumberGoesToTheActiveChatWindow)
{
    connectServer(1);
    program().CurrentServerKey = 1;
    FakeWindow *chan = addWindow(WindowKind::Channel, 1, QStringLiteral("#a"), true);
    run(QStringLiteral("/server 5"));
    // With a chat window active the refusal lands there, whereas the test above finds the same
    // text among the shown lines.
    EXPECT_EQ(chan->texts(), QStringList{"* Invalid server number"});
    EXPECT_EQ(chan->level, 0);
}

TEST_F(ConnectionCommandsTest, ServerOpensANewConnectionUnderTheSmallestFreeKey)
{
    connectServer(1);
    program().CurrentServerKey = 1;
    run(QStringLiteral("/server 127.0.0.1:") + port);
    // Key 1 is taken, so the new connection must be 2. The pointer fetched next is used without a
    // further null check, which this assertion allows.
    ASSERT_TRUE(reachedPeer(2));
    clsServer *s = server(2);
    // The connection just opened becomes the current one.
    EXPECT_EQ(program().CurrentServerKey, 2);
    EXPECT_EQ(host->calls, QStringList{"AddServerTab 127.0.0.1 2"});
    EXPECT_EQ(s->ServerSetting(0), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(s->ServerSetting(4), port);
    // The entry's nick and the connection's are one default.
    EXPECT_EQ(s->ServerSetting(9), QStringLiteral("VelGuest"));
    EXPECT_EQ(s->ServerSetting(10), QStringLiteral("VelGuest_"));
    // Item 11 is the away nick, and the connection's value differs from the one its list entry
    // holds, VelGuest[A] below.
    EXPECT_EQ(s->ServerSetting(11), QStringLiteral("Vel5_[A]"));
    EXPECT_EQ(s->ServerSetting(5), QStringLiteral("velmora5"));
    EXPECT_EQ(s->ServerSetting(16), QStringLiteral("Velmora IRC Client - https://velmora.example/"));
    // Entries made by /server get list indexes from 1002 to 6002, apart from low favourite rows
    // such as 2 or 3. The bounds are asserted before the index is narrowed to qint16 for the
    // lookup.
    ASSERT_GE(s->ListIndex(), 1002);
    ASSERT_LE(s->ListIndex(), 6002);
    const auto entry = program().FavoriteServers->Item(qint16(s->ListIndex() - 1));
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->Server_Name(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(entry->ServerPort(), peer.port());
    EXPECT_EQ(entry->Nick_Name(), QStringLiteral("VelGuest"));
    EXPECT_EQ(entry->AltNick_Name(), QStringLiteral("VelGuest_"));
    EXPECT_EQ(entry->AwayNick_Name(), QStringLiteral("VelGuest[A]"));
    // The entry holds the identifier $randquit, while the connection itself got the client text
    // checked above as item 16.
    EXPECT_EQ(entry->Quit_Message(), QStringLiteral("$randquit"));
    EXPECT_EQ(entry->Ident_Name(), QStringLiteral("velmora5"));
    EXPECT_TRUE(entry->ShowMOTD());
    EXPECT_TRUE(entry->SetModeI());
}

TEST_F(ConnectionCommandsTest, ServerHostAndPortForms)
{
    // The default nick is the one the program holds (the start-up read, the
    // wizard's, the settings dialog's), not a second read of the file.
    program().Settings.DefaultNickName = QStringLiteral("chosen");
    // Differs from the value in memory on purpose: if the command read the file again, item 9
    // would be "stale" and not "chosen".
    WriteINI(program().MainIniPath, QStringLiteral("Main Settings"), QStringLiteral("DefaultNickName"),
             QStringLiteral("stale"));
    // The connection's quit message names the web site the settings give.
    WriteINI(program().MainIniPath, QStringLiteral("Main Settings"), QStringLiteral("HomePage"),
             QStringLiteral("https://irc.home.test/"));
    // The host and port may be split by a space or a colon, and -m is accepted in either case. All
    // five lines must lead to the same peer.
    const QStringList lines = {QStringLiteral("/server 127.0.0.1 ") + port,
                               QStringLiteral("/server -M 127.0.0.1 ") + port,
                               QStringLiteral("/server -m 127.0.0.1:") + port,
                               QStringLiteral("/server localhost ") + port,
                               // A name without "." given with a port is a host.
                               QStringLiteral("/server localhost:") + port};
    qint16 key = 1;
    for (const QString &line : lines) {
        run(line, 0);
        ASSERT_TRUE(reachedPeer(key)) << line.toStdString();
        EXPECT_EQ(server(key)->ServerSetting(4), port);
        EXPECT_EQ(server(key)->ServerSetting(9), QStringLiteral("chosen"));
        EXPECT_EQ(server(key)->ServerSetting(16), QStringLiteral("Velmora IRC Client - https://irc.home.test/"));
        ++key;
    }
    EXPECT_EQ(program().CurrentServerKey, 5);
    // Two /server entries never share a key.
    EXPECT_NE(server(1)->ListIndex(), server(2)->ListIndex());
    // Three words after -m are one too many for a host and an optional port, so the line is
    // refused and the count stays at five.
    run(QStringLiteral("/server -m a b c"), 0);
    EXPECT_EQ(takeShown(), QStringList{"* Improper use of Command - it should be: \\%C12/server -m irc.example.net [port]"});
    EXPECT_EQ(program().Connections->Count(), 5);
    // An IPv6 address in brackets with its port.
    run(QStringLiteral("/server [::1]:") + port, 0);
    // Checks the stored settings without waiting for the peer, so the test does not depend on an
    // IPv6 connection succeeding.
    ASSERT_EQ(program().Connections->Count(), 6);
    // The brackets are stripped, and the colons inside them are not mistaken for the one before
    // the port.
    EXPECT_EQ(server(6)->ServerSetting(0), QStringLiteral("::1"));
    EXPECT_EQ(server(6)->ServerSetting(4), port);
    // A bare name without "." is still a network name.
    run(QStringLiteral("/server SomeNet"), 0);
    EXPECT_EQ(takeShown(), QStringList{"* Using Network names only works if added to the Favorite Server List"});
}

TEST_F(ConnectionCommandsTest, ServerWithoutAPortNumberIsALoggedFailure)
{
    run(QStringLiteral("/server 127.0.0.1 noport"), 0);
    run(QStringLiteral("/server 127.0.0.1:x"), 0);
    EXPECT_EQ(program().Connections->Count(), 0);
    // The user sees nothing in this case; the error log is the only trace.
    EXPECT_TRUE(takeShown().isEmpty());
    // Both spellings fail at the same logged position, so the count of 2 means one entry for each
    // command.
    EXPECT_EQ(errorLog().count(QStringLiteral("ParseCommandSecond:105:/server")), 2);
}

TEST_F(ConnectionCommandsTest, ServerDashCPointsAClosedServerConnectionElsewhere)
{
    clsServer &favourite = idleServer(1);
    // A low index marks a connection that came from the favourites, which -c refuses to redirect.
    favourite.setListIndex(3);
    program().CurrentServerKey = 1;
    run(QStringLiteral("/server -c 127.0.0.1 ") + port);
    EXPECT_EQ(takeShown(true), QStringList{"* Only works with servers not connected from Server List (using /server) @12"});

    clsServer &mine = connectServer(2);
    // 1500 lies within the 1002 to 6002 range that /server hands out, so this connection gets past
    // the first refusal and meets the second: it is still connected.
    mine.setListIndex(1500);
    program().CurrentServerKey = 2;
    run(QStringLiteral("/server -c 127.0.0.1 ") + port, 2);
    EXPECT_EQ(takeShown(true),
              QStringList{"* Quit/Disconnect first before attempting to connect to a new server @12"});

    mine.SetConnectedState(false);
    ASSERT_EQ(mine.ConnectedState(), 0);
    // Old values are planted so that the checks below can tell a cleared setting from one that was
    // empty all along.
    mine.setServerSetting(0, QStringLiteral("old.host"));
    mine.setServerSetting(1, QStringLiteral("old.name"));
    mine.setServerSetting(2, QStringLiteral("OldNet"));
    mine.setServerSetting(15, QStringLiteral("True"));
    mine.setServerSetting(20, QStringLiteral("pw"));
    run(QStringLiteral("/server -C 127.0.0.1:") + port, 2);
    EXPECT_TRUE(reachedPeer(2));
    EXPECT_EQ(mine.ServerSetting(0), QStringLiteral("127.0.0.1"));
    // The name, network and password belonged to the old host and must not carry over to the new
    // one. The nick, item 9, is kept.
    EXPECT_EQ(mine.ServerSetting(1), QString());
    EXPECT_EQ(mine.ServerSetting(2), QString());
    EXPECT_EQ(mine.ServerSetting(15), QStringLiteral("False"));
    EXPECT_EQ(mine.ServerSetting(20), QString());
    EXPECT_EQ(mine.ServerSetting(9), QStringLiteral("me"));
    // -c reuses the connection under key 2 and adds none.
    EXPECT_EQ(program().Connections->Count(), 2);
}

TEST_F(ConnectionCommandsTest, JoinServStoresTheJoinOnTheNewConnection)
{
    run(QStringLiteral("/joinserv 127.0.0.1"), 0);
    EXPECT_EQ(takeShown(), QStringList{"* Improper use of Command - it should be: \\%C12/joinserv irc.example.net #channel"});
    run(QStringLiteral("/joinserv 127.0.0.1:") + port + QStringLiteral(" #chan"), 0);
    clsServer *s = server(1);
    ASSERT_TRUE(s);
    // The join is held on the connection as a stored command, since the connection has only just
    // been opened.
    EXPECT_EQ(s->StoredCommandCount(), 1);
    // /joinserver passes the gate first: without a connection it is refused.
    run(QStringLiteral("/joinserver 127.0.0.1 #x"), 0);
    EXPECT_EQ(takeShown(), QStringList{"* You are not connected to a server (/joinserver 127.0.0.1 #x)"});
}

TEST_F(ConnectionCommandsTest, QuitByState)
{
    program().Identifiers = std::make_shared<FakeIdentifiers>();
    clsServer &s = connectServer(1);
    program().CurrentServerKey = 1;
    // The fake identifiers replace $key with the connection's key, so this message goes out as
    // "bye from 1".
    s.setServerSetting(16, QStringLiteral("bye from $key"));
    run(QStringLiteral("/quit"));
    run(QStringLiteral("/quit see  $you"));
    // The second QUIT shows that the first did not close the connection locally. Typed text goes
    // out unchanged, double space included.
    EXPECT_EQ(sent(1), (QStringList{"QUIT :bye from 1", "QUIT :see  $you"}));
    EXPECT_TRUE(s.StopReconnect());

    // In state 2 the socket is open but not registered, so /quit closes it directly.
    s.setConnectedState(2);
    run(QStringLiteral("/quit"));
    EXPECT_EQ(s.ConnectedState(), 0);
    // Cleared so that the check below proves /quit sets the flag even on a closed connection.
    s.setStopReconnect(false);
    run(QStringLiteral("/quit"));
    EXPECT_TRUE(s.StopReconnect());
    EXPECT_EQ(takeShown(true), QStringList{"* Server already disconnected @12"});
}

TEST_F(ConnectionCommandsTest, QuitAllSendsOneMessageToEveryRegisteredConnection)
{
    program().Identifiers = std::make_shared<FakeIdentifiers>();
    clsServer &one = connectServer(1);
    clsServer &two = connectServer(2);
    // Left in state 2, so it is closed directly instead of being sent a QUIT.
    clsServer &three = connectServer(3, 2);
    one.setServerSetting(16, QStringLiteral("quit of $key"));
    two.setServerSetting(16, QStringLiteral("not used"));
    run(QStringLiteral("/quitall"), 1);
    // The message comes from the connection the command ran on and is expanded once. Connection 2
    // therefore also sends "quit of 1", neither its own text nor its own key.
    EXPECT_EQ(sent(1), QStringList{"QUIT :quit of 1"});
    EXPECT_EQ(sent(2), QStringList{"QUIT :quit of 1"});
    EXPECT_EQ(three.ConnectedState(), 0);
    EXPECT_TRUE(one.StopReconnect() && two.StopReconnect() && three.StopReconnect());
    EXPECT_TRUE(takeShown().isEmpty());
}

TEST_F(ConnectionCommandsTest, CapListsTheNegotiatedSetOrSendsACapLine)
{
    clsServer &s = connectServer(1);
    program().CurrentServerKey = 1;
    // The peer knows no CAP.
    s.ParseData(QStringLiteral(":srv 421 me CAP :Unknown command"));
    run(QStringLiteral("/cap"));
    EXPECT_EQ(takeShown(), QStringList{"* No capabilities negotiated on this connection"});
    // An ACK enables only what was asked for.
    run(QStringLiteral("/cap req :multi-prefix server-time"));
    // chghost was not requested, so the listing below must leave it out although the server
    // acknowledged it.
    s.ParseData(QStringLiteral(":srv CAP me ACK :multi-prefix server-time chghost"));
    s.ParseData(QStringLiteral(":srv 900 me me!u@h acct :You are now logged in as acct"));
    // Drops whatever the server's replies displayed, so the next check sees only the output of
    // /cap.
    takeShown();
    run(QStringLiteral("/cap"));
    EXPECT_EQ(takeShown(), (QStringList{"* Capabilities enabled: multi-prefix server-time",
                                        "* Capabilities offered: (none)", "* Logged in as acct"}));
    run(QStringLiteral("/cap list"));
    run(QStringLiteral("/cap req :away-notify chghost"));
    // A bare /cap only lists and sends nothing, so just the three lines with parameters appear.
    EXPECT_EQ(sent(1), (QStringList{"CAP REQ :multi-prefix server-time", "CAP LIST", "CAP REQ :away-notify chghost"}));
    // The server's answers update the set.
    s.ParseData(QStringLiteral(":srv CAP me ACK :away-notify chghost"));
    // A minus before a name in an ACK takes that capability out of the set.
    s.ParseData(QStringLiteral(":srv CAP me ACK :-server-time"));
    EXPECT_EQ(s.Caps().EnabledList(), (QStringList{"multi-prefix", "away-notify", "chghost"}));
}

TEST_F(ConnectionCommandsTest, DisconnectClosesWithoutQuit)
{
    clsServer &s = connectServer(1);
    run(QStringLiteral("/disconnect"));
    EXPECT_EQ(s.ConnectedState(), 0);
    EXPECT_TRUE(s.StopReconnect());
    // The connection was registered, where /quit would have sent a QUIT line; /disconnect closes
    // it without one.
    EXPECT_TRUE(sent(1).isEmpty());
}

TEST_F(ConnectionCommandsTest, ReconnectReadsAFavouriteAgain)
{
    clsServer &s = connectServer(1);
    program().CurrentServerKey = 1;
    run(QStringLiteral("/reconnect"));
    EXPECT_EQ(takeShown(true), QStringList{"* Server is not disconnected @12"});
    s.SetConnectedState(false);
    // Makes the connection a favourite, so /reconnect takes its settings from section "2" of the
    // servers file.
    s.setListIndex(2);
    const QString ini = program().ServersIniPath;
    WriteINI(ini, QStringLiteral("2"), QStringLiteral("ServerName"), QStringLiteral("127.0.0.1"));
    WriteINI(ini, QStringLiteral("2"), QStringLiteral("Port"), port);
    WriteINI(ini, QStringLiteral("2"), QStringLiteral("NickName"), QStringLiteral("fromfile"));
    WriteINI(ini, QStringLiteral("2"), QStringLiteral("QuitMessage"), QStringLiteral("q"));
    run(QStringLiteral("/reconnect"));
    EXPECT_TRUE(waitFor([&] { return s.ConnectedState() >= 2; }, 5000));
    EXPECT_EQ(s.ServerSetting(9), QStringLiteral("fromfile"));
    EXPECT_EQ(s.ServerSetting(16), QStringLiteral("q"));
    EXPECT_EQ(host->calls, QStringList{"MarkFavoriteConnected 2 1"});

    // The keys the section lacks take what the entry got when the file was
    // read at start, which the first connect used: an empty ident or full
    // name would make the server refuse the USER line.
    WriteINI(ini, QStringLiteral("ServerList"), QStringLiteral("List"), QStringLiteral("2"));
    // Starts from an empty collection, so the entry compared below comes from the file alone.
    program().FavoriteServers = std::make_shared<colServerSetting>();
    ASSERT_EQ(ReadServerINI(2), 2);
    // Item() counts from zero, so 1 is the entry of section "2".
    const auto entry = program().FavoriteServers->Item(1);
    ASSERT_TRUE(entry);
    const QList<std::pair<int, QString>> firstConnect{
        {5, entry->Ident_Name()},    {8, entry->Full_Name()},      {10, entry->AltNick_Name()},
        {11, entry->AwayNick_Name()}, {20, entry->Server_Password()},
    };
    for (const auto &[item, value] : firstConnect) {
        SCOPED_TRACE(item);
        // Two empty values would compare equal and hide a missing default. Only the password, item
        // 20, may be empty.
        EXPECT_FALSE(item != 20 && value.isEmpty());
        EXPECT_EQ(s.ServerSetting(item), value);
    }
    const QByteArray user = ("USER " + entry->Ident_Name() + " \"localhost\" \"127.0.0.1\" :" + entry->Full_Name())
                                .toUtf8();
    // The newest connection at the peer is the one /reconnect made. The USER line can arrive after
    // the state changes, so it is waited for.
    EXPECT_TRUE(waitFor([&] { return peer.buffer(peer.count() - 1).contains(user); }, 5000))
        << peer.buffer(peer.count() - 1).toStdString();
}

TEST_F(ConnectionCommandsTest, NickAndItsTwins)
{
    clsServer &s = connectServer(1);
    program().CurrentServerKey = 1;
    // Set beforehand so that the check after /nick new proves the command clears it.
    s.setTriedAltNick(true);
    run(QStringLiteral("/nick"));
    run(QStringLiteral("/nick new"));
    EXPECT_FALSE(s.TriedAltNick());
    run(QStringLiteral("/nickname newer"));
    run(QStringLiteral("/handle newest"));
    // The bare /nick sends nothing, and both twins produce the same NICK line as /nick itself.
    EXPECT_EQ(sent(1), (QStringList{"NICK new", "NICK newer", "NICK newest"}));
    EXPECT_EQ(takeShown(true), QStringList{"* No nickname specified \\%C12 /nick NewNick @12"});
}

TEST_F(ConnectionCommandsTest, ScidRunsACommandForAnotherConnection)
{
    connectServer(1);
    connectServer(2);
    program().CurrentServerKey = 1;
    run(QStringLiteral("/scid 2"));
    // The slash before the inner command is optional; this line and the next take the same path.
    run(QStringLiteral("/scid 2 join #a"));
    run(QStringLiteral("/scid 2 /join #b"));
    // No connection has key 9, and the command ends without a message or a sent line.
    run(QStringLiteral("/scid 9 /join #c"));
    run(QStringLiteral("/scid x /join #d"));
    EXPECT_TRUE(sent(1).isEmpty());
    EXPECT_EQ(sent(2), (QStringList{"JOIN #a", "JOIN #b"}));
    // Guards the index below. It has to come before takeShown(), which empties the shown lines.
    ASSERT_EQ(console.lines.size(), 3);
    // The inner command's own message is shown under connection 2, although 1 is the current one.
    EXPECT_EQ(console.lines[1].key, 2);
    EXPECT_EQ(takeShown(), (QStringList{"* Improper use of Command - it should be: \\%C12/scid <ServerNumber> /command [parameters]",
                                        "* Attempting to join #a", "* Attempting to join #b"}));
    // A key that is not a number ends in the error log with error 13 and shows nothing.
    EXPECT_TRUE(errorLog().contains(QStringLiteral("ParseCommands:10:/scid x /join #d Error Number:13")));
}

TEST_F(ConnectionCommandsTest, ServerEditOpensTheEditorForAValidRow)
{
    host->favorites = 2;
    for (const QString &line : {QStringLiteral("/serveredit"), QStringLiteral("/serveredit 2"),
                                QStringLiteral("/serveredit 3"), QStringLiteral("/serveredit 0"),
                                QStringLiteral("/serveredit 1 2"), QStringLiteral("/serveredit x")})
        run(line, 0);
    // No number opens the selected server, and 2 is passed on as typed, unlike the zero-based
    // number /server gives the host. Out of range, extra or non-numeric arguments cause no call.
    EXPECT_EQ(host->calls, (QStringList{"EditSelectedServer", "EditServer 2"}));
}

} // namespace
