// The default data files as the program reads them: each through its own
// reader (popup files, alias store, server list, snippet menus), every
// command they run known to the interpreter, and put in place without
// touching what the user already has.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <gtest/gtest.h>

#include "commands/CommandGroups.h"
#include "commands/Interpreter.h"
#include "connection/stores/ServerListFile.h"
#include "core/Program.h"
#include "core/ServerAddress.h"
#include "editors/EditorFiles.h"
#include "menus/PopupFile.h"
#include "platform/vbscript/ScriptControl.h"
#include "resources/DefaultFiles.h"
#include "scripting/AliasStore.h"
#include "setup/SetupFiles.h"
#include "support/TempProgramFolder.h"

namespace {

// The command word as the interpreter takes it from a popup or alias line.
QString commandWord(const QString &command)
{
    // Popup files may leave out the slash and aliases carry it, so both are brought to one form:
    // "whois $nick" and "//Whois $nick" both end as "/whois".
    QString line = command.trimmed();
    // "//" runs the line after expanding it.
    if (line.startsWith(QLatin1String("//")))
        line.remove(0, 1);
    if (!line.startsWith(u'/'))
        line.prepend(u'/');
    // Only the text before the first space counts, in lower case because the look-ups in known()
    // use lower-case names.
    return line.section(u' ', 0, 0).toLower();
}

const CommandTable &builtIns()
{
    // Built on the first call and shared by the tests of this process, so the returned reference
    // and the entries found through it stay valid between calls.
    static const CommandTable table = [] {
        CommandTable t;
        for (auto add : {AddPassThroughCommands, AddJoinPartCommands, AddChannelCommands, AddMessageCommands,
                         AddBroadcastCommands, AddCtcpCommands, AddConnectionCommands, AddAwayCommands,
                         AddAddressCommands, AddIrcxCommands, AddWindowCommands, AddOutputCommands,
                         AddScriptCommands, AddListCommands, AddOptionCommands, AddTimerCommands, AddDccCommands})
            add(t);
        return t;
    }();
    return table;
}

// Gives each test a program folder of its own with the default files installed and their aliases
// loaded. A failed ASSERT in SetUp() keeps the test body from running.
class DefaultFilesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Program &p = program();
        p.ProgramFolder = folder.path();
        p.AliasesIniPath = folder.file(QStringLiteral("aliases.ini"));
        // The returned list is empty when nothing went wrong. The files must be in place before
        // the alias file among them is loaded.
        ASSERT_TRUE(DefaultFiles::InstallMissing(folder.path()).isEmpty());
        AliasFiles().LoadAliases(p.AliasesIniPath);
        for (const AliasEntry &a : p.AliasTable)
            aliases.insert(a.Name.toLower());
    }
    // Built in, or one of the shipped aliases.
    bool known(const QString &command) const
    {
        // A test that loads another alias file must refill the set as well, since this looks at
        // the set and not at the program's table.
        const QString word = commandWord(command);
        return builtIns().Find(word) || aliases.contains(word);
    }

    TempProgramFolder folder;
    // Lower-case names with their slash, the form commandWord() returns.
    QSet<QString> aliases;
};

} // namespace

