// The servers file with hundreds of favourites: the editor's save, a single
// key written by other code, and the whole-file read at start-up.
#include <QCoreApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include "core/Program.h"
#include "platform/IniFile.h"
#include "servers/ServersFile.h"
#include "servers/colServerSetting.h"

namespace {

ServerEditorFields entry(int i)
{
    ServerEditorFields f;
    f.txtServerName = QStringLiteral("irc%1.example.net").arg(i);
    f.txtNickname = QStringLiteral("nick%1").arg(i);
    f.txtPassword = QStringLiteral("secret%1").arg(i);
    f.chkAutojoin = f.chkIgnore = true;
    for (int k = 0; k < 5; ++k) {
        f.lvAutoJoin.append({QStringLiteral("#chan%1").arg(k), QString(), true});
        f.lvIgnore.append({QStringLiteral("*!*@host%1.example").arg(k), k % 2 == 0});
    }
    f.txtAutoPerform = QStringLiteral("/msg NickServ identify x\n/join #a,#b");
    return f;
}

// A program folder holding a servers file with n favourites, all loaded.
struct Fixture {
    QTemporaryDir dir;
    explicit Fixture(int n)
    {
        resetProgram();
        program().ProgramFolder = dir.path() + QLatin1Char('/');
        program().ServersIniPath = dir.path() + QStringLiteral("/servers.ini");
        program().FavoriteServers = std::make_shared<colServerSetting>();
        for (int i = 0; i < n; ++i) {
            ServerEditorFields f = entry(i);
            SaveServerTarget t;
            t.NewServer = true;
            SaveServer(f, t);
        }
    }
};

void BM_SaveServerEdit(benchmark::State &state)
{
    const int n = int(state.range(0));
    Fixture fx(n);
    int i = 0;
    for (auto _ : state) {
        ServerEditorFields f = entry(i % n);
        f.txtNickname += QStringLiteral("x");
        SaveServerTarget t;
        t.EntryKey = i % n;
        benchmark::DoNotOptimize(SaveServer(f, t));
        ++i;
    }
}
BENCHMARK(BM_SaveServerEdit)->Arg(500)->Unit(benchmark::kMillisecond);

void BM_SaveServerNew(benchmark::State &state)
{
    // One iteration fills an empty file with n favourites.
    const int n = int(state.range(0));
    for (auto _ : state)
        Fixture fx(n);
}
BENCHMARK(BM_SaveServerNew)->Arg(500)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_WriteSingleKey(benchmark::State &state)
{
    const int n = int(state.range(0));
    Fixture fx(n);
    int i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(WriteLastGoodServer(1 + i % n, i));
        ++i;
    }
}
BENCHMARK(BM_WriteSingleKey)->Arg(500)->Unit(benchmark::kMillisecond);

void BM_ReadServerINI(benchmark::State &state)
{
    const int n = int(state.range(0));
    Fixture fx(n);
    for (auto _ : state)
        benchmark::DoNotOptimize(ReloadFavoriteServers(qint16(n)));
}
BENCHMARK(BM_ReadServerINI)->Arg(500)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
