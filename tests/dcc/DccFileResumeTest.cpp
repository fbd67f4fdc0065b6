// Resuming a transfer, both ways: the resume is asked for and answered only
// as the protocol allows, and positions past 4 GiB survive the 32-bit
// acknowledgements.
#include "dcc/DccFileTransferSupport.h"

namespace dccfile {

// The 100003 bytes on disk and the 3145733 from the sender make 3245736. The odd lengths keep the
// join off round block borders, so a write at a wrong position or a lost last piece shows in the
// final comparison.
TEST_F(DccFileTest, AResumedReceiveOfManyBlocksLandsBehindTheLocalCopy)
{
    // Arrivals of many blocks after a resume land behind the bytes already
    // there, and the acknowledgements count those bytes too.
    QDir().mkpath(recv());
    const QString target = recv(QStringLiteral("resumed.bin"));
    const QByteArray head = pattern(100003, 47);
    // The copy has to be on disk before the offer is made, since its length is the position the
    // resume asks for.
    writeBytes(target, head);
    ClosingSender bob;
    bob.data = pattern(3 * 1024 * 1024 + 5, 53);
    const qint64 size = head.size() + bob.data.size();
    const quint16 port = bob.listen();
    ASSERT_NE(port, 0);
    answer = {target, true};
    // sent() hands over only the lines since its last call. This call drops the older ones, and
    // the wait below has to collect in lines what each poll brings.
    sent();
    offerFile(QStringLiteral("resumed.bin"), size, port);
    QStringList lines;
    ASSERT_TRUE(waitFor([&] {
        lines << sent();
        return lines.join('\n').contains(QStringLiteral("DCC RESUME file.ext ") + QString::number(port) +
                                         QLatin1Char(' ') + QString::number(head.size()));
    }, 3000)) << lines.join('\n').toStdString();
    fromBob(QStringLiteral("DCC ACCEPT file.ext ") + QString::number(port) + QLatin1Char(' ') +
            QString::number(head.size()));
    frmDccFile *w = waitFile();
    ASSERT_TRUE(w);
    // Only the start is compared, because a second line joins the status once the connection has
    // closed; the full text is awaited further down.
    ASSERT_TRUE(waitFor([&] { return w->Status().startsWith(QLatin1String("DCC File Receive Complete")); }, 10000))
        << w->Status().toStdString() << " " << w->lngTotalReceived;
    EXPECT_EQ(w->lngTotalReceived, size);
    EXPECT_EQ(readFile(target), head + bob.data);
    // The sender's close is taken before the test waits for the sender.
    ASSERT_TRUE(waitFor([&] { return w->Status() == QLatin1String("DCC File Receive Complete\r\nConnection Closed"); }, 5000))
        << w->Status().toStdString();
    ASSERT_TRUE(bob.wait()) << "the sender did not end";
    const QList<quint32> acks = acksIn(bob.acks);
    ASSERT_FALSE(acks.isEmpty());
    EXPECT_EQ(acks.last(), quint32(size));
    expectBoundedSteps(acks, quint32(head.size()));
}

// The local copy holds the first 3000 of 50000 bytes and the sender only the other 47000, so the
// file can match only if the received part is put at 3000. The accept is first held back, then
// sent for a wrong port, then sent as asked.
TEST_F(DccFileTest, AResumeConnectsOnlyAfterTheMatchingAccept)
{
    const QByteArray data = pattern(50000, 11);
    const QString path = recv(QStringLiteral("movie.bin"));
    QDir().mkpath(recv());
    writeBytes(path, data.left(3000));
    TestSender bob;
    bob.data = data.mid(3000);
    const quint16 port = bob.listen();
    answer = {path, true};
    offerFile(QStringLiteral("movie.bin"), data.size(), port);
    frmDccFile *w = waitFile();
    ASSERT_TRUE(w);
    QStringList lines;
    // The result is not asserted: if the request never comes, the wait runs out and the next check
    // fails and prints the lines that did arrive.
    waitFor([&] {
        lines << sent();
        return lines.join('\n').contains(QStringLiteral("DCC RESUME"));
    }, 3000);
    EXPECT_TRUE(lines.contains(QStringLiteral("PRIVMSG bob :") + CtcpMark + QStringLiteral("DCC RESUME file.ext ") +
                               QString::number(port) + QStringLiteral(" 3000") + CtcpMark))
        << lines.join('\n').toStdString();
    EXPECT_EQ(consoleHas(QStringLiteral("* Attempting to Resume from File Position 3000/50000 (") + path + ")"), 1)
        << consoleText().toStdString();
    // No connection before the sender says yes.
    spinEventLoop(300);
    EXPECT_FALSE(bob.connected());
    EXPECT_EQ(w->Status(), "Waiting for DCC ACCEPT ...");
    // An acceptance for another port or position changes nothing.
    fromBob(QStringLiteral("DCC ACCEPT file.ext ") + QString::number(port + 1) + QStringLiteral(" 3000"));
    spinEventLoop(200);
    EXPECT_FALSE(bob.connected());

    fromBob(QStringLiteral("DCC ACCEPT file.ext ") + QString::number(port) + QStringLiteral(" 3000"));
    ASSERT_TRUE(waitFor([&] { return w->Status().startsWith(QLatin1String("DCC File Receive Complete")); }, 5000))
        << w->Status().toStdString();
    EXPECT_EQ(readFile(path), data);
    // The first acknowledgement counts the bytes that were there before.
    ASSERT_TRUE(waitFor([&] { return acksIn(bob.acks).value(acksIn(bob.acks).size() - 1) == quint32(data.size()); }, 3000));
    EXPECT_GT(acksIn(bob.acks).first(), 3000u);
}

// Two ways for the wait to end without a connection: an accept for another position than the 100
// asked for, and no accept at all. After the first, the 100 local bytes have to be as they were.
TEST_F(DccFileTest, AResumeWithAWrongPositionOrNoAcceptStops)
{
    const QString path = recv(QStringLiteral("x.bin"));
    QDir().mkpath(recv());
    writeBytes(path, pattern(100));
    TestSender bob;
    const quint16 port = bob.listen();
    answer = {path, true};
    offerFile(QStringLiteral("x.bin"), 1000, port);
    frmDccFile *w = waitFile();
    ASSERT_TRUE(w);
    ASSERT_TRUE(waitFor([&] { return w->Status() == QLatin1String("Waiting for DCC ACCEPT ..."); }, 3000));
    // The port fits, so this answer does belong to the transfer, but 0 is not 100. Going on would
    // put the start of the file behind bytes that are already there.
    fromBob(QStringLiteral("DCC ACCEPT file.ext ") + QString::number(port) + QStringLiteral(" 0"));
    ASSERT_TRUE(waitFor([&] { return w->Status().contains(QLatin1String("Resume position mismatch")); }, 3000));
    spinEventLoop(200);
    EXPECT_FALSE(bob.connected());
    EXPECT_EQ(readFile(path), pattern(100));

    // Without any acceptance the time-out ends the wait.
    setDcc(QStringLiteral("DCCSendTimeout"), QStringLiteral("1"));
    answer = {path, true};
    offerFile(QStringLiteral("x.bin"), 1000, port);
    ASSERT_TRUE(waitFor([&] { return files().size() == 2; }, 3000));
    frmDccFile *w2 = files()[1];
    ASSERT_TRUE(waitFor([&] { return w2->Status().startsWith(QLatin1String("DCC Receive Session Timed out")); }, 4000))
        << w2->Status().toStdString();
    EXPECT_EQ(consoleHas(QStringLiteral("* DCC Receive Session Timed out from bob")), 1);
    EXPECT_FALSE(bob.connected());
}

// A copy of 2000 bytes cannot be the beginning of a 1000-byte offer, so there is no position to
// resume from. The refusal leaves no window behind, and the copy keeps its content.
TEST_F(DccFileTest, ALocalFileLongerThanTheOfferIsNeverResumed)
{
    const QString path = recv(QStringLiteral("long.bin"));
    QDir().mkpath(recv());
    writeBytes(path, pattern(2000));
    setDcc(QStringLiteral("AutoAcceptDCCSend"), QStringLiteral("1"));
    setDcc(QStringLiteral("AutoAcceptFileExists"), QStringLiteral("1"));
    // Auto-accept from loopback asks first; the user's resume is refused too.
    answer = {path, true};
    TestSender bob;
    offerFile(QStringLiteral("long.bin"), 1000, bob.listen());
    // The console message marks the point where the offer has been dealt with; only after it does
    // an empty window list mean anything.
    ASSERT_TRUE(waitFor([&] { return consoleHas(QStringLiteral("not shorter than the offer")) == 1; }, 3000))
        << consoleText().toStdString();
    EXPECT_TRUE(files().isEmpty());
    EXPECT_EQ(readFile(path), pattern(2000));
}

// Three requests reach the sending side: one before the receiver connects, one after that send is
// over, and one while a second receiver is already being served. Only the first is answered with
// DCC ACCEPT.
TEST_F(DccFileTest, AResumeRequestMovesTheStartAndIsAnsweredOnlyForAnOpenOffer)
{
    const QByteArray data = pattern(20000, 9);
    const QString path = folder.path() + QStringLiteral("song.bin");
    writeBytes(path, data);
    const HeldPorts held;
    const quint16 port = held.port();
    server().StartDCCFile(QStringLiteral("bob"), port, path, false);
    frmDccFile *w = waitFile();
    ASSERT_TRUE(w);
    sent();
    // The receiver asks first and connects once it is accepted.
    fromBob(QStringLiteral("DCC RESUME file.ext ") + QString::number(port) + QStringLiteral(" 3000"));
    QStringList lines;
    ASSERT_TRUE(waitFor([&] {
        lines << sent();
        return lines.join('\n').contains(QStringLiteral("DCC ACCEPT"));
    }, 3000));
    EXPECT_TRUE(lines.contains(QStringLiteral("PRIVMSG bob :") + CtcpMark + QStringLiteral("DCC ACCEPT file.ext ") +
                               QString::number(port) + QStringLiteral(" 3000") + CtcpMark));
    TestReceiver carol;
    // Acknowledgements count from the start of the file, not of the connection, so the receiver
    // has to be told the resumed position before it connects.
    carol.base = 3000;
    ASSERT_TRUE(carol.connectTo(port));
    ASSERT_TRUE(waitFor([&] { return w->Status().startsWith(QLatin1String("DCC File Send Complete")); }, 5000));
    EXPECT_EQ(carol.received, data.mid(3000));
    EXPECT_EQ(consoleHas(QStringLiteral("--> DCC File Resumed from 3000")), 1) << consoleText().toStdString();

    // Once sending, a late request is not answered.
    sent();
    fromBob(QStringLiteral("DCC RESUME file.ext ") + QString::number(port) + QStringLiteral(" 100"));
    spinEventLoop(300);
    EXPECT_FALSE(sent().join('\n').contains(QStringLiteral("DCC ACCEPT")));

    // A receiver that connects first and asks afterwards is sent the file
    // from its start: the data was on its way before the request came.
    const HeldPorts held2;
    const quint16 port2 = held2.port();
    server().StartDCCFile(QStringLiteral("bob"), port2, path, false);
    ASSERT_TRUE(waitFor([&] { return files().size() == 2; }, 3000));
    frmDccFile *w2 = files()[1];
    sent();
    TestReceiver dave;
    ASSERT_TRUE(dave.connectTo(port2));
    // One received byte proves that sending began before the request goes out; without this wait
    // the request could come first and move the start.
    ASSERT_TRUE(waitFor([&] { return !dave.received.isEmpty(); }, 3000));
    fromBob(QStringLiteral("DCC RESUME file.ext ") + QString::number(port2) + QStringLiteral(" 3000"));
    ASSERT_TRUE(waitFor([&] { return w2->Status().startsWith(QLatin1String("DCC File Send Complete")); }, 5000));
    EXPECT_EQ(dave.received, data);
    EXPECT_FALSE(sent().join('\n').contains(QStringLiteral("DCC ACCEPT")));
}

// Position 5000 in a 5000-byte file leaves nothing to send. The send is canceled, and a port of 0
// shows that the window no longer listens.
TEST_F(DccFileTest, AResumeAtTheEndStopsTheSend)
{
    const QString path = folder.path() + QStringLiteral("done.bin");
    writeBytes(path, pattern(5000));
    const HeldPorts held;
    const quint16 port = held.port();
    server().StartDCCFile(QStringLiteral("bob"), port, path, false);
    frmDccFile *w = waitFile();
    ASSERT_TRUE(w);
    fromBob(QStringLiteral("DCC RESUME file.ext ") + QString::number(port) + QStringLiteral(" 5000"));
    ASSERT_TRUE(waitFor([&] { return w->Status().startsWith(QLatin1String("DCC File Send Canceled")); }, 3000));
    EXPECT_EQ(consoleHas(QStringLiteral("--> DCC File Resumed stopped, current file size equal to resume file position")),
              1);
    EXPECT_EQ(w->ListeningPort(), 0);
}

TEST_F(DccFileTest, FilesPastFourGibibytesResumeNearTheirEndBothWays)
{
    const QByteArray tail = pattern(256 * 1024, 13);
    // The size is 4294967296 + 131072 = 4295098368, which cut to 32 bits is only 131072, so a
    // position or size narrowed on the way would show as a wrong start or end.
    const qint64 size = G4 + 128 * 1024;

    // Sending: the receiver resumes 128 KiB before the 4 GiB mark and
    // acknowledges with 32-bit counts that wrap.
    const QString source = folder.path() + QStringLiteral("huge.img");
    writeSparse(source, size, tail);
    const HeldPorts held;
    const quint16 port = held.port();
    server().StartDCCFile(QStringLiteral("bob"), port, source, false);
    frmDccFile *w = waitFile();
    ASSERT_TRUE(w);
    EXPECT_EQ(w->lngFileSize, size);
    QStringList lines;
    ASSERT_TRUE(waitFor([&] {
        lines << sent();
        return lines.join('\n').contains(QStringLiteral("DCC SEND"));
    }, 3000));
    EXPECT_TRUE(lines.join('\n').contains(QLatin1Char(' ') + QString::number(size) + CtcpMark)) << lines.join('\n').toStdString();
    // 4295098368 - 262144 = 4294836224 lies below the 4 GiB mark and the end above it, so the
    // acknowledgements wrap in the middle of this send.
    const qint64 start = size - tail.size();
    fromBob(QStringLiteral("DCC RESUME file.ext ") + QString::number(port) + QLatin1Char(' ') + QString::number(start));
    ASSERT_TRUE(waitFor([&] {
        lines << sent();
        return lines.join('\n').contains(QStringLiteral("DCC ACCEPT"));
    }, 3000));
    TestReceiver carol;
    carol.base = start;
    ASSERT_TRUE(carol.connectTo(port));
    ASSERT_TRUE(waitFor([&] { return w->Status().startsWith(QLatin1String("DCC File Send Complete")); }, 5000))
        << w->Status().toStdString();
    EXPECT_EQ(carol.received, tail);
    // The last acknowledgement on the wire is 131072; the window has to have widened it back to
    // 4295098368.
    EXPECT_EQ(w->Acknowledged(), size);

    // Receiving: a local copy that stops 64 KiB short is continued.
    const QString target = recv(QStringLiteral("huge.img"));
    QDir().mkpath(recv());
    const qint64 local = size - 64 * 1024;
    // The copy ends with the first 192 KiB of tail and the sender supplies the other 64 KiB, so
    // reading back the last 256 KiB covers both sides of the join.
    writeSparse(target, local, tail.left(tail.size() - 64 * 1024));
    TestSender dave;
    dave.data = tail.right(64 * 1024);
    // Pieces of 4096 bytes make the first acknowledgement predictable: local is 4294967296 +
    // 65536, so after the wrap it is 65536 + 4096 = 69632.
    dave.piece = 4096;
    const quint16 port2 = dave.listen();
    answer = {target, true};
    offerFile(QStringLiteral("huge.img"), size, port2);
    ASSERT_TRUE(waitFor([&] { return files().size() == 2; }, 3000));
    frmDccFile *r = files()[1];
    lines.clear();
    ASSERT_TRUE(waitFor([&] {
        lines << sent();
        return lines.join('\n').contains(QStringLiteral("DCC RESUME"));
    }, 3000));
    EXPECT_TRUE(lines.join('\n').contains(QStringLiteral("DCC RESUME file.ext ") + QString::number(port2) +
                                          QLatin1Char(' ') + QString::number(local)));
    fromBob(QStringLiteral("DCC ACCEPT file.ext ") + QString::number(port2) + QLatin1Char(' ') + QString::number(local));
    ASSERT_TRUE(waitFor([&] { return r->Status().startsWith(QLatin1String("DCC File Receive Complete")); }, 5000))
        << r->Status().toStdString();
    EXPECT_EQ(QFileInfo(target).size(), size);
    EXPECT_EQ(readTail(target, size - tail.size()), tail);
    ASSERT_TRUE(waitFor([&] { return acksIn(dave.acks).value(acksIn(dave.acks).size() - 1) == quint32(size - G4); }, 3000));
    const QList<quint32> acks = acksIn(dave.acks);
    EXPECT_EQ(acks.first(), quint32((local + 4096) & 0xffffffff));
}

} // namespace dccfile
