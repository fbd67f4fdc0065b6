#pragma once
// What the line parser asks of and writes into windows that live above the
// connection layer (console, channel, user and channel information windows,
// the favourite list, the address helper). The main window installs one
// implementation for all connections; without one, nothing waits for a reply
// and no channel window exists.
//
// Values are plain data: nothing passed here is ever run as a command.

#include <QString>
#include <QStringList>

#include "connection/protocol/TypingNotice.h"

class clsServer;

class ParserWindows {
public:
    // The user-information window's fields that WHOIS replies fill.
    enum class UserInfoField {
        Away, // "True"
        AwayMessage,
        User_Name,
        Ident,
        HostMask,
        Full_Name,
        sServerName,
        ServerInfo,
        IRCOp, // "True"
        IdleTime,
        LoggedOnAt,
        LoggedInAs,
        Channels,
        Client, // the CTCP VERSION reply
        NotAway, // away-notify: the user is back (unticks the away box)
    };

    virtual ~ParserWindows() = default;

    // The server's name changed (welcome): the console tab of the connection
    // is renamed and the console caption rebuilt.
    virtual void ServerNameChanged(clsServer &server) {}

    // A channel window of this connection shows the channel.
    virtual bool ChannelWindowExists(const clsServer &server, const QString &channel) { return false; }
    virtual void RefreshNickList(clsServer &server, const QString &channel) {}

    // The user-information window shows this nick for this connection (the
    // connection's ForUserInfo is checked by the parser).
    virtual bool UserInfoShows(const clsServer &server, const QString &nick) { return false; }
    virtual void SetUserInfo(UserInfoField field, const QString &value) {}

    // The channel-information window is open for this channel and connection.
    virtual bool ChannelInfoShows(const clsServer &server, const QString &channel) { return false; }
    // One ban-list row; setBy is empty when the server sent no setter.
    virtual void AddBan(const QString &mask, const QString &setBy) {}
    // The end of a channel's ban list (368): the information window's pending
    // request ends here, so every receiver says what it does with it.
    virtual void BanListEnd(const clsServer &server, const QString &channel) = 0;
    // A TOPIC line for the channel the channel-information window shows.
    virtual void SetChannelInfoTopic(const QString &topic) {}

    // "No such nick": the first query window of this connection with that
    // nick gets the text in the information colour.
    virtual void NoSuchNick(clsServer &server, const QString &nick, const QString &text) {}

    // The size of this connection's open file offer to nick on that port
    // (a DCC send window waiting for the peer), or -1 when there is none.
    virtual qint64 DccOfferSize(const clsServer &server, const QString &nick, qint32 port) { return -1; }
    // Tells every file window of that offer to resume from the position.
    virtual void DccStartResume(clsServer &server, const QString &nick, qint32 port, qint64 position) {}
    // The peer accepted a resume this side asked for: the file window that
    // waits for it may connect. Every receiver says what it does with it.
    virtual void DccResumeAccepted(clsServer &server, const QString &nick, qint32 port, qint64 position) = 0;

    // What the negotiated capabilities tell of other users, for every
    // channel window of the connection that lists the nick (and the user
    // information window while it shows the nick): away-notify's away state
    // (reason empty when back), account-notify's and extended-join's account
    // ("" for none), extended-join's real name, chghost's new address.
    virtual void MemberAway(clsServer &server, const QString &nick, bool away, const QString &reason) = 0;
    virtual void MemberAccount(clsServer &server, const QString &nick, const QString &account) = 0;
    virtual void MemberRealName(clsServer &server, const QString &nick, const QString &realName) = 0;
    virtual void MemberHost(clsServer &server, const QString &nick, const QString &ident, const QString &host) = 0;
    // invite-notify: inviter invited nick (not the own nick) into a channel.
    virtual void InviteNotice(clsServer &server, const QString &inviter, const QString &nick,
                              const QString &channel) = 0;

    // Registration completed for the favourite at this 1-based position.
    virtual void FavoriteConnected(qint16 listIndex) {}
    // The favourite's row icon in the main window's server list: 1 not
    // connected, 2 connecting.
    virtual void FavoriteIcon(qint16 listIndex, int icon) {}
    // A netsplit (or netjoin) batch is handed on: between begin and end its
    // quits (joins) are gathered rather than shown one by one, and the end
    // says them in one line per window. servers: the batch's parameters.
    virtual void SplitBatch(clsServer &server, bool begin, bool join, const QString &servers) = 0;
    // A history batch (a channel's or query's past, played back) is handed
    // on: begin before its first line, end after its last (lines: how many
    // were handed on). Its lines come in slices over several turns, each
    // between HistorySlice(true) and HistorySlice(false): only there are
    // they the past, not new activity (between slices, lines of other
    // connections are live).
    virtual void HistoryBatch(clsServer &server, bool begin, const QString &target, int lines) = 0;
    virtual void HistorySlice(clsServer &server, bool inside) = 0;
    // MONITOR: buddies of this connection came online (730) or went offline
    // (731); nicks as the server wrote them, only ones the list watches.
    virtual void BuddyPresence(clsServer &server, const QStringList &nicks, bool online) = 0;
    // A typing notice (TAGMSG with "+typing") from nick to target (a channel,
    // or the own nick for a private one); never from the own nick. Shown
    // only beside the window it concerns, never as a line of text.
    virtual void Typing(clsServer &server, const QString &target, const QString &nick, TypingState state) = 0;
    // A connection closed: the buddy list window, when shown, is refreshed.
    virtual void RefreshBuddyList() {}
    // The program is shutting down: no reconnect starts.
    virtual bool ShuttingDown() { return false; }

    // The windows installed on the connection; without them, ones that show
    // nothing.
    static ParserWindows &Of(clsServer &server);
};

// The windows of a connection without a handler (a bare connection object):
// none at all, so nothing is shown of what it receives. What drives a bare
// parser (benchmarks, fuzz targets) starts from here and shows what it needs.
class NoParserWindows : public ParserWindows {
public:
    void BanListEnd(const clsServer &, const QString &) override {}
    void DccResumeAccepted(clsServer &, const QString &, qint32, qint64) override {}
    void MemberAway(clsServer &, const QString &, bool, const QString &) override {}
    void MemberAccount(clsServer &, const QString &, const QString &) override {}
    void MemberRealName(clsServer &, const QString &, const QString &) override {}
    void MemberHost(clsServer &, const QString &, const QString &, const QString &) override {}
    void InviteNotice(clsServer &, const QString &, const QString &, const QString &) override {}
    void SplitBatch(clsServer &, bool, bool, const QString &) override {}
    void HistoryBatch(clsServer &, bool, const QString &, int) override {}
    void HistorySlice(clsServer &, bool) override {}
    void BuddyPresence(clsServer &, const QStringList &, bool) override {}
    void Typing(clsServer &, const QString &, const QString &, TypingState) override {}
};
