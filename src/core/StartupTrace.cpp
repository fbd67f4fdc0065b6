/*
 * Times the start of the program in one process-wide state, set up by the first call, from which
 * the times are counted. Mark and Step append entries through begin(), and a Step closes its own
 * entry by index when it is destroyed. The traced application object adds up the cost of the
 * events it delivers and notices the watched window's first paint; the next time the event loop is
 * about to wait, write() puts out the account and sets done, which stops the recording.
 * WatchFirstDrawing() needs an event dispatcher to exist already, or the account is not written.
 */
#include "core/StartupTrace.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QEvent>
#include <QMetaEnum>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <map>
#include <vector>

namespace StartupTrace {
namespace {

// Seconds and nanoseconds become fractional milliseconds: 2 s and 500000 ns give 2000.5.
double nowMs(clockid_t clock)
{
    timespec ts{};
    ::clock_gettime(clock, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

struct Entry {
    QString what;
    double wall = 0;
    double cpu = 0;
    // -1 means no end: a Mark keeps it, and so does a step still open when the account is written,
    // so write() prints no duration for either.
    double wallEnd = -1;
    double cpuEnd = -1;
    int depth = 0;
};

struct Cost {
    int count = 0;
    double wall = 0;
    double cpu = 0;
};

struct State {
    bool on = false;
    bool done = false;
    QByteArray target;
    double wall0 = 0;
    double cpu0 = 0;
    double processCpuAtMain = 0;
    int depth = 0;
    std::vector<Entry> entries;
    // Inclusive: an event delivered inside another counts in both.
    std::map<QString, Cost> events;
    // Reads as null once the window is destroyed, and then matches no receiver in notify().
    QPointer<QWidget> watched;
    bool watchedPainted = false;
    QMetaObject::Connection waiting;
};

State &state()
{
    // A local static, so the environment is read once; a variable that is unset or empty leaves
    // the trace off for good.
    static State s = [] {
        State init;
        init.target = qgetenv("VELMORA_STARTUP_TRACE");
        init.on = !init.target.isEmpty();
        if (init.on) {
            init.wall0 = nowMs(CLOCK_MONOTONIC);
            init.cpu0 = nowMs(CLOCK_THREAD_CPUTIME_ID);
            // Kept as an absolute figure, while the two above are origins to subtract from later
            // readings.
            init.processCpuAtMain = nowMs(CLOCK_PROCESS_CPUTIME_ID);
        }
        return init;
    }();
    return s;
}

bool tracing()
{
    const State &s = state();
    return s.on && !s.done;
}

// The returned index holds as long as tracing() does: entries are only appended until write()
// clears them.
int begin(const QString &what)
{
    State &s = state();
    s.entries.push_back(Entry{what, nowMs(CLOCK_MONOTONIC) - s.wall0, nowMs(CLOCK_THREAD_CPUTIME_ID) - s.cpu0, -1, -1,
                              s.depth});
    return int(s.entries.size()) - 1;
}

QString eventName(QEvent::Type type)
{
    // Null for a type the enum has no name for, such as one registered at run time; type 1001 is
    // then shown as "1001".
    const char *key = QMetaEnum::fromType<QEvent::Type>().valueToKey(type);
    return key ? QString::fromLatin1(key) : QString::number(int(type));
}

QString receiverName(const QObject *receiver)
{
    QString name = QString::fromLatin1(receiver->metaObject()->className());
    if (!receiver->objectName().isEmpty())
        name += QLatin1Char('/') + receiver->objectName();
    return name;
}

void write()
{
    State &s = state();
    s.done = true;
    QObject::disconnect(s.waiting);
    const double wall = nowMs(CLOCK_MONOTONIC) - s.wall0;
    const double cpu = nowMs(CLOCK_THREAD_CPUTIME_ID) - s.cpu0;
    QString out;
    out += QStringLiteral("startup trace: process CPU before main() %1 ms; the first drawing done at %2 ms, main "
                          "thread CPU %3 ms since main()\n")
               .arg(s.processCpuAtMain, 0, 'f', 1)
               .arg(wall, 0, 'f', 1)
               .arg(cpu, 0, 'f', 1);
    out += QStringLiteral("steps (ms since main(): wall at the start, CPU at the start; wall and CPU taken)\n");
    for (const Entry &e : s.entries) {
        // Two spaces of indent per level: a step begun inside one other step has depth 1.
        out += QStringLiteral("%1 %2  %3")
                   .arg(e.wall, 8, 'f', 2)
                   .arg(e.cpu, 8, 'f', 2)
                   .arg(QString(e.depth * 2, QLatin1Char(' ')) + e.what);
        if (e.wallEnd >= 0)
            out += QStringLiteral("  %1 %2").arg(e.wallEnd - e.wall, 0, 'f', 2).arg(e.cpuEnd - e.cpu, 0, 'f', 2);
        out += QLatin1Char('\n');
    }
    // The map is ordered by name, so its pairs are copied to a vector that can be sorted by wall
    // time, costliest first.
    std::vector<std::pair<QString, Cost>> events(s.events.begin(), s.events.end());
    std::sort(events.begin(), events.end(), [](const auto &a, const auto &b) { return a.second.wall > b.second.wall; });
    out += QStringLiteral("events to the first drawing, inclusive (count, wall ms, CPU ms), 0.05 ms or more\n");
    for (const auto &[name, cost] : events) {
        if (cost.wall < 0.05)
            continue;
        out += QStringLiteral("%1 %2 %3  %4\n")
                   .arg(cost.count, 5)
                   .arg(cost.wall, 8, 'f', 2)
                   .arg(cost.cpu, 8, 'f', 2)
                   .arg(name);
    }
    const QByteArray bytes = out.toUtf8();
    // Any target but "-" is a file name; the account is appended, so earlier ones in that file
    // stay.
    if (s.target == "-") {
        std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
        std::fflush(stderr);
    } else if (FILE *f = std::fopen(s.target.constData(), "ae")) {
        std::fwrite(bytes.constData(), 1, size_t(bytes.size()), f);
        std::fclose(f);
    }
    s.entries.clear();
    s.events.clear();
}

class TracedApplication final : public QApplication {
public:
    TracedApplication(int &argc, char **argv)
        : QApplication(argc, argv)
    {
    }

    bool notify(QObject *receiver, QEvent *event) override
    {
        if (!tracing())
            return QApplication::notify(receiver, event);
        State &s = state();
        // Type, key and watchedPaint are taken before the delivery, which may delete the receiver.
        const QEvent::Type type = event->type();
        const QString key = eventName(type) + QLatin1Char(' ') + receiverName(receiver);
        const bool watchedPaint = type == QEvent::Paint && receiver == s.watched.data();
        const double wall = nowMs(CLOCK_MONOTONIC);
        const double cpu = nowMs(CLOCK_THREAD_CPUTIME_ID);
        const bool result = QApplication::notify(receiver, event);
        // Looked up only after the delivery: an event loop nested in it may run write(), which
        // clears the map.
        Cost &cost = s.events[key];
        ++cost.count;
        cost.wall += nowMs(CLOCK_MONOTONIC) - wall;
        cost.cpu += nowMs(CLOCK_THREAD_CPUTIME_ID) - cpu;
        if (watchedPaint && !s.watchedPainted) {
            s.watchedPainted = true;
            Mark("the main window painted (its own paint event)");
        }
        return result;
    }
};

} // namespace

bool Enabled()
{
    return tracing();
}

void Mark(const char *what)
{
    if (tracing())
        begin(QString::fromUtf8(what));
}

void Mark(const QString &what)
{
    if (tracing())
        begin(what);
}

Step::Step(const char *what)
{
    if (tracing()) {
        m_index = begin(QString::fromUtf8(what));
        // Raised after begin(), so the step stands at its parent's depth and whatever starts
        // within it one deeper.
        ++state().depth;
    }
}

Step::Step(const char *what, int number)
{
    if (tracing()) {
        m_index = begin(QString::fromUtf8(what) + QLatin1Char(' ') + QString::number(number));
        ++state().depth;
    }
}

Step::~Step()
{
    // A step built with the trace off still has index -1; one that outlives write() has an index
    // into a list since cleared.
    if (m_index < 0 || !tracing())
        return;
    State &s = state();
    --s.depth;
    Entry &e = s.entries[size_t(m_index)];
    e.wallEnd = nowMs(CLOCK_MONOTONIC) - s.wall0;
    e.cpuEnd = nowMs(CLOCK_THREAD_CPUTIME_ID) - s.cpu0;
}

std::unique_ptr<QApplication> NewApplication(int &argc, char **argv)
{
    // The trace cannot come on later, so an untraced run gets the plain class and no cost per
    // event.
    if (tracing())
        return std::make_unique<TracedApplication>(argc, argv);
    return std::make_unique<QApplication>(argc, argv);
}

void WatchFirstDrawing(QWidget *window)
{
    if (!tracing() || !window)
        return;
    State &s = state();
    s.watched = window;
    // Written when the event loop first waits after the main window's own
    // paint: the drawing it began (its children's, the flush) is done then.
    if (QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance())
        s.waiting = QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, [] {
            // Waits before the window's paint are passed over; write() breaks this connection, so
            // later waits cost nothing.
            if (tracing() && state().watchedPainted)
                write();
        });
}

} // namespace StartupTrace
