#pragma once
// One IRC server connection: its state, its settings vector, the flags that
// steer connecting (bouncer, proxy), the sockets and timers, the send methods
// and the 63 events through which the connection's controller does the work.
//
// Its 63 events go to one receiver, installed with setEvents (IServerEvents:
// one virtual call each; none installed, they go nowhere). A receiver runs to
// its end inside the raise, before the raising code goes on, and every
// argument is passed by reference, so a receiver may change what the raising
// code then uses. The console, debug and data lines of the window side are
// Qt signals.
//
// The connection may be released by a receiver of one of its own events; the
// socket and timer entry points keep a guard (see busy()) so that whoever
// releases it can defer the deletion until the entry point has returned.

#include <QByteArray>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QList>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "connection/negotiation/CapLink.h"
#include "connection/road/ConnectRoad.h"
#include "connection/server/IServerEvents.h"
#include "connection/stores/IgnoreMasks.h"
#include "connection/protocol/LabelledReplies.h"
#include "connection/protocol/LineSplitter.h"
#include "connection/protocol/MessageTags.h"
#include "connection/server/MonitorList.h"
#include "connection/stores/colFloodList.h"
#include "connection/road/ServerStream.h"
#include "connection/server/ReceiveBacklog.h"
#include "connection/protocol/ServerTables.h"
#include "connection/protocol/ParsedLine.h"
#include "platform/IpAddress.h"

class QTimer;
class CLiteTimer;
class BatchCollector;
class SlicedWork;
class SliceBudget;
class CapNegotiation;
class StsRoad;
class OwnEchoes;
class IdentListener;
class ParserWindows;

// A window that the pacing queue sends for: a channel window (form name
// "frmChannel", target = its channel) or a query window ("frmQuery", target =
// the other user's nick). The chat windows implement it; the queue holds them
// weakly, so a window that closes never jams the queue.
class IPacedWindow {
public:
    virtual ~IPacedWindow() = default;
    virtual QString FormName() const = 0;
    virtual QString PacedTarget() const = 0;
    // Echo of a message that left the queue, in a palette colour (the same
    // operation as the chat windows' AddText).
    virtual void AddText(const QString &text, int color) = 0;
    // Query windows: no automatic away reply to this nick any more.
    virtual void SetNoSendAwayMessage(bool value) { Q_UNUSED(value) }
};

// One queued message of the pacing queue.
struct clsAntiFlood {
    QString Message;
    QPointer<QObject> Window; // an object that implements IPacedWindow
    QString CollectionKey;    // kept for compatibility; unused
};

class clsServer : public QObject, private ServerStreamEvents {
    Q_OBJECT
public:
    // Proxy kinds, as the settings store them.
    enum ProxyKinds : qint16 { ProxyNone = 0, ProxyHttp = 1, ProxySocks5 = 2, ProxySocks4 = 3 };
    static constexpr int SettingCount = 21;
    static constexpr quint16 DefaultIdentPort = 113;

    explicit clsServer(QObject *parent = nullptr);
    ~clsServer() override;
    clsServer(const clsServer &) = delete;
    clsServer &operator=(const clsServer &) = delete;

