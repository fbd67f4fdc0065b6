// The received-line path: 1,000,000 recorded-style lines (PRIVMSG, JOIN,
// NAMES, WHO and LIST replies) fed in 1,460-byte chunks through
// clsServer::IncomingData to the events, with receivers that do nothing;
// the same lines with message tags (server-time, a message id, an account);
// against a plain memchr split of the same buffer. Allocations are counted by
// wrapping malloc for the whole process (Qt's own allocations included) and
// reported per line.
#include <QCoreApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <atomic>
#include <cstring>
#include <malloc.h>

extern "C" {
void *__libc_malloc(size_t);
void *__libc_calloc(size_t, size_t);
void *__libc_realloc(void *, size_t);
void *__libc_memalign(size_t, size_t);
}

namespace {
// Counted only while a measured loop runs: one thread, so plain counters.
bool g_counting = false;
long long g_allocs = 0;
long long g_bytes = 0;

inline void count(size_t n)
{
    if (g_counting) {
        ++g_allocs;
        g_bytes += (long long)n;
    }
}

struct Counting {
    Counting()
    {
        g_allocs = g_bytes = 0;
        g_counting = true;
    }
    ~Counting() { g_counting = false; }
};
} // namespace

extern "C" {
void *malloc(size_t n) noexcept
{
    count(n);
    return __libc_malloc(n);
}
void *calloc(size_t a, size_t b) noexcept
{
    count(a * b);
    return __libc_calloc(a, b);
}
void *realloc(void *p, size_t n) noexcept
{
    count(n);
    return __libc_realloc(p, n);
}
void *memalign(size_t a, size_t n) noexcept
{
    count(n);
    return __libc_memalign(a, n);
}
int posix_memalign(void **out, size_t a, size_t n) noexcept
{
    count(n);
    *out = __libc_memalign(a, n);
    return *out ? 0 : 12;
}
void *aligned_alloc(size_t a, size_t n) noexcept
{
    count(n);
    return __libc_memalign(a, n);
}
}

#include "connection/negotiation/CapNegotiation.h"
#include "connection/server/IServerEvents.h"
#include "connection/server/ParserWindows.h"
#include "connection/server/clsServer.h"
#include "core/Program.h"

