#pragma once
// What the menus ask of the main window and of windows that later layers
// build (the favourite list's rows, the server editor, the DCC chat window's
// connection). The main window installs its own with setMenuHost(); until it
// does, the basic host says in one clear line that the window is not there.
// The host is kept with the popups (program().PopupMenus).

#include <QString>
#include <memory>

class clsServer;
class QObject;

class MenuHost {
public:
    virtual ~MenuHost() = default;
    // The favourite's row (1-based ListIndex) is marked as connected by the
    // connection: its tag becomes the key, its icon 2.
    virtual void MarkFavoriteConnected(int listIndex, int connectionKey);
    // The server editor in add mode for a connection that /server made,
    // filled from it, shown modal.
    virtual void AddServerToFavorites(clsServer &server);
    // Ends a DCC chat window's connection (its "Disconnect" item).
    virtual void CloseDccChatConnection(QObject *window);
    // The DCC chat window's nick (its "Re-connect" item).
    virtual QString DccChatNick(QObject *window);

protected:
    // "* <what> is not available" in the current connection's window.
    static void notAvailable(const QString &what);
};

MenuHost &menuHost();
void setMenuHost(std::shared_ptr<MenuHost> host);
