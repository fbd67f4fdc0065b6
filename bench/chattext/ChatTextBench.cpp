// Chat text under traffic: 100,000 lines (time stamp, coloured nick; 30 %
// with colour codes, 10 % with bold or underline, 5 % with a link, 5 % with
// an emoticon) appended to one chat view shown offscreen, with the
// 30000-character trim and auto-scroll, an event-loop turn every 50 lines.
//
// BM_Render runs them through AddTextToRTB. BM_PlainInsert is the yardstick:
// the same lines' visible text appended to a QTextEdit with one
// QTextCursor::insertText each (and the same scrolling once per turn).
// BM_PlainInsertCapped adds Qt's own block cap to the yardstick, so both
// sides keep a bounded document. Counter lines_per_s; compare the medians.
//
// BM_Log writes the same lines through one channel log: counters
// bytes_per_line, writes_per_line and s_per_line (time per line).
#include <QApplication>
#include <QDir>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTextEdit>
#include <benchmark/benchmark.h>

#include "core/AddText.h"
#include "core/ChatLog.h"
#include "core/ChatText.h"
#include "core/ChatView.h"
#include "core/Emoticons.h"
#include "core/Program.h"

namespace {

// Feeds one fixed set of generated chat lines through three consumers: the chat view, a plain
// QTextEdit and the channel log. The raw lines and their parsed plain text are built once and kept
// in two static lists, which main fills before a benchmark runs. BM_Render and BM_Log also reset
// the shared Program state first, since the view and the log are set up through it. Each pass
// starts with a fresh view or writer, so nothing carries over from the pass before.
constexpr int Lines = 100000;
constexpr int LinesPerTurn = 50;

const QStringList &lines()
{
    static const QStringList all = [] {
        QStringList out;
        out.reserve(Lines);
        // The fixed seed gives the same lines on every run, so results can be compared between
        // builds.
        QRandomGenerator rng(20261212);
        const QStringList words{QStringLiteral("hello"), QStringLiteral("there"), QStringLiteral("the"),
                                QStringLiteral("server"), QStringLiteral("is"), QStringLiteral("lagging"),
                                QStringLiteral("again"), QStringLiteral("anyone"), QStringLiteral("seen"),
                                QStringLiteral("my"), QStringLiteral("patch"), QStringLiteral("for"),
                                QStringLiteral("this"), QStringLiteral("bug")};
        for (int i = 0; i < Lines; ++i) {
            // One roll picks the kind of line: 0-29 colour, 30-39 bold or underline, 40-44 link,
            // 45-49 emoticon, 50-99 plain.
            const int roll = int(rng.bounded(100));
            QString text;
            const int n = 4 + int(rng.bounded(10));
            for (int w = 0; w < n; ++w) {
                if (w)
                    text += QLatin1Char(' ');
                text += words[int(rng.bounded(words.size()))];
            }
            // The numbers are followed by letters (a word from the list, or "done"), so no digit
            // of the text can run into a colour code.
            if (roll < 30) // colour codes
                text = QStringLiteral("\x03%1,%2").arg(rng.bounded(16)).arg(rng.bounded(16)) + text
                    + QStringLiteral("\x03 ok \x03") + QString::number(rng.bounded(16)) + QStringLiteral("done");
            else if (roll < 40) // bold or underline
                text = (roll % 2 ? QStringLiteral("\x02") : QStringLiteral("\x1f")) + text
                    + (roll % 2 ? QStringLiteral("\x02 and more") : QStringLiteral("\x1f and more"));
            else if (roll < 45) // a link
                text += QStringLiteral(" see https://example.org/page/%1?x=1").arg(i);
            else if (roll < 50) // an emoticon
                text += QStringLiteral(" :)");
            const QString nick = QStringLiteral("nick%1").arg(rng.bounded(40));
            // The minutes are padded to two digits, so i = 125 gives [12:05]. The text is added
            // after the arg() calls, so they never substitute anything inside it.
            out << QStringLiteral("[12:%1] <\x03%2%3\x03> ")
                       .arg(i % 60, 2, 10, QLatin1Char('0'))
                       .arg(2 + int(rng.bounded(12)))
                       .arg(nick)
                + text;
        }
        return out;
    }();
    return all;
}

const QStringList &plainLines()
{
    static const QStringList all = [] {
        QStringList out;
        out.reserve(Lines);
        // Keeps the order of lines(), so index i is the same message in both lists.
        for (const QString &l : lines())
            out << ParseChatLine(l, {}).text;
        return out;
    }();
    return all;
}

void setUpProgram()
{
    Program &p = resetProgram();
    p.Settings.Emoticons = true;
    p.Fonts.ChannelFontName = QStringLiteral("DejaVu Sans");
    p.Fonts.ChannelFontSize = 9;
    auto list = std::make_shared<EmoticonList>();
    QImage picture(19, 19, QImage::Format_RGB32);
    picture.fill(QColor(255, 0, 255));
    picture.setPixel(9, 9, qRgb(255, 200, 0));
    // Supplies a picture for the ":)" that lines() puts at the end of its emoticon lines.
    list->Add(QStringLiteral("smile.bmp"), QStringLiteral(":) :-)"), picture);
    p.EmoticonPictures = list;
}

void BM_Render(benchmark::State &state)
{
    setUpProgram();
    const QStringList &all = lines();
    for (auto _ : state) {
        ChatView view(ChatViewRole::Channel);
        view.resize(800, 600);
        view.show();
        QApplication::processEvents();
        for (int i = 0; i < Lines; ++i) {
            AddTextToRTB(&view, all[i], 1, false);
            // True at i = 49, 99 and so on up to 99999, so the last line also ends a turn.
            if (i % LinesPerTurn == LinesPerTurn - 1)
                QApplication::processEvents();
        }
        QApplication::processEvents();
        // A view that kept growing would make the rate meaningless, so the run is reported as an
        // error instead; the 1000 characters are slack above the limit.
        if (view.TextLength() > ChatView::TrimLimit + 1000)
            state.SkipWithError("the view was not trimmed");
    }
    state.counters["lines_per_s"] = benchmark::Counter(double(Lines) * state.iterations(), benchmark::Counter::kIsRate);
}

void plainInsert(benchmark::State &state, bool capped)
{
    const QStringList &all = plainLines();
    for (auto _ : state) {
        QTextEdit view;
        // Without this the document would record every insertion for undo, adding memory and time
        // to the yardstick.
        view.setUndoRedoEnabled(false);
        view.setReadOnly(true);
        if (capped)
            view.document()->setMaximumBlockCount(400);
        view.resize(800, 600);
        view.show();
        QApplication::processEvents();
        QTextCursor c(view.document());
        for (int i = 0; i < Lines; ++i) {
            c.movePosition(QTextCursor::End);
            // The leading newline starts a new block for each line and leaves the document's first
            // block empty. With the cap, the 400th line makes 401 blocks and that empty one is
            // dropped first.
            c.insertText(QLatin1Char('\n') + all[i]);
            if (i % LinesPerTurn == LinesPerTurn - 1) {
                // Inserting through a separate cursor does not scroll the widget, so the bar is
                // moved by hand before the events are handled.
                view.verticalScrollBar()->setValue(view.verticalScrollBar()->maximum());
                QApplication::processEvents();
            }
        }
        QApplication::processEvents();
    }
    state.counters["lines_per_s"] = benchmark::Counter(double(Lines) * state.iterations(), benchmark::Counter::kIsRate);
}

void BM_PlainInsert(benchmark::State &state)
{
    plainInsert(state, false);
}

void BM_PlainInsertCapped(benchmark::State &state)
{
    plainInsert(state, true);
}

void BM_Log(benchmark::State &state)
{
    setUpProgram();
    QTemporaryDir dir;
    Program &p = program();
    // The trailing slash matters: "logs" is appended directly to this path below.
    p.ProgramFolder = dir.path() + QLatin1Char('/');
    p.Settings.ChannelLog = true;
    p.Settings.CombineLogs = true;
    ChatLogTarget target;
    target.kind = ChatLogKind::Channel;
    target.connectionReady = true;
    target.network = QStringLiteral("BenchNet");
    target.name = QStringLiteral("#bench");
    const QStringList &all = lines();
    qint64 bytes = 0, writes = 0;
    for (auto _ : state) {
        // Each pass starts without the logs of the one before; a folder that does not exist yet is
        // no error.
        QDir(p.ProgramFolder + QStringLiteral("logs")).removeRecursively();
        ChatLogWriter log;
        for (int i = 0; i < Lines; ++i)
            log.Write(target, all[i]);
        log.Close();
        // Read after Close, so anything it still writes out is counted too.
        bytes += log.BytesWritten();
        writes += log.WriteCalls();
    }
    const double n = double(Lines) * state.iterations();
    state.counters["bytes_per_line"] = double(bytes) / n;
    state.counters["writes_per_line"] = double(writes) / n;
    // The inverted rate is seconds per line: 100,000 lines in 0.2 s give 0.000002.
    state.counters["s_per_line"] = benchmark::Counter(n, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

} // namespace

// One iteration is already 100,000 lines; medians need --benchmark_repetitions. Without
// UseRealTime the rates are based on CPU time, not on time spent waiting.
BENCHMARK(BM_Render)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_PlainInsert)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_PlainInsertCapped)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Log)->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char **argv)
{
    // Must come before QApplication, which loads the platform plugin when constructed; a platform
    // already set in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Built here so that generating and parsing the lines is not timed as part of whichever
    // benchmark runs first.
    lines();
    plainLines();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
