#pragma once
// The controller of one connection: owns its clsServer (Server), the lag
// probe and auto-away timers and the user /timer list, receives the events
// of its Server (installed as its IServerEvents receiver) through a handler
// named Server_ and the event's name, and
// answers what the line parser asks of the windows. Connections makes one per
// connection through the factory that InstallServerHandlers sets.
//
// The handlers are grouped by area, one source file each:
//   clsServerHandler.cpp  object, key, settings, console and window plumbing
//   HandlerTimers.cpp     /timer sinks and the auto-away restart
//   HandlerMembers.cpp    channel windows and their member lists (own join,
//                         other joins and quits, names, who, prefix modes)
// Later areas add their own file and one forwarding line below.

#include <QPointer>
#include <memory>

#include "connection/IServerEvents.h"
#include "connection/ParserWindows.h"
#include "connection/ServerController.h"

class CLiteTimer;
class ChildWindow;
class clsServer;
class colServerList;
class frmChannel;
class frmConsole;
class frmQuery;
class UserTimerList;

class clsServerHandler : public ServerController, public ParserWindows, public IServerEvents {
    Q_OBJECT
public:
    explicit clsServerHandler(QObject *parent = nullptr);
    ~clsServerHandler() override;

    clsServer *Server() const override { return m_server.get(); }
    // The user /timer list; null when the socket closed it and no timer was
    // added since (or no timer layer is installed).
    std::shared_ptr<UserTimerList> ClientTimers() const { return m_clientTimers; }
    CLiteTimer *AutoAwayTimer() const { return m_autoAwayTimer; }
    CLiteTimer *ServerLagTimer() const { return m_serverLagTimer; }

    // Copies a favourite's (or /server's) settings into Server's settings.
    void AddServerDetails(const QString &Server_Name, qint32 Port, const QString &Nick_Name, const QString &Ident,
                          const QString &Full_Name, const QString &Alt_Nick, const QString &Away_Nick,
                          const QString &Quit_Message, const QString &Server_Pass);

    // The auto-away interval in minutes from an [Away Settings] AutoAwayTime
    // value: 1 to 30000, 30 for 0 or less and for a value that is no number.
    static int AutoAwayMinutes(const QString &value);

    // ---- Windows of this connection -------------------------------------------
    frmChannel *ChannelWindow(const QString &channel) const;
    frmQuery *QueryWindow(const QString &nick) const;
    // The console (any console window in OpenWindows), or null.
    static ChildWindow *Console();

    // ---- What the parser asks of the windows ----------------------------------
    void ServerNameChanged(clsServer &server) override;
    bool ChannelWindowExists(const clsServer &server, const QString &channel) override;
    void RefreshNickList(clsServer &server, const QString &channel) override;

    // ---- Events of Server, each to its handler ----------------------------------
    void ActiveWindowMessage(QString &a) override { Server_ActiveWindowMessage(a); }
    void AddTimer(QString &a, qint16 &b, qint32 &c, QString &d) override { Server_AddTimer(a, b, c, d); }
    void AwayTimer() override { Server_AwayTimer(); }
    void DestroyTimerEvent(QString &a) override { Server_DestroyTimer(a); }
    void RemoveTimerEvent(QString &a) override { Server_RemoveTimer(a); }
    void ChannelJoin(QString &a, QString &b, QString &c) override { Server_ChannelJoin(a, b, c); }
    void ChannelModeEvent(QString &a, QString &b, QString &c) override { Server_ChannelMode(a, b, c); }
    void ServerChannelEndOfNamesList(QString &a) override { Server_ServerChannelEndOfNamesList(a); }
    void ServerChannelUserList(QString &a, QString &b) override { Server_ServerChannelUserList(a, b); }
    void ServerChannelWhoReply(QString &a, QString &b, QString &c, QString &d) override
    {
        Server_ServerChannelWhoReply(a, b, c, d);
    }
    void UserQuit(QString &a, QString &b, QString &c) override { Server_UserQuit(a, b, c); }

    // ---- Event handlers -------------------------------------------------------
    void Server_ActiveWindowMessage(QString &strMessage);
    void Server_AddTimer(QString &strID, qint16 &intRepetitions, qint32 &lngInterval, QString &strCommand);
    void Server_AwayTimer();
    void Server_DestroyTimer(QString &strID);
    void Server_RemoveTimer(QString &strID);
    void Server_ChannelJoin(QString &strChannel, QString &strNick, QString &strHost);
    void Server_ChannelMode(QString &strChannel, QString &strModeSetter, QString &strMode);
    void Server_ServerChannelEndOfNamesList(QString &strChannel);
    void Server_ServerChannelUserList(QString &strChannel, QString &strList);
    void Server_ServerChannelWhoReply(QString &strChannel, QString &strUser, QString &strHost, QString &strModes);
    void Server_UserQuit(QString &strNick, QString &strHost, QString &strReason);

private:
    void subscribe();
    // A line in this connection's console view, colour from a colour slot.
    void consoleText(const QString &text, int colorSlot);
    void consoleActivity(int level);
    bool isOwnNick(const QString &nick) const;
    frmChannel *openChannelWindow(const QString &channel);

    std::unique_ptr<clsServer> m_server;
    CLiteTimer *m_serverLagTimer = nullptr;
    CLiteTimer *m_autoAwayTimer = nullptr;
    std::shared_ptr<UserTimerList> m_clientTimers;
};

// Makes Connections create a clsServerHandler for every new connection.
void InstallServerHandlers(colServerList &connections);
