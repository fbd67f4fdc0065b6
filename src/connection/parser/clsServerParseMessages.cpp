// PRIVMSG and NOTICE: who sent it and to whom, the ignore and flood checks,
// and the CTCP requests, replies and DCC offers framed inside them.
#include "connection/server/ParserWindows.h"
#include "connection/protocol/ParseSupport.h"
#include "connection/server/clsServer.h"
#include "connection/protocol/ViewConcat.h"
#include "connection/parser/clsServerParse.h"
#include "connection/server/BatchCollector.h"
#include "connection/negotiation/CapNegotiation.h"
#include "connection/server/OwnEchoes.h"
#include "core/ErrorLog.h"
#include "core/IrcHelpers.h"
#include "core/Program.h"
#include "core/TextHelpers.h"
#include "platform/Clock.h"

#include <QLocale>
#include <QPointer>

using ConnectionParse::subscriptError;
using ConnectionParse::toInt32;
using ConnectionParse::typeMismatch;

namespace {

using SP = ServerParser;
using PL = ParsedLine;

constexpr char16_t CtcpChar = 1;

// The sender of a message, taken from the source.
struct Sender {
    QStringView nick; // normalised
    QStringView rawNick;
    QStringView user;
    QStringView host;
    QStringView address;
    QString decoded; // the nick, when normalising had to build it
};

void prepare(const ParsedLine &p, Sender &who)
{
    const QStringView source = p.source();
    const qsizetype bang = FindChar(source, u'!');
    const qsizetype at = FindChar(source, u'@');
    who.rawNick = bang <= 0 ? source : source.left(bang);
    who.address = bang < 0 ? source : source.mid(bang + 1);
    who.user = bang >= 0 && at > bang ? source.mid(bang + 1, at - bang - 1) : QStringView();
    who.host = at < 0 ? source : source.mid(at + 1);
    who.nick = who.rawNick;
    if (who.nick.startsWith(u"^5E")) {
        // A nick some servers send hex-encoded; an undecodable one is empty.
        who.decoded = FixHexNick(who.nick.mid(1).toString());
        who.nick = who.decoded;
    } else if (who.nick.startsWith(QLatin1Char('\''))) {
        who.nick = who.nick.mid(1);
    }
}

// True when the line is to be dropped: the sender is ignored, or floods.
bool dropped(clsServer &s, const Sender &who, bool notice)
{
    if (s.CheckIgnoreList(who.nick, who.user, who.host))
        return true;
    if (!program().Settings.FloodEnable)
        return false;
    const QString &serverName = s.ServerName();
    const bool count = notice ? !serverName.isEmpty() && serverName != who.nick : serverName != who.nick;
    return count && s.CheckForFlood(who.nick, who.host);
}

// A target that names a channel: a channel type of the server's first, or a
// rank prefix (STATUSMSG) before one. Testing "#" and "&" alone sent the
// messages of "!" and "+" channels, and "@#chan", to a private window.
bool isChannelTarget(clsServer &s, QStringView target)
{
    if (target.isEmpty())
        return false;
    const ServerTables &t = s.Tables();
    if (t.isChannelType(target[0]))
        return true;
    return target.size() > 1 && t.isStatusMessagePrefix(target[0]) && t.isChannelType(target[1]);
}

// The CTCP body without its opening delimiter and, when there, its closing one.
QStringView ctcpInner(QStringView body)
{
    QStringView inner = body.mid(1);
    if (inner.endsWith(QChar(CtcpChar)))
        inner.chop(1);
    return inner;
}

QStringView stripClosing(QStringView v)
{
    return v.endsWith(QChar(CtcpChar)) ? v.chopped(1) : v;
}

bool equalsNoCase(QStringView a, const char16_t *b)
{
    return a.compare(QStringView(b), Qt::CaseInsensitive) == 0;
}

void raiseNickOnly(clsServer &s, ParsedLine &p, const Sender &who, void (*raise)(clsServer &, QString &))
{
    QString &n = p.arg(PL::Nick, who.nick);
    raise(s, n);
}

qint64 toSize(QStringView text)
{
    bool ok = false;
    const qint64 v = text.trimmed().toLongLong(&ok);
    if (!ok || v < 0)
        typeMismatch();
    return v;
}

// The arguments of a DCC request after its kind: the file name (read whole
// when it is quoted, so it may hold blanks: other clients quote such names,
// and refusing them would refuse their offers) and the words after it.
struct DccWords {
    QStringView kind;
    QStringView file;
    QVarLengthArray<QStringView, 6> rest;
};

DccWords dccWords(QStringView inner)
{
    DccWords w;
    // inner: "DCC kind file ..."
    qsizetype at = inner.indexOf(QLatin1Char(' '));
    if (at < 0)
        subscriptError();
    const qsizetype kindEnd = inner.indexOf(QLatin1Char(' '), at + 1);
    w.kind = inner.mid(at + 1, kindEnd < 0 ? -1 : kindEnd - at - 1);
    if (kindEnd < 0)
        return w;
    qsizetype pos = kindEnd + 1;
    if (pos < inner.size() && inner[pos] == QLatin1Char('"')) {
        const qsizetype close = inner.indexOf(QLatin1Char('"'), pos + 1);
        if (close < 0)
            subscriptError();
        w.file = inner.mid(pos + 1, close - pos - 1);
        pos = close + 1;
        if (pos < inner.size()) {
            if (inner[pos] != QLatin1Char(' '))
                subscriptError();
            ++pos;
        } else {
            return w;
        }
    } else {
        const qsizetype end = inner.indexOf(QLatin1Char(' '), pos);
        w.file = inner.mid(pos, end < 0 ? -1 : end - pos);
        if (end < 0)
            return w;
        pos = end + 1;
    }
    for (;;) {
        const qsizetype end = inner.indexOf(QLatin1Char(' '), pos);
        w.rest.append(inner.mid(pos, end < 0 ? -1 : end - pos));
        if (end < 0)
            break;
        pos = end + 1;
    }
    return w;
}

void dccSend(clsServer &s, ParsedLine &p, const Sender &who, const DccWords &w)
{
    // A name with blanks that is not quoted shifts the words: not an offer
    // that can be read.
    if (w.rest.size() > 3)
        return;
    if (w.rest.size() < 3)
        subscriptError();
    const QStringView ip = w.rest[0];
    const QStringView port = w.rest[1];
    const QStringView size = w.rest[2];
    bool ok = false;
    const qint64 bytes = size.trimmed().toLongLong(&ok);
    const QString shownSize = ok ? QLocale().toString(bytes) : size.toString();
    QPointer<clsServer> alive(&s);
    QString text = QStringLiteral("* ") + who.nick + QStringLiteral(" is wanting to send you a file (") +
                   VisibleName(w.file.toString()) +
                   QStringLiteral(") - File Size (") + shownSize + QStringLiteral(" bytes)");
    s.events().ActiveWindowMessage(text);
    // An offer played back is the past: shown, never taken up.
    if (!alive || s.Batches().ReplayingHistory())
        return;
    p.step = 80;
    QString nick = who.nick.toString();
    QString source = p.source().toString();
    qint32 lngPort = toInt32(port);
    QString file = w.file.toString();
    qint64 fileSize = toSize(size);
    QString address = ip.toString();
    qint32 type = 0;
    bool silent = false;
    s.events().DCCFile(nick, source, lngPort, file, fileSize, address, type, silent);
}

void dccChat(clsServer &s, ParsedLine &p, const Sender &who, const DccWords &w)
{
    if (w.rest.size() < 2)
        subscriptError();
    QPointer<clsServer> alive(&s);
    SP::message(s, QString(), QStringLiteral("--> ") + who.nick + QStringLiteral(" wants a DCC CHAT"));
    if (!alive || s.Batches().ReplayingHistory())
        return;
    p.step = 80;
    QString nick = who.nick.toString();
    QString source = p.source().toString();
    qint32 port = toInt32(w.rest[1]);
    QString address = w.rest[0].toString();
    qint32 type = 0;
    bool silent = false;
    s.events().DCCChat(nick, source, port, address, type, silent);
}

// The peer asks to continue a file this client offers: answered only for an
// offer of ours to that nick on that port, at a position inside the file;
// answering every request let anyone make this client send lines to any nick.
void dccResume(clsServer &s, ParsedLine &p, const Sender &who, const DccWords &w)
{
    if (w.rest.size() < 2)
        subscriptError();
    const QStringView portText = w.rest[0];
    const QStringView position = w.rest[1];
    QPointer<clsServer> alive(&s);
    SP::message(s, QString(),
                QStringLiteral("--> ") + who.nick + QStringLiteral(" (") + p.source() +
                    QStringLiteral(") wants a DCC RESUME from File Position ") + position);
    if (!alive || s.Batches().ReplayingHistory())
        return;
    p.step = 80;
    const qint32 port = toInt32(portText);
    const qint64 pos = toSize(position);
    const QString nick = who.nick.toString();
    ParserWindows &windows = SP::windows(s);
    const qint64 size = windows.DccOfferSize(s, nick, port);
    if (size < 0 || pos > size)
        return;
    s.SendRaw(QStringLiteral("PRIVMSG ") + nick + QStringLiteral(" :") + QChar(CtcpChar) +
              QStringLiteral("DCC ACCEPT file.ext ") + portText + QLatin1Char(' ') + position + QChar(CtcpChar));
    if (alive)
        windows.DccStartResume(s, nick, port, pos);
}

void ctcpRequest(clsServer &s, ParsedLine &p, const Sender &who, QStringView target, QStringView body)
{
    p.step = 60;
    // Every request is split at its first blank into word and argument. Split
    // only when the body held "PING", an action whose text said PING lost the
    // text (shown as "wants a DCC ...") and "VERSION x" counted as an action.
    const QStringView inner = ctcpInner(body);
    const qsizetype blank = inner.indexOf(QLatin1Char(' '));
    const bool hasArg = blank >= 0;
    const QStringView word = hasArg ? inner.left(blank) : inner;
    const QStringView arg = hasArg ? inner.mid(blank + 1) : QStringView();

    using Raise = void (*)(clsServer &, QString &);
    struct Simple {
        const char16_t *word;
        Raise raise;
    };
    static const Simple simple[] = {
        {u"VERSION", [](clsServer &s, QString &n) { s.events().CTCPVersion(n); }},
        {u"TIME", [](clsServer &s, QString &n) { s.events().CTCPTime(n); }},
        {u"USERINFO", [](clsServer &s, QString &n) { s.events().CTCPUserInfo(n); }},
        {u"CLIENTINFO", [](clsServer &s, QString &n) { s.events().CTCPClientInfo(n); }},
        {u"SOURCE", [](clsServer &s, QString &n) { s.events().CTCPSource(n); }},
        {u"FINGER", [](clsServer &s, QString &n) { s.events().CTCPFinger(n); }},
    };
    for (const Simple &k : simple) {
        if (equalsNoCase(word, k.word)) {
            raiseNickOnly(s, p, who, k.raise);
            return;
        }
    }
    if (equalsNoCase(word, u"PING")) {
        QString &n = p.arg(PL::Nick, who.nick);
        QString &a = p.arg(PL::Text, arg);
        s.events().CTCPPing(n, a);
        return;
    }
    if (equalsNoCase(word, u"ACTION") && !hasArg) {
        SP::message(s, QString(), QStringLiteral("* ") + who.nick + QStringLiteral(" CTCP ACTION"));
        return;
    }
    if (word == u"ACTION") {
        QString &n = p.arg(PL::Nick, who.nick);
        QString &h = p.arg(PL::Host, who.address);
        QString &a = p.arg(PL::Text, arg);
        // The own nick as the server compares nicks: one written in other
        // letters is still us, not a channel of that name.
        if (!SP::isOwnNick(s, target)) {
            QString &t = p.arg(PL::Channel, target);
            s.events().ChannelAction(t, n, h, a);
        } else {
            s.events().UserPrivAction(n, h, a);
        }
        return;
    }
    if (inner.startsWith(u"AWAY")) {
        // The reason is all of the text after the word, its first word too.
        QString text = QStringLiteral("AWAY ") + target;
        if (hasArg)
            text += QLatin1Char(' ') + arg;
        QString nick = who.nick.toString();
        s.events().CTCPAction(nick, text);
        return;
    }
    if (inner.startsWith(u"DCC ACCEPT")) {
        const DccWords w = dccWords(inner);
        if (w.rest.size() < 2)
            subscriptError();
        QPointer<clsServer> alive(&s);
        SP::message(s, QString(),
                    QStringLiteral("--> ") + who.nick + QStringLiteral(" (") + p.source() +
                        QStringLiteral(") accepts the DCC RESUME from File Position ") + w.rest[1]);
        bool portOk = false, posOk = false;
        const qint32 port = w.rest[0].toInt(&portOk);
        const qint64 position = w.rest[1].toLongLong(&posOk);
        if (alive && portOk && posOk && !s.Batches().ReplayingHistory())
            SP::windows(s).DccResumeAccepted(s, who.nick.toString(), port, position);
        return;
    }
    if (inner.startsWith(u"DCC RESUME")) {
        dccResume(s, p, who, dccWords(inner));
        return;
    }
    if (inner.startsWith(u"DCC SEND")) {
        dccSend(s, p, who, dccWords(inner));
        return;
    }
    if (inner.startsWith(u"DCC CHAT")) {
        dccChat(s, p, who, dccWords(inner));
        return;
    }
    QString &n = p.arg(PL::Nick, who.nick);
    QString &t = p.arg(PL::Text, inner);
    s.events().CTCPAction(n, t);
}

void ctcpReply(clsServer &s, ParsedLine &p, const Sender &who, QStringView body)
{
    p.step = 70;
    const QStringView reply = body.mid(1);
    const qsizetype blank = reply.indexOf(QLatin1Char(' '));
    if (blank < 0)
        return;
    const QStringView word = reply.left(blank);
    const QStringView text = stripClosing(reply.mid(blank + 1));
    QPointer<clsServer> alive(&s);
    if (word == u"VERSION") {
        ParserWindows &w = SP::windows(s);
        if (s.ForUserInfo() && w.UserInfoShows(s, who.rawNick.toString())) {
            s.setGotClient(true);
            if (s.GotWhois()) {
                s.setForUserInfo(false);
                s.setGotWhois(false);
                s.setGotClient(false);
            }
            QString client = reply.toString();
            client.remove(QStringLiteral("VERSION")).remove(QChar(CtcpChar));
            w.SetUserInfo(ParserWindows::UserInfoField::Client, client.trimmed());
            return;
        }
        QString notice = QStringLiteral("[") + who.nick + QStringLiteral(" VERSION Reply] : ") + text;
        s.events().ServerNotice(notice);
        if (!alive)
            return;
        QString nick = who.nick.toString(), kind = word.toString(), value = text.toString();
        s.events().ServerCTCPReply(nick, kind, value);
        return;
    }
    if (word == u"PING") {
        QString value = reply.mid(5).toString();
        value.remove(QChar(CtcpChar));
        bool numeric = false;
        const double sent = value.trimmed().toDouble(&numeric);
        QString notice;
        if (numeric) {
            const double elapsed = (double(TickCount()) - sent) / 1000.0;
            QString duration = FormatDuration(elapsed, false);
            if (SP::isOwnNick(s, who.nick)) {
                // The answer to this connection's own lag probe.
                s.events().ServerLag(duration);
                return;
            }
            notice = QStringLiteral("[") + who.nick + QStringLiteral(" PING reply] : ") + duration;
        } else {
            notice = QStringLiteral("[") + who.nick + QStringLiteral(" PING reply] : ") + value;
        }
        s.events().ServerNotice(notice);
        if (!alive)
            return;
        QString nick = who.nick.toString(), kind = QStringLiteral("PING");
        s.events().ServerCTCPReply(nick, kind, value);
        return;
    }
    QString notice = QStringLiteral("[") + who.nick + QLatin1Char(' ') + word + QStringLiteral(" reply] : ") + text;
    s.events().ServerNotice(notice);
    if (!alive)
        return;
    QString nick = who.nick.toString(), kind = word.toString(), value = text.toString();
    s.events().ServerCTCPReply(nick, kind, value);
}

// A notice to a channel or to the user.
void routeNotice(clsServer &s, ParsedLine &p, const Sender &who, QStringView target, QStringView message)
{
    QString &n = p.arg(PL::Nick, who.nick);
    QString &h = p.arg(PL::Host, who.address);
    QString &m = p.arg(PL::Text, message);
    if (isChannelTarget(s, target)) {
        QString &t = p.arg(PL::Channel, target);
        s.events().ChannelNotice(t, n, h, m);
    } else {
        s.events().UserNotice(n, h, m);
    }
}

// NOTICE AUTH lines that some servers run together: each piece is shown, and
// a line found inside a piece is parsed on its own first.
void noticeAuth(clsServer &s, ParsedLine &p, QStringView message)
{
    const QString line = p.text();
    const QStringList pieces = line.split(QStringLiteral("NOTICE AUTH :"));
    if (pieces.size() == 1) {
        SP::message(s, QStringLiteral("NOTICE"), p.source() + QLatin1Char(' ') + message);
        return;
    }
    QPointer<clsServer> alive(&s);
    for (qsizetype i = 1; i < pieces.size() && alive; ++i) {
        QString piece = pieces.at(i);
        const qsizetype colon = piece.indexOf(QLatin1Char(':'));
        if (colon >= 0) {
            SP::parseNested(s, p, piece.mid(colon));
            if (!alive)
                return;
            piece.truncate(colon);
        }
        SP::message(s, QStringLiteral("NOTICE"), piece);
    }
}

// With echo-message on, the own nick's messages are the server's echoes of
// ours: shown as our own lines, never taken as news (no highlight, no away
// reply, no script event, no CTCP answer to ourselves).
// A history's private lines belong to the conversation it plays back: one
// from anyone else is shown in the console and opens no window (a history of
// thousands of senders would open thousands).
bool strayHistoryLine(clsServer &s, ParsedLine &p, const Sender &who, QStringView target, QStringView text)
{
    if (!s.Batches().ReplayingHistory() || isChannelTarget(s, target) ||
        IrcEquals(who.nick, s.Batches().ReplayTarget(), s.Tables().caseMapping()))
        return false;
    QStringView shown = text;
    QString head = QLatin1Char('*') + who.nick + QStringLiteral("* ");
    if (text.startsWith(QChar(CtcpChar))) {
        const QStringView inner = ctcpInner(text);
        if (!inner.startsWith(u"ACTION "))
            return false; // a request: its own road shows it, and nothing answers it
        head += QStringLiteral("* ") + who.nick + QLatin1Char(' ');
        shown = inner.mid(7);
    }
    SP::message(s, p, QString(), head + shown);
    return true;
}

bool ownEcho(clsServer &s, const Sender &who, bool notice, QStringView target, QStringView text)
{
    // The nick first: most lines are someone else's.
    if (!SP::isOwnNick(s, who.nick) || !s.Caps().IsEnabled(u"echo-message"))
        return false;
    OwnEchoes::Kind kind;
    QStringView body;
    if (!OwnEchoes::Classify(notice, text, &kind, &body))
        // A CTCP to ourselves is the lag probe and its answer: it takes the
        // usual road. Any other is our own request or reply coming back.
        return !SP::isOwnNick(s, target);
    OwnEchoes &echoes = s.Echoes();
    // A replayed history's own lines are the past, not what waits now.
    if (!s.Batches().Replaying() && echoes.Echoed(kind, target, body))
        return true;
    // One nobody waits for is held to the bounds of anyone's messages.
    if (!dropped(s, who, notice))
        echoes.ShowUnknown(kind, target, body);
    return true;
}

} // namespace

