// Informational numerics: statistics, user-host and away replies, WHOIS and
// WHO, the channel list, channel state and names, bans, the message of the
// day and the end of registration.
#include "connection/negotiation/CapNegotiation.h"
#include "connection/server/MonitorList.h"
#include "connection/server/ParserWindows.h"
#include "connection/server/clsServer.h"
#include "connection/protocol/ViewConcat.h"
#include "connection/protocol/ParseSupport.h"
#include "connection/parser/clsServerParse.h"
#include "core/ErrorLog.h"
#include "core/IrcHelpers.h"
#include "core/TextHelpers.h"

#include <QPointer>
#include <cmath>

using ConnectionParse::toInt32;
using ConnectionParse::typeMismatch;

namespace {

using Field = ParserWindows::UserInfoField;
using SP = ServerParser;
using PL = ParsedLine;

// The whole trimmed text must be a number: " 75 " gives 75, while "75s" or an empty word ends in
// typeMismatch(). Qt also reads "inf" and "nan" as numbers, so a caller that needs a whole number
// passes the result through toWhole().
double toNumber(QStringView text)
{
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    if (!ok)
        typeMismatch();
    return v;
}

// A number rounded (or cut) to a whole number of seconds; one that does not
// fit is an overflow error, as a server-sent "1e300" must not wrap around.
qint64 toWhole(double v, bool round)
{
    // Rounding goes to the nearest whole number, and a half to the even one in the default mode:
    // 2.5 becomes 2 and 3.5 becomes 4. Without it the cast below cuts towards zero, so 2.9 becomes
    // 2.
    if (round)
        v = std::nearbyint(v);
    // The limits lie just inside the range of qint64 (about 9.22e18), since casting a double
    // beyond it is undefined. NaN would pass both comparisons, so isfinite() has to catch it.
    if (!std::isfinite(v) || v >= 9.2e18 || v <= -9.2e18)
        throw RuntimeError(6, QStringLiteral("Overflow"));
    return qint64(v);
}

// Unix seconds as a local date and time, in the general form.
QString generalDate(qint64 unixSeconds)
{
    return FormatDateTimePattern(CTimeToDate(unixSeconds), QString());
}

// The text of the parameters after their first ":"; all of them without one.
QString tailAfterColon(const QString &params)
{
    // Later colons belong to the text: "bob :lunch: back at 2" gives "lunch: back at 2".
    const qsizetype i = params.indexOf(QLatin1Char(':'));
    return i < 0 ? params : params.mid(i + 1);
}

// Whether a reply is for the user information window: a labelled one says
// so itself, so a WHOIS asked elsewhere meanwhile is not taken for it.
bool forUserInfo(clsServer &s)
{
    const ReplyRoute &route = s.LineRoute();
    return route ? route.to == ReplyRoute::To::UserInfo : s.ForUserInfo();
}

// True when this reply is meant for the user information window and that window shows this very
// nick. The WHOIS handlers then fill its fields, or drop the line, instead of raising an event.
bool userInfoWaits(clsServer &s, const QString &nick)
{
    return forUserInfo(s) && SP::windows(s).UserInfoShows(s, nick);
}

// The test is whether a window is open for the channel. Handlers of channel replies use it to drop
// a reply that has nowhere to go, or to show it as plain text.
bool channelExists(clsServer &s, const QString &channel)
{
    return SP::windows(s).ChannelWindowExists(s, channel);
}

// The strings are taken by value, so handlers can pass temporaries and the event still gets named
// strings of its own.
void whoisReport(clsServer &s, QString message, QStringView command, QString nick, QString raw)
{
    QString trigger = command.toString();
    s.events().ServerWhoisData(message, trigger, nick, raw);
}

// ---- Plain messages and statistics ------------------------------------------

void nothing(clsServer &, ParsedLine &) {}

// Words are counted from the line's source as 0, the numeric is 1 and the own nick 2, so a reply's
// first parameter is word 3. ":srv 213 me c host * name" is shown as "* Stats C:host * name".
void stats(clsServer &s, ParsedLine &p)
{
    SP::message(s, QString(), QStringLiteral("* Stats ") + p.word(3).toUpper() + QLatin1Char(':') + p.wordsFrom(4));
}

void statsEnd(clsServer &s, ParsedLine &p)
{
    SP::message(s, QString(), QStringLiteral("* Stats ") + p.word(3).toUpper() + QStringLiteral(":End of Report"));
}

// The number stands in word 3 and its text follows as the trailing parameter, whose colon is taken
// off: "12 :operators online" becomes "12 operators online".
void countWelcome(clsServer &s, ParsedLine &p)
{
    SP::welcome(s, p.command().toString(), p.word(3) + QLatin1Char(' ') + p.wordsFromNoColon(4));
}

void n254(clsServer &s, ParsedLine &p)
{
    // The channel count is also kept on the server object; the line itself is then shown like 252
    // and 253.
    s.setTotalServerChannels(toInt32(p.wordView(3)));
    countWelcome(s, p);
}

void n221(clsServer &s, ParsedLine &p)
{
    QString mode = p.params();
    // The reply names nobody who set the modes, so the event gets an empty host.
    QString host;
    s.events().ServerModeEvent(mode, host);
}

void n271(clsServer &s, ParsedLine &p)
{
    SP::message(s, QString(), QStringLiteral("- ") + p.wordsFrom(4));
}

void n272(clsServer &s, ParsedLine &p)
{
    SP::message(s, QString(), p.wordsFromNoColon(4));
}

void n391(clsServer &s, ParsedLine &p)
{
    // Words 3 to 5 are left out; the shown text starts at word 6.
    SP::message(s, p.command().toString(), p.wordsFromNoColon(6));
}

void n396(clsServer &s, ParsedLine &p)
{
    QString text = QStringLiteral("* ") + p.word(3) + QLatin1Char(' ') + p.wordsFromNoColon(4);
    s.events().ServerHiddenHost(text);
}

// ---- Away, user host, ISON ---------------------------------------------------

void n301(clsServer &s, ParsedLine &p)
{
    QString text = tailAfterColon(p.params());
    QString nick = p.word(3);
    if (userInfoWaits(s, nick)) {
        SP::windows(s).SetUserInfo(Field::Away, QStringLiteral("True"));
        SP::windows(s).SetUserInfo(Field::AwayMessage, text);
        return;
    }
    s.events().ChannelUserAway(nick, text);
}

// A USERHOST reply has two possible takers: a /dns look-up that is still open, which wants just
// the host, and otherwise the event, raised once for each "nick=+user@host" entry.
void n302(clsServer &s, ParsedLine &p)
{
    if (s.CheckDNSHost() > 0) {
        // Only the reply for the nick /dns asked about is taken, and only
        // once; the host goes to the resolver as data, never as a command.
        const QString w3 = p.word(3);
        // A first entry in the trailing parameter still carries its colon, which would spoil the
        // comparison with the nick.
        const QStringView entry = QStringView(w3).mid(w3.startsWith(QLatin1Char(':')) ? 1 : 0);
        qsizetype end = entry.indexOf(QLatin1Char('='));
        // An operator's entry has a star before the equals sign: "bob*=+b@host" must give "bob". A
        // star after the equals sign belongs to the address and does not move the end.
        if (const qsizetype star = entry.indexOf(QLatin1Char('*')); star >= 0 && (end < 0 || star < end))
            end = star;
        const QStringView nick = end < 0 ? entry : entry.left(end);
        // An empty reply: the nick asked about is not on the network, and
        // the look-up ends with an empty host.
        const bool nobody = entry.trimmed().isEmpty();
        // With no nick noted, the first reply is taken whoever it names. A reply for another nick
        // leaves the look-up open and goes on to the event below.
        if (nobody || s.DnsNick().isEmpty() || nick.compare(s.DnsNick(), Qt::CaseInsensitive) == 0) {
            // The mode is read before it is cleared, as the callback needs it. Clearing comes
            // before the callback, so a new look-up started from there is not wiped out
            // afterwards.
            const qint16 mode = s.CheckDNSHost();
            s.setCheckDNSHost(0);
            s.setDnsNick(QString());
            const qsizetype at = w3.indexOf(QLatin1Char('@'));
            const QString host = nobody ? QString() : at < 0 ? w3 : w3.mid(at + 1);
            if (s.DnsHostFound)
                s.DnsHostFound(host, mode);
            return;
        }
    }
    const QStringList entries = p.params().split(QLatin1Char(' '));
    // A listener of the event may destroy the server object while entries are still left, so each
    // round checks that it is alive before using it again.
    QPointer<clsServer> alive(&s);
    for (const QString &entry : entries) {
        // An empty entry ends the loop, be it an empty reply or a space after the last entry; it
        // is not an error.
        if (entry.isEmpty() || !alive)
            return;
        const qsizetype eq = entry.indexOf(QLatin1Char('='));
        if (eq < 0)
            throw RuntimeError(5, QStringLiteral("Invalid procedure call or argument"));
        // Two characters are skipped, the equals sign and the away mark after it: "bob=-b@host"
        // gives "b@host". The mark itself is not passed on.
        QString address = entry.mid(eq + 2);
        const qsizetype star = entry.indexOf(QLatin1Char('*'));
        QString nick = entry.left(star >= 0 ? star : eq);
        s.events().ServerChannelUserHostReply(nick, address);
    }
}

void n303(clsServer &s, ParsedLine &p)
{
    QString nicks = p.params();
    s.events().ServerBuddyList(nicks);
}

// ---- WHOIS and WHOWAS ------------------------------------------------------

// "* nick " followed by words 4 on without the colon; nothing goes to the
// user-information window.
void whoisText(clsServer &s, ParsedLine &p)
{
    const QString nick = p.word(3);
    // While the window waits for this nick the line is dropped altogether: no field is set and no
    // event is raised.
    if (userInfoWaits(s, nick))
        return;
    whoisReport(s, QStringLiteral("* ") + nick + QLatin1Char(' ') + p.wordsFromNoColon(4), p.command(), nick,
                p.wordsFrom(4));
}

void n311or314(clsServer &s, ParsedLine &p)
{
    const QString nick = p.word(3);
    const QString address = p.word(4) + QLatin1Char('@') + p.word(5);
    const QString fullName = p.wordsFromNoColon(7);
    const bool was = p.command() == u"314";
    if (userInfoWaits(s, nick)) {
        // A WHOWAS line tells of a past session and must not overwrite the fields of the nick
        // shown, so it is swallowed without a trace.
        if (!was) {
            ParserWindows &w = SP::windows(s);
            w.SetUserInfo(Field::User_Name, nick);
            w.SetUserInfo(Field::Ident, GetIdent(address));
            w.SetUserInfo(Field::HostMask, GetHostMask(address));
            w.SetUserInfo(Field::Full_Name, fullName);
        }
        return;
    }
    whoisReport(s,
                QStringLiteral("* ") + nick + (was ? QStringLiteral(" was ") : QStringLiteral(" is ")) + address +
                    QStringLiteral(" (") + fullName + QLatin1Char(')'),
                p.command(), nick, p.wordsFrom(4));
}

void n312(clsServer &s, ParsedLine &p)
{
    const QString nick = p.word(3);
    const QString server = p.word(4);
    const QString info = p.wordsFromNoColon(5);
    if (userInfoWaits(s, nick)) {
        SP::windows(s).SetUserInfo(Field::sServerName, server);
        SP::windows(s).SetUserInfo(Field::ServerInfo, info);
        return;
    }
    whoisReport(s, QStringLiteral("* ") + nick + QStringLiteral(" using ") + server + QStringLiteral(" (") + info +
                       QLatin1Char(')'),
                p.command(), nick, p.wordsFrom(4));
}

void n313(clsServer &s, ParsedLine &p)
{
    const QString nick = p.word(3);
    if (userInfoWaits(s, nick)) {
        SP::windows(s).SetUserInfo(Field::IRCOp, QStringLiteral("True"));
        return;
    }
    // whoisText() asks userInfoWaits() again; as it was false just above, the line is reported.
    whoisText(s, p);
}

void n317(clsServer &s, ParsedLine &p)
{
    const QString nick = p.word(3);
    // The idle seconds are cut, not rounded. A word that is no number, or does not fit, raises its
    // error here, before a field is set or a line reported.
    const QString idle = FormatDuration(double(toWhole(toNumber(p.wordView(4)), false)), false);
    bool ok = false;
    // The sign-on time is treated more gently than the idle time: a missing or unreadable one
    // counts as 0 and the line is still shown.
    const qint64 signOn = p.wordView(5).toLongLong(&ok);
    const QString date = generalDate(ok ? signOn : 0);
    if (userInfoWaits(s, nick)) {
        SP::windows(s).SetUserInfo(Field::IdleTime, idle);
        SP::windows(s).SetUserInfo(Field::LoggedOnAt, date);
        return;
    }
    whoisReport(s, QStringLiteral("* ") + nick + QStringLiteral(" has been idle for ") + idle +
                       QStringLiteral(" (Logged on at ") + date + QLatin1Char(')'),
                p.command(), nick, p.wordsFrom(4));
}

void n318(clsServer &s, ParsedLine &p)
{
    if (!forUserInfo(s)) {
        // The nick given to the event is the sender of the line, not word 3 as in the other WHOIS
        // replies.
        whoisReport(s, QStringLiteral("* ") + p.params(), p.command(), p.sourceNick(), p.wordsFrom(4));
        return;
    }
    // A labelled end after the window stopped waiting ends nothing more.
    if (!s.ForUserInfo())
        return;
    // The window's wait ends when both GotWhois and GotClient are set. If the latter is still
    // missing, GotWhois stays set and the wait goes on; once both are there, all three flags are
    // cleared for the next query.
    s.setGotWhois(true);
    if (s.GotClient()) {
        s.setForUserInfo(false);
        s.setGotWhois(false);
        s.setGotClient(false);
    }
}

void n319(clsServer &s, ParsedLine &p)
{
    const QString nick = p.word(3);
    const QString list = p.wordsFromNoColon(4);
    if (userInfoWaits(s, nick)) {
        SP::windows(s).SetUserInfo(Field::Channels, list);
        return;
    }
    whoisReport(s, QStringLiteral("* ") + nick + QStringLiteral(" is on: ") + list, p.command(), nick, p.wordsFrom(4));
}

void n330(clsServer &s, ParsedLine &p)
{
    const QString nick = p.word(3);
    const QString account = p.word(4);
    if (userInfoWaits(s, nick)) {
        SP::windows(s).SetUserInfo(Field::LoggedInAs, account);
        return;
    }
    // The account comes before the text on the wire and is moved behind it: "bob bobby :is logged
    // in as" becomes "* bob is logged in as bobby".
    whoisReport(s, QStringLiteral("* ") + nick + QLatin1Char(' ') + p.wordsFromNoColon(5) + QLatin1Char(' ') +
                       account,
                p.command(), nick, p.wordsFrom(4));
}

void n338(clsServer &s, ParsedLine &p)
{
    const QString nick = p.word(3);
    const QString text = QStringLiteral("* ") + p.wordsFromNoColon(6) + QStringLiteral(" for ") + nick +
                         QStringLiteral(": ") + p.word(4) + QStringLiteral(", ") + p.word(5);
    if (userInfoWaits(s, nick))
        return;
    whoisReport(s, text, p.command(), nick, p.wordsFrom(4));
}

void n325or328(clsServer &s, ParsedLine &p)
{
    // A nick with a text of two words or more is a WHOIS line. A trailing text of a single word,
    // as in a channel's web address ("#chan :address"), ends at word 4 and is shown as a plain
    // message.
    if (p.lastIndex() >= 5 && p.wordView(4).startsWith(QLatin1Char(':'))) {
        whoisText(s, p);
        return;
    }
    SP::plainMessage(s, p);
}

// 275 is a line of STATS d, and also (ngircd) the WHOIS reply "nick :is
// connected via SSL": a nick followed by only a trailing text is the latter.
void n275(clsServer &s, ParsedLine &p)
{
    if (p.lastIndex() >= 4 && p.wordView(4).startsWith(QLatin1Char(':'))) {
        whoisText(s, p);
        return;
    }
    stats(s, p);
}

void n378(clsServer &s, ParsedLine &p)
{
    // Setting 2 decides what 378 means: for this one value the line joins the message of the day,
    // elsewhere it is a WHOIS text.
    if (s.ServerSetting(2) == QLatin1String("Austnet")) {
        QString text = p.params();
        s.events().ServerMOTD(text);
        return;
    }
    whoisText(s, p);
}

// ---- WHO -------------------------------------------------------------------

void n315(clsServer &s, ParsedLine &p)
{
    // Cleared at the end of any WHO. While it is set, n352 prints its lines instead of handing
    // them to the channel.
    s.setGotWhoCommand(false);
    const QString channel = p.word(3);
    // For a channel with a window the nick list is refreshed once here, after the single replies,
    // and the end line is not shown. For anything else, such as a nick, it is shown.
    if (channelExists(s, channel)) {
        SP::windows(s).RefreshNickList(s, channel);
        return;
    }
    SP::plainMessage(s, p);
}

void n352(clsServer &s, ParsedLine &p)
{
    QString &channel = p.arg(PL::Channel, p.wordView(3));
    // A WHO the user asked for, or one without a channel window, is shown as text and changes no
    // member.
    if (s.GotWhoCommand() || !channelExists(s, channel)) {
        QString &trigger = p.arg(PL::Trigger, p.command());
        QString &text = p.arg(PL::Text, u"* ", p.paramsView());
        s.events().ServerMessage(trigger, text);
        return;
    }
    p.step = 30;
    const QStringView w7 = p.wordView(7);
    const QStringView w4 = p.wordView(4);
    const QStringView w5 = p.wordView(5);
    const QStringView flags = p.wordView(8);
    // The rank prefixes among the flags, in the table's order, then the
    // operator and the other markers.
    QVarLengthArray<QChar, 16> modes;
    if (const auto *prefixes = s.Tables().prefixModes()) {
        // H and G are skipped even when the server lists them as prefixes, because among the flags
        // they mean here and gone. The result follows the table, not the line: with "@" before "+"
        // in the table, "H*+@" gives "@+*".
        for (const auto &e : *prefixes)
            if (!e.prefix.isNull() && e.prefix != QLatin1Char('H') && e.prefix != QLatin1Char('G') &&
                FindChar(flags, e.prefix.unicode()) >= 0)
                modes.append(e.prefix);
    }
    if (FindChar(flags, u'*') >= 0)
        modes.append(QLatin1Char('*'));
    if (FindChar(flags, u'.') >= 0)
        modes.append(QLatin1Char('.'));
    QString &nick = w7.startsWith(u"^5E") ? p.arg(PL::Nick, FixHexNick(w7.mid(1).toString())) : p.arg(PL::Nick, w7);
    QString &address = p.arg(PL::Host, w4, u"@", w5);
    QString &m = p.arg(PL::Extra, QStringView(modes.data(), modes.size()));
    // With away-notify keeping it, the away state starts from here ("G").
    if (!s.Caps().IsEnabled(u"away-notify")) {
        s.events().ServerChannelWhoReply(channel, nick, address, m);
        return;
    }
    // The flags start with G for a member who is away and H for one who is here, so a reply can
    // also take an old away state back.
    const bool gone = flags.startsWith(u'G');
    // A copy, as nick only refers to a string kept in the line, and that very string is handed to
    // the event before MemberAway() needs it.
    const QString who = nick;
    QPointer<clsServer> alive(&s);
    s.events().ServerChannelWhoReply(channel, nick, address, m);
    if (alive)
        SP::windows(s).MemberAway(s, who, gone, QString());
}

// ---- Channel list ----------------------------------------------------------

void n321(clsServer &s, ParsedLine &p)
{
    SP::message(s, p.command().toString(), QStringLiteral("* Starting Channel List"));
    s.events().ServerChannelListStart();
}

void n322(clsServer &s, ParsedLine &p)
{
    QString &channel = p.arg(PL::Channel, p.wordView(3));
    QString &users = p.arg(PL::Extra, p.wordView(4));
    QString &topic = p.arg(PL::Text, p.wordsFromNoColonView(5));
    // The reply has no separate modes or limit, so both go out empty. Here Extra2 and Host are
    // merely places to hold the strings.
    QString &modes = p.arg(PL::Extra2, QStringView());
    QString &limit = p.arg(PL::Host, QStringView());
    s.events().ServerChannelList(channel, users, topic, modes, limit);
}

void n323(clsServer &s, ParsedLine &p)
{
    // Showing the line can run listeners that destroy the server, hence the check before the
    // second event.
    QPointer<clsServer> alive(&s);
    SP::plainMessage(s, p);
    if (alive)
        s.events().ServerChannelListEnd();
}

// ---- Channel state ---------------------------------------------------------

void n324(clsServer &s, ParsedLine &p)
{
    QString channel = p.word(3);
    QString modes = p.word(4);
    // Parameters of the modes are kept apart: "#chan +kl key 10" gives "+kl" and "key 10". No
    // window is needed for this event, unlike the replies below.
    QString extra = p.lastIndex() < 5 ? QString() : p.wordsFrom(5);
    s.events().ServerChannelModes(channel, modes, extra);
}

void n329(clsServer &s, ParsedLine &p)
{
    QString channel = p.word(3);
    if (!channelExists(s, channel))
        return;
    // The time may come as the trailing parameter (":1700000000").
    QString time = p.wordsFromNoColon(4);
    s.events().ServerChannelCreate(channel, time);
}

void n331(clsServer &s, ParsedLine &p)
{
    QString channel = p.word(3);
    if (!channelExists(s, channel))
        return;
    // A channel without a topic raises the same event as 332, with this text in place of the
    // topic.
    QString topic = QStringLiteral("<None>");
    s.events().ServerChannelTopic(channel, topic);
}

void n332(clsServer &s, ParsedLine &p)
{
    QString channel = p.word(3);
    if (!channelExists(s, channel))
        return;
    QString topic = tailAfterColon(p.params());
    s.events().ServerChannelTopic(channel, topic);
}

void n333(clsServer &s, ParsedLine &p)
{
    QString channel = p.word(3);
    if (!channelExists(s, channel))
        return;
    QString nick = p.word(4);
    // The time may come as the trailing parameter (":1700000000").
    QString time = p.wordsFromNoColon(5);
    s.events().ServerChannelTopicTime(channel, nick, time);
}

void n353(clsServer &s, ParsedLine &p)
{
    // Word 3 is the channel's kind ("=", "*" or "@"), so the name is one word further on than in
    // most replies.
    QString &channel = p.arg(PL::Channel, p.wordView(4));
    if (!channelExists(s, channel))
        return;
    QString &list = p.arg(PL::Text, p.wordsFromNoColonView(5));
    s.events().ServerChannelUserList(channel, list);
}

void n366(clsServer &s, ParsedLine &p)
{
    // Done at the end of each names list, with or without a window for the channel, and before
    // listeners hear of the end.
    s.ForgetTaggedAccounts();
    QString &channel = p.arg(PL::Channel, p.wordView(3));
    s.events().ServerChannelEndOfNamesList(channel);
}

void n368(clsServer &s, ParsedLine &p)
{
    SP::windows(s).BanListEnd(s, p.word(3));
}

void n367(clsServer &s, ParsedLine &p)
{
    const QString channel = p.word(3);
    ParserWindows &w = SP::windows(s);
    // Only the channel information window collects bans; without it for this channel the line is
    // shown as text.
    if (!w.ChannelInfoShows(s, channel)) {
        SP::plainMessage(s, p);
        return;
    }
    const QString mask = p.word(4);
    // Some replies carry the mask alone, which makes a row without setter and date.
    if (!p.hasWord(5)) {
        w.AddBan(mask, QString());
        return;
    }
    QString date;
    // The error is passed on after the row is added, so a bad date is still reported and the ban
    // is not lost from the list.
    try {
        p.step = 30;
        date = generalDate(toWhole(toNumber(p.wordView(6)), true));
    } catch (const RuntimeError &) {
        // The row stays, without its setter and date.
        w.AddBan(mask, QString());
        throw;
    }
    const QString setter = p.word(5);
    // "op!u@host" is shortened to "op" and followed by the date. A setter without "!", such as a
    // server, is kept whole and joined with " on ".
    const qsizetype bang = setter.indexOf(QLatin1Char('!'));
    w.AddBan(mask, bang >= 0 ? setter.left(bang) + QLatin1Char(' ') + date : setter + QStringLiteral(" on ") + date);
}

// ---- Message of the day and the end of registration ------------------------

void n372(clsServer &s, ParsedLine &p)
{
    QString &text = p.arg(PL::Text, p.paramsView());
    s.events().ServerMOTD(text);
}

void n375(clsServer &s, ParsedLine &)
{
    QString text = QStringLiteral("*** Message of the day ***");
    s.events().ServerMOTD(text);
}

void n377(clsServer &s, ParsedLine &p)
{
    if (p.word(3) == QLatin1String(":"))
        SP::message(s, p.command().toString(), QStringLiteral("- ") + p.params());
    else
        SP::message(s, p.command().toString(), p.wordsFromNoColon(6));
}

// Ends the registration: a capability negotiation still running ends
// first, and the buddy list's MONITOR lines go out once it is through.
void endOfMotd(clsServer &s, ParsedLine &p)
{
    QPointer<clsServer> alive(&s);
    // Noted beforehand, so that a connection lost inside OnMotdEnd() can be told from a state that
    // was 0 already.
    const bool wasConnected = s.ConnectedState() != 0;
    s.Caps().OnMotdEnd();
    // A login the entry requires failed there: the connection is gone and
    // must not count as registered.
    if (!alive || (wasConnected && s.ConnectedState() == 0))
        return;
    QString text = p.command() == u"376" ? QStringLiteral("*** End of Message of the Day ***")
                                         : QStringLiteral("*** No Message of the Day ***");
    s.events().ServerMOTD(text);
    if (!alive)
        return;
    // With ForceMOTD set, this end uses up the flag and does not complete the registration.
    if (s.ForceMOTD())
        s.setForceMOTD(false);
    else
        SP::completeRegistration(s);
    // The state alone counts here, so a forced or repeated message of the day syncs the buddy list
    // too, provided registration is through. The server is checked again because
    // completeRegistration() runs listeners and stored commands.
    if (alive && s.ConnectedState() == 3)
        SyncBuddyMonitor(s);
}

// Both ends are included: 213 to 218 fills six entries.
void range(ServerParser::Branch *t, int from, int to, ServerParser::Branch b)
{
    for (int i = from; i <= to; ++i)
        t[i] = b;
}

} // namespace

