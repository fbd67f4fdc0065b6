// The IRCX extension commands: each sends one line, the command word
// upper-cased.
#include "commands/CommandGroups.h"
#include "commands/Interpreter.h"

namespace {

// /ircx and /isircx: the word alone, whatever follows it.
void wordAlone(CommandCall &c)
{
    c.Send(c.word.mid(1).toUpper());
}

void listx(CommandCall &c)
{
    c.Send(c.params.isEmpty() ? QStringLiteral("LISTX") : QStringLiteral("LISTX ") + c.params);
}

// The others need parameters; without them nothing is sent.
void withParameters(CommandCall &c)
{
    if (c.params.isEmpty())
        return;
    c.Send(c.word.mid(1).toUpper() + u' ' + c.params);
}

} // namespace

void AddIrcxCommands(CommandTable &table)
{
    table.Add(QStringLiteral("/ircx"), wordAlone);
    table.Add(QStringLiteral("/isircx"), wordAlone);
    table.Add(QStringLiteral("/listx"), listx);
    for (const char *w : {"/access", "/auth", "/clone", "/create", "/event", "/prop", "/redirect"})
        table.Add(QString::fromLatin1(w), withParameters);
}
