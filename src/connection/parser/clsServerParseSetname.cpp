// SETNAME (the setname capability): a user's new real name, for the member
// records and the user information window; the own one for the connection.
#include "connection/server/ParserWindows.h"
#include "connection/server/clsServer.h"
#include "connection/parser/clsServerParse.h"
#include "core/TextHelpers.h"

#include <QPointer>

// ":nick!user@host SETNAME :new real name"
void ServerParser::setnameLine(clsServer &s, ParsedLine &p)
{
    // Cut where it enters, as every other member text from the server.
    const QString realName = CutMemberText(p.wordsFromNoColonView(2));
    const QString nick = p.sourceNick();
    QPointer<clsServer> alive(&s);
    if (isOwnNick(s, nick)) {
        s.setServerSetting(8, realName);
        message(s, QStringLiteral("SETNAME"), QStringLiteral("* Your real name is now ") + realName);
        if (!alive)
            return;
    }
    windows(s).MemberRealName(s, nick, realName);
}
