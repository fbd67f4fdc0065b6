// The script control as the program uses it: modules, procedures, host
// objects, the error object and event, reset while running, and the time
// and depth limits.
#include "platform/vbscript/ScriptControl.h"
#include "support/TimeBound.h"

#include <QElapsedTimer>
#include <gtest/gtest.h>

using namespace vbs;

namespace {

// Host with a log, like the program object: Echo, an optional-argument
// member and a member whose required arguments are checked by the engine.
struct Fixture {
    // Receives what scripts pass to Echo, in call order. Tests compare it as a whole list, so
    // extra output and wrong order fail as well as missing output.
    QStringList log;
    // One entry for each Probe call, holding the argument vector the member received, so tests can
    // look at the skipped positions too.
    std::vector<std::vector<Variant>> calls;
    int errorEvents = 0;
    // Declared after log, calls and errorEvents, so it is destroyed before them. The callbacks
    // registered on it and on the host write to those members.
    ScriptControl sc;
    std::shared_ptr<HostObject> host = std::make_shared<HostObject>(QStringLiteral("clsScript"));

    // The lambdas capture this, so a Fixture has to stay where it was built; a copied or moved one
    // would still write into the first.
    Fixture()
    {
        host->addMethod(QStringLiteral("Echo"), 1, 1, [this](const std::vector<Variant> &a) {
            // Null is tested first and logged as a word, so a test can tell it from an empty
            // string.
            log << (a[0].isNull() ? QStringLiteral("Null") : a[0].toString());
            return Variant();
        });
        // Three positions, the last two optional.
        host->addMethod(QStringLiteral("Probe"), 1, 3, [this](const std::vector<Variant> &a) {
            calls.push_back(a);
            return Variant(QStringLiteral("probed"));
        });
        QObject::connect(&sc, &ScriptControl::error, [this] { ++errorEvents; });
        // The last argument makes the host's members callable without a qualifier: scripts may
        // write Echo as well as irc.Echo.
        sc.AddObject(QStringLiteral("irc"), host, true);
    }
    // Resetting here, while log still exists, lets a Class_Terminate that calls Echo finish before
    // the members go away.
    ~Fixture() { sc.Reset(); }
    // Turns a thrown ScriptException into its number, and gives 0 when fn returns normally. Other
    // exception types pass through and fail the test.
    int errNumber(const std::function<void()> &fn)
    {
        try {
            fn();
        } catch (const ScriptException &e) {
            return e.number;
        }
        return 0;
    }
};

} // namespace

TEST(VbsScriptControl, ModulesInOrderWithLookups)
{
    Fixture t;
    // The Global module exists before anything is added, so added modules start at index 2.
    EXPECT_EQ(t.sc.ModuleCount(), 1);
    t.sc.AddModule(QStringLiteral("2"));
    t.sc.AddModule(QStringLiteral("3"));
    ASSERT_EQ(t.sc.ModuleCount(), 3);
    EXPECT_EQ(t.sc.Module(1).Name(), QStringLiteral("Global"));
    EXPECT_EQ(t.sc.Module(3).Name(), QStringLiteral("3"));
    // Lookup by name ignores case and returns the name as it was first spelled.
    EXPECT_EQ(t.sc.Module(QStringLiteral("GLOBAL")).Name(), QStringLiteral("Global"));
    // The two kinds of lookup fail differently: an unknown name gives 5, an index out of range
    // gives 9. Indexes are 1-based, so 0 and 4 lie just outside the valid 1 to 3.
    EXPECT_EQ(t.errNumber([&] { t.sc.Module(QStringLiteral("nope")); }), 5);
    EXPECT_EQ(t.errNumber([&] { t.sc.Module(0); }), 9);
    EXPECT_EQ(t.errNumber([&] { t.sc.Module(4); }), 9);
    // Names must be unique regardless of case, so "global" collides with the built-in Global.
    EXPECT_EQ(t.errNumber([&] { t.sc.AddModule(QStringLiteral("global")); }), 457);
    t.sc.Reset();
    EXPECT_EQ(t.sc.ModuleCount(), 1);
}