bool ServerParser::refusedOwnLine(clsServer &s, ParsedLine &p)
{
    // "<code> <own nick> <target> :<reason>"; some name the sender's nick
    // before the channel ("492 <nick> <channel> :<reason>").
    OwnEchoes &echoes = s.Echoes();
    if (echoes.Refused(p.wordView(3), p.wordsFromNoColonView(4)))
        return true;
    return p.hasWord(5) && echoes.Refused(p.wordView(4), p.wordsFromNoColonView(5));
}

void ServerParser::privmsgLine(clsServer &s, ParsedLine &p)
{
    const QStringView target = p.wordView(2);
    Sender who;
    prepare(p, who);
    p.step = 30;
    const QStringView text = p.paramsView();
    if (ownEcho(s, who, false, target, text))
        return;
    if (dropped(s, who, false) || strayHistoryLine(s, p, who, target, text))
        return;
    p.step = 40;
    if (!who.nick.isEmpty() && s.Tables().isChannelType(who.nick[0])) {
        // A channel speaking (IRCX): a notice of the channel.
        QString &t = p.arg(PL::Channel, target);
        QString &n = p.arg(PL::Nick, QStringView());
        QString &h = p.arg(PL::Host, QStringView());
        QString &m = p.arg(PL::Text, text);
        s.events().ChannelNotice(t, n, h, m);
        return;
    }
    if (text.startsWith(QChar(CtcpChar))) {
        ctcpRequest(s, p, who, target, text);
        return;
    }
    QString &n = p.arg(PL::Nick, who.nick);
    QString &h = p.arg(PL::Host, who.address);
    QString &m = p.arg(PL::Text, text);
    if (isChannelTarget(s, target)) {
        QString &t = p.arg(PL::Channel, target);
        s.events().ChannelMessage(t, n, h, m);
    } else {
        s.events().UserPrivMessage(n, h, m);
    }
}

