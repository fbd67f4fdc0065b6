// The pieces of DCC file transfers that need no socket: the file-name rule,
// the acknowledgement stream, the DCC Server's request lines, the type and
// existing-file rules.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "dcc/DccFileProtocol.h"
#include "handlers/DccOfferRules.h"

namespace {

TEST(DccFileNames, PeerNamesStayPlainNamesOrAreRefused)
{
    // Only the part behind the last slash or backslash counts: ../../.bashrc leaves .bashrc, whose
    // leading dot becomes an underscore, while dir/ leaves nothing and is refused. Device names
    // are refused in either case and with an extension (nul.txt), but only as the whole stem, so
    // COMA.txt and console.txt pass. The literal a\x01 is split from b because b would be read as
    // another hex digit.
    const struct {
        const char *offered;
        const char *expected; // nullptr: refused
    } cases[] = {
        {"report.txt", "report.txt"},
        {"../../.bashrc", "_bashrc"},
        {"/etc/passwd", "passwd"},
        {"..\\..\\windows\\evil.exe", "evil.exe"},
        {"C:\\Users\\x\\a b.zip", "a b.zip"},
        {"\"quoted name.txt\"", "quoted name.txt"},
        {"-rf", "_rf"},
        {".hidden", "_hidden"},
        {"  padded.txt  ", "padded.txt"},
        {"dir/", nullptr},
        {"..", nullptr},
        {".", nullptr},
        {"", nullptr},
        {"a\x01" "b", nullptr},
        {"line\nbreak", nullptr},
        {"tab\there", nullptr},
        {"CON", nullptr},
        {"nul.txt", nullptr},
        {"com1.log", nullptr},
        {"LPT9", nullptr},
        {"COMA.txt", "COMA.txt"},
        {"console.txt", "console.txt"},
    };
    for (const auto &c : cases) {
        const std::optional<QString> got = SafeReceivedName(QString::fromUtf8(c.offered));
        if (!c.expected)
            EXPECT_FALSE(got.has_value()) << c.offered << " -> " << got.value_or(QString()).toStdString();
        else
            EXPECT_EQ(got.value_or(QStringLiteral("<refused>")), QString::fromUtf8(c.expected)) << c.offered;
    }
    EXPECT_FALSE(SafeReceivedName(QString(300, QLatin1Char('a'))).has_value());
    // A right-to-left override hides the real extension.
    EXPECT_FALSE(SafeReceivedName(QStringLiteral("pic") + QChar(0x202E) + QStringLiteral("gpj.exe")).has_value());
}

TEST(DccFileNames, TheTargetStaysInsideTheFolderAndNeverReplacesAFile)
{
    QTemporaryDir dir;
    const QString folder = dir.path() + QStringLiteral("/recv");
    ASSERT_TRUE(MakeReceiveFolder(folder));
    // In Qt's permission flags 0x0077 covers group and others, so this demands that neither has
    // any access to the folder.
    EXPECT_EQ(QFileInfo(folder).permissions() & 0x0077, QFileDevice::Permissions());
    EXPECT_EQ(PathInsideFolder(folder, QStringLiteral("a.txt")), QFileInfo(folder).canonicalFilePath() + "/a.txt");
    EXPECT_TRUE(PathInsideFolder(folder, QStringLiteral("..")).isEmpty());
    EXPECT_TRUE(PathInsideFolder(folder, QStringLiteral("../x")).isEmpty());
    EXPECT_TRUE(PathInsideFolder(dir.path() + QStringLiteral("/missing"), QStringLiteral("a.txt")).isEmpty());
    // A folder reached through a link is taken where it really is.
    ASSERT_TRUE(QFile::link(folder, dir.path() + QStringLiteral("/link")));
    EXPECT_EQ(PathInsideFolder(dir.path() + QStringLiteral("/link/"), QStringLiteral("b.bin")),
              QFileInfo(folder).canonicalFilePath() + "/b.bin");

    const QString taken = folder + QStringLiteral("/song.mp3");
    QFile(taken).open(QIODevice::WriteOnly);
    QFile(folder + QStringLiteral("/song (1).mp3")).open(QIODevice::WriteOnly);
    EXPECT_EQ(NextFreeName(taken), folder + QStringLiteral("/song (2).mp3"));
    // noext was never created and still becomes noext (1): the given name itself is not tried,
    // only numbered ones, so a caller has to find out first whether it is taken.
    EXPECT_EQ(NextFreeName(folder + QStringLiteral("/noext")), folder + QStringLiteral("/noext (1)"));
    // A dangling link counts as taken.
    ASSERT_TRUE(QFile::link(dir.path() + QStringLiteral("/nowhere"), folder + QStringLiteral("/x (1).txt")));
    EXPECT_EQ(NextFreeName(folder + QStringLiteral("/x.txt")), folder + QStringLiteral("/x (2).txt"));
}

TEST(DccAcks, SplitAndMergedAcknowledgementsAreReadInFourByteUnits)
{
    // The reader keeps an unfinished unit between calls, so the calls on r build on each other. 00
    // 00 and 04 00 make 1024, high byte first; the nine bytes give 2048 and 0xffffffff and leave
    // one 00, which the last three complete to 1. Lengths are passed because the data contains
    // zero bytes.
    DccAckReader r;
    EXPECT_TRUE(r.Feed(QByteArray("\x00\x00", 2)).isEmpty());
    EXPECT_EQ(r.Feed(QByteArray("\x04\x00", 2)), QList<quint32>{1024});
    EXPECT_EQ(r.Feed(QByteArray("\x00\x00\x08\x00\xff\xff\xff\xff\x00", 9)), (QList<quint32>{2048, 0xffffffffu}));
    EXPECT_EQ(r.Feed(QByteArray("\x00\x00\x01", 3)), QList<quint32>{1});
}

TEST(DccAcks, PositionsPastFourGibibytesWrapAndAreWidenedAgain)
{
    const qint64 G4 = qint64(1) << 32;
    // Each expected position is the highest one not above sent whose low 32 bits equal the
    // acknowledgement. For 0xfffffff0 with G4 + 10 sent, G4 + 0xfffffff0 would be more than was
    // sent, so 4 GiB come off, which gives G4 - 16.
    const struct {
        quint32 ack;
        qint64 sent;
        qint64 position;
    } cases[] = {
        {1024, 4096, 1024},
        {0, 0, 0},
        {0xffffffffu, G4 - 1, G4 - 1},
        {0, G4, G4},
        {100, G4 + 5000, G4 + 100},
        // Sent just past the wrap, the acknowledgement still before it.
        {0xfffffff0u, G4 + 10, G4 - 16},
        {5, 3 * G4 + 10, 3 * G4 + 5},
    };
    for (const auto &c : cases)
        EXPECT_EQ(AckPosition(c.ack, c.sent), c.position) << c.ack << " " << c.sent;
}

TEST(DccServerRequests, RequestLinesAreReadWholeBeforeAnythingElse)
{
    const auto chat = ParseDccServerRequest("100 Bob\r\n");
    ASSERT_TRUE(chat);
    EXPECT_EQ(chat->code, 100);
    EXPECT_EQ(chat->nick, "Bob");
    const auto file = ParseDccServerRequest("120 bob 2048 my file.txt");
    ASSERT_TRUE(file);
    EXPECT_EQ(file->code, 120);
    EXPECT_EQ(file->nick, "bob");
    EXPECT_EQ(file->size, 2048);
    EXPECT_EQ(file->fileName, "my file.txt");
    const auto big = ParseDccServerRequest("120 bob 5000000000 big.iso");
    ASSERT_TRUE(big);
    EXPECT_EQ(big->size, 5000000000LL);
    // A size that is no number or is negative does not make the line unreadable: the request comes
    // back with size -1, so a caller has to check the size separately.
    EXPECT_EQ(ParseDccServerRequest("120 bob xyz a")->size, -1);
    EXPECT_EQ(ParseDccServerRequest("120 bob -5 a")->size, -1);
    EXPECT_FALSE(ParseDccServerRequest("hello"));
    EXPECT_FALSE(ParseDccServerRequest("abc def"));
    EXPECT_EQ(ParseDccServerRequest("130 x")->code, 130);

    DccRequestBuffer b;
    // The line is cut inside the number 2048 and again between \r and \n. It is complete only with
    // the \n, and what follows stays in Rest() so that data sent along with the request is not
    // lost.
    EXPECT_EQ(b.Feed("120 bob 20"), DccRequestBuffer::State::Waiting);
    EXPECT_EQ(b.Feed("48 a.txt\r"), DccRequestBuffer::State::Waiting);
    EXPECT_EQ(b.Feed("\nDATA"), DccRequestBuffer::State::Complete);
    EXPECT_EQ(b.Line(), "120 bob 2048 a.txt");
    EXPECT_EQ(b.Rest(), "DATA");

    DccRequestBuffer endless;
    EXPECT_EQ(endless.Feed(QByteArray(DccRequestBuffer::MaxLine + 1, 'x')), DccRequestBuffer::State::TooLong);
}

TEST(DccOfferRules, TypeRulePiecesAreTrimmed)
{
    // All refuses what is listed and AllExcept what is not, so with an empty list txt passes the
    // first and is refused by the second. Extensions match in either case, the mode does not: all
    // refuses nothing here, even com.
    const struct {
        const char *ext, *list, *mode;
        bool refused;
    } cases[] = {
        {"com", "exe, com", "All", true},     {"COM", "exe,com", "All", true},  {"txt", "exe, com", "All", false},
        {"txt", "", "All", false},            {"txt", "", "AllExcept", true},   {"jpg", "jpg ,png", "AllExcept", false},
        {"exe", "jpg, png", "AllExcept", true}, {"com", "exe, com", "all", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(DccTypeRefused(QString::fromLatin1(c.ext), QString::fromLatin1(c.list), QString::fromLatin1(c.mode)),
                  c.refused)
            << c.ext << " [" << c.list << "] " << c.mode;
}

TEST(DccOfferRules, AnExistingFileIsNeverReplacedSilently)
{
    // A local length of -1 or 0 is Fresh even under policy 3. Policy 1 resumes only a shorter
    // copy: 50 of 100 resumes, 100 is SameSize, 150 gets a new name. The out-of-range policy 9
    // acts like 0 and picks a new name.
    const struct {
        qint64 local, offered;
        int policy;
        DccExisting expected;
    } cases[] = {
        {-1, 100, 0, DccExisting::Fresh},     {0, 100, 3, DccExisting::Fresh},
        {50, 100, 0, DccExisting::NewName},   {50, 100, 9, DccExisting::NewName},
        {50, 100, 1, DccExisting::Resume},    {100, 100, 1, DccExisting::SameSize},
        {150, 100, 1, DccExisting::NewName},  {50, 100, 2, DccExisting::Ask},
        {50, 100, 3, DccExisting::Cancel},
    };
    for (const auto &c : cases)
        EXPECT_EQ(DccExistingRule(c.local, c.offered, c.policy), c.expected)
            << c.local << "/" << c.offered << " policy " << c.policy;
}

} // namespace
