#pragma once
// What the menu bar, the favourite list's popup and the toolbar call in the
// main window and in windows that other issues build (settings dialog,
// editors, favourite channels, buddy list, server list, about box, update
// check, tray, skins). The main window gives the menus its own; every member
// of this base says in one line that the window is not available, so an item
// is never silently dead.

#include <QString>

class clsServer;
class QWidget;

class MainMenuActions {
public:
    virtual ~MainMenuActions() = default;

    // ---- Favourite list (main window) ----------------------------------------
    virtual void ConnectSelectedServer();
    virtual void DisconnectSelectedServer();
    virtual void AddServerEntry();
    virtual void EditSelectedServer();
    virtual void DeleteSelectedServer();
    virtual void ChangeSelectedNickname();
    // The selected row of the favourite list (1-based), 0 when none.
    virtual int SelectedFavoriteRow() const { return 0; }

    // ---- Windows of other issues ----------------------------------------------
    // The settings dialog on page n (1 Program, 2 Server, 3 View, 5 Colors,
    // 8 Fonts, 9 Sounds, 10 DCC).
    virtual void ShowSettings(int page);
    // The popup and script editor on tab 1 (Popups) or 2 (Scripts).
    virtual void ShowPopupEditor(int tab);
    // The alias editor on tab 1 (Aliases) or 2 (Identifiers).
    virtual void ShowAliasEditor(int tab);
    virtual void ShowEmoticonOrganizer();
    // The favourite channels window: modeless from the menu, modal from the
    // toolbar.
    virtual void ShowFavoriteChannels(bool modal);
    virtual void ShowBuddyList();
    virtual void ShowFullServerList();
    virtual void ShowAbout();
    virtual void ShowQuickHelpTip();
    // A new channel list window filled from a saved list (logs/<file>).
    virtual void OpenSavedChannelList(clsServer &server, int connectionKey, const QString &name,
                                      const QString &fileName);

    // ---- Main window operations of other Parts --------------------------------
    virtual void AutoUpdate();
    virtual void CheckUpdateOnStartup();
    virtual void MinimizeToTray();
    virtual void RestoreFromTray();
    virtual void Exit();
    // Arranges the child windows: 0 cascade, 1 tile horizontally, 2 tile
    // vertically, 3 line up icons.
    virtual void ArrangeWindows(int mode);
    // The Skins menu: switch skins on or off, read skins.ini again, choose
    // skin number n (1-based).
    virtual void EnableSkins();
    virtual void ReloadSkins();
    virtual void SelectSkin(int number);
    // Shows the help file (HTML Help command and data); false when nothing
    // was shown.
    virtual bool ShowHelpFile(int command, int data);
    // Places a new child window (the debug window) among the others and shows
    // it. Default: shown on its own.
    virtual void ShowChildWindow(QWidget *window);
    // Opens a page in the built-in browser window.
    virtual void OpenBrowserWindow(const QString &address);
    // Opens a web or mail address with the desktop.
    virtual bool OpenAddress(const QString &address);

protected:
    static void notAvailable(const QString &what);
};
