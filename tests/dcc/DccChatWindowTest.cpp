// DCC chats through a real connection handler and real chat windows: offers
// arrive as lines from the IRC peer, the chat peer is the test's own
// QTcpServer / QTcpSocket on loopback, the user's answers come from the
// test's prompter and the scripts' events are recorded.
#include <sys/socket.h>

#include <QHostAddress>
#include <QMouseEvent>
#include <QTextCursor>
#include <QTextDocument>
#include <QNetworkInterface>
#include <QTcpServer>
#include <QTcpSocket>
#include <functional>
#include <memory>

#include "commands/CommandWindows.h"
#include "commands/Interpreter.h"
#include "core/ChatView.h"
#include "core/IniHelpers.h"
#include "dcc/frmDccChat.h"
#include "handlers/DccChatLink.h"
#include "handlers/SrvHandlerFixture.h"
#include "support/HeldPorts.h"
#include "support/RefusingPort.h"
#include "support/WindowsOfKind.h"

namespace {

// A and C hold the same control character 0x01, which wraps a CTCP message. A goes into the
// QString side, the IRC lines and expected event texts, and C into the raw bytes exchanged with
// the chat socket.
const QChar A(1);
const QByteArray C("\x01");

// Stands in for the real message boxes so that no modal dialog blocks a test. A question is kept
// as "title|text" and answered at once with the current value of answer, and a box with a style
// other than YesNo fails the test.
class AnsweringPrompter : public Prompter {
public:
    int MessageBox(const QString &text, int style, const QString &title) override
    {
        asked << title + QLatin1Char('|') + text;
        EXPECT_EQ(style, Prompter::YesNo);
        // Runs while the question is still open, before the answer goes back, so a test can change
        // the program's state underneath the caller that is waiting.
        if (onAsk)
            onAsk();
        return answer;
    }
    std::optional<QString> InputBox(const QString &, const QString &, const QString &) override { return {}; }
    QStringList asked;
    int answer = Prompter::Yes;
    std::function<void()> onAsk;
};

// A chat peer that offers (listens) or takes an offer (connects).
struct ChatPeer {
    // Also the QObject parent of the sockets: pending connections are its children, and tests that
    // dial out create their socket with it as parent. Nothing else deletes them.
    QTcpServer listener;
    // Becomes null when the socket is deleted, so connected() can be asked at any time. write()
    // and reset() don't check it and need a socket adopted before.
    QPointer<QTcpSocket> socket;
    // Only ever appended to, so a comparison with the whole buffer covers everything the peer has
    // received since it was created.
    QByteArray received;

    // Port 0 lets the system choose a free port, so the offer must carry the returned number. The
    // connection is adopted by a signal, which means connected() turns true only after the event
    // loop has run.
    quint16 listen(const QHostAddress &address = QHostAddress::LocalHost)
    {
        listener.listen(address, 0);
        QObject::connect(&listener, &QTcpServer::newConnection, [this] {
            if (QTcpSocket *s = listener.nextPendingConnection())
                adopt(s);
        });
        return listener.serverPort();
    }
    // Both roles meet here: a socket accepted by the listener, or one the test connected itself. A
    // later socket replaces the earlier one for writing, but both would still append to received.
    void adopt(QTcpSocket *s)
    {
        socket = s;
        QObject::connect(s, &QTcpSocket::readyRead, [this, s] { received += s->readAll(); });
    }
    bool connected() const { return socket && socket->state() == QAbstractSocket::ConnectedState; }
    void write(const QByteArray &bytes)
    {
        socket->write(bytes);
        // Pushes the bytes out now instead of at the next turn of the event loop, so a test can
        // control how its text is split into arrivals.
        socket->flush();
    }
    // Searches the whole buffer, so text that came earlier matches too, as does a match in the
    // middle of a longer line. Include the LF to pin the end of the line.
    bool receivedLine(const QByteArray &line)
    {
        return waitFor([&] { return received.contains(line); }, 3000);
    }
    // Lingering switched on with a time of zero makes the close send a TCP reset instead of an
    // orderly end. The option has to be set while the descriptor is still valid, hence before
    // abort().
    void reset()
    {
        ::linger lg{1, 0};
        ::setsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
        socket->abort();
    }
};

class DccChatTest : public srvtest::SrvHandlerTest {
protected:
    // Shared with the program, so a test can change the answer between offers and read the
    // questions afterwards.
    std::shared_ptr<AnsweringPrompter> prompts = std::make_shared<AnsweringPrompter>();

    // The prompter and the chat windows are in place before the IRC connection is made, so no
    // offer can reach the client ahead of them.
    void SetUp() override
    {
        SrvHandlerTest::SetUp();
        program().Prompts = prompts;
        InstallDccChatWindows();
        connectToPeer();
    }

