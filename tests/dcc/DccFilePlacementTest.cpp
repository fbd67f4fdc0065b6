// Where a received file may land: peer file names stay in the receive
// folder, the type rules apply, and a target that is a link or no folder
// fails without touching anything.
#include "dcc/DccFileTransferSupport.h"

namespace dccfile {

// Sends offers from a simulated peer and checks what the receiver asks, prints, opens and writes.
// An offer may be refused with a console line, put to the accept question, or opened as a file
// window that can still fail on its target path. The tests set answer before offering, since the
// question is answered from it, and an empty answer declines. Recorded questions and console lines
// pile up, so they are cleared wherever a count must belong to one offer.
TEST_F(DccFileTest, PeerFileNamesNeverLeaveTheReceiveFolder)
{
    TestSender bob;
    const quint16 port = bob.listen();
    // Only the part after the last slash or backslash survives, and a leading dot becomes an
    // underscore: "../../.bashrc" gives "_bashrc". Names with nothing usable left, or a reserved
    // Windows device name such as CON, are refused.
    const struct {
        const char *offered;
        const char *proposed; // nullptr: refused without asking
    } cases[] = {
        {"../../.bashrc", "_bashrc"},
        {"/etc/passwd", "passwd"},
        {"..\\..\\boot.ini", "boot.ini"},
        {"..", nullptr},
        {"CON", nullptr},
    };
    answer = {};
    for (const auto &c : cases) {
        asked.clear();
        console.lines.clear();
        offerFile(QString::fromUtf8(c.offered), 100, port);
        if (c.proposed) {
            ASSERT_TRUE(waitFor([&] { return !asked.isEmpty(); }, 3000)) << c.offered;
            EXPECT_EQ(asked[0].file, QString::fromUtf8(c.proposed));
        } else {
            ASSERT_TRUE(waitFor([&] { return consoleHas(QStringLiteral("* DCC - Refusing the file name")) == 1; }, 3000))
                << c.offered;
            // Checked after the refusal line has appeared, so the offer has been dealt with by
            // then.
            EXPECT_TRUE(asked.isEmpty());
        }
    }
    EXPECT_TRUE(files().isEmpty());

    // Automatic acceptance never connects to loopback without asking, and
    // the question carries the cleaned name.
    setDcc(QStringLiteral("AutoAcceptDCCSend"), QStringLiteral("1"));
    answer = {};
    asked.clear();
    console.lines.clear();
    offerFile(QStringLiteral("../../.bashrc"), 100, port);
    ASSERT_TRUE(waitFor([&] { return !asked.isEmpty(); }, 3000));
    EXPECT_EQ(asked[0].file, "_bashrc");
    EXPECT_EQ(consoleHas(QStringLiteral(": asking first")), 1) << consoleText().toStdString();
    EXPECT_TRUE(files().isEmpty());
}

TEST_F(DccFileTest, TypeRulesEmptyFilesAndIgnoreAll)
{
    TestSender bob;
    const quint16 port = bob.listen();
    // The space after the comma must not matter, and the type is printed in capitals: "run.com" is
    // reported as [COM].
    setDcc(QStringLiteral("DCCIgnoreFileType"), QStringLiteral("exe, com"));
    offerFile(QStringLiteral("run.com"), 100, port);
    offerFile(QStringLiteral("empty.txt"), 0, port);
    // Each offer's own line: other lines may come between them.
    EXPECT_TRUE(waitFor(
        [&] {
            return consoleHas(QStringLiteral("* DCC - Ignoring File type [COM] for file (run.com)")) > 0 &&
                consoleHas(QStringLiteral("* DCC - Ignoring 0 Byte File (empty.txt)")) > 0;
        },
        30000));
    // The wait accepts one or more lines; these checks then make sure that each was printed
    // exactly once.
    EXPECT_EQ(consoleHas(QStringLiteral("* DCC - Ignoring File type [COM] for file (run.com)")), 1) << consoleText().toStdString();
    EXPECT_EQ(consoleHas(QStringLiteral("* DCC - Ignoring 0 Byte File (empty.txt)")), 1) << consoleText().toStdString();
    setDcc(QStringLiteral("IgnoreDCCFile"), QStringLiteral("1"));
    offerFile(QStringLiteral("a.txt"), 100, port);
    ASSERT_TRUE(waitFor([&] { return consoleHas(QStringLiteral("* DCC File Receive Ignored (a.txt) from bob")) == 1; }, 3000));
    // asked is not cleared in this test, so this also covers the two offers ignored earlier.
    EXPECT_TRUE(asked.isEmpty());
    // A declined question says so.
    setDcc(QStringLiteral("IgnoreDCCFile"), QStringLiteral("0"));
    answer = {};
    offerFile(QStringLiteral("b.txt"), 100, port);
    ASSERT_TRUE(waitFor([&] { return consoleHas(QStringLiteral("* DCC Send Rejected - b.txt - from bob")) == 1; }, 3000));
    EXPECT_TRUE(files().isEmpty());
}

TEST_F(DccFileTest, ATargetThatIsALinkOrNoFolderFailsWithoutTouchingAnything)
{
    // The folder must exist before a link can be made in it.
    QDir().mkpath(recv());
    const QString outside = folder.path() + QStringLiteral("victim.txt");
    writeBytes(outside, "keep me");
    // The link sits inside the receive folder but points to a file outside it, so writing through
    // it would change victim.txt.
    ASSERT_TRUE(QFile::link(outside, recv(QStringLiteral("link.txt"))));
    TestSender bob;
    bob.data = pattern(100);
    answer = {recv(QStringLiteral("link.txt")), false};
    offerFile(QStringLiteral("link.txt"), 100, bob.listen());
    frmDccFile *w = waitFile();
    ASSERT_TRUE(w);
    // Only the start is compared, as a reason may follow on the next line.
    ASSERT_TRUE(waitFor([&] { return w->Status().startsWith(QLatin1String("DCC File Receive Failed")); }, 3000));
    EXPECT_EQ(w->windowTitle(), "DCC File Receive - Failed");
    EXPECT_EQ(readFile(outside), "keep me");
    EXPECT_EQ(consoleHas(QStringLiteral("* DCC File Error - Path not Accessible for ")), 1) << consoleText().toStdString();

    // A folder part that is a file: the path cannot be made.
    writeBytes(recv(QStringLiteral("plain")), "x");
    TestSender carol;
    carol.data = pattern(100);
    answer = {recv(QStringLiteral("plain/inner.txt")), false};
    offerFile(QStringLiteral("inner.txt"), 100, carol.listen());
    // A window opens even though its target cannot be made. The first failed window is still
    // listed, so this one is at index 1.
    ASSERT_TRUE(waitFor([&] { return files().size() == 2; }, 3000));
    frmDccFile *w2 = files()[1];
    ASSERT_TRUE(waitFor([&] { return w2->Status().startsWith(QLatin1String("DCC File Receive Failed")); }, 3000));
}

} // namespace dccfile
