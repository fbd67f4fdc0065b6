// The time stamp and the colour-argument test run once per chat line.
#include <QDateTime>
#include <benchmark/benchmark.h>

#include "core/TextHelpers.h"

static void BM_TimeStampDefault(benchmark::State &state)
{
    const QDateTime now = QDateTime::currentDateTime();
    const QString format = QStringLiteral("[hh:nn]");
    for (auto _ : state)
        benchmark::DoNotOptimize(TimeStamp(true, format, now));
}
BENCHMARK(BM_TimeStampDefault);

static void BM_TimeStampLongFormat(benchmark::State &state)
{
    const QDateTime now = QDateTime::currentDateTime();
    const QString format = QStringLiteral("<[dd/mm/yyyy hh:nn:ss AM/PM]>");
    for (auto _ : state)
        benchmark::DoNotOptimize(TimeStamp(true, format, now));
}
BENCHMARK(BM_TimeStampLongFormat);

static void BM_IsColorArg(benchmark::State &state)
{
    const QString args[] = {QStringLiteral("4"), QStringLiteral("12,1"), QStringLiteral("123"), QString()};
    for (auto _ : state) {
        for (const QString &a : args)
            benchmark::DoNotOptimize(IsColorArg(a));
    }
}
BENCHMARK(BM_IsColorArg);

BENCHMARK_MAIN();
