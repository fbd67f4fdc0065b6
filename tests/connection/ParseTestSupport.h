/*
 * Turns the signals of a connection into texts in one list, and answers the parser's questions to
 * the windows from plain fields while noting its other calls as texts in a second list. A test
 * builds the recorder on its server, sets the fake windows on that server, feeds bytes and
 * compares the lists with literals. Names, separators and number formats here are therefore part
 * of what the tests expect, and changing one breaks their literals. As the lists are separate, the
 * order between an event and a window call is not recorded.
 */
#pragma once
// Records every event the line parser raises as one text per event, and
// stands in for the windows the parser asks.

#include "connection/server/ParserWindows.h"
#include "connection/server/clsServer.h"
#include "support/ServerEventSignals.h"

#include <QObject>
#include <QHash>
#include <QPair>
#include <QSet>
#include <QStringList>
#include <ostream>

// Readable failure output for QString and QStringList.
#include "servers/QtPrinters.h"

// "Event(arg|arg|...)" per raised event, in order.
class ParseRecorder : public QObject {
public:
    // Connects one lambda per signal, with the recorder as context, so the connections end with
    // it. When the server raises events in the recorder's own thread, the lambda runs inside the
    // raise, and the list keeps the order of raising.
    explicit ParseRecorder(clsServer &server) : eventSignals(server)
    {
        // Builds the text: ServerMessage with "srv" and "x" becomes "ServerMessage(srv|x)", and an
        // event without arguments ends in "()". Nothing is escaped, so a "|" inside an argument
        // looks like a separator. The lambdas below capture by value and thus hold their own copy
        // of rec, which they need once the constructor has returned.
        auto rec = [this](const char *name, QStringList args) {
            events << QString::fromLatin1(name) + QLatin1Char('(') + args.join(QLatin1Char('|')) + QLatin1Char(')');
        };
        using S = ServerEventSignals;
        ServerEventSignals &s = eventSignals;
        using Q = QString;
        connect(&s, &S::ServerMessage, this, [=](Q &a, Q &b) { rec("ServerMessage", {a, b}); });
        connect(&s, &S::ServerWelcome, this, [=](Q &a, Q &b) { rec("ServerWelcome", {a, b}); });
        connect(&s, &S::ServerMOTD, this, [=](Q &a) { rec("ServerMOTD", {a}); });
        connect(&s, &S::ServerPing, this, [=](Q &a) { rec("ServerPing", {a}); });
        connect(&s, &S::ServerConnected, this, [=] { rec("ServerConnected", {}); });
        // Recorded as "ServerMode", without the signal's "Event" ending; expected texts have to
        // use the short name.
        connect(&s, &S::ServerModeEvent, this, [=](Q &a, Q &b) { rec("ServerMode", {a, b}); });
        connect(&s, &S::ChannelUserAway, this, [=](Q &a, Q &b) { rec("ChannelUserAway", {a, b}); });
        connect(&s, &S::ServerChannelUserHostReply, this,
                [=](Q &a, Q &b) { rec("ServerChannelUserHostReply", {a, b}); });
        connect(&s, &S::ServerBuddyList, this, [=](Q &a) { rec("ServerBuddyList", {a}); });
        connect(&s, &S::ServerWhoisData, this,
                [=](Q &a, Q &b, Q &c, Q &d) { rec("ServerWhoisData", {a, b, c, d}); });
        connect(&s, &S::ServerHiddenHost, this, [=](Q &a) { rec("ServerHiddenHost", {a}); });
        connect(&s, &S::ServerChannelListStart, this, [=] { rec("ServerChannelListStart", {}); });
        connect(&s, &S::ServerChannelList, this,
                [=](Q &a, Q &b, Q &c, Q &d, Q &e) { rec("ServerChannelList", {a, b, c, d, e}); });
        connect(&s, &S::ServerChannelListEnd, this, [=] { rec("ServerChannelListEnd", {}); });
        connect(&s, &S::ServerChannelModes, this, [=](Q &a, Q &b, Q &c) { rec("ServerChannelModes", {a, b, c}); });
        connect(&s, &S::ServerChannelTopic, this, [=](Q &a, Q &b) { rec("ServerChannelTopic", {a, b}); });
        connect(&s, &S::ServerChannelTopicSetBy, this,
                [=](Q &a, Q &b, Q &c) { rec("ServerChannelTopicSetBy", {a, b, c}); });
        connect(&s, &S::ServerChannelCreate, this, [=](Q &a, Q &b) { rec("ServerChannelCreate", {a, b}); });
        connect(&s, &S::ServerChannelTopicTime, this,
                [=](Q &a, Q &b, Q &c) { rec("ServerChannelTopicTime", {a, b, c}); });
        connect(&s, &S::ServerChannelWhoReply, this,
                [=](Q &a, Q &b, Q &c, Q &d) { rec("ServerChannelWhoReply", {a, b, c, d}); });
        connect(&s, &S::ServerChannelUserList, this, [=](Q &a, Q &b) { rec("ServerChannelUserList", {a, b}); });
        connect(&s, &S::ServerChannelEndOfNamesList, this, [=](Q &a) { rec("ServerChannelEndOfNamesList", {a}); });
        // This one comes from the server object itself, not from eventSignals, and lands in the
        // same list, so tests can check that the mirror text precedes the event of its line.
        connect(&server, &clsServer::DebugText, this, [=](const Q &a) { rec("DebugText", {a}); });
        connect(&s, &S::ActiveWindowMessage, this, [=](Q &a) { rec("ActiveWindowMessage", {a}); });
        connect(&s, &S::ChannelJoin, this, [=](Q &a, Q &b, Q &c) { rec("ChannelJoin", {a, b, c}); });
        connect(&s, &S::ChannelPart, this, [=](Q &a, Q &b, Q &c, Q &d) { rec("ChannelPart", {a, b, c, d}); });
        // Also shortened, to "ChannelMode".
        connect(&s, &S::ChannelModeEvent, this, [=](Q &a, Q &b, Q &c) { rec("ChannelMode", {a, b, c}); });
        connect(&s, &S::ChannelKick, this,
                [=](Q &a, Q &b, Q &c, Q &d, Q &e) { rec("ChannelKick", {a, b, c, d, e}); });
        connect(&s, &S::ChannelTopicChange, this, [=](Q &a, Q &b, Q &c) { rec("ChannelTopicChange", {a, b, c}); });
        connect(&s, &S::ChannelMessage, this, [=](Q &a, Q &b, Q &c, Q &d) { rec("ChannelMessage", {a, b, c, d}); });
        connect(&s, &S::ChannelAction, this, [=](Q &a, Q &b, Q &c, Q &d) { rec("ChannelAction", {a, b, c, d}); });
        connect(&s, &S::ChannelNotice, this, [=](Q &a, Q &b, Q &c, Q &d) { rec("ChannelNotice", {a, b, c, d}); });
        connect(&s, &S::ChannelClose, this, [=](Q &a, Q &b) { rec("ChannelClose", {a, b}); });
        connect(&s, &S::UserQuit, this, [=](Q &a, Q &b, Q &c) { rec("UserQuit", {a, b, c}); });
        connect(&s, &S::UserPrivMessage, this, [=](Q &a, Q &b, Q &c) { rec("UserPrivMessage", {a, b, c}); });
        connect(&s, &S::UserPrivAction, this, [=](Q &a, Q &b, Q &c) { rec("UserPrivAction", {a, b, c}); });
        connect(&s, &S::UserNotice, this, [=](Q &a, Q &b, Q &c) { rec("UserNotice", {a, b, c}); });
        connect(&s, &S::UserInvite, this, [=](Q &a, Q &b, Q &c) { rec("UserInvite", {a, b, c}); });
        connect(&s, &S::UserNickChange, this, [=](Q &a, Q &b) { rec("UserNickChange", {a, b}); });
        connect(&s, &S::CTCPVersion, this, [=](Q &a) { rec("CTCPVersion", {a}); });
        connect(&s, &S::CTCPPing, this, [=](Q &a, Q &b) { rec("CTCPPing", {a, b}); });
        connect(&s, &S::CTCPTime, this, [=](Q &a) { rec("CTCPTime", {a}); });
        connect(&s, &S::CTCPAction, this, [=](Q &a, Q &b) { rec("CTCPAction", {a, b}); });
        connect(&s, &S::CTCPSource, this, [=](Q &a) { rec("CTCPSource", {a}); });
        connect(&s, &S::CTCPFinger, this, [=](Q &a) { rec("CTCPFinger", {a}); });
        connect(&s, &S::CTCPUserInfo, this, [=](Q &a) { rec("CTCPUserInfo", {a}); });
        connect(&s, &S::CTCPClientInfo, this, [=](Q &a) { rec("CTCPClientInfo", {a}); });
        // Numbers are written in decimal and the flag as "True" or "False", so each argument is
        // text before it is joined.
        connect(&s, &S::DCCChat, this, [=](Q &a, Q &b, qint32 &c, Q &d, qint32 &e, bool &f) {
            rec("DCCChat", {a, b, QString::number(c), d, QString::number(e), f ? QStringLiteral("True") : QStringLiteral("False")});
        });
        // The fifth argument is 64 bits wide, so a value beyond 4 GiB is written in full; the
        // other two numbers are 32 bits.
        connect(&s, &S::DCCFile, this,
                [=](Q &a, Q &b, qint32 &c, Q &d, qint64 &e, Q &f, qint32 &g, bool &h) {
                    rec("DCCFile", {a, b, QString::number(c), d, QString::number(e), f, QString::number(g),
                                    h ? QStringLiteral("True") : QStringLiteral("False")});
                });
        connect(&s, &S::ServerError, this, [=](Q &a, Q &b) { rec("ServerError", {a, b}); });
        connect(&s, &S::ServerNotice, this, [=](Q &a) { rec("ServerNotice", {a}); });
        connect(&s, &S::ServerCTCPReply, this, [=](Q &a, Q &b, Q &c) { rec("ServerCTCPReply", {a, b, c}); });
        connect(&s, &S::ServerLag, this, [=](Q &a) { rec("ServerLag", {a}); });
        connect(&s, &S::SocketClosed, this, [=] { rec("SocketClosed", {}); });
        connect(&s, &S::SocketError, this, [=](Q &a) { rec("SocketError", {a}); });
    }

