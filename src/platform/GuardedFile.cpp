#include "platform/GuardedFile.h"

#include <QFile>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QScopeGuard>

#include <QRandomGenerator>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace GuardedFile {
namespace {

std::function<void(const QString &)> &reporter()
{
    static std::function<void(const QString &)> r = [](const QString &line) { qWarning("%s", qPrintable(line)); };
    return r;
}

struct Seen {
    qint64 size;
    qint64 mtimeNs;
    quint64 inode;
    mode_t type;
    bool operator==(const Seen &o) const
    {
        return size == o.size && mtimeNs == o.mtimeNs && inode == o.inode && type == o.type;
    }
};

QMutex &seenLock()
{
    static QMutex m;
    return m;
}

// Refused paths as they stood when reported.
QHash<QString, Seen> &reported()
{
    static QHash<QString, Seen> r;
    return r;
}

Seen seenOf(const struct stat &st)
{
    return Seen{qint64(st.st_size), qint64(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec,
                quint64(st.st_ino), mode_t(st.st_mode & S_IFMT)};
}

Result refused(const QString &path, const QString &why)
{
    Result r;
    r.status = Status::Refused;
    r.problem = refusalLine(path, why);
    return r;
}

QString tooLarge(qint64 cap)
{
    return QStringLiteral("is larger than its cap of %1").arg(capText(cap));
}

QString ambiguousName()
{
    return QStringLiteral("could be any of several files whose names are not UTF-8");
}

} // namespace

QString capText(qint64 cap)
{
    if (cap >= 1024 * 1024 && cap % (1024 * 1024) == 0)
        return QStringLiteral("%1 MB").arg(cap / (1024 * 1024));
    if (cap >= 1024 && cap % 1024 == 0)
        return QStringLiteral("%1 KB").arg(cap / 1024);
    return QStringLiteral("%1 bytes").arg(cap);
}

QString refusalLine(const QString &path, const QString &why)
{
    return QStringLiteral("File %1 %2; it is not read and left untouched").arg(path, why);
}

namespace {

// The one entry of the folder (native bytes, "" for the current one) that
// reads as `name`; empty when none does, and `ambiguous` set when several do.
QByteArray entryReadingAs(const QByteArray &folder, const QString &name, bool &ambiguous)
{
    DIR *dir = ::opendir(folder.isEmpty() ? "." : folder.constData());
    if (!dir)
        return {};
    QByteArray found;
    while (const struct dirent *e = ::readdir(dir)) {
        const QByteArray entry(e->d_name);
        if (QFile::decodeName(entry) != name)
            continue;
        if (!found.isEmpty()) {
            ambiguous = true;
            break;
        }
        found = entry;
    }
    ::closedir(dir);
    return ambiguous ? QByteArray() : found;
}

bool exists(const QByteArray &native)
{
    struct stat st {};
    return ::lstat(native.constData(), &st) == 0;
}

} // namespace

QByteArray nativePath(const QString &path, bool *ambiguous)
{
    if (ambiguous)
        *ambiguous = false;
    const QByteArray direct = QFile::encodeName(path);
    // Names that were UTF-8 come back as they were; only a U+FFFD may stand
    // for bytes that were not (and a name may hold U+FFFD itself).
    if (!path.contains(QChar::ReplacementCharacter) || exists(direct))
        return direct;
    bool twice = false;
    QByteArray out;
    const QStringList parts = path.split(QLatin1Char('/'));
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const QString &part = parts.at(i);
        const QByteArray folder = out;
        if (i > 0)
            out += '/';
        const QByteArray as = QFile::encodeName(part);
        if (!part.contains(QChar::ReplacementCharacter) || exists(out + as)) {
            out += as;
            continue;
        }
        const QByteArray entry = entryReadingAs(i == 0 ? QByteArray() : folder.isEmpty() ? QByteArray("/") : folder,
                                                part, twice);
        out += entry.isEmpty() ? as : entry;
        if (twice)
            break;
    }
    if (ambiguous)
        *ambiguous = twice;
    return twice ? direct : out;
}

bool isRegularFile(const QString &path)
{
    struct stat st {};
    bool twice = false;
    return !path.isEmpty() && ::stat(nativePath(path, &twice).constData(), &st) == 0 && !twice &&
           S_ISREG(st.st_mode);
}