TEST(VbsScriptControl, ProceduresInDeclarationOrder)
{
    Fixture t;
    ScriptModule m = t.sc.AddModule(QStringLiteral("2"));
    // Four procedures are declared but three are expected: Hidden is a method of Helper, not a
    // procedure of the module. NoArgs is listed although it is Private and has no parentheses.
    m.AddCode(QStringLiteral("Sub OnText(msg, chan, nick, addr, key)\nEnd Sub\n"
                             "Function OutText(line)\nOutText = UCase(line)\nEnd Function\n"
                             "Class Helper\nSub Hidden()\nEnd Sub\nEnd Class\n"
                             "Private Sub NoArgs\nEnd Sub\n"));
    QList<ProcedureInfo> procs = m.Procedures();
    ASSERT_EQ(procs.size(), 3);
    EXPECT_EQ(procs[0].Name, QStringLiteral("OnText"));
    EXPECT_EQ(procs[0].NumArgs, 5);
    EXPECT_FALSE(procs[0].HasReturnValue);
    EXPECT_EQ(procs[1].Name, QStringLiteral("OutText"));
    EXPECT_EQ(procs[1].NumArgs, 1);
    EXPECT_TRUE(procs[1].HasReturnValue);
    EXPECT_EQ(procs[2].Name, QStringLiteral("NoArgs"));
    EXPECT_EQ(procs[2].NumArgs, 0);
    // A module lists its own procedures, so Global stays empty when code goes into module 2.
    EXPECT_TRUE(t.sc.Module(1).Procedures().isEmpty());
}

TEST(VbsScriptControl, EventChainedAcrossModulesKeepsModuleState)
{
    Fixture t;
    // Shout goes into Global so that modules 2 and 4 can call it without a qualifier.
    t.sc.AddCode(QStringLiteral("Function Shout(s)\nShout = UCase(s)\nEnd Function\n"));
    for (int i = 2; i <= 4; ++i) {
        ScriptModule m = t.sc.AddModule(QString::number(i));
        if (i == 3)
            continue; // a module without the event
        // seen is declared at module level, so it outlives each call, and each module has its own.
        // It starts Empty, and Empty + 1 gives 1. The module number replaces %1 in the logged
        // text.
        m.AddCode(QStringLiteral("Dim seen\nSub ONTEXT(msg, chan, nick, addr, key)\nseen = seen + 1\n"
                                 "Echo \"m%1 \" & Shout(msg) & \" \" & TypeName(key) & \" \" & seen\nEnd Sub\n")
                      .arg(i));
    }
    // The host's event loop: every module, every procedure of that name.
    auto raise = [&](const QString &msg) {
        for (int i = 1; i <= t.sc.ModuleCount(); ++i) {
            ScriptModule m = t.sc.Module(i);
            for (const ProcedureInfo &p : m.Procedures())
                if (p.Name.compare(QStringLiteral("ontext"), Qt::CaseInsensitive) == 0)
                    m.Run(p.Name, {Variant(msg), Variant("#c"), Variant("nick"), Variant("u@h"), Variant::integer(1)});
        }
    };
    raise(QStringLiteral("hi"));
    raise(QStringLiteral("again"));
    // Events go through the modules in index order, 2 then 4, with 3 skipped. The trailing number
    // goes from 1 to 2 in each module; a shared counter would have reached 4.
    EXPECT_EQ(t.log, (QStringList{"m2 HI Integer 1", "m4 HI Integer 1", "m2 AGAIN Integer 2", "m4 AGAIN Integer 2"}));
}

TEST(VbsScriptControl, RunRefusesUnknownNamesAndWrongArityWithoutErrorEvent)
{
    Fixture t;
    t.sc.AddCode(QStringLiteral("Sub OnJoin(a, b, c)\nEcho \"ran\"\nEnd Sub\n"));
    // A missing procedure gives 438 and a wrong argument count 450. Both are refused before a
    // statement of the script runs, so the caller gets the exception but no error event is raised.
    EXPECT_EQ(t.errNumber([&] { t.sc.Run(QStringLiteral("Missing")); }), 438);
    EXPECT_EQ(t.errNumber([&] { t.sc.Run(QStringLiteral("onjoin"), {Variant(1), Variant(2), Variant(3), Variant(4)}); }), 450);
    EXPECT_EQ(t.errorEvents, 0);
    EXPECT_TRUE(t.log.isEmpty());
    t.sc.Run(QStringLiteral("ONJOIN"), {Variant(1), Variant(2), Variant(3)});
    EXPECT_EQ(t.log, QStringList{"ran"});
}

