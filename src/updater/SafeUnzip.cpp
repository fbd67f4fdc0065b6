/*
 * Unpacks a ZIP in two stages, so that the target folder is touched only after the whole archive
 * has been read. Unzip clears old staging, lets ExtractToStaging check and write the entries
 * there, then has InstallStagedFiles rename the files into the target. Entry names and kinds are
 * checked before anything is written for that entry, and the byte count runs across all entries.
 * The install keeps a list of finished moves, which its rollback walks backwards. Each stage
 * answers with an UnzipResult, whose nonzero code Unzip passes on with the message.
 */
#include "updater/SafeUnzip.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <sys/stat.h>
#include <zip.h>

#include "core/Services.h"
#include "platform/GuardedFile.h"

namespace {
// CodeOpen covers an archive or entry that can't be read, and also a call without archive or
// target. CodeRefused is for an entry's name, kind or duplicate, CodeLimit for the caps, CodeWrite
// for trouble in staging, and CodeInstall for the move into the target.
constexpr int CodeOpen = 1, CodeRefused = 2, CodeLimit = 3, CodeWrite = 4, CodeInstall = 5, CodePassword = 6;

// Files stays empty, so a failed result never lists what was already unpacked or moved.
UnzipResult failure(int code, const QString &message)
{
    UnzipResult r;
    r.Code = code;
    r.Message = message;
    return r;
}

// Discarding closes the archive without writing anything back, which suits a read-only open, and
// it happens on every early return of the extraction.
struct ZipCloser {
    void operator()(zip_t *z) const { zip_discard(z); }
};

// Regular file or folder; links, devices, fifos and sockets are refused.
std::optional<QString> checkEntryKind(zip_t *zip, zip_uint64_t index, bool isDir, mode_t &mode)
{
    zip_uint8_t opsys = 0;
    zip_uint32_t attributes = 0;
    // These defaults hold for entries without Unix permissions; a file gets 0755 only through the
    // execute test at the end.
    mode = isDir ? 0755 : 0644;
    if (zip_file_get_external_attributes(zip, index, 0, &opsys, &attributes) != 0)
        return QStringLiteral("unreadable attributes");
    if (opsys != ZIP_OPSYS_UNIX)
        return std::nullopt;
    // The Unix mode sits in the upper 16 bits: attributes 0x81ED0000 give 0x81ED, octal 100755,
    // which is a regular file with execute bits and so ends as 0755.
    const mode_t unixMode = mode_t(attributes >> 16);
    if (unixMode == 0)
        return std::nullopt;
    const mode_t kind = unixMode & S_IFMT;
    if (kind == S_IFLNK)
        return QStringLiteral("a link");
    // A kind of 0 means that permissions were stored without a file type; such an entry passes,
    // and its name alone tells file from folder.
    if (kind != 0 && kind != S_IFREG && kind != S_IFDIR)
        return QStringLiteral("a device or special file");
    if ((kind == S_IFDIR) != isDir && kind != 0)
        return QStringLiteral("a folder marked as a file");
    // Only the execute bits have an influence. Stored setuid or world-write bits are dropped,
    // because the result is either 0644 or 0755.
    if (!isDir && (unixMode & 0111))
        mode = 0755;
    return std::nullopt;
}
} // namespace

std::optional<QString> CheckEntryName(const QString &name)
{
    if (name.isEmpty())
        return QStringLiteral("an empty name");
    if (name.startsWith(QLatin1Char('/')))
        return QStringLiteral("an absolute path");
    if (name.contains(QLatin1Char('\\')))
        return QStringLiteral("a backslash in the name");
    // Refuses "C:x" as well as "C:/x", and any other name whose second character is a colon.
    if (name.size() >= 2 && name.at(1) == QLatin1Char(':'))
        return QStringLiteral("a drive letter");
    for (const QChar c : name)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return QStringLiteral("a control character in the name");
    // One trailing slash marks a folder and is taken off before the split. "a/b/" gives "a" and
    // "b", while "a//" still leaves an empty part and is refused below.
    QString body = name;
    if (body.endsWith(QLatin1Char('/')))
        body.chop(1);
    const QStringList parts = body.split(QLatin1Char('/'));
    // The unpacking's own folders beside the target: what an archive put
    // there would be cleared away after the install.
    for (const char *own : {".update-staging", ".update-backup", ".update-download"})
        if (parts.front().compare(QLatin1String(own), Qt::CaseInsensitive) == 0)
            return QStringLiteral("a folder the Updater keeps for itself");
    for (const QString &part : parts) {
        if (part == QLatin1String(".."))
            return QStringLiteral("a \"..\" component");
        if (part.isEmpty() || part == QLatin1String("."))
            return QStringLiteral("an empty or \".\" component");
    }
    return std::nullopt;
}

