// The DCC Server: file offers and chat requests that arrive on its own
// port, with its raw acknowledgements, names, junk and limits.
#include "dcc/DccFileTransferSupport.h"
#include "dcc/RawDccClient.h"

namespace dccfile {

// Runs a real listening server on a free local port and talks to it through raw sockets, so the
// tests see the exact bytes on the wire. A peer sends one numbered request line, 120 for a file or
// 100 for a chat, and the server answers with 121 or 101, or closes the connection without a word.
// After that the same connection carries file data or chat lines. The outcome is read from the
// windows, the console text and the files on disk. Network events need the event loop, so the
// tests wait with waitFor instead of checking at once.
class DccServerTest : public DccFileTest {
protected:
    // Borrowed pointer: chatServices().DccServer keeps the object alive. Once that is reset, as
    // the /dccserver test does, this one must not be used.
    clsDccServer *dccServer = nullptr;
    quint16 port = 0;

    void SetUp() override
    {
        DccFileTest::SetUp();
        auto s = std::make_shared<clsDccServer>();
        // Port 0 lets the system pick a free port, so the real number has to be read back before a
        // client can connect.
        ASSERT_TRUE(s->Listen(0));
        port = quint16(s->ListeningPort());
        dccServer = s.get();
        chatServices().DccServer = s;
        program().CurrentServerKey = 2;
    }

