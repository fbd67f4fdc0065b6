/*
 * Turns the virtual calls a clsServer makes on its IServerEvents receiver into Qt signals, without
 * taking the events away from the receiver already in place. The outer class is the QObject that
 * tests connect to, and its private Relay is the object the server calls. An event travels from
 * the server to the relay, then to the earlier receiver, then out as a signal, with the same
 * references all the way, so a change made at one stop is seen at the next. Construction hooks the
 * relay in and destruction unhooks it, so the earlier receiver must outlive the adapter, and
 * stacked adapters must be destroyed newest first.
 */
#pragma once
// Qt signals for a connection's events, for tests that connect to them: the
// adapter installs itself as the connection's receiver, hands every event on
// to the receiver installed before it (a handler keeps working), then emits
// the event as its signal. It puts that receiver back when it goes.
//
//   ServerEventSignals events(server);
//   QObject::connect(&events, &ServerEventSignals::ServerMessage, ...);

#include <QObject>
#include <QPointer>
#include <QString>

#include "connection/server/IServerEvents.h"
#include "connection/server/clsServer.h"

// Signals and receiver are two classes because they share names and signatures. In one class
// deriving from IServerEvents the signal would itself override the virtual, and since moc writes
// the body of a signal, there would be no place to call the earlier receiver. Q_OBJECT means moc
// has to process this header. No parent is passed to QObject, so whoever creates the adapter owns
// it.
class ServerEventSignals : public QObject {
    Q_OBJECT
public:
    // server.events() is read in the initialiser list, before the body installs the relay. Read
    // after setEvents() it would give the relay itself, and an event would then forward to itself
    // without end. Passing *this before the object is complete works because Relay just binds the
    // reference.
    explicit ServerEventSignals(clsServer &server) : m_server(&server), m_relay(server.events(), *this)
    {
        // Events raised before this call are not replayed, so the adapter has to exist before the
        // test triggers what it wants to observe.
        server.setEvents(&m_relay);
    }
    // The destructor body runs before the members are destroyed, so m_relay can still be compared
    // and asked for next() here.
    ~ServerEventSignals() override
    {
        // m_server is null if the server was destroyed first, and then there is nothing to
        // restore. The address check leaves a receiver installed later in place. Example: receiver
        // R, then adapter A, then adapter B. Destroying B puts A's relay back, and destroying A
        // then puts R back. The order matters because B's relay holds a reference to A's relay.
        if (m_server && &m_server->events() == &m_relay)
            m_server->setEvents(&m_relay.next());
    }
    // A copied relay would still emit through the source object and would not be installed on the
    // server, so copying is ruled out, as it is for QObject.
    ServerEventSignals(const ServerEventSignals &) = delete;
    ServerEventSignals &operator=(const ServerEventSignals &) = delete;

Q_SIGNALS:
    // Signal arguments are non-const references to the caller's variables, so a directly connected
    // slot can change what the caller reads back afterwards. Qt cannot queue such arguments, so
    // signals that carry them need direct connections, and a slot that wants a value later must
    // copy it. No signal name is overloaded, so &ServerEventSignals::Name works in connect()
    // without a cast.
    void SocketClosed();
    void SocketConnected();
    void SocketError(QString &strDescription);
    void ActiveWindowMessage(QString &strMessage);
    // Most arguments below are QString &, so the compiler does not notice two of them being
    // swapped. The order here must stay the same as in the Relay method of that name and in
    // IServerEvents.
    void ChannelJoin(QString &strChannel, QString &strNick, QString &strHost);
    void ChannelPart(QString &strChannel, QString &strNick, QString &strHost, QString &strReason);
    void ChannelModeEvent(QString &strChannel, QString &strModeSetter, QString &strMode);
    void ChannelKick(QString &strChannel, QString &strNick, QString &strHost, QString &strWhoKicked,
                     QString &strReason);
    void ChannelTopicChange(QString &strChannel, QString &strSetter, QString &strNewTopic);
    void ChannelMessage(QString &strChannel, QString &strNick, QString &strHost, QString &strMessage);
    void ChannelAction(QString &strChannel, QString &strNick, QString &strHost, QString &strMessage);
    // Carries no channel in spite of its name; a slot gets just the nick and the reason.
    void ChannelUserAway(QString &strNick, QString &strReason);
    void ChannelNotice(QString &strChannel, QString &strNick, QString &strHost, QString &strMessage);
    void ChannelClose(QString &strChannel, QString &strReason);
    void UserQuit(QString &strNick, QString &strHost, QString &strReason);
    void UserPrivMessage(QString &strNick, QString &strHost, QString &strMessage);
    void UserPrivAction(QString &strNick, QString &strHost, QString &strMessage);
    void UserNotice(QString &strNick, QString &strHost, QString &strMessage);
    // The channel comes last here, while the Channel... signals that carry one put it first.
    void UserInvite(QString &strNick, QString &strHost, QString &strChannel);
    void UserNickChange(QString &strOldNick, QString &strNewNick);
    // The mode comes first here; in ChannelModeEvent it follows the setter.
    void ServerModeEvent(QString &strMode, QString &strHost);
    void ServerChannelUserList(QString &strChannel, QString &strList);
    void ServerChannelWhoReply(QString &strChannel, QString &strUser, QString &strHost, QString &strModes);
    void ServerChannelEndOfNamesList(QString &strChannel);
    void ServerChannelModes(QString &strChannel, QString &strModes, QString &strExtraMode);
    void ServerChannelTopic(QString &strChannel, QString &strTopic);
    void ServerChannelTopicSetBy(QString &strChannel, QString &strNick, QString &strTime);
    // There is no channel argument here either, so a slot cannot tell from the signal which
    // channel the reply belongs to.
    void ServerChannelUserHostReply(QString &strNick, QString &strHost);
    void ServerChannelCreate(QString &strChannel, QString &strTime);
    // Has the same argument list as ServerChannelTopicSetBy, so one slot fits both and just the
    // signal name tells them apart.
    void ServerChannelTopicTime(QString &strChannel, QString &strNick, QString &strTime);
    // strUsers and strLimit arrive as text, so a test that compares them as numbers has to convert
    // them first.
    void ServerChannelList(QString &strChannel, QString &strUsers, QString &strTopic, QString &strModes,
                           QString &strLimit);
    void ServerChannelListStart();
    void ServerChannelListEnd();
    void CTCPVersion(QString &strNick);
    void CTCPPing(QString &strNick, QString &strPingReply);
    void CTCPTime(QString &strNick);
    void CTCPAction(QString &strNick, QString &strData);
    void CTCPSource(QString &strNick);
    void CTCPFinger(QString &strNick);
    void CTCPUserInfo(QString &strNick);
    void CTCPClientInfo(QString &strNick);
    // strType is a qint32 in spite of its prefix. lngPort is 32 bits wide and so holds ports up to
    // 65535, where a qint16 would end at 32767.
    void DCCChat(QString &strNick, QString &strHost, qint32 &lngPort, QString &strIP, qint32 &strType, bool &bSilent);
    // lngFileSize is 64 bits wide, so a size of 3000000000 bytes, above the qint32 limit of
    // 2147483647, arrives whole. The address follows the size here, while in DCCChat it follows
    // the port directly.
    void DCCFile(QString &strNick, QString &strHost, qint32 &lngPort, QString &strFile, qint64 &lngFileSize,
                 QString &strIP, qint32 &strType, bool &Silent);
    // lngTime is a number, unlike the strTime arguments of the topic and channel creation signals,
    // which are text.
    void ServerAway(bool &bAway, QString &strReason, qint64 &lngTime);
    void ServerWelcome(QString &strTrigger, QString &strMessage);
    // The description comes first and the number second, as text; ServerWelcome and ServerMessage
    // put their trigger before the message.
    void ServerError(QString &strDescription, QString &strNumber);
    void ServerPing(QString &strMessage);
    void ServerMOTD(QString &strMessage);
    void ServerMessage(QString &strTrigger, QString &strMessage);
    // The message comes before the trigger, the reverse of ServerMessage. A lambda written with
    // the two swapped still compiles and just receives the wrong texts.
    void ServerWhoisData(QString &strMessage, QString &strTrigger, QString &strNick, QString &strRaw);
    void ServerNotice(QString &strMessage);
    void ServerHiddenHost(QString &strMessage);
    void ServerCTCPReply(QString &strNick, QString &strCTCP, QString &strReply);
    void ServerConnected();
    void ServerLag(QString &strMessage);
    void ServerLagEnable(bool &bEnable);
    void ServerBuddyList(QString &strNicks);
    void UrlDetector();
    void TriggerDetector();
    // intRepetitions is 16 bits wide, so it cannot carry more than 32767; lngInterval has 32 bits.
    void AddTimer(QString &strID, qint16 &intRepetitions, qint32 &lngInterval, QString &strCommand);
    void RemoveTimerEvent(QString &strID);
    void DestroyTimerEvent(QString &strID);
    void AwayTimer();

private:
    // Plain C++ rather than a QObject, since moc does not support Q_OBJECT in nested classes. A
    // new event needs a signal above and an override here that calls m_next and then emits.
    // Without the m_next call the earlier receiver would lose the event; without the emit the code
    // would still compile and the signal would stay silent. The override keyword makes the
    // compiler reject a method whose signature no longer matches IServerEvents.
    class Relay final : public IServerEvents {
    public:
        // Must not call anything on out, because the enclosing object is still being constructed
        // at this point.
        Relay(IServerEvents &next, ServerEventSignals &out) : m_next(next), m_out(out) {}
        // Can return a non-const receiver from a const method because constness does not reach
        // through a reference member. The adapter's destructor passes the result back to
        // setEvents().
        IServerEvents &next() const { return m_next; }

