#include "mainwindow/UpdateCheck.h"

#include <QFile>
#include <QProcess>
#include <QSaveFile>

#include "core/ErrorLog.h"
#include "core/IniHelpers.h"
#include "core/Version.h"
#include "updater/HttpDownload.h"
#include "updater/UpdateSignature.h"
#include "updater/UpdateVersion.h"
#include "updater/UpdaterConfig.h"

UpdateCheck::UpdateCheck(const QString &programFolder, const QString &runningVersion, QObject *parent)
    : QObject(parent), m_folder(programFolder), m_running(runningVersion), m_http(new HttpDownload(this))
{
    connect(m_http, &HttpDownload::Finished, this, [this](bool ok, const QString &error) {
        if (!ok) {
            finish(false, error, 4);
            return;
        }
        const UpdaterConfig config = UpdaterConfig::Read(m_folder);
        if (!m_fetchingSignature) {
            m_file = m_http->Data();
            m_fetchingSignature = true;
            HttpDownload::Limits limits = m_http->limits();
            limits.MaxBytes = 4096;
            m_http->setLimits(limits);
            m_http->Start(config.FileUrl(QStringLiteral("update2.inf.sig")));
            return;
        }
        if (!VerifyDetachedSignature(m_file, m_http->Data(), config.PublicKey)) {
            finish(false, QStringLiteral("update2.inf is not signed by the release key"), 4);
            return;
        }
        const QString path = m_folder + QStringLiteral("update2.inf");
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(m_file) != m_file.size() || !file.commit()) {
            finish(false, QStringLiteral("Cannot write ") + path, 4);
            return;
        }
        const QString offered = ReadINI(path, QStringLiteral("Version"), QStringLiteral("Version"));
        if (offered.isEmpty()) {
            finish(false, QStringLiteral("update2.inf names no version"), 5);
            return;
        }
        finish(IsNewerVersion(offered, m_running), QString(), 0);
    });
}

void UpdateCheck::Start()
{
    const UpdaterConfig config = UpdaterConfig::Read(m_folder);
    HttpDownload::Limits limits;
    limits.MaxBytes = 64 * 1024;
    limits.IdleTimeoutMs = std::min(config.IdleTimeoutMs, config.CheckDeadlineMs);
    limits.DeadlineMs = config.CheckDeadlineMs;
    m_http->setLimits(limits);
    m_fetchingSignature = false;
    m_file.clear();
    m_error.clear();
    m_http->Start(config.FileUrl(QStringLiteral("update2.inf")));
}

void UpdateCheck::finish(bool newer, const QString &error, int step)
{
    m_error = error;
    // A failed check shows nothing; the error log tells why.
    if (!error.isEmpty())
        LogError(QStringLiteral("Module"), QStringLiteral("CheckNewVersion:") + QString::number(step), 0, error);
    emit Done(newer);
}

bool IsNewerVersion(const QString &offered, const QString &running)
{
    return !offered.trimmed().isEmpty() && CompareVersions(offered, running) > 0;
}

QString UpdaterArgument(const QString &runningVersion, const QString &updaterFileVersion)
{
    const QList<qint64> parts = VersionParts(runningVersion);
    QString argument = QString::number(parts.value(0)) + QLatin1Char('.') + QString::number(parts.value(1));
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