namespace {
// Opens a regular file of at most `cap` bytes without blocking; -1 with
// `out` telling why (Missing or Refused) otherwise. `st` is the opened file's.
int openCapped(const QString &path, qint64 cap, struct stat &st, Result &out)
{
    out = Result{};
    if (path.isEmpty())
        return -1;
    bool twice = false;
    const QByteArray native = nativePath(path, &twice);
    if (twice) {
        out = refused(path, ambiguousName());
        return -1;
    }
    // Looked at first: a device is not even opened (opening some has effects).
    if (::stat(native.constData(), &st) != 0)
        return -1;
    if (!S_ISREG(st.st_mode)) {
        out = refused(path, QStringLiteral("is not a regular file"));
        return -1;
    }
    if (st.st_size > cap) {
        out = refused(path, tooLarge(cap));
        return -1;
    }
    // Not blocking: the path may have become a FIFO since.
    const int fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return -1;
    const auto fail = [&](Result r) {
        ::close(fd);
        out = std::move(r);
        return -1;
    };
    if (::fstat(fd, &st) != 0)
        return fail(Result{});
    if (!S_ISREG(st.st_mode))
        return fail(refused(path, QStringLiteral("is not a regular file")));
    if (st.st_size > cap)
        return fail(refused(path, tooLarge(cap)));
    out.size = st.st_size;
    out.mtimeNs = qint64(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    out.inode = quint64(st.st_ino);
    return fd;
}
} // namespace

Result read(const QString &path, qint64 cap)
{
    struct stat st {};
    Result r;
    const int fd = openCapped(path, cap, st, r);
    if (fd < 0)
        return r;
    const auto closer = qScopeGuard([fd] { ::close(fd); });
    // What the file held when it was looked at, plus one byte to see whether
    // it has grown since; a growing file is read on, never past the cap.
    QByteArray bytes(qsizetype(st.st_size) + 1, Qt::Uninitialized);
    qsizetype got = 0;
    for (;;) {
        if (got == bytes.size()) {
            if (got > cap)
                break;
            bytes.resize(qMin<qsizetype>(qsizetype(cap) + 1, got + qMax<qsizetype>(got, 64 * 1024)));
        }
        const ssize_t n = ::read(fd, bytes.data() + got, size_t(bytes.size() - got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return Result{};
        if (n == 0)
            break;
        got += n;
    }
    if (got > cap)
        return refused(path, tooLarge(cap));
    bytes.truncate(got);
    r.bytes = std::move(bytes);
    r.status = Status::Ok;
    return r;
}

Result readTail(const QString &path, qint64 cap, qint64 tailBytes, qint64 endAt)
{
    struct stat st {};
    Result r;
    const int fd = openCapped(path, cap, st, r);
    if (fd < 0)
        return r;
    const auto closer = qScopeGuard([fd] { ::close(fd); });
    const qint64 end = endAt < 0 ? qint64(st.st_size) : qMin<qint64>(endAt, st.st_size);
    const qint64 from = qMax<qint64>(0, end - qMax<qint64>(0, tailBytes));
    QByteArray bytes(qsizetype(end - from), Qt::Uninitialized);
    qsizetype got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::pread(fd, bytes.data() + got, size_t(bytes.size() - got), off_t(from + got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return Result{};
        if (n == 0)
            break; // cut short meanwhile
        got += n;
    }
    bytes.truncate(got);
    r.bytes = std::move(bytes);
    r.offset = from;
    r.status = Status::Ok;
    return r;
}

bool openStream(QFile &file, const QString &path, QIODevice::OpenMode mode, QString *problem)
{
    const auto fail = [&](const QString &why) {
        if (problem)
            *problem = why.isEmpty() ? QString() : refusalLine(path, why);
        return false;
    };
    if (path.isEmpty())
        return fail({});
    bool twice = false;
    const QByteArray native = nativePath(path, &twice);
    if (twice)
        return fail(ambiguousName());
    struct stat st {};
    if (::stat(native.constData(), &st) != 0)
        return fail({});
    if (!S_ISREG(st.st_mode))
        return fail(QStringLiteral("is not a regular file"));
    const int fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return fail({});
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return fail(S_ISREG(st.st_mode) ? QString() : QStringLiteral("is not a regular file"));
    }
    if (!file.open(fd, mode, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return fail({});
    }
    if (problem)
        problem->clear();
    return true;
}

Result reportedOnce(const QString &path, Result r)
{
    if (r.status != Status::Refused) {
        QMutexLocker lock(&seenLock());
        reported().remove(path);
        return r;
    }
    const QByteArray native = nativePath(path);
    struct stat st {};
    const bool there = ::stat(native.constData(), &st) == 0;
    QMutexLocker lock(&seenLock());
    const Seen now = there ? seenOf(st) : Seen{-1, 0, 0, 0};
    const auto it = reported().constFind(path);
    if (it != reported().constEnd() && *it == now)
        return r;
    reported().insert(path, now);
    const auto report = reporter();
    lock.unlock();
    report(r.problem);
    return r;
}

QString writeRefusalLine(const QString &path, const QString &why)
{
    return QStringLiteral("File %1 %2; nothing is written to it").arg(path, why);
}

namespace {

const QString &notRegular()
{
    static const QString why = QStringLiteral("is not a regular file");
    return why;
}

const QString &linkLoop()
{
    static const QString why = QStringLiteral("is a link that leads back to itself");
    return why;
}

mode_t modeBits(QFileDevice::Permissions p)
{
    mode_t m = 0;
    if (p & QFileDevice::ReadOwner)
        m |= S_IRUSR;
    if (p & QFileDevice::WriteOwner)
        m |= S_IWUSR;
    if (p & QFileDevice::ExeOwner)
        m |= S_IXUSR;
    if (p & QFileDevice::ReadGroup)
        m |= S_IRGRP;
    if (p & QFileDevice::WriteGroup)
        m |= S_IWGRP;
    if (p & QFileDevice::ExeGroup)
        m |= S_IXGRP;
    if (p & QFileDevice::ReadOther)
        m |= S_IROTH;
    if (p & QFileDevice::WriteOther)
        m |= S_IWOTH;
    if (p & QFileDevice::ExeOther)
        m |= S_IXOTH;
    return m;
}

WriteResult writeRefused(const QString &path, const QString &why, bool report)
{
    WriteResult w;
    w.refused = true;
    w.problem = writeRefusalLine(path, why);
    if (report) {
        Result r;
        r.status = Status::Refused;
        r.problem = w.problem;
        reportedOnce(path, std::move(r));
    }
    return w;
}

// Where the path really is: links followed (one that leads nowhere yet as
// well: the open would create its target), and the parts that do not exist
// yet taken as written. Empty when it cannot be told (a loop, a part that
// cannot be looked at); `loop` says which.
QByteArray realPlace(const QByteArray &native, bool &loop)
{
    loop = false;
    QList<QByteArray> parts = native.split('/');
    QByteArray at;
    if (!native.startsWith('/')) {
        char *cwd = ::getcwd(nullptr, 0);
        if (!cwd)
            return {};
        at = cwd;
        ::free(cwd);
    }
    int hops = 0;
    bool missing = false;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const QByteArray part = parts.at(i);
        if (part.isEmpty() || part == ".")
            continue;
        if (part == "..") {
            at.truncate(qMax<qsizetype>(0, at.lastIndexOf('/')));
            continue;
        }
        const QByteArray next = at + '/' + part;
        struct stat st {};
        if (missing || ::lstat(next.constData(), &st) != 0) {
            if (!missing && errno != ENOENT)
                return {};
            // Nothing below a missing part exists: no link to follow.
            missing = true;
            at = next;
            continue;
        }
        if (!S_ISLNK(st.st_mode)) {
            at = next;
            continue;
        }
        if (++hops > 40) {
            loop = true;
            return {};
        }
        QByteArray to(qsizetype(st.st_size > 0 ? st.st_size : 4096) + 1, Qt::Uninitialized);
        const ssize_t n = ::readlink(next.constData(), to.data(), size_t(to.size()));
        if (n <= 0 || n >= to.size())
            return {};
        to.truncate(n);
        // The link's parts take its place, from the root or from its folder.
        if (to.startsWith('/'))
            at.clear();
        const QList<QByteArray> inLink = to.split('/');
        parts = inLink + parts.mid(i + 1);
        i = -1;
    }
    return at.isEmpty() ? QByteArray("/") : at;
}

// The system's folders of devices, processes and kernel settings: nothing
// of the program's is written there, whatever link leads there.
const char *systemFolderOf(const QByteArray &real)
{
    for (const char *folder : {"/dev", "/proc", "/sys"}) {
        const qsizetype n = qsizetype(std::strlen(folder));
        if (real.startsWith(folder) && (real.size() == n || real.at(n) == '/'))
            return folder;
    }
    return nullptr;
}

// Folders whose real place was walked, by the path that named them, with the
// folder that path led to then. A folder keeps its device and inode only
// where it is (it has one parent, and /dev, /proc and /sys are file systems
// of their own, so no rename takes it there): while the path still leads to
// it, links swapped in anywhere on the way included, its real place stands.
struct KnownFolder {
    dev_t device;
    ino_t inode;
    QByteArray real;
};

QMutex &knownFoldersLock()
{
    static QMutex m;
    return m;
}

QHash<QByteArray, KnownFolder> &knownFolders()
{
    static QHash<QByteArray, KnownFolder> k;
    return k;
}

// A program writes into a few dozen folders; a folder per file named from
// outside must not grow this for good.
constexpr qsizetype KnownFoldersMax = 256;

// The real place of an existing folder, walked only when its path leads to
// another folder than it did at the last walk. False when it cannot be told
// this way (no folder there, or it changed during the walk).
bool folderPlace(const QByteArray &folder, QByteArray &real)
{
    struct stat before {};
    if (::stat(folder.constData(), &before) != 0 || !S_ISDIR(before.st_mode))
        return false;
    {
        QMutexLocker lock(&knownFoldersLock());
        const auto it = knownFolders().constFind(folder);
        if (it != knownFolders().constEnd() && it->device == before.st_dev && it->inode == before.st_ino) {
            real = it->real;
            return true;
        }
    }
    bool loop = false;
    real = realPlace(folder, loop);
    struct stat after {};
    if (real.isEmpty() || ::stat(folder.constData(), &after) != 0 || after.st_dev != before.st_dev ||
        after.st_ino != before.st_ino)
        return false;
    QMutexLocker lock(&knownFoldersLock());
    if (knownFolders().size() >= KnownFoldersMax)
        knownFolders().clear();
    knownFolders().insert(folder, KnownFolder{before.st_dev, before.st_ino, real});
    return true;
}

enum class LastPart {
    Unknown,
    NotALink, // looked at by the caller: a file, a folder or nothing
};

// The real place of a path whose last part is no link: its folder's and the
// name. False for a path that must be walked whole.
bool placeInKnownFolder(const QByteArray &native, LastPart last, QByteArray &real)
{
    const qsizetype slash = native.lastIndexOf('/');
    const QByteArray name = native.mid(slash + 1);
    if (name.isEmpty() || name == "." || name == "..")
        return false;
    if (last == LastPart::Unknown) {
        struct stat st {};
        if (::lstat(native.constData(), &st) == 0 ? S_ISLNK(st.st_mode) : errno != ENOENT)
            return false;
    }
    QByteArray folder;
    if (!folderPlace(slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : native.left(slash), folder))
        return false;
    real = folder;
    if (!real.endsWith('/'))
        real += '/';
    real += name;
    return true;
}

// Why nothing may be written at the native path, or empty.
QString placeRefusal(const QByteArray &native, LastPart last = LastPart::Unknown)
{
    QByteArray real;
    if (!placeInKnownFolder(native, last, real)) {
        bool loop = false;
        real = realPlace(native, loop);
        if (loop)
            return linkLoop();
    }
    if (const char *folder = systemFolderOf(real))
        return QStringLiteral("lies in the system folder %1").arg(QLatin1String(folder));
    return {};
}

WriteResult writeFailed(int error)
{
    WriteResult w;
    w.error = error;
    w.problem = QString::fromLocal8Bit(::strerror(error));
    return w;
}

} // namespace

WriteResult openForWriting(int &fd, const QString &path, const WriteOptions &options)
{
    fd = -1;
    if (path.isEmpty())
        return writeFailed(ENOENT);
    bool twice = false;
    const QByteArray native = nativePath(path, &twice);
    if (twice)
        return writeRefused(path, ambiguousName(), options.report);
    struct stat st {};
    // Looked at first: a device is not even opened (opening some has effects).
    // A link is looked through only where there is one.
    int looked = ::lstat(native.constData(), &st);
    const bool link = looked == 0 && S_ISLNK(st.st_mode);
    const bool missing = looked != 0 && errno == ENOENT;
    const LastPart last = (looked == 0 && !link) || missing ? LastPart::NotALink : LastPart::Unknown;
    if (link) {
        if (options.noLinks)
            return writeRefused(path, QStringLiteral("is a link"), options.report);
        looked = ::stat(native.constData(), &st);
    }
    if (looked != 0 && errno == ELOOP)
        return writeRefused(path, linkLoop(), options.report);
    if (looked == 0 && !S_ISREG(st.st_mode))
        return writeRefused(path, notRegular(), options.report);
    // A regular file there, or one to be made there, all the same.
    if (const QString why = placeRefusal(native, last); !why.isEmpty())
        return writeRefused(path, why, options.report);
    if (looked == 0 && options.mode == WriteMode::New)
        return writeFailed(EEXIST);
    // Not blocking: the path may have become a FIFO since (one without a
    // reader fails at once, one with a reader is caught below).
    const int flags = O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | (options.noLinks ? O_NOFOLLOW : 0) |
                      (options.mode == WriteMode::Append ? O_APPEND : 0);
    const mode_t perms = modeBits(options.createMode);
    bool created = false;
    const auto openRetrying = [&](int f, mode_t m) {
        int d;
        do
            d = ::open(native.constData(), f, m);
        while (d < 0 && errno == EINTR);
        return d;
    };
    if (options.mode == WriteMode::New) {
        fd = openRetrying(flags | O_CREAT | O_EXCL, perms);
        created = fd >= 0;
    } else {
        // A file seen missing is made at once (one made meanwhile is opened).
        fd = missing ? -1 : openRetrying(flags, 0);
        if (missing || (fd < 0 && errno == ENOENT)) {
            fd = openRetrying(flags | O_CREAT | O_EXCL, perms);
            created = fd >= 0;
            if (fd < 0 && errno == EEXIST) // made meanwhile
                fd = openRetrying(flags, 0);
        }
    }
    if (fd < 0) {
        const int error = errno;
        if (error == ELOOP)
            return writeRefused(path, options.noLinks ? QStringLiteral("is a link") : linkLoop(), options.report);
        // A FIFO without a reader, a device without a driver, a folder.
        if (error == ENXIO || error == EISDIR || error == ENODEV)
            return writeRefused(path, notRegular(), options.report);
        return writeFailed(error);
    }
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const int error = errno;
        const bool regular = S_ISREG(st.st_mode);
        ::close(fd);
        fd = -1;
        return regular ? writeFailed(error) : writeRefused(path, notRegular(), options.report);
    }
    if (options.mode == WriteMode::Replace && !created && st.st_size > 0 && ::ftruncate(fd, 0) != 0) {
        const int error = errno;
        ::close(fd);
        fd = -1;
        return writeFailed(error);
    }
    if (options.report) {
        Result written;
        written.status = Status::Ok;
        reportedOnce(path, std::move(written));
    }
    WriteResult w;
    w.ok = true;
    w.created = created;
    return w;
}

WriteResult openForWriting(QFile &file, const QString &path, const WriteOptions &options, QIODevice::OpenMode extra)
{
    int fd = -1;
    WriteResult w = openForWriting(fd, path, options);
    if (!w)
        return w;
    QIODevice::OpenMode mode = QIODevice::WriteOnly | extra;
    if (options.mode == WriteMode::Append)
        mode |= QIODevice::Append;
    if (!file.open(fd, mode, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return writeFailed(EBADF);
    }
    return w;
}

namespace {

// Where a replacement of the path goes: the path itself, or for a link the
// file it leads to (made when missing). Empty, with `why`, when nothing may
// be written there.
QByteArray replaceTarget(const QString &path, QString &why)
{
    bool twice = false;
    QByteArray at = nativePath(path, &twice);
    if (twice) {
        why = ambiguousName();
        return {};
    }
    // As many links as the system itself follows.
    for (int hops = 0;; ++hops) {
        struct stat st {};
        const int looked = ::lstat(at.constData(), &st);
        if (looked != 0 || S_ISREG(st.st_mode)) {
            // A regular file there, or one to be made there, all the same.
            why = placeRefusal(at, looked == 0 || errno == ENOENT ? LastPart::NotALink : LastPart::Unknown);
            return why.isEmpty() ? at : QByteArray();
        }
        if (!S_ISLNK(st.st_mode)) {
            why = notRegular();
            return {};
        }
        if (hops >= 40) {
            why = linkLoop();
            return {};
        }
        QByteArray to(qsizetype(st.st_size > 0 ? st.st_size : 4096) + 1, Qt::Uninitialized);
        const ssize_t n = ::readlink(at.constData(), to.data(), size_t(to.size()));
        if (n <= 0 || n >= to.size())
            return at; // changed meanwhile: the write finds out
        to.truncate(n);
        if (!to.startsWith('/')) {
            const qsizetype slash = at.lastIndexOf('/');
            if (slash >= 0)
                to.prepend(at.left(slash + 1));
        }
        at = std::move(to);
    }
}

} // namespace

bool mayReplace(const QString &path, QString *problem, bool report)
{
    QString why;
    if (path.isEmpty() || (void(replaceTarget(path, why)), why.isEmpty())) {
        if (problem)
            problem->clear();
        return true;
    }
    const WriteResult w = writeRefused(path, why, report);
    if (problem)
        *problem = w.problem;
    return false;
}

WriteResult checkPlace(const QString &path, bool report)
{
    bool twice = false;
    const QByteArray native = nativePath(path, &twice);
    if (const QString why = twice ? ambiguousName() : placeRefusal(native); !why.isEmpty())
        return writeRefused(path, why, report);
    WriteResult w;
    w.ok = true;
    return w;
}

bool writeAll(int fd, const char *data, qsizetype size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size_t(size));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = ENOSPC;
            return false;
        }
        data += n;
        size -= n;
    }
    return true;
}

