#pragma once
// The first-start wizard's window: nickname, server, then whether the user is
// new to IRC (and, with profiles off, whether to switch them on). The server
// step has a port box beside the server box. Next on the
// last step writes the first settings and server entries and closes; closing
// it any other way writes nothing.

#include <QWidget>

#include "setup/SetupFiles.h"

class Prompter;
class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QRadioButton;
class QToolButton;

class frmTrevalin : public QWidget {
    Q_OBJECT
public:
    // arguments: the program's command line without the program name; in
    // profile mode the profile's name.
    frmTrevalin(const QString &programFolder, const QStringList &arguments, Prompter &prompts,
                QWidget *parent = nullptr);

    // 0 nickname, 1 server, 2 done; setting 3 finishes.
    int CurrentStep() const { return m_step; }
    void setCurrentStep(int step);

    QString Nickname() const { return m_nickname; }
    const Setup::WizardPaths &Paths() const { return m_paths; }
    // False when the start-up failed (a profile name that cannot name a
    // profile's files): the wizard then ends without writing.
    bool Usable() const { return m_usable; }

private:
    void buildControls();
    void load(const QStringList &arguments);
    void next();
    // Leaving the server step: "host:port" is split into the two boxes; a
    // port box that holds no port keeps the wizard on the step.
    bool takeServerStep();
    void finish();
    void place(QWidget *w, int left, int top, int width, int height) const;

    QString m_programFolder;
    Prompter &m_prompts;
    int m_step = 0;
    QString m_nickname;
    Setup::WizardPaths m_paths;
    bool m_usable = true;
    bool m_finished = false;
    double m_scale = 1.0;

    QWidget *picHeader = nullptr;
    QLabel *lblHeader = nullptr;
    QFrame *HeaderLine = nullptr;
    QLabel *imgHeader = nullptr;
    QWidget *picTabs = nullptr;
    QLabel *lblDescription = nullptr;
    QLabel *lblField = nullptr;
    QLineEdit *txtData = nullptr;
    QComboBox *cmbData = nullptr;
    QLabel *lblPort = nullptr;
    QLineEdit *txtPort = nullptr;
    QRadioButton *optNo = nullptr;
    QRadioButton *optYes = nullptr;
    QCheckBox *chkMulti = nullptr;
    QCheckBox *chkSSL = nullptr;
    QLabel *lblTip = nullptr;
    QToolButton *cmdBack = nullptr;
    QToolButton *cmdNext = nullptr;
};