void ServerParser::completeRegistration(clsServer &s)
{
    // Only the first end of the message of the day after connecting
    // completes registration; a later one (a second MOTD, a server that
    // repeats it) must not run auto-perform and the stored commands again.
    if (s.ConnectedState() >= 3)
        return;
    // Set before anything else runs, so a listener that leads back here is stopped by the check
    // above.
    s.setConnectedState(3);
    if (s.ListIndex() < 1000)
        windows(s).FavoriteConnected(s.ListIndex());
    s.setGotNetworkInfo(true);
    // The stored commands run after the listeners of ServerConnected, and not at all if one of
    // them destroyed the server.
    QPointer<clsServer> alive(&s);
    s.events().ServerConnected();
    if (alive)
        s.RunStoredCommands();
}

// The table is indexed by the numeric itself, so it needs at least 672 entries (671 is the highest
// set here). No numeric is set twice, so the order of the lines is free; keep it so when adding
// one. Numerics not named here keep the entry they had.
void ServerParser::informationalNumerics(Branch *t)
{
    for (int n : {6, 7, 8, 9, 251, 255, 265, 266, 267})
        t[n] = &plainWelcome;
    for (int n : {15, 16, 17, 211, 212, 222, 242, 249, 280, 281, 304, 305, 306, 327, 334, 341, 342, 351, 354, 371,
                  373, 374})
        t[n] = &plainMessage;
    range(t, 200, 209, &plainMessage);
    range(t, 231, 235, &plainMessage);
    range(t, 256, 263, &plainMessage);
    range(t, 290, 295, &plainMessage);
    range(t, 346, 349, &plainMessage);
    range(t, 361, 365, &plainMessage);
    range(t, 381, 385, &plainMessage);
    range(t, 392, 395, &plainMessage);
    // These two are swallowed on purpose: they have an entry, but it shows nothing and raises no
    // event.
    for (int n : {300, 369})
        t[n] = &nothing;
    t[368] = &n368;

    range(t, 213, 218, &stats);
    for (int n : {220, 240, 241, 250})
        t[n] = &stats;
    t[275] = &n275;
    range(t, 243, 248, &stats);
    t[219] = &statsEnd;
    t[252] = &countWelcome;
    t[253] = &countWelcome;
    t[254] = &n254;
    t[221] = &n221;
    t[271] = &n271;
    t[272] = &n272;
    t[391] = &n391;
    t[396] = &n396;

    t[301] = &n301;
    t[302] = &n302;
    t[303] = &n303;

    // 276 (client certificate fingerprint), 671 (secure connection) and 379
    // (modes) belong to the WHOIS block too.
    for (int n : {276, 307, 308, 309, 310, 316, 320, 379, 671})
        t[n] = &whoisText;
    t[311] = &n311or314;
    t[314] = &n311or314;
    t[312] = &n312;
    t[313] = &n313;
    t[317] = &n317;
    t[318] = &n318;
    t[319] = &n319;
    t[330] = &n330;
    t[338] = &n338;
    t[388] = &n338;
    t[325] = &n325or328;
    t[328] = &n325or328;
    t[378] = &n378;

    t[315] = &n315;
    t[352] = &n352;

    t[321] = &n321;
    t[322] = &n322;
    t[323] = &n323;

    t[324] = &n324;
    t[329] = &n329;
    t[331] = &n331;
    t[332] = &n332;
    t[333] = &n333;
    t[353] = &n353;
    t[366] = &n366;
    t[367] = &n367;

    t[372] = &n372;
    t[375] = &n375;
    t[377] = &n377;
    t[376] = &endOfMotd;
    // A server without a message of the day sends 422 in place of 376, so it has to end the
    // registration as well.
    t[422] = &endOfMotd;
}
