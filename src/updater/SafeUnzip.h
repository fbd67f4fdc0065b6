#pragma once
// Unpacking of update and skins archives (ZIP, through libzip) with our own
// extraction loop. Nothing in an archive can name a place outside the target
// folder: absolute names, "..", backslashes, links and devices are refused;
// the entry count and the unpacked size are capped. Everything is unpacked
// into a staging folder first and moved into place file by file only when
// the whole archive unpacked cleanly; the replaced files are kept until every
// move succeeded and are put back when one fails.

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

struct UnzipLimits {
    qint64 MaxEntries = 20000;
    qint64 MaxTotalBytes = qint64(1) << 30;
};

// Why an entry name is refused, or nullopt when it is a safe relative name.
std::optional<QString> CheckEntryName(const QString &name);

struct UnzipResult {
    int Code = 0; // 0 success
    QString Message;
    QStringList Files; // relative paths unpacked (or installed)
};

// Unpacks every entry of the archive below stagingDir (created, must not
// exist yet). password is asked for encrypted entries (nullopt: none given).
UnzipResult ExtractToStaging(const QString &zipPath, const QString &stagingDir, bool honorDirectories,
                             const UnzipLimits &limits,
                             const std::function<std::optional<QString>()> &password = {});

// Moves each file below stagingDir to the same relative place below
// targetDir. An existing file is first moved into backupDir; when
// replace(relativePath) is given and answers false, the file is left alone.
// On a failure every moved file goes back and the old ones return.
UnzipResult InstallStagedFiles(const QString &stagingDir, const QString &targetDir, const QString &backupDir,
                               const std::function<bool(const QString &)> &replace = {});

// The unpacking object the update window uses: set the archive and the target
// folder, call Unzip, show GetLastMessage when the result is not 0.
class CGUnzipFiles {
public:
    bool HonorDirectories = true;
    bool OverWriteFiles = true;
    QString ZipFileName;
    QString ExtractDir;
    UnzipLimits Limits;
    // Asked for "Overwrite <name>?" when OverWriteFiles is off: 102 yes,
    // 100 no, 104 cancel (no further file is replaced). Unset: AskOverwrite.
    std::function<int(const QString &name)> ConfirmReplace;
    // Asked once per unpack for encrypted entries; nullopt or "" stops asking.
    std::function<std::optional<QString>()> AskPassword;

    // Non-empty arguments first replace ZipFileName and ExtractDir. 0 on
    // success; the target folder is unchanged on any other result.
    int Unzip(const QString &zipFileName = QString(), const QString &extractDir = QString());
    QString GetLastMessage() const { return m_message; }
    QStringList InstalledFiles() const { return m_files; }

private:
    QString m_message;
    QStringList m_files;
};

// The overwrite question through the installed prompter: "Overwrite <name>?"
// with Yes, No and Cancel; 102 for Yes, 100 for No, 104 for Cancel or a box
// closed without a choice.
int AskOverwrite(const QString &name);
