// SETNAME (the setname capability): a user's new real name, for the member
// records and the user information window; the own one for the connection.
#include "connection/ParserWindows.h"
#include "connection/clsServer.h"
#include "connection/clsServerParse.h"

#include <QPointer>

namespace {
// As long as a real name any server keeps, with room to spare; a longer
// text is the server's error and is cut here, where it enters.
constexpr qsizetype SetnameMaxChars = 256;
} // namespace

// ":nick!user@host SETNAME :new real name"
void ServerParser::setnameLine(clsServer &s, ParsedLine &p)
{
    QStringView name = p.wordsFromNoColonView(2);
    if (name.size() > SetnameMaxChars)
        name = name.left(SetnameMaxChars);
    const QString nick = p.sourceNick();
    const QString realName = name.toString();
    QPointer<clsServer> alive(&s);
    if (isOwnNick(s, nick)) {
        s.setServerSetting(8, realName);
        message(s, QStringLiteral("SETNAME"), QStringLiteral("* Your real name is now ") + realName);
        if (!alive)
            return;
    }
    windows(s).MemberRealName(s, nick, realName);
}
