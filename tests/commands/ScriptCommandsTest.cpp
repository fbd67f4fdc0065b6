// Script and program commands on the real script engine: /load in its
// forms, /unload by listed name, the reloads, /? and /!, /remove by state,
// /run without a shell and /play.
#include <QFile>
#include <QFileDevice>

#include "CommandFixture.h"
#include "core/ChatServices.h"
#include "core/IniHelpers.h"
#include "scripting/AliasStore.h"
#include "scripting/ScriptEngineCommands.h"
#include "scripting/ScriptHost.h"
#include "scripting/ScriptSetup.h"

namespace {

// Runs the script commands against a real script engine in a temporary program folder, so that
// files, the Scripts section of the main INI, the engine's modules and the console can be checked
// together. SetUp puts the engine behind the fixture's interpreter, and TearDown shuts it down
// before the base fixture goes. A loaded script lives in two places, as an engine module and as an
// entry n0, n1 and so on in the INI; loading and unloading have to keep both in step. The last
// test leaves this fixture and starts a real program through the default host.
class ScriptCommandsTest : public CommandTest {
protected:
    void SetUp() override
    {
        CommandTest::SetUp();
        scriptHost = InstallScriptHost();
        InstallScriptEngineCommands();
        scriptHost->LoadScriptingInfo();
        // Drops whatever the engine printed while starting, so that tests can compare the whole
        // console text.
        console.lines.clear();
    }
    void TearDown() override
    {
        // The engine is shut down while the program object still refers to it, and only then is
        // that reference released. The fixture's own shared pointer keeps the host object alive
        // until the fixture itself is destroyed.
        scriptHost->Shutdown();
        program().Scripts.reset();
        CommandTest::TearDown();
    }
    // Reads entry n of the script list. An empty answer means there is no such entry, which the
    // tests use to find the end of the list.
    QString scriptsKey(int n) const
    {
        return ReadINI(program().MainIniPath, QStringLiteral("Scripts"), QStringLiteral("n%1").arg(n));
    }
    std::shared_ptr<ScriptEngineHost> scriptHost;
};

TEST_F(ScriptCommandsTest, LoadScriptListsItAndItsProceduresRun)
{
    folder.write(QStringLiteral("scripts/myscript.vel"),
                 "Sub MyProc(a, b, c)\r\n  irc.PrintOut \"[\" & a & \"][\" & b & \"][\" & c & \"]\"\r\nEnd Sub\r\n"
                 "Sub NoArgs()\r\n  irc.PrintOut \"none\"\r\nEnd Sub\r\n");
    // Counts are taken relative to this value, so the test does not depend on how many modules a
    // fresh engine holds.
    const int before = scriptHost->SE().ModuleCount();
    // The upper-case -S works like -s.
    run(QStringLiteral("/load -S myscript.vel"), 0);
    EXPECT_EQ(scriptHost->SE().ModuleCount(), before + 1);
    EXPECT_EQ(scriptsKey(0), QStringLiteral("myscript.vel"));
    EXPECT_EQ(consoleTexts(), QStringList{QStringLiteral("-- Loading myscript.vel into Script Engine")});
    console.lines.clear();

    run(QStringLiteral("/! MyProc a|b|c"), 0);
    run(QStringLiteral("/! NoArgs"), 0);
    run(QStringLiteral("/! MyProc 1|2|3|4|5|6|7"), 0);
    run(QStringLiteral("/? 1+2"), 0);
    // Three lines for four commands: the call with seven arguments to a procedure of three prints
    // nothing. Arguments are split at the bar, and the blank after the procedure name stays with
    // the first one, hence "[ a]".
    EXPECT_EQ(consoleTexts(), (QStringList{QStringLiteral("?- [ a][b][c]"), QStringLiteral("?- none"),
                                           QStringLiteral("?- 3")}));

    // Loaded twice: a second module and a second entry.
    run(QStringLiteral("/load -s myscript.vel"), 0);
    EXPECT_EQ(scriptHost->SE().ModuleCount(), before + 2);
    EXPECT_EQ(scriptsKey(1), QStringLiteral("myscript.vel"));
}

TEST_F(ScriptCommandsTest, LoadRefusesWhatItCannotLoad)
{
    const QString usage =
        QStringLiteral("* Improper use of Command - it should be: specified \\%C12/load -a|i|p|s filename.ini @12");
    // The declaration is left open, so the engine cannot compile it. Such a script must leave
    // neither a list entry nor a loading message, or it would be tried again at the next start.
    folder.write(QStringLiteral("scripts/broken.vel"), "Sub X(\r\n");
    run(QStringLiteral("/load x file.ini"), 0);
    run(QStringLiteral("/load -s"), 0);
    run(QStringLiteral("/load -s missing.vel"), 0);
    // The two usage lines answer a form without a dash and a form without a file name. The " @12"
    // at the end is the slot of each console line, added by takeShown(true).
    EXPECT_EQ(takeShown(true), (QStringList{usage, usage,
                                            QStringLiteral("* Script file [missing.vel] does not exist @12")}));
    run(QStringLiteral("/load -s broken.vel"), 0);
    EXPECT_TRUE(scriptsKey(0).isEmpty());
    EXPECT_FALSE(consoleTexts().contains(QStringLiteral("-- Loading broken.vel into Script Engine")));
}

TEST_F(ScriptCommandsTest, LoadAppendsPopupItems)
{
    // The source has bare line feeds; the menu files get CR LF, so the command rewrites the line
    // ends and does not copy bytes.
    folder.write(QStringLiteral("extra.ini"), "Item A\nItem B\n");
    folder.write(QStringLiteral("command-menu.ini"), "Old\r\n");
    WriteINI(program().MainIniPath, QStringLiteral("PopupMenus"), QStringLiteral("Channel"), QStringLiteral("chan.ini"));
    const QString extra = folder.file(QStringLiteral("extra.ini"));
    run(QStringLiteral("/load -p ") + extra, 0);
    run(QStringLiteral("/load -pq ") + extra, 0);
    // Neither -p alone nor the unknown menu letter q does anything, and no rebuild is asked for.
    EXPECT_TRUE(host->calls.isEmpty());
    run(QStringLiteral("/load -pm ") + extra, 0);
    EXPECT_EQ(folder.read(QStringLiteral("command-menu.ini")), QByteArray("Old\r\nItem A\r\nItem B\r\n"));
    EXPECT_EQ(host->calls, QStringList{QStringLiteral("RebuildCommandMenu")});
    run(QStringLiteral("/load -pc ") + extra, 0);
    // The target comes from the Channel entry of PopupMenus, and chan.ini did not exist before, so
    // the append creates it.
    EXPECT_EQ(folder.read(QStringLiteral("chan.ini")), QByteArray("Item A\r\nItem B\r\n"));
    // A source that cannot be read leaves the menu file as it was.
    run(QStringLiteral("/load -pc ") + folder.file(QStringLiteral("none.ini")), 0);
    EXPECT_EQ(folder.read(QStringLiteral("chan.ini")), QByteArray("Item A\r\nItem B\r\n"));
}

TEST_F(ScriptCommandsTest, UnloadWorksByListedName)
{
    for (const char *name : {"a.vel", "MyScript.vel", "b.vel", "other.vel"})
        folder.write(QStringLiteral("scripts/") + QString::fromLatin1(name), "Sub P()\r\nEnd Sub\r\n");
    const QString ini = program().MainIniPath;
    // other.vel is on disk but left out of the list, and gone.vel is listed without a file. The
    // two cases show that the list, not the folder, decides what can be unloaded.
    WriteINIList(ini, QStringLiteral("Scripts"),
                 {QStringLiteral("a.vel"), QStringLiteral("MyScript.vel"), QStringLiteral("b.vel"),
                  QStringLiteral("gone.vel")},
                 0);
    run(QStringLiteral("/unload My Script.vel"), 0);
    run(QStringLiteral("/unload other.vel"), 0);
    // The two lines above bring a single usage message between them and remove nothing.
    EXPECT_EQ(takeShown(true), QStringList{QStringLiteral(
                                   "* Improper use of Command - it should be: specified \\%C12/unload filename.vel "
                                   "@12")});
    // A listed script whose file was deleted can still be unloaded.
    run(QStringLiteral("/unload gone.vel"), 0);
    EXPECT_TRUE(consoleTexts().contains(QStringLiteral("-- Removed gone.vel from Script Engine")));
    EXPECT_EQ(scriptsKey(0) + u',' + scriptsKey(1) + u',' + scriptsKey(2) + u',' + scriptsKey(3),
              QStringLiteral("a.vel,MyScript.vel,b.vel,"));
    console.lines.clear();
    run(QStringLiteral("/unload myscript.vel"), 0);
    // Removing the middle entry closes the gap: b.vel moves from n2 to n1 and n2 becomes empty.
    // The typed "myscript.vel" matched "MyScript.vel", so case is ignored, while the message
    // repeats the typed spelling.
    EXPECT_EQ(scriptsKey(0) + u',' + scriptsKey(1) + u',' + scriptsKey(2), QStringLiteral("a.vel,b.vel,"));
    EXPECT_TRUE(consoleTexts().contains(QStringLiteral("-- Removed myscript.vel from Script Engine")));
    // The engine was loaded again from the list.
    EXPECT_TRUE(consoleTexts().contains(QStringLiteral("-- Loading b.vel into Script Engine")));
    EXPECT_FALSE(consoleTexts().contains(QStringLiteral("-- Loading MyScript.vel into Script Engine")));
    run(QStringLiteral("/unload never.vel"), 0);
    // With neither a list entry nor a file, the answer names the missing file and not the usage.
    EXPECT_EQ(takeShown().last(), QStringLiteral("* Script file [never.vel] does not exist"));
}

TEST_F(ScriptCommandsTest, ReloadsReadTheFilesAgain)
{
    program().Aliases = std::make_shared<AliasFiles>();
    program().AliasesIniPath = folder.file(QStringLiteral("aliases.ini"));
    program().IdentifiersIniPath = folder.file(QStringLiteral("identifiers.ini"));
    folder.write(QStringLiteral("aliases.ini"), "/hi:/raw HELLO\r\n");
    folder.write(QStringLiteral("identifiers.ini"), "$one:1\r\n$two:2\r\n");
    run(QStringLiteral("/reloadskins"), 0);
    EXPECT_EQ(host->calls, QStringList{QStringLiteral("ReloadSkins")});
    run(QStringLiteral("/reloadalias"), 0);
    run(QStringLiteral("/reloadident"), 0);
    ASSERT_EQ(program().IdentifierTable.size(), 2);
    folder.write(QStringLiteral("identifiers.ini"), "$one:1\r\n");
    run(QStringLiteral("/reloadident"), 0);
    // The table shrinks from two entries to one, so a reload replaces the table and does not add
    // to it.
    EXPECT_EQ(program().IdentifierTable.size(), 1);
    EXPECT_EQ(program().AliasTable.value(0).Name, QStringLiteral("/hi"));

    interpreter = InstallCommandInterpreter(); // the alias table, not the test's list
    // Repeats the step from SetUp for the interpreter installed just above.
    InstallScriptEngineCommands();
    connectServer(1);
    run(QStringLiteral("/hi"));
    EXPECT_EQ(sent(1), QStringList{QStringLiteral("HELLO")});

    console.lines.clear();
    run(QStringLiteral("/reload"), 0);
    const QStringList shown = consoleTexts();
    ASSERT_FALSE(shown.isEmpty());
    EXPECT_EQ(shown[0], QStringLiteral("* Restoring Scripts into Script Engine"));
    // No script is listed in this test, so after the first line the reload only reports an empty
    // list.
    EXPECT_EQ(shown.value(1), QStringLiteral("-- No Script Engine Files to load"));
}

TEST_F(ScriptCommandsTest, RemoveActsByConnectionState)
{
    // A connection that is still registering is dropped without a question. The first /remove
    // brings it to state 0 and keeps it listed; the second takes it out together with its tab. The
    // reference is not used after that point.
    clsServer &connecting = connectServer(2, 2);
    run(QStringLiteral("/remove"), 2);
    EXPECT_EQ(connecting.ConnectedState(), 0);
    ASSERT_TRUE(program().Connections->Server(2));
    run(QStringLiteral("/remove"), 2);
    EXPECT_FALSE(program().Connections->Server(2));
    EXPECT_EQ(host->calls, QStringList{QStringLiteral("RemoveServerTab 2")});

    // Records each question as text, title and style joined by bars, and gives back a preset
    // answer, No until the test changes it.
    struct Answer : Prompter {
        int MessageBox(const QString &text, int style, const QString &title) override
        {
            asked << text + u'|' + title + u'|' + QString::number(style);
            return answer;
        }
        std::optional<QString> InputBox(const QString &, const QString &, const QString &) override { return {}; }
        QStringList asked;
        int answer = No;
    };
    auto prompts = std::make_shared<Answer>();
    program().Prompts = prompts;
    clsServer &registered = connectServer(1);
    registered.setServerSetting(16, QStringLiteral("bye now"));
    run(QStringLiteral("/remove"), 1);
    // Answering No leaves the connection alone. Only after Yes is QUIT sent, with the text from
    // server setting 16.
    EXPECT_TRUE(sent(1).isEmpty());
    prompts->answer = Prompter::Yes;
    run(QStringLiteral("/remove"), 1);
    EXPECT_EQ(sent(1), QStringList{QStringLiteral("QUIT :bye now")});
    EXPECT_EQ(prompts->asked.value(0),
              QStringLiteral("Are you sure you want to disconnect from 127.0.0.1?|127.0.0.1|20"));
    program().Prompts.reset();
}

TEST_F(ScriptCommandsTest, RunAndPlay)
{
    connectServer(1);
    program().CurrentServerKey = 1;
    QStringList played;
    chatServices().PlaySound = [&](const QString &path) { played << path; };
    run(QStringLiteral("/play ding.wav"));
    run(QStringLiteral("/sound /usr/share/ding.wav"));
    run(QStringLiteral("/play"));
    // A bare name is looked up in the wavs folder of the program, an absolute path is used as it
    // stands, and /play without a name plays nothing.
    EXPECT_EQ(played, (QStringList{program().ProgramFolder + QStringLiteral("wavs/ding.wav"),
                                   QStringLiteral("/usr/share/ding.wav")}));
    run(QStringLiteral("/run"));
    run(QStringLiteral("/run /opt/tool --flag"));
    EXPECT_EQ(takeShown(true), QStringList{QStringLiteral(
                                   "* No program specified \\%C12/run C:\\SomeFolder\\SomeProgram.Exe @12")});
    EXPECT_EQ(console.level, Activity::Other);
    EXPECT_EQ(host->calls, QStringList{QStringLiteral("StartProgram /opt/tool --flag")});
}

// The default program start: the whole text is one program path, never a
// shell line.
TEST(CommandHostDefaults, StartProgramRunsNoShell)
{
    TempProgramFolder folder;
    const QString marker = folder.file(QStringLiteral("ran"));
    const QString injected = folder.file(QStringLiteral("injected"));
    folder.write(QStringLiteral("tool.sh"), QStringLiteral("#!/bin/sh\ntouch '%1'\n").arg(marker).toUtf8());
    // Without the owner's execute bit the second start would fail and the marker would never
    // appear.
    QFile::setPermissions(folder.file(QStringLiteral("tool.sh")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    BasicCommandHost host;
    // Taken as one path, this names a file that does not exist, so nothing starts. A shell would
    // run the script and then the touch.
    host.StartProgram(folder.file(QStringLiteral("tool.sh")) + QStringLiteral("; touch ") + injected);
    // The counterpart: the same script without the tail does run, which shows that the check below
    // does not pass merely because nothing can be started.
    host.StartProgram(folder.file(QStringLiteral("tool.sh")));
    EXPECT_TRUE(waitFor([&] { return QFile::exists(marker); }, 5000));
    // The marker proves only that the script ran. The extra wait gives a stray touch time to
    // create its file before its absence is checked.
    spinEventLoop(200);
    EXPECT_FALSE(QFile::exists(injected));
}

} // namespace
