/*
 * Fetches update2.inf and then its signature through one download object, and tells through Done
 * whether the offered version is above the running one. Start sets the limits and asks for the
 * first file; fetched runs as each download ends, and m_fetchingSignature tells it which of the
 * two has arrived. The file is written to the program folder only after the signature matches the
 * bytes kept in m_file. Success and failure both end in finish.
 */
#include "mainwindow/UpdateCheck.h"

#include <QFile>
#include <QProcess>
#include <QTimer>

#include "core/ErrorLog.h"
#include "core/IniHelpers.h"
#include "core/Version.h"
#include "platform/GuardedFile.h"
#include "updater/UpdateModule.h"
#include "updater/UpdateSignature.h"
#include "updater/UpdateVersion.h"
#include "updater/UpdaterConfig.h"

UpdateCheck::UpdateCheck(const QString &programFolder, const QString &runningVersion, QObject *parent)
    : QObject(parent), m_folder(programFolder), m_running(runningVersion), m_moduleCandidates(UpdateModuleCandidates())
{
}

// Defined here because the header only forward-declares UpdateDownload, and unique_ptr needs the
// complete type to delete it.
UpdateCheck::~UpdateCheck() = default;

void UpdateCheck::fetched(bool ok, const QString &error)
{
    if (!ok) {
        finish(false, error, 4);
        return;
    }
    const UpdaterConfig config = UpdaterConfig::Read(m_folder);
    if (!m_fetchingSignature) {
        // Kept before the same download object starts on the signature, whose bytes are then read
        // through the same Data().
        m_file = m_download->Data();
        m_fetchingSignature = true;
        DownloadLimits limits = m_download->Limits();
        limits.MaxBytes = 4096;
        m_download->SetLimits(limits);
        m_download->Start(config.FileUrl(QStringLiteral("update2.inf.sig")));
        return;
    }
    if (!VerifyDetachedSignature(m_file, m_download->Data(), config.PublicKey)) {
        finish(false, QStringLiteral("update2.inf is not signed by the release key"), 4);
        return;
    }
    // The folder is joined without a separator, so it has to end in one.
    const QString path = m_folder + QStringLiteral("update2.inf");
    if (!GuardedFile::replaceWhole(path, m_file)) {
        finish(false, QStringLiteral("Cannot write ") + path, 4);
        return;
    }
    const QString offered = ReadINI(path, QStringLiteral("Version"), QStringLiteral("Version"));
    if (offered.isEmpty()) {
        finish(false, QStringLiteral("update2.inf names no version"), 5);
        return;
    }
    finish(IsNewerVersion(offered, m_running), QString(), 0);
}

void UpdateCheck::Start()
{
    // A new check forgets the last one's file and error but keeps a module already loaded; one
    // that failed to load is tried again.
    m_fetchingSignature = false;
    m_file.clear();
    m_error.clear();
    if (!m_download) {
        QString why;
        m_download = LoadUpdateDownload(m_moduleCandidates, [this](bool ok, const QString &error) { fetched(ok, error); },
                                    why);
        if (!m_download) {
            // Ends as a failed download does: in the error log, later.
            QTimer::singleShot(0, this, [this, why] {
                finish(false, QStringLiteral("The update download is not available: ") + why, 4);
            });
            return;
        }
    }
    const UpdaterConfig config = UpdaterConfig::Read(m_folder);
    DownloadLimits limits;
    limits.MaxBytes = 64 * 1024;
    // The idle limit never exceeds the deadline: 30000 against 20000 gives 20000.
    limits.IdleTimeoutMs = std::min(config.IdleTimeoutMs, config.CheckDeadlineMs);
    limits.DeadlineMs = config.CheckDeadlineMs;
    m_download->SetLimits(limits);
    m_download->Start(config.FileUrl(QStringLiteral("update2.inf")));
}

void UpdateCheck::finish(bool newer, const QString &error, int step)
{
    m_error = error;
    // A failed check shows nothing; the error log tells why.
    if (!error.isEmpty())
        LogError(QStringLiteral("Module"), QStringLiteral("CheckNewVersion:") + QString::number(step), 0, error);
    // Last, so that a slot reading Error() finds this check's result.
    emit Done(newer);
}

// Part by part: read as one decimal number, 5.10 would come before 5.5.
bool IsNewerVersion(const QString &offered, const QString &running)
{
    return !offered.trimmed().isEmpty() && CompareVersions(offered, running) > 0;
}

QString UpdaterArgument(const QString &runningVersion, const QString &updaterFileVersion)
{
    // value() gives 0 for a missing part, so a version of one number, 5, becomes "5.0".
    const QList<qint64> parts = VersionParts(runningVersion);
    QString argument = QString::number(parts.value(0)) + QLatin1Char('.') + QString::number(parts.value(1));
    // Strictly above: an Updater at 1.07 itself gets no ",1".
    if (CompareVersions(updaterFileVersion, QStringLiteral("1.07")) > 0)
        argument += QStringLiteral(",1");
    return argument;
}

bool StartUpdater(const QString &programFolder, const QString &runningVersion)
{
    const QString updater = programFolder + QLatin1String(UpdaterProgramName);
    const QString argument = UpdaterArgument(runningVersion, ReadVersionInfo(updater).FileVersion);
    return QProcess::startDetached(updater, {argument}, programFolder);
}