    // ---- Public data ----------------------------------------------------
    // 0 disconnected, 1 connect issued, 2 socket connected (direct or
    // bouncer), 3 registered. setConnectedState only stores the number;
    // SetConnectedState(bool) connects and disconnects. A close under way
    // (Closing()) is disconnected already for everyone but its own lines.
    qint32 ConnectedState() const { return m_closing ? 0 : m_connectedState; }
    void setConnectedState(qint32 v) { m_connectedState = v; }
    bool DebugWindow() const { return m_debugWindow; }
    void setDebugWindow(bool v) { m_debugWindow = v; }
    qint32 MaxModes() const { return m_maxModes; }
    void setMaxModes(qint32 v) { m_maxModes = v; }
    qint32 TotalServerChannels() const { return m_totalServerChannels; }
    void setTotalServerChannels(qint32 v) { m_totalServerChannels = v; }
    bool TriedAltNick() const { return m_triedAltNick; }
    void setTriedAltNick(bool v) { m_triedAltNick = v; }
    // Both nicks were in use and the user was asked for another one: a
    // further 433 is only shown.
    bool AskedForNewNick() const { return m_askedForNewNick; }
    // The registration now waits for the user's nick, not for the server:
    // its deadline ends.
    void NoteAskedForNewNick();
    // The own nick (ServerSetting 9), without a copy.
    const QString &OwnNick() const { return m_settings[9]; }
    qint16 CheckDNSHost() const { return m_checkDNSHost; }
    void setCheckDNSHost(qint16 v) { m_checkDNSHost = v; }
    // The nick whose USERHOST reply a /dns look-up waits for (with
    // CheckDNSHost set); only that reply is taken, once.
    QString DnsNick() const { return m_dnsNick; }
    void setDnsNick(const QString &v) { m_dnsNick = v; }
    qint16 TabIndex() const { return m_tabIndex; }
    void setTabIndex(qint16 v) { m_tabIndex = v; }
    qint16 ListIndex() const { return m_listIndex; }
    void setListIndex(qint16 v) { m_listIndex = v; }
    qint16 CollectionKey() const { return m_collectionKey; }
    void setCollectionKey(qint16 v) { m_collectionKey = v; }
    bool ForUserInfo() const { return m_forUserInfo; }
    void setForUserInfo(bool v) { m_forUserInfo = v; }
    bool GotWhois() const { return m_gotWhois; }
    void setGotWhois(bool v) { m_gotWhois = v; }
    bool GotClient() const { return m_gotClient; }
    void setGotClient(bool v) { m_gotClient = v; }
    bool ForceMOTD() const { return m_forceMOTD; }
    void setForceMOTD(bool v) { m_forceMOTD = v; }
    bool GotWhoCommand() const { return m_gotWhoCommand; }
    void setGotWhoCommand(bool v) { m_gotWhoCommand = v; }
    bool HasNetworkName() const { return m_hasNetworkName; }
    void setHasNetworkName(bool v) { m_hasNetworkName = v; }
    bool GotNetworkInfo() const { return m_gotNetworkInfo; }
    void setGotNetworkInfo(bool v) { m_gotNetworkInfo = v; }
    bool CloseFinal() const { return m_closeFinal; }
    void setCloseFinal(bool v) { m_closeFinal = v; }
    // A close is under way while the program goes on: the lines that came
    // before it are still being handed on (to the logs, a slice a turn) and
    // the socket is read until it has been quiet a moment, ReadToEndMs at
    // most; then the close is raised. Nothing is sent meanwhile, and a
    // connect asked for follows the close.
    bool Closing() const { return m_closing; }
    bool FinallyClosed() const { return m_finallyClosed; }
    void setFinallyClosed(bool v) { m_finallyClosed = v; }
    // The pacing queue, oldest first.
    QList<clsAntiFlood> &AntiFlood() { return m_antiFlood; }
    const QList<clsAntiFlood> &AntiFlood() const { return m_antiFlood; }
    // The stream to the server, bouncer or proxy; null before the first
    // connect made it.
    ServerStream *Stream() const { return m_stream.get(); }

    // ---- Operations -----------------------------------------------------
    // Queues a plain message typed in a channel or query window.
    void AddAntiFlood(QObject *Window, const QString &Message);
    // True while the pacing timer ticks (it stops itself once the queue is
    // empty).
    bool AntiFloodRunning() const;

    bool StopReconnect() const { return m_stopReconnect; }
    void setStopReconnect(bool bStop) { m_stopReconnect = bStop; }

    // The settings vector, indices 0 to 20. Indices 4, 13 and 19 hold 32-bit
    // numbers and 15 a Boolean, all read and written as text; a value that
    // does not convert throws RuntimeError(13) and stores nothing. Any index
    // outside 0 to 20 reads "" and writes nothing.
    QString ServerSetting(int Item) const;
    void setServerSetting(int Item, const QString &Value);

    // Flags for the next connect, kept by its road. With SSLConnection the
    // connection speaks TLS (to the server, or to the bouncer) and never
    // plain text. BNCConnection also marks the bouncer phase of a connect.
    void setSSLConnection(bool bVal) { m_road->setTlsWanted(bVal); }
    bool SSLConnection() const { return m_road->TlsWanted(); }
    void setBNCConnection(bool bVal) { m_bncConnection = bVal; }
    void setProxyConnection(bool bVal) { m_road->setProxyWanted(bVal); }
    // A line typed now waits for the registration: a proxy's or the TLS
    // hand-shake runs, or the certificate question is open.
    bool HandshakePending() const;
    // The road dropped its hand-shake to ask the user about the certificate:
    // the connection closed without anyone closing it from the other side.
    bool WaitingForCertificateAnswer() const;
    // True while SocketClosed is raised for the close this side made after
    // the proxy refused: the refusal's line said all there is to say.
    bool CloseAlreadySaid() const { return m_closeSaid; }

    // A command line typed while the connection registers; run once it has.
    void AddStoredCommand(const QString &strCommand);
    int StoredCommandCount() const { return int(m_storedCommands.size()); }
    // Runs the stored lines (the registration is through).
    void RunStoredCommands();

    bool IsValidChannel(const QString &strChannel) const;