        void SocketClosed() override
        {
            // The earlier receiver runs to its end first, so a slot sees the state the program has
            // after handling the event. Swapping the two calls would let tests check too early.
            m_next.SocketClosed();
            // Goes through m_out after the earlier receiver has returned, so a handler must not
            // destroy the adapter while it handles an event.
            emit m_out.SocketClosed();
        }
        void SocketConnected() override
        {
            m_next.SocketConnected();
            emit m_out.SocketConnected();
        }
        void SocketError(QString &strDescription) override
        {
            // Both calls get the same variable. If the earlier receiver changes "timeout" to
            // "timeout, retrying", the signal carries the longer text, not the one the server
            // passed in.
            m_next.SocketError(strDescription);
            emit m_out.SocketError(strDescription);
        }
        void ActiveWindowMessage(QString &strMessage) override
        {
            m_next.ActiveWindowMessage(strMessage);
            emit m_out.ActiveWindowMessage(strMessage);
        }
        void ChannelJoin(QString &strChannel, QString &strNick, QString &strHost) override
        {
            m_next.ChannelJoin(strChannel, strNick, strHost);
            emit m_out.ChannelJoin(strChannel, strNick, strHost);
        }
        void ChannelPart(QString &strChannel, QString &strNick, QString &strHost, QString &strReason) override
        {
            m_next.ChannelPart(strChannel, strNick, strHost, strReason);
            emit m_out.ChannelPart(strChannel, strNick, strHost, strReason);
        }
        void ChannelModeEvent(QString &strChannel, QString &strModeSetter, QString &strMode) override
        {
            m_next.ChannelModeEvent(strChannel, strModeSetter, strMode);
            emit m_out.ChannelModeEvent(strChannel, strModeSetter, strMode);
        }
        void ChannelKick(QString &strChannel, QString &strNick, QString &strHost, QString &strWhoKicked,
                         QString &strReason) override
        {
            m_next.ChannelKick(strChannel, strNick, strHost, strWhoKicked, strReason);
            emit m_out.ChannelKick(strChannel, strNick, strHost, strWhoKicked, strReason);
        }
        void ChannelTopicChange(QString &strChannel, QString &strSetter, QString &strNewTopic) override
        {
            m_next.ChannelTopicChange(strChannel, strSetter, strNewTopic);
            emit m_out.ChannelTopicChange(strChannel, strSetter, strNewTopic);
        }
        void ChannelMessage(QString &strChannel, QString &strNick, QString &strHost, QString &strMessage) override
        {
            m_next.ChannelMessage(strChannel, strNick, strHost, strMessage);
            emit m_out.ChannelMessage(strChannel, strNick, strHost, strMessage);
        }
        void ChannelAction(QString &strChannel, QString &strNick, QString &strHost, QString &strMessage) override
        {
            m_next.ChannelAction(strChannel, strNick, strHost, strMessage);
            emit m_out.ChannelAction(strChannel, strNick, strHost, strMessage);
        }
        void ChannelUserAway(QString &strNick, QString &strReason) override
        {
            m_next.ChannelUserAway(strNick, strReason);
            emit m_out.ChannelUserAway(strNick, strReason);
        }
        void ChannelNotice(QString &strChannel, QString &strNick, QString &strHost, QString &strMessage) override
        {
            m_next.ChannelNotice(strChannel, strNick, strHost, strMessage);
            emit m_out.ChannelNotice(strChannel, strNick, strHost, strMessage);
        }
        void ChannelClose(QString &strChannel, QString &strReason) override
        {
            m_next.ChannelClose(strChannel, strReason);
            emit m_out.ChannelClose(strChannel, strReason);
        }
        void UserQuit(QString &strNick, QString &strHost, QString &strReason) override
        {
            m_next.UserQuit(strNick, strHost, strReason);
            emit m_out.UserQuit(strNick, strHost, strReason);
        }
        void UserPrivMessage(QString &strNick, QString &strHost, QString &strMessage) override
        {
            m_next.UserPrivMessage(strNick, strHost, strMessage);
            emit m_out.UserPrivMessage(strNick, strHost, strMessage);
        }
        void UserPrivAction(QString &strNick, QString &strHost, QString &strMessage) override
        {
            m_next.UserPrivAction(strNick, strHost, strMessage);
            emit m_out.UserPrivAction(strNick, strHost, strMessage);
        }
        void UserNotice(QString &strNick, QString &strHost, QString &strMessage) override
        {
            m_next.UserNotice(strNick, strHost, strMessage);
            emit m_out.UserNotice(strNick, strHost, strMessage);
        }
        void UserInvite(QString &strNick, QString &strHost, QString &strChannel) override
        {
            m_next.UserInvite(strNick, strHost, strChannel);
            emit m_out.UserInvite(strNick, strHost, strChannel);
        }
        void UserNickChange(QString &strOldNick, QString &strNewNick) override
        {
            m_next.UserNickChange(strOldNick, strNewNick);
            emit m_out.UserNickChange(strOldNick, strNewNick);
        }
        void ServerModeEvent(QString &strMode, QString &strHost) override
        {
            m_next.ServerModeEvent(strMode, strHost);
            emit m_out.ServerModeEvent(strMode, strHost);
        }
        void ServerChannelUserList(QString &strChannel, QString &strList) override
        {
            m_next.ServerChannelUserList(strChannel, strList);
            emit m_out.ServerChannelUserList(strChannel, strList);
        }
        void ServerChannelWhoReply(QString &strChannel, QString &strUser, QString &strHost, QString &strModes) override
        {
            m_next.ServerChannelWhoReply(strChannel, strUser, strHost, strModes);
            emit m_out.ServerChannelWhoReply(strChannel, strUser, strHost, strModes);
        }
        void ServerChannelEndOfNamesList(QString &strChannel) override
        {
            m_next.ServerChannelEndOfNamesList(strChannel);
            emit m_out.ServerChannelEndOfNamesList(strChannel);
        }
        void ServerChannelModes(QString &strChannel, QString &strModes, QString &strExtraMode) override
        {
            m_next.ServerChannelModes(strChannel, strModes, strExtraMode);
            emit m_out.ServerChannelModes(strChannel, strModes, strExtraMode);
        }
        void ServerChannelTopic(QString &strChannel, QString &strTopic) override
        {
            m_next.ServerChannelTopic(strChannel, strTopic);
            emit m_out.ServerChannelTopic(strChannel, strTopic);
        }
        void ServerChannelTopicSetBy(QString &strChannel, QString &strNick, QString &strTime) override
        {
            m_next.ServerChannelTopicSetBy(strChannel, strNick, strTime);
            emit m_out.ServerChannelTopicSetBy(strChannel, strNick, strTime);
        }
        void ServerChannelUserHostReply(QString &strNick, QString &strHost) override
        {
            m_next.ServerChannelUserHostReply(strNick, strHost);
            emit m_out.ServerChannelUserHostReply(strNick, strHost);
        }
        void ServerChannelCreate(QString &strChannel, QString &strTime) override
        {
            m_next.ServerChannelCreate(strChannel, strTime);
            emit m_out.ServerChannelCreate(strChannel, strTime);
        }
        void ServerChannelTopicTime(QString &strChannel, QString &strNick, QString &strTime) override
        {
            m_next.ServerChannelTopicTime(strChannel, strNick, strTime);
            emit m_out.ServerChannelTopicTime(strChannel, strNick, strTime);
        }
        void ServerChannelList(QString &strChannel, QString &strUsers, QString &strTopic, QString &strModes,
                               QString &strLimit) override
        {
            m_next.ServerChannelList(strChannel, strUsers, strTopic, strModes, strLimit);
            emit m_out.ServerChannelList(strChannel, strUsers, strTopic, strModes, strLimit);
        }
        void ServerChannelListStart() override
        {
            m_next.ServerChannelListStart();
            emit m_out.ServerChannelListStart();
        }
        void ServerChannelListEnd() override
        {
            m_next.ServerChannelListEnd();
            emit m_out.ServerChannelListEnd();
        }
        void CTCPVersion(QString &strNick) override
        {
            m_next.CTCPVersion(strNick);
            emit m_out.CTCPVersion(strNick);
        }
        void CTCPPing(QString &strNick, QString &strPingReply) override
        {
            m_next.CTCPPing(strNick, strPingReply);
            emit m_out.CTCPPing(strNick, strPingReply);
        }
        void CTCPTime(QString &strNick) override
        {
            m_next.CTCPTime(strNick);
            emit m_out.CTCPTime(strNick);
        }
        void CTCPAction(QString &strNick, QString &strData) override
        {
            m_next.CTCPAction(strNick, strData);
            emit m_out.CTCPAction(strNick, strData);
        }
        void CTCPSource(QString &strNick) override
        {
            m_next.CTCPSource(strNick);
            emit m_out.CTCPSource(strNick);
        }
        void CTCPFinger(QString &strNick) override
        {
            m_next.CTCPFinger(strNick);
            emit m_out.CTCPFinger(strNick);
        }
        void CTCPUserInfo(QString &strNick) override
        {
            m_next.CTCPUserInfo(strNick);
            emit m_out.CTCPUserInfo(strNick);
        }
        void CTCPClientInfo(QString &strNick) override
        {
            m_next.CTCPClientInfo(strNick);
            emit m_out.CTCPClientInfo(strNick);
        }
        void DCCChat(QString &strNick, QString &strHost, qint32 &lngPort, QString &strIP, qint32 &strType,
                     bool &bSilent) override
        {
            // If the earlier receiver sets bSilent from false to true, the slot sees true. A write
            // by the slot comes too late for that receiver, but it does reach the variable of
            // whoever called the relay.
            m_next.DCCChat(strNick, strHost, lngPort, strIP, strType, bSilent);
            emit m_out.DCCChat(strNick, strHost, lngPort, strIP, strType, bSilent);
        }
        void DCCFile(QString &strNick, QString &strHost, qint32 &lngPort, QString &strFile, qint64 &lngFileSize,
                     QString &strIP, qint32 &strType, bool &Silent) override
        {
            m_next.DCCFile(strNick, strHost, lngPort, strFile, lngFileSize, strIP, strType, Silent);
            emit m_out.DCCFile(strNick, strHost, lngPort, strFile, lngFileSize, strIP, strType, Silent);
        }
        void ServerAway(bool &bAway, QString &strReason, qint64 &lngTime) override
        {
            m_next.ServerAway(bAway, strReason, lngTime);
            emit m_out.ServerAway(bAway, strReason, lngTime);
        }
        void ServerWelcome(QString &strTrigger, QString &strMessage) override
        {
            m_next.ServerWelcome(strTrigger, strMessage);
            emit m_out.ServerWelcome(strTrigger, strMessage);
        }
        void ServerError(QString &strDescription, QString &strNumber) override
        {
            m_next.ServerError(strDescription, strNumber);
            emit m_out.ServerError(strDescription, strNumber);
        }
        void ServerPing(QString &strMessage) override
        {
            m_next.ServerPing(strMessage);
            emit m_out.ServerPing(strMessage);
        }
        void ServerMOTD(QString &strMessage) override
        {
            m_next.ServerMOTD(strMessage);
            emit m_out.ServerMOTD(strMessage);
        }
        void ServerMessage(QString &strTrigger, QString &strMessage) override
        {
            // Signals follow the order in which handling ends, not the order in which events
            // begin. If the earlier receiver, while handling this message, makes the server raise
            // ServerError, the nested call runs in full first: a test then sees the ServerError
            // signal before the ServerMessage signal.
            m_next.ServerMessage(strTrigger, strMessage);
            emit m_out.ServerMessage(strTrigger, strMessage);
        }
        void ServerWhoisData(QString &strMessage, QString &strTrigger, QString &strNick, QString &strRaw) override
        {
            m_next.ServerWhoisData(strMessage, strTrigger, strNick, strRaw);
            emit m_out.ServerWhoisData(strMessage, strTrigger, strNick, strRaw);
        }
        void ServerNotice(QString &strMessage) override
        {
            m_next.ServerNotice(strMessage);
            emit m_out.ServerNotice(strMessage);
        }
        void ServerHiddenHost(QString &strMessage) override
        {
            m_next.ServerHiddenHost(strMessage);
            emit m_out.ServerHiddenHost(strMessage);
        }
        void ServerCTCPReply(QString &strNick, QString &strCTCP, QString &strReply) override
        {
            m_next.ServerCTCPReply(strNick, strCTCP, strReply);
            emit m_out.ServerCTCPReply(strNick, strCTCP, strReply);
        }
        void ServerConnected() override
        {
            m_next.ServerConnected();
            emit m_out.ServerConnected();
        }
        void ServerLag(QString &strMessage) override
        {
            m_next.ServerLag(strMessage);
            emit m_out.ServerLag(strMessage);
        }
        void ServerLagEnable(bool &bEnable) override
        {
            m_next.ServerLagEnable(bEnable);
            emit m_out.ServerLagEnable(bEnable);
        }
        void ServerBuddyList(QString &strNicks) override
        {
            m_next.ServerBuddyList(strNicks);
            emit m_out.ServerBuddyList(strNicks);
        }
        void UrlDetector() override
        {
            // Forwarding does not depend on anyone listening: with no slot connected the emit does
            // nothing, and the earlier receiver has had its call all the same.
            m_next.UrlDetector();
            emit m_out.UrlDetector();
        }
        void TriggerDetector() override
        {
            m_next.TriggerDetector();
            emit m_out.TriggerDetector();
        }
        void AddTimer(QString &strID, qint16 &intRepetitions, qint32 &lngInterval, QString &strCommand) override
        {
            // Observing does not intercept. The earlier receiver has already had the request when
            // the signal goes out, so a slot cannot veto it. A test that must keep the request
            // from that receiver has to install a different one before it creates the adapter.
            m_next.AddTimer(strID, intRepetitions, lngInterval, strCommand);
            emit m_out.AddTimer(strID, intRepetitions, lngInterval, strCommand);
        }
        void RemoveTimerEvent(QString &strID) override
        {
            m_next.RemoveTimerEvent(strID);
            emit m_out.RemoveTimerEvent(strID);
        }
        void DestroyTimerEvent(QString &strID) override
        {
            m_next.DestroyTimerEvent(strID);
            emit m_out.DestroyTimerEvent(strID);
        }
        void AwayTimer() override
        {
            m_next.AwayTimer();
            emit m_out.AwayTimer();
        }

    private:
        // Not owned, and fixed for the relay's lifetime because a reference cannot be rebound:
        // events keep going to the receiver found at construction.
        IServerEvents &m_next;
        // The adapter that contains this relay as a member, so the reference stays valid for as
        // long as the relay exists.
        ServerEventSignals &m_out;
    };

    // QPointer turns null by itself when the server is destroyed, which the destructor relies on;
    // a raw pointer would dangle there.
    QPointer<clsServer> m_server;
    // Held by value, so its address, which the server keeps after setEvents(), stays the same for
    // the adapter's whole life.
    Relay m_relay;
};
