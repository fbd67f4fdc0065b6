// Receiving a file: what arrives reaches the disk whole and is acknowledged
// as the protocol wants, whatever way the sender splits, floods, stalls or
// closes.

#include <QPointer>

#include "dcc/DccFileTransferSupport.h"

namespace dccfile {

TEST_F(DccFileTest, AnAcceptedOfferIsReceivedWholeAndAcknowledgedPerArrival)
{
    const QByteArray data = pattern(200000);
    TestSender bob;
    bob.data = data;
    bob.piece = 7000;
    const quint16 port = bob.listen();
    answer.FullPathname = recv(QStringLiteral("report.bin"));
    offerFile(QStringLiteral("report.bin"), data.size(), port);
    frmDccFile *w = waitFile();
    ASSERT_TRUE(w);
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0].sender, "bob!b@bob.example");
    EXPECT_EQ(asked[0].file, "report.bin");
    EXPECT_EQ(asked[0].size, data.size());
    EXPECT_EQ(asked[0].key, 2);
    EXPECT_EQ(w->strType, 0);
    EXPECT_EQ(w->strIP, "127.0.0.1");
    ASSERT_TRUE(waitFor([&] { return w->Status().startsWith(QLatin1String("DCC File Receive Complete")); }, 5000))
        << w->Status().toStdString();
    EXPECT_EQ(readFile(answer.FullPathname), data);
    // Created for the user alone.
    EXPECT_EQ(QFileInfo(answer.FullPathname).permissions() & 0x0077, QFileDevice::Permissions());
    ASSERT_TRUE(waitFor([&] { return acksIn(bob.acks).value(acksIn(bob.acks).size() - 1) == quint32(data.size()); }, 3000));
    const QList<quint32> acks = acksIn(bob.acks);
    for (qsizetype i = 1; i < acks.size(); ++i)
        EXPECT_GT(acks[i], acks[i - 1]);
    EXPECT_EQ(w->ScanCaption(), "&Virus Scan");
    EXPECT_TRUE(w->OpenVisible());
    EXPECT_EQ(w->ProgressValue(), w->ProgressMaximum());
    // Under a second still shows as time.
    EXPECT_NEAR(shownSeconds(figure(w, "lblElapsed")), w->lngTimeElapsed / 1000.0, 0.051)
        << figure(w, "lblElapsed").toStdString();
    EXPECT_EQ(events("ONFILECONNECT"), QStringList{QStringLiteral("ONFILECONNECT|INBOUND|bob|2")});

    // The sender's close after the end: complete, reported once.
    bob.socket->disconnectFromHost();
    ASSERT_TRUE(waitFor([&] { return !events("ONFILECLOSE").isEmpty(); }, 3000));
    EXPECT_EQ(events("ONFILECLOSE"), QStringList{QStringLiteral("ONFILECLOSE|INBOUND|bob|true|2")});
    EXPECT_EQ(w->Status(), "DCC File Receive Complete\r\nConnection Closed");
    EXPECT_FALSE(w->ScanVisible());
}

TEST_F(DccFileTest, ABacklogIsTakenABoundedAmountAtATime)
{
    // More than the receiver holds at once, all sent in one go.
    const QByteArray data = pattern(5 * frmDccFile::ReceiveTurn + 3, 11);
    TestSender bob;
    bob.data = data;
    const quint16 port = bob.listen();
    answer.FullPathname = recv(QStringLiteral("backlog.bin"));
    offerFile(QStringLiteral("backlog.bin"), data.size(), port);
    frmDccFile *w = waitFile();
    ASSERT_TRUE(w);
    ASSERT_TRUE(waitFor([&] { return w->Status().startsWith(QLatin1String("DCC File Receive Complete")); }, 10000))
        << w->Status().toStdString() << " " << w->lngTotalReceived;
    EXPECT_EQ(readFile(answer.FullPathname), data);
    ASSERT_TRUE(waitFor([&] { return acksIn(bob.acks).value(acksIn(bob.acks).size() - 1) == quint32(data.size()); }, 3000));
    expectBoundedSteps(acksIn(bob.acks));
}