void ServerParser::noticeLine(clsServer &s, ParsedLine &p)
{
    QStringView message = p.paramsView();
    if (message.startsWith(QLatin1Char(':')))
        message = message.mid(1);
    const QStringView target = p.wordView(2);
    Sender who;
    prepare(p, who);
    p.step = 30;
    if (ownEcho(s, who, true, target, message))
        return;
    if (dropped(s, who, true))
        return;
    p.step = 40;
    const QStringView source = p.source();
    // Only a source without "!" can be the server itself: a user's notice is
    // never shown as a program line without its sender (a "DCC ..." or
    // "... ERROR ..." notice would pass for the server's own words).
    const bool fromServer = !source.contains(QLatin1Char('!'));
    const ServerTables &tables = s.Tables();
    if (target.startsWith(QLatin1Char('@')) ||
        (target.size() > 1 && tables.isStatusMessagePrefix(target[0]) && tables.isChannelType(target[1]))) {
        // To the members of a rank in a channel; the prefix stays on.
        QString &t = p.arg(PL::Channel, target);
        QString &n = p.arg(PL::Nick, who.nick);
        QString &h = p.arg(PL::Host, who.address);
        QString &m = p.arg(PL::Text, message);
        s.events().ChannelNotice(t, n, h, m);
        return;
    }
    if (fromServer && source.compare(s.ServerName(), Qt::CaseInsensitive) == 0) {
        QString &m = p.arg(PL::Text, message);
        s.events().ServerNotice(m);
        return;
    }
    if (message.startsWith(QChar(CtcpChar))) {
        ctcpReply(s, p, who, message);
        return;
    }
    p.step = 50;
    if (p.lastIndex() >= 4) {
        const qsizetype blank = message.indexOf(QLatin1Char(' '));
        if ((blank < 0 ? message : message.left(blank)) == u"DCC") {
            const QStringView kind = p.wordView(4);
            if (equalsNoCase(kind, u"SEND")) {
                SP::message(s, QString(), QStringLiteral("* DCC Send from ") + source);
                return;
            }
            if (equalsNoCase(kind, u"CHAT")) {
                SP::message(s, QString(), QStringLiteral("* DCC Chat Request from ") + source);
                return;
            }
            if (fromServer) {
                if (equalsNoCase(kind, u"FSERVE"))
                    SP::message(s, QString(), QStringLiteral("--> ") + message);
                else
                    SP::message(s, QString(), message.toString());
                return;
            }
        }
        routeNotice(s, p, who, target, message);
        return;
    }
    if (fromServer && message.contains(u"ERROR")) {
        SP::message(s, QStringLiteral("NOTICE"), QStringLiteral("** ") + p.paramsView());
        return;
    }
    if (!fromServer || target != u"AUTH") {
        routeNotice(s, p, who, target, message);
        return;
    }
    noticeAuth(s, p, message);
}
