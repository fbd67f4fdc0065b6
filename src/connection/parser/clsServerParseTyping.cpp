// TAGMSG (message-tags): a message with tags and no text. Only its typing
// notices are used, and only once the capability is negotiated; an ignored
// sender's are dropped like its messages. None of it is printed: a server
// that floods TAGMSG costs a tag look-up per line and nothing more.
#include "connection/negotiation/CapNegotiation.h"
#include "connection/server/ParserWindows.h"
#include "connection/server/clsServer.h"
#include "connection/parser/clsServerParse.h"

// "@+typing=active :nick!user@host TAGMSG <target>"
void ServerParser::tagmsgLine(clsServer &s, ParsedLine &p)
{
    if (!s.LineTags().present || !p.hasWord(2) || !s.Caps().IsEnabled(u"message-tags"))
        return;
    bool found = false;
    const QString value = s.LineTags().value(QLatin1StringView("+typing"), &found);
    const std::optional<TypingState> state = found ? TypingStateOf(value) : std::nullopt;
    if (!state)
        return;
    const QStringView nick = p.sourceNickView();
    QStringView target = p.wordView(2);
    if (target.startsWith(u':'))
        target = target.mid(1);
    if (nick.isEmpty() || target.isEmpty() || isOwnNick(s, nick))
        return;
    const QStringView address = p.sourceAddressView();
    const qsizetype at = FindChar(address, u'@');
    const QStringView user = at < 0 ? QStringView() : address.left(at);
    const QStringView host = at < 0 ? address : address.mid(at + 1);
    if (s.CheckIgnoreList(nick, user, host))
        return;
    windows(s).Typing(s, target.toString(), nick.toString(), *state);
}