    // Sends one line followed by CR LF. The line is cut at its first CR, LF or
    // NUL, so nothing can smuggle a second line onto the wire. A line that
    // begins with tags ("@a=b;+c=d ") keeps them only as far as negotiated:
    // client tags ("+name") need message-tags, and a tag section that is
    // left empty or is over the size clients may send goes.
    void SendRaw(const QString &strData);
    // SendRaw, telling whether the line was written.
    bool SendLine(const QString &strData);
    // Sends a command whose replies take the route (labeled-response, when
    // negotiated; else as SendRaw).
    void SendLabelled(const QString &strData, const ReplyRoute &route);
    // Whether the user asked for this nick (a NICK line sent after
    // registration, by a command, a menu or a script); the request is used up.
    // A rename the server made on its own (services, collisions) is no request.
    bool TakeNickRequest(const QString &nick);
    // The builders. Those that take a non-const message replace "\%C" by the
    // colour code in the caller's own variable, as JoinChannel may prefix a
    // channel type character to the caller's channel name.
    void JoinChannel(QString &strChannel, const QString &strKey = QString());
    void PartChannel(const QString &strChannel, const QString &Reason = QString());
    void SendAction(QString &strMsg, const QString &strChannel);
    void SendChannelMessage(QString &strMsg, const QString &strChannel);
    void SendServerMessage(QString &strMsg);
    void SendMode(const QString &strChannel, const QString &strMode, const QString &strNick = QString());
    void SendNotice(const QString &strNick, QString &strMsg);

    // Event raisers: each raises one event so that the controller does the work.
    void StartDCCChat(const QString &strNick, qint32 lngPort, bool bSilent);
    void EnableServerLag(bool bValue);
    void StartDCCFile(const QString &strNick, qint32 lngPort, const QString &strFile, bool bSilent);
    void OpenTriggerList();
    void OpenUrlDetectorList();

    // True starts a connect (direct, bouncer or proxy); False disconnects
    // without sending anything.
    void SetConnectedState(bool ConnectState);

    void CreateTimer(const QString &strID, qint16 intReps, qint32 lngInterval, const QString &strCommand);
    void RemoveTimer(const QString &strID);
    void SetAway(bool bAway, const QString &strReason, qint64 lngTime);
    void DestroyTimer(const QString &strID);
    void CallAwayTimer();

    // ---- Seams for the layers above and for tests ------------------------
    // The receiver of the 63 events (not owned; it must outlive the
    // connection or be removed first); null: none.
    void setEvents(IServerEvents *events) { m_events = events ? events : &IServerEvents::None(); }
    // Where an event is raised: events().ChannelJoin(channel, nick, host).
    IServerEvents &events() const { return *m_events; }
    // The receiver installed, or null.
    IServerEvents *installedEvents() const { return m_events == &IServerEvents::None() ? nullptr : m_events; }
    // The server entry this connection was made from; by default looked up
    // in FavoriteServers under ListIndex - 1.
    std::function<std::optional<ServerEntryRoad>(qint16 listIndex)> EntryLookup;
    // The ONBNCCONNECT hook (unset: the loaded scripts'): the received block and
    // the connection key; "BNC" or the connection key ends the bouncer phase.
    std::function<QString(const QString &block, qint16 key)> BncConnectHook;
    // Runs a stored command line for this connection (the command
    // interpreter installs it). Stored lines are what the user typed, never
    // text from the server.
    std::function<void(const QString &line, qint16 key)> CommandRunner;
    // Resolves the host of the USERHOST reply /dns waited for (the command
    // interpreter installs it; mode is what CheckDNSHost was). The host is
    // data: it never becomes part of a command line.
    std::function<void(const QString &host, qint16 mode)> DnsHostFound;
    // Port of the ident listener (0: no listener).
    void setIdentPort(quint16 port) { m_identPort = port; }
    quint16 IdentPort() const { return m_identPort; }
    // True while the listener of this connection is open.
    bool identListening() const;
    // Closes the ident listener (the welcome ends the need for it).
    void CloseIdentListener();
    // True while a socket or timer entry point of this object is running; a
    // registry that releases the connection then defers the deletion.
    bool busy() const { return m_busy > 0; }
    // Remote address of the server socket; local and remote ports.
    IpAddress serverAddress() const;
    // The local address of the server socket (null while it has none), and
    // whether it is connected.
    IpAddress SocketLocalAddress() const;
    bool SocketIsConnected() const;
    quint16 serverLocalPort() const;
    quint16 serverPeerPort() const;
    QString identUser() const { return m_settings[5]; }

