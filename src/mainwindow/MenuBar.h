#pragma once
// The main window's menu bar (Main, Options, DCC, Server List, View, Skins,
// ScriptMenu, Window, Help), the favourite list's popup, and the View menu's
// show/hide toggles, nick-button strips, header rows, dock menus and
// full-screen mode. Items are QActions named after their controls
// ("mnuConnect"), so Item("mnuConnect") finds one.
//
// Items run one command line through ParseCommands where a command exists,
// else call the main window (MainMenuActions) or another Part's window.
//
//   MainMenuBar menus(mainWindow, actions);   // installs the bar
//   menus.View().ToolBar = toolBar; ...       // the widgets the View menu toggles
//   menus.SetViewTicks(...)                   // from [View Settings] at start-up

#include <QHash>
#include <QKeySequence>
#include <QMainWindow>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <functional>
#include <memory>

#include "mainwindow/MenuActions.h"

class QAction;
class QMenu;
class QMenuBar;

// The widgets and layout calls the View menu works on.
struct MenuViewTargets {
    QPointer<QWidget> ToolBar;          // tBar
    QPointer<QWidget> ChannelBar;       // ChanBar
    QPointer<QWidget> Dock;             // picDock (both panels)
    QPointer<QWidget> LowerPanel;       // picLower (the favourite list)
    QPointer<QWidget> ServerButtons;    // picServerButtons
    QPointer<QWidget> SideButtons;      // picButton1
    QPointer<QWidget> BottomButtons;    // picButton2
    QPointer<QWidget> NickListHeader;   // the header row of lvNicklist
    QPointer<QWidget> ServerListHeader; // the header row of lvServers
    // SizeControls with the splitter's current top.
    std::function<void()> SizeControls;
    // Dock sides: 1 top, 2 bottom, 3 left, 4 right.
    std::function<void(int)> SetChanBarDock;
    std::function<void(int)> SetToolBarDock;
    std::function<void(int)> SetNickListDock;
};

class MainMenuBar : public QObject {
    Q_OBJECT
public:
    MainMenuBar(QMainWindow *window, std::shared_ptr<MainMenuActions> actions);
    ~MainMenuBar() override;

    QMenuBar *Bar() const { return m_bar; }
    // An item by its control name, or null. An item of a menu not shown yet
    // may not be made yet: asking for it makes its menu's items.
    QAction *Item(const QString &name) const;
    // The favourite list's popup (shown on a right release over the list).
    QMenu *ServerListPopup() const { return m_serverListPopup; }
    MenuViewTargets &View() { return m_view; }
    // Adds an item to the View menu's "Toolbar" submenu (the toolbar's own
    // items); a checkable item's tick is left to the command.
    QAction *AddToolbarItem(const char *name, const QString &caption, std::function<void()> run);
    MainMenuActions &Actions() const { return *m_actions; }
    // A menu's items go into it when it is first shown (a menu of the bar,
    // its submenus and the favourite list's popup; not the Main menu, which
    // the tray shows too); in the menus without ticks or submenus, the items
    // without a shortcut are made only then. Both are for code that reads a
    // menu's list.
    void PlaceItems(QMenu *menu);
    bool ItemsPlaced(QMenu *menu) const;

    // Start-up: the ticks of the View menu as the settings file says.
    void SetViewTicks(bool toolbar, bool channelBar, bool nickList, bool sideButtons, bool bottomButtons,
                      bool nickHeader, bool serverList, bool serverButtons, bool serverHeader);
    void SetDockTicks(int chanBarSide, int toolBarSide, int nickSide);
    // The Skins menu's list (names in order; the selected one ticked).
    // available false: names is only a note that there are no skins, shown
    // greyed and never ticked.
    void SetSkins(const QStringList &names, int selected, bool enabled, bool available = true);
    // The ScriptMenu entry shows while the command menu has items.
    void SetScriptMenuVisible(bool visible);

    // ---- Commands (the items' Click) ------------------------------------------
    void DccPrompt(const QString &title, const QString &command);
    void DebugWindow();
    void HelpWithFallback(int command, int data, const QString &page);
    void ChannelSearch();
    void SupportMail();
    // "Autojoin Channels" / "Run AutoPerform" of the popup: every connection
    // of the selected favourite.
    void EntryCommand(const QString &line);
    // "Remove Server" of the popup: the first connection of the selected
    // favourite, by ascending key.
    void RemoveSelectedEntry();
    // A command for the current connection; nothing without one.
    void CurrentCommand(const QString &line);

    // View menu.
    void ToggleToolbar();
    void ToggleChannelBar();
    void ToggleNickList();
    void ToggleServerList();
    void ToggleServerButtons();
    void NickButtonsSide();
    void NickButtonsBottom();
    void NickListHeader();
    void ServerListHeader();
    void DockChannelBar(int side);
    void DockToolbar(int side);
    void DockNickList(int side);
    void FullScreen();
    // Window menu: the active channel or query shows the line above its
    // marker line at the top.
    void JumpToMarker();

    // Addresses of the maker's pages and of the channel search.
    static QString MakerPage(const QString &path);
    static QString ChannelSearchName();
    static QString ChannelSearchTemplate();
    // The address for a search text ("##" replaced by the encoded text).
    static QString ChannelSearchAddress(const QString &templ, const QString &text);

private:
    // An item still to be made (action null) or made but not placed.
    struct Waiting {
        QAction *action = nullptr;
        QString name;
        QString caption;
        std::function<void()> run;
        bool hidden = false; // not shown and not enabled
    };
    // Adds an item; in a menu that makes its items when placed, an item
    // without a shortcut waits unmade and null is returned.
    QAction *add(QMenu *menu, const char *name, const QString &caption, const QKeySequence &shortcut,
                 std::function<void()> run);
    void addHidden(QMenu *menu, const char *name, const QString &caption);
    QAction *makeItem(QMenu *menu, const QString &name, const QString &caption, const QKeySequence &shortcut,
                      std::function<void()> run);
    void separator(QMenu *menu);
    QMenu *subMenu(QMenu *menu, const QString &caption, const char *name);
    void deferContent(QMenu *menu, bool makeWhenPlaced = false);
    void place(QMenu *menu, QAction *action);
    void buildMain();
    void buildOptions();
    void buildDcc();
    void buildServerList();
    void buildView();
    void buildWindow();
    void buildHelp();
    void buildServerListPopup();
    void fillWindowList();
    void writeView(const char *key, bool hidden);
    void flip(const QString &item);
    bool ticked(const char *item) const;
    void sizeControls();
    void tickOne(const QStringList &items, int chosen);

    QPointer<QMainWindow> m_window;
    std::shared_ptr<MainMenuActions> m_actions;
    QMenuBar *m_bar = nullptr;
    QMenu *m_serverListPopup = nullptr;
    QMenu *m_windowMenu = nullptr;
    QMenu *m_toolbarMenu = nullptr;
    QMenu *m_skinsMenu = nullptr;
    QList<QAction *> m_windowListActions;
    QList<QAction *> m_skinActions;
    QHash<QString, QAction *> m_items;
    // Items not yet in their menu, by menu; separators of menus that make
    // their items when placed are waiting items without a name.
    QHash<QMenu *, QList<Waiting>> m_unplaced;
    QSet<QMenu *> m_makeWhenPlaced;
    // The menu of each item still to be made, by name.
    QHash<QString, QMenu *> m_unmade;
    MenuViewTargets m_view;
    int m_savedMainWindowState = 0;
    int m_savedChildWindowState = 0;
};