namespace {

constexpr int LineCount = 1000000;

// VELMORA_BENCH_ITERATIONS=n runs every benchmark n times exactly, so that
// counts taken from outside (perf stat) compare like with like.
void fixedIterations(benchmark::internal::Benchmark *b)
{
    if (const int n = qEnvironmentVariableIntValue("VELMORA_BENCH_ITERATIONS"); n > 0)
        b->Iterations(n);
}
constexpr qsizetype ChunkSize = 1460;

class ChannelWindows : public NoParserWindows {
public:
    bool ChannelWindowExists(const clsServer &, const QString &) override { return true; }
};

QByteArray makeStream(bool tagged)
{
    QByteArray out;
    out.reserve(qsizetype(LineCount) * 110);
    QByteArray names = ":irc.example.net 353 velnick = #linux :";
    for (int i = 0; i < 40; ++i)
        names += (i % 7 == 0 ? "@" : i % 5 == 0 ? "+" : "") + QByteArray("user") + QByteArray::number(i) + ' ';
    names.chop(1);
    for (int i = 0; i < LineCount; ++i) {
        const QByteArray n = QByteArray::number(i % 5000);
        if (tagged) {
            // What a server with server-time, message ids and account
            // tags puts before every line.
            out += "@time=2024-05-01T12:" + QByteArray::number(10 + i % 50) + ":" +
                   QByteArray::number(10 + i % 49) + "." + QByteArray::number(100 + i % 900) +
                   "Z;msgid=Aq7Zx" + QByteArray::number(i) + "kQ;account=acct" + n + " ";
        }
        switch (i % 20) {
        case 0: case 1: case 2: case 3: case 4: case 5: case 6: case 7: case 8: case 9:
            out += ":nick" + n + "!~ident" + n + "@host-" + n + ".dsl.example.com PRIVMSG #linux :"
                   "has anyone tried the new kernel on their laptop yet? " + n + "\r\n";
            break;
        case 10: case 11:
            out += ":nick" + n + "!~ident@192.0.2." + QByteArray::number(i % 250) + " JOIN :#linux\r\n";
            break;
        case 12: case 13:
            out += names + "\r\n";
            break;
        case 14: case 15: case 16:
            out += ":irc.example.net 352 velnick #linux ~ident" + n + " host-" + n +
                   ".example.com irc.example.net nick" + n + " H@ :0 Real Name " + n + "\r\n";
            break;
        default:
            out += ":irc.example.net 322 velnick #channel" + n + " " + QByteArray::number(i % 900) +
                   " :[+nt] a topic about channel number " + n + "\r\n";
            break;
        }
    }
    return out;
}

const QByteArray &recordedStream()
{
    static const QByteArray stream = makeStream(false);
    return stream;
}

const QByteArray &taggedStream()
{
    static const QByteArray stream = makeStream(true);
    return stream;
}

// Receivers that do nothing, as the handler would install them.
class NoEvents : public IServerEvents {};

void feedStream(benchmark::State &state, const QByteArray &stream = recordedStream(), const char *capability = nullptr)
{
    ChannelWindows windows;
    NoEvents events;
    long long allocs = 0, bytes = 0;
    for (auto _ : state) {
        clsServer server;
        server.setParserWindows(&windows);
        server.Tables().setPrefixes(u"(ohv)@%+");
        if (capability) {
            server.Caps().NoteRequest(QString::fromLatin1(capability));
            server.ParseData(QStringLiteral(":srv CAP me ACK :") + QLatin1String(capability));
        }
        server.setEvents(&events);
        {
            Counting counting;
            for (qsizetype pos = 0; pos < stream.size(); pos += ChunkSize)
                server.IncomingData(
                    QByteArray::fromRawData(stream.constData() + pos, qMin(ChunkSize, stream.size() - pos)));
            allocs += g_allocs;
            bytes += g_bytes;
        }
    }
    const double lines = double(state.iterations()) * LineCount;
    state.counters["allocs/line"] = double(allocs) / lines;
    state.counters["bytes/line"] = double(bytes) / lines;
    state.SetBytesProcessed(state.iterations() * stream.size());
    state.counters["lines/s"] = benchmark::Counter(double(state.iterations()) * LineCount, benchmark::Counter::kIsRate);
}

// Events through an installed IServerEvents receiver (one virtual call).
void BM_IncomingDataInterface(benchmark::State &state)
{
    feedStream(state);
}
BENCHMARK(BM_IncomingDataInterface)->Unit(benchmark::kMillisecond)->UseRealTime()->Apply(fixedIterations);

// The same lines, each with its tags, through an installed receiver.
void BM_IncomingDataTagged(benchmark::State &state)
{
    feedStream(state, taggedStream());
}
BENCHMARK(BM_IncomingDataTagged)->Unit(benchmark::kMillisecond)->UseRealTime()->Apply(fixedIterations);

// The same with account-tag negotiated: every user's line names its account.
void BM_IncomingDataTaggedAccounts(benchmark::State &state)
{
    feedStream(state, taggedStream(), "account-tag");
}
BENCHMARK(BM_IncomingDataTaggedAccounts)->Unit(benchmark::kMillisecond)->UseRealTime()->Apply(fixedIterations);

// The floor: finding the line ends of the same buffer in the same chunks.
void BM_MemchrSplit(benchmark::State &state)
{
    const QByteArray &stream = recordedStream();
    for (auto _ : state) {
        qsizetype lines = 0;
        const char *p = stream.constData();
        const char *end = p + stream.size();
        while (p < end) {
            const char *chunkEnd = p + qMin<qsizetype>(ChunkSize, end - p);
            const char *q = p;
            while (const void *lf = std::memchr(q, '\n', size_t(chunkEnd - q))) {
                ++lines;
                q = static_cast<const char *>(lf) + 1;
            }
            p = chunkEnd;
        }
        benchmark::DoNotOptimize(lines);
    }
    state.SetBytesProcessed(state.iterations() * stream.size());
    state.counters["lines/s"] = benchmark::Counter(double(state.iterations()) * LineCount, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MemchrSplit)->Unit(benchmark::kMillisecond)->UseRealTime()->Apply(fixedIterations);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir folder;
    program().ProgramFolder = folder.path() + QLatin1Char('/');
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
