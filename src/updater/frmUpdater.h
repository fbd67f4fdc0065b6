#pragma once
// The Updater's one window: checks the update host for update.inf, offers
// the update, the full installer, the help file and the skins, and unpacks
// what it downloaded. Every operation is one run of a small state machine:
// the file, then its signature, then the verified file is used; nothing
// waits in a nested loop.

#include <QString>
#include <QWidget>
#include <functional>

#include "updater/HttpDownload.h"
#include "updater/UpdateInfo.h"
#include "updater/UpdaterConfig.h"

class FlatButton;
class QLabel;
class QLineEdit;
class QProgressBar;
class QTextEdit;

class frmUpdater : public QWidget {
    Q_OBJECT
public:
    static constexpr const char *DesignCaption = "Velmora Update Checker";

    frmUpdater(const QString &programFolder, const QString &commandLine, QWidget *parent = nullptr);
    ~frmUpdater() override;

    // The load's last steps: the installed version, then the first check
    // (or the message that the main program is missing).
    void Start();

    // 0 idle, 1 a request runs, 2 the last one finished, 3 it failed.
    int iDownloading() const { return m_state; }
    bool UpdateOffered() const { return m_offered; }
    // Installed by the system's package manager: the window says so and
    // offers nothing.
    bool Packaged() const { return m_packaged; }
    QString InstalledVersion() const;
    QString ProgramFolder() const { return m_folder; }

    // The controls under their names (cmdCheck, lblUp, txtRelease, ...).
    FlatButton *Button(const char *name) const;
    QString Text(const char *name) const;

signals:
    // An operation has ended (finished, failed or cancelled) and its results
    // are shown.
    void OperationEnded();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    enum class Op { None, Check, Update, Full, Help, Skins };
    void buildControls();
    void cmdCheck();
    void cmdUpdate();
    void cmdDownloadFull();
    void cmdDownloadHelp();
    void cmdSkins();
    void cmdCancelUpdate();
    void cmdCloseUpdate();

    void begin(Op op, const QString &name, const QString &localPath);
    void onFinished(bool ok, const QString &error);
    void fetchSignature();
    void succeeded(const QByteArray &signature);
    void failed(const QString &why, int logNumber);
    void endOperation(int state);
    bool checkRead(const QByteArray &bytes);
    void installDownloaded();
    bool keepDownload();
    bool startProgram(const QString &name);
    void setBusy(bool busy);
    void setStatus(const QString &text);
    void logError(const QString &label, int number, const QString &text);
    // Runs a step of a download; an error it throws shows the box that names
    // the step and ends the operation as failed. False when it threw.
    bool trapped(const char *procedure, const std::function<void()> &body);
    // Shows "Error N (text) in procedure P of Form frmUpdater" without
    // waiting; returns the text.
    QString errorBox(const QString &procedure, qint32 number, const QString &text);

    QString m_folder;
    QString m_commandLine;
    UpdaterConfig m_config;
    HttpDownload *m_http;
    int m_state = 0;
    bool m_offered = false;
    bool m_packaged = false;
    Op m_op = Op::None;
    bool m_fetchingSignature = false;
    QString m_name;      // file name on the host
    QString m_download;  // where the file arrives (empty: memory)
    QString m_localPath; // where the verified file goes
    QByteArray m_fileBytes;
    UpdateInfo m_info;
    bool m_haveInfo = false;

    QLabel *Label1, *Label2, *Label6, *lblInfo, *lblUp, *lblPercent, *lblStatus, *lblFile;
    QLineEdit *txtCurrent, *txtUpdate, *txtReleaseDate;
    QTextEdit *txtRelease;
    QProgressBar *PB;
    FlatButton *m_cmdCheck, *m_cmdUpdate, *m_cmdDownloadFull, *m_cmdSkins, *m_cmdDownloadHelp, *m_cmdCancelUpdate,
        *m_cmdCloseUpdate;
};
