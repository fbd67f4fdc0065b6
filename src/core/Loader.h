#pragma once
// The start-up settings loader: finds the program folder, makes the working
// folders, settles the profile (handing over to the profile chooser when one
// must be picked), sets the settings file paths and loads every record of the
// main settings file into program(). Higher subsystems (connections, server
// entries, aliases, the splash window) come in through LoaderHooks so this
// module does not depend on them.

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

class colServerList;
class colServerSetting;

// The splash window as the loader uses it.
class SplashScreen {
public:
    virtual ~SplashScreen() = default;
    virtual void Show() = 0;
    // Switches the start-up log (startup.txt) on or off.
    virtual void ChangeOutput(bool on) = 0;
    // Shows a status text; while the start-up log is on it is also appended
    // as one line to startup.txt in the program folder.
    virtual void ChangeStatus(const QString &text) = 0;
};

// The start-up log alone, for starts without a splash window.
class StartupLogSplash : public SplashScreen {
public:
    void Show() override {}
    void ChangeOutput(bool on) override { m_output = on; }
    void ChangeStatus(const QString &text) override;
    // Appends text as one line to the start-up log of the program folder.
    static void AppendToStartupLog(const QString &text);

private:
    bool m_output = false;
};

struct LoaderHooks {
    // The running program's folder; empty means the folder of the executable.
    QString programFolder;
    // Registers the program as the handler of irc: links.
    std::function<void()> registerIrcProtocol;
    // Puts the shipped default files (popup menus, aliases, help commands,
    // script snippets, server list) into the program folder where missing;
    // returns the names it could not write.
    std::function<QStringList(const QString &programFolder)> installDefaultFiles;
    // The path of the system's mail-beep sound ("" when there is none).
    std::function<QString()> mailBeepSound;
    // Starts a program detached with an argument list; true when it started.
    // Defaults to QProcess::startDetached.
    std::function<bool(const QString &program, const QStringList &arguments, const QString &workingFolder)>
        startProgram;
    // The splash window; without one the start-up log is still kept.
    SplashScreen *splash = nullptr;
    // The user identifier and alias stores.
    std::function<void(const QString &path)> loadIdentifiers;
    std::function<void(const QString &path)> loadAliases;
    // The two program-wide collections.
    std::function<std::shared_ptr<colServerList>()> createConnections;
    std::function<std::shared_ptr<colServerSetting>()> createFavoriteServers;
};

enum class StartResult {
    Continue,   // every record is loaded; the main window goes on
    EndProgram, // the profile chooser was started (or should have been); end now
};

// The file name of the profile chooser in the program folder.
inline constexpr const char *ProfileProgramName = "Profile";

// Runs the loader once. `arguments` is the command line without the program
// name. Errors of a step are logged as "Main:<step>" and the next step runs.
StartResult Main(const QStringList &arguments, const LoaderHooks &hooks);

// The profile switches of a command line: the five settings file paths, each
// under the program folder's Profiles folder, or "" when its switch is
// missing. File names are reduced to their base names.
struct ProfilePaths {
    QString main;        // -m
    QString servers;     // -s
    QString aliases;     // -a
    QString identifiers; // -i
    QString channel;     // -c
};
ProfilePaths ParseProfileSwitches(const QStringList &arguments, const QString &programFolder);

// The five settings files a start with these arguments would run on, as Main
// sets them (a switch missing from a profile's command line keeps the
// program folder's file); nullopt when the start only hands over to the
// profile chooser. Reads the UserProfiles key and nothing else, writes
// nothing: a second start asks it before it decides to load at all.
std::optional<ProfilePaths> SettingsFilesOfStart(const QStringList &arguments, const QString &programFolder);
