// A very large channel through the connection handler into the shared nick
// list, with the channel window and the nick list view shown (offscreen):
// the NAMES replies, WHO replies for every member (then the end of the WHO
// list, which rebuilds the list), 1,000 joins, a netsplit of 2,000 quits and
// 1,000 "+oooo" lines. Prints the median time of each phase and per event
// for 20,000 and 40,000 members, runs interleaved, and the ratio of the
// totals (40,000 should cost about twice 20,000).
//
//   QT_QPA_PLATFORM=offscreen bench_nicklist [repetitions]   (BENCH_VIEW=none: no view)
#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <memory>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "connection/clsServer.h"
#include "core/OpenWindows.h"
#include "core/Program.h"
#include "handlers/clsServerHandler.h"
#include "windows/NickListModel.h"
#include "windows/NickListPanel.h"
#include "windows/frmChannel.h"

namespace {

constexpr int Phases = 5;
const char *const PhaseNames[Phases] = {"names", "who", "joins", "netsplit", "+oooo"};

struct Run {
    double ms[Phases] = {};
    int events[Phases] = {};
    double total() const
    {
        double t = 0;
        for (double m : ms)
            t += m;
        return t;
    }
};

QString nick(int i) { return QStringLiteral("user%1").arg(i); }

Run runOnce(int members, const QString &folder)
{
    resetProgram();
    Program &p = program();
    p.MainIniPath = folder + QStringLiteral("/velmora.ini");
    p.ChannelIniPath = folder + QStringLiteral("/channel.ini");
    p.Settings.SortNickList = true;
    for (int i = 0; i < int(p.ColorSlots.size()); ++i)
        p.ColorSlots[size_t(i)] = qint16(i % 32);

    // BENCH_VIEW=none measures the handler and model without the view.
    std::unique_ptr<QWidget> view;
    if (qgetenv("BENCH_VIEW") != "none")
        view = std::make_unique<NickListView>(sharedNickList());
    if (view) {
        view->resize(200, 600);
        view->show();
    }

    Run run;
    {
        clsServerHandler handler;
        handler.setCollectionKey(1);
        clsServer &s = *handler.Server();
        s.setServerSetting(9, QStringLiteral("me"));
        s.Tables().setPrefixes(u"(ohv)@%+");
        s.Tables().setChannelModeGroups(u"beI,k,l,imnpst");
        QString channel = QStringLiteral("#big"), me = QStringLiteral("me"), host = QStringLiteral("me@here");
        handler.ChannelJoin(channel, me, host);
        QApplication::processEvents();

        QElapsedTimer t;
        auto phase = [&](int index, int events, auto &&body) {
            t.start();
            body();
            QApplication::processEvents();
            run.ms[index] = double(t.nsecsElapsed()) / 1e6;
            run.events[index] = events;
        };

        // NAMES: 50 names a line, every seventh an operator, every fifth voiced.
        std::vector<QString> names;
        for (int i = 0; i < members; i += 50) {
            QString line = QStringLiteral(":irc.example.net 353 me = #big :");
            for (int j = i; j < std::min(members, i + 50); ++j)
                line += (j % 7 == 0 ? QStringLiteral("@") : j % 5 == 0 ? QStringLiteral("+") : QString()) + nick(j) +
                        QLatin1Char(' ');
            line.chop(1);
            names.push_back(line);
        }
        phase(0, int(names.size()) + 1, [&] {
            for (const QString &l : names)
                s.ParseData(l);
            s.ParseData(QStringLiteral(":irc.example.net 366 me #big :End of NAMES list"));
        });

        std::vector<QString> who;
        who.reserve(size_t(members));
        for (int i = 0; i < members; ++i)
            who.push_back(QStringLiteral(":irc.example.net 352 me #big ~id%1 host-%1.example.com irc.example.net %2 "
                                         "H%3 :0 Real Name")
                              .arg(i)
                              .arg(nick(i), i % 97 == 0 ? QStringLiteral("*") : QString()));
        phase(1, members + 1, [&] {
            for (const QString &l : who)
                s.ParseData(l);
            s.ParseData(QStringLiteral(":irc.example.net 315 me #big :End of WHO list"));
        });

        phase(2, 1000, [&] {
            for (int i = 0; i < 1000; ++i) {
                QString c = channel, n = QStringLiteral("joiner%1").arg(i), h = QStringLiteral("~j@joiner.example");
                handler.ChannelJoin(c, n, h);
            }
        });

        phase(3, 2000, [&] {
            for (int i = 0; i < 2000; ++i) {
                QString n = nick(members - 1 - i * (members / 2000)), h = QStringLiteral("~u@h"),
                        r = QStringLiteral("hub.example.net leaf.example.net");
                handler.UserQuit(n, h, r);
            }
        });

        phase(4, 1000, [&] {
            for (int i = 0; i < 1000; ++i) {
                const int b = (i * 4) % (members / 2);
                QString c = channel, setter = QStringLiteral("op!o@h"),
                        m = QStringLiteral("+oooo %1 %2 %3 %4").arg(nick(b + 1), nick(b + 2), nick(b + 3), nick(b + 4));
                handler.ChannelModeEvent(c, setter, m);
            }
        });

        // The own nick is not in the NAMES replies here.
        if (sharedNickList().Model().rowCount() != members + 1000 - 2000)
            std::fprintf(stderr, "unexpected row count %d\n", sharedNickList().Model().rowCount());
        for (const WindowKey &k : OpenWindows().Keys())
            delete OpenWindows().Find(k)->Object();
    }
    return run;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    const int reps = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    QTemporaryDir folder;
    const int sizes[2] = {20000, 40000};
    std::vector<double> phaseMs[2][Phases];
    std::vector<double> totals[2];
    int events[2][Phases] = {};
    for (int r = 0; r < reps; ++r) {
        for (int k = 0; k < 2; ++k) {
            const Run run = runOnce(sizes[k], folder.path());
            for (int ph = 0; ph < Phases; ++ph) {
                phaseMs[k][ph].push_back(run.ms[ph]);
                events[k][ph] = run.events[ph];
            }
            totals[k].push_back(run.total());
        }
    }
    for (int k = 0; k < 2; ++k) {
        std::printf("%d members (median of %d):\n", sizes[k], reps);
        for (int ph = 0; ph < Phases; ++ph) {
            const double ms = median(phaseMs[k][ph]);
            std::printf("  %-9s %6d events  %9.2f ms  %8.2f us/event\n", PhaseNames[ph], events[k][ph], ms,
                        ms * 1000.0 / events[k][ph]);
        }
        std::printf("  total                      %9.2f ms\n", median(totals[k]));
    }
    std::vector<double> ratios;
    for (int r = 0; r < reps; ++r)
        ratios.push_back(totals[1][size_t(r)] / totals[0][size_t(r)]);
    std::printf("40,000 / 20,000 total: %.2f (median of paired runs)\n", median(ratios));
    return 0;
}
