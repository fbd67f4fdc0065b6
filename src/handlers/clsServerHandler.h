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
//   HandlerMembers.cpp    member lists: names, who and userhost replies
//   HandlerChannelJoin.cpp joins, removal from a channel, kicks and parts
//   HandlerChannelText.cpp channel messages, actions and notices
//   HandlerChannelModes.cpp mode lines, the channel state replies, topics
//   HandlerConnection.cpp registration and socket state
//   HandlerReplies.cpp    server replies, notices, errors, PING, whois; ONRAW
//   HandlerLag.cpp        lag probe and auto-away
//   HandlerPrivate.cpp    private messages, actions and notices
//   HandlerNickQuit.cpp   nick changes, quits, invites and own user modes
//   HandlerCtcp.cpp       CTCP requests
//   HandlerBuddy.cpp      buddy (ISON) replies and the away change
//   HandlerMonitor.cpp    buddies the server watches (MONITOR 730/731)
//   HandlerSplit.cpp      netsplit and netjoin batches in one line per window
//   HandlerHistory.cpp    history batches shown as the past, above a separator
//   HandlerLists.cpp      channel list feed, URL and trigger lists
//   HandlerMemberNotices.cpp away, account, real name and address of members
//                         from the negotiated capabilities; invite-notify
//   HandlerTyping.cpp     other users' typing notices
// Later areas add their own file and one forwarding line below.

#include <QHash>
#include <QList>
#include <QPointer>
#include <QStringList>
#include <QVariantList>
#include <memory>

#include "connection/server/IServerEvents.h"
#include "handlers/DccFileLink.h"
#include "connection/server/ParserWindows.h"
#include "connection/server/ServerController.h"

