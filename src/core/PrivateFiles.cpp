/*
 * Creates folders, settings files and logs that only their owner can read. IsPasswordFile is the
 * rule the INI layer asks on its writes, while the other functions act on paths directly. Files
 * are checked and changed through an open descriptor by privateFd, which KeepFilePrivate and
 * AppendPrivateFile share.
 */
#include "core/PrivateFiles.h"

#include <QDir>
#include <QFileInfo>

#include "platform/GuardedFile.h"
#include "platform/IniFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// Every settings file write goes through the INI layer; it asks this rule.
[[maybe_unused]] const bool passwordFilesKeptPrivate = [] {
    // Runs during static initialisation; the bool exists only to carry this call.
    IniFile::setPrivateFileRule(IsPasswordFile);
    return true;
}();
} // namespace

bool MakePrivatePath(const QString &folder)
{
    const QString clean = QDir::cleanPath(QDir::fromNativeSeparators(folder));
    if (clean.isEmpty())
        return false;
    // Nothing is made where no file may be written (a folder linked to /dev).
    if (!GuardedFile::checkPlace(clean, false))
        return false;
    if (QFileInfo(clean).isDir())
        return true;
    // The missing folders, deepest last.
    QStringList missing;
    QString at = clean;
    // Climbs until a folder exists: for /a/b/c with only /a present, the list becomes /a/b,
    // /a/b/c. The comparison with the parent ends the climb where a path is its own parent.
    while (!at.isEmpty() && !QFileInfo::exists(at)) {
        missing.prepend(at);
        const QString up = QFileInfo(at).path();
        if (up == at)
            break;
        at = up;
    }
    QDir root;
    // A failed mkdir is accepted when the folder is there by now, for instance because another
    // process made it meanwhile.
    for (const QString &path : missing)
        if (!root.mkdir(path, OwnerFolderMode) && !QFileInfo(path).isDir())
            return false;
    return QFileInfo(clean).isDir();
}

bool IsPasswordFile(const QString &path)
{
    const QFileInfo info(QDir::fromNativeSeparators(path));
    const QString name = info.fileName();
    if (name.compare(QLatin1String("servers.ini"), Qt::CaseInsensitive) == 0 ||
        name.compare(QLatin1String("velmora.ini"), Qt::CaseInsensitive) == 0)
        return true;
    // Only the direct parent folder counts: Profiles/x.ini matches, Profiles/old/x.ini does not.
    return name.endsWith(QLatin1String(".ini"), Qt::CaseInsensitive) &&
           QFileInfo(info.path()).fileName().compare(QLatin1String("Profiles"), Qt::CaseInsensitive) == 0;
}

namespace {
// Working on the descriptor ensures that the file checked is the file changed, even if the path is
// replaced meanwhile.
bool privateFd(int fd)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid())
        return false;
    return (st.st_mode & 0777) == 0600 || ::fchmod(fd, 0600) == 0;
}
} // namespace

bool KeepFilePrivate(const QString &path)
{
    if (path.isEmpty())
        return false;
    // A link is never followed: what it points to may lie anywhere.
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW);
    if (fd < 0)
        return false;
    const bool ok = privateFd(fd);
    ::close(fd);
    return ok;
}

bool KeepFolderPrivate(const QString &path)
{
    // lstat describes a link itself rather than its target, so a link to a folder fails the
    // S_ISDIR test.
    struct stat st {};
    const QByteArray native = QFile::encodeName(path);
    if (path.isEmpty() || ::lstat(native.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        return false;
    return (st.st_mode & 0777) == 0700 || ::chmod(native.constData(), 0700) == 0;
}

bool AppendPrivateFile(const QString &path, const QByteArray &bytes)
{
    int fd = -1;
    GuardedFile::WriteOptions options;
    options.noLinks = true;
    if (!GuardedFile::openForWriting(fd, path, options))
        return false;
    // The mode is tightened first, so no bytes are written when that fails.
    const bool ok = privateFd(fd) && GuardedFile::writeAll(fd, bytes.constData(), bytes.size());
    ::close(fd);
    return ok;
}
