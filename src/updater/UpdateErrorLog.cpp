/*
 * Writes the Updater's error line and reads a program file's version for display; the two
 * functions share no state.
 */
#include "updater/UpdateErrorLog.h"

#include <QFile>

#include "core/Version.h"
#include "platform/GuardedFile.h"
#include "updater/UpdateVersion.h"

// The folder needs its trailing slash, since the file name is appended directly.
void WriteUpdateErrorLog(const QString &programFolder, const QString &module, const QString &label, qint32 number,
                         const QString &description) noexcept
{
    // Building the strings can throw, and an exception leaving a noexcept function would end the
    // program.
    try {
        QFile log;
        GuardedFile::WriteOptions options;
        options.report = false; // this is the log
        options.createMode |= QFileDevice::ReadGroup | QFileDevice::ReadOther;
        if (!GuardedFile::openForWriting(log, programFolder + QStringLiteral("UpdateError.log"), options))
            return;
        const QString line = QStringLiteral("Module: ") + module + QStringLiteral(" Function: ") + label +
                             QStringLiteral(" Error Number:") + QString::number(number) + QStringLiteral(" : ") +
                             description + QStringLiteral("\r\n");
        log.write(line.toUtf8());
    } catch (...) {
    }
}

QString ReadFileVersion(const QString &path)
{
    const FileVersionInfo info = ReadVersionInfo(path);
    // Both values are markers rather than versions, so they skip the normalising.
    if (info.FileVersion.isEmpty() || info.FileVersion == QLatin1String("?"))
        return info.FileVersion;
    return NormaliseFileVersion(info.FileVersion);
}