class CLiteTimer;
class SlicedWork;
class ChildWindow;
class ChildWindowBase;
class clsQueue;
class clsServer;
class colServerList;
class frmChannel;
class frmConsole;
class frmQuery;
class UserTimerList;
class IListWindow;
class clsServerSetting;
struct ServerReplyState;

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
    void FavoriteConnected(qint16 listIndex) override;
    void FavoriteIcon(qint16 listIndex, int icon) override;
    void RefreshBuddyList() override;
    bool ShuttingDown() override;
    // Replies for the user and channel information windows (InfoWindowsLink.h).
    bool UserInfoShows(const clsServer &server, const QString &nick) override;
    void SetUserInfo(UserInfoField field, const QString &value) override;
    bool ChannelInfoShows(const clsServer &server, const QString &channel) override;
    void AddBan(const QString &mask, const QString &setBy) override;
    void BanListEnd(const clsServer &server, const QString &channel) override;
    void SetChannelInfoTopic(const QString &topic) override;
    // What the capabilities tell of other users (HandlerMemberNotices.cpp).
    void MemberAway(clsServer &server, const QString &nick, bool away, const QString &reason) override;
    void MemberAccount(clsServer &server, const QString &nick, const QString &account) override;
    void MemberRealName(clsServer &server, const QString &nick, const QString &realName) override;
    void MemberHost(clsServer &server, const QString &nick, const QString &ident, const QString &host) override;
    void InviteNotice(clsServer &server, const QString &inviter, const QString &nick, const QString &channel) override;
    // 401 for a query window (HandlerReplies.cpp).
    void NoSuchNick(clsServer &server, const QString &nick, const QString &text) override;
    // Netsplit and netjoin batches said in one line per window (HandlerSplit.cpp).
    void SplitBatch(clsServer &server, bool begin, bool join, const QString &servers) override;
    // A history batch shown as the past (HandlerHistory.cpp).
    void HistoryBatch(clsServer &server, bool begin, const QString &target, int lines) override;
    void HistorySlice(clsServer &server, bool inside) override;
    // MONITOR's 730/731 for the buddy list (HandlerMonitor.cpp).
    void BuddyPresence(clsServer &server, const QStringList &nicks, bool online) override;
    // Who is typing, beside the channel or query (HandlerTyping.cpp).
    void Typing(clsServer &server, const QString &target, const QString &nick, TypingState state) override;

    // The buddy poll of this tick sent these ISON lines (each the nicks it
    // names); the 303 replies answer them in order. Forgets what the last
    // tick's replies left unanswered.
    void BuddyPollSent(const QList<QStringList> &lines);

    // The connection's server entry (FavoriteServers under ListIndex - 1),
    // or null when the list no longer holds it.
    std::shared_ptr<clsServerSetting> ServerEntry() const;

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
    void ChannelMessage(QString &a, QString &b, QString &c, QString &d) override { Server_ChannelMessage(a, b, c, d); }
    void ChannelAction(QString &a, QString &b, QString &c, QString &d) override { Server_ChannelAction(a, b, c, d); }
    void ChannelNotice(QString &a, QString &b, QString &c, QString &d) override { Server_ChannelNotice(a, b, c, d); }
    void ChannelClose(QString &a, QString &b) override { Server_ChannelClose(a, b); }
    void ChannelKick(QString &a, QString &b, QString &c, QString &d, QString &e) override
    {
        Server_ChannelKick(a, b, c, d, e);
    }
    void ChannelPart(QString &a, QString &b, QString &c, QString &d) override { Server_ChannelPart(a, b, c, d); }
    void ChannelTopicChange(QString &a, QString &b, QString &c) override { Server_ChannelTopicChange(a, b, c); }
    void ChannelUserAway(QString &a, QString &b) override { Server_ChannelUserAway(a, b); }
    void ServerChannelModes(QString &a, QString &b, QString &c) override { Server_ServerChannelModes(a, b, c); }
    void ServerChannelCreate(QString &a, QString &b) override { Server_ServerChannelCreate(a, b); }
    void ServerChannelTopic(QString &a, QString &b) override { Server_ServerChannelTopic(a, b); }
    void ServerChannelTopicTime(QString &a, QString &b, QString &c) override { Server_ServerChannelTopicTime(a, b, c); }
    void ServerChannelTopicSetBy(QString &a, QString &b, QString &c) override { Server_ServerChannelTopicTime(a, b, c); }
    void ServerChannelUserHostReply(QString &a, QString &b) override { Server_ServerChannelUserHostReply(a, b); }
    // Registration and socket state (HandlerConnection.cpp)
    void ServerConnected() override { Server_ServerConnected(); }
    void SocketConnected() override { Server_SocketConnected(); }
    void SocketError(QString &a) override { Server_SocketError(a); }
    void SocketClosed() override { Server_SocketClosed(); }
    // Server replies, notices and errors (HandlerReplies.cpp)
    void ServerWelcome(QString &a, QString &b) override { Server_ServerWelcome(a, b); }
    void ServerMOTD(QString &a) override { Server_ServerMOTD(a); }
    void ServerMessage(QString &a, QString &b) override { Server_ServerMessage(a, b); }
    void ServerNotice(QString &a) override { Server_ServerNotice(a); }
    void ServerError(QString &a, QString &b) override { Server_ServerError(a, b); }
    void ServerPing(QString &a) override { Server_ServerPing(a); }
    void ServerWhoisData(QString &a, QString &b, QString &c, QString &d) override { Server_ServerWhoisData(a, b, c, d); }
    void ServerCTCPReply(QString &a, QString &b, QString &c) override { Server_ServerCTCPReply(a, b, c); }
    void ServerHiddenHost(QString &a) override { Server_ServerHiddenHost(a); }
    // Lag probe and auto-away (HandlerLag.cpp)
    void ServerLag(QString &a) override { Server_ServerLag(a); }
    void ServerLagEnable(bool &a) override { Server_ServerLagEnable(a); }
    // Private messages, actions and notices (HandlerPrivate.cpp)
    void UserPrivMessage(QString &a, QString &b, QString &c) override { Server_UserPrivMessage(a, b, c); }
    void UserPrivAction(QString &a, QString &b, QString &c) override { Server_UserPrivAction(a, b, c); }
    void UserNotice(QString &a, QString &b, QString &c) override { Server_UserNotice(a, b, c); }
    // Nick changes, quits, invites and own modes (HandlerNickQuit.cpp)
    void UserNickChange(QString &a, QString &b) override { Server_UserNickChange(a, b); }
    void UserInvite(QString &a, QString &b, QString &c) override { Server_UserInvite(a, b, c); }
    void ServerModeEvent(QString &a, QString &b) override { Server_ServerMode(a, b); }
    // CTCP requests (HandlerCtcp.cpp)
    void CTCPVersion(QString &a) override { Server_CTCPVersion(a); }
    void CTCPPing(QString &a, QString &b) override { Server_CTCPPing(a, b); }
    void CTCPTime(QString &a) override { Server_CTCPTime(a); }
    void CTCPAction(QString &a, QString &b) override { Server_CTCPAction(a, b); }
    void CTCPSource(QString &a) override { Server_CTCPSource(a); }
    void CTCPFinger(QString &a) override { Server_CTCPFinger(a); }
    void CTCPUserInfo(QString &a) override { Server_CTCPUserInfo(a); }
    void CTCPClientInfo(QString &a) override { Server_CTCPClientInfo(a); }
    // Buddy list and away (HandlerBuddy.cpp)
    void ServerBuddyList(QString &a) override { Server_ServerBuddyList(a); }
    void ServerAway(bool &a, QString &b, qint64 &c) override { Server_ServerAway(a, b, c); }
    // Channel list feed, URL and trigger lists (HandlerLists.cpp)
    void ServerChannelListStart() override { Server_ServerChannelListStart(); }
    void ServerChannelList(QString &a, QString &b, QString &c, QString &d, QString &e) override
    {
        Server_ServerChannelList(a, b, c, d, e);
    }
    void ServerChannelListEnd() override { Server_ServerChannelListEnd(); }
    void UrlDetector() override { Server_UrlDetector(); }
    // DCC chat offers (HandlerDccChat.cpp)
    void DCCChat(QString &a, QString &b, qint32 &c, QString &d, qint32 &e, bool &f) override
    {
        Server_DCCChat(a, b, c, d, e, f);
    }
    // DCC file offers and own sends (HandlerDccFile.cpp)
    void DCCFile(QString &a, QString &b, qint32 &c, QString &d, qint64 &e, QString &f, qint32 &g, bool &h) override
    {
        Server_DCCFile(a, b, c, d, e, f, g, h);
    }
    qint64 DccOfferSize(const clsServer &server, const QString &nick, qint32 port) override;
    void DccStartResume(clsServer &server, const QString &nick, qint32 port, qint64 position) override;
    void DccResumeAccepted(clsServer &server, const QString &nick, qint32 port, qint64 position) override;
    void TriggerDetector() override { Server_TriggerDetector(); }

    // ---- Event handlers -------------------------------------------------------
    void Server_ActiveWindowMessage(QString &strMessage);
    void Server_DCCChat(QString &strNick, QString &strHost, qint32 &lngPort, QString &strIP, qint32 &strType,
                        bool &bSilent);
    void Server_DCCFile(QString &strNick, QString &strHost, qint32 &lngPort, QString &strFile, qint64 &lngFileSize,
                        QString &strIP, qint32 &strType, bool &bSilent);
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
    void Server_ChannelMessage(QString &strChannel, QString &strNick, QString &strHost, QString &strMessage);
    void Server_ChannelAction(QString &strChannel, QString &strNick, QString &strHost, QString &strMessage);
    void Server_ChannelNotice(QString &strChannel, QString &strNick, QString &strHost, QString &strMessage);
    void Server_ChannelClose(QString &strChannel, QString &strReason);
    void Server_ChannelKick(QString &strChannel, QString &strNick, QString &strHost, QString &strWhoKicked,
                            QString &strReason);
    void Server_ChannelPart(QString &strChannel, QString &strNick, QString &strHost, QString &strReason);
    void Server_ChannelTopicChange(QString &strChannel, QString &strSetter, QString &strNewTopic);
    void Server_ChannelUserAway(QString &strNick, QString &strReason);
    void Server_ServerChannelModes(QString &strChannel, QString &strModes, QString &strExtraMode);
    void Server_ServerChannelCreate(QString &strChannel, QString &strTime);
    void Server_ServerChannelTopic(QString &strChannel, QString &strTopic);
    void Server_ServerChannelTopicTime(QString &strChannel, QString &strNick, QString &strTime);
    void Server_ServerChannelUserHostReply(QString &strNick, QString &strHost);

    // The paced queue of this connection's USERHOST look-ups, made on first use.
    clsQueue &cQueue();

    // ---- Server, private and connection-state handlers ------------------------
    void Server_ServerConnected();
    void Server_SocketConnected();
    void Server_SocketError(QString &strDescription);
    void Server_SocketClosed();
    void Server_ServerWelcome(QString &strTrigger, QString &strMsg);
    void Server_ServerMOTD(QString &strMessage);
    void Server_ServerMessage(QString &strTrigger, QString &strMessage);
    void Server_ServerNotice(QString &strMessage);
    void Server_ServerError(QString &strDescription, QString &strNumber);
    void Server_ServerPing(QString &strMessage);
    void Server_ServerWhoisData(QString &strMessage, QString &strTrigger, QString &strNick, QString &strRaw);
    void Server_ServerCTCPReply(QString &strNick, QString &strCTCP, QString &strReply);
    void Server_ServerHiddenHost(QString &strMessage);
    void Server_ServerLag(QString &strMessage);
    void Server_ServerLagEnable(bool &bEnable);
    void ServerLagTimer_timer();
    void AutoAwayTimer_Timer();
    void Server_UserPrivMessage(QString &strNick, QString &strHost, QString &strMessage);
    void Server_UserPrivAction(QString &strNick, QString &strHost, QString &strMessage);
    void Server_UserNotice(QString &strNick, QString &strHost, QString &strMessage);
    void Server_UserNickChange(QString &strOldNick, QString &strNewNick);
    void Server_UserInvite(QString &strNick, QString &strHost, QString &strChannel);
    void Server_ServerMode(QString &strMode, QString &strHost);
    void Server_CTCPVersion(QString &strNick);
    void Server_CTCPPing(QString &strNick, QString &strPingReply);
    void Server_CTCPTime(QString &strNick);
    void Server_CTCPAction(QString &strNick, QString &strData);
    void Server_CTCPSource(QString &strNick);
    void Server_CTCPFinger(QString &strNick);
    void Server_CTCPUserInfo(QString &strNick);
    void Server_CTCPClientInfo(QString &strNick);
    void Server_ServerBuddyList(QString &strNicks);
    void Server_ServerAway(bool &bAway, QString &strReason, qint64 &lngTime);
    void Server_ServerChannelListStart();
    void Server_ServerChannelList(QString &strChannel, QString &strUsers, QString &strTopic, QString &strModes,
                                  QString &strLimit);
    void Server_ServerChannelListEnd();
    void Server_UrlDetector();
    void Server_TriggerDetector();
    // Offers a line about to be printed to the scripts' ONRAW; the line is
    // not printed when the answer equals the kind (letter case counts).
    QString RawScriptHook(const QString &kind, const QString &second, const QString &third, const QString &fourth);
    bool RawHookSilences(const QString &kind, const QString &second, const QString &third, const QString &fourth);

