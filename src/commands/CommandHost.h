#pragma once
// What the commands ask of the main window, the console and the windows that
// higher layers build (server editor, channel and user information, channel
// list). The main window installs the real one; until a window exists, the
// basic host says so in one clear line instead of pretending to work.

#include <QList>
#include <QString>
#include <optional>

class clsServer;
class QUrl;
class QWidget;

// What the server editor is filled with when a command opens it for a new
// entry.
struct NewServerFill {
    QString caption;
    QString serverName;
    std::optional<QString> port; // nullopt: the editor's own value stays
    QString nickName;
    // The list index whose settings and lists the new entry copies first, 0
    // for none.
    int copyFrom = 0;
};

class CommandHost {
public:
    virtual ~CommandHost() = default;

    // Rows of the favourite server list.
    virtual int FavoriteCount() const = 0;
    // Connects the favourite at the 0-based position, as the list's connect
    // action does.
    virtual void ConnectServer(int position, qint16 connectionKey) = 0;
    // Marks a favourite's row as connected by this connection (tag, icon).
    virtual void MarkFavoriteConnected(int listIndex, qint16 connectionKey) = 0;
    // The server editor for the favourite selected in the list; for the
    // favourite at the 1-based row (which becomes selected).
    virtual void EditSelectedServer(qint16 connectionKey) = 0;
    virtual void EditServer(int row, qint16 connectionKey) = 0;

    // The console gets a tab and a view for a new connection, selects it and
    // makes the key CurrentServerKey.
    virtual void AddServerTab(const QString &serverName, qint16 connectionKey) = 0;
    // The console becomes the active window and takes the focus.
    virtual void ActivateConsole() = 0;

    // The channel information window for a channel of the connection, shown
    // modally.
    virtual void ShowChannelInfo(clsServer &server, qint16 connectionKey, const QString &channel) = 0;
    // The user information window for a nick; channel is empty when the
    // command was not typed in a channel window (the window keeps the one it
    // had).
    virtual void ShowUserInfo(clsServer &server, qint16 connectionKey, const QString &nick, const QString &channel) = 0;
    // A new channel list window filled from a saved list under logs/.
    virtual void OpenSavedChannelList(clsServer &server, qint16 connectionKey, const QString &name,
                                      const QString &fileName) = 0;

    // ---- With defaults that work (or say they cannot) without a main window.
    // The input boxes, the multi-line one first; default: the box that takes
    // the typing now (chatServices().FocusInput), if any.
    virtual QList<QWidget *> InputBoxes();
    // The server editor for a new entry, shown modally.
    virtual void NewServerEditor(const NewServerFill &fill, qint16 connectionKey);
    // The settings dialog on its fonts page, modeless.
    virtual void ShowFontSettings(qint16 connectionKey);
    // Opens a web address through the program's opener (the desktop's
    // browser, else its own browser window); an address it refuses is one
    // console line.
    virtual void OpenUrl(const QUrl &url);
    // Starts a program (no shell, no arguments) or opens a document or an
    // address through the program's opener; failures to start are silent.
    virtual void StartProgram(const QString &path);
    // The buddy list window: shown at all, and rebuilt.
    virtual bool BuddyListShown() const { return false; }
    virtual void RefreshBuddyList() {}
    // The skins file and menu, loaded again.
    virtual void ReloadSkins(qint16 connectionKey);
    // The command popup menu, rebuilt from its file.
    virtual void RebuildCommandMenu() {}
    // The console drops the connection's tab and view and closes its
    // windows (before the connection itself is removed).
    virtual void RemoveServerTab(qint16 connectionKey);
    // The class name of the main window's active child window ("" for none).
    virtual QString ActiveChildFormName() const { return QString(); }
};

// The host used until the main window installs its own: favourites are
// counted in FavoriteServers, a new connection becomes the current one, and
// every window that does not exist yet is reported in one line.
class BasicCommandHost : public CommandHost {
public:
    int FavoriteCount() const override;
    void ConnectServer(int position, qint16 connectionKey) override;
    void MarkFavoriteConnected(int listIndex, qint16 connectionKey) override;
    void EditSelectedServer(qint16 connectionKey) override;
    void EditServer(int row, qint16 connectionKey) override;
    void AddServerTab(const QString &serverName, qint16 connectionKey) override;
    void ActivateConsole() override;
    void ShowChannelInfo(clsServer &server, qint16 connectionKey, const QString &channel) override;
    void ShowUserInfo(clsServer &server, qint16 connectionKey, const QString &nick, const QString &channel) override;
    void OpenSavedChannelList(clsServer &server, qint16 connectionKey, const QString &name,
                              const QString &fileName) override;

};

// "* <what> is not available" as an error message for the connection.
void NotAvailable(const QString &what, qint16 connectionKey);
