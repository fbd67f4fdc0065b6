#pragma once
// Program-wide state. Everything the rest of the code shares lives here and is
// reached through program(); tests install a fresh instance per test.

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

#include "core/SettingsRecords.h"

class IListWindow;
class InfoWindowsLink;
class colServerList;
class colServerSetting;
class WindowRegistry;
class CommandInterpreter;
class IdentifierEvaluator;
class ScriptHost;
class Prompter;
class TimedSendQueue;
struct ChatServices;
class EmoticonList;
class MainWindowLink;
class NickListPanel;
class UserTimerList;
struct SkinFrameState;
class PopupMenuSet;
class AliasStore;
class IDccChatWindow;
class TlsQuestioner;

// One alias: its name (with its "/") and its command lines, at least one.
struct AliasEntry {
    QString Name;
    QStringList Lines;
};

// One user identifier: its name (with its "$") and its value.
struct IdentifierEntry {
    QString Name;
    QString Value;
};

struct Program {
    // Folder of the running program (or the test's temporary folder), with a trailing '/'.
    QString ProgramFolder;
    // The system package that installed the running program (its name), or
    // empty: its updates then come from the package manager (SystemPackage.h).
    QString SystemPackage;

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
    // The timed send queue of all connections (connection/server/clsQueue.h); made
    // on first use.
    std::shared_ptr<TimedSendQueue> SendQueue;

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
    // The popups built from those files (menus/PopupMenuSet.h); popupMenus()
    // makes the set on first use.
    std::shared_ptr<PopupMenuSet> PopupMenus;

    // Open child windows; created by the main window's load.
    std::shared_ptr<WindowRegistry> OpenWindows;
    // The child window the user works in (weak: it may close). Empty until
    // first written; ActiveWindowOrConsole() (core/OpenWindows.h) falls back
    // to the console.
    QPointer<QObject> ActiveWindow;
    // The window bar (a WindowBarView, core/OpenWindows.h); DrawBar() reaches
    // it through here.
    QPointer<QObject> WindowBar;
    // True while the active channel window rebuilds the main window's nick
    // list; the window bar ignores presses meanwhile.
    bool NickListRefreshing = false;
    // The ident port was refused to this user and the console said so: once
    // a run is enough.
    bool IdentDeniedSaid = false;
    // While above 0, what the chat windows are given goes to their logs
    // only: no display, no alert, no nick list rows, no window bar colour.
    // The program is closing (its windows are about to go), or a connection
    // hands on at once what still waited at its close.
    int LogsOnly = 0;
    // What the chat windows and the window bar ask of the main window
    // (windows/MainWindowLink.h); null until the main window installs it.
    std::shared_ptr<MainWindowLink> MainWindow;
    // The main window's shared nick list (windows/NickListPanel.h; made on
    // first use).
    std::shared_ptr<NickListPanel> NickList;
    // Makes a connection's user /timer list (the scripting layer installs
    // it; handlers/UserTimerList.h).
    std::function<std::shared_ptr<UserTimerList>()> MakeUserTimerList;

    // Services of the higher layers (core/Services.h); installed at start-up,
    // faked by tests. Null until installed.
    std::shared_ptr<CommandInterpreter> Commands;
    std::shared_ptr<IdentifierEvaluator> Identifiers;
    std::shared_ptr<ScriptHost> Scripts;
    std::shared_ptr<Prompter> Prompts;
    // Asks about a server certificate that is not trusted
    // (connection/TlsTrust.h); the main window installs it.
    std::shared_ptr<TlsQuestioner> TlsQuestions;
    // The loaders of the two tables below (core/Services.h).
    std::shared_ptr<AliasStore> Aliases;

    // The loaded aliases and user identifiers, in file order; entries with an
    // empty name stand for an empty file and match nothing.
    QList<AliasEntry> AliasTable;
    QList<IdentifierEntry> IdentifierTable;

    // What the chat text layer needs of the desktop and the layers above
    // (core/ChatServices.h); chatServices() fills it with defaults.
    std::shared_ptr<ChatServices> Chat;
    // The emoticon pictures of icons/icons.ini (core/Emoticons.h); null
    // until loaded.
    std::shared_ptr<EmoticonList> EmoticonPictures;
    // The skin frame picture and switch (core/ListHelpers.h); skinFrame()
    // creates it.
    std::shared_ptr<SkinFrameState> SkinFrame;
    // Makes a new list window (handlers/ListWindowLink.h); the auxiliary
    // windows install it. Null: no list window opens.
    std::function<IListWindow *()> MakeListWindow;
    // Makes a new DCC chat window (handlers/DccChatLink.h); the DCC windows
    // install it. Null: no chat window opens.
    std::function<IDccChatWindow *()> MakeDccChatWindow;
    // The last serial number given to a DCC window's key (each key gets the
    // next one, so two windows never share a key).
    qint64 DccWindowSerial = 0;
    // The user and channel information windows as the parser reaches them
    // (handlers/InfoWindowsLink.h); the auxiliary windows install it.
    std::shared_ptr<InfoWindowsLink> InfoWindows;
};

// The current program state. Never null once the program (or a test) has started.
Program &program();

// Replaces the current state with a fresh one and returns it (start-up and tests).
Program &resetProgram();
