// Lines of the negotiated capabilities: CAP and AUTHENTICATE (with or without
// a source), the SASL numerics 900 to 908, ACCOUNT and CHGHOST.
#include "connection/negotiation/CapNegotiation.h"
#include "connection/protocol/ParseSupport.h"
#include "connection/server/ParserWindows.h"
#include "connection/server/clsServer.h"
#include "connection/parser/clsServerParse.h"
#include "core/TextHelpers.h"

using ConnectionParse::is;

namespace {

using SP = ServerParser;

QStringView capNoColon(QStringView v)
{
    return v.startsWith(QLatin1Char(':')) ? v.mid(1) : v;
}

// The trailing parameter: from the first word at or after `from` that
// begins with ":" (without it), else the last word.
QStringView capTrailingFrom(const ParsedLine &p, int from)
{
    const int last = p.lastIndex();
    for (int i = from; i <= last; ++i)
        if (p.wordView(i).startsWith(QLatin1Char(':')))
            return p.wordsFromNoColonView(i);
    return last >= from ? p.wordView(last) : QStringView();
}

// "CAP <target> <sub> [*] :<list>", the command at word `base`.
void capLineAt(clsServer &s, ParsedLine &p, int base)
{
    // "CAP *" and the like name nothing to do.
    if (!p.hasWord(base + 2))
        return;
    const QStringView sub = p.wordView(base + 2);
    bool more = false;
    QStringView list;
    if (p.hasWord(base + 4) && p.wordView(base + 3) == u"*") {
        more = true;
        list = p.wordsFromNoColonView(base + 4);
    } else if (p.hasWord(base + 3)) {
        list = p.wordsFromNoColonView(base + 3);
    }
    s.Caps().OnCap(sub, list, more);
}

void capAuthenticateAt(clsServer &s, ParsedLine &p, int base)
{
    if (!p.hasWord(base + 1))
        return;
    s.Caps().OnAuthenticate(capNoColon(p.wordView(base + 1)));
}

void capSaslNumeric(clsServer &s, ParsedLine &p)
{
    const int code = p.command().toInt();
    QStringList words;
    const int last = p.lastIndex();
    for (int i = 3; i <= last && !p.wordView(i).startsWith(QLatin1Char(':')); ++i)
        words << p.word(i);
    const QStringView text = capTrailingFrom(p, 3);
    if (s.Caps().OnSaslNumeric(code, words, text))
        return;
    // Said as the server wrote it, without the addresses before it.
    SP::message(s, p, p.command(), text);
}

} // namespace

void ServerParser::capabilityNumerics(Branch *t)
{
    for (int n = 900; n <= 908; ++n)
        t[n] = &capSaslNumeric;
}

void ServerParser::capLine(clsServer &s, ParsedLine &p)
{
    capLineAt(s, p, 1);
}

void ServerParser::authenticateLine(clsServer &s, ParsedLine &p)
{
    capAuthenticateAt(s, p, 1);
}

bool ServerParser::sourcelessCapLine(clsServer &s, ParsedLine &p)
{
    const QStringView w0 = p.wordView(0);
    if (is(w0, "CAP")) {
        capLineAt(s, p, 0);
        return true;
    }
    if (is(w0, "AUTHENTICATE")) {
        capAuthenticateAt(s, p, 0);
        return true;
    }
    return false;
}

void ServerParser::accountLine(clsServer &s, ParsedLine &p)
{
    if (!p.hasWord(2))
        return;
    const QStringView account = capNoColon(p.wordView(2));
    windows(s).MemberAccount(s, p.sourceNick(), account == u"*" ? QString() : CutMemberText(account));
}

void ServerParser::accountTag(clsServer &s, ParsedLine &p)
{
    if (!s.Caps().AccountTag() || !p.raw().startsWith(u':'))
        return;
    // Only a user's own lines speak for its account (a server's never).
    const QStringView nick = p.sourceNickView();
    if (nick.size() == p.source().size())
        return;
    // Every line of the user repeats it: the records hear it only when it
    // is news for that nick. A JOIN makes a record that has not heard it
    // yet, so the nick's next line tells it again.
    const size_t nickKey = qHash(nick);
    if (p.command() == u"JOIN") {
        s.ForgetTaggedAccount(nickKey);
        return;
    }
    const QByteArrayView raw = s.LineTags().account;
    const size_t accountKey = qHash(raw);
    if (s.TaggedAccountTold(nickKey, accountKey))
        return;
    const QString account = CutMemberText(UnescapeTagValue(raw.data(), raw.size()));
    // An empty value names no account; "*" is account-notify's "none".
    if (account.isEmpty() || account == u"*")
        return;
    s.NoteTaggedAccount(nickKey, accountKey);
    windows(s).MemberAccount(s, nick.toString(), account);
}

void ServerParser::chghostLine(clsServer &s, ParsedLine &p)
{
    if (!p.hasWord(3))
        return;
    const QString ident = CutMemberText(capNoColon(p.wordView(2)));
    const QString host = CutMemberText(capNoColon(p.wordView(3)));
    if (ident.isEmpty() || host.isEmpty())
        return;
    windows(s).MemberHost(s, p.sourceNick(), ident, host);
}