    // ---- TLS (clsServerTls.cpp) ------------------------------------------
    // True once the hand-shake finished and the server's certificate was
    // accepted: everything sent from then on is encrypted.
    bool IsSecure() const;
    // Secure, with a certificate the authorities verified for the host and
    // nothing the user chose (no "Connect this time", no stored fingerprint):
    // the only connection whose strict transport security offer counts.
    bool VerifiedByAuthority() const;
    // A client certificate went with this connection's hand-shake.
    bool HasClientCertificate() const;
    // Its SHA-256 fingerprint; empty for none.
    QString ClientCertificateFingerprint() const;
    // Ends the current connect, if any, without the reconnect rules and
    // connects again over TLS to the same host on port.
    void ReconnectOverTls(quint16 port);
    // From the stream's being through (the TCP connect of a plain road, the
    // proxy's reply, the TLS hand-shake) the server has the connect time-out
    // (ReconnectTimeOut) to welcome us; the welcome ends the wait.
    void EndRegistrationDeadline();

    // ---- Ending, reconnecting, the next server (clsServerReconnect.cpp) ---
    // Automatic reconnect attempts since the last welcome.
    qint16 ReconnectCount() const { return m_reconnectCount; }
    // The welcome came: the attempts count from 0 again.
    void ResetReconnectCount() { m_reconnectCount = 0; }
    // The reconnect step moved the connection to the next server of its
    // network group itself (the connect step then does not move it again).
    bool RotatedForReconnect() const { return m_rotatedForReconnect; }
    // The next server of the network group the server entry names, as
    // "host:port", remembering it as the entry's last good server; "" when
    // the network is not in the full server list.
    QString FindNextServer();
    // The final close at shut-down: no reconnect, the QUIT line written
    // straight to the socket, a wait of at most waitMs for it to leave, then
    // the socket closed. Returns true when the line left in time. A
    // connection that is not registered is simply disconnected.
    bool CloseFinally(const QString &quitLine, int waitMs = 3000);

    // ---- The checks of received messages (clsServerChecks.cpp) ------------
    // True when the sender matches an enabled entry of the server entry's
    // ignore list (the list switched on).
    bool CheckIgnoreList(QStringView nick, QStringView user, QStringView host);
    // Counts a message of the nick; true when it completed a flood, which
    // ignores the sender for a while (a timed ignore entry).
    bool CheckForFlood(QStringView nick, QStringView host);
    static bool HasDigit(QStringView text);
    // Adds mask to the server entry's ignore list as a timed entry that goes
    // again after seconds (an entry already there is only switched on).
    void IgnoreFor(const QString &mask, int seconds);
    colFloodList &FloodList() { return m_floodList; }
    // The clock of the flood check (tests); TickCount() by default.
    void setFloodClock(std::function<qint64()> clock) { m_floodClock = std::move(clock); }
    // Names the parser compares with.
    const QString &ServerName() const { return m_settings[1]; }

    // ---- Received lines (clsServerParse.cpp) -----------------------------
    // One chunk of bytes from the server: every complete line is parsed and
    // reported at once; only the unfinished tail is kept.
    void IncomingData(const QByteArray &data);
    // One line, already decoded, without its line end.
    void ParseData(const QString &line);
    // Forgets the unfinished tail (socket connect and close, proxy done).
    void ResetIncoming();
    // How long one turn of the event loop may spend on received lines (25 ms;
    // tests make it 0: one line a turn).
    static void setReceiveTurnMs(qint64 ms) { s_receiveTurnMs = ms; }
    // How long a stream must have been quiet for a close to need no wait for
    // what may still be on its way (CloseQuietMs; fuzz targets make it 0).
    static void setCloseQuietMs(qint64 ms) { s_closeQuietMs = ms; }
    // The received lines' work: batches let go put their lines first.
    SlicedWork &ReceiveWork() { return *m_work; }
    // The message tags of the line being handled (none outside a line).
    const MessageTags &LineTags() const { return m_lineTags; }
    // Where the reply being handled goes: the route of its label (or of the
    // labelled batch it is part of); empty for every other line.
    const ReplyRoute &LineRoute() const { return m_lineRoute; }
    LabelledReplies &Labels() { return m_labels; }
    // What the line being handled carries besides its words. Lines handled
    // inside it (a held batch let go) leave it as it was once restored.
    struct LineContext {
        MessageTags tags;
        QString tagText;
        ReplyRoute route;
    };
    LineContext SavedLineContext() const { return {m_lineTags, m_lineTagText, m_lineRoute}; }
    // Puts a saved context back; its route only when withRoute is set.
    void RestoreLineContext(LineContext context, bool withRoute);
    // The replies now handled go where route says (a labelled batch's lines).
    void SetLineRoute(const ReplyRoute &route) { m_lineRoute = route; }
    // Parses a line found inside the line being handled (level: the outer
    // line's + 1), with all its events.
    void ParseNestedLine(QStringView line, int level) { parseLine(line, level); }
    // account-tag: whether the member records of the nick (its hash) were
    // last told this account (its hash) from a tag; noting it, forgetting it
    // for one nick (its JOIN makes a record that has not heard it).
    bool TaggedAccountTold(size_t nickKey, size_t accountKey) const
    {
        const auto told = m_taggedAccounts.constFind(nickKey);
        return told != m_taggedAccounts.constEnd() && *told == accountKey;
    }
    void NoteTaggedAccount(size_t nickKey, size_t accountKey);
    void ForgetTaggedAccount(size_t nickKey) { m_taggedAccounts.remove(nickKey); }
    // A channel's members were listed anew (the end of NAMES): no record has
    // heard an account from a tag yet.
    void ForgetTaggedAccounts()
    {
        if (!m_taggedAccounts.isEmpty())
            m_taggedAccounts.clear();
    }

