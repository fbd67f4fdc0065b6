#pragma once
// The profile chooser's window: the list of profiles, Add, Remove, and Start,
// which starts the chat client with the chosen profile's files and ends.

#include <QWidget>
#include <functional>

class Prompter;
class QLabel;
class QListWidget;
class QPushButton;

class frmProfile : public QWidget {
    Q_OBJECT
public:
    // Starts a program detached (program, arguments, working folder);
    // returns whether it started.
    using Launcher = std::function<bool(const QString &, const QStringList &, const QString &)>;

    frmProfile(const QString &programFolder, Prompter &prompts, Launcher launcher = {}, QWidget *parent = nullptr);

    QStringList Profiles() const;

    void Add();
    void Remove();
    void Start();

private:
    QString selected() const;

    QString m_programFolder;
    Prompter &m_prompts;
    Launcher m_launch;

    QWidget *Picture1 = nullptr;
    QLabel *Label1 = nullptr;
    QListWidget *lstProfiles = nullptr;
    QPushButton *cmdAdd = nullptr;
    QPushButton *cmdRemove = nullptr;
    QPushButton *cmdStart = nullptr;
};