TEST(VbsScriptControl, ArgumentsReachTheScriptAsCopies)
{
    Fixture t;
    // Hook assigns to a ByRef parameter, the case in which a change could travel back to the
    // caller.
    t.sc.AddCode(QStringLiteral("Function Hook(ByRef line)\nline = line & \"!\"\nHook = line\nEnd Function\n"
                                "Function Types(a, b, c, d, e, f, g, h, i)\n"
                                "Types = TypeName(a) & TypeName(b) & TypeName(c) & TypeName(d) & TypeName(e) & TypeName(f) & TypeName(g) & TypeName(h) & TypeName(i) & UBound(i) & i(1)\n"
                                "End Function\n"));
    std::vector<Variant> args{Variant("text")};
    Variant r = t.sc.Run(QStringLiteral("Hook"), args);
    EXPECT_EQ(r.toString(), QStringLiteral("text!"));
    // The script changed its own copy: it returned "text!" while the host's vector still holds
    // "text".
    EXPECT_EQ(args[0].toString(), QStringLiteral("text"));
    // One value of each kind. The string list arrives as an array with indexes 0 and 1, so
    // UBound(i) & i(1) adds "1b" after the nine type names.
    Variant types = t.sc.Run(QStringLiteral("Types"),
                             {Variant("s"), Variant::integer(1), Variant::lng(70000), Variant::dbl(1.5), Variant(true),
                              Variant::date(45000), Variant(), Variant::null(), Variant::stringList({"a", "b"})});
    EXPECT_EQ(types.toString(), QStringLiteral("StringIntegerLongDoubleBooleanDateEmptyNullVariant()1b"));
}

TEST(VbsScriptControl, HostMembersGlobalAndQualifiedWithSkippedArguments)
{
    Fixture t;
    // Module-level statements run during AddCode, so no Run is needed. x takes Probe's return
    // value, "probed", and TypeName(irc) yields the name given to the HostObject, which together
    // make "probedclsScript".
    t.sc.AddCode(QStringLiteral("irc.Echo \"qualified\"\nEcho \"bare\"\n"
                                "x = Probe(1, , 3)\nProbe 1\nirc.Probe 1, 2\nEcho x & TypeName(irc)\n"));
    EXPECT_EQ(t.log, (QStringList{"qualified", "bare", "probedclsScript"}));
    ASSERT_EQ(t.calls.size(), 3u);
    EXPECT_EQ(t.calls[0][0].toLong(), 1);
    // A position skipped between commas arrives as a missing value and keeps its place, so 3 is
    // still at index 2.
    EXPECT_TRUE(t.calls[0][1].isMissing());
    EXPECT_EQ(t.calls[0][2].toLong(), 3);
    // Omitted trailing arguments are filled in as missing too, so a member can index up to its
    // maximum count whatever the script passed.
    EXPECT_TRUE(t.calls[1][1].isMissing());
    EXPECT_TRUE(t.calls[1][2].isMissing());
    EXPECT_EQ(t.calls[2][1].toLong(), 2);
    EXPECT_TRUE(t.calls[2][2].isMissing());
}

TEST(VbsScriptControl, MissingRequiredArgumentRefusedBeforeTheMemberRuns)
{
    Fixture t;
    // Probe accepts one to three arguments, so none and four lie just outside the range. AddCode
    // takes both procedures; the count is checked when the call runs.
    t.sc.AddCode(QStringLiteral("Sub Go()\nProbe\nEnd Sub\nSub TooMany()\nProbe 1, 2, 3, 4\nEnd Sub\n"));
    EXPECT_EQ(t.errNumber([&] { t.sc.Run(QStringLiteral("Go")); }), 450);
    EXPECT_EQ(t.errNumber([&] { t.sc.Run(QStringLiteral("TooMany")); }), 450);
    EXPECT_TRUE(t.calls.empty());
}