    // Writes to the ini file the program itself reads. Set a value before the offer, command or
    // window that is meant to see it.
    void setDcc(const QString &key, const QString &value)
    {
        WriteINI(program().MainIniPath, QStringLiteral("DCC Options"), key, value);
    }

    // A CTCP line from bob as the IRC server would relay it.
    void fromBob(const QString &ctcp, const QString &nick = QStringLiteral("bob"))
    {
        peer.socket(0)->write((QLatin1Char(':') + nick + QStringLiteral("!b@bob.example PRIVMSG me :") + A + ctcp + A +
                               QStringLiteral("\r\n"))
                                  .toUtf8());
    }
    // DCC writes an IPv4 address as one decimal number: 127 * 16777216 + 1 = 2130706433 is
    // 127.0.0.1. It is passed as text so that a test can also offer a number too large for an
    // address.
    void offerChat(quint16 port, const QString &nick = QStringLiteral("bob"), const QString &number = QStringLiteral("2130706433"))
    {
        fromBob(QStringLiteral("DCC CHAT chat ") + number + QLatin1Char(' ') + QString::number(port), nick);
    }

    QList<frmDccChat *> chats() const { return OpenWindowsOf<frmDccChat>(); }
    // Gives null when no window appears in time, so callers assert the result. A window left from
    // an earlier step would be returned at once, which is why tests wait for it to go before they
    // expect a new one.
    frmDccChat *waitChat()
    {
        waitFor([&] { return !chats().isEmpty(); }, 3000);
        return chats().value(0);
    }
    QString viewText(frmDccChat *w) const { return w->ChatView()->toPlainText(); }
    // Filters the whole recorded history of the test, not just the newest events, so expected
    // counts grow from step to step.
    QStringList events(const QString &prefix)
    {
        QStringList out;
        for (const QString &e : scripts->events)
            if (e.startsWith(prefix))
                out << e;
        return out;
    }
    QStringList consoleWith(const QString &part) const
    {
        QStringList out;
        for (const QString &l : console.lines)
            if (l.contains(part))
                out << l;
        return out;
    }
    // Lines of the console and of every chat window holding the text.
    int shown(const QString &part) const
    {
        // A console line counts once however often it holds the text, while in the chat windows
        // each occurrence counts. A result of 1 therefore means the message went to one place and
        // was not doubled.
        int n = int(consoleWith(part).size());
        for (frmDccChat *c : chats())
            n += int(viewText(c).count(part));
        return n;
    }
};

} // namespace

