// The windows a connection's received lines are shown in, or none.
#include "connection/server/ParserWindows.h"
#include "connection/server/clsServer.h"

ParserWindows &ParserWindows::Of(clsServer &s)
{
    static NoParserWindows none;
    ParserWindows *w = s.parserWindows();
    return w ? *w : none;
}
