#pragma once
// Program-wide state. Everything the rest of the code shares lives here and is
// reached through program(); tests install a fresh instance per test.

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>

#include "core/SettingsRecords.h"

class colServerList;
class colServerSetting;
class WindowRegistry;
class CommandInterpreter;
class IdentifierEvaluator;
class ScriptHost;
class Prompter;
class NickListPanel;
class MainWindowHost;
class UserTimerList;

struct Program {
    // Folder of the running program (or the test's temporary folder), with a trailing '/'.
    QString ProgramFolder;

    // Settings file paths, set once by the start-up loader.
    QString MainIniPath;
    QString ServersIniPath;
    QString ChannelIniPath;
    QString AliasesIniPath;
    QString IdentifiersIniPath;
    QString SkinsIniPath;
    QString DebugLogPath;
    QString HelpFile;
    bool ProfileMode = false;

    // Connection key of the active window's connection.
    int CurrentServerKey = 0;
    bool DebugWindowOpen = false;

    std::shared_ptr<colServerList> Connections;
    std::shared_ptr<colServerSetting> FavoriteServers;

    // Records of the main settings file, filled by the start-up loader.
    GlobalSettings Settings;
    FontSettings Fonts;
    ColorSlotArray ColorSlots{};
    QList<TextHighlight> Highlights;
    QStringList FloodExcludes;
    // DCC send block size until a send re-reads it.
    qint32 DccPacketSize = 1024;
    // Whether the popup menu files exist (the popup builders set them again).
    bool ConsolePopupFileExists = false;
    bool ChannelPopupFileExists = false;
    bool NickListPopupFileExists = false;
    bool QueryPopupFileExists = false;
    bool HelpPopupFileExists = false;

    // Open child windows; created by the main window's load.
    std::shared_ptr<WindowRegistry> OpenWindows;
    // The child window the user works in (weak: it may close).
    QPointer<QObject> ActiveWindow;
    // The main window's shared nick list (windows layer; made on first use),
    // and whether the active channel is rebuilding it.
    std::shared_ptr<NickListPanel> NickList;
    bool NickListRefreshing = false;
    // What the chat windows use of the main window (windows layer; the main
    // window installs its own).
    std::shared_ptr<MainWindowHost> MainHost;
    // Makes a connection's user /timer list (the scripting layer installs
    // it; handlers/UserTimerList.h).
    std::function<std::shared_ptr<UserTimerList>()> MakeUserTimerList;

    // Services of the higher layers (core/Services.h); installed at start-up,
    // faked by tests. Null until installed.
    std::shared_ptr<CommandInterpreter> Commands;
    std::shared_ptr<IdentifierEvaluator> Identifiers;
    std::shared_ptr<ScriptHost> Scripts;
    std::shared_ptr<Prompter> Prompts;
};

// The current program state. Never null once the program (or a test) has started.
Program &program();

// Replaces the current state with a fresh one and returns it (start-up and tests).
Program &resetProgram();