// Follows one inbound chat from the question through text, close and reuse. The later steps depend
// on w still being the same window, and on the event lists holding what came before.
TEST_F(DccChatTest, AnAcceptedOfferChatsBothWaysLineByLine)
{
    ChatPeer bob;
    const quint16 port = bob.listen();
    offerChat(port);
    frmDccChat *w = waitChat();
    ASSERT_TRUE(w);
    // The question names the sender and the target the client will connect to.
    ASSERT_EQ(prompts->asked.size(), 1);
    EXPECT_EQ(prompts->asked[0], QStringLiteral("DCC Chat Request|bob wants a DCC Chat, will you accept?\n\nAddress "
                                                "127.0.0.1, port ") +
                                     QString::number(port));
    EXPECT_EQ(w->strIP, "127.0.0.1");
    // Waits for both ends: the peer may see the connection before the window has handled it. State
    // 2 is a connected chat and 0 a closed one.
    ASSERT_TRUE(waitFor([&] { return bob.connected() && w->ConnectedState() == 2; }, 3000));
    EXPECT_EQ(w->windowTitle(), "DCC Chat - Connected with bob");
    EXPECT_EQ(events("ONCHATCONNECT"), QStringList{QStringLiteral("ONCHATCONNECT|INBOUND|bob|2")});
    WindowKey key;
    // The key is kept to be compared after the next offer, where an equal key shows that the
    // window was reused and not replaced.
    ASSERT_TRUE(w->RegisteredKey(&key));
    EXPECT_EQ(key.kind, WindowKind::DccChat);
    EXPECT_EQ(key.connection, 2);

    // A line split over two arrivals is one line; merged lines are several.
    bob.write("hel");
    // Lets "hel" arrive and be read on its own. Without the pause both writes could merge into one
    // arrival and the split line would go untested.
    spinEventLoop(100);
    // Completes "hello" and brings two more lines in the same arrival, one ended by CRLF. The line
    // of blanks must raise no event.
    bob.write("lo\nsecond\r\nthird\n   \n");
    // An action without text (closed or not) is a text line, and the
    // arrival goes on after it.
    bob.write(C + "ACTION waves" + C + "\n" + C + "ACTION" + C + "\n" + C + "ACTION\n");
    // The literal is cut after \x03 because a hex escape takes in all hex digits that follow, so
    // "\x0304" would not be the byte 3 followed by "04".
    bob.write("\x03" "04red\x03 plain\n");
    // Six texts: hello, second, third, the two actions without text and the coloured line. The one
    // action is "waves"; the blank line adds nothing.
    ASSERT_TRUE(waitFor([&] { return events("ONCHATTEXT").size() == 6 && events("ONCHATACTION").size() == 1; }, 3000))
        << scripts->events.join('\n').toStdString();
    EXPECT_EQ(events("ONCHATTEXT"),
              (QStringList{QStringLiteral("ONCHATTEXT|bob|hello|2"), QStringLiteral("ONCHATTEXT|bob|second|2"),
                           QStringLiteral("ONCHATTEXT|bob|third|2"),
                           QStringLiteral("ONCHATTEXT|bob|") + A + QStringLiteral("ACTION") + A + QStringLiteral("|2"),
                           QStringLiteral("ONCHATTEXT|bob|") + A + QStringLiteral("ACTION|2"),
                           QStringLiteral("ONCHATTEXT|bob|\x03" "04red\x03 plain|2")}));
    // The text keeps the space after the word ACTION; only that word and the 0x01 characters are
    // taken off.
    EXPECT_EQ(events("ONCHATACTION"), (QStringList{QStringLiteral("ONCHATACTION|bob| waves|2")}));
    const QString shown = viewText(w);
    EXPECT_TRUE(shown.contains(QStringLiteral("<bob> hello"))) << shown.toStdString();
    // Would fail if the first arrival had been shown as a line before its LF came.
    EXPECT_FALSE(shown.contains(QStringLiteral("<bob> hel\n"))) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral("* bob waves"))) << shown.toStdString();
    // The view shows the control character 0x01 as the visible symbol U+2401, while the script
    // event above carries the character itself.
    EXPECT_TRUE(shown.contains(QStringLiteral("<bob> \u2401ACTION\u2401"))) << shown.toStdString();
    EXPECT_FALSE(shown.contains(QStringLiteral("* bob\n"))) << shown.toStdString();

    // Typed text goes out with its colour codes and one LF; empty text not at all.
    w->DCCSendData(QString());
    // The typed \%C becomes the byte 0x03 on the wire, and the digits 04 follow as plain text.
    w->DCCSendData(QStringLiteral("hi \\%C04there"));
    EXPECT_TRUE(bob.receivedLine("hi \x03" "04there\n"));
    // Compares the whole buffer and not just a part of it, which proves that the empty text sent
    // before did not even put out an LF.
    EXPECT_EQ(bob.received, QByteArray("hi \x03" "04there\n"));

    // The peer's close ends the chat; the window stays for a new one.
    bob.socket->disconnectFromHost();
    ASSERT_TRUE(waitFor([&] { return w->ConnectedState() == 0 && !events("ONCHATCLOSE").isEmpty(); }, 3000));
    EXPECT_EQ(events("ONCHATCLOSE"), QStringList{QStringLiteral("ONCHATCLOSE|INBOUND|bob|2")});
    EXPECT_EQ(w->windowTitle(), "DCC Chat - Closed (bob)");
    EXPECT_FALSE(viewText(w).contains(QStringLiteral("Error"))) << "an orderly close is no error";
    EXPECT_TRUE(viewText(w).contains(QStringLiteral("* DCC Chat - Disconnected")));
    // Sending on a closed chat must neither take the window down nor open another one.
    w->DCCSendData(QStringLiteral("after the end"));
    spinEventLoop(50);
    EXPECT_EQ(chats().size(), 1);

    // The next offer from bob takes the idle window again; BOB is someone else.
    ChatPeer again;
    offerChat(again.listen());
    ASSERT_TRUE(waitFor([&] { return again.connected() && w->ConnectedState() == 2; }, 3000));
    EXPECT_EQ(chats().size(), 1);
    WindowKey sameKey;
    ASSERT_TRUE(w->RegisteredKey(&sameKey));
    EXPECT_EQ(sameKey, key);
    ChatPeer other;
    offerChat(other.listen(), QStringLiteral("BOB"));
    ASSERT_TRUE(waitFor([&] { return chats().size() == 2; }, 3000));
    WindowKey otherKey;
    // Relies on the new window being listed after the old one; the other way round, the ids would
    // be equal and the check would fail.
    ASSERT_TRUE(chats()[1]->RegisteredKey(&otherKey));
    EXPECT_NE(otherKey.id, key.id);
}