WriteResult replaceWhole(const QString &path, const QByteArray &bytes, std::optional<QFileDevice::Permissions> mode,
                         bool report)
{
    if (path.isEmpty())
        return writeFailed(ENOENT);
    QString why;
    const QByteArray target = replaceTarget(path, why);
    if (!why.isEmpty())
        return writeRefused(path, why, report);
    struct stat old {};
    const bool existed = ::stat(target.constData(), &old) == 0;
    // Beside the file, so the rename stays on its file system.
    QByteArray temp;
    int fd = -1;
    for (int attempt = 0; fd < 0 && attempt < 64; ++attempt) {
        temp = target + '.' + QByteArray::number(QRandomGenerator::global()->generate() | 0x80000000u, 36);
        do
            fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0666);
        while (fd < 0 && errno == EINTR);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0)
        return writeFailed(errno);
    const auto fail = [&](int error) {
        if (fd >= 0)
            ::close(fd);
        ::unlink(temp.constData());
        return writeFailed(error);
    };
    // A new file takes 0666 less the umask (from the open); an old one keeps
    // its mode.
    if ((mode && ::fchmod(fd, modeBits(*mode)) != 0) || (!mode && existed && ::fchmod(fd, old.st_mode & 07777) != 0))
        return fail(errno);
    // Every byte on the disk before the old file goes: a full disk can show
    // only at the sync.
    if (!writeAll(fd, bytes.constData(), bytes.size()) || ::fsync(fd) != 0)
        return fail(errno);
    const int closed = ::close(fd);
    fd = -1;
    if (closed != 0 && errno != EINTR)
        return fail(errno);
    if (::rename(temp.constData(), target.constData()) != 0)
        return fail(errno);
    WriteResult w;
    w.ok = true;
    w.created = !existed;
    return w;
}

Result readReported(const QString &path, qint64 cap)
{
    return reportedOnce(path, read(path, cap));
}

Result refusal(const QString &path, const QString &why)
{
    return refused(path, why);
}

std::function<void(const QString &)> setReporter(std::function<void(const QString &)> report)
{
    QMutexLocker lock(&seenLock());
    auto previous = std::move(reporter());
    reporter() = report ? std::move(report) : [](const QString &line) { qWarning("%s", qPrintable(line)); };
    return previous;
}

} // namespace GuardedFile
