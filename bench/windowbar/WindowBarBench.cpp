// The window bar under chat traffic: 200 chat windows over 10 connections
// (and the console), 50,000 activity-level offers spread over them as
// received lines cause them (most to busy channels, most of them "a message",
// so most leave the level as it was), with an event-loop turn every 25
// offers and the user switching windows every 2,000.
//
// BM_JoinBurstAndPartAll opens and closes hundreds of channels one per
// event-loop turn.
//
// BM_LevelChanges runs the contract as built: a level offer asks for a
// repaint only when the level changes, and repaints coalesce into the next
// paint event. BM_LevelChangesRepaintEach is the yardstick: every offer
// orders the bar again and paints it at once, as a bar that repaints on every
// offer would. Counters: paints (paint events per 50,000 offers), altered
// (offers that changed a level), per_change (seconds per offer).
#include <QApplication>
#include <QWidget>
#include <benchmark/benchmark.h>

#include "connection/server/clsServer.h"
#include "connection/server/colServerList.h"
#include "core/Program.h"
#include "windows/ChanBar.h"
#include "windows/ChildWindowBase.h"

namespace {

constexpr int Connections = 10;
constexpr int WindowsPerConnection = 20;
constexpr int Offers = 50000;
constexpr int OffersPerTurn = 25;
constexpr int OffersPerSwitch = 2000;

class Window : public ChildWindowBase {
public:
    Window(WindowKind kind, const QString &name, QWidget *parent) : ChildWindowBase(kind, parent)
    {
        m_facts.name = name;
        m_facts.caption = name;
    }
    WindowFacts Facts() const override { return m_facts; }

private:
    WindowFacts m_facts;
};

struct Offer {
    int window;
    int level;
};

// Deterministic traffic: 80% of the lines go to 20 busy windows.
std::vector<Offer> traffic(int windows)
{
    std::vector<Offer> out;
    out.reserve(Offers);
    quint64 x = 88172645463325252ull;
    const auto next = [&] {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        return x;
    };
    for (int i = 0; i < Offers; ++i) {
        const int w = next() % 100 < 80 ? int(next() % 20) * (windows / 20) : int(next() % quint64(windows));
        const int r = int(next() % 1000);
        const int level = r < 850 ? 1 : r < 930 ? 2 : r < 970 ? 3 : r < 995 ? 4 : 5;
        out.push_back({w, level});
    }
    return out;
}

class Scene {
public:
    Scene()
    {
        Program &p = resetProgram();
        p.Connections = std::make_shared<colServerList>();
        auto *console = new Window(WindowKind::Console, QStringLiteral("Console"), &host);
        console->Register(WindowKey::Console());
        for (int c = 1; c <= Connections; ++c) {
            clsServer *server = p.Connections->Add(qint16(c))->Server();
            for (int i = 0; i < WindowsPerConnection; ++i) {
                const bool query = i % 4 == 3;
                const QString name = (query ? QStringLiteral("nick") : QStringLiteral("#channel")) + QString::number(i);
                auto *w = new Window(query ? WindowKind::Query : WindowKind::Channel, name, &host);
                w->setServer(server);
                w->Register(WindowKey(c, w->Kind(), name));
                windows.push_back(w);
            }
        }
        bar = new ChanBar;
        bar->resize(1600, 24);
        bar->show();
        QCoreApplication::processEvents();
        bar->DrawBar();
        offers = traffic(int(windows.size()));
    }
    ~Scene()
    {
        delete bar;
        resetProgram();
    }
    void reset()
    {
        for (Window *w : windows) {
            SetActiveWindow(w);
            w->setEventTrigger(0);
        }
        SetActiveWindow(nullptr);
        QCoreApplication::processEvents();
    }

