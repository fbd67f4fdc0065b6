#pragma once
// Puts every menu on the main window in one call: the menu bar and the
// favourite list's popup, the toolbar, the window bar's popups, the chat
// views' pointer actions, and the popups built from the popup files (owned by
// the window; the help popup and the command menu are built at once).
//
//   InstalledMenus menus = InstallMenus(this, std::make_shared<MyMenuActions>(this), chanBar);
//   menus.bar->View().Dock = picDock; ...     // what the View menu toggles

#include <QMainWindow>
#include <memory>

#include "mainwindow/MenuActions.h"

class ChanBar;
class MainMenuBar;
class MainToolBar;
class WindowPopups;

struct InstalledMenus {
    MainMenuBar *bar = nullptr;
    MainToolBar *toolbar = nullptr;
    WindowPopups *windowPopups = nullptr;
};

InstalledMenus InstallMenus(QMainWindow *window, std::shared_ptr<MainMenuActions> actions, ChanBar *windowBar);
