// Where commands (JOIN, PART, MODE, ...), their error numerics and the
// PRIVMSG / NOTICE routing plug into the frame. Their branches are not built
// yet: these lines reach the handler as the raw line, the way any line that
// no branch takes does, so nothing the server sends is lost meanwhile.
#include "connection/clsServer.h"
#include "connection/clsServerParse.h"

void ServerParser::commandNumerics(Branch *table)
{
    Q_UNUSED(table)
}

void ServerParser::commandLine(clsServer &s, ParsedLine &p)
{
    message(s, p.source().toString(), p.text());
}

void ServerParser::messageLine(clsServer &s, ParsedLine &p)
{
    message(s, p.source().toString(), p.text());
}

bool ServerParser::CheckForError(clsServer &s, const QString &command, const QString &params)
{
    return false;
}
