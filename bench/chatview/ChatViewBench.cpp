// The chat view alone, its lines parsed beforehand (the renderer's parsing,
// logging and alerts are bench/chattext's): 100,000 lines of chat (time
// stamp, coloured nick; 30 % with colour codes, 10 % bold or underline, 5 %
// with a link) into one view with its 30000-character trim.
//
// BM_AppendHidden: the lines into a view nobody sees (the windows in the
// background): keeping and trimming only. BM_AppendShown: into a view shown
// offscreen at 800 x 600, drawn every 50 lines (an event-loop turn): what a
// flood in the front window costs. Counter lines_per_s.
// BM_DrawPage: one full page of a full view drawn, its lines laid out anew
// (the width changes by a pixel each time) or from the cache (Arg 1).
// Counter pages_per_s.
#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <benchmark/benchmark.h>

#include "core/ChatText.h"
#include "core/ChatView.h"
#include "core/Program.h"

namespace {

constexpr int Lines = 100000;
constexpr int LinesPerTurn = 50;

const QList<ChatLine> &lines()
{
    static const QList<ChatLine> all = [] {
        QList<ChatLine> out;
        out.reserve(Lines);
        QRandomGenerator rng(20261216);
        const QStringList words{QStringLiteral("hello"), QStringLiteral("there"), QStringLiteral("the"),
                                QStringLiteral("server"), QStringLiteral("is"), QStringLiteral("lagging"),
                                QStringLiteral("again"), QStringLiteral("anyone"), QStringLiteral("seen"),
                                QStringLiteral("my"), QStringLiteral("patch"), QStringLiteral("for")};
        for (int i = 0; i < Lines; ++i) {
            const int roll = int(rng.bounded(100));
            QString text;
            const int n = 4 + int(rng.bounded(10));
            for (int w = 0; w < n; ++w)
                text += (w ? QStringLiteral(" ") : QString()) + words[int(rng.bounded(words.size()))];
            if (roll < 30)
                text = QStringLiteral("\x03%1,%2").arg(rng.bounded(16)).arg(rng.bounded(16)) + text
                    + QStringLiteral("\x03 ok \x03") + QString::number(rng.bounded(16)) + QStringLiteral("done");
            else if (roll < 40)
                text = QStringLiteral("\x02") + text + QStringLiteral("\x02 and more");
            else if (roll < 45)
                text += QStringLiteral(" see https://example.org/page/%1?x=1").arg(i);
            const QString raw = QStringLiteral("[12:%1] <\x03%2nick%3\x03> ")
                                    .arg(i % 60, 2, 10, QLatin1Char('0'))
                                    .arg(2 + int(rng.bounded(12)))
                                    .arg(rng.bounded(40))
                + text;
            ChatLine line = ParseChatLine(raw, {});
            line.links = FindLinks(line.text);
            out.append(std::move(line));
        }
        return out;
    }();
    return all;
}

void setUpProgram()
{
    Program &p = resetProgram();
    p.Fonts.ChannelFontName = QStringLiteral("DejaVu Sans");
    p.Fonts.ChannelFontSize = 9;
}

void append(benchmark::State &state, bool shown)
{
    setUpProgram();
    const QList<ChatLine> &all = lines();
    qint64 laidOut = 0;
    for (auto _ : state) {
        ChatView view(ChatViewRole::Channel);
        view.resize(800, 600);
        if (shown) {
            view.show();
            QApplication::processEvents();
        }
        for (int i = 0; i < Lines; ++i) {
            view.InsertLine(all[i], 1, false);
            if (shown && i % LinesPerTurn == LinesPerTurn - 1) {
                QApplication::processEvents();
                view.viewport()->repaint();
            }
        }
        QApplication::processEvents();
        if (view.TextLength() > ChatView::TrimLimit)
            state.SkipWithError("the view was not trimmed");
        laidOut += view.LayoutCount();
    }
    state.counters["lines_per_s"] = benchmark::Counter(double(Lines) * state.iterations(), benchmark::Counter::kIsRate);
    state.counters["laid_out_per_line"] = double(laidOut) / (double(Lines) * state.iterations());
}

void BM_AppendHidden(benchmark::State &state)
{
    append(state, false);
}

void BM_AppendShown(benchmark::State &state)
{
    append(state, true);
}

void BM_DrawPage(benchmark::State &state)
{
    setUpProgram();
    const bool cached = state.range(0) != 0;
    ChatView view(ChatViewRole::Channel);
    view.resize(800, 600);
    view.show();
    for (int i = 0; i < 2000; ++i)
        view.InsertLine(lines()[i], 1, false);
    view.ScrollToEnd();
    QApplication::processEvents();
    QImage page(view.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    int width = 800;
    for (auto _ : state) {
        if (!cached) {
            width = width == 800 ? 801 : 800;
            view.resize(width, 600);
            view.ScrollToEnd();
        }
        QPainter painter(&page);
        view.viewport()->render(&painter);
    }
    state.counters["pages_per_s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

} // namespace

BENCHMARK(BM_AppendHidden)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_AppendShown)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_DrawPage)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    lines();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
