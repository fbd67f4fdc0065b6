#pragma once
// Program-wide state. Everything the rest of the code shares lives here and is
// reached through program(); tests install a fresh instance per test.

#include <QString>
#include <memory>

class colServerList;
class colServerSetting;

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
};

// The current program state. Never null once the program (or a test) has started.
Program &program();

// Replaces the current state with a fresh one and returns it (start-up and tests).
Program &resetProgram();
