// Events, value hooks and the raw-line hook over several loaded modules.
#include <cctype>
#include <gtest/gtest.h>

#include "ScriptTestSupport.h"

namespace {

// A module whose handlers report through SendCommand, which the recording
// interpreter keeps.
QString Reporter(const QString &tag, const QString &extra = QString())
{
    // arg() fills the one %1, so the tag becomes the command word and the five parameters follow
    // it, separated by spaces. With the tag /a and TextArgs() the handler sends "/a hello #chan
    // ann a@host 3". extra is joined on after arg() has run, so a percent sign in it stays as
    // written, and it can add more procedures to the same module.
    return QStringLiteral("Sub ONTEXT(msg, chan, nick, addr, key)\n"
                          "  SendCommand \"%1 \" & msg & \" \" & chan & \" \" & nick & \" \" & addr & \" \" & key\n"
                          "End Sub\n")
               .arg(tag) +
           extra;
}

// The order is that of ONTEXT's parameters: message, channel, nick, address, key. Scripts bind
// them by position only.
ScriptArgs TextArgs()
{
    // The key is wrapped as a qint16 so that a script sees an Integer; see
    // ValuesCrossWithTheirTypes.
    return {QStringLiteral("hello"), QStringLiteral("#chan"), QStringLiteral("ann"), QStringLiteral("a@host"),
            QVariant::fromValue(qint16(3))};
}

TEST(ScriptHost, NothingLoadedRunsNothing)
{
    ScriptFixture f;
    f.load({});
    // With no module loaded, each entry point has its own way of saying that nothing ran: false
    // here, an empty string from the two hooks below.
    EXPECT_FALSE(f.host->RunScript(false, QStringLiteral("ONTEXT"), TextArgs()));
    ScriptArgs line{QStringLiteral("typed")};
    EXPECT_EQ(f.host->RunScriptValue(QStringLiteral("OUTTEXT"), line), QString());
    // RunScriptValue works on the caller's list, and a hook's answer replaces the first argument.
    // With no hook the typed text must come back untouched.
    EXPECT_EQ(line[0].toString(), QStringLiteral("typed"));
    EXPECT_EQ(f.host->RunRawHook(QStringLiteral("CHANNEL"), QStringLiteral("ann"), QStringLiteral("a@h"),
                                 QStringLiteral("#c hi"), 1),
              QString());
    EXPECT_FALSE(f.host->HasProcedure(QStringLiteral("ONTEXT")));
    EXPECT_TRUE(f.commands->calls.isEmpty());
}

TEST(ScriptHost, EventReachesEveryModuleInOrderWhateverTheCase)
{
    ScriptFixture f;
    // The module with the wrong parameter count stands in the middle, so the /c line proves that
    // the event carries on past a failed call.
    f.load({Reporter(QStringLiteral("/a")),
            // Wrong number of parameters: fails inside this module only.
            QStringLiteral("Sub ONTEXT(msg, chan, nick)\n SendCommand \"/never\"\nEnd Sub\n"),
            Reporter(QStringLiteral("/c"))});
    EXPECT_TRUE(f.host->HasProcedure(QStringLiteral("OnText")));
    // The procedure is declared as ONTEXT, looked up as OnText and called as ontext; all three
    // must meet. One module that runs to its end is enough for true, even though another one
    // failed.
    EXPECT_TRUE(f.host->RunScript(false, QStringLiteral("ontext"), TextArgs()));
    EXPECT_EQ(f.commands->lines(),
              (QStringList{QStringLiteral("/a hello #chan ann a@host 3"), QStringLiteral("/c hello #chan ann a@host 3")}));
    // Scripts' command lines say where they came from and how deep they run.
    EXPECT_EQ(f.commands->calls[0].context.origin, CommandOrigin::Script);
    // The event is raised by the test itself, so its commands run at depth 1. An event raised
    // while such a command is being handled gives 2, as in EventsNestThroughTheProgram.
    EXPECT_EQ(f.commands->calls[0].context.depth, 1);
    // Reporter calls SendCommand without its second argument, so the recorded key is 0 although
    // the event carried key 3.
    EXPECT_EQ(f.commands->calls[0].key, 0);
}

TEST(ScriptHost, ErrorInOneModulePrintsOneLineAndTheEventGoesOn)
{
    ScriptFixture f;
    f.load({QStringLiteral("Sub ONJOIN(nick, addr, chan, key)\n  x = 1 / 0\nEnd Sub\n"),
            QStringLiteral("Sub ONJOIN(nick, addr, chan, key)\n  SendCommand \"/joined \" & nick\nEnd Sub\n")});
    const ScriptArgs args{QStringLiteral("bob"), QStringLiteral("b@h"), QStringLiteral("#c"), QVariant::fromValue(qint16(1))};
    EXPECT_TRUE(f.host->RunScript(false, QStringLiteral("ONJOIN"), args));
    EXPECT_EQ(f.commands->lines(), QStringList{QStringLiteral("/joined bob")});
    ASSERT_EQ(f.errorLines().size(), 1);
    // The parts are the error number, its description, the line counted from 1 within the module,
    // and the source line. The source keeps its two leading spaces, which is why three spaces
    // follow the last dashes.
    EXPECT_EQ(f.errorLines()[0], QStringLiteral("-- Script Engine Error:11:Division by zero: Line #2 --   x = 1 / 0"));
    EXPECT_EQ(f.console.lines.last().color, 100 + 12);
    EXPECT_EQ(f.console.trigger, 1);

    // Only the failing module defines it: nothing ran without error.
    ScriptFixture g;
    // A second fixture starts with no recorded lines and without the ONJOIN modules, one of which
    // made the result above true.
    g.load({QStringLiteral("Sub ONQUIT(nick, addr, reason, key)\n  Err.Raise 5\nEnd Sub\n")});
    EXPECT_FALSE(g.host->RunScript(false, QStringLiteral("ONQUIT"), {QStringLiteral("x"), QString(), QString(), 1}));
}

TEST(ScriptHost, AnErrorLineShowsTheScriptsOwnTextAsItIs)
{
    ScriptFixture f;
    // The description holds %3 and %1, which look like place markers to QString::arg(). If the
    // error line were filled in by successive arg() calls, a later value could land inside the
    // script's text.
    f.load({QStringLiteral("Sub ONJOIN(nick, addr, chan, key)\n  Err.Raise 5, , \"at 100%3 of %1\"\nEnd Sub\n")});
    f.host->RunScript(false, QStringLiteral("ONJOIN"), {QStringLiteral("bob"), QString(), QString(), 1});
    ASSERT_EQ(f.errorLines().size(), 1);
    EXPECT_EQ(f.errorLines()[0], QStringLiteral("-- Script Engine Error:5:at 100%3 of %1: Line #2 --   Err.Raise 5, , "
                                                "\"at 100%3 of %1\""));
}

// With the flag set, RunScript looks for a procedure first and turns to a statement only if none
// ran. Greet receives x and y as values. For SendCommand the name and argument are joined as
// source text, so the argument brings its own quotes and the statement reads SendCommand "/said".
TEST(ScriptHost, ExecuteFlagRunsTheStatementWhenNoProcedureRan)
{
    ScriptFixture f;
    f.load({QStringLiteral("Sub Greet(a, b)\n  SendCommand \"/greet \" & a & b\nEnd Sub\n")});
    // A procedure of that name runs; the statement does not.
    EXPECT_TRUE(f.host->RunScript(true, QStringLiteral("Greet"), {QStringLiteral("x"), QStringLiteral("y")}));
    // None of that name: "name args..." runs as a statement in the global module.
    EXPECT_TRUE(f.host->RunScript(true, QStringLiteral("SendCommand"), {QStringLiteral("\"/said\"")}));
    // A whole statement may also stand in the name, with no arguments to add.
    EXPECT_TRUE(f.host->RunScript(true, QStringLiteral("SendCommand \"/bare\""), {}));
    EXPECT_EQ(f.commands->lines(),
              (QStringList{QStringLiteral("/greet xy"), QStringLiteral("/said"), QStringLiteral("/bare")}));
    // A statement that fails counts as not run, and the engine reports it.
    EXPECT_FALSE(f.host->RunScript(true, QStringLiteral("NoSuchThing"), {QStringLiteral("1")}));
    EXPECT_EQ(f.errorLines().size(), 1);
    // Without the flag nothing is executed.
    EXPECT_FALSE(f.host->RunScript(false, QStringLiteral("SendCommand"), {QStringLiteral("\"/quiet\"")}));
    // Still the three lines from above: neither the failed statement nor the one without the flag
    // sent anything.
    EXPECT_EQ(f.commands->lines().size(), 3);
}

TEST(ScriptHost, MoreThanSevenArgumentsRunNoProcedure)
{
    ScriptFixture f;
    // Many declares exactly eight parameters, so the call cannot fail for a mismatched count. Only
    // the number of arguments keeps it from running.
    f.load({QStringLiteral("Sub Many(a, b, c, d, e, f, g, h)\n  SendCommand \"/many\"\nEnd Sub\n")});
    ScriptArgs eight;
    for (int i = 0; i < 8; ++i)
        eight << QString::number(i);
    EXPECT_FALSE(f.host->RunScript(false, QStringLiteral("Many"), eight));
    EXPECT_TRUE(f.commands->calls.isEmpty());
}

// One row for ValueHooks: the modules in load order, the text that goes in, and the two places
// where an answer can show up. GoogleTest finds PrintTo by argument-dependent lookup, so that
// function has to stay in this struct's namespace.
struct HookCase {
    const char *what;
    QStringList modules;
    QString input;
    QString result;
    // What the first argument holds after the call. It can differ from result: in the "call last"
    // row the result is [HI!] while the argument stays HI!.
    QString finalArgument;
};

// Readable test names: the case's own words, without characters a test
// name should not hold.
void PrintTo(const HookCase &c, std::ostream *os)
{
    // The cast matters because std::isalnum is undefined for negative values, which a plain char
    // can hold. "call last" prints as call_last.
    for (const char *p = c.what; *p; ++p)
        *os << (std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_');
}

class ValueHooks : public ::testing::TestWithParam<HookCase> {};

TEST_P(ValueHooks, ChainThroughTheModules)
{
    const HookCase &c = GetParam();
    ScriptFixture f;
    f.load(c.modules);
    ScriptArgs args{c.input};
    // args is changed in place by this call, so the check of args[0] has to come after it.
    EXPECT_EQ(f.host->RunScriptValue(QStringLiteral("OUTTEXT"), args), c.result) << c.what;
    EXPECT_EQ(args[0].toString(), c.finalArgument) << c.what;
}

// Upper and Bang give a different result in each order, so a chain shows who ran first: hi becomes
// HI, then HI!.
const QString Upper = QStringLiteral("Function OUTTEXT(s)\n  OUTTEXT = UCase(s)\nEnd Function\n");
const QString Bang = QStringLiteral("Function OUTTEXT(s)\n  OUTTEXT = s & \"!\"\nEnd Function\n");
// calls is declared at module level, so it survives from one call to the next. The first call
// answers Chr(254), which asks for a later turn; the second wraps the text it is then given.
// Between Upper and Bang this runs as hi, HI, deferred, HI!, and finally [HI!].
const QString Last = QStringLiteral(
    "Dim calls\nFunction OUTTEXT(s)\n  calls = calls + 1\n"
    "  If calls = 1 Then OUTTEXT = Chr(254) Else OUTTEXT = \"[\" & s & \"]\"\nEnd Function\n");
// Gives no answer but Chr(254), so the mark itself comes out as the result (0xFE is 254) and the
// argument keeps its text.
const QString Swallow = QStringLiteral("Function OUTTEXT(s)\n  OUTTEXT = Chr(254)\nEnd Function\n");
// Leaves its return value unset, which counts as an empty answer.
const QString Pass = QStringLiteral("Function OUTTEXT(s)\nEnd Function\n");
// Takes two parameters where the hook passes one argument. If it were called at all, "two" would
// show up in the result.
const QString TwoParams = QStringLiteral("Function OUTTEXT(s, t)\n  OUTTEXT = \"two\"\nEnd Function\n");

// Compare result with finalArgument in each row. They match only where the last module answered
// with plain text in its normal turn, as with HI! and hi!. Elsewhere the argument keeps what the
// chain last stored: after Upper and Pass it is HI, while the result is Pass's own empty answer.
INSTANTIATE_TEST_SUITE_P(
    ScriptHost, ValueHooks,
    ::testing::Values(
        HookCase{"none", {}, QStringLiteral("hi"), QString(), QStringLiteral("hi")},
        HookCase{"capitals then bang", {Upper, Bang}, QStringLiteral("hi"), QStringLiteral("HI!"), QStringLiteral("HI!")},
        HookCase{"two parameters never called", {TwoParams}, QStringLiteral("hi"), QString(), QStringLiteral("hi")},
        // B asks to be last: C sees A's value, then B gets C's.
        HookCase{"call last", {Upper, Last, Bang}, QStringLiteral("hi"), QStringLiteral("[HI!]"), QStringLiteral("HI!")},
        HookCase{"swallowed", {Swallow}, QStringLiteral("hi"), QString(QChar(0xFE)), QStringLiteral("hi")},
        // An empty answer passes the line on unchanged.
        HookCase{"empty answer passes", {Upper, Pass}, QStringLiteral("hi"), QString(), QStringLiteral("HI")},
        HookCase{"empty then bang", {Pass, Bang}, QStringLiteral("hi"), QStringLiteral("hi!"), QStringLiteral("hi!")}));

TEST(ScriptHost, ValueHookOfSeveralArgumentsAndTheAliasesHook)
{
    ScriptFixture f;
    // For any other command Aliases leaves its return value unset, so the caller can tell
    // "handled" from "not mine" by whether the result is empty.
    f.load({QStringLiteral("Function Aliases(cmd, params, key)\n"
                           "  If cmd = \"/mine\" Then Aliases = True\nEnd Function\n"),
            QStringLiteral("Function ONBNCCONNECT(text, key)\n  ONBNCCONNECT = \"BNC\"\nEnd Function\n")});
    ScriptArgs mine{QStringLiteral("/mine"), QStringLiteral("NULL"), QVariant::fromValue(qint16(2))};
    // The script returns a Boolean, but the host hands answers back as text, so the caller has to
    // compare with "True".
    EXPECT_EQ(f.host->RunScriptValue(QStringLiteral("Aliases"), mine), QStringLiteral("True"));
    ScriptArgs other{QStringLiteral("/other"), QStringLiteral("x"), QVariant::fromValue(qint16(2))};
    EXPECT_EQ(f.host->RunScriptValue(QStringLiteral("Aliases"), other), QString());
    EXPECT_EQ(other[0].toString(), QStringLiteral("/other"));
    ScriptArgs bnc{QStringLiteral(":bnc NOTICE"), QVariant::fromValue(qint16(2))};
    // Only the second module defines this hook. The first has no procedure of that name and takes
    // no part.
    EXPECT_EQ(f.host->RunScriptValue(QStringLiteral("ONBNCCONNECT"), bnc), QStringLiteral("BNC"));
    // Seven arguments are more than any hook takes.
    ScriptArgs seven{1, 2, 3, 4, 5, 6, 7};
    EXPECT_EQ(f.host->RunScriptValue(QStringLiteral("Aliases"), seven), QString());
}

TEST(ScriptHost, ValueHookErrorLogsOneLineAndGivesNothing)
{
    ScriptFixture f;
    // The failing hook stands between two working ones, so the test shows both what was kept from
    // before the error and what was skipped after it.
    f.load({Upper, QStringLiteral("Function OUTTEXT(s)\n  Err.Raise 13\nEnd Function\n"), Bang});
    ScriptArgs args{QStringLiteral("hi")};
    // An error ends a value chain, whereas RunScript goes on to the next module. The result is
    // empty, not the HI that Upper had already given.
    EXPECT_EQ(f.host->RunScriptValue(QStringLiteral("OUTTEXT"), args), QString());
    // The value stored before the failure stays; the third module never ran.
    EXPECT_EQ(args[0].toString(), QStringLiteral("HI"));
    const QString log = f.errorLog();
    // Each log entry ends in CR LF, so one such pair means one entry.
    EXPECT_EQ(log.count(QLatin1String("\r\n")), 1) << log.toStdString();
    EXPECT_TRUE(log.contains(QLatin1String("Module: modIRCFunctions Function: RunScriptValue:2:OUTTEXT:0 Error Number:13")))
        << log.toStdString();
}

TEST(ScriptHost, RawHookLastAnsweringModuleWins)
{
    ScriptFixture f;
    // Four modules share the hook: a Sub that only reports, one that answers "first" for each
    // kind, one whose call fails, and one whose answer depends on the kind. The three calls below
    // differ only in what that last module does.
    f.load({QStringLiteral("Sub ONRAW(kind, a, b, c, key)\n  SendCommand \"/raw \" & kind & \" \" & c & \" \" & key\nEnd Sub\n"),
            QStringLiteral("Function ONRAW(kind, a, b, c, key)\n  ONRAW = \"first\"\nEnd Function\n"),
            // Another number of parameters: the call fails and has no say.
            QStringLiteral("Function ONRAW(kind, a, b)\n  ONRAW = \"never\"\nEnd Function\n"),
            QStringLiteral("Function ONRAW(kind, a, b, c, key)\n  If kind = \"QUIT\" Then Err.Raise 5\n"
                           "  If kind = \"CHANNEL\" Then ONRAW = kind\nEnd Function\n")});
    EXPECT_EQ(f.host->RunRawHook(QStringLiteral("CHANNEL"), QStringLiteral("ann"), QStringLiteral("a@h"),
                                 QStringLiteral("#c hi"), 4),
              QStringLiteral("CHANNEL"));
    // The reporting Sub ran although a later module decided the result. Its parameter c is the
    // fourth argument, hence "#c hi" before the key.
    EXPECT_EQ(f.commands->lines(), QStringList{QStringLiteral("/raw CHANNEL #c hi 4")});
    // The last module answers "" for this kind, and it wins.
    EXPECT_EQ(f.host->RunRawHook(QStringLiteral("JOIN"), {}, {}, QStringLiteral("#c"), 4), QString());
    // A failing module leaves the answer the earlier modules gave.
    EXPECT_EQ(f.host->RunRawHook(QStringLiteral("QUIT"), {}, {}, QStringLiteral("bye"), 4), QStringLiteral("first"));
}

TEST(ScriptHost, RawHookSubAfterTheSilencingModuleLetsTheLineThrough)
{
    ScriptFixture f;
    f.load({QStringLiteral("Function ONRAW(kind, a, b, c, key)\n  ONRAW = kind\nEnd Function\n"),
            // A Sub answers nothing; as the last module to run, it decides.
            QStringLiteral("Sub ONRAW(kind, a, b, c, key)\nEnd Sub\n")});
    // The first module answered CHANNEL, but the Sub's call succeeds without a value, and a
    // successful call replaces the answer. A failing call, as in the test above, does not.
    EXPECT_EQ(f.host->RunRawHook(QStringLiteral("CHANNEL"), QStringLiteral("ann"), QStringLiteral("a@h"),
                                 QStringLiteral("#c hi"), 4),
              QString());
}

TEST(ScriptHost, ProceduresAddedLaterAreFound)
{
    ScriptFixture f;
    f.load({Reporter(QStringLiteral("/a"))});
    // Asked before the procedure exists, so the host has already looked for ONPART once. A list of
    // names fixed at load time would miss what is added next.
    EXPECT_FALSE(f.host->HasProcedure(QStringLiteral("ONPART")));
    f.host->SE().Module(2).AddCode(QStringLiteral("Sub ONPART(n, a, c, r, k)\n SendCommand \"/part\"\nEnd Sub\n"));
    EXPECT_TRUE(f.host->RunScript(false, QStringLiteral("ONPART"), {1, 2, 3, 4, 5}));
    EXPECT_EQ(f.commands->lines(), QStringList{QStringLiteral("/part")});
    // A procedure that a script defines at run time takes part as well.
    f.host->SE().ExecuteStatement(QStringLiteral("ExecuteGlobal \"Sub ONKICK(a,b,c,d,e,f)\" & vbCrLf & "
                                                 "\"SendCommand \"\"/kick\"\"\" & vbCrLf & \"End Sub\""));
    // Inside the ExecuteGlobal string the doubled quotes shrink to single ones, so the code it
    // defines is a Sub ONKICK whose only line is SendCommand "/kick". The six arguments match its
    // six parameters.
    EXPECT_TRUE(f.host->RunScript(false, QStringLiteral("ONKICK"), {1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(f.commands->lines().last(), QStringLiteral("/kick"));
}

TEST(ScriptHost, ReloadInsideAnEventUsesTheNewCode)
{
    ScriptFixture f;
    f.load({QStringLiteral("Sub ONTEXT(msg, chan, nick, addr, key)\n  SendCommand \"/reload\"\nEnd Sub\n"),
            Reporter(QStringLiteral("/b"))});
    // The callback runs while the first module's ONTEXT is still executing, so the modules are
    // replaced in the middle of the event that is walking through them.
    f.commands->onLine = [&](const QString &line, int) {
        if (line == QLatin1String("/reload"))
            f.host->LoadScriptingInfo();
    };
    f.host->RunScript(false, QStringLiteral("ONTEXT"), TextArgs());
    // The second module runs once, as loaded anew.
    EXPECT_EQ(f.commands->lines(), (QStringList{QStringLiteral("/reload"), QStringLiteral("/b hello #chan ann a@host 3")}));
    // Without this the next event would reload the scripts again.
    f.commands->onLine = nullptr;
    f.commands->calls.clear();
    f.host->RunScript(false, QStringLiteral("ONTEXT"), TextArgs());
    // One line from each module. If the reload had left the old modules beside the new ones, there
    // would be more.
    EXPECT_EQ(f.commands->lines().size(), 2);
}

TEST(ScriptHost, EventsNestThroughTheProgram)
{
    ScriptFixture f;
    f.load({QStringLiteral("Sub ONTEXT(msg, chan, nick, addr, key)\n  SendCommand \"/first\"\nEnd Sub\n"
                           "Sub ONACTION(msg, chan, nick, addr, key)\n  SendCommand \"/inner \" & msg\nEnd Sub\n")});
    // This calls the free function RunScript, not the host's method. The recorded lines show that
    // it reaches the same modules.
    f.commands->onLine = [&](const QString &line, int) {
        if (line == QLatin1String("/first"))
            RunScript(false, QStringLiteral("ONACTION"), TextArgs());
    };
    EXPECT_TRUE(RunScript(false, QStringLiteral("ONTEXT"), TextArgs()));
    ASSERT_EQ(f.commands->calls.size(), 2);
    EXPECT_EQ(f.commands->calls[1].line, QStringLiteral("/inner hello"));
    // The outer handler is still inside its SendCommand when ONACTION sends this line, so two
    // events are in progress.
    EXPECT_EQ(f.commands->calls[1].context.depth, 2);
}

TEST(ScriptHost, EndlessLoopIsStoppedAndTheProgramGoesOn)
{
    ScriptFixture f;
    f.load({QStringLiteral("Sub ONTEXT(msg, chan, nick, addr, key)\n  If msg = \"loop\" Then\n    Do\n    Loop\n  End If\n"
                           "  SendCommand \"/after \" & msg\nEnd Sub\n"),
            Reporter(QStringLiteral("/next"))});
    // Do ... Loop has no exit of its own, so the limit has to be set before the event is raised,
    // or the test would hang.
    f.host->SE().setTimeout(200);
    ScriptArgs args = TextArgs();
    args[0] = QStringLiteral("loop");
    f.host->RunScript(false, QStringLiteral("ONTEXT"), args);
    // The loop ends with an error; the other module still gets the event.
    ASSERT_EQ(f.errorLines().size(), 1);
    // No "/after loop" line: the error ends the whole handler, not just the loop.
    EXPECT_EQ(f.commands->lines(), QStringList{QStringLiteral("/next loop #chan ann a@host 3")});
    f.host->RunScript(false, QStringLiteral("ONTEXT"), TextArgs());
    // One line from the first event plus two from this one. The stopped module works again and
    // sends "/after hello".
    EXPECT_EQ(f.commands->lines().size(), 3);
}

TEST(ScriptHost, ValuesCrossWithTheirTypes)
{
    ScriptFixture f;
    f.load({QStringLiteral("Function Types(a, b, c, d, e, g)\n"
                           "  Types = TypeName(a) & \" \" & TypeName(b) & \" \" & TypeName(c) & \" \" & TypeName(d) & \" \" & "
                           "TypeName(e) & \" \" & UBound(e) & \" \" & TypeName(g)\nEnd Function\n")});
    // 70000 is beyond the 16-bit maximum of 32767, so it has to arrive as a Long. The list of two
    // strings becomes a zero-based array, which is why UBound gives 1.
    ScriptArgs args{QStringLiteral("t"), QVariant::fromValue(qint16(1)), QVariant::fromValue(qint32(70000)), true,
                    QStringList{QStringLiteral("a"), QStringLiteral("b")}, 1.5};
    EXPECT_EQ(f.host->RunScriptValue(QStringLiteral("Types"), args),
              QStringLiteral("String Integer Long Boolean Variant() 1 Double"));
}

} // namespace
