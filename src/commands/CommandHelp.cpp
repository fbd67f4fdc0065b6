/*
 * Holds the help texts as a fixed table and finds a single entry by its command word. The lookup
 * brings the typed word into the table's spelling and then walks the rows from the top. Both
 * functions hand out references or pointers into the same static table, so callers neither copy
 * nor free anything.
 */
#include "commands/CommandHelp.h"

// The table is built on the first call and then lives until the program ends, so pointers to its
// entries stay valid. The entries point at string literals and own no memory.
const std::vector<CommandHelpEntry> &CommandHelpTable()
{
    // Words must be written in lower case with their "/", because the lookup adapts only the typed
    // word: a row spelled "/Join" would not be found. If two rows had the same word, the upper one
    // would win. A second name mentioned in a description is not searched, so "/quote" finds
    // nothing although the "/raw" row speaks of it.
    static const std::vector<CommandHelpEntry> table{
        {"/server", "/server address [port] [password]", "Connects to a server; -ssl before the address connects over TLS."},
        {"/join", "/join #channel", "Joins a channel (a key may follow the name)."},
        {"/part", "/part [#channel] [reason]", "Leaves the channel (the active one when none is named)."},
        {"/nick", "/nick newnick", "Changes your nickname."},
        {"/msg", "/msg nickname <Your Message>", "Sends a private message without opening a window."},
        {"/query", "/query nickname [message]", "Opens a private window with someone."},
        {"/me", "/me <Your Message>", "Sends an action to the active channel or query."},
        {"/describe", "/describe #channel <Your Message>", "Sends an action to another channel or person."},
        {"/notice", "/notice nickname <Your Message>", "Sends a notice."},
        {"/topic", "/topic #channel [new topic]", "Shows or sets a channel's topic."},
        {"/invite", "/invite nickname #channel", "Invites someone into a channel."},
        {"/kick", "/kick #channel nickname [reason]", "Removes someone from a channel (operators)."},
        {"/ban", "/ban #channel nickname|address", "Bans a nickname or an address from a channel (operators)."},
        {"/mode", "/mode target modes [parameters]", "Sets channel or user modes."},
        {"/whois", "/whois nickname [nickname]", "Asks the server who someone is."},
        {"/who", "/who #channel", "Lists the people in a channel with their addresses."},
        {"/list", "/list [filter]", "Opens the channel list of the server."},
        {"/away", "/away [reason]", "Marks you away; without a reason, back again."},
        {"/ignore", "/ignore nick!user@host", "Ignores messages from an address mask."},
        {"/ctcp", "/ctcp nickname CTCPACTION", "Sends a CTCP request such as PING or VERSION."},
        {"/ping", "/ping nickname", "Measures the time a CTCP PING to someone takes."},
        {"/dcc", "/dcc chat nickname | /dcc send nickname", "Starts a direct chat or sends a file (see the DCC page)."},
        {"/quit", "/quit [message]", "Leaves the server of the active window."},
        {"/quitall", "/quitall [message]", "Leaves every server."},
        {"/disconnect", "/disconnect", "Closes the connection to the server."},
        {"/reconnect", "/reconnect", "Connects again to the active window's server."},
        {"/raw", "/raw <line>", "Sends a line to the server as it is (also /quote)."},
        {"/clear", "/clear", "Empties the active window."},
        {"/close", "/close -cgms [nick]", "Closes chat, DCC get, query or DCC send windows."},
        {"/echo", "/echo [-a|s] <Your Message>", "Prints text into a window without sending it."},
        {"/log", "/log on [#channel] - /log off [#channel]", "Switches a channel's log file on or off."},
        {"/timer", "/timer (ID) (Repetitions) (Interval) (Command)", "Runs a command after a delay, once or repeatedly; /timer ID off stops it."},
        {"/load", "/load file", "Loads a script file (see the scripting page)."},
        {"/unload", "/unload file", "Unloads a script file."},
        {"/reloadalias", "/reloadalias", "Reads the alias file again."},
        {"/reloadident", "/reloadident", "Reads the identifier file again."},
        {"/browser", "/browser [address]", "Opens an address in the program's browser window."},
        {"/serveredit", "/serveredit [number]", "Opens the server editor for a favourite entry."},
        {"/scid", "/scid <ServerNumber> /command [parameters]", "Runs a command for another connection."},
        {"/userinfo", "/userinfo nickname", "Shows what is known about someone."},
        {"/help", "/help [command]", "Lists the commands, or shows one command's usage."},
    };
    return table;
}

// For example, " JOIN " becomes "join", then "/join", and matches that row.
const CommandHelpEntry *FindCommandHelp(const QString &word)
{
    // Only whitespace at the ends is removed. A word with parameters, such as "join #a", becomes
    // "/join #a" and matches no row, so callers pass the command word alone.
    QString wanted = word.trimmed().toLower();
    // Empty input turns into a lone "/", which no row has, and so ends in null like an unknown
    // word.
    if (!wanted.startsWith(QLatin1Char('/')))
        wanted.prepend(QLatin1Char('/'));
    // The comparison is for the whole word, so "/quit" does not also match "/quitall".
    // QLatin1String wraps the literal without copying it, which suits the plain ASCII words.
    for (const CommandHelpEntry &e : CommandHelpTable())
        if (wanted == QLatin1String(e.word))
            return &e;
    // Callers must expect null, since the word comes from outside and need not be in the table.
    return nullptr;
}
