// The members of the irc object, called from script code: their argument
// forms, missing arguments and failure groups.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QAbstractButton>
#include <QMessageBox>
#include <QThread>
#include <QTimer>
#include <cctype>
#include <gtest/gtest.h>

#include "ScriptTestSupport.h"
#include "connection/server/colServerList.h"
#include "core/FileDialogs.h"
#include "support/WaitFor.h"
#include "scripting/clsScript.h"
#include "scripting/clsWindow.h"
#include "support/ModalGuard.h"

namespace {

// Connections 1 and 3 are open (2 is not, though it is not above the
// count; 3 is, though it is above it); 1 is current. Channel #chan of connection 1 shows ann (op), bob (voice)
// and the own nick me1 (op, IRC operator).
class MemberFixture : public ScriptFixture {
public:
    // Sets up the state that the expected values in this file rest on. Connections 1 and 3 give a
    // count of 2, so key 2 is within the count but not open, and key 4 is neither.
    MemberFixture()
    {
        Program &p = program();
        p.Connections = std::make_shared<colServerList>();
        p.Connections->Add(1);
        p.Connections->Add(3);
        p.CurrentServerKey = 1;
        // The keys have the form "connection|identifier". Connection 2 has no entry, so its words
        // come back as they were asked: MyNickname(2) gives "$me". The text "junk" cannot be read
        // as a Boolean, which makes AwayStatus(3) fail with error 13.
        identifiers->values = {{QStringLiteral("1|$me"), QStringLiteral("me1")},
                               {QStringLiteral("3|$me"), QStringLiteral("me3")},
                               {QStringLiteral("1|$away"), QStringLiteral("True")},
                               {QStringLiteral("3|$away"), QStringLiteral("junk")},
                               {QStringLiteral("1|$server"), QStringLiteral("irc.one")},
                               {QStringLiteral("1|$network"), QStringLiteral("NetOne")}};
        using F = ScriptEnvironment::NickFlag;
        // The order of the nicks matters: Nicks("#chan") is expected to give "ann bob me1".
        FakeEnvironment::Channel chan{1, QStringLiteral("#chan"), {QStringLiteral("ann"), QStringLiteral("bob"), QStringLiteral("me1")}, {}};
        chan.flags.insert(QStringLiteral("ann"), {F::Op});
        chan.flags.insert(QStringLiteral("bob"), {F::Voice});
        // The own nick holds both flags, so that one expression can test ISOP and ISIRCOP through
        // "$me".
        chan.flags.insert(QStringLiteral("me1"), {F::Op, F::IrcOp});
        // #three belongs to connection 3. Nicks("#three") looks at the current connection 1 and
        // gives nothing, while Nicks("#three", 3) gives "x".
        environment->channels = {chan, FakeEnvironment::Channel{3, QStringLiteral("#three"), {QStringLiteral("x")}, {}}};
        environment->ticks = 123456;
        environment->inputAnswer = QStringLiteral("typed");
        prompts->answer = Prompter::Yes;
        load({});
    }
    // A derived destructor runs before that of its base, so the server list is dropped while the
    // rest of the fixture still stands.
    ~MemberFixture() { program().Connections.reset(); }