TEST(VbsScriptControl, HostErrorsReachTheScript)
{
    Fixture t;
    // The return type is spelled out because a body that only throws would be deduced as void.
    t.host->addMethod(QStringLiteral("Fail"), 0, 0, [](const std::vector<Variant> &) -> Variant {
        throw ScriptException(13, QStringLiteral("host says no"));
    });
    // An exception that is not a ScriptException has no script number, and the script sees it as
    // 440.
    t.host->addMethod(QStringLiteral("Crash"), 0, 0, [](const std::vector<Variant> &) -> Variant {
        throw std::runtime_error("broken");
    });
    // Err.Clear between the two calls makes sure the second number comes from Crash and is not the
    // 13 left by Fail.
    t.sc.AddCode(QStringLiteral("On Error Resume Next\nFail\nEcho Err.Number & \" \" & Err.Description\nErr.Clear\nCrash\nEcho Err.Number\n"));
    EXPECT_EQ(t.log, (QStringList{"13 host says no", "440"}));
    // Errors the script handles itself with On Error Resume Next do not reach the host's error
    // event.
    EXPECT_EQ(t.errorEvents, 0);
}

TEST(VbsScriptControl, CompileErrorReportsLineAndTextAndAddsNothing)
{
    Fixture t;
    ScriptModule m = t.sc.AddModule(QStringLiteral("2"));
    int number = t.errNumber([&] {
        // The broken statement is the fourth line. Valid code stands before and after it, to show
        // that the text is taken as a whole or not at all.
        m.AddCode(QStringLiteral("Echo \"ran\"\nSub Good()\nEnd Sub\nx = (1 +\nSub Later()\nEnd Sub\n"));
    });
    EXPECT_EQ(number, 1023);
    // A compile error is reported both ways: the exception reaches the caller and the event fires
    // once.
    EXPECT_EQ(t.errorEvents, 1);
    EXPECT_EQ(t.sc.Error().Number(), 1023);
    EXPECT_EQ(t.sc.Error().Line(), 4);
    EXPECT_EQ(t.sc.Error().Text(), QStringLiteral("x = (1 +"));
    EXPECT_EQ(t.sc.Error().Description(), QStringLiteral("Expected expression"));
    // Good was complete before the broken line, yet it is not added, and the first line's Echo did
    // not run either.
    EXPECT_TRUE(m.Procedures().isEmpty());
    EXPECT_TRUE(t.log.isEmpty());
    t.sc.Error().Clear();
    EXPECT_EQ(t.sc.Error().Number(), 0);
    EXPECT_EQ(t.sc.Error().Line(), 0);
    // The module still takes good code afterwards.
    m.AddCode(QStringLiteral("Sub Good()\nEcho \"good\"\nEnd Sub\n"));
    m.Run(QStringLiteral("Good"));
    EXPECT_EQ(t.log, QStringList{"good"});
}

TEST(VbsScriptControl, RunTimeErrorRaisesErrorEventWithLine)
{
    Fixture t;
    t.sc.AddCode(QStringLiteral("Sub Fine()\nEnd Sub\n\nSub Bad(n)\n  Dim x\n  x = n / 0\nEnd Sub\n"));
    EXPECT_EQ(t.errNumber([&] { t.sc.Run(QStringLiteral("Bad"), {Variant(1)}); }), 11);
    EXPECT_EQ(t.errorEvents, 1);
    EXPECT_EQ(t.sc.Error().Number(), 11);
    EXPECT_EQ(t.sc.Error().Line(), 6);
    EXPECT_EQ(t.sc.Error().Text(), QStringLiteral("  x = n / 0"));
    EXPECT_EQ(t.sc.Error().Description(), QStringLiteral("Division by zero"));
    // An error during module-level statements is reported the same way.
    EXPECT_EQ(t.errNumber([&] { t.sc.AddCode(QStringLiteral("Echo 1\nErr.Raise 1000, \"me\", \"custom\"\n")); }), 1000);
    EXPECT_EQ(t.errorEvents, 2);
    // Lines are counted from the start of each added text, so this is 2 and does not continue from
    // the earlier code.
    EXPECT_EQ(t.sc.Error().Line(), 2);
    EXPECT_EQ(t.sc.Error().Description(), QStringLiteral("custom"));
    // The host's report names what the error is about; Err has the bare text.
    EXPECT_EQ(t.errNumber([&] { t.sc.AddCode(QStringLiteral("Option Explicit\nEcho 1\nEcho missingName\n")); }), 500);
    EXPECT_EQ(t.sc.Error().Description(), QStringLiteral("Variable is undefined: 'missingName'"));
}

