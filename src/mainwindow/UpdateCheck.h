#pragma once
// The main window's update check and the Updater's launch. The check runs
// beside the start-up, never in its way: update2.inf and its signature are
// fetched with a deadline, and only a file signed by the release key is
// written to the program folder and compared.

#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>

class UpdateDownload;

class UpdateCheck : public QObject {
    Q_OBJECT
public:
    UpdateCheck(const QString &programFolder, const QString &runningVersion, QObject *parent = nullptr);
    ~UpdateCheck() override;

    // Where the download's module is looked for (the program's own places
    // unless set).
    void SetModuleCandidates(const QStringList &candidates) { m_moduleCandidates = candidates; }
    // Starts the check, loading the download's module; Done follows exactly
    // once, never inside this call.
    void Start();
    // Why the last check failed (empty after a successful one).
    QString Error() const { return m_error; }

signals:
    // newer: update2.inf was fetched, signed, and names a newer version than
    // the running one (the file then holds [Version] Version and DOR).
    void Done(bool newer);

private:
    void fetched(bool ok, const QString &error);
    // step: the step of the check that failed, for the error log.
    void finish(bool newer, const QString &error, int step);

    QString m_folder;
    QString m_running;
    QStringList m_moduleCandidates;
    std::unique_ptr<UpdateDownload> m_download;
    QByteArray m_file;
    bool m_fetchingSignature = false;
    QString m_error;
};

// True when offered (update2.inf's Version) is above running; an empty
// offer never is.
bool IsNewerVersion(const QString &offered, const QString &running);

// The Updater's command line: the major "." minor of the running version's
// numbers ("5.05.0000" gives 5.5), and ",1" when the Updater's own file
// version is above 1.07.
QString UpdaterArgument(const QString &runningVersion, const QString &updaterFileVersion);

// Starts the Updater from the program folder with that argument (the running
// version as ProgramVersionResource gives it); false when it could not be
// started.
bool StartUpdater(const QString &programFolder, const QString &runningVersion);

// The main program's version resource: major 5, minor 05, revision 0000,
// written the way the Updater reads it ("5.05" shows as 5.50).
#define VELMORA_VERSION_RESOURCE "5.05.0000"
inline constexpr const char *ProgramVersionResource = VELMORA_VERSION_RESOURCE;
