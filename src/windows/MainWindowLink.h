#pragma once
// What the chat windows and the window bar ask of the main window (frmMain).
// The main window installs its implementation as program().MainWindow at
// start-up; until then (and in tests that install none) MainWindow() returns
// the link of a program without a main window: it reports a plain,
// non-maximised main window without help mode or dock panel.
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
    // Ends help mode (the pointer back to the normal arrow).
    virtual void EndHelpMode() {}
    // Width in twips of the dock panel when it is docked at the left or
    // right; 0 otherwise.
    virtual int DockPanelWidth() const { return 0; }
    // The main window is hidden in the tray.
    virtual bool InSystemTray() const { return false; }
    // A message reached a chat window: highlight when it names the user or
    // matched a highlight, privateMessage for a query or DCC chat. While the
    // main window sits in the tray, the tray icon shows what waits.
    virtual void MessageArrived(bool highlight, bool privateMessage);
    // Skins are switched on.
    virtual bool UseSkins() const { return false; }

    // Shows a new child window (the main window puts it in its MDI area);
    // background leaves the active window as it is. By default the window is
    // shown on its own.
    virtual void ShowChild(QWidget *window, bool background);
    // A hidden widget that holds new child windows until they are shown
    // (ShowChild); null without a main window (they are made without parent).
    virtual QWidget *NewWindowHolder() const { return nullptr; }
    // The client rectangle of the MDI area (pixels), for a maximised console.
    virtual QRect MdiClientRect() const { return QRect(); }
    // The favourite server list: select the row of a saved favourite
    // (1-based); clear the connection key from the row that holds it.
    virtual void SelectFavorite(int listIndex) {}
    virtual void ClearFavoriteTag(int connectionKey) {}
    // The small icon of a favourite's row (1-based): 1 no connection,
    // 2 connecting or re-trying, 3 registered.
    virtual void SetFavoriteIcon(int listIndex, int icon) {}
    // A connection's state changed (it connects, registered, closed): a
    // favourite's row may show a connection to its server made otherwise.
    // Every link says what it does with it: the rows live in the window.
    virtual void ConnectionStateChanged(int connectionKey) = 0;
    // Shows the channel information window for a channel (modal).
    virtual void ShowChannelInfo(clsServer *server, const QString &channel) {}
    // The favourite list's row of a saved favourite (1-based): its text (the
    // entry's nick). A row past the end changes nothing.
    virtual void SetFavoriteText(int listIndex, const QString &text) {}
    // Shows the favourite channels window without blocking.
    virtual void ShowFavoriteChannels() {}
    // The buddy list window is shown; RefreshBuddyList rebuilds it.
    virtual bool ShowBuddyList() const { return false; }
    virtual void RefreshBuddyList() {}

    // The program is shutting down (the console's NoCancel is set): the
    // window bar no longer repaints.
    virtual bool ShuttingDown() const { return false; }

    // A mode change of a channel: the channel information window refreshes
    // when it shows that channel of that connection, and the user
    // information window checks its channel list when the connection is
    // gathering a user's information (ForUserInfo).
    virtual void RefreshChannelInfo(clsServer *server, const QString &channel) {}
    virtual void CheckUserInfoChannel(clsServer *server, const QString &channel) {}
};

// program().MainWindow, or the link of a program without a main window.
MainWindowLink &MainWindow();