TEST(VbsScriptControl, ErrorsInsideNestedRunAreReportedOnce)
{
    Fixture t;
    // Runs a procedure from inside a host member, so Inner's Run is nested in Outer's.
    t.host->addMethod(QStringLiteral("RaiseEvent"), 1, 1, [&t](const std::vector<Variant> &a) {
        try {
            t.sc.Run(a[0].toString());
        } catch (const ScriptException &) {
            // The event raiser ignores script failures.
        }
        return Variant();
    });
    t.sc.AddCode(QStringLiteral("Sub Inner()\nx = 1 / 0\nEnd Sub\nSub Outer()\nRaiseEvent \"Inner\"\nEcho \"outer went on\"\nEnd Sub\n"));
    t.sc.Run(QStringLiteral("Outer"));
    EXPECT_EQ(t.log, QStringList{"outer went on"});
    // The nested Run reports Inner's error. RaiseEvent then returns normally, so Outer has nothing
    // to report and the count stays at 1.
    EXPECT_EQ(t.errorEvents, 1);
}

TEST(VbsScriptControl, ResetFromInsideARunningProcedureIsDeferred)
{
    Fixture t;
    // Called by Old while it is still running. The host is added again after the reset and before
    // Fresh, whose code calls Echo unqualified.
    t.host->addMethod(QStringLiteral("Reload"), 0, 0, [&t](const std::vector<Variant> &) {
        t.sc.Reset();
        t.sc.AddObject(QStringLiteral("irc"), t.host, true);
        t.sc.AddCode(QStringLiteral("Sub Fresh()\nEcho \"fresh\"\nEnd Sub\n"));
        return Variant();
    });
    // holder keeps a Bye object alive at module level, so "terminated" in the log marks the moment
    // the old state is released.
    t.sc.AddCode(QStringLiteral("Dim kept\nClass Bye\nSub Class_Terminate()\nEcho \"terminated\"\nEnd Sub\nEnd Class\n"
                                "Set holder = New Bye\n"
                                "Sub Old()\nkept = \"still here\"\nReload\nEcho kept\nEcho Helper(2)\nEnd Sub\n"
                                "Function Helper(n)\nHelper = n * 21\nEnd Function\n"));
    t.sc.AddModule(QStringLiteral("2")).AddCode(QStringLiteral("Sub Other()\nEnd Sub\n"));
    t.sc.Run(QStringLiteral("Old"));
    // After Reload the running procedure still has its variable and can still call Helper, which
    // gives 2 * 21 = 42. The old object is terminated only once Old has finished.
    EXPECT_EQ(t.log, (QStringList{"still here", "42", "terminated"}));
    EXPECT_EQ(t.sc.ModuleCount(), 1);
    // From outside, the reset is complete: Old is unknown, module 2 is gone, and the code added
    // during the run is in place.
    EXPECT_EQ(t.errNumber([&] { t.sc.Run(QStringLiteral("Old")); }), 438);
    t.sc.Run(QStringLiteral("Fresh"));
    EXPECT_EQ(t.log.last(), QStringLiteral("fresh"));
}

TEST(VbsScriptControl, TimeBudgetStopsEndlessLoops)
{
    Fixture t;
    t.sc.setTimeout(300);
    // Spin has an empty loop body. Stubborn tries to swallow the timeout with On Error Resume
    // Next; if that worked, it would log "escaped" or never end.
    t.sc.AddCode(QStringLiteral("Sub Spin()\nDo : Loop\nEnd Sub\n"
                                "Sub Stubborn()\nOn Error Resume Next\nDo\nx = 1\nLoop\nEcho \"escaped\"\nEnd Sub\n"
                                "Function Quick()\nQuick = 7\nEnd Function\n"));
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(t.errNumber([&] { t.sc.Run(QStringLiteral("Spin")); }), int(ErrTimeout));
    EXPECT_EQ(t.errNumber([&] { t.sc.Run(QStringLiteral("Stubborn")); }), int(ErrTimeout));
    EXPECT_TRUE(TookLessThan("two endless loops with a 300 ms budget", timer.elapsed(), 610, 10000));
    EXPECT_TRUE(t.log.isEmpty());
    // One event for each stopped run; resuming on errors does not hide the timeout from the host.
    EXPECT_EQ(t.errorEvents, 2);
    // The engine works normally afterwards.
    EXPECT_EQ(t.sc.Run(QStringLiteral("Quick")).toLong(), 7);
    EXPECT_FALSE(t.sc.isRunning());
}

