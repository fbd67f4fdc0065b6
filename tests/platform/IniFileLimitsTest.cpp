// Settings paths that are no regular file, or too large, are refused in one
// line and never replaced.
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/IniFile.h"
#include "support/TempProgramFolder.h"
#include "support/TimeBound.h"

namespace {
// Collects problem lines for as long as it lives. The reporter is global and its lambda holds
// this, so the object must stay where it was built, and nested ones must end in reverse order for
// the right reporter to come back.
struct Reports {
    QStringList lines;
    std::function<void(const QString &)> previous;
    Reports()
    {
        previous = IniFile::setProblemReporter([this](const QString &l) { lines << l; });
    }
    ~Reports() { IniFile::setProblemReporter(previous); }
};
} // namespace

TEST(IniFileLimits, DevicesFifosAndHugeFilesAreRefused)
{
    TempProgramFolder dir;
    const QString zero = dir.file(QStringLiteral("zero.ini"));
    // Reading /dev/zero never reaches an end, so the refusal cannot wait for the whole content.
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), zero));
    const QString fifo = dir.file(QStringLiteral("fifo.ini"));
    // The FIFO has no writer: a plain blocking open for reading would hang here for good.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString huge = dir.file(QStringLiteral("huge.ini"));
    {
        // The file starts with a valid k=v, so reading just its beginning would return "v" below
        // instead of the default "d". Its size is one byte past the cap.
        QFile f(huge);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[S]\nk=v\n");
        ASSERT_TRUE(f.resize(IniFile::MaxFileSize + 1)); // sparse: cheap to make
    }
    for (const QString &path : {zero, fifo, huge}) {
        // A fresh collector for each path starts the count at zero; the five calls below must
        // together give a single line, not one each.
        Reports reports;
        IniFile::clearCache();
        QElapsedTimer clock;
        clock.start();
        EXPECT_EQ(IniFile::read(path, QStringLiteral("S"), QStringLiteral("k"), QStringLiteral("d")), QStringLiteral("d"));
        EXPECT_TRUE(IniFile::sectionNames(path).isEmpty());
        EXPECT_FALSE(IniFile::write(path, QStringLiteral("S"), QStringLiteral("k"), QStringLiteral("x")));
        EXPECT_FALSE(IniFile::writeSection(path, QStringLiteral("S"), QStringList{QStringLiteral("a=1")}));
        EXPECT_FALSE(IniFile::replaceSectionAtEnd(path, QStringLiteral("S"), QStringList{QStringLiteral("a=1")}));
        // A FIFO or a huge file read whole would take far longer.
        EXPECT_TRUE(TookLessThan("refusing an odd file", clock.elapsed(), 1, 2000))
            << path.toStdString();
        ASSERT_EQ(reports.lines.size(), 1) << path.toStdString();
        EXPECT_TRUE(reports.lines.first().contains(path));
        EXPECT_TRUE(reports.lines.first().contains(QStringLiteral("left untouched")));
    }
    // Left as they were.
    EXPECT_EQ(QFileInfo(zero).symLinkTarget(), QStringLiteral("/dev/zero"));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(fifo).constData(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_EQ(QFileInfo(huge).size(), IniFile::MaxFileSize + 1);

    // Back within the limit, the file reads again.
    {
        QFile f(huge);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        // Eight bytes are exactly "[S]\nk=v\n". The cache is not cleared here on purpose: the
        // earlier refusal must not stick once the file has shrunk.
        ASSERT_TRUE(f.resize(8));
    }
    EXPECT_EQ(IniFile::read(huge, QStringLiteral("S"), QStringLiteral("k"), QStringLiteral("d")), QStringLiteral("v"));
}

TEST(IniFileLimits, SmallFilesCostLittleToRead)
{
    // The limit is a bound, not a buffer: reading a small file must not
    // reserve the whole cap each time.
    TempProgramFolder dir;
    dir.write(QStringLiteral("s.ini"), "[S]\nk=v\n");
    const QString p = dir.file(QStringLiteral("s.ini"));
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < 50; ++i) {
        // Without this, later rounds could be answered from memory and the timing would say
        // nothing about reading the file.
        IniFile::clearCache();
        ASSERT_EQ(IniFile::read(p, QStringLiteral("S"), QStringLiteral("k"), QString()), QStringLiteral("v"));
    }
    EXPECT_TRUE(TookLessThan("50 reads of a small file", clock.elapsed(), 2, 2000));
}

TEST(IniFileLimits, AWriteThatWouldGrowAFilePastTheCapIsRefused)
{
    TempProgramFolder dir;
    const QString p = dir.file(QStringLiteral("full.ini"));
    QByteArray text = "[S]\nk=v\n";
    // The total is 8 + (cap - 8 - 16) + 1, which is cap - 15, so 15 bytes are left.
    text += QByteArray(IniFile::MaxFileSize - text.size() - 16, 'x') + '\n';
    dir.write(QStringLiteral("full.ini"), text);
    IniFile::clearCache();
    Reports reports;
    // Changing v to w keeps the length, so it fits. The line "long=" with 64 letters needs 69
    // bytes and a line end, far more than the 15 left.
    EXPECT_TRUE(IniFile::write(p, QStringLiteral("S"), QStringLiteral("k"), QStringLiteral("w")));
    EXPECT_FALSE(IniFile::write(p, QStringLiteral("S"), QStringLiteral("long"), QString(64, QLatin1Char('y'))));
    ASSERT_EQ(reports.lines.size(), 1);
    EXPECT_TRUE(reports.lines.first().contains(QLatin1String("beyond its cap")));
    // The refused write must not undo the accepted one before it.
    EXPECT_EQ(IniFile::read(p, QStringLiteral("S"), QStringLiteral("k"), QString()), QStringLiteral("w"));
    EXPECT_LE(QFileInfo(p).size(), IniFile::MaxFileSize);
}