UnzipResult ExtractToStaging(const QString &zipPath, const QString &stagingDir, bool honorDirectories,
                             const UnzipLimits &limits, const std::function<std::optional<QString>()> &password)
{
    // Filled by zip_open only on failure; without an archive handle, the text has to be built from
    // this code through a zip_error_t of its own.
    int error = 0;
    std::unique_ptr<zip_t, ZipCloser> zip(zip_open(QFile::encodeName(zipPath).constData(), ZIP_RDONLY, &error));
    if (!zip) {
        zip_error_t ze;
        zip_error_init_with_code(&ze, error);
        const QString why = QString::fromUtf8(zip_error_strerror(&ze));
        zip_error_fini(&ze);
        return failure(CodeOpen, QStringLiteral("Cannot open the archive ") + zipPath + QStringLiteral(": ") + why);
    }
    const zip_int64_t count = zip_get_num_entries(zip.get(), 0);
    if (count < 0 || count > limits.MaxEntries)
        return failure(CodeLimit, QStringLiteral("The archive holds too many entries (") + QString::number(count) +
                                      QStringLiteral(")"));
    // The staging folder is new, so nothing in it can be a link we follow.
    if (QFileInfo::exists(stagingDir) || !QDir().mkpath(stagingDir))
        return failure(CodeWrite, QStringLiteral("Cannot create the staging folder ") + stagingDir);
    // The trailing slash matters for the prefix test below: without it, a sibling such as
    // "/t/staging-old" would pass as lying inside "/t/staging".
    const QString root = QDir(stagingDir).absolutePath() + QLatin1Char('/');

    UnzipResult result;
    qint64 total = 0;
    // The answer is kept for the whole archive, so one password serves all encrypted entries.
    std::optional<QString> pass;
    bool askedPassword = false;
    QByteArray buffer(64 * 1024, Qt::Uninitialized);
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(zip.get(), zip_uint64_t(i), 0, &st) != 0 || !(st.valid & ZIP_STAT_NAME))
            return failure(CodeOpen, QStringLiteral("Cannot read entry ") + QString::number(i));
        const QString name = QString::fromUtf8(st.name);
        if (const auto why = CheckEntryName(name))
            return failure(CodeRefused, QStringLiteral("Refused entry \"") + name + QStringLiteral("\": ") + *why);
        const bool isDir = name.endsWith(QLatin1Char('/'));
        mode_t mode = 0;
        if (const auto why = checkEntryKind(zip.get(), zip_uint64_t(i), isDir, mode))
            return failure(CodeRefused, QStringLiteral("Refused entry \"") + name + QStringLiteral("\": ") + *why);
        QString relative = isDir ? name.chopped(1) : name;
        // Without folders, "a/b/c.txt" is unpacked as "c.txt". Two entries with the same last part
        // then meet in one place, and the second is refused as a duplicate.
        if (!honorDirectories) {
            if (isDir)
                continue;
            relative = relative.section(QLatin1Char('/'), -1);
        }
        // A second barrier behind CheckEntryName: the cleaned path itself must still begin with
        // the staging root.
        const QString target = QDir::cleanPath(root + relative);
        if (!target.startsWith(root))
            return failure(CodeRefused, QStringLiteral("Refused entry \"") + name +
                                            QStringLiteral("\": it leaves the target folder"));
        if (isDir) {
            if (!QDir().mkpath(target))
                return failure(CodeWrite, QStringLiteral("Cannot create ") + target);
            continue;
        }
        // Stops early when the declared size exceeds the room left. With a cap of 1024 MiB and
        // 1000 MiB written, an entry declaring 25 MiB fails before its file is created.
        // Subtracting from the cap also avoids a sum that could overflow.
        if ((st.valid & ZIP_STAT_SIZE) && qint64(st.size) > limits.MaxTotalBytes - total)
            return failure(CodeLimit, QStringLiteral("The archive unpacks to more than allowed"));
        // Nothing is overwritten in staging, so a later entry can't replace an earlier one. The
        // test also catches a file entry whose name is already a folder.
        if (QFileInfo::exists(target))
            return failure(CodeRefused, QStringLiteral("Refused entry \"") + name +
                                            QStringLiteral("\": the archive holds it twice"));
        if (!QDir().mkpath(QFileInfo(target).path()))
            return failure(CodeWrite, QStringLiteral("Cannot create the folder of ") + target);

        zip_file_t *entry = nullptr;
        const bool encrypted = (st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE;
        if (encrypted) {
            if (!askedPassword) {
                askedPassword = true;
                pass = password ? password() : std::nullopt;
            }
            // A missing or empty answer ends the whole unpacking here. A password that libzip
            // rejects on opening shows up as a null entry instead, and is reported with CodeOpen.
            if (!pass || pass->isEmpty())
                return failure(CodePassword, QStringLiteral("No password for the encrypted entry \"") + name +
                                                 QStringLiteral("\""));
            entry = zip_fopen_index_encrypted(zip.get(), zip_uint64_t(i), 0, pass->toUtf8().constData());
        } else {
            entry = zip_fopen_index(zip.get(), zip_uint64_t(i), 0);
        }
        if (!entry)
            return failure(CodeOpen, QStringLiteral("Cannot read entry \"") + name + QStringLiteral("\": ") +
                                         QString::fromUtf8(zip_strerror(zip.get())));
        QFile out;
        GuardedFile::WriteOptions options;
        options.mode = GuardedFile::WriteMode::New;
        // As any new file: the umask decides.
        options.createMode = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                             QFileDevice::WriteGroup | QFileDevice::ReadOther | QFileDevice::WriteOther;
        if (const GuardedFile::WriteResult w = GuardedFile::openForWriting(out, target, options); !w) {
            // From here on, entry is a raw handle, so each way out of the loop has to close it by
            // hand.
            zip_fclose(entry);
            return failure(CodeWrite, QStringLiteral("Cannot write ") + target + QStringLiteral(": ") + w.problem);
        }
        for (;;) {
            // Reads at most 64 KiB at a time, so memory use doesn't depend on the entry's size.
            // Zero is the end of the entry; a negative count is a read or decompression error.
            const zip_int64_t n = zip_fread(entry, buffer.data(), zip_uint64_t(buffer.size()));
            if (n < 0) {
                // The text belongs to the open entry and must be copied before zip_fclose releases
                // it.
                const QString why = QString::fromUtf8(zip_file_strerror(entry));
                zip_fclose(entry);
                return failure(CodeOpen, QStringLiteral("Cannot unpack \"") + name + QStringLiteral("\": ") + why);
            }
            if (n == 0)
                break;
            // The sizes in the archive's directory are not trusted: count.
            total += n;
            // Tested before the write, so the block that crosses the cap never reaches the disk.
            if (total > limits.MaxTotalBytes) {
                zip_fclose(entry);
                return failure(CodeLimit, QStringLiteral("The archive unpacks to more than allowed"));
            }
            if (out.write(buffer.constData(), n) != n) {
                zip_fclose(entry);
                return failure(CodeWrite, QStringLiteral("Cannot write ") + target + QStringLiteral(": ") +
                                              out.errorString());
            }
        }
        zip_fclose(entry);
        // QFile buffers its writes, so a full disk may show only now; without this test, a cut-off
        // file could be installed.
        if (!out.flush()) {
            return failure(CodeWrite, QStringLiteral("Cannot write ") + target);
        }
        out.close();
        ::chmod(QFile::encodeName(target).constData(), mode);
        result.Files.append(relative);
    }
    result.Message = QString::number(result.Files.size()) + QStringLiteral(" files unpacked");
    return result;
}