// Typed text beyond ASCII reaches the peer as UTF-8, as today's clients
// read a chat; one byte per character could not carry the euro sign, CJK or
// an emoji at all. The peer's answer in kind shows as it was typed.
TEST_F(DccChatTest, TextBeyondAsciiGoesOutAsUtf8)
{
    ChatPeer bob;
    offerChat(bob.listen());
    frmDccChat *w = waitChat();
    ASSERT_TRUE(w);
    ASSERT_TRUE(waitFor([&] { return bob.connected() && w->ConnectedState() == 2; }, 3000));
    w->Send(QString::fromUtf8("caf\u00e9 \u20ac5 \u65e5\u672c \U0001F600"));
    // Goes through DCCSendData directly with its own 0x01 wrapping, so both ways of sending are
    // checked for the encoding and for the single LF at the end.
    w->DCCSendData(QChar(1) + QString::fromUtf8("ACTION l\u00e4chelt") + QChar(1));
    // The literals are cut where a hex escape is followed by 5 or c, which would otherwise be read
    // as further hex digits.
    const QByteArray expected = "caf\xC3\xA9 \xE2\x82\xAC" "5 \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80\n"
                                "\x01" "ACTION l\xC3\xA4" "chelt\x01\n";
    // Waits for the length and not for the right content, so a wrong encoding of the same length
    // or longer shows up in the comparison below with its bytes in hex.
    ASSERT_TRUE(waitFor([&] { return bob.received.size() >= expected.size(); }, 3000)) << bob.received.toHex().toStdString();
    EXPECT_EQ(bob.received, expected) << bob.received.toHex().toStdString();
    bob.write("\xE2\x82\xAC" "5 for the caf\xC3\xA9\n");
    ASSERT_TRUE(waitFor([&] { return viewText(w).contains(QString::fromUtf8("<bob> \u20ac5 for the caf\u00e9")); }, 3000))
        << viewText(w).toStdString();
}

TEST_F(DccChatTest, RefusedAndResetConnectionsEndTheChat)
{
    const RefusingPort refusing;
    ASSERT_NE(refusing.port(), 0);
    offerChat(refusing.port());
    frmDccChat *w = waitChat();
    ASSERT_TRUE(w);
    // A refused start shows the error and waits for the connect time-out,
    // which ends it.
    ASSERT_TRUE(waitFor([&] { return viewText(w).contains(QStringLiteral("* DCC Chat - Error")); }, 5000));
    EXPECT_EQ(w->windowTitle(), "DCC Chat - Error");
    EXPECT_TRUE(events("ONCHATCLOSE").isEmpty());
    EXPECT_FALSE(viewText(w).contains(QStringLiteral("* DCC Chat - Disconnected")));
    // This window was never shown: once timed out it goes.
    ASSERT_FALSE(w->isVisible());
    const QPointer<frmDccChat> timedOut(w);
    // The timer's handler is called directly instead of waiting for the interval, which is 120000
    // ms when nothing valid is set. The window is still there for the checks below and goes once
    // the event loop runs.
    w->TimeOutTimer_Timer();
    EXPECT_EQ(events("ONCHATCLOSE"), QStringList{QStringLiteral("ONCHATCLOSE|INBOUND|bob|2")});
    EXPECT_TRUE(viewText(w).contains(QStringLiteral("* DCC Chat - Disconnected")));
    EXPECT_TRUE(viewText(w).contains(QStringLiteral("* DCC Chat Session Timed Out from bob")));
    EXPECT_EQ(consoleWith(QStringLiteral("* DCC Chat Session Timed Out from bob")).size(), 1);
    EXPECT_EQ(w->windowTitle(), "DCC Session Timed Out from bob");
    // A chat that never connected reports its close to the scripts without a connect before it.
    EXPECT_TRUE(events("ONCHATCONNECT").isEmpty());
    EXPECT_EQ(w->ConnectedState(), 0);
    ASSERT_TRUE(waitFor([&] { return !timedOut && chats().isEmpty(); }, 3000));

    // With auto-close on, a reset by the peer closes the window and says so.
    setDcc(QStringLiteral("DCCChatAutoClose"), QStringLiteral("1"));
    ChatPeer bob;
    offerChat(bob.listen());
    w = waitChat();
    ASSERT_TRUE(w);
    ASSERT_TRUE(waitFor([&] { return bob.connected() && w->ConnectedState() == 2; }, 3000));
    // Has no LF, so an incomplete line is still pending when the reset comes.
    bob.write("unfinished");
    spinEventLoop(50);
    const QPointer<frmDccChat> alive(w);
    bob.reset();
    // The window deletes itself here, so w must not be used after this line.
    ASSERT_TRUE(waitFor([&] { return !alive; }, 3000));
    // One close from the timed-out chat above and one from this reset.
    EXPECT_EQ(events("ONCHATCLOSE").size(), 2);
    EXPECT_EQ(consoleWith(QStringLiteral("* DCC Chat - Closed with bob")).size(), 1) << console.lines.join('\n').toStdString();
    EXPECT_TRUE(chats().isEmpty());
}

