#pragma once
// The question put to the user about an offered file: where to write it,
// whether to continue an existing file, or to decline. It declines by
// itself after [DCC Options] DCCGetTimeout seconds. Its own questions go
// through the Prompter; the save-file dialog through BrowseForFile.

#include <QDialog>
#include <QPointer>
#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;
class SecondTicks;
class frmDCCAccept;

class clsDCCAccept {
public:
    clsDCCAccept();
    ~clsDCCAccept();
    clsDCCAccept(const clsDCCAccept &) = delete;
    clsDCCAccept &operator=(const clsDCCAccept &) = delete;

    QString FullPathname() const { return m_path; }
    void setFullPathname(const QString &path) { m_path = path; }
    bool ResumeFile() const { return m_resume; }
    void setResumeFile(bool resume) { m_resume = resume; }

    // Fills the dialog and shows it modally; returns once it closed.
    void DCCAccept(const QString &sender, const QString &file, qint64 size, int key);
    // Fills the dialog without showing it (tests drive it themselves);
    // the address line shows where the file would come from.
    void Fill(const QString &sender, const QString &file, qint64 size, int key, const QString &address = QString(),
              qint32 port = 0);
    frmDCCAccept *Dialog() const { return m_dialog; }

private:
    QString m_path;
    bool m_resume = false;
    QPointer<frmDCCAccept> m_dialog;
};

class frmDCCAccept : public QDialog {
    Q_OBJECT
public:
    explicit frmDCCAccept(QWidget *parent = nullptr);

    // Fills the labels and the proposed path.
    void Fill(const QString &sender, const QString &file, qint64 size, int key, const QString &address, qint32 port);
    // Shows a dialog of its own without waiting; `done` gets the chosen path
    // (empty: declined) and the resume choice once, when it closes. With a
    // context the dialog closes unanswered once the context is destroyed.
    static frmDCCAccept *ShowLater(const QString &sender, const QString &file, qint64 size, int key,
                                   const QString &address, qint32 port,
                                   std::function<void(const QString &path, bool resume)> done, QObject *context);

    clsDCCAccept *clsAccept = nullptr;
    int ServerNumber = 0;

    // The save-file dialog: title, start path; "" when cancelled.
    std::function<QString(const QString &title, const QString &start)> BrowseForFile;

    QLabel *lblNick;
    QLabel *lblFile;
    QLabel *lblFileSize;
    QLabel *lblAddress;
    QLineEdit *txtFilename;
    QPushButton *cmdAccept, *cmdCancel, *cmdBrowse, *cmdWhois, *cmdIgnore;

    int TimeOut() const { return m_timeOut; }
    int Seconds() const { return m_seconds; }
    bool TimedOut() const { return m_timedOut; }

    // The buttons and the timer (public so tests can press them).
    void Accept();
    void Cancel();
    void Browse();
    void Whois();
    void Ignore();
    void Tick();

    void done(int result) override;

protected:
    void closeEvent(QCloseEvent *event) override;
    void reject() override;

private:
    QString senderNick() const;
    void answer(const QString &path, bool resume);

    // Counts the seconds an offer or transfer has waited.
    SecondTicks *tmrTimeOut;
    std::function<void(const QString &path, bool resume)> m_done;
    QString m_path;
    bool m_resume = false;
    int m_seconds = 0;
    int m_timeOut = 120;
    bool m_browsed = false;
    bool m_timedOut = false;
    bool m_browsing = false;
    bool m_deleteAfterBrowse = false;
};