    // ---- Capabilities and SASL (CapNegotiation.h) -------------------------
    CapNegotiation &Caps() { return *m_caps; }
    const CapNegotiation &Caps() const { return *m_caps; }
    // Held netsplit and netjoin batches (BatchCollector.h).
    BatchCollector &Batches() { return *m_batches; }
    // Own messages waiting for the server's echo (OwnEchoes.h).
    OwnEchoes &Echoes() { return *m_echoes; }
    // The buddies the server watches for this connection (MonitorList.h).
    MonitorList &Monitor() { return m_monitor; }
    const MonitorList &Monitor() const { return m_monitor; }
    // The windows the parser writes to or asks (none: nothing waits and no
    // channel window exists). Not owned; must outlive the connection.
    void setParserWindows(ParserWindows *windows) { m_parserWindows = windows; }
    ParserWindows *parserWindows() const { return m_parserWindows; }

    // ---- The server's capability tables (ServerTables.h) ------------------
    QString ServerMode(int index) const { return m_tables.ServerMode(index); }
    bool ServerModeOnByIndex(int index) const { return m_tables.ServerModeOnByIndex(index); }
    bool ServerModeOnByChar(const QString &letter) const { return m_tables.ServerModeOnByChar(letter); }
    void setServerModeOnByChar(const QString &letter, bool on) { m_tables.setServerModeOnByChar(letter, on); }
    int ServerModeCount() const { return m_tables.ServerModeCount(); }
    int ChannelTypeCount() { return m_tables.ChannelTypeCount(); }
    QString ChannelTypeIndex(int index) const { return m_tables.ChannelTypeIndex(index); }
    int ChannelModeIndexByChar(const QString &letter) { return m_tables.ChannelModeIndexByChar(letter); }
    bool ChannelModeParameter(int index) const { return m_tables.ChannelModeParameter(index); }
    QString ChannelMode(int index) const { return m_tables.ChannelMode(index); }
    int ChannelModeCount() const { return m_tables.ChannelModeCount(); }
    int UserModeIndexByChar(const QString &letter) const { return m_tables.UserModeIndexByChar(letter); }
    int UserModeImportance(int index) const { return m_tables.UserModeImportance(index); }
    QString UserMode(int index) const { return m_tables.UserMode(index); }
    QString UserModePref(int index) const { return m_tables.UserModePref(index); }
    int UserModeCount() const { return m_tables.UserModeCount(); }
    void NewUserMode(const QString &strMode) { m_tables.NewUserMode(strMode); }
    ServerTables &Tables() { return m_tables; }
    const ServerTables &Tables() const { return m_tables; }

Q_SIGNALS:
    // ---- Window side (not events of the catalogue) -----------------------
    // A line for this connection's view in the console; colorSlot indexes
    // ColorSlots.
    void ConsoleText(const QString &text, int colorSlot);
    // The console's activity level for this connection.
    void ConsoleActivity(int level);
    // Raw traffic for the debug window (secrets masked). Only emitted while
    // the debug window is open and DebugWindow is set.
    void DebugText(const QString &text);
    // The console's tab tips should be rebuilt.
    void RefreshTabTips();
    // Every chunk of bytes from the server (after any proxy reply), before
    // it is split into lines.
    void DataReceived(const QByteArray &bytes);

public:
    // Marks the object as inside one of its entry points for its whole run
    // (the socket's, the timers', the ident listener's).
    class BusyGuard {
    public:
        explicit BusyGuard(clsServer *s) : m_s(s) { ++m_s->m_busy; }
        ~BusyGuard() { --m_s->m_busy; }
        BusyGuard(const BusyGuard &) = delete;
        BusyGuard &operator=(const BusyGuard &) = delete;

    private:
        clsServer *m_s;
    };

private:
    // Sends a message text as head + text + tail, in as many lines as it
    // takes for each to reach the other users whole.
    void sendMessageLines(const QString &head, const QString &text, const QString &tail = QString());