TEST(VbsScriptControl, TimeInsideHostMembersIsNotCountedAgainstTheScript)
{
    Fixture t;
    t.sc.setTimeout(300);
    // A modal box: the user takes a while and events run into the engine meanwhile.
    t.host->addMethod(QStringLiteral("Modal"), 0, 0, [&t](const std::vector<Variant> &) {
        for (int i = 0; i < 3; ++i) {
            QElapsedTimer wait;
            wait.start();
            while (wait.elapsed() < 150) {
            }
            t.sc.Run(QStringLiteral("Tick"));
        }
        return Variant();
    });
    // The loops in Tick give the time limit statements to strike at if the waiting were charged to
    // the script. SpinInMethod calls Modal three times before entering an endless method.
    t.sc.AddCode(QStringLiteral("Sub Tick()\nFor n = 1 To 20000 : Next\nEcho \"tick\"\nEnd Sub\nSub Ask()\nModal\nEcho \"answered\"\nEnd Sub\n"
                                "Class Slow\nSub Spin()\nDo : Loop\nEnd Sub\nEnd Class\n"
                                "Sub SpinInMethod()\nSet s = New Slow\nFor i = 1 To 3\nModal\nNext\ns.Spin\nEnd Sub\n"));
    t.sc.Run(QStringLiteral("Ask"));
    EXPECT_EQ(t.log, (QStringList{"tick", "tick", "tick", "answered"}));
    // The same for the program's message box.
    t.sc.setMsgBoxHandler([](const QString &, int, const QString &) {
        QElapsedTimer wait;
        wait.start();
        // 400 ms in the box alone exceeds the budget, so Boxed gets to its Echo only if this wait
        // is left out.
        while (wait.elapsed() < 400) {
        }
        return 1;
    });
    t.log.clear();
    t.sc.AddCode(QStringLiteral("Sub Boxed()\nx = MsgBox(\"wait\")\nFor n = 1 To 20000 : Next\nEcho \"after box\"\nEnd Sub\n"));
    t.sc.Run(QStringLiteral("Boxed"));
    EXPECT_EQ(t.log, QStringList{"after box"});
    // Script time inside a script object's method still counts.
    t.log.clear();
    EXPECT_EQ(t.errNumber([&] { t.sc.Run(QStringLiteral("SpinInMethod")); }), int(ErrTimeout));
    // Three Modal calls with three ticks each make 9. The full count shows that the timeout came
    // in s.Spin and not during the waits.
    EXPECT_EQ(t.log.size(), 9);
}

TEST(VbsScriptControl, CallDepthLimitEndsRunawayRecursion)
{
    Fixture t;
    // Deep has no end condition, so only the depth limit stops it. Safe calls it under On Error
    // Resume Next and returns the number it saw.
    t.sc.AddCode(QStringLiteral("Function Deep(n)\nDeep = Deep(n + 1)\nEnd Function\n"
                                "Function Safe()\nOn Error Resume Next\nx = Deep(0)\nSafe = Err.Number\nEnd Function\n"));
    EXPECT_EQ(t.errNumber([&] { t.sc.Run(QStringLiteral("Deep"), {Variant(0)}); }), 28);
    // Unlike the timeout, the depth error can be handled by the script: Safe goes on and returns
    // 28.
    EXPECT_EQ(t.sc.Run(QStringLiteral("Safe")).toLong(), 28);
}

TEST(VbsScriptControl, ExecuteStatementAndEvalInGlobalModule)
{
    Fixture t;
    t.sc.AddCode(QStringLiteral("Sub Greet(who)\nEcho \"hello \" & who\nEnd Sub\n"));
    t.sc.ExecuteStatement(QStringLiteral("Greet \"you\""));
    // The undeclared variable becomes part of the Global module and lasts between calls, so the
    // Eval below finds 41 and gives 42.
    t.sc.ExecuteStatement(QStringLiteral("counter = 41"));
    EXPECT_EQ(t.sc.Eval(QStringLiteral("counter + 1")).toLong(), 42);
    EXPECT_EQ(t.log, QStringList{"hello you"});
    // The "/!" fallback: a name no module defines, with its arguments.
    EXPECT_NE(t.errNumber([&] { t.sc.ExecuteStatement(QStringLiteral("NoSuchThing a b")); }), 0);
    EXPECT_EQ(t.errorEvents, 1);
}

