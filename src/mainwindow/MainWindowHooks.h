#pragma once
// What the main window asks of the parts of the program that later issues
// build (menus and toolbar, server editor, update check, skins, popup files,
// emoticon picker, first-start wizard, tray, tip balloon, splash). A hook
// left unset is never skipped in silence: where the load or a button reaches
// it, the main window prints one console line "* <part> is not available"
// (frmMain::NotAvailable), so the start-up keeps its order and the buttons
// keep working.

#include <QString>
#include <QStringList>
#include <functional>

class frmMain;
struct ServerEditorRequest;

struct MainWindowHooks {
    // Menus engineer: builds the menu bar, the toolbar and the popup menus on
    // the main window (QMainWindow::setMenuBar / addToolBar). Runs during the
    // load where the popup menus are built, before the favourite list is
    // read; the main window is not shown yet.
    std::function<void(frmMain &)> InstallMenus;
    // The help popup and the command menu from their popup files.
    std::function<void(frmMain &)> CreateHelpPopup;
    std::function<void(frmMain &)> CreateScriptMenu;

    // The server editor: shows (or raises, when it is open) the editor for
    // the request. Reached only through frmMain::OpenServerEditor.
    std::function<void(const ServerEditorRequest &)> ShowServerEditor;

    // The splash window's status line (and its startup.txt trace while the
    // start-up log is on).
    std::function<void(const QString &text)> ChangeStatus;
    // The splash window hides for good before the first-start wizard runs
    // and is closed before the welcome text and the beginner tip. A start
    // without a splash leaves both unset.
    std::function<void()> HideSplash;
    std::function<void()> CloseSplash;

    // The update check, started by the load and never waited for: done(true)
    // follows when a newer version is announced (update2.inf then holds
    // [Version] Version and DOR), done(false) when not or when it failed.
    std::function<void(std::function<void(bool newer)> done)> CheckNewVersion;
    // Skins: reads the skin list; returns whether skins are on.
    std::function<bool()> LoadSkins;
    // Chooses skin index (0-based) for the settings dialog's colour themes.
    std::function<void(int index)> SelectSkin;
    // The Skins menu's "Enable Skins" and "Reload Skins.ini" (and /reloadskins).
    std::function<void()> EnableSkins;
    std::function<void()> ReloadSkins;
    // The system tray: the Main menu's items, the hot key's toggle, whether
    // the window sits in the tray (bSystemTray) and the icon's flash.
    std::function<void()> MinimizeToTray;
    std::function<void()> RestoreFromTray;
    std::function<bool()> InSystemTray;
    std::function<void()> FlashTheTrayIcon;
    // A message reached a chat window (see MainWindowLink::MessageArrived).
    std::function<void(bool highlight, bool privateMessage)> MessageArrived;
    // A new built-in browser window on the address.
    std::function<void(const QString &address)> OpenBrowserWindow;
    // The emoticon picker is loaded hidden.
    std::function<void()> LoadEmoticonPicker;
    // The first-start wizard with its arguments; returns when it has ended
    // (or could not start).
    std::function<void(const QStringList &arguments)> RunWizard;
    // The global hot key for the multi-line input box, the input box's link
    // fields for other programs, and the window message hooks: the load calls
    // them in their place; unset, nothing is registered.
    std::function<void(frmMain &)> RegisterHotKey;
    std::function<void(frmMain &)> SetInputLinks;
    std::function<void(frmMain &)> InstallMessageHooks;
    // A topic of the help file (command and data as the help menu passes
    // them), or the maker's page when the help file shows nothing.
    std::function<void(int command, int data, const QString &page)> ShowHelpTopic;
    // The modal tip balloon (title, text, height and width in twips, its
    // top-left corner in screen twips, or x = 0 for the mouse pointer).
    std::function<void(const QString &title, const QString &text, int height, int width, int x, int y)>
        ShowContextHelp;
};
