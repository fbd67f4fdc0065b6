// Sending an own file: the offer, the pacing by acknowledgements, what the
// window shows, and the /dcc send command.
#include "dcc/DccFileTransferSupport.h"

namespace dccfile {

// The receiver acknowledges nothing until the window is full, then in split pieces, then in merged
// ones. This shows the two separate limits on sending: the bytes queued in the socket and the
// bytes not yet acknowledged.
TEST_F(DccFileTest, AnOwnFileIsOfferedAfterItsPortListensAndPacedByAcknowledgements)
{
    // Two windows and a bit: both kinds of acknowledgement move it on.
    const QByteArray data = pattern(2 * frmDccFile::SendWindow + 123, 5);
    const QString path = folder.path() + QStringLiteral("my file.bin");
    writeBytes(path, data);
    const HeldPorts held;
    const quint16 port = held.port();
    server().StartDCCFile(QStringLiteral("bob"), port, path, false);
    QStringList lines;
    frmDccFile *w = waitFile();
    ASSERT_TRUE(w);
    // The offered name has its space replaced, as spaces separate the fields of the DCC message;
    // the file on disk keeps its own name.
    EXPECT_EQ(w->strFileName, "my_file.bin");
    EXPECT_EQ(w->ListeningPort(), port);
    ASSERT_TRUE(waitFor([&] {
        lines << sent();
        return lines.join('\n').contains(QStringLiteral("DCC SEND"));
    }, 3000));
    EXPECT_TRUE(lines.join('\n').contains(QStringLiteral("NOTICE bob :DCC Send my_file.bin (")));
    EXPECT_TRUE(lines.join('\n').contains(QStringLiteral(" ") + QString::number(data.size()) + CtcpMark));

    TestReceiver carol;
    carol.mode = TestReceiver::Acks::None;
    ASSERT_TRUE(carol.connectTo(port));
    // The data goes as soon as the receiver is there (a resume is settled
    // before it connects) ...
    qint64 mostQueued = 0;
    // Stands first in the conditions of the waits, so the queue is sampled at each poll; returning
    // true keeps it from deciding the outcome. mostQueued is therefore the highest value seen at a
    // poll, not necessarily the highest ever reached.
    const auto queued = [&] {
        mostQueued = std::max(mostQueued, w->QueuedBytes());
        return true;
    };
    ASSERT_TRUE(waitFor([&] { return queued() && w->ConnectedState() == 2 && !carol.received.isEmpty(); }, 3000));
    EXPECT_EQ(w->Status(), "Connection Established\r\nSending File ...");
    // ... a bounded amount at a time in the socket, not the whole window, the
    // rest as the socket drains, still without any acknowledgement, until the
    // window is full; there it stops.
    ASSERT_TRUE(waitFor([&] { return queued() && carol.received.size() >= frmDccFile::SendWindow; }, 5000));
    // One block above the queue limit is allowed for, since a whole block may be added while the
    // queue is still just below it.
    EXPECT_LE(mostQueued, frmDccFile::SocketQueue + frmDccFile::FileBlock);
    EXPECT_EQ(carol.received.size(), frmDccFile::SendWindow);
    const qint64 stalledAt = carol.received.size();
    spinEventLoop(200);
    EXPECT_EQ(carol.received.size(), stalledAt);

    // Acknowledgements in pieces and two at once keep it going to the end.
    carol.mode = TestReceiver::Acks::Split;
    // With the window full, no more data arrives that could make the receiver answer, so the first
    // acknowledgement is written by hand to get the flow going again.
    carol.socket.write(ack(carol.received.size()));
    ASSERT_TRUE(waitFor([&] { return carol.received.size() > frmDccFile::SendWindow + 1024 * 1024; }, 5000));
    carol.mode = TestReceiver::Acks::Merged;
    ASSERT_TRUE(waitFor([&] { return w->Status().startsWith(QLatin1String("DCC File Send Complete")); }, 10000))
        << w->Status().toStdString() << " " << carol.received.size();
    EXPECT_EQ(QCryptographicHash::hash(carol.received, QCryptographicHash::Sha256),
              QCryptographicHash::hash(data, QCryptographicHash::Sha256));
    EXPECT_EQ(w->Acknowledged(), data.size());
    // The sender closes after the last acknowledgement; no close event then.
    EXPECT_TRUE(waitFor([&] { return carol.socket.state() != QAbstractSocket::ConnectedState; }, 3000));
    EXPECT_TRUE(events("ONFILECLOSE").isEmpty());
    EXPECT_EQ(events("ONFILECONNECT"), QStringList{QStringLiteral("ONFILECONNECT|OUTBOUND|bob|2")});
}

TEST_F(DccFileTest, ASendShowsTheTimeFromTheConnectionAndTheRateOfWhatWasAcknowledged)
{
    const QByteArray data = pattern(300000, 17);
    const QString path = folder.path() + QStringLiteral("timed.bin");
    writeBytes(path, data);
    const HeldPorts held;
    const quint16 port = held.port();
    server().StartDCCFile(QStringLiteral("bob"), port, path, false);
    frmDccFile *w = waitFile();
    ASSERT_TRUE(w);
    TestReceiver carol;
    carol.mode = TestReceiver::Acks::None;
    QElapsedTimer clock;
    // Started before the connection and read after the completion was seen, so the total is an
    // upper bound for the time the window measures; the pause of 400 ms gives the lower one.
    clock.start();
    ASSERT_TRUE(carol.connectTo(port));
    // Everything arrived, but the receiver says so only later: the send
    // lasts until then, and its figures say so.
    ASSERT_TRUE(waitFor([&] { return carol.received.size() == data.size(); }, 3000));
    spinEventLoop(400);
    EXPECT_FALSE(w->Status().startsWith(QLatin1String("DCC File Send Complete")));
    carol.socket.write(ack(data.size()));
    carol.socket.flush();
    ASSERT_TRUE(waitFor([&] { return w->Status().startsWith(QLatin1String("DCC File Send Complete")); }, 3000));
    const qint64 total = clock.elapsed();
    EXPECT_GE(w->lngTimeElapsed, 400);
    EXPECT_LE(w->lngTimeElapsed, total);
    // The tolerance fits a time shown in tenths of a second: rounding is off by at most 0.05, and
    // the rest allows for floating point.
    EXPECT_NEAR(shownSeconds(figure(w, "lblElapsed")), w->lngTimeElapsed / 1000.0, 0.051)
        << figure(w, "lblElapsed").toStdString();
    // The time is in milliseconds, hence the factor 1000: 300000 bytes in 500 ms make 600000 per
    // second. The tolerance of 1 covers rounding to a whole number.
    EXPECT_NEAR(double(w->lngBps), data.size() * 1000.0 / double(w->lngTimeElapsed), 1.0);
    EXPECT_EQ(figure(w, "lblBytesSec"), FormatSize(w->lngBps) + QStringLiteral(" / Second"));
    EXPECT_EQ(figure(w, "lblReceived"), FormatSize(data.size()));
}

TEST_F(DccFileTest, AReceiverThatAcknowledgesLateNeverHasMoreThanTheWindowInFlight)
{
    const QByteArray data = pattern(3 * frmDccFile::SendWindow + 4567, 21);
    const QString path = folder.path() + QStringLiteral("late.bin");
    writeBytes(path, data);
    const HeldPorts held;
    const quint16 port = held.port();
    server().StartDCCFile(QStringLiteral("bob"), port, path, false);
    frmDccFile *w = waitFile();
    ASSERT_TRUE(w);
    TestReceiver carol;
    carol.mode = TestReceiver::Acks::Behind;
    // The receiver stays this far behind with its acknowledgements, which leaves the sender 1 MiB
    // of room in the window. A lag as large as the window would leave no room, and the transfer
    // would stand still.
    carol.lag = frmDccFile::SendWindow - 1024 * 1024;
    // The send completes only when the last byte is acknowledged, so the receiver has to know the
    // total to give up its lag at the end.
    carol.total = data.size();
    ASSERT_TRUE(carol.connectTo(port));
    ASSERT_TRUE(waitFor([&] { return w->Status().startsWith(QLatin1String("DCC File Send Complete")); }, 20000))
        << w->Status().toStdString() << " " << carol.received.size();
    EXPECT_EQ(QCryptographicHash::hash(carol.received, QCryptographicHash::Sha256),
              QCryptographicHash::hash(data, QCryptographicHash::Sha256));
    EXPECT_LE(carol.mostUnacknowledged, frmDccFile::SendWindow);
    // Shows that the receiver really did lag; with prompt acknowledgements the limit checked above
    // would hold without having been put to the test.
    EXPECT_GT(carol.mostUnacknowledged, carol.lag);
    EXPECT_EQ(w->Acknowledged(), data.size());
}

// All 20000 bytes arrive, but only 1000 are acknowledged before the connection closes. The
// acknowledged count decides, not what was written to the socket, so the close event carries false
// and the window offers to send again.
TEST_F(DccFileTest, AReceiverThatLeavesWithoutAcknowledgingAllIsIncomplete)
{
    const QString path = folder.path() + QStringLiteral("gone.bin");
    writeBytes(path, pattern(20000));
    const HeldPorts held;
    const quint16 port = held.port();
    server().StartDCCFile(QStringLiteral("bob"), port, path, false);
    frmDccFile *w = waitFile();
    ASSERT_TRUE(w);
    TestReceiver carol;
    carol.mode = TestReceiver::Acks::None;
    ASSERT_TRUE(carol.connectTo(port));
    ASSERT_TRUE(waitFor([&] { return w->ConnectedState() == 2; }, 3000));
    // Everything is on its way at once, but nobody said it arrived.
    ASSERT_TRUE(waitFor([&] { return carol.received.size() == 20000; }, 3000));
    carol.socket.write(ack(1000));
    carol.socket.flush();
    carol.socket.disconnectFromHost();
    ASSERT_TRUE(waitFor([&] { return !events("ONFILECLOSE").isEmpty(); }, 3000));
    EXPECT_EQ(events("ONFILECLOSE"), QStringList{QStringLiteral("ONFILECLOSE|OUTBOUND|bob|false|2")});
    EXPECT_EQ(w->Status(), "DCC File Send Incomplete \r\nConnection Closed");
    EXPECT_EQ(w->Acknowledged(), 1000);
    EXPECT_EQ(w->ScanCaption(), "&Re-send");
}

// The refused commands come first and must leave no window, which the empty list confirms before
// the first good send. The later waits for two and three windows rely on that.
TEST_F(DccFileTest, DccSendCommandFindsTheFileAndSilentSendsNeedOne)
{
    Interpreter::Services services;
    services.windows = std::make_shared<FormCommandWindows>();
    program().Commands = std::make_shared<Interpreter>(std::move(services));
    const auto run = [](const QString &line) { ::ParseCommands(line, 2); };
    QDir().mkpath(recv());
    writeBytes(recv(QStringLiteral("a b.txt")), "hello");
    writeBytes(recv(QStringLiteral("empty.txt")), QByteArray());

    run(QStringLiteral("/dcc send bob missing.txt"));
    EXPECT_EQ(consoleHas(QStringLiteral("* The File '") + recv(QStringLiteral("missing.txt")) +
                         QStringLiteral("' does not exist - Can not send")),
              1)
        << consoleText().toStdString();
    // A FIFO would block the sending: refused, saying why.
    ASSERT_EQ(::mkfifo(QFile::encodeName(recv(QStringLiteral("pipe.txt"))).constData(), 0600), 0);
    run(QStringLiteral("/dcc send bob pipe.txt"));
    EXPECT_EQ(consoleHas(QStringLiteral("* The File '") + recv(QStringLiteral("pipe.txt")) +
                         QStringLiteral("' is not a regular file - Can not send")),
              1)
        << consoleText().toStdString();
    // Picked in the dialog too.
    setFileDialogHook([&](const FileDialogRequest &) {
        return FileDialogAnswer{true, {recv(QStringLiteral("pipe.txt"))}, 0};
    });
    run(QStringLiteral("/dcc send bob"));
    setFileDialogHook({});
    EXPECT_TRUE(waitFor(
        [&] {
            return consoleHas(QStringLiteral("* DCC - Not Sending (") + recv(QStringLiteral("pipe.txt")) +
                              QStringLiteral("): it is not a regular file")) == 1;
        },
        3000))
        << consoleText().toStdString();
    // The silent form has no dialog to fall back on, so a missing file name is an error here,
    // where the plain command asks.
    run(QStringLiteral("/dcc -send bob"));
    EXPECT_EQ(consoleHas(QStringLiteral("* No DCC File specified. Needed for silent DCC Send")), 1);
    run(QStringLiteral("/dcc send bob empty.txt"));
    EXPECT_EQ(consoleHas(QStringLiteral("* DCC - Not Sending 0 Byte File (") + recv(QStringLiteral("empty.txt")) + ")"), 1);
    EXPECT_TRUE(files().isEmpty());

    // The spaces around the name are dropped and the one inside is kept: everything after the nick
    // is one file name. It is looked up under recv() although no folder was given.
    run(QStringLiteral("/dcc send bob  a b.txt "));
    frmDccFile *w = waitFile();
    ASSERT_TRUE(w);
    EXPECT_EQ(w->strFullPath, recv(QStringLiteral("a b.txt")));
    EXPECT_EQ(w->strFileName, "a_b.txt");
    EXPECT_EQ(w->ListeningPort(), w->lngPort);
    EXPECT_FALSE(w->Silent);

    // Without a file the dialog asks, in the send folder.
    QString askedFolder;
    setFileDialogHook([&](const FileDialogRequest &r) {
        askedFolder = r.initialFolder;
        return FileDialogAnswer{true, {recv(QStringLiteral("a b.txt"))}, 0};
    });
    setDcc(QStringLiteral("RememberSendFolder"), QStringLiteral("1"));
    run(QStringLiteral("/dcc send carol"));
    setFileDialogHook({});
    ASSERT_TRUE(waitFor([&] { return files().size() == 2; }, 3000));
    EXPECT_EQ(askedFolder, recv());
    // With RememberSendFolder on, the folder of the file picked in the dialog is written to the
    // INI file as the SendFolder.
    EXPECT_EQ(ReadINI(program().MainIniPath, QStringLiteral("DCC Options"), QStringLiteral("SendFolder")), recv());

    run(QStringLiteral("/dcc -send dave a b.txt"));
    ASSERT_TRUE(waitFor([&] { return files().size() == 3; }, 3000));
    EXPECT_TRUE(files()[2]->Silent);
}

} // namespace dccfile
