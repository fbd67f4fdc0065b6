// A very large channel through the connection handler into the shared nick
// list, with the channel window and the nick list view shown (offscreen):
// the NAMES replies, WHO replies for every member (then the end of the WHO
// list, which rebuilds the list), 1,000 joins, a netsplit of 2,000 quits and
// 1,000 "+oooo" lines, then 100,000 channel messages with 200 highlight
// entries. Every phase is fed as server lines through the connection's
// IncomingData (the received-bytes path: split, parse, handler, window).
// Prints the median time of each phase and per event for 20,000 and 40,000
// members, runs interleaved, and the ratios of the totals (40,000 should cost
// about twice 20,000): over the membership phases (NAMES to "+oooo"), whose
// work grows with the channel, and over all phases (the 100,000 messages are
// the same for both sizes). Also the heap each member takes after the NAMES
// phase (the channel's member record and its row in the shown list), and
// after the WHO phase (with its address), from malloc's own count.
//
//   QT_QPA_PLATFORM=offscreen bench_nicklist [repetitions]   (BENCH_VIEW=none: no view)
#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <memory>
#include <algorithm>
#include <cstdio>
#include <malloc.h>
#include <vector>

#include "connection/server/clsServer.h"
#include "core/OpenWindows.h"
#include "core/ChatView.h"
#include "core/Program.h"
#include "handlers/clsServerHandler.h"
#include "windows/NickListModel.h"
#include "windows/NickListPanel.h"
#include "windows/frmChannel.h"