    using Client = RawDccClient;
};

TEST_F(DccServerTest, AFileOfferIsAnsweredAndReceivedWithRawAcknowledgements)
{
    setDcc(QStringLiteral("AutoAcceptDCCSend"), QStringLiteral("1"));
    const QByteArray data = pattern(2048, 21);
    Client bob;
    ASSERT_TRUE(bob.open(port));
    // The request may come in pieces.
    bob.send("120 bob 2048 ../../my ");
    // The line has no line feed yet, so the server must hold it. The pause keeps the two sends
    // from reaching it as one piece.
    spinEventLoop(50);
    bob.send("file.txt\r\n");
    // The last field of the answer is the file position to start from, 0 for a new file.
    ASSERT_TRUE(waitFor([&] { return bob.got == "121 me 0\r\n"; }, 3000)) << bob.got.toStdString();
    frmDccFile *w = waitFile();
    ASSERT_TRUE(w);
    // A window opened through the server's own port has type 2; the chat window in a later test
    // carries the same value.
    EXPECT_EQ(w->strType, 2);
    // The name was sent as "../../my file.txt": the folder part is dropped, the space is kept, and
    // the file stays inside the receive folder.
    EXPECT_EQ(w->strFullPath, QFileInfo(recv()).canonicalFilePath() + QStringLiteral("/my file.txt"));
    // The text answer is ten bytes long. Left in place it would shift the groups of four in which
    // the acknowledgements are read.
    bob.got.clear();
    // Data that begins like a request is data once the transfer runs.
    bob.send("100 " + data.mid(4, 1000));
    spinEventLoop(50);
    // The first send was 4 + 1000 bytes, so the rest starts at offset 1004 and brings the total to
    // the offered 2048.
    bob.send(data.mid(1004));
    ASSERT_TRUE(waitFor([&] { return w->Status().startsWith(QLatin1String("DCC File Receive Complete")); }, 3000))
        << w->Status().toStdString();
    EXPECT_EQ(readFile(w->strFullPath), "100 " + data.mid(4));
    // Acknowledgements are the four bytes alone.
    ASSERT_TRUE(waitFor([&] { return bob.got.size() % 4 == 0 && acksIn(bob.got).value(acksIn(bob.got).size() - 1) == 2048; }, 3000));
    // No running total up to 2048 can contain these two bytes by chance, since 0x0D0A is 3338. A
    // match would mean a text line was sent.
    EXPECT_FALSE(bob.got.contains("\r\n"));
    EXPECT_TRUE(files().size() == 1);
    // The DCC Server marks the window when its peer leaves; no script event.
    bob.socket.disconnectFromHost();
    ASSERT_TRUE(waitFor([&] { return w->windowTitle() == QLatin1String("DCC File Receive - Closed"); }, 3000));
    // A file window gets the chat wording here too, as the server marks both kinds of window.
    EXPECT_EQ(w->Status(), QStringLiteral("* DCC Chat - Disconnected"));
    EXPECT_TRUE(events(QStringLiteral("ONFILECLOSE")).isEmpty()) << scripts->events.join('\n').toStdString();
    EXPECT_TRUE(files().contains(w));
}

TEST_F(DccServerTest, APeerThatLeavesEarlyLeavesItsFiguresShown)
{
    setDcc(QStringLiteral("AutoAcceptDCCSend"), QStringLiteral("1"));
    Client bob;
    ASSERT_TRUE(bob.open(port));
    bob.send("120 bob 2048 part.txt\r\n");
    ASSERT_TRUE(waitFor([&] { return bob.got == "121 me 0\r\n"; }, 3000)) << bob.got.toStdString();
    frmDccFile *w = waitFile();
    ASSERT_TRUE(w);
    // Half the file at once, and gone right after it.
    bob.send(pattern(1000, 5));
    // The peer may hang up only after all 1000 bytes are counted, otherwise the figures checked
    // below would depend on timing.
    ASSERT_TRUE(waitFor([&] { return w->lngTotalReceived == 1000; }, 3000));
    bob.socket.disconnectFromHost();
    ASSERT_TRUE(waitFor([&] { return w->windowTitle() == QLatin1String("DCC File Receive - Closed"); }, 3000));
    EXPECT_EQ(w->Status(), QStringLiteral("* DCC Chat - Disconnected"));
    // 1000 of 2048 bytes is a little under half, so the bar must stand strictly between its ends
    // after the close.
    EXPECT_GT(w->ProgressValue(), 0);
    EXPECT_LT(w->ProgressValue(), w->ProgressMaximum());
    EXPECT_NE(figure(w, "lblReceived"), QStringLiteral("N/A"));
}

TEST_F(DccServerTest, ALargeStreamIsTakenABoundedAmountAtATime)
{
    setDcc(QStringLiteral("AutoAcceptDCCSend"), QStringLiteral("1"));
    // The 3 extra bytes make the size no multiple of a receive turn, so a short last piece is
    // covered as well.
    const QByteArray data = pattern(5 * frmDccFile::ReceiveTurn + 3, 23);
    Client bob;
    ASSERT_TRUE(bob.open(port));
    bob.send("120 bob " + QByteArray::number(data.size()) + " big.bin\r\n");
    ASSERT_TRUE(waitFor([&] { return bob.got == "121 me 0\r\n"; }, 3000)) << bob.got.toStdString();
    frmDccFile *w = waitFile();
    ASSERT_TRUE(w);
    bob.got.clear();
    bob.send(data);
    ASSERT_TRUE(waitFor([&] { return w->Status().startsWith(QLatin1String("DCC File Receive Complete")); }, 10000))
        << w->Status().toStdString() << " " << w->lngTotalReceived;
    EXPECT_EQ(readFile(w->strFullPath), data);
    // Before the first acknowledgement the index is -1, for which value() returns 0, so the wait
    // simply goes on.
    ASSERT_TRUE(waitFor([&] { return acksIn(bob.got).value(acksIn(bob.got).size() - 1) == quint32(data.size()); }, 3000));
    // Acknowledgements carry running totals, so the difference between neighbours shows how much
    // was taken in one go.
    expectBoundedSteps(acksIn(bob.got));
}

TEST_F(DccServerTest, AnOfferToAnExistingFileTakesANewNameAndADeclineSendsNothing)
{
    setDcc(QStringLiteral("AutoAcceptDCCSend"), QStringLiteral("1"));
    QDir().mkpath(recv());
    writeBytes(recv(QStringLiteral("song.mp3")), "old");
    Client bob;
    ASSERT_TRUE(bob.open(port));
    // A bare line feed ends a request just as CR LF does.
    bob.send("120 bob 3 song.mp3\n");
    ASSERT_TRUE(waitFor([&] { return bob.got == "121 me 0\r\n"; }, 3000));
    bob.send("new");
    frmDccFile *w = waitFile();
    ASSERT_TRUE(w);
    ASSERT_TRUE(waitFor([&] { return w->Status().startsWith(QLatin1String("DCC File Receive Complete")); }, 3000));
    EXPECT_EQ(readFile(recv(QStringLiteral("song.mp3"))), "old");
    EXPECT_EQ(readFile(recv(QStringLiteral("song (1).mp3"))), "new");

    // Asked and declined: the rejection line, no answer, the connection ends.
    setDcc(QStringLiteral("AutoAcceptDCCSend"), QStringLiteral("0"));
    // An empty answer makes the file prompt act as declined.
    answer = {};
    Client carol;
    ASSERT_TRUE(carol.open(port));
    carol.send("120 carol 10 x.txt\r\n");
    ASSERT_TRUE(waitFor([&] { return consoleHas(QStringLiteral("* DCC Send Rejected - x.txt - from carol")) == 1; }, 3000));
    // Just one prompt so far: bob's offer was accepted automatically and asked nothing.
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0].sender, QString());
    EXPECT_TRUE(waitFor([&] { return carol.closed(); }, 3000));
    EXPECT_TRUE(carol.got.isEmpty());

    // Resumed when the user says so: the answer names the position.
    writeBytes(recv(QStringLiteral("part.bin")), "12345");
    // The second member asks for a resume. The file holds 5 of the offered 8 bytes, so the answer
    // names position 5 and dave sends just the last three.
    answer = {recv(QStringLiteral("part.bin")), true};
    Client dave;
    ASSERT_TRUE(dave.open(port));
    dave.send("120 dave 8 part.bin\r\n");
    ASSERT_TRUE(waitFor([&] { return dave.got == "121 me 5\r\n"; }, 3000)) << dave.got.toStdString();
    EXPECT_EQ(consoleHas(QStringLiteral("* Attempting to Resume from File Position 5/8 (")), 1);
    dave.send("678");
    ASSERT_TRUE(waitFor([&] { return readFile(recv(QStringLiteral("part.bin"))) == "12345678"; }, 3000));
}