TEST_F(DccFileTest, AnEarlyCloseIsIncompleteAndBytesPastTheOfferNeverReachTheDisk)
{
    TestSender bob;
    bob.data = pattern(5000);
    const quint16 port = bob.listen();
    answer.FullPathname = recv(QStringLiteral("short.bin"));
    offerFile(QStringLiteral("short.bin"), 10000, port);
    frmDccFile *w = waitFile();
    ASSERT_TRUE(w);
    ASSERT_TRUE(waitFor([&] { return w->lngTotalReceived == 5000; }, 3000));
    bob.socket->disconnectFromHost();
    ASSERT_TRUE(waitFor([&] { return !events("ONFILECLOSE").isEmpty(); }, 3000));
    EXPECT_EQ(events("ONFILECLOSE"), QStringList{QStringLiteral("ONFILECLOSE|INBOUND|bob|false|2")});
    EXPECT_EQ(w->Status(), "DCC File Receive Incomplete \r\nConnection Closed");

    TestSender carol;
    carol.data = pattern(3000, 3);
    const quint16 port2 = carol.listen();
    answer.FullPathname = recv(QStringLiteral("more.bin"));
    offerFile(QStringLiteral("more.bin"), 1000, port2);
    ASSERT_TRUE(waitFor([&] { return files().size() == 2; }, 3000));
    frmDccFile *w2 = files()[1];
    ASSERT_TRUE(waitFor([&] { return w2->Status().startsWith(QLatin1String("DCC File Receive Complete")); }, 3000));
    EXPECT_EQ(readFile(answer.FullPathname), carol.data.left(1000));
    EXPECT_TRUE(waitFor([&] { return acksIn(carol.acks).value(acksIn(carol.acks).size() - 1) == 1000u; }, 3000));
}

TEST_F(DccFileTest, ArrivalsTakenInOneReadAreAcknowledgedOnceWithTheTotalAlsoAcrossTheWrap)
{
    // Every piece reaches the receiver before it reads: one batch, one
    // acknowledgement, of everything held (with what was there before a
    // resume, modulo 2^32).
    const struct {
        const char *name;
        qint64 local; // bytes held before; resumed when not 0
        int pieces;
        int piece;
        quint32 ack;
    } cases[] = {
        {"fresh.bin", 0, 20, 1000, 20000},
        {"below.bin", G4 - 1000, 3, 1000, 2000},
        {"at.bin", G4, 5, 100, 500},
        {"wide.bin", 3 * G4 - 10, 2, 4000, 7990},
    };
    QDir().mkpath(recv());
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString target = recv(QString::fromLatin1(c.name));
        const QByteArray head = pattern(4096, 29);
        if (c.local > 0)
            writeSparse(target, c.local, head);
        const int before = int(files().size());
        TestSender bob;
        bob.data = pattern(qint64(c.pieces) * c.piece, 31);
        bob.piece = c.piece;
        bob.burst = true;
        const qint64 size = c.local + bob.data.size();
        const quint16 port = bob.listen();
        answer = {target, c.local > 0};
        sent();
        offerFile(QString::fromLatin1(c.name), size, port);
        ASSERT_TRUE(waitFor([&] { return files().size() == before + 1; }, 3000));
        frmDccFile *w = files().last();
        if (c.local > 0) {
            QStringList lines;
            ASSERT_TRUE(waitFor([&] {
                lines << sent();
                return lines.join('\n').contains(QStringLiteral("DCC RESUME file.ext ") + QString::number(port) +
                                                 QLatin1Char(' ') + QString::number(c.local));
            }, 3000)) << lines.join('\n').toStdString();
            fromBob(QStringLiteral("DCC ACCEPT file.ext ") + QString::number(port) + QLatin1Char(' ') +
                    QString::number(c.local));
        }
        ASSERT_TRUE(waitFor([&] { return w->Status().startsWith(QLatin1String("DCC File Receive Complete")); }, 5000))
            << w->Status().toStdString();
        ASSERT_TRUE(waitFor([&] { return bob.acks.size() >= 4; }, 3000));
        spinEventLoop(50);
        EXPECT_EQ(acksIn(bob.acks), QList<quint32>{c.ack});
        EXPECT_EQ(w->lngTotalReceived, size);
        EXPECT_EQ(QFileInfo(target).size(), size);
        EXPECT_EQ(readTail(target, c.local), bob.data);
        if (c.local > 0) {
            EXPECT_EQ(readTail(target, c.local - head.size()).left(head.size()), head);
        }
        QFile::remove(target);
    }
}

