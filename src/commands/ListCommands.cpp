// The lists of a connection's server entry and the favourite lists: /ignore,
// /buddylist (/notify), /addfave, /autojoin and /autoperform.
#include "commands/CommandGroups.h"
#include "commands/CommandHost.h"
#include "commands/CommandWindows.h"
#include "commands/Interpreter.h"
#include "connection/server/clsServer.h"
#include "connection/server/colServerList.h"
#include "core/ErrorLog.h"
#include "core/IniHelpers.h"
#include "core/OpenWindows.h"
#include "core/Program.h"
#include "core/Settings.h"
#include "servers/clsServerSetting.h"
#include "servers/colServerSetting.h"

namespace {

// The server entry of the command's connection.
// Held by the caller for the whole command: a line the command runs may drop
// the entry from FavoriteServers.
colServerSetting::Record entryOf(CommandCall &c)
{
    clsServer &server = c.server();
    const auto &favorites = program().FavoriteServers;
    // ListIndex counts from 1 and Item from 0, so index 3 reads item 2. A missing list or entry
    // becomes an error for trapped to report, and callers use the record without a test.
    const auto entry = favorites ? favorites->Item(qint16(server.ListIndex() - 1)) : nullptr;
    if (!entry)
        throw RuntimeError(91, QStringLiteral("Object variable or With block variable not set"));
    return entry;
}

// ---- /ignore -------------------------------------------------------------------

void listIgnores(CommandCall &c, const clsServerSetting &entry)
{
    // The Count methods of the entry give the last index, not the number of items: -1 is an empty
    // list and 4 means five items. New items therefore go to last + 1.
    const int last = entry.IgnoreListCount();
    if (last < 0) {
        c.Info(QStringLiteral("* Ignore List is empty"));
        return;
    }
    c.Info(QStringLiteral("* Nicknames/Hosts in Ignore List (") + QString::number(last + 1) +
           QStringLiteral(" total)"));
    for (int i = 0; i <= last; ++i) {
        const QString item = entry.IgnoreListItem(i);
        if (clsServerSetting::IsTimedIgnore(item))
            c.Info(QStringLiteral("- Flood Ignore - ") + clsServerSetting::IgnoreMask(item));
        else
            c.Info(QStringLiteral("- ") + item);
    }
    c.Info(QStringLiteral("* End of Ignore List"));
}

// Typing the same mask again switches its entry: "/ignore bob" first adds bob, the second time
// disables the entry, the third time enables it again. Only -r takes an entry out.
void ignore(CommandCall &c)
{
    const colServerSetting::Record held = entryOf(c);
    clsServerSetting &entry = *held;
    const QString &p = c.params;
    if (p.isEmpty()) {
        listIgnores(c, entry);
        return;
    }
    const QString upper = p.toUpper();
    if (upper == QLatin1String("ON") || upper == QLatin1String("OFF")) {
        const bool on = upper == QLatin1String("ON");
        entry.setEnableIgnore(on);
        c.Info(on ? QStringLiteral("* Ignore list enabled") : QStringLiteral("* Ignore list disabled"));
        return;
    }
    const QString head = p.left(2).toLower();
    if (head == QLatin1String("-t")) {
        if (!c.paramsHaveBlank())
            return;
        c.step = 2;
        bool ok = false;
        // "-t60 bob" gives 60 seconds for bob; "-t bob" has no number and ends in the type
        // mismatch.
        const int seconds = c.Word(0).mid(2).toInt(&ok);
        if (!ok)
            throw RuntimeError(13, QStringLiteral("Type mismatch"));
        // The connection keeps the expiry itself, so it holds through a
        // reconnect and needs no user timer.
        c.server().IgnoreFor(AfterBlank(p, 1), seconds);
        return;
    }
    enum class Mode { Plain, Remove, Silent } mode = Mode::Plain;
    QString mask = p;
    // Without a blank the whole parameter is the mask. With one it must start with -r or -s; "bob
    // eve" does nothing.
    if (c.paramsHaveBlank()) {
        if (head == QLatin1String("-r"))
            mode = Mode::Remove;
        else if (head == QLatin1String("-s"))
            mode = Mode::Silent;
        else
            return;
        mask = AfterBlank(p, 1);
    }
    c.step = 3;
    const int last = entry.IgnoreListCount();
    for (int i = 0; i <= last; ++i) {
        const QString item = entry.IgnoreListItem(i);
        // Compared without the mark of a timed item and without case, so a timed and a plain entry
        // for one mask count as the same. The first match settles the command.
        if (clsServerSetting::IgnoreMask(item).compare(mask, Qt::CaseInsensitive) != 0)
            continue;
        if (entry.IgnoreListEnabled(i)) {
            if (mode == Mode::Remove) {
                entry.RemoveFromIgnore(item);
                c.Error(QStringLiteral("* Removed ") + mask + QStringLiteral(" from Ignore list"));
            } else {
                entry.setIgnoreListEnabled(i, false);
                c.Error(QStringLiteral("* Disabled ") + mask + QStringLiteral(" in Ignore list"));
            }
        } else if (mode != Mode::Remove) {
            // An entry the user switched off stays off when a removal
            // (typed or from an expiring ignore) asks for it.
            entry.setIgnoreListEnabled(i, true);
            c.Error(QStringLiteral("* Re-enabled ") + mask + QStringLiteral(" in Ignore list"));
        }
        // Leaves the loop at once, as last may be out of date after a removal.
        return;
    }
    // Nothing to remove; going on would add the mask instead.
    if (mode == Mode::Remove)
        return;
    // A silent entry is stored as a timed item, which is why the list shows it as a flood ignore.
    entry.setIgnoreListItem(last + 1, mode == Mode::Silent ? clsServerSetting::TimedIgnoreItem(mask) : mask);
    entry.setIgnoreListEnabled(last + 1, true);
    // An added entry switches the list on, even after "/ignore off".
    entry.setEnableIgnore(true);
    if (mode == Mode::Plain)
        c.Error(QStringLiteral("* Added ") + mask + QStringLiteral(" to Ignore list"));
}

// ---- /buddylist and /notify --------------------------------------------------------

// Writes a key of the entry's section in servers.ini; /server entries are
// never saved.
void writeEntryKey(const clsServer &server, const QString &key, const QString &value)
{
    if (server.ListIndex() >= 1000)
        return;
    WriteINI(program().ServersIniPath, QString::number(server.ListIndex()), key, value);
}

QString readEntryKey(const clsServer &server, const QString &key)
{
    // Empty for a /server entry just as for a missing key, so a caller that builds on the old
    // value has to test the index itself.
    if (server.ListIndex() >= 1000)
        return QString();
    return ReadINI(program().ServersIniPath, QString::number(server.ListIndex()), key, QString());
}

// The stored "BuddyList" value with the nick's entry switched on or off.
QString markBuddy(const QString &stored, const QString &nick, bool enabled)
{
    // Only the matching piece is rebuilt, with the spelling already stored; the others go back as
    // they were read. With plain names, switching off bob in "al,bob" gives "al,;bob".
    QStringList pieces = SplitINIListRaw(stored);
    for (QString &piece : pieces) {
        const bool disabled = IsDisabledINIItem(piece);
        const QString name = UnescapeINIListItem(disabled ? piece.mid(1) : piece);
        if (name.compare(nick, Qt::CaseInsensitive) != 0)
            continue;
        piece = enabled ? EscapeINIListItem(name, true) : u';' + EscapeINIListItem(name);
        break;
    }
    return JoinINIListRaw(pieces);
}

// Works by switching, as ignore does: a known nick is turned on or off and an unknown one is
// added. There is no removal here. A change is made in the entry, then for saved servers in
// servers.ini, then passed to SyncBuddyMonitor.
void buddyList(CommandCall &c)
{
    const colServerSetting::Record held = entryOf(c);
    clsServerSetting &entry = *held;
    clsServer &server = c.server();
    const QString &p = c.params;
    if (p.isEmpty()) {
        const int last = entry.BuddyListCount();
        if (last < 0) {
            c.Info(QStringLiteral("* Buddy List is empty"));
            return;
        }
        c.Info(QStringLiteral("* Nicknames in Buddy List"));
        for (int i = 0; i <= last; ++i)
            c.Info(QStringLiteral("- ") + entry.BuddyListNick(i));
        c.Info(QStringLiteral("* End of Buddy List"));
        return;
    }
    const QString upper = p.toUpper();
    if (upper == QLatin1String("ON") || upper == QLatin1String("OFF")) {
        const bool on = upper == QLatin1String("ON");
        entry.setEnableBuddyList(on);
        c.Info(on ? QStringLiteral("* Buddy list enabled") : QStringLiteral("* Buddy list disabled"));
        writeEntryKey(server, QStringLiteral("BuddyListEnable"), on ? QStringLiteral("1") : QStringLiteral("0"));
        SyncBuddyMonitor(server);
        return;
    }
    c.step = 2;
    const int last = entry.BuddyListCount();
    int found = -1;
    for (int i = 0; i <= last && found < 0; ++i) {
        if (entry.BuddyListNick(i).compare(p, Qt::CaseInsensitive) == 0)
            found = i;
    }
    const QString key = QStringLiteral("BuddyList");
    if (found >= 0) {
        const bool enable = !entry.BuddyListEnabled(found);
        entry.setBuddyListEnabled(found, enable);
        c.Error((enable ? QStringLiteral("* Re-enabled ") : QStringLiteral("* Disabled ")) + p +
                QStringLiteral(" in Buddy list"));
        if (server.ListIndex() < 1000)
            writeEntryKey(server, key, markBuddy(readEntryKey(server, key), p, enable));
    } else {
        entry.setBuddyListEnabled(last + 1, true);
        entry.setBuddyListNick(last + 1, p);
        c.Error(QStringLiteral("* Added ") + p + QStringLiteral(" to Buddy list"));
        entry.setEnableBuddyList(true);
        const QString escaped = EscapeINIListItem(p, true);
        // last was read before the nick was added, so below 0 means this is the first one, and the
        // key is written afresh whatever the file held.
        if (last < 0) {
            writeEntryKey(server, key, escaped);
            writeEntryKey(server, QStringLiteral("BuddyListEnable"), QStringLiteral("1"));
        } else {
            writeEntryKey(server, QStringLiteral("BuddyListEnable"), QStringLiteral("1"));
            // Adds to the list as the file has it, not as the entry has it, so pieces switched off
            // there keep their mark; "al" becomes "al,bob". An empty value takes no comma.
            const QString old = readEntryKey(server, key);
            if (server.ListIndex() < 1000)
                writeEntryKey(server, key, old.isEmpty() ? escaped : old + u',' + escaped);
        }
    }
    // A server that watches the buddies hears of the change now, not at the
    // next poll.
    SyncBuddyMonitor(server);
    if (c.host().BuddyListShown())
        c.host().RefreshBuddyList();
}

// ---- /addfave --------------------------------------------------------------------------

// Adds a favourite channel under the first free "cN" key; "Number" is only a
// hint another window may have dropped, so it is never trusted.
void addFavoriteChannel(const QString &channel)
{
    const QString &ini = program().MainIniPath;
    const QString section = QStringLiteral("Channels");
    int n = 1;
    // Stops at the first key that is missing or empty, so gaps are filled: with c1 and c3 taken
    // the channel goes to c2.
    while (!ReadINI(ini, section, u'c' + QString::number(n)).isEmpty())
        ++n;
    WriteINI(ini, section, u'c' + QString::number(n), channel);
    WriteINI(ini, section, QStringLiteral("Number"), QString::number(n));
}

void addFave(CommandCall &c)
{
    const QString &p = c.params;
    if (!p.isEmpty()) {
        // /addfave runs without the gate, so there may be no connection here, and then no name
        // counts as a channel.
        clsServer *server = c.connection();
        if (server && server->IsValidChannel(p)) {
            addFavoriteChannel(p);
            c.Info(QStringLiteral("* Add ") + p + QStringLiteral(" to Favorite Channels List"));
            return;
        }
        // A channel name that could not be checked or was not valid must not be taken for a
        // server.
        if (p.startsWith(u'#'))
            return;
        NewServerFill fill;
        // "host:6667" fills in the name host and the port 6667; without a colon the port keeps its
        // default. Parts after the second are ignored.
        const QStringList parts = p.split(u':');
        fill.serverName = parts.at(0);
        fill.caption = QStringLiteral("Server Editor - New Server (") + fill.serverName + u')';
        fill.nickName = DefaultNick();
        if (parts.size() > 1)
            fill.port = parts.at(1);
        c.host().NewServerEditor(fill, c.key);
        return;
    }
    ChildWindow *active = AsChildWindow(program().ActiveWindow.data());
    if (!active)
        return;
    if (active->Kind() == WindowKind::Console) {
        clsServer &server = c.server();
        // Only a /server entry, numbered from 1000, needs saving this way; the others are in the
        // favourites already.
        if (server.ListIndex() < 1000)
            return;
        NewServerFill fill;
        fill.caption = QStringLiteral("Server Editor - New Server (") + server.ServerSetting(0) + u')';
        fill.nickName = server.ServerSetting(9);
        fill.serverName = server.ServerSetting(0);
        fill.port = server.ServerSetting(4);
        fill.copyFrom = server.ListIndex();
        c.host().NewServerEditor(fill, c.key);
    } else if (active->Kind() == WindowKind::Channel) {
        addFavoriteChannel(c.windows().ChannelName(active));
    }
}

// ---- /autojoin and /autoperform --------------------------------------------------------

void autoJoin(CommandCall &c)
{
    const colServerSetting::Record held = entryOf(c);
    clsServerSetting &entry = *held;
    clsServer &server = c.server();
    const int last = entry.AutoJoinListCount();
    for (int i = 0; i <= last; ++i) {
        if (!entry.AutoJoinListEnabled(i))
            continue;
        const QString item = entry.AutoJoinListItem(i);
        // An item is a channel with an optional key, cut at the first colon: "#a:b:c" joins #a
        // with the key "b:c".
        const qsizetype colon = item.indexOf(u':');
        QString channel = colon < 0 ? item : item.left(colon);
        server.JoinChannel(channel, colon < 0 ? QString() : item.mid(colon + 1));
    }
}

void autoPerform(CommandCall &c)
{
    const colServerSetting::Record held = entryOf(c);
    clsServerSetting &entry = *held;
    // The end is fixed before the first line runs, so items that a line adds at the end are not
    // run this time.
    const int last = entry.AutoPerformListCount();
    for (int i = 0; i <= last; ++i) {
        const QString line = entry.AutoPerformListItem(i);
        // A leading ";" marks a line switched off. The rest run with the origin AutoPerform, not
        // that of the command that started them.
        if (!line.startsWith(u';'))
            c.Run(line, c.key, CommandOrigin::AutoPerform);
    }
}

} // namespace

void AddListCommands(CommandTable &table)
{
    // These four go through ParseCommandSecond, which traps errors under its own name. /addfave
    // alone among the words here is free of the connection gate, so its function has to allow for
    // having no server.
    table.AddSecond(QStringLiteral("/ignore"), ignore);
    table.AddSecond(QStringLiteral("/buddylist"), buddyList);
    table.AddSecond(QStringLiteral("/notify"), buddyList);
    table.AddSecond(QStringLiteral("/addfave"), addFave);
    table.Add(QStringLiteral("/autojoin"), autoJoin);
    table.Add(QStringLiteral("/autoperform"), autoPerform);
}
