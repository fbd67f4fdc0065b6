#pragma once
// The main window's menus in the running program: the menu bar, the toolbar,
// the window bar's popups and the chat views' pointer actions go on frmMain
// during its load; the View menu works on frmMain's own bars and panels; the
// nick list and the favourite list show their popups on a right release; help
// mode (the toolbar's "?" pointer) turns clicks on the lists, the window bar
// and the input buttons into tip balloons.
//
//   frmMain window(arguments, MainWindowMenuHooks());   // what Velmora5 does
//   frmMainMenus *menus = frmMainMenus::Of(window);     // after Load

#include <QObject>
#include <QPointer>
#include <functional>

#include "mainwindow/MainWindowHooks.h"
#include "mainwindow/MenuActions.h"

class MainMenuBar;
class MainToolBar;
class WindowPopups;
class frmMain;

// The hooks with the menus filled in (InstallMenus, CreateHelpPopup,
// CreateScriptMenu, ShowContextHelp); hooks already set are kept.
MainWindowHooks MainWindowMenuHooks(MainWindowHooks hooks = {});

// What the menu items and toolbar buttons call on frmMain. Windows of later
// issues keep the base's "* ... is not available" line.
class frmMainMenuActions : public MainMenuActions {
public:
    explicit frmMainMenuActions(frmMain *window) : m_w(window) {}

    void ConnectSelectedServer() override;
    void DisconnectSelectedServer() override;
    void AddServerEntry() override;
    void EditSelectedServer() override;
    void DeleteSelectedServer() override;
    void ShowFullServerList() override;
    void ChangeSelectedNickname() override;
    int SelectedFavoriteRow() const override;
    void ShowEmoticonOrganizer() override;
    void ShowFavoriteChannels(bool modal) override;
    void ShowBuddyList() override;
    void ShowAbout() override;
    void ShowQuickHelpTip() override;
    void ShowSettings(int page) override;
    void ShowPopupEditor(int tab) override;
    void ShowAliasEditor(int tab) override;
    void AutoUpdate() override;
    void CheckUpdateOnStartup() override;
    void Exit() override;
    void ArrangeWindows(int mode) override;
    void ShowChildWindow(QWidget *window) override;
    void OpenSavedChannelList(clsServer &server, int connectionKey, const QString &name,
                              const QString &fileName) override;

private:
    QPointer<frmMain> m_w;
};

class frmMainMenus : public QObject {
    Q_OBJECT
public:
    // The InstallMenus hook: puts everything on the window (once).
    static frmMainMenus *Install(frmMain &window);
    // The menus installed on a window, or null.
    static frmMainMenus *Of(const frmMain &window);

    MainMenuBar *Bar() const { return m_bar; }
    MainToolBar *ToolBar() const { return m_toolbar; }
    WindowPopups *Popups() const { return m_popups; }

    // Shows a tip balloon (title, text, height and width in twips, corner in
    // screen twips or x = 0 for the mouse). Default: ShowContextHelp, modal.
    std::function<void(const QString &title, const QString &text, int height, int width, int x, int y)> ShowTip;

    // The nick list's button release (with the pointer's global position):
    // rebuilds its popup and, for the right button, runs the chosen item for
    // the selected members.
    void NickListReleased(Qt::MouseButton button, const QPoint &globalPos);
    // The favourite list's button release: its popup on the right button.
    void ServerListReleased(Qt::MouseButton button, const QPoint &globalPos);
    // The help-mode tips (8 kinds of click); nothing outside help mode.
    enum class Tip { ServerList, NickList, WindowBar, ColorButton, EmoticonButton, QuickHelp };
    void ShowHelpTip(Tip tip);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit frmMainMenus(frmMain &window);
    void applyStartupTicks();
    void wireViewTargets();
    void wireInput();
    void colorClicked();

    frmMain &m_w;
    MainMenuBar *m_bar = nullptr;
    MainToolBar *m_toolbar = nullptr;
    WindowPopups *m_popups = nullptr;
    QPointer<QWidget> m_nickViewport;
    QPointer<QWidget> m_serverViewport;
    QList<QPointer<QWidget>> m_viewWidgets;
};
