// What the guarded file helper does with odd names and links: a name whose
// bytes are not UTF-8 (which reaches the program with U+FFFD in their place)
// is read and written where it is, and a replacement follows a link but
// refuses a link loop.
#include <QByteArrayList>
#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/GuardedFile.h"
#include "support/TempProgramFolder.h"

namespace {

struct NameReports {
    QStringList lines;
    std::function<void(const QString &)> previous;
    NameReports()
    {
        previous = GuardedFile::setReporter([this](const QString &l) { lines << l; });
    }
    ~NameReports() { GuardedFile::setReporter(previous); }
};

// The entries of a folder as the system has them.
QByteArrayList rawEntries(const QByteArray &folder)
{
    QByteArrayList names;
    if (DIR *d = ::opendir(folder.constData())) {
        while (const dirent *e = ::readdir(d))
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
                names << QByteArray(e->d_name);
        ::closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

bool writeRaw(const QByteArray &path, const QByteArray &bytes)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
    ::close(fd);
    return ok;
}

QByteArray readRaw(const QByteArray &path)
{
    QFile f;
    const int fd = ::open(path.constData(), O_RDONLY);
    if (fd < 0 || !f.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
        return "(missing)";
    return f.readAll();
}

} // namespace

// A Latin-1 name in a folder, a plain name in a Latin-1 folder, and both:
// every reader finds the file under the name the program was given, and
// every writer writes into it, leaving no second file named with U+FFFD.
TEST(GuardedFileNames, NamesThatAreNotUtf8AreReadAndWrittenWhereTheyAre)
{
    const struct {
        const char *folder; // below the test's folder, "" for none
        const char *file;
    } cases[] = {
        {"", "caf\xE9.ini"},
        {"t\xE9l\xE9", "plain.ini"},
        {"\xFF\xFE", "r\xE9sum\xE9.log"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(QByteArray(c.folder).toHex().toStdString() + "/" + QByteArray(c.file).toHex().toStdString());
        TempProgramFolder dir;
        QByteArray folder = QFile::encodeName(dir.path());
        if (*c.folder) {
            folder += c.folder;
            ASSERT_EQ(::mkdir(folder.constData(), 0700), 0);
            folder += '/';
        }
        const QByteArray native = folder + c.file;
        ASSERT_TRUE(writeRaw(native, "old\n"));
        // The name as the program gets it from the system (a folder list, an
        // argument, the program's own folder).
        const QString path = QFile::decodeName(native);
        ASSERT_TRUE(path.contains(QChar::ReplacementCharacter));
        NameReports reports;

        EXPECT_EQ(GuardedFile::nativePath(path), native);
        EXPECT_TRUE(GuardedFile::isRegularFile(path));
        const GuardedFile::Result r = GuardedFile::read(path, 1024);
        ASSERT_TRUE(r.ok());
        EXPECT_EQ(r.bytes, QByteArray("old\n"));
        EXPECT_EQ(GuardedFile::readTail(path, 1024, 2).bytes, QByteArray("d\n"));
        QFile stream;
        EXPECT_TRUE(GuardedFile::openStream(stream, path));
        stream.close();

        QFile appended;
        ASSERT_TRUE(GuardedFile::openForWriting(appended, path).ok);
        appended.write("more\n");
        appended.close();
        EXPECT_EQ(readRaw(native), QByteArray("old\nmore\n"));
        const GuardedFile::WriteResult w = GuardedFile::replaceWhole(path, "new\n");
        ASSERT_TRUE(w.ok) << w.problem.toStdString();
        EXPECT_FALSE(w.created);
        EXPECT_EQ(readRaw(native), QByteArray("new\n"));
        EXPECT_EQ(rawEntries(folder), QByteArrayList{QByteArray(c.file)});
        EXPECT_TRUE(reports.lines.isEmpty()) << reports.lines.join(u'\n').toStdString();
    }
}

// Two names that read the same cannot be told apart: neither is read or
// written through that name (named once), and no third file is made.
TEST(GuardedFileNames, NamesThatReadTheSameAreRefused)
{
    TempProgramFolder dir;
    const QByteArray folder = QFile::encodeName(dir.path());
    ASSERT_TRUE(writeRaw(folder + "caf\xE9", "one"));
    ASSERT_TRUE(writeRaw(folder + "caf\xE8", "two"));
    const QString path = QFile::decodeName(folder + "caf\xE9");
    NameReports reports;
    bool ambiguous = false;
    GuardedFile::nativePath(path, &ambiguous);
    EXPECT_TRUE(ambiguous);
    EXPECT_EQ(GuardedFile::readReported(path, 1024).status, GuardedFile::Status::Refused);
    EXPECT_FALSE(GuardedFile::isRegularFile(path));
    EXPECT_TRUE(GuardedFile::replaceWhole(path, "three").refused);
    QFile file;
    EXPECT_TRUE(GuardedFile::openForWriting(file, path).refused);
    EXPECT_EQ(rawEntries(folder), (QByteArrayList{"caf\xE8", "caf\xE9"}));
    EXPECT_EQ(readRaw(folder + "caf\xE9"), QByteArray("one"));
    ASSERT_FALSE(reports.lines.isEmpty());
    EXPECT_TRUE(reports.lines.first().contains(QLatin1String("names are not UTF-8")));
    // A name that holds U+FFFD itself is a name like any other.
    const QString literal = dir.file(QStringLiteral("odd\uFFFD.txt"));
    EXPECT_TRUE(GuardedFile::replaceWhole(literal, "x").ok);
    EXPECT_EQ(GuardedFile::read(literal, 16).bytes, QByteArray("x"));
}

// A replacement through a link writes the file the link leads to and keeps
// the link; a link that leads back to itself (directly or through another)
// is refused and named once, and stays as it was. The writer that appends
// refuses it too. A replaced file keeps its mode.
TEST(GuardedFileNames, ReplacingFollowsLinksAndRefusesLinkLoops)
{
    TempProgramFolder dir;
    const auto native = [&](const char *name) { return QFile::encodeName(dir.file(QLatin1String(name))); };
    dir.write(QStringLiteral("real.ini"), "old");
    ASSERT_EQ(::chmod(native("real.ini").constData(), 0640), 0);
    ASSERT_EQ(::symlink("real.ini", native("link.ini").constData()), 0);
    ASSERT_EQ(::symlink("made.ini", native("ahead.ini").constData()), 0);
    ASSERT_EQ(::symlink("self.ini", native("self.ini").constData()), 0);
    ASSERT_EQ(::symlink("b.ini", native("a.ini").constData()), 0);
    ASSERT_EQ(::symlink("a.ini", native("b.ini").constData()), 0);

    const struct {
        const char *name;
        const char *writes; // the file that gets the bytes; null: refused
    } cases[] = {
        {"link.ini", "real.ini"},
        {"ahead.ini", "made.ini"},
        {"self.ini", nullptr},
        {"a.ini", nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.file(QLatin1String(c.name));
        NameReports reports;
        const GuardedFile::WriteResult w = GuardedFile::replaceWhole(path, "new");
        struct stat st {};
        ASSERT_EQ(::lstat(native(c.name).constData(), &st), 0);
        EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link was replaced by a file";
        if (c.writes) {
            EXPECT_TRUE(w.ok) << w.problem.toStdString();
            EXPECT_EQ(dir.read(QLatin1String(c.writes)), QByteArray("new"));
            EXPECT_TRUE(reports.lines.isEmpty());
            continue;
        }
        EXPECT_FALSE(w.ok);
        EXPECT_TRUE(w.refused);
        ASSERT_EQ(reports.lines.size(), 1);
        EXPECT_TRUE(reports.lines.first().contains(path));
        EXPECT_TRUE(reports.lines.first().contains(QLatin1String("link that leads back to itself")));
        EXPECT_FALSE(GuardedFile::mayReplace(path, nullptr));
        QFile appended;
        EXPECT_TRUE(GuardedFile::openForWriting(appended, path).refused);
        EXPECT_EQ(reports.lines.size(), 1);
    }
    struct stat st {};
    ASSERT_EQ(::stat(native("real.ini").constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    // A mode asked for is the mode afterwards.
    ASSERT_TRUE(GuardedFile::replaceWhole(dir.file(QStringLiteral("real.ini")), "x",
                                          QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    ASSERT_EQ(::stat(native("real.ini").constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    // No temporary file is left beside any of them.
    for (const QString &name : QDir(dir.path()).entryList(QDir::Files | QDir::System | QDir::Hidden))
        EXPECT_FALSE(name.contains(QLatin1String(".ini."))) << name.toStdString();
}