TEST_F(DccFileTest, APeerThatClosesWithItsLastBytesHasThemWrittenAndAcknowledgedFirst)
{
    // The close comes right behind the data, before the receiver read it
    // (beyond several turns' worth in the last case): nothing that came
    // before the close is lost, every batch is acknowledged with the total,
    // and the count decides complete or not.
    const struct {
        const char *name;
        qint64 sent;
        qint64 offered;
        bool complete;
    } cases[] = {
        {"part.bin", 5000, 10000, false},
        {"whole.bin", 10000, 10000, true},
        {"turns.bin", 3 * frmDccFile::ReceiveTurn + 5, 4 * frmDccFile::ReceiveTurn, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        scripts->events.clear();
        const int before = int(files().size());
        ClosingSender bob;
        bob.data = pattern(c.sent, 37);
        const quint16 port = bob.listen();
        ASSERT_NE(port, 0);
        answer = {recv(QString::fromLatin1(c.name)), false};
        offerFile(QString::fromLatin1(c.name), c.offered, port);
        ASSERT_TRUE(waitFor([&] { return files().size() == before + 1; }, 3000));
        frmDccFile *w = files().last();
        ASSERT_TRUE(waitFor([&] { return !events("ONFILECLOSE").isEmpty(); }, 10000)) << w->Status().toStdString();
        EXPECT_EQ(events("ONFILECLOSE"), QStringList{QStringLiteral("ONFILECLOSE|INBOUND|bob|") +
                                                     (c.complete ? QStringLiteral("true") : QStringLiteral("false")) +
                                                     QStringLiteral("|2")});
        EXPECT_EQ(w->Status(), c.complete ? QStringLiteral("DCC File Receive Complete\r\nConnection Closed")
                                          : QStringLiteral("DCC File Receive Incomplete \r\nConnection Closed"));
        EXPECT_EQ(w->lngTotalReceived, c.sent);
        EXPECT_EQ(readFile(answer.FullPathname), bob.data);
        ASSERT_TRUE(bob.wait()) << "the sender did not end";
        const QList<quint32> acks = acksIn(bob.acks);
        ASSERT_FALSE(acks.isEmpty());
        EXPECT_EQ(acks.last(), quint32(c.sent));
        expectBoundedSteps(acks);
    }
}

TEST_F(DccFileTest, ASenderThatKeepsTheSocketFullNeverHoldsTheEventLoop)
{
    // A sender that writes as fast as the kernel takes it: the receiver
    // never waits inside a turn for more, the loop keeps turning, and every
    // byte lands in order, each acknowledgement a bounded step up to the
    // offered size.
    ClosingSender bob;
    bob.data = pattern(32 * 1024 * 1024, 41);
    const quint16 port = bob.listen();
    ASSERT_NE(port, 0);
    answer = {recv(QStringLiteral("fast.bin")), false};
    // A loop held by the transfer runs no timer until it ends: every byte
    // would show up between two ticks. One that keeps turning shows the
    // bytes arrive over many ticks, however busy the machine is.
    qint64 seen = 0, largestStep = 0;
    int ticksWithProgress = 0;
    // The ticks run from before the offer: on a busy machine much of the
    // file may arrive while the window is still being looked for.
    QPointer<frmDccFile> w;
    QTimer tick;
    tick.setInterval(2);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        if (!w)
            w = files().value(0);
        const qint64 now = w ? w->lngTotalReceived : 0;
        if (now > seen) {
            ++ticksWithProgress;
            largestStep = std::max(largestStep, now - seen);
            seen = now;
        }
    });
    tick.start();
    offerFile(QStringLiteral("fast.bin"), bob.data.size(), port);
    ASSERT_TRUE(waitFor([&] { return !w.isNull(); }, 3000));
    ASSERT_TRUE(waitFor([&] { return w->Status().startsWith(QLatin1String("DCC File Receive Complete")); }, 60000))
        << w->Status().toStdString() << " " << w->lngTotalReceived;
    tick.stop();
    EXPECT_GE(ticksWithProgress, 4) << "largest step between two ticks: " << largestStep << " bytes";
    EXPECT_LT(largestStep, bob.data.size() / 2) << ticksWithProgress << " ticks saw bytes arrive";
    EXPECT_EQ(readFile(answer.FullPathname), bob.data);
    ASSERT_TRUE(waitFor([&] { return w->Status() == QLatin1String("DCC File Receive Complete\r\nConnection Closed"); }, 5000))
        << w->Status().toStdString();
    ASSERT_TRUE(bob.wait()) << "the sender did not end";
    const QList<quint32> acks = acksIn(bob.acks);
    ASSERT_FALSE(acks.isEmpty());
    EXPECT_EQ(acks.last(), quint32(bob.data.size()));
    expectBoundedSteps(acks);
}

