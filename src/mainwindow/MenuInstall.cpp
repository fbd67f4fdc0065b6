/*
 * Builds the main window's menus in a fixed order: the popup set gets its owner before any popup
 * is created, and the toolbar is constructed from the finished menu bar. Window popups are
 * attached when a bar is given.
 */
#include "mainwindow/MenuInstall.h"

#include "mainwindow/MenuBar.h"
#include "mainwindow/Toolbar.h"
#include "menus/ChatViewActions.h"
#include "menus/PopupMenuSet.h"
#include "menus/WindowPopups.h"

InstalledMenus InstallMenus(QMainWindow *window, std::shared_ptr<MainMenuActions> actions, ChanBar *windowBar)
{
    InstalledMenus out;
    PopupMenuSet &popups = popupMenus();
    popups.Owner = window;
    out.bar = new MainMenuBar(window, std::move(actions));
    out.toolbar = new MainToolBar(window, out.bar);
    out.windowPopups = new WindowPopups(window);
    if (windowBar)
        out.windowPopups->Attach(windowBar);
    InstallChatViewActions();
    popups.CreateHelpPopup();
    popups.CreateScriptMenu();
    return out;
}