private:
    void subscribe();
    // A line in this connection's console view, colour from a colour slot.
    void consoleText(const QString &text, int colorSlot);
    void consoleActivity(int level);
    // A reply to one of the program's own labelled commands goes to the
    // window that asked (the buddy list's: the console); false when the line
    // being handled is no such reply or that window has closed.
    bool showRouted(const QString &text, int colorSlot, int level);
    bool isOwnNick(const QString &nick) const;
    // A message from nick (or its leaving) ends what its typing notices said.
    static void typingEnded(ChildWindowBase *window, const QString &nick);
    frmChannel *openChannelWindow(const QString &channel);
    // ---- Channel-event helpers (HandlerChannel*.cpp) --------------------------
    // The palette colour of a colour slot.
    static int slotColor(int slot);
    // Offers a line to the scripts' raw hook; true when a script hides it.
    bool rawHookHides(const QString &kind, const QString &nick, const QString &host, const QString &text) const;
    // A script event with the connection key appended.
    void raiseEvent(const QString &name, QVariantList args) const;
    void userModeEvent(frmChannel *window, int prefixIndex, const QString &nick, bool on, const QString &setter);
    void banEvent(const QString &channel, const QString &mask, const QString &setter);
    void userHostBatches(frmChannel *window);
    void joinLine(frmChannel *window, const QString &text, const QString &nick, const QString &host,
                  const QString &channel);
    // Closes the channel's window without a PART.
    void closeChannelWindow(const QString &channel);

    std::unique_ptr<clsQueue> m_queue;
    // The channel windows found by name, good while the window registry
    // (OpenWindows) and the connection key stay as they were: every received
    // channel line looks its window up.
    struct ChannelWindowCache {
        const void *registry = nullptr;
        quint64 generation = 0;
        int connection = 0;
        QHash<QString, QPointer<frmChannel>> windows;
    };
    mutable ChannelWindowCache m_channelWindows;

    // Server, private and connection-state handlers (Handler*.cpp).
    struct QueryOpening;
    ServerReplyState &replyState();
    void connectServerTimers();
    void refreshConsoleCaption();
    QList<frmChannel *> ownChannelWindows() const;
    // The connection's channel windows that list nick among their members,
    // and its query windows, found through indexes (not a walk over every
    // window). Held by QPointer: what a line's handling runs may close any.
    QList<QPointer<frmChannel>> channelsWithMember(const QString &nick) const;
    QList<frmQuery *> ownQueryWindows() const;
    // What a close tells each of the connection's windows, a slice a turn.
    void closedQuery(frmQuery *query, const QString &text, int color, bool asking);
    void closedChannel(frmChannel *channel, const QString &text, int color, bool asking);
    SlicedWork &closeWork();
    SlicedWork *m_closeWork = nullptr; // a child of this object, made on first use
    void showServerNotice(const QString &text);
    QueryOpening findOrOpenQuery(const QString &strNick, const QString &strHost, bool newQuery);
    void restoreQueryFocus(const QueryOpening &open);
    // Runs change on the record of nick in each of the connection's channel
    // windows that lists it; the row is redrawn where change says so.
    template <class F>
    void forMember(const QString &nick, F &&change);
    // A buddy's arrival (shown with the nick as the server wrote it) and
    // departure: the console line, the script event, the sound (HandlerBuddy.cpp).
    void announceBuddyOnline(clsServerSetting &entry, int index, const QString &shownNick);
    void announceBuddyOffline(clsServerSetting &entry, int index);
    void refreshBuddyWindow();
    // The ISON lines of the last buddy poll whose replies have not come yet.
    // A poll split over several lines gets one 303 per line, and each tells
    // only of the buddies its own line asked about.
    struct PendingIson {
        QList<QStringList> lines;
        qsizetype answered = 0;
    };
    PendingIson m_buddyPoll;
    // While a netsplit (netjoin) batch is handed on: gathers the member's
    // quit (join) for the window's summary line (null window: the console)
    // and returns true; false outside such a batch.
    bool splitQuit(frmChannel *window, const QString &nick);
    bool splitJoin(frmChannel *window, const QString &nick);
    struct SplitSummary;
    // The batches being handed on, innermost last (a batch closed inside
    // another is handed on whole before the rest of the outer one).
    QList<std::shared_ptr<SplitSummary>> m_split;
    // While a history batch is handed on: what it must not reach (scripts,
    // sounds, the away reply) and the activity levels to give back.
    struct HistoryReplay;
    std::shared_ptr<HistoryReplay> m_history; // shared: the type is complete only in HandlerSplit.cpp
    void sendAwayReply(frmQuery *window, const QString &strNick, const QString &defaultText, bool honourNoSend);
    bool queriesOff() const;
    void answerNickServ(const QString &strNick, const QString &strHost, const QString &strMessage);
    // Opens (or reuses) the chat window of an offer; `place` stays held
    // while the window lives (an automatic chat).
    void openDccChat(qint32 type, const QString &nick, qint32 port, const QString &address, bool silent,
                     std::shared_ptr<void> place);
    // Makes the receiving window of an accepted offer.
    void openDccReceive(const DccReceivePlan &plan);
    void lookUpRouterAddress(const QString &host);
    void ctcpRequest(const QString &nick, const QString &shown, const QString &replyBody, const QString &eventWord);
    IListWindow *startChannelList();
    void openDetector(int listType, const QString &caption);

    std::unique_ptr<clsServer> m_server;
    CLiteTimer *m_serverLagTimer = nullptr;
    CLiteTimer *m_autoAwayTimer = nullptr;
    std::shared_ptr<UserTimerList> m_clientTimers;
    std::shared_ptr<ServerReplyState> m_replyState;
};

// Makes Connections create a clsServerHandler for every new connection.
void InstallServerHandlers(colServerList &connections);