TEST(DccLowWater, NeverAboveWhatTheSenderSendsAheadNorTheRestOfTheFile)
{
    constexpr qint64 most = frmDccFile::ReceiveLowWater, least = frmDccFile::MinLowWater;
    const struct {
        qint64 ahead, left, mark;
    } cases[] = {
        {8 * most, 100 * most, most}, // a fast stream: the full mark
        {least + 1, 100 * most, least + 1}, // a sender that keeps little ahead
        {8 * most, most - 3, most - 3}, // the last bytes of the file
        {8 * most, least - 1, 1}, // too little to wait for: every arrival
        {least - 1, 100 * most, 1},
        {1024, 100 * most, 1}, // a sender of small blocks that waits for each
        {8 * most, 0, 1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(frmDccFile::LowWaterFor(c.ahead, c.left), c.mark) << c.ahead << " ahead, " << c.left << " left";
}

TEST_F(DccFileTest, SendersThatWaitForAcknowledgementsNeverStallTheReceive)
{
    // Each sender keeps its connection open until the last acknowledgement,
    // so no close wakes the receiver for the last bytes: they must be taken
    // and acknowledged on their own, whatever the socket's low-water mark
    // and however the blocks were split.
    constexpr qint64 K = 1024;
    const struct {
        const char *name;
        QList<qint64> blocks;
        bool pause;
    } cases[] = {
        // Waits for each block's acknowledgement; the last block is short.
        {"paced.bin", {256 * K, 256 * K, 256 * K, 256 * K, 256 * K, 1000}, true},
        // Blocks that shrink below what the sender sent ahead before.
        {"shrinking.bin", {900 * K, 900 * K, 100 * K, 70 * K, 100 * K, 7}, true},
        // All at once, the last bytes below any mark, then a wait for the end.
        {"stream.bin", {3 * 1024 * K + 1000}, false},
    };
    QDir().mkpath(recv());
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const int before = int(files().size());
        AckPacedSender bob;
        bob.blocks = c.blocks;
        bob.pause = c.pause;
        bob.data = pattern(std::accumulate(c.blocks.begin(), c.blocks.end(), qint64(0)), 59);
        const quint16 port = bob.listen();
        ASSERT_NE(port, 0);
        answer = {recv(QString::fromLatin1(c.name)), false};
        offerFile(QString::fromLatin1(c.name), bob.data.size(), port);
        ASSERT_TRUE(waitFor([&] { return files().size() == before + 1; }, 3000));
        frmDccFile *w = files().last();
        ASSERT_TRUE(waitFor([&] { return w->Status().startsWith(QLatin1String("DCC File Receive Complete")); }, 20000))
            << w->Status().toStdString() << " " << w->lngTotalReceived;
        // The sender closes only once it has the final acknowledgement.
        ASSERT_TRUE(waitFor([&] { return w->Status() == QLatin1String("DCC File Receive Complete\r\nConnection Closed"); }, 5000))
            << w->Status().toStdString();
        ASSERT_TRUE(bob.wait()) << "the sender did not end";
        EXPECT_EQ(readFile(answer.FullPathname), bob.data);
        const QList<quint32> acks = acksIn(bob.acks);
        ASSERT_FALSE(acks.isEmpty());
        EXPECT_EQ(acks.last(), quint32(bob.data.size()));
        expectBoundedSteps(acks);
        if (c.pause) {
            // Every block's end was acknowledged before the next one left.
            qint64 total = 0;
            for (const qint64 block : c.blocks)
                EXPECT_TRUE(acks.contains(quint32(total += block))) << total;
        }
    }
}

TEST_F(DccFileTest, AFailingWriteStopsTheReceiveWithWhatReachedTheFile)
{
    // The file may grow only so far (a full disk refuses the same way):
    // what reached it stays, nothing past it is acknowledged, and the
    // transfer stops with the system's reason.
    constexpr rlim_t cap = 3 * 1024 * 1024 + 100;
    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    ASSERT_TRUE(old.rlim_max == RLIM_INFINITY || old.rlim_max > cap);
    // The limit is refused with an error instead of the signal, and the
    // sender may write after the receiver closed.
    const auto oldXfsz = std::signal(SIGXFSZ, SIG_IGN);
    const auto oldPipe = std::signal(SIGPIPE, SIG_IGN);
    struct Restore {
        rlimit limit;
        void (*xfsz)(int);
        void (*pipe)(int);
        ~Restore()
        {
            ::setrlimit(RLIMIT_FSIZE, &limit);
            std::signal(SIGXFSZ, xfsz);
            std::signal(SIGPIPE, pipe);
        }
    } restore{old, oldXfsz, oldPipe};
    QDir().mkpath(recv());
    ClosingSender bob;
    bob.data = pattern(8 * 1024 * 1024, 43);
    const quint16 port = bob.listen();
    ASSERT_NE(port, 0);
    answer = {recv(QStringLiteral("capped.bin")), false};
    const rlimit capped{cap, old.rlim_max};
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &capped), 0);
    offerFile(QStringLiteral("capped.bin"), bob.data.size(), port);
    frmDccFile *w = waitFile();
    ASSERT_TRUE(w);
    ASSERT_TRUE(waitFor([&] { return w->Status().startsWith(QLatin1String("DCC File Receive Failed")); }, 10000))
        << w->Status().toStdString() << " " << w->lngTotalReceived;
    ::setrlimit(RLIMIT_FSIZE, &old);
    EXPECT_EQ(w->Status(), QStringLiteral("DCC File Receive Failed\r\n") + QString::fromLocal8Bit(strerror(EFBIG)));
    EXPECT_EQ(w->windowTitle(), "DCC File Receive - Failed");
    EXPECT_EQ(w->lngTotalReceived, qint64(cap));
    EXPECT_EQ(readFile(answer.FullPathname), bob.data.left(qint64(cap)));
    // The receiver closed: the sender's wait ends.
    ASSERT_TRUE(bob.wait()) << "the sender did not end";
    const QList<quint32> acks = acksIn(bob.acks);
    ASSERT_FALSE(acks.isEmpty());
    EXPECT_LE(acks.last(), quint32(cap));
    expectBoundedSteps(acks);
    // Nothing more is taken.
    spinEventLoop(50);
    EXPECT_EQ(w->lngTotalReceived, qint64(cap));
}

