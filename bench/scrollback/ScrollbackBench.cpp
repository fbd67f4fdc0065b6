// Opening a channel window (built, shown, laid out and scrolled to its end,
// as its first show does) with the lines restored from its log against none:
// BM_OpenChannel/N restores N lines (RestoreLines=N; 0 is the program
// without the restore) from a day's log of 5,000 lines and a week of earlier
// days; BM_OpenChannelWithoutLogs/N looks back through a year of days that
// hold no log. Run offscreen: QT_QPA_PLATFORM=offscreen bench_scrollback.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include "connection/server/clsServer.h"
#include "connection/server/colServerList.h"
#include "core/ChatLog.h"
#include "core/ChatView.h"
#include "core/CurrentTime.h"
#include "core/OpenWindows.h"
#include "core/Program.h"
#include "windows/ChatWindowSupport.h"
#include "windows/frmChannel.h"

namespace {

struct Setup {
    QTemporaryDir dir;
    clsServer *server = nullptr;

    explicit Setup(int restore, bool logs)
    {
        Program &p = program();
        p.ProgramFolder = dir.path() + QLatin1Char('/');
        p.MainIniPath = p.ProgramFolder + QStringLiteral("velmora.ini");
        QFile ini(p.MainIniPath);
        if (ini.open(QIODevice::WriteOnly))
            ini.write("[Log Settings]\nRestoreLines=" + QByteArray::number(restore) + "\n");
        p.OpenWindows = std::make_shared<WindowRegistry>();
        p.Connections = std::make_shared<colServerList>();
        p.Settings.ChannelLog = true;
        p.Connections->Add(1);
        server = p.Connections->Server(1);
        server->setServerSetting(0, QStringLiteral("irc.example.net"));
        server->setGotNetworkInfo(true);
        if (!logs)
            return;
        const QDate today = CurrentLocalTime().date();
        for (int day = 0; day < 7; ++day) {
            const QString path = ChatLogPath(
                ChatSupport::LogTargetOf(ChatLogKind::Channel, server, QStringLiteral("#busy"), QString(), false),
                p.Settings, today.addDays(-day), p.ProgramFolder);
            QDir().mkpath(path.section(QLatin1Char('/'), 0, -2));
            QFile f(path);
            if (!f.open(QIODevice::WriteOnly))
                continue;
            QByteArray bytes = "Session Start: Mon Dec 14 09:00:00 2026\r\n";
            for (int i = 0; i < 5000; ++i)
                bytes += "[12:34] <someone" + QByteArray::number(i % 97)
                    + "> a line of ordinary chat of about the usual length, number " + QByteArray::number(i)
                    + " http://example.com/x\r\n";
            f.write(bytes);
        }
    }
    ~Setup() { program().Connections.reset(); }
};

void open(benchmark::State &state, bool logs)
{
    Setup setup(int(state.range(0)), logs);
    qint64 shown = 0;
    for (auto _ : state) {
        auto w = std::make_unique<frmChannel>();
        w->setServer(setup.server);
        w->ChannelName = QStringLiteral("#busy");
        w->resize(640, 400);
        w->show();
        ChatView *view = w->ChatView();
        view->ScrollToEnd();
        shown = view->Lines().Count();
        w.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    state.counters["lines"] = double(shown);
}

void BM_OpenChannel(benchmark::State &state) { open(state, true); }
void BM_OpenChannelWithoutLogs(benchmark::State &state) { open(state, false); }

} // namespace

BENCHMARK(BM_OpenChannel)->Arg(0)->Arg(100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenChannelWithoutLogs)->Arg(0)->Arg(100)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