namespace {

constexpr int Phases = 6;
const char *const PhaseNames[Phases] = {"names", "who", "joins", "netsplit", "+oooo", "messages"};
constexpr int Messages = 100000;

struct Run {
    double ms[Phases] = {};
    int events[Phases] = {};
    double namesBytesPerMember = 0;
    double whoBytesPerMember = 0;
    double total(int phases = Phases) const
    {
        double t = 0;
        for (int i = 0; i < phases; ++i)
            t += ms[i];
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
    p.Settings.ChannelJoin = p.Settings.ChannelPart = p.Settings.ChannelMode = true;
    p.Settings.EnableHighlite = p.Settings.NickHighlite = true;
    for (int i = 0; i < 200; ++i) {
        TextHighlight h;
        h.Text = QStringLiteral("word%1").arg(i);
        h.Color = qint16(4 + i % 8);
        p.Highlights.append(h);
    }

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
        QString channel = QStringLiteral("#big");
        // Lines reach the connection as received bytes, many to a read, with
        // an event-loop turn after each read as a socket gives them, so the
        // shown window and list paint as they would.
        const auto feed = [&s](const std::vector<QByteArray> &chunks) {
            for (const QByteArray &c : chunks) {
                s.IncomingData(c);
                QApplication::processEvents();
            }
        };
        const auto chunked = [](const std::vector<QString> &lines) {
            std::vector<QByteArray> chunks;
            QByteArray chunk;
            for (const QString &l : lines) {
                chunk += l.toUtf8() + "\r\n";
                if (chunk.size() > 8192) {
                    chunks.push_back(chunk);
                    chunk.clear();
                }
            }
            if (!chunk.isEmpty())
                chunks.push_back(chunk);
            return chunks;
        };
        s.ParseData(QStringLiteral(":me!me@here JOIN #big"));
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
        names.push_back(QStringLiteral(":irc.example.net 366 me #big :End of NAMES list"));
        const auto namesBytes = chunked(names);
        const double heap0 = double(mallinfo2().uordblks);
        phase(0, int(names.size()), [&] { feed(namesBytes); });
        run.namesBytesPerMember = (double(mallinfo2().uordblks) - heap0) / members;

        std::vector<QString> who;
        who.reserve(size_t(members));
        for (int i = 0; i < members; ++i)
            who.push_back(QStringLiteral(":irc.example.net 352 me #big ~id%1 host-%1.example.com irc.example.net %2 "
                                         "H%3 :0 Real Name")
                              .arg(i)
                              .arg(nick(i), i % 97 == 0 ? QStringLiteral("*") : QString()));
        who.push_back(QStringLiteral(":irc.example.net 315 me #big :End of WHO list"));
        const auto whoBytes = chunked(who);
        phase(1, members + 1, [&] { feed(whoBytes); });
        run.whoBytesPerMember = (double(mallinfo2().uordblks) - heap0) / members;

        std::vector<QString> joins, quits, modes, messages;
        for (int i = 0; i < 1000; ++i)
            joins.push_back(QStringLiteral(":joiner%1!~j@joiner.example JOIN #big").arg(i));
        for (int i = 0; i < 2000; ++i)
            quits.push_back(QStringLiteral(":%1!~u@h QUIT :hub.example.net leaf.example.net")
                                .arg(nick(members - 1 - i * (members / 2000))));
        for (int i = 0; i < 1000; ++i) {
            const int b = (i * 4) % (members / 2);
            modes.push_back(QStringLiteral(":op!o@h MODE #big +oooo %1 %2 %3 %4")
                                .arg(nick(b + 1), nick(b + 2), nick(b + 3), nick(b + 4)));
        }
        // Every tenth message mentions a highlight entry, every fiftieth the own nick.
        for (int i = 0; i < Messages; ++i)
            messages.push_back(QStringLiteral(":%1!~u@h PRIVMSG #big :message number %2 %3 about things")
                                   .arg(nick(i % (members / 2)))
                                   .arg(i)
                                   .arg(i % 50 == 0   ? QStringLiteral("me")
                                        : i % 10 == 0 ? QStringLiteral("word%1").arg(i % 200)
                                                      : QStringLiteral("plain")));
        const auto joinBytes = chunked(joins), quitBytes = chunked(quits), modeBytes = chunked(modes),
                   messageBytes = chunked(messages);
        phase(2, 1000, [&] { feed(joinBytes); });
        phase(3, 2000, [&] { feed(quitBytes); });
        phase(4, 1000, [&] { feed(modeBytes); });
        phase(5, Messages, [&] { feed(messageBytes); });

        // The own nick is not in the NAMES replies here.
        if (sharedNickList().Model().rowCount() != members + 1000 - 2000)
            std::fprintf(stderr, "unexpected row count %d\n", sharedNickList().Model().rowCount());
        if (frmChannel *w = handler.ChannelWindow(channel))
            if (w->ChatView()->toPlainText().isEmpty())
                std::fprintf(stderr, "no message reached the window\n");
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
    std::vector<double> totals[2], membership[2], namesBytes[2], whoBytes[2];
    int events[2][Phases] = {};
    for (int r = 0; r < reps; ++r) {
        for (int k = 0; k < 2; ++k) {
            const Run run = runOnce(sizes[k], folder.path());
            for (int ph = 0; ph < Phases; ++ph) {
                phaseMs[k][ph].push_back(run.ms[ph]);
                events[k][ph] = run.events[ph];
            }
            totals[k].push_back(run.total());
            namesBytes[k].push_back(run.namesBytesPerMember);
            whoBytes[k].push_back(run.whoBytesPerMember);
            membership[k].push_back(run.total(Phases - 1));
        }
    }
    for (int k = 0; k < 2; ++k) {
        std::printf("%d members (median of %d):\n", sizes[k], reps);
        for (int ph = 0; ph < Phases; ++ph) {
            const double ms = median(phaseMs[k][ph]);
            std::printf("  %-9s %6d events  %9.2f ms  %8.2f us/event\n", PhaseNames[ph], events[k][ph], ms,
                        ms * 1000.0 / events[k][ph]);
        }
        std::printf("  names..+oooo               %9.2f ms\n", median(membership[k]));
        std::printf("  total                      %9.2f ms\n", median(totals[k]));
        std::printf("  heap per member: %.0f bytes after NAMES, %.0f bytes with its address after WHO\n",
                    median(namesBytes[k]), median(whoBytes[k]));
    }
    std::vector<double> ratios, membershipRatios;
    for (int r = 0; r < reps; ++r) {
        ratios.push_back(totals[1][size_t(r)] / totals[0][size_t(r)]);
        membershipRatios.push_back(membership[1][size_t(r)] / membership[0][size_t(r)]);
    }
    std::printf("40,000 / 20,000 names..+oooo: %.2f (median of paired runs)\n", median(membershipRatios));
    std::printf("40,000 / 20,000 total: %.2f (median of paired runs)\n", median(ratios));
    return 0;
}