    // The value of an expression as text, or "error N".
    QString value(const QString &expression)
    {
        // The conversion to text lies inside the try as well, so a script error raised there also
        // becomes "error N". Other kinds of exception are not caught and fail the test.
        try {
            return eval(expression).toString();
        } catch (const vbs::ScriptException &e) {
            return QStringLiteral("error %1").arg(e.number);
        }
    }
};

// Results are compared as text, so a number 6 and a text "6" look alike. A row that cares about
// the type adds TypeName, as the one that expects "1Integer" does.
struct MemberCase {
    const char *expression;
    const char *expected;
};

// Readable test names: the case's own words, without characters a test
// name should not hold.
void PrintTo(const MemberCase &c, std::ostream *os)
{
    // The cast is needed because isalnum is undefined for negative values other than EOF, which a
    // plain char can hold. MyNickname(3) prints as MyNickname_3_.
    for (const char *p = c.expression; *p; ++p)
        *os << (std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_');
}

// Carries the parameter and nothing else. The test body makes its own MemberFixture, so a row that
// changes script state cannot influence the next one.
class Members : public ::testing::TestWithParam<MemberCase> {};

TEST_P(Members, GiveTheirResult)
{
    MemberFixture f;
    // The two files use the same section and key with different values, so the result tells which
    // file was read: a bare name goes to the scripts folder, "sub\other.ini" starts from the
    // program folder.
    f.folder.write(QStringLiteral("scripts/test.ini"), "[s]\nk=stored\n");
    f.folder.write(QStringLiteral("sub/other.ini"), "[s]\nk=elsewhere\n");
    const MemberCase &c = GetParam();
    EXPECT_EQ(f.value(QString::fromUtf8(c.expression)), QString::fromUtf8(c.expected)) << c.expression;
}

// Gettok takes the text, the first and last token and the separator's character code. Gettok("a b
// c d", 2, 3, 32) gives "b c"; a last token of -1 runs to the end. The pieces are joined with
// blanks whatever the separator, and empty tokens count, so "a,,c" gives "a  c" with two blanks.
// An end beyond the last token gives an empty text. RemoveCodes takes at most two digits after
// Chr(3), so "123" leaves "3". The key 99999 does not fit 16 bits: MyNickname then gives an empty
// text, but Nicks passes error 6 on.
INSTANTIATE_TEST_SUITE_P(
    clsScript, Members,
    ::testing::Values(
        // Text functions.
        MemberCase{R"(irc.Gettok("a b c d", 2, 3, 32))", "b c"},
        MemberCase{R"(Gettok("a,b,c", 2, -1, 44))", "b c"},
        MemberCase{R"(Gettok("a,,c", 1, 3, 44))", "a  c"},
        MemberCase{R"(Gettok("a b", 0, 1, 32))", ""},
        MemberCase{R"(Gettok("a b", 1, 0, 32))", ""},
        MemberCase{R"(Gettok("a b", 1, 3, 32))", ""},
        MemberCase{R"(Gettok("a b c", 3, 2, 32))", ""},
        MemberCase{R"(Gettok("a b", 1, 2, ))", "a b"},
        MemberCase{R"(Gettok(, 1, 2, 32))", ""},
        MemberCase{R"(Gettok("a b", "x", 2, 32))", ""},
        MemberCase{R"(irc.GetDuration(90))", "1 minute 30 seconds"},
        MemberCase{R"(GetDuration(0))", "0 seconds"},
        MemberCase{R"(GetDuration(1.5))", "1.5 seconds"},
        MemberCase{R"(GetDuration(-1))", ""},
        MemberCase{R"(GetDuration("soon"))", ""},
        MemberCase{R"(GetDuration(Empty))", ""},
        MemberCase{R"(RemoveCodes(Chr(2) & "b" & Chr(3) & "4,12red" & Chr(3) & "9" & Chr(31) & "u" & Chr(22) & "x"))",
                   "bredux"},
        MemberCase{R"(RemoveCodes(Chr(3) & ",5 a" & Chr(3) & "123"))", ",5 a3"},
        MemberCase{R"(RemoveCodes(Empty))", ""},
        // Connection facts: the current connection, another open one, one
        // within the count that is not open (the evaluator leaves the word),
        // one beyond it.
        MemberCase{R"(irc.MyNickname())", "me1"},
        MemberCase{R"(MyNickname(3))", "me3"},
        MemberCase{R"(MyNickname(2))", "$me"},
        MemberCase{R"(MyNickname(99))", ""},
        MemberCase{R"(MyNickname(99999))", ""},
        MemberCase{R"(ServerName())", "irc.one"},
        MemberCase{R"(Network(1))", "NetOne"},
        MemberCase{R"(Network(2))", "$network"},
        MemberCase{R"(CurrentServerNumber() & TypeName(CurrentServerNumber()))", "1Integer"},
        MemberCase{R"(AwayStatus())", "True"},
        MemberCase{R"(AwayStatus(2))", "error 13"},
        MemberCase{R"(AwayStatus(99))", "False"},
        MemberCase{R"(AwayStatus(3))", "error 13"},
        MemberCase{R"(Nicks("#CHAN"))", "ann bob me1"},
        MemberCase{R"(Nicks("#three", 3))", "x"},
        MemberCase{R"(Nicks("#three"))", ""},
        MemberCase{R"(Nicks("#chan", 2))", "error 5"},
        MemberCase{R"(Nicks("#chan", 99))", ""},
        MemberCase{R"(Nicks(Empty))", ""},
        MemberCase{R"(Nicks("#chan", 99999))", "error 6"},
        // Nick-mode tests.
        MemberCase{R"(irc.ISOP("ann", "#Chan"))", "True"},
        MemberCase{R"(ISOP("bob", "#chan"))", "False"},
        MemberCase{R"(ISVoice("bob", "#chan"))", "True"},
        MemberCase{R"(ISHalfOP("bob", "#chan"))", "False"},
        MemberCase{R"(ISOP("$me", "#chan") And ISIRCOP("$me", "#chan"))", "True"},
        MemberCase{R"(ISOP("$ME", "#chan"))", "False"},
        MemberCase{R"(ISOP("carl", "#chan"))", "False"},
        MemberCase{R"(ISOP("ann", "#elsewhere"))", "False"},
        MemberCase{R"(ISOP("ann", "#chan", 2))", "False"},
        MemberCase{R"(ISOP("ann", "#chan", 99))", "False"},
        MemberCase{R"(ISOP(, "#chan"))", "False"},
        MemberCase{R"(ISOP("ann", ))", "False"},
        // Settings files: bare names live in the scripts folder.
        MemberCase{R"(irc.GetIniFile("test.ini", "s", "k"))", "stored"},
        MemberCase{R"(GetIniFile("test.ini", "s", "absent"))", ""},
        MemberCase{R"(GetIniFile("test.ini", "s", "absent", "dflt"))", "dflt"},
        MemberCase{R"(GetIniFile("sub\other.ini", "S", "K"))", "elsewhere"},
        MemberCase{R"(GetIniFile(GetVelmoraFolder() & "sub\other.ini", "s", "k"))", "elsewhere"},
        MemberCase{R"(GetIniFile("test.ini", , "k"))", ""},
        // Boxes and services.
        MemberCase{R"(MesBox("Sure?", , 4))", "6"},
        MemberCase{R"(InpBox("Name?", "Ask"))", "typed"},
        MemberCase{R"(GetCurrentTicks())", "123456"},
        // Window messages to a number that is none of the program's windows.
        MemberCase{R"(API_SendMessageLong(4242, 12, 0, 0))", "0"},
        MemberCase{R"(API_SendMessageString(4242, 13, 10, 0))", "0"},
        MemberCase{R"(API_GetWindowText(4242, "", 100))", ""},
        MemberCase{R"(API_FindWindow("NoSuchClass", "NULL"))", "0"},
        MemberCase{R"(API_FindWindowEx(4242, 0, "button", ""))", "0"},
        MemberCase{R"(API_SendMessageLong(, 12, 0, 0))", "0"}));

TEST(clsScript, HasTheFiftyMembers)
{
    MemberFixture f;
    // The adjacent literals are joined before the split, so all but the last must end in a blank.
    // Without it two names would run together and the count below would be 49.
    const QStringList names = QStringLiteral(
        "CreateDialog ShowDialog AddButton AddEditBox AddLabel AddListBox AddComboBox GetListItem SetListItem GetText "
        "ClearItems TotalItems RemoveItem AddItem CloseDialog PrintOut Echo API_SendMessageLong API_SendMessageByString "
        "API_SendMessageString API_SendMessage API_GetWindowText API_FindWindow API_FindWindowEx GetActiveWindowName "
        "SendCommand RunShell GetIdentifier GetVelmoraFolder MesBox InpBox GetCurrentTicks GetIniFile WriteIniFileSection "
        "WriteIniFile Gettok ISIRCOP ISOP ISVoice ISHalfOP RemoveCodes MyNickname ServerName Network Nicks AwayStatus "
        "CurrentServerNumber GetDuration PlaySound ShowFolderPicker")
                                  .split(QLatin1Char(' '));
    ASSERT_EQ(names.size(), 50);
    // The lookup gets lower-case names and gives a negative index for an unknown one. EXPECT
    // rather than ASSERT lets one run report all the missing names.
    for (const QString &name : names)
        EXPECT_GE(f.host->ScriptObject()->findMember(name.toLower()), 0) << name.toStdString();
}

// Ten calls are made and six must arrive. The recorded list is compared in order, so a call that
// should be dropped but is passed on shows up as a wrong count or a shifted line.
TEST(clsScript, CommandsRunForTheRightConnection)
{
    MemberFixture f;
    f.eval(QStringLiteral("irc.SendCommand(\"/join #a\")"));
    f.eval(QStringLiteral("SendCommand(\"/join #b\", 3)"));
    f.eval(QStringLiteral("SendCommand(\"/join #c\", 2)"));      // not open, within the count: passed on
    f.eval(QStringLiteral("SendCommand(\"/join #d\", 99999)"));  // no 16-bit key: nothing, silently
    f.eval(QStringLiteral("SendCommand(\"/join #e\", 4)"));      // above the count and not open: nothing
    f.eval(QStringLiteral("SendCommand(Empty)"));
    // Echo becomes an /echo command line in which the second argument, the target, comes before
    // the text.
    f.eval(QStringLiteral("irc.Echo(\"hello there\", \"#chan\")"));
    // The third argument chooses the connection, so this line is recorded with key 3 although 1 is
    // current.
    f.eval(QStringLiteral("Echo(\"later\", \"-s\", 3)"));
    f.eval(QStringLiteral("Echo(, \"#chan\")"));
    // This has to follow the calls above that name no connection, because they are expected to
    // carry key 1.
    program().CurrentServerKey = 0;
    // Without a current connection the interpreter still gets the line
    // (a /server needs none).
    f.eval(QStringLiteral("SendCommand(\"/server irc.example\")"));
    // An ASSERT, since the loop below indexes the recorded calls by the length of the expected
    // list and would run past the end of a shorter one.
    ASSERT_EQ(f.commands->calls.size(), 6);
    const QList<std::pair<QString, int>> expected{{QStringLiteral("/join #a"), 1},
                                                  {QStringLiteral("/join #b"), 3},
                                                  {QStringLiteral("/join #c"), 2},
                                                  {QStringLiteral("/echo #chan hello there"), 1},
                                                  {QStringLiteral("/echo -s later"), 3},
                                                  {QStringLiteral("/server irc.example"), 0}};
    for (int i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(f.commands->calls[i].line, expected[i].first);
        EXPECT_EQ(f.commands->calls[i].key, expected[i].second);
        EXPECT_EQ(f.commands->calls[i].context.origin, CommandOrigin::Script);
    }
    // The OUTTEXT hook is not asked for script commands.
    EXPECT_EQ(f.errorLog(), QString());
}

TEST(clsScript, GetIdentifierEvaluatesForTheConnection)
{
    MemberFixture f;
    // The part after the bar is the third argument, which must arrive in one piece with its blank.
    EXPECT_EQ(f.value(QStringLiteral("GetIdentifier(\"$me\", 3, \"a b\")")), QStringLiteral("me3|a b"));
    EXPECT_EQ(f.value(QStringLiteral("GetIdentifier(\"$me\")")), QStringLiteral("me1"));
    // Key 2 is within the count and is passed on to the evaluator, which leaves the word. Key 4 in
    // the next line is above the count and not open, so the result is empty.
    EXPECT_EQ(f.value(QStringLiteral("GetIdentifier(\"$me\", 2)")), QStringLiteral("$me"));
    EXPECT_EQ(f.value(QStringLiteral("GetIdentifier(\"$me\", 4)")), QString());
    EXPECT_EQ(f.value(QStringLiteral("GetIdentifier(Empty)")), QString());
    // A conversion failure reaches the script.
    EXPECT_EQ(f.value(QStringLiteral("GetIdentifier(\"$me\", 99999)")), QStringLiteral("error 6"));
}

TEST(clsScript, PrintOutShowsInTheCurrentWindow)
{
    MemberFixture f;
    f.eval(QStringLiteral("PrintOut(\"status \" & 1)"));
    f.eval(QStringLiteral("PrintOut(Empty)"));
    // Two calls but one line: printing Empty shows nothing. The ASSERT also protects the access to
    // the first entry.
    ASSERT_EQ(f.console.lines.size(), 1);
    EXPECT_EQ(f.console.lines[0].text, QStringLiteral("?- status 1"));
    EXPECT_EQ(f.console.lines[0].color, 100);
    // PrintOut takes no connection in these calls; the line goes to the current one, key 1.
    EXPECT_EQ(f.console.lines[0].key, 1);
}

TEST(clsScript, SettingsFilesAreWrittenWhereTheyAreRead)
{
    MemberFixture f;
    // The comma with nothing behind it passes an empty position, and that is stored as "1", the
    // same as True in the next call.
    f.eval(QStringLiteral("WriteIniFile(\"w.ini\", \"s\", \"flag\", )"));
    f.eval(QStringLiteral("WriteIniFile(\"w.ini\", \"s\", \"yes\", True)"));
    // Carriage return and line feed are each replaced by a blank, hence the two blanks in "two
    // lines". A real line break would end the value in the file.
    f.eval(QStringLiteral("WriteIniFile(\"w.ini\", \"s\", \"text\", \"two\" & vbCrLf & \"lines\")"));
    // Without a section nothing is written. Reading "x" back further down with the default
    // "absent" proves it.
    f.eval(QStringLiteral("WriteIniFile(\"w.ini\", , \"x\", \"never\")"));
    // Here the last argument is left out altogether, with no comma, and the call is refused with
    // error 450. The empty position in the first call is accepted.
    EXPECT_EQ(f.value(QStringLiteral("WriteIniFile(\"w.ini\", \"s\", \"left\")")), QStringLiteral("error 450"));
    // The entries of a section are separated by a NUL character. The list read back holds the
    // values "a" and "b" without their keys.
    f.eval(QStringLiteral("WriteIniFileSection(\"w.ini\", \"list\", \"n0=a\" & Chr(0) & \"n1=b\")"));
    const QString path = f.folder.file(QStringLiteral("scripts/w.ini"));
    EXPECT_EQ(ReadINI(path, QStringLiteral("s"), QStringLiteral("flag")), QStringLiteral("1"));
    EXPECT_EQ(ReadINI(path, QStringLiteral("s"), QStringLiteral("yes")), QStringLiteral("1"));
    EXPECT_EQ(ReadINI(path, QStringLiteral("s"), QStringLiteral("text")), QStringLiteral("two  lines"));
    EXPECT_EQ(ReadINI(path, QStringLiteral("s"), QStringLiteral("x"), QStringLiteral("absent")), QStringLiteral("absent"));
    EXPECT_EQ(ReadINIList(path, QStringLiteral("list"), 0), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_EQ(f.value(QStringLiteral("GetIniFile(\"w.ini\", \"s\", \"text\")")), QStringLiteral("two  lines"));
    // Nothing lands outside the scripts folder for a bare name.
    EXPECT_FALSE(QFileInfo::exists(f.folder.file(QStringLiteral("w.ini"))));
}

TEST(clsScript, BoxesUseTheirDefaults)
{
    MemberFixture f;
    // Style 4 is the Yes/No box. Its answer reaches the script as 6 for Yes and, after the
    // prompter's answer is changed below, as 7 for No.
    f.eval(QStringLiteral("MesBox(\"Sure?\", , 4)"));
    f.eval(QStringLiteral("MesBox(\"Hi\", \"Mine\")"));
    ASSERT_EQ(f.prompts->boxes.size(), 2);
    EXPECT_EQ(f.prompts->boxes[0].title, QStringLiteral("Velmora"));
    EXPECT_EQ(f.prompts->boxes[0].style, 4);
    EXPECT_EQ(f.prompts->boxes[1].title, QStringLiteral("Mine"));
    EXPECT_EQ(f.prompts->boxes[1].style, 0);
    f.prompts->answer = Prompter::No;
    EXPECT_EQ(f.value(QStringLiteral("MesBox(\"Sure?\", , 4)")), QStringLiteral("7"));

    // Both positions are present but empty, so both defaults apply. Without the comma the call
    // would be refused, as the one with "P" alone is.
    f.eval(QStringLiteral("InpBox(, )"));
    f.eval(QStringLiteral("InpBox(\"P\", \"T\", 12345)"));
    // Prompt and title are required; only their empty positions have defaults.
    EXPECT_EQ(f.value(QStringLiteral("InpBox(\"P\")")), QStringLiteral("error 450"));
    f.eval(QStringLiteral("InpBox(, \"T\")"));
    // Four calls leave three entries, because the refused one never reached the environment. The
    // entries read "prompt|title", and the 12345 does not appear in them.
    EXPECT_EQ(f.environment->inputs, (QStringList{QStringLiteral("Enter a Value|Velmora"), QStringLiteral("P|T"),
                                                   QStringLiteral("Enter a Value|T")}));
}

TEST(clsScript, SoundsPlayOnlyFiles)
{
    MemberFixture f;
    f.folder.write(QStringLiteral("wavs/ding.wav"), "RIFF");
    f.folder.write(QStringLiteral("other/dong.wav"), "RIFF");
    // A folder whose name looks like a sound file: a check that the path merely exists would let
    // it through.
    QDir().mkpath(f.folder.file(QStringLiteral("wavs/folder.wav")));
    // The second name holds two backslashes at run time, and the replace turns them into one, so
    // the script sees other\dong.wav. That name is looked up from the program folder, a bare name
    // in wavs.
    for (const char *name : {"ding.wav", "other\\\\dong.wav", "", "missing.wav", "folder.wav"})
        f.eval(QStringLiteral("PlaySound(\"%1\")").arg(QString::fromUtf8(name).replace(QStringLiteral("\\\\"), QStringLiteral("\\"))));
    f.eval(QStringLiteral("PlaySound(Empty)"));
    EXPECT_EQ(f.environment->sounds,
              (QStringList{f.folder.file(QStringLiteral("wavs/ding.wav")), f.folder.file(QStringLiteral("other/dong.wav"))}));
}

TEST(clsScript, RunShellHandsTheWholeTextOver)
{
    MemberFixture f;
    // The blank must not split the text into a program and an argument.
    f.eval(QStringLiteral("RunShell(\"https://example.org/a b\")"));
    f.eval(QStringLiteral("RunShell(Empty)"));
    EXPECT_EQ(f.environment->shell, QStringList{QStringLiteral("https://example.org/a b")});
}

TEST(clsScript, FailureGroups)
{
    MemberFixture f;
    // Logged: the member gives its empty result and writes one line.
    EXPECT_EQ(f.value(QStringLiteral("CreateDialog(\"x\", 0, 0, 10, 10, -5)")), QStringLiteral("0"));
    // The sixth argument is the back colour, and -5 is refused as one with error 380. The script
    // itself sees no error, just the result 0.
    EXPECT_TRUE(f.errorLog().contains(QLatin1String("Module: clsScript Function: CreateDialog Error Number:380")))
        << f.errorLog().toStdString();
    // The dialog made before the failure stays listed, hidden.
    EXPECT_EQ(f.host->ScriptObject()->Dialogs().Count(), 1);
    // Silent: empty result, nothing logged.
    const QString before = f.errorLog();
    EXPECT_EQ(f.value(QStringLiteral("GetDuration(\"x\")")), QString());
    EXPECT_EQ(f.value(QStringLiteral("API_SendMessageLong(\"x\", 1, 2, 3)")), QStringLiteral("0"));
    EXPECT_EQ(f.value(QStringLiteral("MyNickname(\"x\")")), QString());
    // The whole log is compared, so a single line written by one of the three calls above would be
    // noticed.
    EXPECT_EQ(f.errorLog(), before);
    // Passed to the script: its own error handling sees it.
    EXPECT_EQ(f.value(QStringLiteral("AwayStatus(3)")), QStringLiteral("error 13"));
    // With On Error Resume Next the failing assignment is skipped and the function goes on.
    // Err.Number then still holds 13, which gives "caught 13".
    f.host->SE().AddCode(QStringLiteral("Function Safe()\n On Error Resume Next\n Safe = AwayStatus(3)\n"
                                        " Safe = \"caught \" & Err.Number\nEnd Function\n"));
    ScriptArgs none;
    EXPECT_EQ(f.host->RunScriptValue(QStringLiteral("Safe"), none), QStringLiteral("caught 13"));
    // A required trailing argument left out is refused before the member runs.
    EXPECT_EQ(f.value(QStringLiteral("Echo(\"x\")")), QStringLiteral("error 450"));
    // The first three arguments of GetIniFile are required; the default value is the optional
    // fourth.
    EXPECT_EQ(f.value(QStringLiteral("GetIniFile(\"a\", \"b\")")), QStringLiteral("error 450"));
}

TEST(clsScript, ShowFolderPickerStartsInTheProgramFolder)
{
    MemberFixture f;
    FileDialogRequest seen;
    // Setting a hook returns the one before it, which is kept to be put back at the end. This hook
    // writes to a local variable through a reference, so it must be replaced before the test
    // returns.
    FileDialogHook old = setFileDialogHook([&](const FileDialogRequest &r) {
        seen = r;
        FileDialogAnswer a;
        a.accepted = true;
        a.files = {QStringLiteral("/chosen")};
        return a;
    });
    EXPECT_EQ(f.value(QStringLiteral("ShowFolderPicker()")), QStringLiteral("/chosen"));
    EXPECT_EQ(seen.title, QStringLiteral("Pick Folder"));
    // Compared as QDir objects, so that a different spelling of the same folder, such as a
    // trailing slash, does not matter.
    EXPECT_EQ(QDir(seen.initialFolder), QDir(program().ProgramFolder));
    // An answer without a chosen folder must reach the script as an empty text, not as an error.
    setFileDialogHook([](const FileDialogRequest &) { return FileDialogAnswer{}; });
    EXPECT_EQ(f.value(QStringLiteral("ShowFolderPicker(\"Where?\")")), QString());
    setFileDialogHook(old);
}

TEST(clsScript, DefaultShellStartsAProgramWithoutAShell)
{
    TempProgramFolder folder;
    // A program whose name a shell would split and run twice.
    const QString marker = folder.file(QStringLiteral("ran"));
    // A shell would read this name as two commands, "odd" with the argument "name" and then "touch
    // pwned".
    const QString program = folder.file(QStringLiteral("odd name; touch pwned"));
    {
        // The inner block closes the file before it is started. Closing flushes the text, and
        // Linux refuses to execute a file that is still open for writing.
        QFile f(program);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QStringLiteral("#!/bin/sh\ntouch '%1'\n").arg(marker).toUtf8());
    }
    // A newly written file has no execute permission, and without it the program could not be
    // started.
    QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    ScriptEnvironment environment;
    EXPECT_TRUE(environment.OpenWithShell(program));
    // The program runs on its own after the call returns, so the marker may appear later. The loop
    // waits for at most 100 times 20 ms, two seconds, and ends as soon as the file is there.
    for (int i = 0; i < 100 && !QFileInfo::exists(marker); ++i)
        QThread::msleep(20);
    EXPECT_TRUE(QFileInfo::exists(marker));
    EXPECT_FALSE(QFileInfo::exists(folder.file(QStringLiteral("pwned"))));
    EXPECT_FALSE(environment.OpenWithShell(folder.file(QStringLiteral("no such program"))));
}

} // namespace

namespace {

TEST(clsScript, MesBoxLeavesTheProgramsWindowsUsable)
{
    MemberFixture f;
    // Replaces the recording prompter of the fixture, so that MesBox opens a real message box
    // here.
    program().Prompts = std::make_shared<DialogPrompter>();
    QWidget other;
    other.show();
    bool otherUsable = false;
    QString title;
    ModalGuard guard;
    // MesBox does not return until the box is answered, so the answer must be queued before the
    // call. The timer then fires in the event loop that runs while the box is open.
    QTimer::singleShot(0, [&] {
        QMessageBox *box = nullptr;
        waitFor(
            [&] {
                // The box is searched among all top-level windows, because activeModalWidget is
                // expected to be null and cannot lead to it.
                for (QWidget *w : QApplication::topLevelWidgets())
                    if (auto *b = qobject_cast<QMessageBox *>(w); b && b->isVisible())
                        box = b;
                return box != nullptr;
            },
            5000);
        // Without a box there is nothing to click. The title then stays empty and the flag false,
        // so the checks at the end fail.
        if (!box)
            return;
        title = box->windowTitle();
        // Must be read before the click, because the click closes the box and the other window
        // would be usable afterwards in any case.
        otherUsable = QApplication::activeModalWidget() == nullptr && !other.isHidden() && other.isEnabled();
        box->button(QMessageBox::Yes)->click();
    });
    EXPECT_EQ(f.value(QStringLiteral("MesBox(\"Sure?\", , 4)")), QStringLiteral("6"));
    EXPECT_EQ(title, QStringLiteral("Velmora"));
    EXPECT_TRUE(otherUsable);
}

} // namespace