TEST_F(DccChatTest, RefusalsIgnoreAndTheTray)
{
    ChatPeer bob;
    const quint16 port = bob.listen();
    prompts->answer = Prompter::No;
    offerChat(port);
    // That something does not happen can't be waited for, so the test gives the offer a fixed time
    // to show an effect.
    spinEventLoop(200);
    EXPECT_EQ(prompts->asked.size(), 1);
    EXPECT_TRUE(chats().isEmpty());
    EXPECT_TRUE(consoleWith(QStringLiteral("DCC Chat")).isEmpty()) << console.lines.join('\n').toStdString();

    // With the tray flag set the offer is dropped without a question: the count stays at 1
    // although the answer would now be Yes.
    mainWindow->tray = true;
    prompts->answer = Prompter::Yes;
    offerChat(port);
    spinEventLoop(200);
    EXPECT_EQ(prompts->asked.size(), 1);
    EXPECT_TRUE(chats().isEmpty());

    // Ignore wins over auto-accept.
    mainWindow->tray = false;
    setDcc(QStringLiteral("IgnoreDCCChat"), QStringLiteral("1"));
    setDcc(QStringLiteral("AutoAcceptDCCChat"), QStringLiteral("1"));
    offerChat(port);
    ASSERT_TRUE(waitFor([&] { return !consoleWith(QStringLiteral("* DCC Chat Ignored from bob")).isEmpty(); }, 3000));
    EXPECT_EQ(prompts->asked.size(), 1);
    EXPECT_TRUE(chats().isEmpty());
    EXPECT_FALSE(bob.connected());

    // Numbers that are no address are dropped with a log line.
    setDcc(QStringLiteral("IgnoreDCCChat"), QStringLiteral("0"));
    setDcc(QStringLiteral("AutoAcceptDCCChat"), QStringLiteral("0"));
    // 4294967296 is 2 to the power of 32, one more than the largest IPv4 address. The next offer
    // has a good address but port 0.
    offerChat(port, QStringLiteral("bob"), QStringLiteral("4294967296"));
    offerChat(0);
    spinEventLoop(200);
    EXPECT_EQ(prompts->asked.size(), 1);
    EXPECT_TRUE(chats().isEmpty());
    // The entry names the connection, 2, and the number as it was received.
    EXPECT_TRUE(folder.read(QStringLiteral("logs/errors.txt")).contains("DccChat:2:4294967296"));
}

TEST_F(DccChatTest, AutoAcceptNeverConnectsToLoopbackWithoutAsking)
{
    setDcc(QStringLiteral("AutoAcceptDCCChat"), QStringLiteral("1"));
    ChatPeer local;
    // The answer is No, so a connection to the local peer could only come from the automatic
    // accept.
    prompts->answer = Prompter::No;
    offerChat(local.listen());
    spinEventLoop(200);
    ASSERT_EQ(prompts->asked.size(), 1);
    EXPECT_TRUE(prompts->asked[0].contains(QStringLiteral("127.0.0.1, port ")));
    EXPECT_EQ(consoleWith(QStringLiteral("asking first")).size(), 1) << console.lines.join('\n').toStdString();
    // Nothing claims it started before the user was asked.
    EXPECT_TRUE(consoleWith(QStringLiteral("Auto DCC Chat started")).isEmpty()) << console.lines.join('\n').toStdString();
    EXPECT_FALSE(local.connected());

    // An address of this machine's network is taken without a question.
    QHostAddress lan;
    // Takes the last IPv4 address that is neither loopback nor link-local. With none on the
    // machine the test fails at the assertion instead of passing without having tested anything.
    for (const QHostAddress &a : QNetworkInterface::allAddresses())
        if (a.protocol() == QAbstractSocket::IPv4Protocol && !a.isLoopback() && !a.isLinkLocal())
            lan = a;
    ASSERT_FALSE(lan.isNull()) << "the test needs a non-loopback IPv4 address on this machine";
    ChatPeer onLan;
    // Listens on that one address only, so a client that connected to loopback instead would not
    // be noticed here.
    const quint16 port = onLan.listen(lan);
    offerChat(port, QStringLiteral("bob"), QString::number(lan.toIPv4Address()));
    ASSERT_TRUE(waitFor([&] { return onLan.connected(); }, 3000));
    // Still the one question from the loopback offer: this one was accepted without asking.
    EXPECT_EQ(prompts->asked.size(), 1);
    EXPECT_EQ(consoleWith(QStringLiteral("* Auto DCC Chat started with bob")).size(), 1);
}

TEST_F(DccChatTest, AnOfferWhoseConnectionClosesBeforeTheAnswerOpensNothing)
{
    ChatPeer bob;
    const quint16 port = bob.listen();
    // Removes the IRC connection from inside the question. The answer that follows is Yes, so only
    // the lost connection can be what keeps the chat from opening.
    prompts->onAsk = [] { program().Connections->Remove(2); };
    offerChat(port);
    ASSERT_TRUE(waitFor([&] { return !prompts->asked.isEmpty(); }, 3000));
    spinEventLoop(200);
    EXPECT_TRUE(chats().isEmpty());
    EXPECT_FALSE(bob.connected());
    // Connection 2 was removed above, so the fixture must not go on using the handler it had.
    handler = nullptr;
}

