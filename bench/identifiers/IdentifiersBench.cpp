// Identifier expansion: a 200-character command line with 10 identifiers, one
// of them a 3-level nested $mask($nick($chan(N),M).mask,3), on a connection
// whose channel window holds 500 members; and a nick-list popup command
// expanded 100,000 times.
#include <QApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include "connection/server/clsServer.h"
#include "connection/server/colServerList.h"
#include "core/OpenWindows.h"
#include "core/Program.h"
#include "core/Services.h"
#include "handlers/clsServerHandler.h"
#include "scripting/IdentifierEngine.h"
#include "windows/frmChannel.h"

namespace {

// The least a ChildWindow needs to be registered under WindowKey::Console(); it has no widget and
// drops any event trigger set on it.
class Console : public QObject, public ChildWindow {
public:
    WindowKind Kind() const override { return WindowKind::Console; }
    QObject *Object() override { return this; }
    int EventTrigger() const override { return 0; }
    void setEventTrigger(int) override {}
};

// The program's own windows: a connection handler that opened #velmora (500
// members) and #help (50) from the server's replies.
struct World {
    // The order matters: the handlers are installed before Add(1), as the cast expects a
    // clsServerHandler, and both channels are joined before ActiveWindow looks one up. Key 1 is
    // also the connection number the benchmarks pass to ParseIdentifiers.
    World()
    {
        Program &p = program();
        p.ProgramFolder = folder.path() + QLatin1Char('/');
        p.MainIniPath = folder.path() + QStringLiteral("/velmora.ini");
        p.ChannelIniPath = folder.path() + QStringLiteral("/channel.ini");
        p.OpenWindows = std::make_shared<WindowRegistry>();
        p.OpenWindows->Add(WindowKey::Console(), &console);
        p.Connections = std::make_shared<colServerList>();
        InstallServerHandlers(*p.Connections);
        InstallIdentifiers();
        auto *handler = dynamic_cast<clsServerHandler *>(p.Connections->Add(1).get());
        clsServer *server = handler->Server();
        server->setServerSetting(0, QStringLiteral("irc.example.net"));
        server->setServerSetting(2, QStringLiteral("ExampleNet"));
        server->setServerSetting(5, QStringLiteral("velmora"));
        server->setServerSetting(8, QStringLiteral("Velmora User"));
        // The nick that join() addresses its replies to and that the popup check expects from $me.
        server->setServerSetting(9, QStringLiteral("BenchNick"));
        join(*handler, QStringLiteral("#velmora"), 500);
        join(*handler, QStringLiteral("#help"), 50);
        p.ActiveWindow = handler->ChannelWindow(QStringLiteral("#velmora"));
        p.CurrentServerKey = 1;
        // A typical identifier file: a few dozen entries.
        for (int i = 0; i < 30; ++i)
            p.IdentifierTable.append({QStringLiteral("$user%1").arg(i), QStringLiteral("value %1 of $me").arg(i)});
        // The 31st entry. Its value holds $me, so the inserted text has to be expanded too or the
        // check for a left-over $ fails.
        p.IdentifierTable.append({QStringLiteral("$greet"), QStringLiteral("Hello from $me")});
    }
    // Fills the channel as a server would: the own join, the names in lines of 50 (ten for 500
    // members), then one 352 reply per member with its ident and host, which the $mask check
    // relies on.
    static void join(clsServerHandler &handler, const QString &channel, int members)
    {
        QString c = channel, me = QStringLiteral("BenchNick"), host = QStringLiteral("b@bench.host");
        handler.ChannelJoin(c, me, host);
        for (int i = 0; i < members; i += 50) {
            QStringList names;
            for (int j = i; j < qMin(i + 50, members); ++j)
                names << QStringLiteral("member%1").arg(j);
            handler.Server()->ParseData(QStringLiteral(":irc.example.net 353 BenchNick = ") + channel
                                        + QStringLiteral(" :") + names.join(QLatin1Char(' ')));
        }
        // member249 gets id249 at host249.dsl.example.net, from which expandLine expects the mask
        // *!*id249@*.example.net.
        for (int i = 0; i < members; ++i)
            handler.Server()->ParseData(QStringLiteral(":irc.example.net 352 BenchNick %1 id%2 host%2.dsl.example.net "
                                                       "irc.example.net member%2 H :0 Member")
                                            .arg(channel)
                                            .arg(i));
    }
    QTemporaryDir folder;
    Console console;
};

// Built on the first call and then shared by both benchmarks. QApplication has to exist by then,
// as the channel windows are widgets.
World &world()
{
    static World w;
    return w;
}

void expandLine(benchmark::State &state)
{
    // Called ahead of the timed loop, so building the world is not measured.
    world();
    // 200 characters, 10 identifiers; the $mask word nests $nick and $chan.
    const QString line = QStringLiteral(
        "/msg $chan(1) $greet - I am $me aka $fullname with ident $ident on $network at $time and the ban mask "
        "$mask($nick($chan(1),250).mask,3) is for $1 and $2- so see you very soon, regards!!!!!!!!!!!!!!!!!");
    const QString params = QStringLiteral("Alice Bob Carol");
    QString copy = line;
    const QString once = ParseIdentifiers(copy, 1, params);
    // One expansion is checked first, so a broken engine reports an error and not a fast time.
    // Member 250 counts from 1, so it is member249.
    if (once.contains(QLatin1Char('$')) || !once.contains(QLatin1String("*!*id249@*.example.net"))) {
        state.SkipWithError(qPrintable(QStringLiteral("not expanded: ") + once));
        return;
    }
    for (auto _ : state) {
        // The engine gets a fresh copy each time, so a change it makes to its argument can't reach
        // the next pass.
        copy = line;
        benchmark::DoNotOptimize(ParseIdentifiers(copy, 1, params));
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["chars"] = double(line.size());
}
BENCHMARK(expandLine)->Unit(benchmark::kMicrosecond);

void popupLine100k(benchmark::State &state)
{
    world();
    // A nick-list popup item as the popup hands it over: the nick as parameter.
    const QString item = QStringLiteral("/kick # $1 Bye $1 - kicked by $me at $time");
    QString copy = item;
    const QString once = ParseIdentifiers(copy, 1, QStringLiteral("member42"));
    // The comparison stops before the time, which differs from run to run; the bare # has to come
    // out as the active window's channel.
    if (once.contains(QLatin1Char('$')) || !once.startsWith(QLatin1String("/kick #velmora member42 Bye member42 - kicked by BenchNick at "))) {
        state.SkipWithError(qPrintable(QStringLiteral("not expanded: ") + once));
        return;
    }
    for (auto _ : state) {
        for (int i = 0; i < 100000; ++i) {
            copy = item;
            benchmark::DoNotOptimize(ParseIdentifiers(copy, 1, QStringLiteral("member42")));
        }
    }
    // Items are single lines, while the reported time is for a pass of 100,000 of them; three
    // passes make 300,000 expansions.
    state.SetItemsProcessed(state.iterations() * 100000);
}
BENCHMARK(popupLine100k)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char **argv)
{
    // Channel windows are widgets; nothing is shown.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Reads the library's own flags, so a filter given on the command line takes effect before the
    // run.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