TEST_F(DccServerTest, ChatRequestsTraversalNamesJunkAndLimits)
{
    Client bob;
    ASSERT_TRUE(bob.open(port));
    bob.send("100 Bob\r\n");
    ASSERT_TRUE(waitFor([&] { return bob.got == "101 me\r\n"; }, 3000)) << bob.got.toStdString();
    EXPECT_TRUE(prompts->boxes.contains(QStringLiteral("DCC Chat Request|Bob wants a DCC Chat, will you accept?")));
    frmDccChat *chat = nullptr;
    for (ChildWindow *w : program().OpenWindows->Windows())
        if (auto *c = qobject_cast<frmDccChat *>(w->Object()))
            chat = c;
    ASSERT_TRUE(chat);
    EXPECT_EQ(chat->strType, 2);
    EXPECT_EQ(chat->windowTitle(), "DCC Server Chat Bob@127.0.0.1");
    bob.send("hello there\n");
    ASSERT_TRUE(waitFor([&] { return chat->ChatView()->toPlainText().contains(QStringLiteral("<Bob> hello there")); }, 3000));
    // SendData adds the CR LF itself. The check looks at the end of the received bytes because the
    // 101 answer is still in front.
    dccServer->SendData(QStringLiteral("hi"), chat->DCCServerSocket);
    ASSERT_TRUE(waitFor([&] { return bob.got.endsWith("hi\r\n"); }, 3000));
    bob.socket.disconnectFromHost();
    ASSERT_TRUE(waitFor([&] { return chat->windowTitle() == QLatin1String("DCC Chat - Closed"); }, 3000));

    // Refused names, other numbers and endless lines get no answer.
    for (const QByteArray &line : {QByteArray("120 eve 10 ..\r\n"), QByteArray("120 eve 10 a\x01" "b\r\n"),
                                   QByteArray("130 eve\r\n"), QByteArray(2000, 'x')}) {
        // Each line needs its own connection, since a refusal closes it. The four cases are a name
        // that is only a parent folder, a name with a control character, an unknown request
        // number, and 2000 bytes that never end in a line feed.
        Client eve;
        ASSERT_TRUE(eve.open(port));
        eve.send(line);
        EXPECT_TRUE(waitFor([&] { return eve.closed(); }, 3000)) << line.left(20).toStdString();
        EXPECT_TRUE(eve.got.isEmpty());
    }
    EXPECT_TRUE(files().isEmpty());

    // Requests waiting for their line are limited per address.
    std::vector<std::unique_ptr<Client>> idle;
    for (int i = 0; i < clsDccServer::MaxPendingPerAddress + 2; ++i) {
        idle.push_back(std::make_unique<Client>());
        // Connecting succeeds even past the limit; the refusal shows only as a close afterwards.
        ASSERT_TRUE(idle.back()->open(port));
    }
    const auto closed = [&] {
        int n = 0;
        for (auto &c : idle)
            n += c->closed() ? 1 : 0;
        return n;
    };
    // The two past the limit are closed, and no more after a while.
    EXPECT_TRUE(waitFor([&] { return closed() >= 2; }, 30000));
    // The wait above ends as soon as two are closed. This pause gives a wrong third close time to
    // show before the exact counts.
    spinEventLoop(200);
    EXPECT_EQ(dccServer->PendingCount(), clsDccServer::MaxPendingPerAddress);
    EXPECT_EQ(closed(), 2);
}