TEST_F(DccChatTest, AnOwnOfferListensFirstAndTakesOnePeer)
{
    const HeldPorts held;
    const quint16 port = held.port();
    server().StartDCCChat(QStringLiteral("bob"), port, false);
    frmDccChat *w = waitChat();
    ASSERT_TRUE(w);
    // The port is already open at this point, before the test has seen the offer go out, so a
    // quick peer can't arrive too early.
    EXPECT_EQ(w->ListeningPort(), port);
    // The offer arrives at the IRC server; the port takes a connection at once.
    ChatPeer bob;
    QStringList lines;
    // sent() hands over the lines gathered since its last call, so they are added up across the
    // polls.
    ASSERT_TRUE(waitFor([&] { lines += sent(); return lines.size() >= 2; }, 3000));
    EXPECT_EQ(lines, (QStringList{QStringLiteral("NOTICE bob :DCC CHAT (127.0.0.1)"),
                                  QStringLiteral("PRIVMSG bob :") + A + QStringLiteral("DCC CHAT chat 2130706433 ") +
                                      QString::number(port) + A}));
    auto *s = new QTcpSocket(&bob.listener);
    s->connectToHost(QHostAddress::LocalHost, port);
    // Success here only means that the system took the connection into the listening queue. The
    // window accepts it when the event loop runs, hence the separate wait for state 2.
    ASSERT_TRUE(s->waitForConnected(3000));
    bob.adopt(s);
    ASSERT_TRUE(waitFor([&] { return w->ConnectedState() == 2; }, 3000));
    EXPECT_EQ(events("ONCHATCONNECT"), QStringList{QStringLiteral("ONCHATCONNECT|OUTBOUND|bob|2")});
    EXPECT_EQ(w->windowTitle(), "DCC Chat - Connected with bob");
    // An own offer names no peer address: its log stays under "bob!".
    EXPECT_EQ(w->strIP, QString());
    // A second peer finds the port shut.
    QTcpSocket intruder;
    // Checks that listening stops with the first peer, so the port can't be used to take over or
    // join the chat.
    intruder.connectToHost(QHostAddress::LocalHost, port);
    EXPECT_FALSE(intruder.waitForConnected(1000));

    bob.write("from bob\n");
    ASSERT_TRUE(waitFor([&] { return !events("ONCHATTEXT").isEmpty(); }, 3000));
    w->Send(QStringLiteral("from me"));
    EXPECT_TRUE(bob.receivedLine("from me\n"));
    EXPECT_TRUE(viewText(w).contains(QStringLiteral("<me> from me")));
    w->CloseConnection();
    // The event is there without a wait because CloseConnection() reports it before it returns.
    // The peer's side needs the event loop to notice.
    EXPECT_EQ(events("ONCHATCLOSE"), QStringList{QStringLiteral("ONCHATCLOSE|OUTBOUND|bob|2")});
    EXPECT_TRUE(waitFor([&] { return bob.socket->state() == QAbstractSocket::UnconnectedState; }, 3000));
}

TEST_F(DccChatTest, AnUnansweredOwnOfferTimesOutAndStopsListening)
{
    setDcc(QStringLiteral("DCCChatTimeout"), QStringLiteral("30"));
    const HeldPorts held;
    const quint16 port = held.port();
    server().StartDCCChat(QStringLiteral("bob"), port, false);
    frmDccChat *w = waitChat();
    ASSERT_TRUE(w);
    EXPECT_EQ(w->TimeOutInterval(), 30000);
    EXPECT_EQ(w->ListeningPort(), port);
    // The test stands in for the clock: the time-out's tick.
    w->TimeOutTimer_Timer();
    EXPECT_EQ(consoleWith(QStringLiteral("* DCC Chat Session Timed Out to bob")),
              QStringList{QStringLiteral("2:19:* DCC Chat Session Timed Out to bob")});
    EXPECT_EQ(events("ONCHATCLOSE"), QStringList{QStringLiteral("ONCHATCLOSE|OUTBOUND|bob|2")});
    // Port 0 means the window no longer listens; the connection attempt below proves it from
    // outside.
    EXPECT_EQ(w->ListeningPort(), 0);
    EXPECT_EQ(w->windowTitle(), "DCC Session Timed Out from bob");
    QTcpSocket late;
    late.connectToHost(QHostAddress::LocalHost, port);
    EXPECT_FALSE(late.waitForConnected(1000));
    // A hidden window closes with the time-out.
    const QPointer<frmDccChat> alive(w);
    // Must be waited for: waitChat() below returns the first window in the list, which would still
    // be bob's and not carol's.
    EXPECT_TRUE(waitFor([&] { return !alive; }, 3000));

    // A busy port, the only one of the range: no offer goes out at all.
    QTcpServer taken;
    ASSERT_TRUE(taken.listen(QHostAddress::AnyIPv4, 0));
    setDcc(QStringLiteral("DCCPortLo"), QString::number(taken.serverPort()));
    setDcc(QStringLiteral("DCCPortHi"), QString::number(taken.serverPort()));
    // Throws away the lines of bob's offer, so the check below sees only what carol's offer might
    // have sent.
    sent();
    server().StartDCCChat(QStringLiteral("carol"), taken.serverPort(), false);
    frmDccChat *carol = waitChat();
    ASSERT_TRUE(carol);
    EXPECT_EQ(carol->strNick, "carol");
    spinEventLoop(100);
    EXPECT_TRUE(sent().isEmpty());
    EXPECT_TRUE(viewText(carol).contains(QStringLiteral("* Unable to listen on port ")));
}