    // Socket and timer entry points.
    void onSocketReadyRead() override;
    // Received lines are handled in slices (clsServerReceive.cpp): what
    // the socket brings waits in m_backlog, and a job of m_work hands it to
    // the parser while its slice lasts, so a burst of costly lines (each
    // opening a window) never holds the event loop longer than a slice.
    void readSlice();
    // The bouncer's or the proxy's hand-shake, or TLS not trusted yet: what
    // is read is handled at once, by the hand-shake's own rules.
    bool receivingHandshake() const;
    // Reads what the socket has into the backlog (while there is room)
    // and answers the PINGs among it; false when the connection went.
    bool readIntoBacklog();
    // The socket takes from the kernel as much as the backlog has room for.
    void fitSocketBuffer();
    // Bytes after what waits, their PINGs answered; false when the
    // connection went (or was reset).
    bool appendToBacklog(const QByteArray &data);
    // Every read of the socket's stream hands its bytes here: a TLS answer
    // on a plain connection goes no further; the rest joins the backlog, or
    // waits for the line being handled. False when the connection went.
    bool takeFromSocket(const QByteArray &data);
    // runNow: the connection was idle, the first slice runs in this turn.
    void queueBacklog(bool runNow = false);
    bool backlogStep(SliceBudget &budget);
    // Hands lines of data to the parser while the budget lasts (none: all
    // of them); returns the bytes taken.
    qsizetype feedLines(const char *data, qsizetype size, SliceBudget *budget);
    // A close the server made waits behind the lines that came before it;
    // true when it was put there (and is then handled by redo).
    bool closeAfterBacklog(void (clsServer::*redo)());
    // Batches still held once the lines queued before a close are handled
    // end with the connection: their lines are handed on (in slices, before
    // the close) as if they closed.
    void queueEndOfBatches();
    // Everything the socket still holds joins the backlog (a close is coming).
    bool readAllIntoBacklog();
    // Hands every waiting line on at once, to the logs only (room for more
    // of what the socket holds at a close); false when the connection ended
    // meanwhile.
    bool handOnToLogs();
    // How long a close may go on reading what a peer sends after it began,
    // and the quiet that ends it.
    static constexpr int ReadToEndMs = 3000;
    static constexpr int CloseQuietMs = 100;
    // Everything waiting (held batches too) is handled now, in order: the
    // connection is closing.
    void drainHeld();
    void onSocketDisconnected() override;
    void onSocketError() override;
    void onBytesWritten() override;
    void onAntiFloodTick();
    void onReconnectTimer();

    // What the capability negotiation and its login may know of and ask of
    // this connection (clsServerCaps.cpp).
    class CapBridge final : public CapLink {
    public:
        explicit CapBridge(clsServer &server) : m_s(server) {}
        void Send(const QString &line) override;
        void Say(const QString &text, bool error) override;
        bool Connected() const override;
        CapRoad Road() const override;
        QString Host() const override;
        bool Secure() const override;
        bool VerifiedByAuthority() const override;
        bool HasClientCertificate() const override;
        bool PeerLoopback() const override;
        void KeepStsPolicy(qint64 duration) override;
        void ReconnectOverTls(quint16 port) override;
        void EndForLogin() override;
        void Entered(const std::function<void()> &body) override;

    private:
        clsServer &m_s;
    };

    // What the road may tell its connection (clsServerLife.cpp).
    class RoadBridge final : public RoadLink {
    public:
        explicit RoadBridge(clsServer &server) : m_s(server) {}
        void Say(const QString &text, int colorSlot, bool activity) override;
        void Tell(const QString &text) override;
        void Mirror(const QString &shown) override;
        void UpgradedToTls(quint16 port) override;
        ServerStream *Stream() override;
        void Ready(const RoadReady &ready) override;
        void Failed(const RoadFailure &failure) override;
        void ConnectAgain() override;

    private:
        clsServer &m_s;
    };

    // Starts the road of a connect: its route, then ConnectRoad.
    void startRoad(qint32 connectSeconds);
    // The road is through: registration (or, through a proxy, its lines).
    void roadReady(const RoadReady &ready);
    std::optional<ServerEntryRoad> entryRoad() const;
    void sendRegistration(bool bouncerMessage);
    // How a connection ends: what is said before the close and whether the
    // reconnect rules start another attempt.
    struct Ending {
        enum class Reconnect {
            ByRules,         // when ReconnectServer is on and nobody stopped it
            ByRulesThenNone, // an error: by the rules, and a stop asked for is forgotten after
            Always,          // a time-out: one attempt (ReconnectServer on), a stop forgotten
            Never,           // the user is asked, or retrying cannot help
        };
        QString socketError; // raised as SocketError first
        QString message;     // raised as ServerMessage first
        bool lost = false;   // a send found the socket gone
        bool byPeer = false; // the server closed or reset the connection
        bool inProxy = false; // the road had not got past its proxy
        bool refused = false; // the proxy refused; this side closed
        Reconnect reconnect = Reconnect::ByRules;

