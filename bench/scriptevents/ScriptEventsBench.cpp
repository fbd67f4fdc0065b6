// Script events per received line: one channel message raised as ONTEXT in
// 20 modules of 50 procedures each, and the time the raw-line hook adds to a
// line when one module defines ONRAW.
#include <QCoreApplication>
#include <benchmark/benchmark.h>

#include "core/Program.h"
#include "scripting/ScriptHost.h"

namespace {

constexpr int kEvents = 100000;

// 20 modules; each has 49 other procedures and an ONTEXT that counts
// messages starting with "!". With withRaw, module 10 also answers ONRAW.
void LoadModules(ScriptEngineHost &host, bool withRaw)
{
    vbs::ScriptControl &se = host.SE();
    se.Reset();
    se.setTimeout(0);
    for (int m = 0; m < 20; ++m) {
        QString code = QStringLiteral("Dim count\n");
        for (int p = 0; p < 49; ++p)
            code += QStringLiteral("Sub Other%1(a)\nEnd Sub\n").arg(p);
        code += QStringLiteral("Sub ONTEXT(msg, chan, nick, addr, key)\n"
                               "  If Left(msg, 1) = \"!\" Then count = count + 1\nEnd Sub\n");
        if (withRaw && m == 10)
            code += QStringLiteral("Function ONRAW(kind, a, b, c, key)\n"
                                   "  If kind = \"SNOTICE\" Then ONRAW = kind\nEnd Function\n");
        se.AddModule(QString::number(m + 2)).AddCode(code);
    }
}

const ScriptArgs &TextArgs()
{
    static const ScriptArgs args{QStringLiteral("!hello there"), QStringLiteral("#chan"), QStringLiteral("nick"),
                                 QStringLiteral("user@host"), QVariant::fromValue(qint16(1))};
    return args;
}

void OntextTwentyModules(benchmark::State &state)
{
    ScriptEngineHost host;
    LoadModules(host, false);
    const QString event = QStringLiteral("ONTEXT");
    for (auto _ : state)
        for (int i = 0; i < kEvents; ++i)
            benchmark::DoNotOptimize(host.RunScript(false, event, TextArgs()));
    state.counters["events/s"] = benchmark::Counter(double(state.iterations()) * kEvents, benchmark::Counter::kIsRate);
}
BENCHMARK(OntextTwentyModules)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);

// The raw-line hook for one received line, without and with an ONRAW.
void RawHook(benchmark::State &state)
{
    ScriptEngineHost host;
    LoadModules(host, state.range(0) != 0);
    const QString kind = QStringLiteral("CHANNEL"), nick = QStringLiteral("nick"), address = QStringLiteral("user@host"),
                  text = QStringLiteral("#chan !hello there");
    for (auto _ : state)
        for (int i = 0; i < kEvents; ++i)
            benchmark::DoNotOptimize(host.RunRawHook(kind, nick, address, text, 1));
    state.counters["s/line"] =
        benchmark::Counter(double(state.iterations()) * kEvents, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(RawHook)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    resetProgram();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
