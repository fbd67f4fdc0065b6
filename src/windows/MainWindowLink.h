#pragma once
// What the chat windows and the window bar ask of the main window (frmMain).
// The main window installs its implementation as program().MainWindow at
// start-up; until then (and in tests that install none) MainWindow() returns
// a link whose members do nothing and report a plain, non-maximised main
// window without help mode or dock panel.
//
// Members are added here as the windows need them; keep each one small.

#include <QRect>
#include <QString>

class QWidget;
class clsServer;

class MainWindowLink {
public:
    virtual ~MainWindowLink() = default;

    // Gives the input box the focus unless a dialog that takes typing is open;
    // forced puts the caret at the end of a fresh line. from names the caller.
    virtual void FocusInput(const QString &from, bool forced) {}
    // The child windows are shown maximised.
    virtual bool AllWindowsMaxed() const { return false; }

    // The nick-list panel: its header text (a "&" shows only when doubled),
    // emptying the list, and a repaint of the panel. By default they act on
    // the shared nick list (windows/NickListPanel.h) that the panel shows.
    virtual void SetNickListHeader(const QString &text);
    virtual void ClearNickList();
    virtual void RepaintNickPanel();

    // Help mode of the toolbar's Help button (the question-mark pointer).
    virtual bool HelpMode() const { return false; }
    // Width in twips of the dock panel when it is docked at the left or
    // right; 0 otherwise.
    virtual int DockPanelWidth() const { return 0; }
    // The main window is hidden in the tray.
    virtual bool InSystemTray() const { return false; }
    // Skins are switched on.
    virtual bool UseSkins() const { return false; }

    // Shows a new child window (the main window puts it in its MDI area);
    // background leaves the active window as it is. By default the window is
    // shown on its own.
    virtual void ShowChild(QWidget *window, bool background);
    // The client rectangle of the MDI area (pixels), for a maximised console.
    virtual QRect MdiClientRect() const { return QRect(); }
    // The favourite server list: select the row of a saved favourite
    // (1-based); clear the connection key from the row that holds it.
    virtual void SelectFavorite(int listIndex) {}
    virtual void ClearFavoriteTag(int connectionKey) {}
    // Shows the channel information window for a channel (modal).
    virtual void ShowChannelInfo(clsServer *server, const QString &channel) {}

    // The program is shutting down (the console's NoCancel is set): the
    // window bar no longer repaints.
    virtual bool ShuttingDown() const { return false; }
};

// program().MainWindow, or the do-nothing link.
MainWindowLink &MainWindow();