        static Ending Error(const QString &text, Reconnect r = Reconnect::ByRules)
        {
            Ending e;
            e.socketError = text;
            e.reconnect = r;
            return e;
        }
        static Ending Said(const QString &text, Reconnect r = Reconnect::ByRules)
        {
            Ending e;
            e.message = text;
            e.reconnect = r;
            return e;
        }
        static Ending Without(Reconnect r)
        {
            Ending e;
            e.reconnect = r;
            return e;
        }
    };
    // Every close ends here (the user's, the server's, an error, a failed
    // road, the shut-down): the held lines are handled first, then the close
    // is raised once and the connection's per-connect state goes.
    void endConnection(const Ending &how);
    // The program's own exit closes in one go (drainHeld); other closes with
    // lines waiting, or a stream that is not quiet yet, go on in later turns.
    bool exiting() const;
    bool closeMustWait() const;
    void beginClosing(const Ending &how);
    void onClosingTick();
    // Reading for the close ends: what the socket buffers joins the backlog,
    // the socket goes, and the close is queued behind what waits.
    void stopReadingForClose();
    // A second close or a connect meanwhile: no second wait.
    void hurryClose();
    void queueCloseFinish();
    // The close itself, once what came before it was handled.
    void finishClose();
    void closeNow(const Ending &how, bool connectAfter);
    // The close under way (Closing()) and how it ends.
    bool m_closing = false;
    bool m_closeReadDone = false;
    bool m_closeLogsOnly = false;
    bool m_closeHurried = false; // a second close, or a connect, asked meanwhile
    bool m_connectWhenClosed = false;
    Ending m_closeHow;
    // What had arrived when the close began is read whatever it takes; the
    // read's ReadToEndMs start once it was.
    qint64 m_closeOwed = 0;
    QDeadlineTimer m_closeReadUntil;
    QTimer *m_closeTimer = nullptr; // made on first use
    // When bytes last came from the socket (the quiet a close waits for).
    QElapsedTimer m_lastRead;
    void AttemptReconnect();
    void applyHostPort(const QString &hostPort);
    // Moves to the next server of the network group when the entry names
    // one; false when the group is unknown (the attempt ends there).
    bool rotateForReconnect();
    void removeTimedIgnore(const QString &mask);
    void closeSocketQuietly();
    // Makes the stream at the first connect; false, said in the console,
    // when the network module cannot be loaded.
    bool ensureStream();
    // The stream's state as the error log shows it.
    int streamStateNumber() const;
    void handleBouncerData(const QByteArray &data);
    void deliver(const QByteArray &bytes);
    bool identServedElsewhere() const;
    // Writes bytes with the checks and debug mirror of SendRaw but no line
    // end; shown is what the debug window gets in their place (nothing when
    // empty).
    bool writeRaw(const QByteArray &bytes, const QString &shown);
    bool sendRefused(const QString &line);
    void mirror(const QString &text);
    void consoleLine(const QString &text, int colorSlot);
    void raiseMessage(const QString &text);
    QString channelTypeChars() const;
    // After the TCP connect (or the proxy's hand-shake): registration, or the
    // TLS hand-shake first.
    void registerConnected();
    // Why a line may not be written yet (a proxy's or the TLS hand-shake is
    // pending, the TCP connect still runs); empty when it may.
    QString sendingNotYet() const;
    void onRegistrationDeadline();
    // The first bytes of a plain stream; false when they are a TLS record
    // (dropped: the port speaks TLS, and the connection ends with a hint).
    bool firstBytesPlain(const QByteArray &data);
    // What a plain connect to a port that may expect TLS says, and when.
    QString tlsPortHint(bool answeredWithTls) const;

    IServerEvents *m_events = &IServerEvents::None();
    qint32 m_connectedState = 0;
    bool m_debugWindow = true;
    qint32 m_maxModes = 0;
    qint32 m_totalServerChannels = 0;
    bool m_triedAltNick = false;
    // The nicks of the last NICK lines sent after registration.
    QStringList m_nickRequests;
    qint16 m_checkDNSHost = 0;
    QString m_dnsNick;
    qint16 m_tabIndex = 0;
    qint16 m_listIndex = 0;
    qint16 m_collectionKey = 0;
    bool m_forUserInfo = false;
    bool m_gotWhois = false;
    bool m_gotClient = false;
    bool m_forceMOTD = false;
    bool m_gotWhoCommand = false;
    bool m_hasNetworkName = false;
    bool m_gotNetworkInfo = false;
    bool m_closeFinal = false;
    bool m_finallyClosed = false;
    QList<clsAntiFlood> m_antiFlood;

