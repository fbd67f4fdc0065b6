// The guarded reader: what it refuses, that it never blocks, and that a
// refusal is reported once per file as it stands.
#include <QElapsedTimer>
#include <QFile>
#include <QDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/GuardedFile.h"
#include "support/TempProgramFolder.h"
#include "support/TimeBound.h"

namespace {
struct GuardedReports {
    QStringList lines;
    std::function<void(const QString &)> previous;
    GuardedReports()
    {
        previous = GuardedFile::setReporter([this](const QString &l) { lines << l; });
    }
    ~GuardedReports() { GuardedFile::setReporter(previous); }
};

constexpr qint64 TestCap = 64 * 1024;
} // namespace

TEST(GuardedFile, RefusesWhatIsNoRegularFileOrBeyondTheCapWithoutBlocking)
{
    TempProgramFolder dir;
    dir.write(QStringLiteral("ok.txt"), "a\nb\n");
    dir.write(QStringLiteral("empty.txt"), QByteArray());
    dir.write(QStringLiteral("full.txt"), QByteArray(TestCap, 'x'));
    dir.write(QStringLiteral("over.txt"), QByteArray(TestCap + 1, 'x'));
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), dir.file(QStringLiteral("zero.txt"))));
    ASSERT_TRUE(QFile::link(dir.file(QStringLiteral("ok.txt")), dir.file(QStringLiteral("link.txt"))));
    ASSERT_EQ(::mkfifo(QFile::encodeName(dir.file(QStringLiteral("fifo.txt"))).constData(), 0600), 0);
    ASSERT_TRUE(QDir().mkdir(dir.file(QStringLiteral("folder.txt"))));
    {
        // Sparse: 100 MB that cost nothing to make.
        QFile f(dir.file(QStringLiteral("huge.txt")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_TRUE(f.resize(100LL * 1024 * 1024));
    }

    const struct {
        const char *name;
        GuardedFile::Status status;
        QByteArray bytes;
        const char *why;
    } cases[] = {
        {"ok.txt", GuardedFile::Status::Ok, "a\nb\n", nullptr},
        {"link.txt", GuardedFile::Status::Ok, "a\nb\n", nullptr},
        {"empty.txt", GuardedFile::Status::Ok, "", nullptr},
        {"full.txt", GuardedFile::Status::Ok, QByteArray(TestCap, 'x'), nullptr},
        {"over.txt", GuardedFile::Status::Refused, {}, "is larger than its cap of 64 KB"},
        {"huge.txt", GuardedFile::Status::Refused, {}, "is larger than its cap of 64 KB"},
        {"zero.txt", GuardedFile::Status::Refused, {}, "is not a regular file"},
        {"fifo.txt", GuardedFile::Status::Refused, {}, "is not a regular file"},
        {"folder.txt", GuardedFile::Status::Refused, {}, "is not a regular file"},
        {"missing.txt", GuardedFile::Status::Missing, {}, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.file(QLatin1String(c.name));
        GuardedReports reports;
        QElapsedTimer clock;
        clock.start();
        const GuardedFile::Result r = GuardedFile::readReported(path, TestCap);
        EXPECT_TRUE(TookLessThan("a guarded read", clock.elapsed(), 1, 1000));
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.bytes, c.bytes);
        // The tail reader guards alike and gives the file's last bytes.
        const GuardedFile::Result tail = GuardedFile::readTail(path, TestCap, 3);
        EXPECT_EQ(tail.status, c.status);
        EXPECT_EQ(tail.bytes, c.bytes.right(3));
        const bool regular = c.status == GuardedFile::Status::Ok || (c.why && QByteArray(c.why).startsWith("is larger"));
        EXPECT_EQ(GuardedFile::isRegularFile(path), regular);
        if (c.why) {
            // One line naming the file and why; the same file again is not
            // reported again.
            ASSERT_EQ(reports.lines.size(), 1);
            EXPECT_TRUE(reports.lines.first().contains(path));
            EXPECT_TRUE(reports.lines.first().contains(QLatin1String(c.why))) << reports.lines.first().toStdString();
            EXPECT_EQ(GuardedFile::readReported(path, TestCap).status, GuardedFile::Status::Refused);
            EXPECT_EQ(reports.lines.size(), 1);
        } else {
            EXPECT_TRUE(reports.lines.isEmpty());
        }
    }
}

TEST(GuardedFile, AFileRefusedAgainAfterAChangeIsReportedAgain)
{
    TempProgramFolder dir;
    const QString path = dir.file(QStringLiteral("grow.txt"));
    dir.write(QStringLiteral("grow.txt"), QByteArray(TestCap + 1, 'x'));
    GuardedReports reports;
    EXPECT_EQ(GuardedFile::readReported(path, TestCap).status, GuardedFile::Status::Refused);
    dir.write(QStringLiteral("grow.txt"), "small");
    EXPECT_EQ(GuardedFile::readReported(path, TestCap).bytes, QByteArray("small"));
    dir.write(QStringLiteral("grow.txt"), QByteArray(TestCap + 2, 'y'));
    EXPECT_EQ(GuardedFile::readReported(path, TestCap).status, GuardedFile::Status::Refused);
    EXPECT_EQ(reports.lines.size(), 2);
}

// A tail ends where it is asked to (the part of a log written before a
// window's own lines) and says where in the file it starts.
TEST(GuardedFile, TailEndsWhereAskedAndTellsItsOffset)
{
    TempProgramFolder dir;
    const QString path = dir.file(QStringLiteral("log.txt"));
    dir.write(QStringLiteral("log.txt"), "0123456789");
    const struct {
        qint64 tail;
        qint64 endAt;
        QByteArray bytes;
        qint64 offset;
    } cases[] = {
        {4, -1, "6789", 6}, {4, 5, "1234", 1}, {40, 5, "01234", 0}, {4, 99, "6789", 6}, {0, -1, "", 10}, {4, 0, "", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.tail);
        SCOPED_TRACE(c.endAt);
        const GuardedFile::Result r = GuardedFile::readTail(path, TestCap, c.tail, c.endAt);
        ASSERT_TRUE(r.ok());
        EXPECT_EQ(r.bytes, c.bytes);
        EXPECT_EQ(r.offset, c.offset);
        EXPECT_EQ(r.size, 10);
    }
}
