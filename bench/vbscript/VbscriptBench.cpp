// Script engine benchmarks: (a) a small Function run from the host,
// (b) one event raised into 20 modules of 50 procedures, (c) the
// 10,000,000-iteration arithmetic and string loop of loop.vbs, and a typical
// event handler.
#include "platform/vbscript/ScriptControl.h"

#include <benchmark/benchmark.h>

using namespace vbs;

static void SmallFunctionRun(benchmark::State &state)
{
    ScriptControl sc;
    sc.setTimeout(0);
    sc.AddCode(QStringLiteral("Function Add(a, b)\nAdd = a + b\nEnd Function\n"));
    ScriptModule m = sc.GlobalModule();
    const QString name = QStringLiteral("Add");
    for (auto _ : state) {
        int64_t sum = 0;
        for (int i = 0; i < 100000; ++i)
            sum += m.Run(name, {Variant(i), Variant(1)}).toLong();
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * 100000);
}
BENCHMARK(SmallFunctionRun)->Unit(benchmark::kMillisecond);

static void loadTwentyModules(ScriptControl &sc)
{
    sc.setTimeout(0);
    for (int mod = 0; mod < 20; ++mod) {
        QString code = QStringLiteral("Dim count\n");
        for (int p = 0; p < 49; ++p)
            code += QStringLiteral("Sub Other%1(a)\nEnd Sub\n").arg(p);
        code += QStringLiteral("Sub ONTEXT(msg, chan, nick, addr, key)\nIf Left(msg, 1) = \"!\" Then count = count + 1\nEnd Sub\n");
        sc.AddModule(QString::number(mod + 2)).AddCode(code);
    }
}

// The host looks the event up by name in each module.
static void EventIntoTwentyModules(benchmark::State &state)
{
    ScriptControl sc;
    loadTwentyModules(sc);
    const QString event = QStringLiteral("ONTEXT");
    for (auto _ : state) {
        for (int i = 0; i < 100000; ++i) {
            std::vector<Variant> args{Variant("!hello there"), Variant("#chan"), Variant("nick"), Variant("user@host"),
                                      Variant::integer(1)};
            for (int k = 1; k <= sc.ModuleCount(); ++k) {
                ScriptModule m = sc.Module(k);
                if (m.hasProcedure(event))
                    m.Run(event, args);
            }
        }
    }
    state.SetItemsProcessed(state.iterations() * 100000);
}
BENCHMARK(EventIntoTwentyModules)->Unit(benchmark::kMillisecond)->Iterations(1);

// The host walks every procedure list and compares names, as the event
// raiser describes it.
static void EventIntoTwentyModulesByProcedureList(benchmark::State &state)
{
    ScriptControl sc;
    loadTwentyModules(sc);
    const QString event = QStringLiteral("ONTEXT");
    for (auto _ : state) {
        for (int i = 0; i < 100000; ++i) {
            std::vector<Variant> args{Variant("!hello there"), Variant("#chan"), Variant("nick"), Variant("user@host"),
                                      Variant::integer(1)};
            for (int k = 1; k <= sc.ModuleCount(); ++k) {
                ScriptModule m = sc.Module(k);
                for (const ProcedureInfo &p : m.Procedures())
                    if (p.Name.compare(event, Qt::CaseInsensitive) == 0)
                        m.Run(p.Name, args);
            }
        }
    }
    state.SetItemsProcessed(state.iterations() * 100000);
}
BENCHMARK(EventIntoTwentyModulesByProcedureList)->Unit(benchmark::kMillisecond)->Iterations(1);

static void ArithmeticAndStringLoop(benchmark::State &state)
{
    ScriptControl sc;
    sc.setTimeout(0);
    sc.AddCode(QStringLiteral("Function Work()\nDim i, x, s\nx = 0\ns = \"abcdefghijklmnop\"\n"
                              "For i = 1 To 10000000\nx = (x + i * 3) Mod 1000003\ns = Mid(s & Chr(65 + i Mod 26), 2)\nNext\n"
                              "Work = x & \" \" & s\nEnd Function\n"));
    for (auto _ : state)
        benchmark::DoNotOptimize(sc.Run(QStringLiteral("Work")).toString());
    state.SetItemsProcessed(state.iterations() * 10000000);
}
BENCHMARK(ArithmeticAndStringLoop)->Unit(benchmark::kMillisecond)->Iterations(1);

// A handler as users write them: split the line, count words in a
// dictionary, pick a reply.
static void TypicalEventHandler(benchmark::State &state)
{
    ScriptControl sc;
    sc.setTimeout(0);
    sc.AddCode(QStringLiteral(
        "Dim counts : Set counts = CreateObject(\"Scripting.Dictionary\")\n"
        "Sub ONTEXT(Message, Channel, Nickname, Address, Socket)\n"
        "  Dim words, w, reply\n"
        "  words = Split(Message, \" \")\n"
        "  For Each w In words\n"
        "    If counts.Exists(LCase(w)) Then\n"
        "      counts(LCase(w)) = counts(LCase(w)) + 1\n"
        "    Else\n"
        "      counts.Add LCase(w), 1\n"
        "    End If\n"
        "  Next\n"
        "  Select Case LCase(words(0))\n"
        "    Case \"!hello\", \"!hi\": reply = \"PRIVMSG \" & Channel & \" :Hello \" & Nickname & \"!\"\n"
        "    Case Else: If InStr(1, Message, \"velmora\", vbTextCompare) > 0 Then reply = \"mentioned\"\n"
        "  End Select\n"
        "End Sub\n"));
    ScriptModule m = sc.GlobalModule();
    const QString event = QStringLiteral("ONTEXT");
    for (auto _ : state) {
        for (int i = 0; i < 100000; ++i)
            m.Run(event, {Variant(QStringLiteral("!hello there how are you %1").arg(i % 100)), Variant("#chat"),
                          Variant("ann"), Variant("ann@host"), Variant::integer(1)});
    }
    state.SetItemsProcessed(state.iterations() * 100000);
}
BENCHMARK(TypicalEventHandler)->Unit(benchmark::kMillisecond)->Iterations(1);

BENCHMARK_MAIN();