TEST(VbsScriptControl, NamesOfTheGlobalModuleAreSeenByOtherModules)
{
    Fixture t;
    // Tag uses a constant of its own module, so a call from module 2 must still resolve Prefix in
    // Global.
    t.sc.AddCode(QStringLiteral("Const Prefix = \">> \"\nFunction Tag(s)\nTag = Prefix & s\nEnd Function\n"));
    ScriptModule m = t.sc.AddModule(QStringLiteral("2"));
    m.AddCode(QStringLiteral("Dim own\nown = \"mine\"\nFunction Show()\nShow = Tag(own)\nEnd Function\n"));
    EXPECT_EQ(m.Run(QStringLiteral("Show")).toString(), QStringLiteral(">> mine"));
    // Module variables are private to their module.
    t.sc.AddCode(QStringLiteral("Function Peek()\nPeek = IsEmpty(own)\nEnd Function\n"));
    EXPECT_TRUE(t.sc.Run(QStringLiteral("Peek")).toBool());
}

TEST(VbsScriptControl, BoxesGoThroughHostHandlers)
{
    Fixture t;
    QString seenPrompt, seenTitle;
    int seenButtons = -1;
    // The handler's return value becomes the result of MsgBox; 6 is vbYes, so the script takes its
    // Then branch.
    t.sc.setMsgBoxHandler([&](const QString &prompt, int buttons, const QString &title) {
        seenPrompt = prompt;
        seenButtons = buttons;
        seenTitle = title;
        return 6;
    });
    t.sc.setInputBoxHandler([](const QString &prompt, const QString &, const QString &def) { return prompt + def; });
    // These statements run during AddCode, so both handlers have to be set before it. vbYesNo
    // reaches the handler as 4, and the input box returns "name" + "?".
    t.sc.AddCode(QStringLiteral("If MsgBox(\"Sure?\", vbYesNo, \"Velmora\") = vbYes Then Echo \"yes\"\nEcho InputBox(\"name\", \"t\", \"?\")\n"));
    EXPECT_EQ(seenPrompt, QStringLiteral("Sure?"));
    EXPECT_EQ(seenButtons, 4);
    EXPECT_EQ(seenTitle, QStringLiteral("Velmora"));
    EXPECT_EQ(t.log, (QStringList{"yes", "name?"}));
}

TEST(VbsScriptControl, HostPropertiesAndCallLastMark)
{
    Fixture t;
    int level = 3;
    // The getter and setter work on the local variable by reference. The script's two assignments
    // take it from 3 to 4, then to 4 * 10 = 40, one unqualified and one through irc.
    t.host->addProperty(QStringLiteral("Level"), [&] { return Variant(level); }, [&](const Variant &v) { level = v.toLong(); });
    t.sc.AddCode(QStringLiteral("Function OutText(s)\nIf s = \"quiet\" Then\nOutText = Chr(254)\nElse\nOutText = s\nEnd If\nEnd Function\n"
                                "Level = Level + 1\nirc.Level = irc.Level * 10\n"));
    EXPECT_EQ(level, 40);
    QString mark = t.sc.Run(QStringLiteral("OutText"), {Variant("quiet")}).toString();
    ASSERT_EQ(mark.size(), 1);
    // Chr(254) has to reach the host as one character with code 254, so the host can recognise it
    // as a mark.
    EXPECT_EQ(mark[0].unicode(), 254);
}

TEST(VbsScriptControl, ModuleHandleKeptAcrossResetStaysSafe)
{
    Fixture t;
    t.sc.AddCode(QStringLiteral("Dim n\nSub Hello()\nn = n + 1\nEcho \"old \" & n\nEnd Sub\n"));
    // The handle is taken before the reset and holds on to the old module's code.
    ScriptModule old = t.sc.GlobalModule();
    old.Run(QStringLiteral("Hello"));
    t.sc.Reset();
    // The old code still runs through the handle; its variables went with the reset.
    old.Run(QStringLiteral("Hello"));
    // The second run logs 1 again, not 2, because n was emptied by the reset.
    EXPECT_EQ(t.log, (QStringList{"old 1", "old 1"}));
    EXPECT_EQ(t.sc.ModuleCount(), 1);
    // Running through the old handle does not bring its code back into the control.
    EXPECT_FALSE(t.sc.GlobalModule().hasProcedure(QStringLiteral("Hello")));
}

