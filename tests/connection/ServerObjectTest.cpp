// The connection object on its own and against a scripted loopback server:
// its settings vector, the registration lines, SendRaw and its builders, the
// stored commands and the pacing queue.
#include <QElapsedTimer>
#include <gtest/gtest.h>

#include "connection/ServerObjectSupport.h"
#include "connection/protocol/SendFilter.h"
#include "connection/server/colServerList.h"
#include "core/Program.h"
#include "core/ErrorLog.h"
#include "support/ScriptedPeer.h"
#include "support/ServerEventSignals.h"

namespace {

// Index 15 reads back as the word True or False and index 4 as a decimal number, so an object
// nobody has touched answers "False" and "0" here, not empty strings.
TEST(ServerObject, NewObjectStartsDisconnectedWithMirrorOnAndEmptyQueue)
{
    clsServer s;
    EXPECT_EQ(s.ConnectedState(), 0);
    EXPECT_TRUE(s.DebugWindow());
    EXPECT_TRUE(s.AntiFlood().isEmpty());
    EXPECT_EQ(s.ServerSetting(15), QStringLiteral("False"));
    EXPECT_EQ(s.ServerSetting(4), QStringLiteral("0"));
}

// Values go in and come out as strings, but some indices hold a typed value in between, so the
// text read can differ from the text written: " 7000 " at index 4 returns "7000", and "1" at index
// 15 returns "True". Indices 21 and -1 lie outside the vector; writing there does not throw, and
// reading gives an empty string.
TEST(ServerObject, SettingsVectorConvertsTypedIndices)
{
    struct Case {
        int index;
        QString value;
        QString read;
    } cases[] = {
        {15, QStringLiteral("1"), QStringLiteral("True")},
        {15, QStringLiteral("True"), QStringLiteral("True")},
        {15, QStringLiteral("0"), QStringLiteral("False")},
        {15, QStringLiteral("false"), QStringLiteral("False")},
        {4, QStringLiteral("6667"), QStringLiteral("6667")},
        {4, QStringLiteral(" 7000 "), QStringLiteral("7000")},
        {19, QStringLiteral("-5"), QStringLiteral("-5")},
        // Tick counts are 64-bit so a long uptime cannot wrap them.
        {13, QStringLiteral("5000000000"), QStringLiteral("5000000000")},
        {9, QStringLiteral("some nick"), QStringLiteral("some nick")},
        {20, QString(), QString()},
        {21, QStringLiteral("x"), QString()},
        {-1, QStringLiteral("x"), QString()},
    };
    for (const Case &c : cases) {
        // A new object for each case keeps a value from an earlier case out of the next one; four
        // cases in a row use index 15.
        clsServer s;
        s.setServerSetting(c.index, c.value);
        EXPECT_EQ(s.ServerSetting(c.index), c.read) << c.index << " " << c.value.toStdString();
    }
}

TEST(ServerObject, SettingThatDoesNotConvertThrowsAndKeepsTheOldValue)
{
    clsServer s;
    // Both values differ from the defaults "0" and "False", so a failed write that reset the
    // setting would show in the two checks at the end.
    s.setServerSetting(4, QStringLiteral("6667"));
    s.setServerSetting(15, QStringLiteral("True"));
    for (int index : {4, 13, 19, 15}) {
        // The catch block is needed to look at the error's number. ADD_FAILURE is reached only
        // when the setter returns normally, and any other exception type ends the test as a
        // failure.
        try {
            s.setServerSetting(index, QStringLiteral("not a number"));
            ADD_FAILURE() << "index " << index << " took a bad value";
        } catch (const RuntimeError &e) {
            EXPECT_EQ(e.number(), 13);
        }
    }
    EXPECT_EQ(s.ServerSetting(4), QStringLiteral("6667"));
    EXPECT_EQ(s.ServerSetting(15), QStringLiteral("True"));
}

TEST(ServerObject, ConnectWithoutHostOrPortOrTwiceChangesNothing)
{
    ServerTestFolder folder;
    clsServer noHost;
    noHost.setServerSetting(4, QStringLiteral("6667"));
    // The port is set but the host is not, so the call returns with the state still 0 and no
    // attempt begins. The second object has it the other way round.
    noHost.SetConnectedState(true);
    EXPECT_EQ(noHost.ConnectedState(), 0);

    clsServer noPort;
    noPort.setServerSetting(0, QStringLiteral("127.0.0.1"));
    noPort.SetConnectedState(true);
    EXPECT_EQ(noPort.ConnectedState(), 0);

    ScriptedPeer peer;
    peer.expectLine("CAP LS 302").expectLineMatching(QStringLiteral("NICK .*"));
    ASSERT_TRUE(peer.listen());
    clsServer s;
    fillServer(s, peer.host(), peer.port());
    ServerRecorder rec(s);
    s.SetConnectedState(true);
    // The first attempt is still under way when this second call comes. It must neither open
    // another socket nor raise the connected event twice, which the two counts at the end check.
    s.SetConnectedState(true);
    ASSERT_TRUE(peer.waitFinished(5000)) << peer.failure().toStdString();
    // A second connection could reach the peer after the script has finished, so the event loop
    // runs a little longer before connections are counted.
    spinEventLoop(100);
    EXPECT_EQ(peer.connectionCount(), 1);
    EXPECT_EQ(rec.connected, 1);
}

// Exact registration bytes of a direct connect, with and without a password:
// the capability list is asked for just before NICK and USER.
TEST(ServerObject, DirectConnectSendsPassNickUserInOrder)
{
    for (const QString &password : {QString(), QStringLiteral("serverpw")}) {
        ServerTestFolder folder;
        ScriptedPeer peer;
        // PASS is expected only when setting 20 holds a password, and then as the very first line,
        // before CAP LS. With an empty setting no PASS line is sent at all.
        if (!password.isEmpty())
            peer.expectLine("PASS serverpw");
        peer.expectLine("CAP LS 302")
            .expectLine("NICK velnick")
            .expectLine("USER velident \"localhost\" \"127.0.0.1\" :Velmora Test");
        ASSERT_TRUE(peer.listen());

        clsServer s;
        fillServer(s, peer.host(), peer.port());
        s.setServerSetting(20, password);
        ServerRecorder rec(s);
        s.SetConnectedState(true);
        // The call returns with state 1 while the attempt is under way. The connect completes
        // while the event loop runs in waitFinished, and the state is then 2. State 3 follows
        // later, with the server's own registration replies, which this script does not send.
        EXPECT_EQ(s.ConnectedState(), 1);
        ASSERT_TRUE(peer.waitFinished(5000)) << peer.failure().toStdString();
        EXPECT_EQ(s.ConnectedState(), 2);
        EXPECT_EQ(rec.connected, 1);
        ASSERT_FALSE(rec.console.isEmpty());
        // The \x02 bytes are the IRC bold toggle, one before the host and one after it.
        EXPECT_EQ(rec.console.first(), QStringLiteral("* Attempting to connect to \x02") + peer.host() +
                                           QStringLiteral("\x02 on port ") + QString::number(peer.port()));
        // Nothing after USER: one line each, no stray line ends.
        spinEventLoop(50);
        EXPECT_TRUE(peer.received().endsWith("Velmora Test\r\n"));
        // Without a password the lines are CAP, NICK and USER, which makes 3; PASS makes it 4.
        EXPECT_EQ(peer.receivedLines().size(), password.isEmpty() ? 3 : 4);
    }
}

// A line written after others leaves at once: a PONG after a burst of joins
// does not wait for the server's delayed acknowledgement of the queries
// before it. Again on the next connection of the same object.
TEST(ServerObject, LinesLeaveWithoutWaitingForEarlierOnesToBeAcknowledged)
{
    ServerTestFolder folder;
    clsServer s;
    ServerRecorder rec(s);
    // Before any connect the answer is false, so the true answers in the loop must come from what
    // connecting does. The second round catches a setting made once per object and not once per
    // connection.
    EXPECT_FALSE(writesLeaveAtOnce(s.Stream()));
    for (int round = 1; round <= 2; ++round) {
        ScriptedPeer peer;
        ASSERT_TRUE(connectToPeer(s, peer)) << "round " << round;
        EXPECT_TRUE(writesLeaveAtOnce(s.Stream())) << "round " << round;
        s.SetConnectedState(false);
        // Closing may need the event loop to finish. The next round has to start from state 0,
        // because a connect on an object that is already connecting or connected changes nothing.
        ASSERT_TRUE(waitFor([&] { return s.ConnectedState() == 0; }, 5000)) << "round " << round;
    }
}

TEST(ServerObject, AnEntryWithoutANickRegistersWithTheDefaultNick)
{
    ServerTestFolder folder;
    program().Settings.DefaultNickName = QStringLiteral("chosen");
    ScriptedPeer peer;
    peer.expectLine("CAP LS 302").expectLine("NICK chosen").expectLineMatching(QStringLiteral("USER .*"));
    ASSERT_TRUE(peer.listen());
    clsServer s;
    fillServer(s, peer.host(), peer.port());
    // fillServer has put a nick into index 9; clearing it afterwards is what makes the
    // registration fall back on DefaultNickName.
    s.setServerSetting(9, QString());
    s.SetConnectedState(true);
    ASSERT_TRUE(peer.waitFinished(5000)) << peer.failure().toStdString();
    // The fallback is also written into the setting, so code that reads index 9 later sees the
    // nick that was really registered.
    EXPECT_EQ(s.ServerSetting(9), QStringLiteral("chosen"));
}

TEST(Sending, SendRawNeverPutsASecondLineOnTheWire)
{
    // SendRaw keeps the text before the first CR, LF or NUL, drops the rest and adds its own line
    // end. Each of the first four sends tries one of these separators; the fifth checks the UTF-8
    // encoding and marks the end of the output.
    Connected c;
    ASSERT_TRUE(c.open());
    c.server.SendRaw(QStringLiteral("PRIVMSG #a :one\r\nQUIT :injected"));
    c.server.SendRaw(QStringLiteral("PRIVMSG #a :two\nQUIT :injected"));
    c.server.SendRaw(QStringLiteral("PRIVMSG #a :three\rQUIT :injected"));
    // The explicit length is needed because a plain C string would end at the NUL: 16 bytes before
    // it, the NUL itself and 14 after it make 31.
    c.server.SendRaw(QString::fromUtf8("PRIVMSG #a :four\0QUIT :injected", 31));
    c.server.SendRaw(QStringLiteral("PRIVMSG #a :f\u00fcnf"));
    ASSERT_TRUE(waitFor([&] { return c.peer.received().endsWith("f\xc3\xbcnf\r\n"); }, 3000));
    // Registration lines come first in the received bytes, so the comparison starts at the first
    // PRIVMSG. Comparing the whole tail also catches stray bytes or empty lines between the
    // messages.
    const QByteArray tail = c.peer.received().mid(c.peer.received().indexOf("PRIVMSG"));
    EXPECT_EQ(tail, QByteArray("PRIVMSG #a :one\r\nPRIVMSG #a :two\r\nPRIVMSG #a :three\r\nPRIVMSG #a :four\r\n"
                               "PRIVMSG #a :f\xc3\xbcnf\r\n"));
}

// A message too long for one line: every piece fits, a cut at a blank near
// the end of a piece drops only that blank, a cut without one falls between
// characters, and the pieces give the whole text back.
TEST(Sending, SplitMessageTextFitsEveryPieceAndLosesNothing)
{
    // This character takes four bytes in UTF-8 but two UTF-16 units in a QString, so a cut counted
    // in units could fall inside it.
    const QString smile = QString::fromUtf8("\xF0\x9F\x98\x80");
    struct Case {
        const char *name;
        QString text;
        qsizetype maxBytes;
        QStringList pieces;
    };
    // With a limit of 10, "aaaa bbbb cccc" is cut at the blank after nine bytes. With 8, the only
    // blank of "a bbbbbbbbbbbb" comes too early to use, so the first piece is filled to 8 bytes.
    // In "pair kept whole" the smile would bring the first piece to 7 of 5 bytes, so it moves on
    // and fills the second exactly. A limit below one character still yields a whole character per
    // piece, and empty text yields one empty piece, not none.
    const Case cases[] = {
        {"fits", QStringLiteral("hello there"), 20, {QStringLiteral("hello there")}},
        {"empty", QString(), 20, {QString()}},
        {"at a blank", QStringLiteral("aaaa bbbb cccc"), 10, {QStringLiteral("aaaa bbbb"), QStringLiteral("cccc")}},
        {"blank too early", QStringLiteral("a bbbbbbbbbbbb"), 8, {QStringLiteral("a bbbbbb"), QStringLiteral("bbbbbb")}},
        {"pair kept whole", QStringLiteral("abc") + smile + QStringLiteral("d"), 5,
         {QStringLiteral("abc"), smile + QStringLiteral("d")}},
        {"smaller than a character", smile + smile, 1, {smile, smile}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SplitMessageText(c.text, c.maxBytes), c.pieces);
    }

    QString mixed;
    // Blanks at every 7th step and smiles at every 11th drift against each other, so the cuts meet
    // blanks, two-byte letters and surrogate pairs in varying places.
    for (int i = 0; i < 300; ++i)
        mixed += (i % 7 == 0 ? QStringLiteral("w\u00f6rd ") : QStringLiteral("x")) + (i % 11 == 0 ? smile : QString());
    const QStringList pieces = SplitMessageText(mixed, 100);
    ASSERT_GT(pieces.size(), 1);
    QString back;
    for (const QString &p : pieces) {
        // The limit counts UTF-8 bytes, which is what goes on the wire, not QString units.
        EXPECT_LE(p.toUtf8().size(), 100);
        // 0xD83D is the first half of the smile's surrogate pair; a piece ending in it would have
        // been cut through the middle of the character.
        EXPECT_FALSE(p.endsWith(QChar(0xD83D)));
        // These three bytes are U+FFFD, the replacement character. The source text holds none, so
        // finding one would mean that a character was torn apart.
        EXPECT_FALSE(p.toUtf8().contains("\xEF\xBF\xBD"));
        // A piece cut at a blank lost that blank.
        back += p;
        // The size of the rebuilt text is also the position in mixed where the next piece should
        // begin, so a blank found there is the one the cut dropped. The size check keeps at() in
        // range after the last piece.
        if (back.size() < mixed.size() && mixed.at(back.size()) == QLatin1Char(' '))
            back += QLatin1Char(' ');
    }
    EXPECT_EQ(back, mixed);
}

TEST(Sending, SendRawWhileDisconnectedRefusesInOneLineWithoutClosingAgain)
{
    ServerTestFolder folder;
    clsServer s;
    ServerRecorder rec(s);
    // The start value is no level the object is expected to report, so a missing ConsoleActivity
    // signal cannot pass for the 1 checked below.
    int activity = -1;
    QObject::connect(&s, &clsServer::ConsoleActivity, [&](int level) { activity = level; });
    // One command sending several lines: one refusal, and the close that
    // already happened is not handled again (no close lines, no reconnect).
    s.SendRaw(QStringLiteral("NICK n"));
    // No events are processed between these two sends, and they share one refusal line. Once the
    // event loop has run, the next send gets a line of its own, which makes two.
    s.SendRaw(QStringLiteral("JOIN #a"));
    EXPECT_EQ(rec.console, QStringList{QStringLiteral("** You are not connected to a server")});
    EXPECT_EQ(rec.closed, 0);
    EXPECT_EQ(activity, 1);
    // A later send says so again.
    spinEventLoop(5);
    s.SendRaw(QStringLiteral("NICK m"));
    EXPECT_EQ(rec.console.size(), 2);
    EXPECT_EQ(rec.closed, 0);
}

TEST(Sending, PeerCloseEndsTheConnectionAndLaterSendsAreRefused)
{
    ServerTestFolder folder;
    ScriptedPeer peer;
    expectRegistration(peer).close();
    ASSERT_TRUE(peer.listen());
    clsServer s;
    fillServer(s, peer.host(), peer.port());
    ServerRecorder rec(s);
    s.SetConnectedState(true);
    // The closed event comes from the peer's close alone; nothing on this side asked for it. By
    // then the state must already be 0, so the send that follows is refused and not written to a
    // dead socket.
    ASSERT_TRUE(waitFor([&] { return rec.closed == 1; }, 3000));
    EXPECT_EQ(s.ConnectedState(), 0);
    s.SendRaw(QStringLiteral("PRIVMSG #a :late"));
    EXPECT_TRUE(rec.console.contains(QStringLiteral("** You are not connected to a server")));
}

TEST(Sending, DebugMirrorShowsKeyAndLineButNeverTheSecret)
{
    Connected c;
    ASSERT_TRUE(c.open());
    // The mirror is written only while this program-wide flag is on and the object's own
    // DebugWindow flag is on too. The collection key set next becomes the "2-:" in front of each
    // mirrored line.
    program().DebugWindowOpen = true;
    c.server.setCollectionKey(2);
    c.server.SendRaw(QStringLiteral("NICK n"));
    c.server.SendRaw(QStringLiteral("PASS hunter2"));
    c.server.SendRaw(QStringLiteral("PRIVMSG NickServ :IDENTIFY hunter2"));
    // The mirror is filled during SendRaw itself, so no waiting is needed. Its lines keep their CR
    // LF, and the masking touches this copy only, not the bytes sent.
    EXPECT_EQ(c.rec.debug, (QStringList{QStringLiteral("2-:NICK n\r\n"), QStringLiteral("2-:PASS ********\r\n"),
                                        QStringLiteral("2-:PRIVMSG NickServ :IDENTIFY ********\r\n")}));
    // The server itself still gets the password.
    ASSERT_TRUE(waitFor([&] { return c.peer.received().contains("PASS hunter2\r\n"); }, 3000));

    c.rec.debug.clear();
    // DebugWindowOpen stays true here, so it is the object's own flag that silences the mirror.
    c.server.setDebugWindow(false);
    c.server.SendRaw(QStringLiteral("NICK m"));
    EXPECT_TRUE(c.rec.debug.isEmpty());
}

TEST(Sending, MaskSecretsHidesOnlyTheSecretPart)
{
    // The mask is eight asterisks whatever it hides, so the length of a password does not show
    // either.
    const QString H = QStringLiteral("********");
    // Commands and service names match without regard to letter case, and the line keeps its own
    // spelling. OPER leaves the account name readable, while service commands hide everything
    // after the command word: "identify me secret" loses "me" as well. A command with no argument
    // stays unchanged, and so does the same text sent to a channel.
    struct Case {
        QString line;
        QString shown;
    } cases[] = {
        {QStringLiteral("PASS secret"), QStringLiteral("PASS ") + H},
        {QStringLiteral("pass :secret"), QStringLiteral("pass ") + H},
        {QStringLiteral("OPER admin secret"), QStringLiteral("OPER admin ") + H},
        {QStringLiteral("AUTHENTICATE AGFhAGI="), QStringLiteral("AUTHENTICATE ") + H},
        {QStringLiteral("PRIVMSG nickserv :identify me secret"), QStringLiteral("PRIVMSG nickserv :identify ") + H},
        {QStringLiteral("PRIVMSG NickServ@services.net :GHOST me secret"),
         QStringLiteral("PRIVMSG NickServ@services.net :GHOST ") + H},
        {QStringLiteral("NS IDENTIFY secret"), QStringLiteral("NS IDENTIFY ") + H},
        {QStringLiteral("NICKSERV :IDENTIFY secret"), QStringLiteral("NICKSERV :IDENTIFY ") + H},
        {QStringLiteral("PRIVMSG NickServ IDENTIFY secret"), QStringLiteral("PRIVMSG NickServ IDENTIFY ") + H},
        {QStringLiteral("PRIVMSG NickServ IDENTIFY"), QStringLiteral("PRIVMSG NickServ IDENTIFY")},
        {QStringLiteral("PRIVMSG NickServ :INFO me"), QStringLiteral("PRIVMSG NickServ :INFO me")},
        {QStringLiteral("PRIVMSG #a :identify secret"), QStringLiteral("PRIVMSG #a :identify secret")},
        {QStringLiteral("PASS"), QStringLiteral("PASS")},
        {QStringLiteral("NICK passer"), QStringLiteral("NICK passer")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(MaskSecrets(c.line), c.shown) << c.line.toStdString();
}

TEST(Sending, BuildersMakeTheirLines)
{
    Connected c;
    ASSERT_TRUE(c.open());
    clsServer &s = c.server;
    QString channel = QStringLiteral("test");
    s.JoinChannel(channel);
    EXPECT_EQ(channel, QStringLiteral("#test")); // in the caller's variable
    // JoinChannel works on the caller's variable, so even a complete name is passed as a variable
    // and not as a literal.
    QString keyed = QStringLiteral("#a");
    s.JoinChannel(keyed, QStringLiteral("k"));
    s.PartChannel(QStringLiteral("#a"));
    s.PartChannel(QStringLiteral("#a"), QStringLiteral("r"));
    QString action = QStringLiteral("hi");
    s.SendAction(action, QStringLiteral("#a"));
    s.SendMode(QStringLiteral("#a"), QStringLiteral("+o"));
    s.SendMode(QStringLiteral("#a"), QStringLiteral("+o"), QStringLiteral("bob"));
    // The typed notation \%C becomes the colour byte \x03, again in the caller's own string, and
    // the digits after it stay as they are.
    QString colored = QStringLiteral("\\%C4red");
    s.SendChannelMessage(colored, QStringLiteral("#a"));
    EXPECT_EQ(colored, QStringLiteral("\x03") + QStringLiteral("4red"));
    QString notice = QStringLiteral("n");
    s.SendNotice(QStringLiteral("bob"), notice);

    // Some literals are split because a hex escape takes every hex digit that follows it: written
    // in one piece, "\x01ACTION" would read the A and C as part of the number.
    const QList<QByteArray> expected = {"JOIN #test",          "JOIN #a k",        "PART #a",
                                        "PART #a :r",          "PRIVMSG #a :\x01" "ACTION hi\x01",
                                        "MODE #a +o",          "MODE #a +o bob",   "PRIVMSG #a :\x03" "4red",
                                        "NOTICE bob :n"};
    // CAP, NICK and USER arrive before the nine built lines, so the wait is for 12; sentLines
    // leaves those three out.
    ASSERT_TRUE(waitFor([&] { return c.peer.receivedLines().size() >= 3 + expected.size(); }, 3000));
    EXPECT_EQ(c.sentLines(), expected);
}

// A long message goes out in lines that fit; beside a target so long that
// hardly any text fits, it goes out as one cut line, not as a line for
// every few characters.
TEST(Sending, LongMessagesFitTheirLinesAndAHugeTargetTakesOne)
{
    Connected c;
    ASSERT_TRUE(c.open());
    QString text = QString(1500, QLatin1Char('w'));
    c.server.SendChannelMessage(text, QStringLiteral("#a"));
    // "PRIVMSG ", this target of 471 characters and " :" take 481 of the 510 bytes, so at most 29
    // are left for text. Cutting 1500 characters to that size would make more than 50 lines.
    const QString huge = QStringLiteral("#") + QString(470, QLatin1Char('t'));
    // The text is passed by reference and may have been changed by the first call, so it is set
    // anew before the second.
    text = QString(1500, QLatin1Char('v'));
    c.server.SendChannelMessage(text, huge);
    // Lines arrive in the order they were sent, so once this one is there, every message line
    // before it has been received as well.
    c.server.SendRaw(QStringLiteral("PING :end"));
    ASSERT_TRUE(waitFor([&] { return c.peer.received().endsWith("PING :end\r\n"); }, 3000));
    int pieces = 0;
    QByteArray joined;
    int hugeLines = 0;
    for (const QByteArray &line : c.sentLines()) {
        // IRC allows 512 bytes for a line including CR LF, which leaves 510 for the line as
        // counted here.
        EXPECT_LE(line.size(), 510);
        if (line.startsWith("PRIVMSG #a :")) {
            ++pieces;
            // Twelve is the length of "PRIVMSG #a :", so what is joined is the message text alone.
            joined += line.mid(12);
        } else if (line.startsWith("PRIVMSG #ttt")) {
            ++hugeLines;
        }
    }
    // At most 498 bytes of text fit beside the 12-byte start, and three such lines carry 1494 of
    // the 1500, so at least four are needed. The text has no blanks, so no cut drops anything and
    // the joined pieces must equal it exactly.
    EXPECT_GT(pieces, 3);
    EXPECT_EQ(joined, QByteArray(1500, 'w'));
    EXPECT_EQ(hugeLines, 1);
}

TEST(Sending, ServerMessageReplacesColourNotationInTheCallersText)
{
    // This object is never connected: SendServerMessage hands the text to the message event, and
    // both the event and the caller's variable carry the converted form.
    clsServer s;
    ServerRecorder rec(s);
    QString text = QStringLiteral("\\%C3green");
    s.SendServerMessage(text);
    EXPECT_EQ(text, QStringLiteral("\x03") + QStringLiteral("3green"));
    EXPECT_EQ(rec.messages, QStringList{text});
}

TEST(Sending, ChannelTypesFollowTheServersTable)
{
    clsServer s;
    // An empty name is no channel. Before the server announces its types, both # and & count as
    // channel signs.
    EXPECT_FALSE(s.IsValidChannel(QString()));
    EXPECT_TRUE(s.IsValidChannel(QStringLiteral("#a")));
    EXPECT_TRUE(s.IsValidChannel(QStringLiteral("&a")));
    EXPECT_FALSE(s.IsValidChannel(QStringLiteral("!a")));
    s.Tables().setChannelTypes(u"#&!");
    EXPECT_TRUE(s.IsValidChannel(QStringLiteral("!a")));
    // A new announcement replaces the table and does not add to it, so # stops being a channel
    // sign here.
    s.Tables().setChannelTypes(u"!");
    EXPECT_FALSE(s.IsValidChannel(QStringLiteral("#a")));
}

TEST(Sending, StoredCommandsRunOnceInOrderWhenRegistered)
{
    Connected c;
    // The replies join the peer's script before open() starts the connection, so they follow the
    // registration lines in it.
    c.peer.sendLine(":irc.test 001 velnick :Welcome").sendLine(":irc.test 376 velnick :End of MOTD");
    QStringList ran;
    c.server.CommandRunner = [&](const QString &line, qint16 key) {
        ran << line;
        // The line is recorded before the throw, so ran shows both that it was tried and that the
        // error did not stop the next one.
        if (line == QLatin1String("/first"))
            throw RuntimeError(5, QStringLiteral("a bad line")); // the rest still runs
    };
    c.server.AddStoredCommand(QStringLiteral("/first"));
    c.server.AddStoredCommand(QStringLiteral("/join #second"));
    ASSERT_TRUE(c.open());
    // State 3 comes once the scripted 001 and 376 have been handled, and the stored commands have
    // run by then.
    ASSERT_TRUE(waitFor([&] { return c.server.ConnectedState() == 3; }, 5000)) << c.rec.received.toStdString();
    EXPECT_EQ(ran, (QStringList{QStringLiteral("/first"), QStringLiteral("/join #second")}));
    // Running a stored command uses it up, the one that threw included, so none is left to run a
    // second time.
    EXPECT_EQ(c.server.StoredCommandCount(), 0);
}

TEST(Sending, StoredLineThatRemovesTheConnectionEndsTheRest)
{
    auto connections = std::make_shared<colServerList>();
    // The runner removes the connection through program().Connections, so the test's own list
    // takes its place for a while. The earlier list is put back at the end for the tests that
    // follow.
    const auto previous = std::exchange(program().Connections, connections);
    clsServer *server = connections->Add(7)->Server();
    QStringList ran;
    // This runs inside the server's own IncomingData call. Removing the connection here means that
    // the call must stop working through its stored commands when it gets control back.
    server->CommandRunner = [&](const QString &line, qint16 key) {
        ran << line;
        if (line == QLatin1String("/remove"))
            program().Connections->Remove(key);
    };
    server->AddStoredCommand(QStringLiteral("/remove"));
    server->AddStoredCommand(QStringLiteral("/join #after"));
    // There is no socket in this test; setting state 2 by hand puts the object where a completed
    // connect would have left it, ready for the replies below.
    server->setConnectedState(2);
    // Both lines come in one block, so the 001 is still unread when the 376 triggers the removal.
    // From here on only the list and ran are examined, because the server pointer may no longer be
    // valid.
    server->IncomingData(QByteArrayLiteral(":irc.test 376 velnick :End of MOTD\r\n:irc.test 001 velnick :x\r\n"));
    EXPECT_EQ(ran, QStringList{QStringLiteral("/remove")});
    EXPECT_FALSE(connections->ItemExists(7));
    program().Connections = previous;
}

// A channel or query window as the pacing queue sees it.
class PacedWindow : public QObject, public IPacedWindow {
public:
    PacedWindow(QString form, QString target) : m_form(std::move(form)), m_target(std::move(target)) {}
    // The queue tells windows apart by this name: items for frmChannel and frmQuery are sent in
    // the tests below, and one for frmList is dropped.
    QString FormName() const override { return m_form; }
    QString PacedTarget() const override { return m_target; }
    // Each echo is kept in order, so a test can tell when an item left by watching the list grow.
    void AddText(const QString &text, int color) override { echoes << text; }
    void SetNoSendAwayMessage(bool value) override { noAway = value; }
    QStringList echoes;
    bool noAway = false;

private:
    QString m_form, m_target;
};

TEST(Sending, PacingSpacesMessagesAndEchoesEachWhenItLeaves)
{
    program().Settings.AntiFlood = true;
    // The delay counts in seconds, so the gaps measured below should come to about 1000 ms each.
    program().Settings.AntiFloodDelay = 1;
    Connected c;
    ASSERT_TRUE(c.open());
    PacedWindow channel(QStringLiteral("frmChannel"), QStringLiteral("#a"));
    QElapsedTimer clock;
    // The clock starts before the first item is added, so the first reading covers the full delay
    // between items one and two.
    clock.start();
    QList<qint64> arrivals;
    c.server.AddAntiFlood(&channel, QStringLiteral("one"));
    c.server.AddAntiFlood(&channel, QStringLiteral("two"));
    c.server.AddAntiFlood(&channel, QStringLiteral("three"));
    // The first leaves at once, the others a delay apart.
    EXPECT_EQ(channel.echoes, QStringList{QStringLiteral("<velnick> one")});
    ASSERT_TRUE(waitFor([&] { return channel.echoes.size() == 2; }, 30000));
    arrivals << clock.elapsed();
    ASSERT_TRUE(waitFor([&] { return channel.echoes.size() == 3; }, 30000));
    arrivals << clock.elapsed();
    // The lower bound of 900 leaves room for a timer that fires slightly early. The 30-second
    // waits are only upper limits for a slow machine and say nothing about the pacing.
    EXPECT_GE(arrivals[0], 900);
    EXPECT_GE(arrivals[1] - arrivals[0], 900);
    EXPECT_EQ(c.sentLines(), (QList<QByteArray>{"PRIVMSG #a :one", "PRIVMSG #a :two", "PRIVMSG #a :three"}));
    // After the last one the next tick finds the queue empty and stops.
    EXPECT_TRUE(c.server.AntiFloodRunning());
    EXPECT_TRUE(waitFor([&] { return !c.server.AntiFloodRunning(); }, 30000));
    EXPECT_TRUE(c.server.AntiFlood().isEmpty());
}

TEST(Sending, PacingDropsItemsOfClosedOrOtherWindowsWithoutJamming)
{
    program().Settings.AntiFlood = true;
    program().Settings.AntiFloodDelay = 0;
    Connected c;
    ASSERT_TRUE(c.open());
    // This window lives on the heap so that it can be deleted while its item is still queued. The
    // queue has to notice that the window is gone and must not follow the old pointer.
    auto *closing = new PacedWindow(QStringLiteral("frmChannel"), QStringLiteral("#gone"));
    PacedWindow list(QStringLiteral("frmList"), QStringLiteral("x"));
    PacedWindow query(QStringLiteral("frmQuery"), QStringLiteral("bob"));
    QObject plain;
    // The three items that cannot be delivered go in ahead of the good one: a window of another
    // kind, a deleted window and an object that is no paced window. If any of them blocked the
    // queue, "hello" would never leave.
    c.server.AddAntiFlood(&list, QStringLiteral("never"));
    c.server.AddAntiFlood(closing, QStringLiteral("lost"));
    c.server.AddAntiFlood(&plain, QStringLiteral("not a window"));
    c.server.AddAntiFlood(&query, QStringLiteral("hello"));
    delete closing;
    ASSERT_TRUE(waitFor([&] { return c.server.AntiFlood().isEmpty() && !query.echoes.isEmpty(); }, 3000));
    EXPECT_EQ(c.sentLines(), QList<QByteArray>{"PRIVMSG bob :hello"});
    // Sending to a query sets this flag on its window.
    EXPECT_TRUE(query.noAway);
    EXPECT_TRUE(list.echoes.isEmpty());
}

TEST(ServerObject, EventRaisersPassTheirArguments)
{
    clsServer s;
    ServerEventSignals events(s);
    QString got;
    QObject::connect(&events, &ServerEventSignals::DCCChat,
                     [&](QString &nick, QString &host, qint32 &port, QString &ip, qint32 &type, bool &silent) {
                         // The two strings go in with one arg call, so a percent sign in the nick
                         // could not be taken for a later placeholder. The bool is written as a
                         // number, 1 for true.
                         got = QStringLiteral("%1|%2|%3|%4|%5|%6")
                                   .arg(nick, host)
                                   .arg(port)
                                   .arg(ip)
                                   .arg(type)
                                   .arg(silent);
                     });
    s.StartDCCChat(QStringLiteral("bob"), 5000, true);
    // The caller gives a nick, a port and the silent flag. Host and address arrive empty, which
    // explains the doubled bars, and the type arrives as 1.
    EXPECT_EQ(got, QStringLiteral("bob||5000||1|1"));
    QObject::connect(&events, &ServerEventSignals::AddTimer, [&](QString &id, qint16 &reps, qint32 &interval, QString &command) {
        got = QStringLiteral("%1|%2|%3|%4").arg(id).arg(reps).arg(interval).arg(command);
    });
    s.CreateTimer(QStringLiteral("t1"), 3, 1500, QStringLiteral("/echo x"));
    EXPECT_EQ(got, QStringLiteral("t1|3|1500|/echo x"));
}

} // namespace

namespace {

// The shut-down waits for its QUIT to leave: the flag follows the write.
TEST(Sending, FinalQuitMarksTheConnectionFinallyClosedOnceWritten)
{
    Connected c;
    ASSERT_TRUE(c.open());
    c.server.SendRaw(QStringLiteral("PRIVMSG #a :before"));
    // The ordinary line gets time to be written first, which shows that a finished write alone
    // does not set the flag; setCloseFinal must have been called before.
    spinEventLoop(50);
    EXPECT_FALSE(c.server.FinallyClosed());
    c.server.setCloseFinal(true);
    c.server.SendRaw(QStringLiteral("QUIT :bye"));
    ASSERT_TRUE(waitFor([&] { return c.server.FinallyClosed(); }, 3000));
    // The flag tells that this side has written the QUIT, not that the peer has read it, so the
    // arrival needs a wait of its own.
    ASSERT_TRUE(waitFor([&] { return c.peer.received().endsWith("QUIT :bye\r\n"); }, 3000));
}

} // namespace
