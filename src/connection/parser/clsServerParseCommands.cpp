// Commands that other users and the server send (JOIN, PART, QUIT, KICK,
// KILL, MODE, INVITE, NICK, TOPIC, SILENCE, WALLOPS, AWAY, the IRCX words),
// the IRCX numerics and the error numerics the parser handles itself, and
// CheckForError for the error numerics that reach the fallback.
#include "connection/negotiation/CapNegotiation.h"
#include "connection/server/ParserWindows.h"
#include "connection/protocol/ParseSupport.h"
#include "connection/server/clsServer.h"
#include "connection/protocol/ViewConcat.h"
#include "connection/parser/clsServerParse.h"
#include "core/ErrorLog.h"
#include "core/TextHelpers.h"

#include <QPointer>
#include <cstring>

using ConnectionParse::is;

namespace {

using SP = ServerParser;
using PL = ParsedLine;

// Removes one leading ":" at most, so "::x" becomes ":x", and a lone ":" becomes an empty view.
// That is why callers test the result for emptiness and not just the word's presence.
QStringView noColon(QStringView v)
{
    return v.startsWith(QLatin1Char(':')) ? v.mid(1) : v;
}

// A trailing parameter from word n on: the words joined, one leading ":"
// removed. Taken by position, so a ":" inside the source (an IPv6 host)
// never cuts it, and a reason sent without a ":" is the reason alone: not
// the whole line (QUIT) nor the victim's nick with it (KICK).
QStringView trailing(const ParsedLine &p, int n)
{
    return p.wordsFromNoColonView(n);
}

// With ":Bob!b@host JOIN :#c" word 0 is the source, word 1 the command and word 2 the channel. The
// branches below count their words the same way, so a line must have its source in front before it
// gets here.
void join(clsServer &s, ParsedLine &p)
{
    // "JOIN" or "JOIN :" names no channel: dropped, no nameless window opens.
    if (!p.hasWord(2))
        return;
    const QStringView channel = noColon(p.wordView(2));
    if (channel.isEmpty())
        return;
    // Each argument is written to its own slot of the line and handed on by reference. Two
    // arguments of one event must not share a slot, or the second would overwrite the first before
    // the event is raised.
    QString &c = p.arg(PL::Channel, channel);
    QString &n = p.arg(PL::Nick, p.sourceNickView());
    QString &h = p.arg(PL::Host, p.sourceAddressView());
    s.events().ChannelJoin(c, n, h);
    // extended-join: "JOIN #channel account :real name" ("*": no account).
    if (!p.hasWord(4) || !s.Caps().IsEnabled(u"extended-join"))
        return;
    // Updating the account may end with the server object destroyed, so the real name is only
    // passed on while the guard still holds. Both are told after the join event, which is what
    // makes the member's record.
    QPointer<clsServer> alive(&s);
    const QString nick = p.sourceNick();
    const QStringView account = p.wordView(3);
    SP::windows(s).MemberAccount(s, nick, account == u"*" ? QString() : CutMemberText(account));
    if (alive)
        SP::windows(s).MemberRealName(s, nick, CutMemberText(trailing(p, 4)));
}

// For ":Bob!b@host PART #c :Gone home" the reason is "Gone home"; for ":Bob!b@host PART #c" it is
// "#c" again. A handler that is changed to print the reason must keep treating a reason equal to
// the channel as none.
void part(clsServer &s, ParsedLine &p)
{
    // "PART" names no channel: nothing to leave, nothing to log.
    if (!p.hasWord(2) || noColon(p.wordView(2)).isEmpty())
        return;
    const QStringView channel = noColon(p.wordView(2));
    // Without a reason the channel stands in its place; the handler shows
    // no reason then.
    const QStringView reason = p.hasWord(3) ? trailing(p, 3) : channel;
    QString &c = p.arg(PL::Channel, channel);
    QString &n = p.arg(PL::Nick, p.sourceNickView());
    QString &h = p.arg(PL::Host, p.sourceAddressView());
    QString &r = p.arg(PL::Text, reason);
    s.events().ChannelPart(c, n, h, r);
}

// The quit text starts right after the command, since QUIT names no channel: ":Bob!b@host QUIT
// :Gone home" gives the text "Gone home".
void quit(clsServer &s, ParsedLine &p)
{
    QString &n = p.arg(PL::Nick, p.sourceNickView());
    QString &h = p.arg(PL::Host, p.sourceAddressView());
    QString &r = p.arg(PL::Text, trailing(p, 2));
    s.events().UserQuit(n, h, r);
}

void kick(clsServer &s, ParsedLine &p)
{
    // A kick names a channel and a nick; one without both changes nothing.
    if (!p.hasWord(3) || p.wordView(2).isEmpty() || noColon(p.wordView(3)).isEmpty())
        return;
    const QStringView channel = p.wordView(2);
    const QStringView victim = p.wordView(3);
    QString &c = p.arg(PL::Channel, channel);
    QString &v = p.arg(PL::Nick, victim);
    QString &h = p.arg(PL::Host, p.sourceAddressView());
    // The Nick slot already holds the victim, so the one who kicked goes into Extra. For
    // ":Op!o@host KICK #c Bob :spam" the event gets "#c", "Bob", the source's address, "Op" and
    // "spam".
    QString &by = p.arg(PL::Extra, p.sourceNickView());
    QString &r = p.arg(PL::Text, trailing(p, 4));
    s.events().ChannelKick(c, v, h, by, r);
}

// The text starts at word 4, so word 3 is left out: ":Op!o@host KILL Bob :path (spam)" ends in
// "(spam)". The message goes out with an empty trigger, unlike the numerics below, which pass
// their number.
void kill(clsServer &s, ParsedLine &p)
{
    SP::message(s, QString(),
                QStringLiteral("* ") + p.wordView(2) + QStringLiteral(" was killed by ") + p.sourceNickView() +
                    QStringLiteral(" (") + p.sourceAddressView() + QStringLiteral(") :") + p.wordsFromView(4));
}

// One command serves two events: modes of the own nick go to ServerModeEvent, and any other target
// is treated as a channel. The nick test therefore has to come before the channel handling.
void mode(clsServer &s, ParsedLine &p)
{
    // A target without modes changes nothing.
    if (!p.hasWord(3))
        return;
    const QStringView target = p.wordView(2);
    // Mode parameters belong to the modes, so everything from word 3 is taken: "MODE #c +o Bob"
    // gives "+o Bob", and "MODE #c +m" gives "+m".
    const QStringView modes = p.lastIndex() >= 4 ? p.wordsFromView(3) : p.wordView(3);
    // A lone ":" is an empty trailing parameter, which counts as no modes at all.
    if (modes == u":")
        return;
    if (SP::isOwnNick(s, target)) {
        QString &m = p.arg(PL::Text, modes);
        QString &h = p.arg(PL::Host, p.source());
        s.events().ServerModeEvent(m, h);
        return;
    }
    // A server setting a mode has no "!": the channel stands for the setter,
    // which tells the handler that a server set it.
    const QStringView source = p.source();
    // ":Op!o@host MODE #c +m" passes the full "Op!o@host" as setter, while ":irc.example MODE #c
    // +m" passes "#c". The handler can tell the two apart by comparing setter and channel.
    const QStringView setter = source.contains(QLatin1Char('!')) ? source : target;
    QString &c = p.arg(PL::Channel, target);
    QString &by = p.arg(PL::Nick, setter);
    QString &m = p.arg(PL::Text, modes.trimmed());
    s.events().ChannelModeEvent(c, by, m);
}

// Word 2 is the invited nick and word 3 the channel. Only an invitation of the own nick raises
// UserInvite; one for somebody else becomes a notice and stops there.
void invite(clsServer &s, ParsedLine &p)
{
    if (!p.hasWord(3))
        return;
    const QStringView channel = noColon(p.wordView(3));
    // invite-notify: someone else was invited into a channel of ours.
    if (!SP::isOwnNick(s, p.wordView(2))) {
        SP::windows(s).InviteNotice(s, p.sourceNick(), p.word(2), channel.toString());
        return;
    }
    QString &n = p.arg(PL::Nick, p.sourceNickView());
    QString &h = p.arg(PL::Host, p.sourceAddressView());
    QString &c = p.arg(PL::Channel, channel);
    s.events().UserInvite(n, h, c);
}

void nick(clsServer &s, ParsedLine &p)
{
    // No new nick, no change.
    if (!p.hasWord(2) || noColon(p.wordView(2)).isEmpty())
        return;
    const QStringView newNick = noColon(p.wordView(2));
    // The old nick comes from the source and the new one from word 2, each in its own slot,
    // because the handler needs both at once to rename.
    QString &o = p.arg(PL::Nick, p.sourceNickView());
    QString &n = p.arg(PL::Extra, newNick);
    s.events().UserNickChange(o, n);
}

void topic(clsServer &s, ParsedLine &p)
{
    const QStringView channel = p.wordView(2);
    const QStringView text = p.paramsView();
    // The topic event can end with the server object destroyed. The guard is set before the event
    // and checked after it, since everything that follows uses the server again.
    QPointer<clsServer> alive(&s);
    QString &c = p.arg(PL::Channel, channel);
    QString &n = p.arg(PL::Nick, p.sourceNickView());
    QString &t = p.arg(PL::Text, text);
    s.events().ChannelTopicChange(c, n, t);
    if (!alive)
        return;
    ParserWindows &w = SP::windows(s);
    const QString name = channel.toString();
    // The channel information window is only touched while it shows this very channel; otherwise
    // another channel's window would get this topic.
    if (w.ChannelInfoShows(s, name))
        w.SetChannelInfoTopic(text.toString());
}

// The sign in front of the mask decides the wording and is cut off: "+*!*@host" prints "Added to
// Silence *!*@host". A word with neither sign prints nothing.
void silence(clsServer &s, ParsedLine &p)
{
    const QStringView w2 = p.wordView(2);
    if (w2.startsWith(QLatin1Char('+')))
        SP::message(s, QString(), QStringLiteral("Added to Silence ") + w2.mid(1));
    else if (w2.startsWith(QLatin1Char('-')))
        SP::message(s, QString(), QStringLiteral("Removed from Silence ") + w2.mid(1));
}

void wallops(clsServer &s, ParsedLine &p)
{
    // The text is the whole trailing parameter, its first word included.
    SP::message(s, QStringLiteral("WALLOPS"),
                QStringLiteral("* WALLOPS-") + p.sourceNickView() + QStringLiteral(": ") + trailing(p, 2));
}

void away(clsServer &s, ParsedLine &p)
{
    // away-notify: a member's state, kept in the nick lists without a word
    // in the console ("AWAY" alone: back).
    if (s.Caps().IsEnabled(u"away-notify")) {
        // Both "AWAY" and "AWAY :" give an empty reason here, and an empty reason means the member
        // is back. The away state is derived from the text alone.
        const QStringView reason = p.hasWord(2) ? trailing(p, 2) : QStringView();
        SP::windows(s).MemberAway(s, p.sourceNick(), !reason.isEmpty(), CutMemberText(reason));
        return;
    }
    // A missing word is replaced by ":", so that "AWAY" and "AWAY :" meet in the same test.
    // Otherwise the text keeps its colon, which then separates it from the label: "Bob is away -
    // Reason:lunch".
    const QStringView w2 = p.hasWord(2) ? p.wordView(2) : QStringView(u":");
    if (w2 == u":")
        SP::message(s, QStringLiteral("AWAY"), p.sourceNickView() + QStringLiteral(" is no longer away"));
    else
        SP::message(s, QStringLiteral("AWAY"),
                    p.sourceNickView() + QStringLiteral(" is away - Reason") + p.wordsFromView(2));
}

// Handles a word by doing nothing. commandWord returns this rather than null for words that are
// known but have nothing to show, as null would say that no branch exists.
void dropped(clsServer &, ParsedLine &) {}

void n439(clsServer &s, ParsedLine &p)
{
    SP::message(s, QStringLiteral("439"), QStringLiteral("--") + p.sourceNickView() + QStringLiteral("-- ") +
                                              p.paramsView());
}

// ---- IRCX ---------------------------------------------------------------------

void n811(clsServer &s, ParsedLine &)
{
    SP::message(s, QStringLiteral("811"), QStringLiteral("Start of Channel Listing (LISTX)"));
}

// The line's order differs from the event's: channel, modes, users, limit and topic stand at words
// 3, 4, 5, 6 and from 7 on, while the event takes users and topic before modes.
void n812(clsServer &s, ParsedLine &p)
{
    QString channel = p.word(3);
    QString users = p.word(5);
    QString topic = p.wordsFromNoColon(7);
    QString modes = p.word(4);
    QString limit = p.word(6);
    s.events().ServerChannelList(channel, users, topic, modes, limit);
}

void n816(clsServer &s, ParsedLine &)
{
    SP::message(s, QStringLiteral("816"), QStringLiteral("End of Channel Listing - List was Truncated (LISTX)"));
}

void n817(clsServer &s, ParsedLine &)
{
    SP::message(s, QStringLiteral("817"), QStringLiteral("End of Channel Listing (LISTX)"));
}

void n818(clsServer &s, ParsedLine &p)
{
    // Empty pieces are kept by the split, so joining them again restores the spacing of the text.
    // The property name is piece 1 and its value starts at piece 2.
    QStringList parts = p.params().split(QLatin1Char(' '));
    if (parts.size() > 2) {
        // The upper-case copy is only for comparing; the name is printed as the server wrote it.
        // Names outside these lists keep their value untouched.
        const QString name = parts.at(1).toUpper();
        if (name == u"OID" || name == u"NAME" || name == u"PEAK" || name == u"CREATOR" || name == u"TOPIC" ||
            name == u"MANAGED") {
            // The first character of the value, its colon, gives way to a dash: "#c TOPIC :Hello
            // all" becomes "#c TOPIC - Hello all". Only the first word of the value is rewritten;
            // the rest follows through the join.
            parts[2] = QStringLiteral("- ") + parts.at(2).mid(1);
        } else if (name == u"CREATION") {
            bool ok = false;
            const double seconds = QStringView(parts.at(2)).mid(1).trimmed().toDouble(&ok);
            // A value that is no number leaves through ParseData's error guard: it is logged, and
            // the message below is not printed for this line.
            if (!ok)
                throw RuntimeError(13, QStringLiteral("Type mismatch"));
            parts[2] = FormatDuration(seconds, false);
        }
    } else if (parts.size() == 2) {
        // A property name without a value: nothing to rewrite.
    }
    SP::message(s, QStringLiteral("818"), parts.join(QLatin1Char(' ')));
}

// ---- Error numerics of the chain ----------------------------------------------

void n401(clsServer &s, ParsedLine &p)
{
    const QString text = QStringLiteral("* ") + p.paramsView();
    const QString target = p.word(3);
    // The text and target are copied out first and the console line is printed next. Printing may
    // end with the server object destroyed, and then the second notice is skipped.
    QPointer<clsServer> alive(&s);
    SP::message(s, QStringLiteral("401"), text);
    if (alive)
        SP::windows(s).NoSuchNick(s, target, text);
}

// Word 3 decides between two meanings. If it is the own nick, word 2 is taken as the channel,
// which is closed with a kick reason built from word 4 on. Otherwise word 3 is the channel: "404
// me #c :No" only tells the active window "Can not send to channel #c".
void n404(clsServer &s, ParsedLine &p)
{
    const QStringView w2 = p.wordView(2);
    const QStringView w3 = p.wordView(3);
    if (!SP::isOwnNick(s, w3)) {
        QString text = QStringLiteral("Can not send to channel ") + w3;
        s.events().ActiveWindowMessage(text);
        return;
    }
    QString channel = w2.toString();
    QString reason = QStringLiteral("Kicked by ") + p.sourceNickView() + QStringLiteral(" from ") + w2 +
                     QStringLiteral(" :Reason (") + p.wordsFromView(4) + QLatin1Char(')');
    s.events().ChannelClose(channel, reason);
}

// Uses the line's own command as the trigger, so one function can serve several numerics and also
// the ordinary case of 421.
void starParams(clsServer &s, ParsedLine &p)
{
    SP::message(s, p.command().toString(), QStringLiteral("* ") + p.paramsView());
}

// "421 <nick> CAP": the server knows no capabilities and registers without.
void n421(clsServer &s, ParsedLine &p)
{
    // The answer to CAP goes to the negotiation and not to the console; every other unknown
    // command is printed.
    if (p.hasWord(3) && is(p.wordView(3), "CAP")) {
        s.Caps().OnUnknownCommand();
        return;
    }
    starParams(s, p);
}

void n431(clsServer &s, ParsedLine &)
{
    SP::message(s, QStringLiteral("431"), QStringLiteral("No nickname given"));
}

// 471, 473, 474 and 475: the channel could not be joined.
void cannotJoin(clsServer &s, ParsedLine &p)
{
    // The last choice has no test of its own: it means 475 only because the table sends no more
    // than these four numerics here. Another numeric routed to this function would be reported as
    // a bad key unless it gets its own case.
    const QStringView c = p.command();
    QString reason = c == u"471"   ? QStringLiteral("Channel is full (+l)")
                     : c == u"473" ? QStringLiteral("Invite Only (+i)")
                     : c == u"474" ? QStringLiteral("Banned from channel")
                                   : QStringLiteral("Bad channel key (+k)");
    // The channel by its position: a channel of any type, not only "#".
    QString channel = p.word(3);
    s.events().ChannelClose(channel, reason);
}

void n477(clsServer &s, ParsedLine &p)
{
    SP::message(s, QStringLiteral("477"), p.wordsFrom(3));
}

// Word 3 is skipped, so "482 me #c :Not an operator" prints "* Not an operator" without naming the
// channel.
void n482(clsServer &s, ParsedLine &p)
{
    SP::message(s, QStringLiteral("482"), QStringLiteral("* ") + p.wordsFromNoColonView(4));
}

// A "#" anywhere in the text marks the form that names a channel, which is then read from the
// fixed position of word 5. Without one the line is only printed and no channel is closed.
void n519(clsServer &s, ParsedLine &p)
{
    if (p.textView().contains(QLatin1Char('#'))) {
        QString channel = p.word(5);
        QString reason = QStringLiteral("Admin Only");
        s.events().ChannelClose(channel, reason);
        return;
    }
    SP::message(s, QStringLiteral("519"), p.wordsFrom(2));
}

void n520(clsServer &s, ParsedLine &p)
{
    const QStringView line = p.textView();
    const qsizetype hash = line.indexOf(QLatin1Char('#'));
    if (hash >= 0) {
        // The channel runs from the "#" to the next blank. In "Cannot join #ops now" these are at
        // 12 and 16, so 4 characters give "#ops". With no blank after it, the length -1 takes the
        // rest of the line.
        const qsizetype blank = line.indexOf(QLatin1Char(' '), hash);
        QString channel = line.mid(hash, blank < 0 ? -1 : blank - hash).toString();
        QString reason = QStringLiteral("Oper Only");
        s.events().ChannelClose(channel, reason);
        return;
    }
    SP::message(s, QStringLiteral("520"), p.wordsFrom(2));
}

// Both ends are included, and the numeric itself is the index, so the table must reach at least to
// `to`.
void commandRange(ServerParser::Branch *t, int from, int to, ServerParser::Branch b)
{
    for (int i = from; i <= to; ++i)
        t[i] = b;
}

// The error numerics CheckForError raises as ServerError.
bool isPlainError(int n)
{
    // 402, 403 and 433 are absent on purpose of the flow: CheckForError tests the first two before
    // it asks here, and 433 after.
    switch (n) {
    case 405: case 406: case 407: case 408: case 409: case 411: case 412: case 413: case 414: case 415: case 416:
    case 423: case 424: case 432: case 436: case 437: case 441: case 442: case 443: case 444: case 445: case 446:
    case 451: case 461: case 462: case 463: case 464: case 465: case 466: case 467: case 472: case 476: case 478:
    case 481: case 483: case 484: case 485: case 491: case 501: case 502: case 503: case 504: case 511: case 512:
    case 513: case 514: case 515: case 516: case 517: case 518: case 521: case 522: case 523: case 524: case 525:
    case 526:
        return true;
    default:
        return false;
    }
}

} // namespace

