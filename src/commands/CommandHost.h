#pragma once
// What the commands ask of the main window, the console and the windows that
// higher layers build (server editor, channel and user information, channel
// list). The main window installs the real one; until a window exists, the
// basic host says so in one clear line instead of pretending to work.

#include <QString>

class clsServer;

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

protected:
    // "* <what> is not available" as an error message for the connection.
    static void notAvailable(const QString &what, qint16 connectionKey);
};