TEST_F(DccChatTest, ASilentChatWarnsThenEndsAfterInactivity)
{
    setDcc(QStringLiteral("SessionTimeout"), QStringLiteral("60"));
    // The key has to be written exactly like this: it is the spelling from which WarningInterval()
    // gets its 10000 ms.
    setDcc(QStringLiteral("WanringTimeout"), QStringLiteral("10"));
    const HeldPorts held;
    const quint16 port = held.port();
    server().StartDCCChat(QStringLiteral("bob"), port, true);
    frmDccChat *w = waitChat();
    ASSERT_TRUE(w);
    EXPECT_TRUE(w->Silent);
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(w->SessionInterval(), 60000);
    EXPECT_EQ(w->WarningInterval(), 10000);
    ChatPeer bob;
    auto *s = new QTcpSocket(&bob.listener);
    s->connectToHost(QHostAddress::LocalHost, port);
    ASSERT_TRUE(s->waitForConnected(3000));
    bob.adopt(s);
    ASSERT_TRUE(waitFor([&] { return w->ConnectedState() == 2; }, 3000));
    // The two timers work in sequence: the session timer sends the warning, and the warning timer
    // then ends the chat. Both handlers are called directly, so the test doesn't wait the 60 and
    // 10 seconds.
    w->SessionTimer_Timer();
    EXPECT_TRUE(bob.receivedLine("Warning, inactivity will disconnect you in 10 seconds\n"));
    const QPointer<frmDccChat> alive(w);
    w->WarningTimer_Timer();
    EXPECT_TRUE(bob.receivedLine("Inactivity time out, disconnecting\n"));
    ASSERT_TRUE(waitFor([&] { return !alive; }, 3000)) << "a silent chat closes itself";
    EXPECT_EQ(events("ONCHATCLOSE"), QStringList{QStringLiteral("ONCHATCLOSE|OUTBOUND|bob|2")});
}

TEST_F(DccChatTest, DccAndCreqCommands)
{
    Interpreter::Services services;
    services.windows = std::make_shared<FormCommandWindows>();
    program().Commands = std::make_shared<Interpreter>(std::move(services));
    const auto run = [](const QString &line) { ::ParseCommands(line, 2); };
    const HeldPorts held;
    // Low and high end are the same port, which makes the range one port wide and lets a single
    // open offer use it up.
    setDcc(QStringLiteral("DCCPortLo"), QString::number(held.port()));
    setDcc(QStringLiteral("DCCPortHi"), QString::number(held.port()));

    // The own nick, a channel and an unknown subcommand: none of the three may open a window.
    run(QStringLiteral("/dcc chat me"));
    run(QStringLiteral("/dcc chat #room"));
    run(QStringLiteral("/dcc xyz bob"));
    spinEventLoop(100);
    EXPECT_TRUE(chats().isEmpty());

    run(QStringLiteral("/dcc CHAT bob"));
    frmDccChat *w = waitChat();
    ASSERT_TRUE(w);
    EXPECT_EQ(w->strType, 1);
    EXPECT_EQ(w->ListeningPort(), w->lngPort);
    // The only port of the range is held by that window now.
    run(QStringLiteral("/dcc chat carol"));
    EXPECT_EQ(shown(QStringLiteral("* All DCC ports in use")), 1) << console.lines.join('\n').toStdString();
    EXPECT_EQ(chats().size(), 1);

    // The two settings exclude each other: switching one on writes 0 to the other. The words are
    // taken in either case.
    run(QStringLiteral("/creq AUTO"));
    EXPECT_EQ(ReadINI(program().MainIniPath, QStringLiteral("DCC Options"), QStringLiteral("AutoAcceptDCCChat")), "1");
    EXPECT_EQ(ReadINI(program().MainIniPath, QStringLiteral("DCC Options"), QStringLiteral("IgnoreDCCChat")), "0");
    run(QStringLiteral("/creq ignore"));
    EXPECT_EQ(ReadINI(program().MainIniPath, QStringLiteral("DCC Options"), QStringLiteral("IgnoreDCCChat")), "1");
    EXPECT_EQ(ReadINI(program().MainIniPath, QStringLiteral("DCC Options"), QStringLiteral("AutoAcceptDCCChat")), "0");
    // An unknown word changes nothing, so ignore stays on from the step before, and no further
    // message appears.
    run(QStringLiteral("/creq never"));
    EXPECT_EQ(ReadINI(program().MainIniPath, QStringLiteral("DCC Options"), QStringLiteral("IgnoreDCCChat")), "1");
    EXPECT_EQ(shown(QStringLiteral("* DCC Chat set to 'Auto Accept'")), 1);
    EXPECT_EQ(shown(QStringLiteral("* DCC Chat set to 'Ignore All'")), 1);

    // A line typed into the chat goes to the peer and is echoed.
    ChatPeer bob;
    auto *s = new QTcpSocket(&bob.listener);
    s->connectToHost(QHostAddress::LocalHost, quint16(w->lngPort));
    ASSERT_TRUE(s->waitForConnected(3000));
    bob.adopt(s);
    ASSERT_TRUE(waitFor([&] { return w->ConnectedState() == 2; }, 3000));
    // The active window decides where typed text goes: a line without a slash becomes chat text,
    // and /me an ACTION between two 0x01 characters.
    program().ActiveWindow = w;
    run(QStringLiteral("typed words"));
    run(QStringLiteral("/me smiles"));
    EXPECT_TRUE(bob.receivedLine("typed words\n"));
    EXPECT_TRUE(bob.receivedLine(C + "ACTION smiles" + C + "\n"));
}