TEST_F(DccFileTest, ABurstFollowedByAPauseIsShownDuringThePause)
{
    // The bytes come at once with the connection, then nothing more: the
    // window shows them while it waits, not the state before they came.
    TestSender bob;
    bob.data = pattern(1000);
    answer = {recv(QStringLiteral("paused.bin")), false};
    offerFile(QStringLiteral("paused.bin"), 5000, bob.listen());
    frmDccFile *w = waitFile();
    ASSERT_TRUE(w);
    ASSERT_TRUE(waitFor([&] { return w->lngTotalReceived == 1000; }, 3000));
    EXPECT_TRUE(waitFor([&] { return w->Status() == QLatin1String("DCC File Receive\r\nIncoming packet : 1,000 bytes"); },
                        3000))
        << w->Status().toStdString();
    EXPECT_TRUE(waitFor([&] { return w->ProgressValue() > 0 && figure(w, "lblReceived") != QLatin1String("N/A"); },
                        3000))
        << figure(w, "lblReceived").toStdString();
    EXPECT_EQ(w->ConnectedState(), 2);
}

TEST_F(DccFileTest, AStalledPeerIsTimedOut)
{
    setDcc(QStringLiteral("DCCSendTimeout"), QStringLiteral("2"));
    TestSender bob;
    bob.data = pattern(1000);
    bob.hold = true;
    answer = {recv(QStringLiteral("slow.bin")), false};
    offerFile(QStringLiteral("slow.bin"), 5000, bob.listen());
    frmDccFile *w = waitFile();
    ASSERT_TRUE(w);
    ASSERT_TRUE(waitFor([&] { return bob.connected(); }, 3000));
    bob.sendAll();
    ASSERT_TRUE(waitFor([&] { return w->lngTotalReceived == 1000; }, 3000));
    ASSERT_TRUE(waitFor([&] { return !events("ONFILECLOSE").isEmpty(); }, 5000));
    EXPECT_EQ(consoleHas(QStringLiteral("* DCC Transfer stalled - nothing from bob for 2 seconds")), 1)
        << consoleText().toStdString();
    EXPECT_EQ(events("ONFILECLOSE"), QStringList{QStringLiteral("ONFILECLOSE|INBOUND|bob|false|2")});
    EXPECT_TRUE(waitFor([&] { return !bob.connected(); }, 3000));
}

TEST_F(DccFileTest, TheTimeOutLimitComesFromItsSetting)
{
    const struct {
        const char *value;
        int limit;
    } cases[] = {{"30", 30}, {"0", 0}, {"-5", 120}, {"abc", 120}, {"", 120}};
    for (const auto &c : cases) {
        setDcc(QStringLiteral("DCCSendTimeout"), QString::fromLatin1(c.value));
        frmDccFile w;
        EXPECT_EQ(w.TimeOutLimit(), c.limit) << c.value;
    }
}

} // namespace dccfile