TEST(VbsScriptControl, ResetReleasesObjectsInCycles)
{
    Fixture t;
    // A weak pointer watches the object without keeping it alive, so it expires when the last real
    // reference goes.
    std::weak_ptr<Object> probe;
    t.host->addMethod(QStringLiteral("Keep"), 1, 1, [&probe](const std::vector<Variant> &a) {
        probe = a[0].objectPtr();
        return Variant();
    });
    // Keep receives the object itself: the node has no default member.
    t.sc.AddCode(QStringLiteral("Class Node\nPublic Other\nEnd Class\nSet a = New Node\nSet b = New Node\n"
                                "Set a.Other = b\nSet b.Other = a\nKeep a\nSet a = Nothing\nSet b = Nothing\n"));
    // Dropping the names is not enough to free the nodes; Reset has to break the cycle.
    EXPECT_FALSE(probe.expired());
    t.sc.Reset();
    EXPECT_TRUE(probe.expired());
}

TEST(VbsScriptControl, ResetReleasesDictionariesHoldingThemselves)
{
    Fixture t;
    std::weak_ptr<Object> probe;
    t.host->addMethod(QStringLiteral("Keep"), 1, 1, [&probe](const std::vector<Variant> &a) {
        probe = a[0].objectPtr();
        return Variant();
    });
    // The node lives only as an item of a dictionary that holds itself.
    t.sc.AddCode(QStringLiteral("Class Node\nEnd Class\nSet d = CreateObject(\"Scripting.Dictionary\")\nSet k = New Node\n"
                                "Set d(\"k\") = k\nSet d(\"self\") = d\nKeep k\nSet k = Nothing\nSet d = Nothing\n"));
    EXPECT_FALSE(probe.expired());
    t.sc.Reset();
    EXPECT_TRUE(probe.expired());
}

TEST(VbsScriptControl, LaterCodeReplacesAProcedureInPlace)
{
    Fixture t;
    ScriptModule m = t.sc.AddModule(QStringLiteral("2"));
    m.AddCode(QStringLiteral("Sub First()\nEcho \"one\"\nEnd Sub\nSub Second()\nEnd Sub\n"));
    QList<ProcedureInfo> before = m.Procedures();
    // FIRST matches First regardless of case and takes over its slot, changing from a Sub without
    // arguments to a Function with one. Third goes to the end, so the count rises from 2 to 3, not
    // 4.
    m.AddCode(QStringLiteral("Function FIRST(a)\nFIRST = a\nEnd Function\nSub Third()\nEnd Sub\n"));
    QList<ProcedureInfo> after = m.Procedures();
    ASSERT_EQ(before.size(), 2);
    ASSERT_EQ(after.size(), 3);
    EXPECT_EQ(after[0].Name, QStringLiteral("FIRST"));
    EXPECT_EQ(after[0].NumArgs, 1);
    EXPECT_TRUE(after[0].HasReturnValue);
    EXPECT_EQ(after[2].Name, QStringLiteral("Third"));
    EXPECT_TRUE(m.hasProcedure(QStringLiteral("first")));
    EXPECT_FALSE(m.hasProcedure(QStringLiteral("Fourth")));
    // The call runs the new body, which returns its argument.
    EXPECT_EQ(m.Run(QStringLiteral("first"), {Variant("x")}).toString(), QStringLiteral("x"));
}

TEST(VbsScriptControl, ResetInsideAFailingProcedureStillReleasesTheOldCode)
{
    Fixture t;
    // Resets without adding anything back, so the failing procedure goes on in code the control
    // has already dropped.
    t.host->addMethod(QStringLiteral("Reload"), 0, 0, [&t](const std::vector<Variant> &) {
        t.sc.Reset();
        return Variant();
    });
    t.sc.AddCode(QStringLiteral("Class Bye\nSub Class_Terminate()\nEcho \"terminated\"\nEnd Sub\nEnd Class\n"
                                "Set holder = New Bye\nSub Fails()\nReload\nx = 1 / 0\nEnd Sub\n"));
    // The division after Reload still fails as usual, and its error reaches the caller of Run.
    EXPECT_EQ(t.errNumber([&] { t.sc.Run(QStringLiteral("Fails")); }), 11);
    // The postponed release also happens when the procedure ends with an error, so holder is
    // terminated once.
    EXPECT_EQ(t.log, QStringList{"terminated"});
    EXPECT_FALSE(t.sc.isRunning());
}