    QString m_settings[SettingCount];
    qint32 m_port = 0;
    qint64 m_awayTick = 0;
    qint32 m_setting19 = 0;
    bool m_away = false;

    QStringList m_storedCommands;
    qint16 m_reconnectCount = 0;
    bool m_rotatedForReconnect = false;
    bool m_stopReconnect = false;
    bool m_askedForNewNick = false;
    bool m_bncConnection = false;
    bool m_antiFloodBusy = false;
    bool m_refusalShown = false;
    bool m_readScheduled = false;

    // The connect road (a child of this object), and what its last result
    // said of the route.
    RoadBridge m_roadBridge{*this};
    ConnectRoad *m_road = nullptr;
    bool m_throughProxy = false;
    QString m_proxyHost;
    // From the road's result to the welcome (clsServerLife.cpp).
    CLiteTimer *m_registrationDeadline = nullptr;
    int m_registrationSeconds = 60;
    bool m_streamThrough = false;   // the road's result came; the connection has not ended since
    bool m_plainStream = false;     // and carries no TLS
    bool m_heardFromServer = false; // a byte of the server's came since
    bool m_tlsAnswered = false;     // those bytes were a TLS record

    std::unique_ptr<ServerStream> m_stream;
    IdentListener *m_ident = nullptr;
    quint16 m_identPort = DefaultIdentPort;
    bool m_identFailureReported = false;
    CLiteTimer *m_antiFloodTimer = nullptr;
    CLiteTimer *m_serverReconnect = nullptr; // made on first use
    qint32 m_lastGoodServer = 0;             // for entries outside the servers file
    bool m_closingSelf = false;
    bool m_closeSaid = false;
    // The socket is read ahead of a close (readAllIntoBacklog): the peer's
    // own close seen meanwhile is the one already under way.
    bool m_readingAhead = false;
    int m_busy = 0;

    // Received-line path.
    void parseLine(QStringView line, int level, const qsizetype *starts = nullptr, qsizetype startCount = 0);
    // A line that begins with "@": its tags, then the message after them
    // (level -1: a line handed to ParseData). False when the connection went
    // (self: this connection, watched by the caller).
    bool parseTaggedLine(const char *p, qsizetype n, const QPointer<clsServer> &self, int level = 0);
    MessageTags m_lineTags;
    QString m_lineTagText; // the tags as the debug window shows them
    CapBridge m_capBridge{*this};
    ReplyRoute m_lineRoute;
    LabelledReplies m_labels;
    // account-tag: which account (its hash) the member records of a nick
    // (its hash) were last told from a tag; forgotten whenever members are
    // listed anew (the end of NAMES) and when the connection closes.
    QHash<size_t, size_t> m_taggedAccounts;
    static constexpr qsizetype MaxTaggedAccounts = 8192;
    CapNegotiation *m_caps = nullptr; // a child of this object
    StsRoad *m_sts = nullptr;         // a child of this object
    BatchCollector *m_batches = nullptr; // a child of this object
    std::unique_ptr<OwnEchoes> m_echoes;
    static constexpr int ArgSlotLevels = 2;
    LineSplitter m_splitter;
    QString m_lineBuf; // the line being parsed; its storage is reused
    std::vector<qsizetype> m_wordStarts; // and where its words start
    ParsedLine::ArgSlots m_argSlots[ArgSlotLevels];
    ServerTables m_tables;
    MonitorList m_monitor;
    ParserWindows *m_parserWindows = nullptr;
    IgnoreMasks m_ignoreMasks;
    colFloodList m_floodList;
    std::function<qint64()> m_floodClock;
    qint64 m_floodSweptAt = 0;
    QList<QPair<QString, QTimer *>> m_ignoreTimers;
    QByteArray m_incomingLater; // data that arrived while a line was being handled
    bool m_inIncoming = false;
    bool m_incomingDropped = false; // some of that data was dropped: resynchronise after it
    // Received bytes not handled yet, and the work that hands them (and the
    // lines of batches let go) to the parser one slice a turn.
    ReceiveBacklog m_backlog;
    SlicedWork *m_work = nullptr; // a child of this object
    qint64 m_socketBuffer = 0; // the socket's read buffer as last set
    bool m_backlogQueued = false; // a job of m_work takes from m_backlog
    // The server closed the connection: the lines before the close are
    // being handled, and the close after them.
    bool m_draining = false;
    static inline qint64 s_receiveTurnMs = 25;
    static inline qint64 s_closeQuietMs = CloseQuietMs;
    // Counts ResetIncoming: bytes of an earlier connect are never handed on.
    quint32 m_incomingResets = 0;
};
