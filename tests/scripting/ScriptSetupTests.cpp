// Building the engine from the [Scripts] list of the main settings file.
#include <QCoreApplication>
#include <QEvent>
#include <cctype>
#include <gtest/gtest.h>

#include "ScriptTestSupport.h"
#include "scripting/clsScript.h"
#include "scripting/clsWindow.h"

namespace {

// Template for a script file: arg() puts the file's name at %1, so a.vel gets a Who() that returns
// "a.vel". Several files may define Who at once, even inside one module, without an error line.
const QString Hello = QStringLiteral("Function Who()\n  Who = \"%1\"\nEnd Function\n");

// Tests compare this line as a whole, so its wording and blanks must match what LoadScriptingInfo
// shows.
QString Loading(const QString &file) { return QStringLiteral("-- Loading ") + file + QStringLiteral(" into Script Engine"); }

// Modules are counted from 1, so the loop includes ModuleCount() itself. The global module comes
// first, and the others follow in the order they were made.
QStringList ModuleNames(ScriptEngineHost &host)
{
    QStringList names;
    for (int i = 1; i <= host.SE().ModuleCount(); ++i)
        names << host.SE().Module(i).Name();
    return names;
}

// One row of the table below: what lies on disk and in the settings file before the load, then
// what the console, the engine and the list must hold after it. Rows are built by position, so a
// new field has to go into every row at the same place.
struct SetupCase {
    const char *what;
    QStringList existing;        // files in the scripts folder
    QStringList entries;         // n0, n1, ... as written (an empty one ends the list)
    QStringList console;         // lines shown
    QStringList modules;         // after the global one
    QStringList listAfter;       // the list afterwards
};

// Readable test names: the case's own words, without characters a test
// name should not hold.
void PrintTo(const SetupCase &c, std::ostream *os)
{
    // The cast matters because std::isalnum is undefined for negative values, which a plain char
    // can hold. "two files" comes out as "two_files".
    for (const char *p = c.what; *p; ++p)
        *os << (std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_');
}

class Setup : public ::testing::TestWithParam<SetupCase> {};

// Each row gets a fresh ScriptFixture, so no modules, console lines or settings carry over from
// one case to the next.
TEST_P(Setup, LoadsTheListedFiles)
{
    const SetupCase &c = GetParam();
    ScriptFixture f;
    // Only the files in existing are written. An entry whose name is not among them stands for a
    // file that has been deleted.
    for (const QString &file : c.existing)
        f.writeScript(file, Hello.arg(file));
    // The entries are written key by key instead of through listScripts(), so that an empty one
    // can sit in the middle: "gap ends the list" has a.vel at n0, nothing at n1 and c.vel at n2.
    for (int i = 0; i < c.entries.size(); ++i)
        WriteINI(program().MainIniPath, QStringLiteral("Scripts"), QStringLiteral("n%1").arg(i), c.entries[i]);
    // Taken after the entries are written and before the load, so any later difference comes from
    // LoadScriptingInfo.
    const QString before = QString::fromUtf8(f.folder.read(QStringLiteral("velmora.ini")));
    f.host->LoadScriptingInfo();
    EXPECT_EQ(f.console.texts(), c.console) << c.what;
    // The fixture fills colour slot i with 100 + i, so 111 proves that the colour was read from
    // slot 11 and is not a fixed number.
    for (const FakeConsole::Line &l : f.console.lines)
        EXPECT_EQ(l.color, 100 + 11) << c.what;
    EXPECT_EQ(ModuleNames(*f.host), QStringList{QStringLiteral("Global")} + c.modules) << c.what;
    EXPECT_EQ(f.listed(), c.listAfter) << c.what;
    // When no entry had to be dropped, the settings file must stay the same byte for byte. "two
    // files" has 2 entries, none empty, and 2 afterwards, so it is compared. "first missing" has 2
    // entries and 1 afterwards, so a rewrite is expected and the check is skipped.
    if (c.listAfter.size() == c.entries.size() - c.entries.count(QString())) {
        EXPECT_EQ(QString::fromUtf8(f.folder.read(QStringLiteral("velmora.ini"))), before) << c.what << ": rewritten";
    }
}

// Shown once, before the files, as soon as the list has an entry. It appears even when every
// listed file turns out to be missing; only an empty list gets the other message.
const QString Reloading = QStringLiteral("-- Re-Loading Script Engine Files");

// An unnamed file goes into a module named by number, and the global module takes number 1. In
// "named modules" a.vel, b.vel and c.vel are the first three loaded files, so c.vel becomes "4"
// although only "tools" was added before it. d.vel:Tools joins "tools" because letter case is
// ignored. A missing file uses up no number: in "first missing" b.vel still gets "2".
INSTANTIATE_TEST_SUITE_P(
    ScriptSetup, Setup,
    ::testing::Values(
        SetupCase{"empty list", {}, {}, {QStringLiteral("-- No Script Engine Files to load")}, {}, {}},
        SetupCase{"two files",
                  {QStringLiteral("a.vel"), QStringLiteral("b.vel")},
                  {QStringLiteral("a.vel"), QStringLiteral("b.vel")},
                  {Reloading, Loading(QStringLiteral("a.vel")), Loading(QStringLiteral("b.vel"))},
                  {QStringLiteral("2"), QStringLiteral("3")},
                  {QStringLiteral("a.vel"), QStringLiteral("b.vel")}},
        SetupCase{"gap ends the list",
                  {QStringLiteral("a.vel"), QStringLiteral("c.vel")},
                  {QStringLiteral("a.vel"), QString(), QStringLiteral("c.vel")},
                  {Reloading, Loading(QStringLiteral("a.vel"))},
                  {QStringLiteral("2")},
                  {QStringLiteral("a.vel")}},
        SetupCase{"first missing",
                  {QStringLiteral("b.vel")},
                  {QStringLiteral("gone.vel"), QStringLiteral("b.vel")},
                  {Reloading, Loading(QStringLiteral("b.vel"))},
                  {QStringLiteral("2")},
                  {QStringLiteral("b.vel")}},
        SetupCase{"every file missing",
                  {},
                  {QStringLiteral("x.vel"), QStringLiteral("y.vel")},
                  {Reloading},
                  {},
                  {}},
        SetupCase{"named modules",
                  {QStringLiteral("a.vel"), QStringLiteral("b.vel"), QStringLiteral("c.vel"), QStringLiteral("d.vel")},
                  {QStringLiteral("a.vel:global"), QStringLiteral("b.vel:tools"), QStringLiteral("c.vel"),
                   QStringLiteral("gone.vel:tools"), QStringLiteral("d.vel:Tools")},
                  {Reloading, Loading(QStringLiteral("a.vel")), Loading(QStringLiteral("b.vel")),
                   Loading(QStringLiteral("c.vel")), Loading(QStringLiteral("d.vel"))},
                  // Numbered modules count every loaded file, named or not.
                  {QStringLiteral("tools"), QStringLiteral("4")},
                  {QStringLiteral("a.vel:global"), QStringLiteral("b.vel:tools"), QStringLiteral("c.vel"),
                   QStringLiteral("d.vel:Tools")}}));

// Two files that name the same module are added to each other: loading t2.vel must not wipe out
// the procedure t1.vel put there.
TEST(ScriptSetup, SharedAndGlobalModulesHoldTheirFilesCode)
{
    ScriptFixture f;
    f.writeScript(QStringLiteral("g.vel"), QStringLiteral("Function InGlobal()\n InGlobal = 1\nEnd Function\n"));
    f.writeScript(QStringLiteral("t1.vel"), QStringLiteral("Function One()\n One = 1\nEnd Function\n"));
    f.writeScript(QStringLiteral("t2.vel"), QStringLiteral("Function Two()\n Two = 2\nEnd Function\n"));
    f.listScripts({QStringLiteral("g.vel:global"), QStringLiteral("t1.vel:tools"), QStringLiteral("t2.vel:tools")});
    f.host->LoadScriptingInfo();
    EXPECT_TRUE(f.host->SE().GlobalModule().hasProcedure(QStringLiteral("InGlobal")));
    // Looks the module up by its name, where ModuleNames() goes by position.
    vbs::ScriptModule tools = f.host->SE().Module(QStringLiteral("tools"));
    EXPECT_TRUE(tools.hasProcedure(QStringLiteral("One")));
    EXPECT_TRUE(tools.hasProcedure(QStringLiteral("Two")));
}

// One broken script must not stop the scripts listed after it.
TEST(ScriptSetup, SyntaxErrorShowsOneLineAndTheNextFileLoads)
{
    ScriptFixture f;
    f.writeScript(QStringLiteral("bad.vel"), QStringLiteral("Sub Broken(\n  x = \nEnd Sub\n"));
    f.writeScript(QStringLiteral("good.vel"), Hello.arg(QStringLiteral("good")));
    f.listScripts({QStringLiteral("bad.vel"), QStringLiteral("good.vel")});
    f.host->LoadScriptingInfo();
    // This has to hold before the error is picked out by position below; ASSERT leaves the test
    // here if there is no error line or more than one.
    ASSERT_EQ(f.errorLines().size(), 1);
    // Index 2, because the reload line and the loading line of bad.vel come first. The error
    // therefore follows the name of the file that caused it.
    const FakeConsole::Line error = f.console.lines[2];
    EXPECT_TRUE(error.text.startsWith(QLatin1String("-- Script Engine Error:1"))) << error.text.toStdString();
    // The message carries the number and the text of the faulty source line, which is what a user
    // needs to find it.
    EXPECT_TRUE(error.text.contains(QLatin1String(": Line #1 -- Sub Broken("))) << error.text.toStdString();
    // Errors use colour slot 12 (100 + 12), where the ordinary loading lines use slot 11.
    EXPECT_EQ(error.color, 100 + 12);
    EXPECT_EQ(f.console.texts().last(), Loading(QStringLiteral("good.vel")));
    ScriptArgs none;
    EXPECT_EQ(f.host->RunScriptValue(QStringLiteral("Who"), none), QStringLiteral("good"));
    // A broken file stays listed: it exists.
    EXPECT_EQ(f.listed().size(), 2);
}

// The script counts in a module variable, so its result shows whether the module is still the old
// one: 1, then 2, then 1 again after the reload.
TEST(ScriptSetup, ReloadStartsFromScratch)
{
    ScriptFixture f;
    f.load({QStringLiteral("Dim count\nFunction Bump()\n count = count + 1\n Bump = count\nEnd Function\n")});
    ScriptArgs none;
    EXPECT_EQ(f.host->RunScriptValue(QStringLiteral("Bump"), none), QStringLiteral("1"));
    EXPECT_EQ(f.host->RunScriptValue(QStringLiteral("Bump"), none), QStringLiteral("2"));
    // Holding the old object keeps it alive through the reload. Its dialogs can then still be
    // counted, and the new object cannot turn up at the same address and spoil the comparison.
    std::shared_ptr<clsScript> first = f.host->ScriptObject();
    // The variant keeps the script's own reference to the dialog. The dialog must go because of
    // the reload, not because nobody holds it any more.
    const vbs::Variant dialog = f.eval(QStringLiteral("irc.CreateDialog(\"kept?\", 0, 0, 100, 100)"));
    // A QPointer turns null when its object is deleted, so the form can be checked later without
    // touching freed memory.
    QPointer<frmDialog> form = first->Dialogs().Item(1)->Form();
    ASSERT_TRUE(form);

    f.host->LoadScriptingInfo();
    // A new irc object; the old one's dialogs are gone.
    EXPECT_NE(f.host->ScriptObject(), first);
    EXPECT_EQ(first->Dialogs().Count(), 0);
    // No event loop runs here, so a form released with deleteLater() would stay alive. Sending the
    // deferred deletions by hand carries them out before the pointer is checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(form.isNull());
    // Variables start again.
    EXPECT_EQ(f.host->RunScriptValue(QStringLiteral("Bump"), none), QStringLiteral("1"));
    // The object is there under both names.
    EXPECT_EQ(f.eval(QStringLiteral("irc.Gettok(\"a b\", 2, 2, 32) & Gettok(\"c d\", 1, 1, 32)")).toString(),
              QStringLiteral("bc"));
}

// After Shutdown() the host itself still answers calls: the irc object is gone, an event finds no
// handler and reports false, and the engine is back to its global module alone.
TEST(ScriptSetup, ShutdownReleasesEverything)
{
    ScriptFixture f;
    f.load({QStringLiteral("Sub ONTEXT(a, b, c, d, e)\n SendCommand \"/x\"\nEnd Sub\n")});
    f.host->Shutdown();
    EXPECT_FALSE(f.host->ScriptObject());
    // Five arguments, as the Sub declares, so a wrong argument count cannot be the reason for the
    // false result.
    EXPECT_FALSE(f.host->RunScript(false, QStringLiteral("ONTEXT"), {1, 2, 3, 4, 5}));
    EXPECT_EQ(f.host->SE().ModuleCount(), 1);
}

// The file is written as raw bytes because writeScript() would encode the text as UTF-8. A lone
// 0xE9 followed by a blank is not valid UTF-8, so the loader has to take the file as Windows-1252
// to get the expected word.
TEST(ScriptSetup, WindowsCodePageFilesLoad)
{
    ScriptFixture f;
    // "café" in Windows-1252, and a curly quote from its 0x80 row.
    f.folder.write(QStringLiteral("scripts/w.vel"), QByteArray("Function Word()\n Word = \"caf\xE9 \x93q\x94\"\nEnd Function\n"));
    f.listScripts({QStringLiteral("w.vel")});
    f.host->LoadScriptingInfo();
    ScriptArgs none;
    EXPECT_EQ(f.host->RunScriptValue(QStringLiteral("Word"), none), QStringLiteral("café \u201Cq\u201D"));
}

// The free functions RunScript() and RunScriptValue() work on the installed host, so program code
// can raise events without holding a host. The fixture's host must be that same object.
TEST(ScriptSetup, InstalledHostServesTheProgramWideCalls)
{
    ScriptFixture f;
    EXPECT_EQ(InstalledScriptHost(), f.host.get());
    f.load({QStringLiteral("Sub ONSTART()\n SendCommand \"/started\"\nEnd Sub\n")});
    EXPECT_TRUE(RunScript(false, QStringLiteral("ONSTART")));
    EXPECT_EQ(f.commands->lines(), QStringList{QStringLiteral("/started")});
}

} // namespace

namespace {

// A user's scripts folder as the program meets it: three files, one of them
// in the global module, events and hooks across them.
TEST(ScriptSetup, ScriptsFolderTakesPartInEventsAndHooks)
{
    ScriptFixture f;
    // Note() lives in the global module, which lets the two files in modules of their own call it
    // without naming a module.
    f.writeScript(QStringLiteral("common.vel"),
                  QStringLiteral("Dim greeted\nSub Note(s)\n  SendCommand \"/note \" & s\nEnd Sub\n"));
    f.writeScript(QStringLiteral("greeter.vel"),
                  QStringLiteral("Sub ONJOIN(nick, addr, chan, key)\n  Note \"greet \" & nick & \" \" & chan & \" \" & key\n"
                                 "End Sub\n"
                                 "Function NICKCOMPLETE(nick)\n  NICKCOMPLETE = nick & \": \"\nEnd Function\n"));
    // Defines ONJOIN a second time, in another module; both handlers have to run. OUTTEXT and
    // Aliases set a result only when they match, so for other input they return an empty value.
    f.writeScript(QStringLiteral("typing.vel"),
                  QStringLiteral("Sub ONJOIN(nick, addr, chan, key)\n  Note \"seen \" & addr\nEnd Sub\n"
                                 "Function OUTTEXT(line)\n  If Left(line, 4) = \"brb \" Then OUTTEXT = \"/away \" & Mid(line, 5)\n"
                                 "End Function\n"
                                 "Function Aliases(cmd, params, key)\n  If LCase(cmd) = \"/hello\" Then\n"
                                 "    Note \"hello \" & params & \" on \" & key\n    Aliases = True\n  End If\nEnd Function\n"));
    f.listScripts({QStringLiteral("common.vel:global"), QStringLiteral("greeter.vel"), QStringLiteral("typing.vel")});
    f.host->LoadScriptingInfo();
    EXPECT_TRUE(f.errorLines().isEmpty()) << f.console.texts().join(QLatin1Char('\n')).toStdString();

    // The connection key goes in as a qint16, and the script joins it to its text as "2".
    RunScript(false, QStringLiteral("ONJOIN"),
              {QStringLiteral("bob"), QStringLiteral("b@host"), QStringLiteral("#room"), QVariant::fromValue(qint16(2))});
    // Left() finds "brb " in the first four characters and Mid() takes the rest from the fifth on,
    // which gives "/away lunch".
    ScriptArgs typed{QStringLiteral("brb lunch")};
    EXPECT_EQ(RunScriptValue(QStringLiteral("OUTTEXT"), typed), QStringLiteral("/away lunch"));
    ScriptArgs other{QStringLiteral("hello all")};
    EXPECT_EQ(RunScriptValue(QStringLiteral("OUTTEXT"), other), QString());
    // The arguments are handed over in a list the script could change, so the test also makes sure
    // the typed line comes back as it was.
    EXPECT_EQ(other[0].toString(), QStringLiteral("hello all"));
    ScriptArgs nick{QStringLiteral("Alice")};
    EXPECT_EQ(RunScriptValue(QStringLiteral("NICKCOMPLETE"), nick), QStringLiteral("Alice: "));
    // LCase() makes "/HELLO" match. The Boolean result reaches the caller as the text "True", and
    // an unknown command gives an empty string instead.
    ScriptArgs alias{QStringLiteral("/HELLO"), QStringLiteral("world"), QVariant::fromValue(qint16(2))};
    EXPECT_EQ(RunScriptValue(QStringLiteral("Aliases"), alias), QStringLiteral("True"));
    ScriptArgs unknown{QStringLiteral("/whois"), QStringLiteral("NULL"), QVariant::fromValue(qint16(2))};
    EXPECT_EQ(RunScriptValue(QStringLiteral("Aliases"), unknown), QString());
    // The join handlers run in the order of the list, greeter.vel before typing.vel. The unknown
    // alias and the plain text line add no command.
    EXPECT_EQ(f.commands->lines(), (QStringList{QStringLiteral("/note greet bob #room 2"), QStringLiteral("/note seen b@host"),
                                                QStringLiteral("/note hello world on 2")}));
}

} // namespace

// Only a file that is gone leaves the list; one that cannot be read just now
// (here a folder in its place) keeps its entry for the next start.
TEST(ScriptSetup, AnUnreadableFileKeepsItsEntry)
{
    ScriptFixture f;
    f.writeScript(QStringLiteral("a.vel"), Hello.arg(QStringLiteral("a")));
    // A folder of this name exists but cannot be opened as a file, while gone.vel is not created
    // at all. That separates "unreadable" from "missing" without relying on file permissions.
    ASSERT_TRUE(QDir(program().ProgramFolder + QStringLiteral("scripts")).mkpath(QStringLiteral("locked.vel")));
    f.listScripts({QStringLiteral("a.vel"), QStringLiteral("locked.vel"), QStringLiteral("gone.vel")});
    f.host->LoadScriptingInfo();
    EXPECT_EQ(f.listed(), (QStringList{QStringLiteral("a.vel"), QStringLiteral("locked.vel")}));
}
