/*
 * Carries what a connection reports to whoever listens, as plain virtual calls with empty default
 * bodies. A raising method such as IdentListener::answer fills named QString variables, calls one
 * method on the installed receiver and continues when that call returns. The arguments are
 * non-const references, so they need real variables and come back with whatever the receiver wrote
 * into them. The interface holds no state of its own, so any order or grouping of calls comes from
 * the raising code.
 */
#pragma once
// The receiver of a connection's 63 events, one virtual call each, with the
// events' names, order and by-reference arguments. The connection calls the
// one installed (clsServer::setEvents), or None(), which does nothing.
//
// The receiver runs to its end inside the call, before the raising code goes
// on, and may change the arguments the raising code then uses. Every body
// here does nothing, so a receiver overrides only what it takes. Where Qt
// connections are wanted, an adapter turns the calls into signals.

#include <QString>

// An override has to repeat the parameter types exactly, references included. With a const QString
// & it would be a different function, and the empty body here would go on being called; the
// override keyword turns that slip into a compile error.
class IServerEvents {
public:
    // Virtual, so a receiver deleted through a pointer to this interface runs its own destructor
    // too.
    virtual ~IServerEvents() = default;
    // The receiver that takes nothing.
    static IServerEvents &None()
    {
        // Built on the first call and kept until the program ends. It has no data members, so all
        // connections can share the one object; a caller gets a reference and must not delete it.
        static IServerEvents none;
        return none;
    }

    virtual void SocketClosed() {}
    virtual void SocketConnected() {}
    // A receiver that needs the text after it returns must copy it, since the reference may name a
    // local variable of the raising code.
    virtual void SocketError(QString &strDescription) {}
    virtual void ActiveWindowMessage(QString &strMessage) {}
    virtual void ChannelJoin(QString &strChannel, QString &strNick, QString &strHost) {}
    virtual void ChannelPart(QString &strChannel, QString &strNick, QString &strHost, QString &strReason) {}
    virtual void ChannelModeEvent(QString &strChannel, QString &strModeSetter, QString &strMode) {}
    virtual void ChannelKick(QString &strChannel, QString &strNick, QString &strHost, QString &strWhoKicked,
                             QString &strReason)
    {
    }
    virtual void ChannelTopicChange(QString &strChannel, QString &strSetter, QString &strNewTopic) {}
    virtual void ChannelMessage(QString &strChannel, QString &strNick, QString &strHost, QString &strMessage) {}
    virtual void ChannelAction(QString &strChannel, QString &strNick, QString &strHost, QString &strMessage) {}
    virtual void ChannelUserAway(QString &strNick, QString &strReason) {}
    virtual void ChannelNotice(QString &strChannel, QString &strNick, QString &strHost, QString &strMessage) {}
    virtual void ChannelClose(QString &strChannel, QString &strReason) {}
    virtual void UserQuit(QString &strNick, QString &strHost, QString &strReason) {}
    virtual void UserPrivMessage(QString &strNick, QString &strHost, QString &strMessage) {}
    virtual void UserPrivAction(QString &strNick, QString &strHost, QString &strMessage) {}
    virtual void UserNotice(QString &strNick, QString &strHost, QString &strMessage) {}
    virtual void UserInvite(QString &strNick, QString &strHost, QString &strChannel) {}
    virtual void UserNickChange(QString &strOldNick, QString &strNewNick) {}
    virtual void ServerModeEvent(QString &strMode, QString &strHost) {}
    virtual void ServerChannelUserList(QString &strChannel, QString &strList) {}
    virtual void ServerChannelWhoReply(QString &strChannel, QString &strUser, QString &strHost, QString &strModes) {}
    virtual void ServerChannelEndOfNamesList(QString &strChannel) {}
    virtual void ServerChannelModes(QString &strChannel, QString &strModes, QString &strExtraMode) {}
    virtual void ServerChannelTopic(QString &strChannel, QString &strTopic) {}
    virtual void ServerChannelTopicSetBy(QString &strChannel, QString &strNick, QString &strTime) {}
    virtual void ServerChannelUserHostReply(QString &strNick, QString &strHost) {}
    virtual void ServerChannelCreate(QString &strChannel, QString &strTime) {}
    virtual void ServerChannelTopicTime(QString &strChannel, QString &strNick, QString &strTime) {}
    virtual void ServerChannelList(QString &strChannel, QString &strUsers, QString &strTopic, QString &strModes,
                                   QString &strLimit)
    {
    }
    virtual void ServerChannelListStart() {}
    virtual void ServerChannelListEnd() {}
    virtual void CTCPVersion(QString &strNick) {}
    virtual void CTCPPing(QString &strNick, QString &strPingReply) {}
    virtual void CTCPTime(QString &strNick) {}
    virtual void CTCPAction(QString &strNick, QString &strData) {}
    virtual void CTCPSource(QString &strNick) {}
    virtual void CTCPFinger(QString &strNick) {}
    virtual void CTCPUserInfo(QString &strNick) {}
    virtual void CTCPClientInfo(QString &strNick) {}
    // strType: 0 an offer received, 1 an own offer.
    virtual void DCCChat(QString &strNick, QString &strHost, qint32 &lngPort, QString &strIP, qint32 &strType,
                         bool &bSilent)
    {
    }
    // The size is 64 bits wide because a file of 2 GiB, 2147483648 bytes, is already one more than
    // a qint32 can hold. The port is a qint32, as ports up to 65535 do not fit a qint16.
    virtual void DCCFile(QString &strNick, QString &strHost, qint32 &lngPort, QString &strFile, qint64 &lngFileSize,
                         QString &strIP, qint32 &strType, bool &Silent)
    {
    }
    virtual void ServerAway(bool &bAway, QString &strReason, qint64 &lngTime) {}
    virtual void ServerWelcome(QString &strTrigger, QString &strMessage) {}
    virtual void ServerError(QString &strDescription, QString &strNumber) {}
    virtual void ServerPing(QString &strMessage) {}
    virtual void ServerMOTD(QString &strMessage) {}
    // The trigger can be empty: IdentListener::answer raises its two lines that way, and clears
    // the variable between them because the receiver of the first may have written to it.
    virtual void ServerMessage(QString &strTrigger, QString &strMessage) {}
    virtual void ServerWhoisData(QString &strMessage, QString &strTrigger, QString &strNick, QString &strRaw) {}
    virtual void ServerNotice(QString &strMessage) {}
    virtual void ServerHiddenHost(QString &strMessage) {}
    virtual void ServerCTCPReply(QString &strNick, QString &strCTCP, QString &strReply) {}
    virtual void ServerConnected() {}
    virtual void ServerLag(QString &strMessage) {}
    virtual void ServerLagEnable(bool &bEnable) {}
    virtual void ServerBuddyList(QString &strNicks) {}
    virtual void UrlDetector() {}
    virtual void TriggerDetector() {}
    // The repetitions are 16 bits wide, so a count above 32767 cannot be passed.
    virtual void AddTimer(QString &strID, qint16 &intRepetitions, qint32 &lngInterval, QString &strCommand) {}
    virtual void RemoveTimerEvent(QString &strID) {}
    virtual void DestroyTimerEvent(QString &strID) {}
    virtual void AwayTimer() {}
};