    QWidget host;
    std::vector<Window *> windows;
    ChanBar *bar = nullptr;
    std::vector<Offer> offers;
};

void run(benchmark::State &state, bool repaintEach)
{
    Scene scene;
    qint64 paints = 0, altered = 0;
    for (auto _ : state) {
        state.PauseTiming();
        scene.reset();
        const int paintsBefore = scene.bar->PaintCount();
        state.ResumeTiming();
        for (int i = 0; i < Offers; ++i) {
            const Offer &o = scene.offers[size_t(i)];
            Window *w = scene.windows[size_t(o.window)];
            const int before = w->EventTrigger();
            w->setEventTrigger(o.level);
            altered += w->EventTrigger() != before ? 1 : 0;
            if (repaintEach) {
                scene.bar->DrawBar();
                scene.bar->repaint();
            }
            if ((i + 1) % OffersPerSwitch == 0)
                scene.windows[size_t(o.window)]->Activated();
            if ((i + 1) % OffersPerTurn == 0)
                QCoreApplication::processEvents();
        }
        QCoreApplication::processEvents();
        state.PauseTiming();
        paints += scene.bar->PaintCount() - paintsBefore;
        state.ResumeTiming();
    }
    const double n = double(state.iterations());
    state.counters["paints"] = double(paints) / n;
    state.counters["altered"] = double(altered) / n;
    state.counters["per_change"] =
        benchmark::Counter(Offers, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_LevelChanges(benchmark::State &state)
{
    run(state, false);
}

void BM_LevelChangesRepaintEach(benchmark::State &state)
{
    run(state, true);
}

BENCHMARK(BM_LevelChanges)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LevelChangesRepaintEach)->Unit(benchmark::kMillisecond)->UseRealTime();

// One full DrawBar over the 201 windows: what a window opened, closed or
// activated costs.
void BM_DrawBar(benchmark::State &state)
{
    Scene scene;
    for (auto _ : state)
        scene.bar->DrawBar();
    QCoreApplication::processEvents();
}
BENCHMARK(BM_DrawBar)->Unit(benchmark::kMicrosecond);

// A join burst and a /partall: `windows` channels over two connections open
// one per event-loop turn (as their JOINs arrive), then close one per turn,
// beside the console. With the bar shown (second argument 1) each turn also
// repaints it, which costs its width in pixels at most; hidden (0) leaves
// the bar's own work. Counter: per_window (seconds per window opened and
// closed).
void BM_JoinBurstAndPartAll(benchmark::State &state)
{
    const int count = int(state.range(0));
    const bool shown = state.range(1) != 0;
    Program &p = resetProgram();
    p.Connections = std::make_shared<colServerList>();
    QWidget host;
    auto *console = new Window(WindowKind::Console, QStringLiteral("Console"), &host);
    console->Register(WindowKey::Console());
    clsServer *servers[] = {p.Connections->Add(qint16(1))->Server(), p.Connections->Add(qint16(2))->Server()};
    auto bar = std::make_unique<ChanBar>();
    bar->resize(1600, 24);
    if (shown)
        bar->show();
    bar->DrawBar();
    QCoreApplication::processEvents();
    std::vector<Window *> windows;
    windows.reserve(size_t(count));
    for (auto _ : state) {
        for (int i = 0; i < count; ++i) {
            const QString name = QStringLiteral("#burst") + QString::number(i);
            auto *w = new Window(WindowKind::Channel, name, &host);
            w->setServer(servers[i % 2]);
            w->Register(WindowKey(1 + i % 2, WindowKind::Channel, name));
            windows.push_back(w);
            QCoreApplication::processEvents();
        }
        for (Window *w : windows) {
            delete w;
            QCoreApplication::processEvents();
        }
        windows.clear();
    }
    state.counters["per_window"] = benchmark::Counter(
        count, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    bar.reset();
    resetProgram();
}
BENCHMARK(BM_JoinBurstAndPartAll)
    ->ArgsProduct({{300, 1000}, {1, 0}})
    ->ArgNames({"windows", "shown"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
