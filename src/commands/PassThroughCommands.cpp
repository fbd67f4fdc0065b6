// Server commands that pass through as they are typed (/setname in the
// setname capability's form where it is negotiated), and /raw and /quote.
#include "commands/CommandGroups.h"
#include "commands/CommandSecrets.h"
#include "commands/Interpreter.h"
#include "connection/negotiation/CapNegotiation.h"
#include "connection/server/clsServer.h"

namespace {

// The command word without its "/", upper-cased: the server command.
QString passThroughWord(const CommandCall &c)
{
    return c.word.mid(1).toUpper();
}

void wordOnly(CommandCall &c)
{
    c.Send(passThroughWord(c));
}

// Sent only when the line holds a blank; a trailing blank sends the word and
// one blank.
void wordAndParameters(CommandCall &c)
{
    if (!c.line.contains(u' '))
        return;
    c.Send(passThroughWord(c) + u' ' + c.params);
}

// With the setname capability the text goes as one trailing parameter, so
// its blanks survive; without it, as the other words (servers that know
// SETNAME without the capability take it so).
void setName(CommandCall &c)
{
    const clsServer *server = c.connection();
    if (server && server->Caps().IsEnabled(u"setname") && !c.params.trimmed().isEmpty()) {
        c.Send(QStringLiteral("SETNAME :") + c.params);
        return;
    }
    wordAndParameters(c);
}

// Sent only with at least two words.
void twoOrMoreParameters(CommandCall &c)
{
    if (!c.paramsHaveBlank())
        return;
    c.Send(passThroughWord(c) + u' ' + c.params);
}

void raw(CommandCall &c)
{
    if (c.params.isEmpty()) {
        c.Error(QStringLiteral("* No parameter specified"));
        return;
    }
    // Shown only for a line that went out: an echo of a line the connection
    // refused (or that had no connection) would report it as sent.
    if (c.Sent(c.params) && c.word == QLatin1String("/raw"))
        c.Info(QStringLiteral("* RAW -> ") + MaskSecretsInLine(c.params));
}

} // namespace

void AddPassThroughCommands(CommandTable &table)
{
    for (const char *w : {"/lusers", "/rehash", "/links", "/rules", "/watch", "/credits", "/dalinfo", "/license",
                          "/botmotd", "/restart", "/die", "/lag", "/opermotd", "/map"})
        table.Add(QString::fromLatin1(w), wordOnly);
    for (const char *w :
         {"/stats",   "/trace",   "/admin",    "/info",    "/helpop",   "/whowas",   "/users",  "/addline",
          "/userhost", "/oper",   "/akill",    "/kline",   "/unkline",  "/gline",    "/ungline", "/names",
          "/ison",    "/knock",   "/vhost",   "/identify", "/wallops",  "/globops", "/chatops",
          "/locops",  "/adchat",  "/nachat",   "/techat",  "/zline",    "/gzline",   "/unzline", "/tkline",
          "/tzline",  "/rakill",  "/sethost",  "/setident", "/chghost", "/chgident", "/chgname", "/squit",
          "/sajoin",  "/sapart",  "/samode",   "/rping",   "/addmotd",  "/addomotd", "/sdesc",   "/mkpasswd",
          "/svsnick", "/svsmode", "/svskill",  "/svsnoop", "/svsjoin",  "/svspart",  "/svso",    "/swhois",
          "/sqline",  "/unsqline", "/silence"})
        table.Add(QString::fromLatin1(w), wordAndParameters);
    for (const char *w : {"/connect", "/dccallow"})
        table.Add(QString::fromLatin1(w), twoOrMoreParameters);
    table.Add(QStringLiteral("/setname"), setName);
    table.Add(QStringLiteral("/raw"), raw);
    table.Add(QStringLiteral("/quote"), raw);
}