    // One event per line, for reading in a failure message.
    QString joined() const { return events.join(QLatin1Char('\n')); }
    // Public so that a test can connect its own handler to the same signals. Qt calls the slots of
    // a signal in the order of connecting, so such a handler runs after the event has been
    // recorded.
    ServerEventSignals eventSignals;
    // Grows until a test clears it.
    QStringList events;
};

// The windows the parser consults: which channel windows exist, which nick
// the user-information window shows, what was written to them. Not recorded
// (the bare connection's nothing): the end of a ban list, which the tables of
// calls predate; a DCC resume accepted, whose file windows' tests follow it;
// the capabilities' news of members and invites, tested through the real
// handler; a history's slices, whose bounds depend on the machine's speed.
class FakeParserWindows : public NoParserWindows {
public:
    // Names must be put in as lower case, because only the name asked for is lowered: "#chan"
    // answers for "#CHAN", whereas an entry "#Chan" would match nothing.
    QSet<QString> channels;
    // Empty stands for a window that shows nobody.
    QString userInfoNick;
    QString channelInfoChannel;
    // Separate from the recorder's events and not emptied by the methods here, so calls add up
    // over a test until it clears them.
    QStringList calls;

    void ServerNameChanged(clsServer &server) override { calls << QStringLiteral("ServerNameChanged"); }
    bool ChannelWindowExists(const clsServer &, const QString &channel) override
    {
        return channels.contains(channel.toLower());
    }
    void RefreshNickList(clsServer &, const QString &channel) override
    {
        calls << QStringLiteral("RefreshNickList(") + channel + QLatin1Char(')');
    }
    bool UserInfoShows(const clsServer &, const QString &nick) override
    {
        // The empty check comes first so that an unset field does not match an empty nick.
        return !userInfoNick.isEmpty() && nick.compare(userInfoNick, Qt::CaseInsensitive) == 0;
    }
    void SetUserInfo(UserInfoField field, const QString &value) override
    {
        // The field is written as its enum number, so reordering the enumerators changes the
        // expected texts.
        calls << QStringLiteral("SetUserInfo(%1|%2)").arg(int(field)).arg(value);
    }
    bool ChannelInfoShows(const clsServer &, const QString &channel) override
    {
        // Compared without regard to case and with no check for emptiness, so an unset field
        // answers yes to an empty channel name.
        return channel.compare(channelInfoChannel, Qt::CaseInsensitive) == 0;
    }
    void AddBan(const QString &mask, const QString &setBy) override
    {
        calls << QStringLiteral("AddBan(") + mask + QLatin1Char('|') + setBy + QLatin1Char(')');
    }
    void FavoriteConnected(qint16 listIndex) override
    {
        calls << QStringLiteral("FavoriteConnected(%1)").arg(listIndex);
    }
    void SplitBatch(clsServer &, bool begin, bool join, const QString &servers) override
    {
        // Flags passed to arg() come out as 1 or 0, unlike the recorder's "True" and "False": a
        // begin that is no join, with servers "a b", gives "SplitBatch(1,0,a b)".
        calls << QStringLiteral("SplitBatch(%1,%2,%3)").arg(begin).arg(join).arg(servers);
    }
    void HistoryBatch(clsServer &, bool begin, const QString &target, int lines) override
    {
        calls << QStringLiteral("HistoryBatch(%1,%2,%3)").arg(begin).arg(target).arg(lines);
    }
    void BuddyPresence(clsServer &, const QStringList &nicks, bool online) override
    {
        // The nicks form one comma-separated argument, so two nicks coming online, a and b, give
        // "BuddyPresence(a,b,1)".
        calls << QStringLiteral("BuddyPresence(%1,%2)").arg(nicks.join(QLatin1Char(','))).arg(online);
    }
    void Typing(clsServer &, const QString &target, const QString &nick, TypingState state) override
    {
        // The state is written as its tag text, not as a number. The three values go into one
        // arg() call, which replaces the markers in a single pass, so a "%1" inside a target is
        // left as it is.
        calls << QStringLiteral("Typing(%1|%2|%3)").arg(target, nick, TypingTagValue(state));
    }
    void SetChannelInfoTopic(const QString &topic) override
    {
        calls << QStringLiteral("SetChannelInfoTopic(") + topic + QLatin1Char(')');
    }
    void NoSuchNick(clsServer &, const QString &nick, const QString &text) override
    {
        calls << QStringLiteral("NoSuchNick(") + nick + QLatin1Char('|') + text + QLatin1Char(')');
    }
    // Own file offers: (nick, port) -> size.
    QHash<QPair<QString, qint32>, qint64> offers;
    qint64 DccOfferSize(const clsServer &, const QString &nick, qint32 port) override
    {
        // Offers have to be entered under the lower-case nick, since the lookup lowers the one it
        // is given. The port must match too, and -1 means no such offer, which keeps it apart from
        // an offer of size 0.
        return offers.value({nick.toLower(), port}, -1);
    }
    void DccStartResume(clsServer &, const QString &nick, qint32 port, qint64 position) override
    {
        // Only notes the call; the offers table is neither consulted nor changed.
        calls << QStringLiteral("DccStartResume(%1|%2|%3)").arg(nick).arg(port).arg(position);
    }
    void FavoriteIcon(qint16 listIndex, int icon) override
    {
        calls << QStringLiteral("FavoriteIcon(%1|%2)").arg(listIndex).arg(icon);
    }
};