TEST_F(DefaultFilesTest, PopupFilesGiveMenusWhoseItemsRunKnownCommands)
{
    // An item's number is its place in the list counted from 1, and parent holds such a number for
    // an item inside a submenu.
    struct Item {
        QString caption, command;
        qint32 parent;
    };
    // The offered texts are compared with the whole command as the popup file gives it, so
    // spacing, letter case and a leading slash must match exactly.
    struct Case {
        const char *file;
        bool isop;
        QStringList offered; // commands an IRC user looks for there
    };
    const Case cases[] = {
        {"pop-nicklist.ini", true,
         {"whois $nick", "query $nick", "mode # +o $nick", "mode # -o $nick", "mode # +v $nick", "mode # -v $nick",
          "kick # $nick", "ban # $nick", "ctcp $nick VERSION", "dcc send $nick", "dcc chat $nick",
          "ignore $nick!*@*"}},
        {"pop-channel.ini", true, {"chaninfo #", "part #", "mode # +m"}},
        {"pop-query.ini", false, {"whois $nick", "ctcp $nick PING", "dcc chat $nick"}},
        {"pop-console.ini", false, {"motd", "away"}},
        {"command-menu.ini", false, {"list"}},
        {"help-commands.ini", false, {"/join", "/msg", "/whois", "/op", "/kick", "/dcc send"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        QFile file(folder.file(QLatin1String(c.file)));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QStringList lines = PopupFileText(file.readAll());
        QList<Item> items;
        PopupFillOptions options;
        options.isopLines = c.isop;
        options.isOperator = [] { return true; };
        // The size after the append is the new item's number: the first item gets 1, the second 2.
        // FillPopupItems() hands these numbers back as the parent of the items nested below.
        ASSERT_NO_THROW(FillPopupItems(lines, options, [&](const QString &caption, qint32 parent, const QString &command) {
            items.append({caption, command, parent});
            return qint32(items.size());
        }));
        // Gathered after the fill is complete, because an item shows itself to be a submenu only
        // when a later one names it as parent.
        QSet<qint32> parents;
        for (const Item &item : items)
            parents.insert(item.parent);
        QStringList commands;
        for (qsizetype i = 0; i < items.size(); ++i) {
            const Item &item = items[i];
            SCOPED_TRACE(item.caption.toStdString());
            if (item.caption.startsWith(u'-')) {
                EXPECT_TRUE(item.command.isEmpty()); // separators and headers run nothing
                continue;
            }
            // Index 0 holds item number 1, hence the added one. A submenu only opens its children,
            // so it is not asked for a command.
            if (parents.contains(qint32(i + 1)))
                continue; // a submenu
            // An item that is neither separator nor submenu has to run something; an empty command
            // here would be a dead menu entry.
            ASSERT_FALSE(item.command.isEmpty());
            EXPECT_TRUE(known(item.command)) << item.command.toStdString();
            commands << item.command;
        }
        for (const QString &wanted : c.offered)
            EXPECT_TRUE(commands.contains(wanted)) << wanted.toStdString();
    }
}

TEST_F(DefaultFilesTest, AliasesAreWholeEntriesThatNoBuiltInHides)
{
    const QList<AliasEntry> &table = program().AliasTable;
    // Kept apart from the fixture's set, which already holds every name and so could not show a
    // duplicate. Lower case makes "/Op" and "/op" the same name.
    QSet<QString> names;
    for (const AliasEntry &a : table) {
        SCOPED_TRACE(a.Name.toStdString());
        ASSERT_TRUE(a.Name.startsWith(u'/')); // no stray line became a nameless entry
        EXPECT_FALSE(names.contains(a.Name.toLower())) << "listed twice";
        names.insert(a.Name.toLower());
        // A built-in command runs before any alias of its name.
        EXPECT_EQ(builtIns().Find(a.Name.toLower()), nullptr);
        for (const QString &line : a.Lines)
            EXPECT_TRUE(known(line)) << line.toStdString();
    }
    for (const char *everyday : {"/op", "/deop", "/voice", "/devoice", "/k", "/b", "/kb", "/unban", "/j", "/w", "/q",
                                 "/ig", "/unig", "/chat", "/send", "/ns", "/cs"})
        EXPECT_TRUE(names.contains(QLatin1String(everyday))) << everyday;
    const auto kickBan = std::find_if(table.begin(), table.end(), [](const AliasEntry &a) { return a.Name == "/kb"; });
    // Checked before the iterator is used, since the end iterator points at no entry.
    ASSERT_NE(kickBan, table.end());
    // The ban takes the first parameter and the kick takes everything from the first on: "/kb bob
    // go away" becomes "/ban # bob", then "/kick # bob go away".
    EXPECT_EQ(kickBan->Lines, (QStringList{"/ban # $1", "/kick # $1-"}));
}

TEST_F(DefaultFilesTest, ANewProfilesPopupsAndAliasesRunKnownCommands)
{
    // The profile's popups may run its own aliases, not the program's.
    Program &p = program();
    // The path is changed before the load because loading the file AliasesIniPath names replaces
    // the table, while another file adds to it. Otherwise the program's aliases would stay in and
    // spoil the count of 15.
    p.AliasesIniPath = folder.file(QStringLiteral("Profiles/new_aliases.ini"));
    folder.write(QStringLiteral("Profiles/new_aliases.ini"), DefaultFiles::Content(QStringLiteral("profile/aliases.ini")));
    AliasFiles().LoadAliases(p.AliasesIniPath);
    // SetUp() put the program's aliases here; left in, they would let a profile popup pass that
    // calls an alias the profile lacks.
    aliases.clear();
    for (const AliasEntry &a : p.AliasTable) {
        SCOPED_TRACE(a.Name.toStdString());
        // The set grows as the loop runs, so a line checked below may call a built-in, its own
        // alias or one listed earlier. An alias that calls a later one would fail here.
        aliases.insert(a.Name.toLower());
        EXPECT_EQ(builtIns().Find(a.Name.toLower()), nullptr);
        for (const QString &line : a.Lines)
            EXPECT_TRUE(known(line)) << line.toStdString();
    }
    // The set holds distinct names, so a name listed twice would count once. Adding or removing a
    // default profile alias means changing this number.
    EXPECT_EQ(aliases.size(), 15);
    for (const char *name : {"profile/pop-console.ini", "profile/pop-channel.ini", "profile/pop-nicklist.ini"}) {
        SCOPED_TRACE(name);
        QStringList commands;
        // Numbers the items from 1 for the callback's result, as the fill needs a number for items
        // without a command too.
        qint32 items = 0;
        ASSERT_TRUE(FillPopupItems(PopupFileText(DefaultFiles::Content(QLatin1String(name))), PopupFillOptions(),
                                   [&](const QString &, qint32, const QString &command) {
                                       if (!command.isEmpty())
                                           commands << command;
                                       return ++items;
                                   }));
        // Without this an empty menu would pass, as the loop below would have nothing to check.
        ASSERT_FALSE(commands.isEmpty());
        for (const QString &command : commands)
            EXPECT_TRUE(known(command)) << command.toStdString();
    }
}

TEST_F(DefaultFilesTest, TheServerListHoldsTheWizardsNetworksWithTheirTlsPorts)
{
    const QList<NetworkServer> servers = ReadServerList(folder.file(QStringLiteral("ServerList.ini")));
    QStringList addresses, networks;
    for (const NetworkServer &s : servers) {
        addresses << s.address;
        networks << s.network;
        // The wizard's TLS servers are "+port" rows here.
        EXPECT_EQ(s.portText(), Setup::IsBuiltInTlsServer(s.address) ? QStringLiteral("+6697") : QStringLiteral("6667"))
            << s.address.toStdString();
        // Each group can be named by a favourite.
        EXPECT_TRUE(MayNameNetwork(s.network)) << s.network.toStdString();
    }
    // Order counts as well as content: the rows must follow the wizard's list, and the networks
    // below are in that same order.
    EXPECT_EQ(addresses, Setup::BuiltInServers());
    EXPECT_EQ(networks, (QStringList{"Libera", "OFTC", "QuakeNet", "Undernet", "BrasNet", "ChatNet", "QEast"}));
    // The file writes "QuakeNet", so finding its one server by "quakenet" shows that the look-up
    // ignores letter case.
    EXPECT_EQ(ReadNetworkServers(folder.file(QStringLiteral("ServerList.ini")), QStringLiteral("quakenet")).size(), 1);
}

TEST_F(DefaultFilesTest, SnippetMenusListEverySectionAndTheirCodeCompiles)
{
    for (const char *name : {"scripts/events.ini", "scripts/commands.ini"}) {
        SCOPED_TRACE(name);
        const QString path = folder.file(QLatin1String(name));
        // The count below puts a line end before the file's text so that a section header on the
        // very first line, which has none before it, is counted like the others.
        const QStringList captions = SnippetCaptions(path);
        // No gap or empty caption cuts the menu short.
        EXPECT_EQ(captions.size(), ("\n" + folder.read(QLatin1String(name))).count("\n["));
        // Set once any snippet of the file has a line starting with four blanks; one such line in
        // each file is enough for the check after the loop.
        bool indented = false;
        // Sections are numbered from 1 and the caption list from 0, so section k goes with
        // captions[k - 1].
        for (int k = 1; k <= captions.size(); ++k) {
            SCOPED_TRACE(captions[k - 1].toStdString());
            const QStringList lines = SnippetLines(path, k);
            ASSERT_FALSE(lines.isEmpty());
            for (const QString &line : lines)
                indented = indented || line.startsWith(QLatin1String("    "));
            QString code = lines.join(u'\n');
            // Bare statements are wrapped so that they compile as a procedure body and are not
            // called. Only the start of the text is tested: a snippet made of whole procedures
            // must begin with "Sub " or "Function " in just this letter case, or it would be
            // nested in another Sub.
            if (!code.startsWith(QLatin1String("Sub ")) && !code.startsWith(QLatin1String("Function ")))
                code = QStringLiteral("Sub Snippet()\n") + code + QStringLiteral("\nEnd Sub");
            // A new control for each snippet keeps them apart: the wrapped ones all share the name
            // Snippet, and none can lean on code added before it.
            vbs::ScriptControl control;
            EXPECT_NO_THROW(control.AddCode(code + u'\n')) << code.toStdString();
        }
        // The blanks that indent a line survive the INI reading.
        EXPECT_TRUE(indented);
    }
    EXPECT_TRUE(SnippetCaptions(folder.file(QStringLiteral("scripts/events.ini"))).contains(QStringLiteral("On Join")));
}

TEST(DefaultFiles, InstallWritesWhatIsMissingAndKeepsWhatTheUserHas)
{
    // Uses a folder of its own instead of the fixture, whose SetUp() would already have installed
    // the files this test wants to find missing or changed.
    TempProgramFolder folder;
    folder.write(QStringLiteral("aliases.ini"), "/hi:/say hi\r\n");
    folder.write(QStringLiteral("pop-query.ini"), QByteArray()); // emptied on purpose
    // A folder stands where a file should go. It counts as present, so it is neither replaced nor
    // reported as a failure.
    QDir().mkpath(folder.file(QStringLiteral("scripts/events.ini")));
    EXPECT_TRUE(DefaultFiles::InstallMissing(folder.path()).isEmpty());
    EXPECT_EQ(folder.read(QStringLiteral("aliases.ini")), "/hi:/say hi\r\n");
    EXPECT_TRUE(folder.read(QStringLiteral("pop-query.ini")).isEmpty());
    EXPECT_TRUE(QFileInfo(folder.file(QStringLiteral("scripts/events.ini"))).isDir());
    for (const QString &name : DefaultFiles::Names()) {
        // These three were put there by the test and are checked above; the rest must come from
        // the install.
        if (name == QLatin1String("aliases.ini") || name == QLatin1String("pop-query.ini") ||
            name == QLatin1String("scripts/events.ini"))
            continue;
        SCOPED_TRACE(name.toStdString());
        const QByteArray bytes = folder.read(name);
        // Content() gives empty bytes for a name it does not know, so two empty results would
        // compare equal below without this check.
        ASSERT_FALSE(bytes.isEmpty());
        EXPECT_EQ(bytes, DefaultFiles::Content(name));
        EXPECT_EQ(bytes.count('\n'), bytes.count("\r\n")); // CR LF line ends, as the program writes
    }
    // A name that is not one of the default files gives empty bytes, even when it is written as a
    // path leading out of the folder.
    EXPECT_TRUE(DefaultFiles::Content(QStringLiteral("../velmora.ini")).isEmpty());
}
