#pragma once
// What the chat windows use of the main window: the input box's focus, its
// layout state, the window bar's repaint, the favourite list and the channel
// information window. The main window installs its implementation in
// program().MainHost; until one is installed this base serves, answering as a
// main window without skins, tray or maximised children, whose input box,
// window bar, favourite list and information window do not exist yet.

#include <QRect>
#include <QString>
#include <QWidget>

class clsServer;

class MainWindowHost {
public:
    virtual ~MainWindowHost() = default;

    virtual void FocusInput(const QString &from, bool forced) {}
    virtual bool AllWindowsMaxed() const { return false; }
    virtual bool UseSkins() const { return false; }
    virtual bool SystemTray() const { return false; }
    // The window bar's DrawBar.
    virtual void DrawBar() {}
    // The client rectangle of the MDI area, for a maximised console.
    virtual QRect MdiClientRect() const { return QRect(); }
    // The favourite list: select the row of a saved favourite (1-based);
    // clear the connection key from the row that holds it.
    virtual void SelectFavorite(int listIndex) {}
    virtual void ClearFavoriteTag(int connectionKey) {}
    // The channel information window for a channel of a connection (modal).
    virtual void ShowChannelInfo(clsServer *server, const QString &channel) {}
    // Shows a new child window (the main window puts it in its MDI area);
    // without a main window it shows as a window of its own.
    virtual void ShowChild(QWidget *window, bool background)
    {
        if (background)
            window->setAttribute(Qt::WA_ShowWithoutActivating);
        window->show();
    }
};

// The installed host (the base one when none is).
MainWindowHost &mainHost();
