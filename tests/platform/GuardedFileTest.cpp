// The guarded reader: what it refuses, that it never blocks, and that a
// refusal is reported once per file as it stands.
#include <QElapsedTimer>
#include <QFile>
#include <QDir>
#include <QFileInfo>
#include <QScopeGuard>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <future>
#include <unistd.h>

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

namespace {

// Opens for writing on a thread of its own: a writer that blocks on a FIFO
// fails the test at the deadline instead of hanging it (a reader opened then
// lets the stuck open go).
GuardedFile::WriteResult openWithin(const QString &path, const GuardedFile::WriteOptions &options, QFile &file)
{
    auto opening = std::async(std::launch::async, [&] { return GuardedFile::openForWriting(file, path, options); });
    if (opening.wait_for(std::chrono::seconds(20)) == std::future_status::ready)
        return opening.get();
    ADD_FAILURE() << "opening " << path.toStdString() << " for writing blocked";
    const int reader = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK);
    GuardedFile::WriteResult w = opening.get();
    if (reader >= 0)
        ::close(reader);
    return w;
}

} // namespace

// What the writer refuses: anything at the path that is no regular file, a
// link to one, and with noLinks any link. Nothing blocks, nothing reaches the
// refused file, and each refusal is named once.
TEST(GuardedFile, WritesOnlyRegularFilesWithoutBlocking)
{
    TempProgramFolder dir;
    dir.write(QStringLiteral("target.txt"), "old\n");
    const auto fifo = [&](const char *name) {
        EXPECT_EQ(::mkfifo(QFile::encodeName(dir.file(QLatin1String(name))).constData(), 0600), 0);
    };
    fifo("fifo.txt");
    fifo("read-fifo.txt");
    fifo("far-fifo");
    fifo("fifo-nolinks.txt");
    ASSERT_TRUE(QDir().mkdir(dir.file(QStringLiteral("folder.txt"))));
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), dir.file(QStringLiteral("zero.txt"))));
    ASSERT_TRUE(QFile::link(dir.file(QStringLiteral("far-fifo")), dir.file(QStringLiteral("fifo-link.txt"))));
    ASSERT_TRUE(QFile::link(dir.file(QStringLiteral("target.txt")), dir.file(QStringLiteral("link.txt"))));
    // A unix socket bound at the path.
    const QString socketPath = dir.file(QStringLiteral("socket.txt"));
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(sock, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const QByteArray sockNative = QFile::encodeName(socketPath);
    ASSERT_LT(size_t(sockNative.size()), sizeof addr.sun_path);
    std::memcpy(addr.sun_path, sockNative.constData(), size_t(sockNative.size()));
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
    // A FIFO that has a reader opens for writing: what was opened is checked.
    const int reader = ::open(QFile::encodeName(dir.file(QStringLiteral("read-fifo.txt"))).constData(),
                              O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);

    const struct {
        const char *name;
        bool noLinks;
        const char *why; // null: written
    } cases[] = {
        {"target.txt", false, nullptr},      {"new.txt", false, nullptr},
        {"link.txt", false, nullptr},        {"link.txt", true, "is a link"},
        {"fifo.txt", false, "is not a regular file"}, {"read-fifo.txt", false, "is not a regular file"},
        {"fifo-link.txt", false, "is not a regular file"}, {"zero.txt", false, "is not a regular file"},
        {"folder.txt", false, "is not a regular file"}, {"socket.txt", false, "is not a regular file"},
        {"fifo-nolinks.txt", true, "is not a regular file"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        SCOPED_TRACE(c.noLinks);
        const QString path = dir.file(QLatin1String(c.name));
        GuardedReports reports;
        GuardedFile::WriteOptions options;
        options.noLinks = c.noLinks;
        QFile file;
        const GuardedFile::WriteResult w = openWithin(path, options, file);
        if (!c.why) {
            ASSERT_TRUE(w.ok) << w.problem.toStdString();
            EXPECT_EQ(file.write("line\n"), 5);
            file.close();
            EXPECT_TRUE(reports.lines.isEmpty());
            continue;
        }
        EXPECT_FALSE(w.ok);
        EXPECT_TRUE(w.refused);
        EXPECT_FALSE(file.isOpen());
        ASSERT_EQ(reports.lines.size(), 1);
        EXPECT_TRUE(reports.lines.first().contains(path));
        EXPECT_TRUE(reports.lines.first().contains(QLatin1String(c.why))) << reports.lines.first().toStdString();
        EXPECT_EQ(reports.lines.first(), w.problem);
        // Refused again as it stands: not named again.
        QFile again;
        EXPECT_TRUE(openWithin(path, options, again).refused);
        EXPECT_EQ(reports.lines.size(), 1);
    }
    // The regular file got both lines (once itself, once through its link);
    // the FIFO's reader got nothing.
    EXPECT_EQ(dir.read(QStringLiteral("target.txt")), QByteArray("old\nline\nline\n"));
    EXPECT_EQ(dir.read(QStringLiteral("new.txt")), QByteArray("line\n"));
    char byte = 0;
    EXPECT_LE(::read(reader, &byte, 1), 0);
    ::close(reader);
    ::close(sock);
}

// The modes: append keeps what is there, replace empties it, new leaves an
// existing file alone; a created file is owner-only and says it was created.
TEST(GuardedFile, WriteModesAndCreatedFiles)
{
    TempProgramFolder dir;
    const QString path = dir.file(QStringLiteral("f.txt"));
    const auto writeWith = [&](GuardedFile::WriteMode mode, const QByteArray &bytes) {
        GuardedFile::WriteOptions options;
        options.mode = mode;
        QFile file;
        const GuardedFile::WriteResult w = GuardedFile::openForWriting(file, path, options);
        if (w)
            file.write(bytes);
        return w;
    };
    GuardedFile::WriteResult w = writeWith(GuardedFile::WriteMode::Append, "a");
    ASSERT_TRUE(w.ok);
    EXPECT_TRUE(w.created);
    EXPECT_EQ(QFile::permissions(path) & 0x7777, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser |
                                                    QFileDevice::WriteUser);
    w = writeWith(GuardedFile::WriteMode::Append, "b");
    EXPECT_TRUE(w.ok);
    EXPECT_FALSE(w.created);
    EXPECT_EQ(dir.read(QStringLiteral("f.txt")), QByteArray("ab"));
    w = writeWith(GuardedFile::WriteMode::New, "c");
    EXPECT_FALSE(w.ok);
    EXPECT_FALSE(w.refused);
    EXPECT_EQ(w.error, EEXIST);
    EXPECT_EQ(dir.read(QStringLiteral("f.txt")), QByteArray("ab"));
    EXPECT_TRUE(writeWith(GuardedFile::WriteMode::Replace, "d").ok);
    EXPECT_EQ(dir.read(QStringLiteral("f.txt")), QByteArray("d"));
    // No folder: a plain failure with the system's reason.
    GuardedFile::WriteOptions options;
    QFile file;
    w = GuardedFile::openForWriting(file, dir.file(QStringLiteral("none/f.txt")), options);
    EXPECT_FALSE(w.ok);
    EXPECT_FALSE(w.refused);
    EXPECT_EQ(w.error, ENOENT);
    EXPECT_FALSE(w.problem.isEmpty());

    // A file replaced through a rename: only a regular file or nothing.
    ASSERT_EQ(::mkfifo(QFile::encodeName(dir.file(QStringLiteral("p"))).constData(), 0600), 0);
    GuardedReports reports;
    QString problem;
    EXPECT_TRUE(GuardedFile::mayReplace(path));
    EXPECT_TRUE(GuardedFile::mayReplace(dir.file(QStringLiteral("missing"))));
    EXPECT_FALSE(GuardedFile::mayReplace(dir.file(QStringLiteral("p")), &problem));
    EXPECT_TRUE(problem.contains(QLatin1String("is not a regular file")));
    EXPECT_EQ(reports.lines, QStringList{problem});
}

// A link into the system's folders (a log folder linked to /dev, a file
// linked to a writable file of /proc) is refused like a device: nothing is
// made there, whether the link is the file, one of its folders, relative,
// or leads to a name that does not exist yet; each refusal is named once.
// Whatever a failing guard made in /dev is taken away again.
TEST(GuardedFile, NothingIsWrittenWhereALinkLeadsIntoTheSystemsFolders)
{
    TempProgramFolder dir;
    const QString stray = QStringLiteral("velmora-guard-test-%1").arg(::getpid());
    const QString strayInDev = QStringLiteral("/dev/") + stray;
    ASSERT_FALSE(QFileInfo::exists(strayInDev));
    const auto cleanUp = qScopeGuard([&] {
        for (const QString &made : {strayInDev + QStringLiteral(".txt"), strayInDev + QStringLiteral("-new")})
            if (QFileInfo(made).isFile() && !QFileInfo(made).isSymLink()) {
                ADD_FAILURE() << "made in /dev: " << made.toStdString();
                QFile::remove(made);
            }
    });
    QFile comm(QStringLiteral("/proc/self/comm"));
    ASSERT_TRUE(comm.open(QIODevice::ReadOnly));
    const QByteArray name = comm.readAll();
    comm.close();
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev"), dir.file(QStringLiteral("dev"))));
    ASSERT_TRUE(QFile::link(QStringLiteral("/sys"), dir.file(QStringLiteral("sys"))));
    ASSERT_TRUE(QDir().mkdir(dir.file(QStringLiteral("deep"))));
    ASSERT_TRUE(QFile::link(QDir(dir.file(QStringLiteral("deep"))).relativeFilePath(QStringLiteral("/dev")),
                            dir.file(QStringLiteral("deep/up"))));
    ASSERT_TRUE(QFile::link(QStringLiteral("/proc/self/comm"), dir.file(QStringLiteral("comm.txt"))));
    ASSERT_TRUE(QFile::link(strayInDev + QStringLiteral("-new"), dir.file(QStringLiteral("dangling.txt"))));
    ASSERT_TRUE(QFile::link(dir.file(QStringLiteral("dev")), dir.file(QStringLiteral("devlink"))));

    const struct {
        QString path;
        const char *folder;
    } cases[] = {
        {dir.file(QStringLiteral("dev/")) + stray + QStringLiteral(".txt"), "/dev"},
        {dir.file(QStringLiteral("devlink/./")) + stray + QStringLiteral(".txt"), "/dev"},
        {dir.file(QStringLiteral("deep/up/")) + stray + QStringLiteral(".txt"), "/dev"},
        {dir.file(QStringLiteral("dev/Channels/")) + stray + QStringLiteral(".txt"), "/dev"},
        {dir.file(QStringLiteral("dangling.txt")), "/dev"},
        {dir.file(QStringLiteral("comm.txt")), "/proc"},
        {dir.file(QStringLiteral("sys/")) + stray + QStringLiteral(".txt"), "/sys"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        GuardedReports reports;
        QFile file;
        const GuardedFile::WriteResult w = openWithin(c.path, {}, file);
        EXPECT_FALSE(w.ok);
        EXPECT_TRUE(w.refused);
        EXPECT_FALSE(file.isOpen());
        ASSERT_EQ(reports.lines.size(), 1);
        EXPECT_EQ(reports.lines.first(), w.problem);
        EXPECT_TRUE(w.problem.contains(c.path));
        EXPECT_TRUE(w.problem.contains(QStringLiteral("lies in the system folder %1").arg(QLatin1String(c.folder))))
            << w.problem.toStdString();
        // The other writers and the check for folders made first refuse it
        // alike, and it is not named again.
        EXPECT_TRUE(GuardedFile::checkPlace(c.path).refused);
        EXPECT_FALSE(GuardedFile::mayReplace(c.path));
        EXPECT_TRUE(GuardedFile::replaceWhole(c.path, "line\n").refused);
        EXPECT_EQ(reports.lines.size(), 1);
    }
    // Nothing reached /dev or /proc.
    EXPECT_FALSE(QFileInfo::exists(strayInDev + QStringLiteral(".txt")));
    EXPECT_FALSE(QFileInfo::exists(strayInDev + QStringLiteral("-new")));
    ASSERT_TRUE(comm.open(QIODevice::ReadOnly));
    EXPECT_EQ(comm.readAll(), name);
    // A link to a folder of the user's own is followed as ever, and a folder
    // that only looks like one of them is no system folder.
    ASSERT_TRUE(QDir().mkdir(dir.file(QStringLiteral("devices"))));
    ASSERT_TRUE(QFile::link(dir.file(QStringLiteral("devices")), dir.file(QStringLiteral("mine"))));
    GuardedReports reports;
    for (const QString &fine : {dir.file(QStringLiteral("mine/a.txt")), dir.file(QStringLiteral("deep/../devices/b.txt"))}) {
        QFile file;
        EXPECT_TRUE(openWithin(fine, {}, file).ok) << fine.toStdString();
        EXPECT_TRUE(GuardedFile::checkPlace(fine).ok);
    }
    EXPECT_TRUE(QFileInfo(dir.file(QStringLiteral("devices/a.txt"))).isFile());
    EXPECT_TRUE(reports.lines.isEmpty());
}

// The writers remember where a folder they wrote into really lies. A folder
// (or one above it) swapped for a link after a first write is seen at the
// next open: into /dev or /proc it is refused and named once, to a folder of
// the user's own it is followed; a link that loops is refused; the file's
// own name made a link later is looked through as at a first open.
TEST(GuardedFile, AFolderSwappedForALinkAfterAWriteIsSeenAtTheNextOpen)
{
    const QString stray = QStringLiteral("velmora-swap-test-%1").arg(::getpid());
    const QString strayInDev = QStringLiteral("/dev/") + stray;
    ASSERT_FALSE(QFileInfo::exists(strayInDev + QStringLiteral(".txt")));
    ASSERT_FALSE(QFileInfo::exists(strayInDev + QStringLiteral("-new")));
    const auto cleanUp = qScopeGuard([&] {
        for (const QString &made : {strayInDev + QStringLiteral(".txt"), strayInDev + QStringLiteral("-new")})
            if (QFileInfo(made).isFile() && !QFileInfo(made).isSymLink()) {
                ADD_FAILURE() << "made in /dev: " << made.toStdString();
                QFile::remove(made);
            }
    });
    const auto link = [](const QString &to, const QString &at) { ASSERT_TRUE(QFile::link(to, at)) << at.toStdString(); };
    const auto moveAside = [](const QString &path) {
        ASSERT_TRUE(QDir().rename(path, path + QStringLiteral(".old"))) << path.toStdString();
    };
    const struct {
        const char *what;
        const char *file; // written in logs/Channels after the swap
        std::function<void(const TempProgramFolder &)> swap;
        const char *why; // null: written, in mine/ when that folder exists
    } cases[] = {
        {"the folder to /dev", "STRAY.txt",
         [&](const TempProgramFolder &d) {
             moveAside(d.file(QStringLiteral("logs/Channels")));
             link(QStringLiteral("/dev"), d.file(QStringLiteral("logs/Channels")));
         },
         "lies in the system folder /dev"},
        {"the folder to a folder of /proc", "STRAY.txt",
         [&](const TempProgramFolder &d) {
             moveAside(d.file(QStringLiteral("logs/Channels")));
             link(QStringLiteral("/proc/self"), d.file(QStringLiteral("logs/Channels")));
         },
         "lies in the system folder /proc"},
        {"a folder above to one whose Channels is /dev", "STRAY.txt",
         [&](const TempProgramFolder &d) {
             moveAside(d.file(QStringLiteral("logs")));
             ASSERT_TRUE(QDir().mkdir(d.file(QStringLiteral("other"))));
             link(QStringLiteral("/dev"), d.file(QStringLiteral("other/Channels")));
             link(d.file(QStringLiteral("other")), d.file(QStringLiteral("logs")));
         },
         "lies in the system folder /dev"},
        {"the file to a name not made yet in /dev", "late.txt",
         [&](const TempProgramFolder &d) {
             link(strayInDev + QStringLiteral("-new"), d.file(QStringLiteral("logs/Channels/late.txt")));
         },
         "lies in the system folder /dev"},
        {"the folder to a loop", "a.txt",
         [&](const TempProgramFolder &d) {
             moveAside(d.file(QStringLiteral("logs/Channels")));
             link(d.file(QStringLiteral("logs/again")), d.file(QStringLiteral("logs/Channels")));
             link(d.file(QStringLiteral("logs/Channels")), d.file(QStringLiteral("logs/again")));
         },
         "is a link that leads back to itself"},
        {"the folder to the user's own", "a.txt",
         [&](const TempProgramFolder &d) {
             moveAside(d.file(QStringLiteral("logs/Channels")));
             ASSERT_TRUE(QDir().mkdir(d.file(QStringLiteral("mine"))));
             link(d.file(QStringLiteral("mine")), d.file(QStringLiteral("logs/Channels")));
         },
         nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        TempProgramFolder dir;
        ASSERT_TRUE(QDir().mkpath(dir.file(QStringLiteral("logs/Channels"))));
        const QString path = dir.file(QStringLiteral("logs/Channels/")) + QString::fromLatin1(c.file).replace(
                                                                              QStringLiteral("STRAY"), stray);
        GuardedReports reports;
        // Written twice before the swap: the second open goes by what the
        // first one learnt of the folder.
        for (int i = 0; i < 2; ++i) {
            QFile before;
            ASSERT_TRUE(openWithin(dir.file(QStringLiteral("logs/Channels/a.txt")), {}, before).ok);
            ASSERT_TRUE(GuardedFile::checkPlace(path).ok);
        }
        c.swap(dir);
        if (HasFatalFailure())
            return;
        QFile file;
        const GuardedFile::WriteResult w = openWithin(path, {}, file);
        if (!c.why) {
            ASSERT_TRUE(w.ok) << w.problem.toStdString();
            EXPECT_EQ(file.write("line\n"), 5);
            file.close();
            EXPECT_EQ(dir.read(QStringLiteral("mine/a.txt")), QByteArray("line\n"));
            EXPECT_TRUE(reports.lines.isEmpty());
            continue;
        }
        EXPECT_FALSE(w.ok);
        EXPECT_TRUE(w.refused);
        EXPECT_FALSE(file.isOpen());
        ASSERT_EQ(reports.lines.size(), 1);
        EXPECT_EQ(reports.lines.first(), w.problem);
        EXPECT_TRUE(w.problem.contains(path));
        EXPECT_TRUE(w.problem.contains(QLatin1String(c.why))) << w.problem.toStdString();
        EXPECT_TRUE(GuardedFile::checkPlace(path).refused);
        EXPECT_FALSE(GuardedFile::mayReplace(path));
        EXPECT_EQ(reports.lines.size(), 1);
    }
    EXPECT_FALSE(QFileInfo::exists(strayInDev + QStringLiteral(".txt")));
    EXPECT_FALSE(QFileInfo::exists(strayInDev + QStringLiteral("-new")));
}