// Writes straight to the entry of each numeric, up to 999, so the table needs at least 1000
// entries. Entries not named here keep what they had.
void ServerParser::commandNumerics(Branch *t)
{
    t[439] = &n439;
    for (int n : {800, 813, 819, 820, 999})
        t[n] = &plainMessage;
    commandRange(t, 801, 810, &plainMessage);
    // This range includes 900 to 908, which capabilityNumerics fills as well. The later call wins,
    // so the SASL branches hold only if that function runs after this one.
    commandRange(t, 900, 916, &plainMessage);
    commandRange(t, 918, 921, &plainMessage);
    commandRange(t, 923, 932, &plainMessage);
    t[811] = &n811;
    t[812] = &n812;
    t[816] = &n816;
    t[817] = &n817;
    t[818] = &n818;

    t[401] = &n401;
    t[404] = &n404;
    t[421] = &n421;
    t[437] = &starParams;
    t[438] = &starParams;
    t[431] = &n431;
    for (int n : {471, 473, 474, 475})
        t[n] = &cannotJoin;
    t[477] = &n477;
    t[482] = &n482;
    t[519] = &n519;
    t[520] = &n520;
}

// The first letter narrows the choice to a few words before any full comparison is made. Only
// capital first letters have a case, so "join" finds nothing. Null means that no branch here knows
// the word.
ServerParser::Branch ServerParser::commandWord(QStringView c)
{
    // The switch reads the first character, which an empty view does not have.
    if (c.isEmpty())
        return nullptr;
    switch (c[0].unicode()) {
    case 'J':
        return is(c, "JOIN") ? &join : nullptr;
    case 'P':
        if (is(c, "PART"))
            return &part;
        return is(c, "PROP") ? &plainMessage : nullptr;
    case 'Q':
        return is(c, "QUIT") ? &quit : nullptr;
    case 'K':
        if (is(c, "KICK"))
            return &kick;
        return is(c, "KILL") ? &kill : nullptr;
    case 'M':
        if (is(c, "MODE"))
            return &mode;
        return is(c, "MODEX") ? &plainMessage : nullptr;
    case 'I':
        return is(c, "INVITE") ? &invite : nullptr;
    case 'N':
        return is(c, "NICK") ? &nick : nullptr;
    case 'T':
        if (is(c, "TOPIC"))
            return &topic;
        return is(c, "TAGMSG") ? &tagmsgLine : nullptr;
    case 'S':
        if (is(c, "SILENCE"))
            return &silence;
        return is(c, "SETNAME") ? &setnameLine : nullptr;
    case 'W':
        return is(c, "WALLOPS") ? &wallops : nullptr;
    case 'D':
        return is(c, "DATA") ? &dropped : nullptr;
    case 'E':
        return is(c, "EVENT") ? &plainMessage : nullptr;
    case 'A':
        if (is(c, "AWAY"))
            return &away;
        if (is(c, "ACCOUNT"))
            return &accountLine;
        // labeled-response's "done, no reply": its label is used up as it is
        // read; with a label never sent it says nothing either.
        if (is(c, "ACK"))
            return &dropped;
        return is(c, "AUTHENTICATE") ? &authenticateLine : nullptr;
    case 'B':
        return is(c, "BATCH") ? &batchLine : nullptr;
    case 'C':
        if (is(c, "CAP"))
            return &capLine;
        return is(c, "CHGHOST") ? &chghostLine : nullptr;
    default:
        return nullptr;
    }
}