TEST_F(DccChatTest, TheConnectTimeOutComesFromItsSetting)
{
    const struct {
        const char *value;
        int ms;
    } cases[] = {{"30", 30000}, {"0", 0}, {"-5", 0}, {"abc", 120000}, {"", 120000}};
    // Seconds become milliseconds, so "30" gives 30000. "0" stays 0 and "-5" is raised to 0, while
    // "abc" and an empty value fall back to 120000. A new window is built per case after the
    // setting has been written.
    for (const auto &c : cases) {
        setDcc(QStringLiteral("DCCChatTimeout"), QString::fromLatin1(c.value));
        frmDccChat w;
        EXPECT_EQ(w.TimeOutInterval(), c.ms) << c.value;
    }
}

TEST_F(DccChatTest, ChannelNamesAndLinksInTheChatAreLive)
{
    ChatPeer bob;
    offerChat(bob.listen());
    frmDccChat *w = waitChat();
    ASSERT_TRUE(w);
    ASSERT_TRUE(waitFor([&] { return bob.connected() && w->ConnectedState() == 2; }, 3000));
    bob.write("come to #room or see www.example.org or https://example.org/x now\n");
    ASSERT_TRUE(waitFor([&] { return viewText(w).contains(QStringLiteral("#room")); }, 3000));
    w->resize(640, 400);
    // The mouse checks need real positions in the view, so the window gets a fixed size and some
    // time to lay out its text.
    w->show();
    spinEventLoop(200);
    ChatView *view = w->ChatView();
    // Finds the first occurrence of the word and aims two characters into it, clear of its left
    // edge. The word must be in the view, since a miss (-1) would point to position 1 without
    // failing.
    const auto pointAt = [&](const QString &word) {
        const qsizetype at = view->toPlainText().indexOf(word);
        return view->CursorRect(at + 2).center();
    };
    // Sends the move straight to the viewport, so the cursor shape can be read as soon as the call
    // returns and the real mouse plays no part.
    const auto move = [&](const QPoint &at) {
        QMouseEvent e(QEvent::MouseMove, at, view->viewport()->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                      Qt::NoModifier);
        QCoreApplication::sendEvent(view->viewport(), &e);
        return view->viewport()->cursor().shape();
    };
    EXPECT_EQ(move(pointAt(QStringLiteral("come"))), Qt::ArrowCursor);
    EXPECT_EQ(move(pointAt(QStringLiteral("www.example.org"))), Qt::PointingHandCursor);
    EXPECT_EQ(move(pointAt(QStringLiteral("https://example.org/x"))), Qt::PointingHandCursor);
    EXPECT_EQ(move(pointAt(QStringLiteral("#room"))), Qt::PointingHandCursor);
    // Empties the list of sent lines, so a JOIN found below can only come from the double click.
    sent();
    const QPoint at = pointAt(QStringLiteral("#room"));
    QMouseEvent click(QEvent::MouseButtonDblClick, at, view->viewport()->mapToGlobal(at), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(view->viewport(), &click);
    QStringList lines;
    EXPECT_TRUE(waitFor([&] { lines += sent(); return lines.contains(QStringLiteral("JOIN #room")); }, 3000))
        << lines.join('\n').toStdString();
}