TEST_F(DccServerTest, TheCommandReportsAPortItCannotListenOn)
{
    // Drops the fixture's server so that the command starts from the off state.
    chatServices().DccServer.reset();
    Interpreter::Services services;
    services.windows = std::make_shared<FormCommandWindows>();
    program().Commands = std::make_shared<Interpreter>(std::move(services));
    const auto run = [](const QString &line) { ::ParseCommands(line, 2); };
    QTcpServer taken;
    ASSERT_TRUE(taken.listen(QHostAddress::AnyIPv4, 0));
    run(QStringLiteral("/dccserver on ") + QString::number(taken.serverPort()));
    EXPECT_EQ(consoleHas(QStringLiteral("* DCC Server could not listen on Port ") + QString::number(taken.serverPort())), 1)
        << consoleText().toStdString();
    EXPECT_FALSE(clsDccServer::Current());
    run(QStringLiteral("/dccserver off"));
    // The failed start above must have left no server behind, or this would report a port being
    // disabled.
    EXPECT_EQ(consoleHas(QStringLiteral("* DCC Server is already off")), 1);

    const HeldPorts held;
    const quint16 free = held.port();
    run(QStringLiteral("/dccserver ON ") + QString::number(free));
    ASSERT_TRUE(clsDccServer::Current());
    EXPECT_EQ(consoleHas(QStringLiteral("* DCC Server live on Port ") + QString::number(free)), 1);
    // While a server is live, a second "on" changes nothing and names the port in use.
    run(QStringLiteral("/dccserver on"));
    EXPECT_EQ(consoleHas(QStringLiteral("* DCC Server is already live on Port ") + QString::number(free)), 1);
    run(QStringLiteral("/dccserver off"));
    EXPECT_EQ(consoleHas(QStringLiteral("* DCC Server disabled from Port ") + QString::number(free)), 1);
    EXPECT_FALSE(clsDccServer::Current());
    Client late;
    late.socket.connectToHost(QHostAddress::LocalHost, free);
    // Off must really release the listener: a new connection to the port has to fail.
    EXPECT_FALSE(late.socket.waitForConnected(1000));
    run(QStringLiteral("/dccserver"));
    EXPECT_EQ(consoleHas(QStringLiteral("/dccserver ON|OFF [port]")), 1) << consoleText().toStdString();
    // A number that is no port fails as the listener would (6), a text that
    // is no number as a type mismatch (13); neither switches anything on.
    run(QStringLiteral("/dccserver on 70000"));
    run(QStringLiteral("/dccserver on seventy"));
    EXPECT_FALSE(clsDccServer::Current());
    const QByteArray errors = folder.read(QStringLiteral("logs/errors.txt"));
    EXPECT_EQ(errors.count("Error Number:6 : Overflow"), 1) << errors.toStdString();
    EXPECT_EQ(errors.count("Error Number:13 : Type mismatch"), 1) << errors.toStdString();
}

} // namespace dccfile