// True means the numeric has been dealt with, even if the server object is gone by then; false
// leaves the line to the caller. An exception is logged here and ends in false, as if the number
// were unknown.
bool ServerParser::CheckForError(clsServer &s, ParsedLine &p, QStringView number, QStringView data)
{
    try {
        // Anything but three digits is refused before the conversion, so a command word never gets
        // as far as the number tests.
        if (number.size() != 3 || !number[0].isDigit() || !number[1].isDigit() || !number[2].isDigit())
            return false;
        const int n = number.toInt();
        if (n == 402 || n == 403) {
            QString text = data.toString();
            s.events().ActiveWindowMessage(text);
            return true;
        }
        if (isPlainError(n)) {
            QString text = data.toString();
            QString num = number.toString();
            s.events().ServerError(text, num);
            return true;
        }
        if (n != 433)
            return false;
        QString num = QStringLiteral("433");
        // Repeated 433 replies walk through three stages, tested from last to first. The first
        // reply tries the alternative nick, the second says that it is in use and asks the user
        // for one, and later ones just show the server's text.
        if (s.AskedForNewNick()) {
            QString text = data.toString();
            s.events().ServerError(text, num);
            return true;
        }
        // Each message or event below may end with the server object destroyed, so the guard is
        // checked before the server is used again. The alternative nick is copied once and stays
        // the same through all the steps.
        QPointer<clsServer> alive(&s);
        const QString alt = s.ServerSetting(10);
        if (s.TriedAltNick()) {
            QString text = QStringLiteral("Alternative nickname, ") + alt + QStringLiteral(", in use.");
            s.events().ServerError(text, num);
            if (!alive)
                return true;
            message(s, QString(), QStringLiteral("Please specify a new nick name by typing '/Nick NewNick'"));
            // Noted only after the request was shown; from then on a further 433 takes the branch
            // above.
            if (alive)
                s.NoteAskedForNewNick();
            return true;
        }
        // With no alternative nick set there is nothing to try. No stage is noted, so the next 433
        // is judged afresh.
        if (alt.isEmpty()) {
            QString text = data.toString();
            s.events().ServerError(text, num);
            return true;
        }
        message(s, QString(), QStringLiteral("* Nickname in use - ") + s.OwnNick());
        if (!alive)
            return true;
        message(s, QString(), QStringLiteral("* Trying alternative nick name (") + alt + QLatin1Char(')'));
        if (!alive)
            return true;
        s.setServerSetting(9, alt);
        // Sent at once in every state: a connection that is still
        // registering must not wait for the end of registration to send it.
        s.SendRaw(QStringLiteral("NICK ") + alt);
        // Marks the alternative as tried once the NICK has been handed over, so that a second 433
        // is reported as the alternative being in use and does not send the same nick again.
        if (alive)
            s.setTriedAltNick(true);
        return true;
    } catch (const RuntimeError &e) {
        LogError(QStringLiteral("clsServer"), QStringLiteral("CheckForError"), e.number(), e.text());
    } catch (const std::exception &e) {
        LogError(QStringLiteral("clsServer"), QStringLiteral("CheckForError"), 0, QString::fromUtf8(e.what()));
    }
    return false;
}