UnzipResult InstallStagedFiles(const QString &stagingDir, const QString &targetDir, const QString &backupDir,
                               const std::function<bool(const QString &)> &replace)
{
    const QString staging = QDir(stagingDir).absolutePath() + QLatin1Char('/');
    const QString target = QDir(targetDir).absolutePath() + QLatin1Char('/');
    const QString backup = QDir(backupDir).absolutePath() + QLatin1Char('/');
    QStringList files;
    // Only files are listed. Folders come into being through the files in them, so an empty folder
    // of the archive isn't carried over to the target.
    QDirIterator it(staging, QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (it.hasNext())
        files.append(it.next().mid(staging.size()));
    // The list is complete before the first move, so the iterator never walks a tree that is
    // changing, and sorting makes the order the same on each run.
    files.sort();

    struct Move {
        QString relative;
        bool hadOld;
    };
    QList<Move> done;
    const auto rollBack = [&](const QString &why) {
        bool restored = true;
        for (auto m = done.crbegin(); m != done.crend(); ++m) {
            // QFile::rename doesn't replace an existing file, so the new file has to go before the
            // old one can return.
            QFile::remove(target + m->relative);
            if (m->hadOld && !QFile::rename(backup + m->relative, target + m->relative))
                restored = false;
        }
        // Whatever could not go back stays in the backup folder.
        if (!restored)
            return failure(CodeInstall, why + QStringLiteral("; some old files are still in ") + backup);
        QDir(backup).removeRecursively();
        return failure(CodeInstall, why + QStringLiteral("; the old files were put back"));
    };
    // Leftovers in the backup folder would block the renames into it, for the same reason.
    if (QFileInfo::exists(backup) && !QDir(backup).removeRecursively())
        return failure(CodeInstall, QStringLiteral("Cannot clear ") + backup);
    UnzipResult result;
    for (const QString &relative : files) {
        const QString dest = target + relative;
        const QFileInfo destInfo(dest);
        // exists() follows links and is false for a dangling one, so links are tested separately.
        // A link to a folder counts as an old file, and the link itself is moved aside.
        const bool hadOld = destInfo.exists() || destInfo.isSymLink();
        if (hadOld && destInfo.isDir() && !destInfo.isSymLink())
            return rollBack(QStringLiteral("Cannot replace the folder ") + dest + QStringLiteral(" by a file"));
        // A declined file stays in staging and is missing from the result's Files; it is not a
        // failure.
        if (hadOld && replace && !replace(relative))
            continue;
        if (!QDir().mkpath(destInfo.path()))
            return rollBack(QStringLiteral("Cannot create the folder of ") + dest);
        if (hadOld) {
            if (!QDir().mkpath(QFileInfo(backup + relative).path()) || !QFile::rename(dest, backup + relative))
                return rollBack(QStringLiteral("Cannot move aside ") + dest);
        }
        if (!QFile::rename(staging + relative, dest)) {
            if (hadOld)
                QFile::rename(backup + relative, dest);
            return rollBack(QStringLiteral("Cannot move ") + relative + QStringLiteral(" into place"));
        }
        // Noted only after both renames succeeded. The rollback knows just these files, so the one
        // that failed has to put its own old copy back before calling it.
        done.append({relative, hadOld});
        result.Files.append(relative);
    }
    // The last step, since no rollback is possible once the backup is gone. Clearing staging also
    // drops the declined files.
    QDir(backup).removeRecursively();
    QDir(staging).removeRecursively();
    result.Message = QString::number(result.Files.size()) + QStringLiteral(" files installed");
    return result;
}

int CGUnzipFiles::Unzip(const QString &zipFileName, const QString &extractDir)
{
    // The arguments are stored, so a later call without them works on the same archive and folder.
    if (!zipFileName.isEmpty())
        ZipFileName = zipFileName;
    if (!extractDir.isEmpty())
        ExtractDir = extractDir;
    m_message.clear();
    m_files.clear();
    if (ExtractDir.isEmpty() || ZipFileName.isEmpty()) {
        m_message = QStringLiteral("No archive or target folder given");
        return CodeOpen;
    }
    const QString target = QDir(ExtractDir).absolutePath();
    // Beside the files they replace, so every move is a rename on one disk.
    const QString staging = target + QStringLiteral("/.update-staging");
    const QString backup = target + QStringLiteral("/.update-backup");
    // A run that was cut short may have left this folder, and ExtractToStaging fails when it
    // exists.
    QDir(staging).removeRecursively();
    UnzipResult unpacked = ExtractToStaging(ZipFileName, staging, HonorDirectories, Limits, AskPassword);
    if (unpacked.Code != 0) {
        QDir(staging).removeRecursively();
        m_message = unpacked.Message;
        return unpacked.Code;
    }
    // Cancel is remembered for the rest of this call. With three existing files and the answers
    // 102 and 104, the first is replaced, the second and third stay, and the third isn't asked
    // about. Files new to the target are still installed, and the result can be 0.
    bool cancelled = false;
    std::function<bool(const QString &)> replace;
    if (!OverWriteFiles)
        replace = [this, &cancelled](const QString &relative) {
            if (cancelled)
                return false;
            const int answer = ConfirmReplace ? ConfirmReplace(relative) : AskOverwrite(relative);
            cancelled = answer == 104;
            return answer == 102;
        };
    const UnzipResult installed = InstallStagedFiles(staging, target, backup, replace);
    QDir(staging).removeRecursively();
    m_message = installed.Message;
    m_files = installed.Files;
    return installed.Code;
}

int AskOverwrite(const QString &name)
{
    const int button = prompter().MessageBox(QStringLiteral("Overwrite ") + name + QLatin1Char('?'),
                                             int(Prompter::YesNoCancel) | int(Prompter::Exclamation),
                                             QStringLiteral("Tembrix - File Already Exists!"));
    return button == Prompter::Yes ? 102 : button == Prompter::No ? 100 : 104;
}
