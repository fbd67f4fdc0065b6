// Batches: opened, closed, nested, and the lines held in them until they end.
#include "connection/server/BatchCollector.h"

#include <QPointer>
#include <QTimer>

#include "connection/server/ParserWindows.h"
#include "connection/server/clsServer.h"
#include "core/ChatView.h"
#include "core/SlicedWork.h"

#include <algorithm>

namespace {
bool isType(QStringView type, QStringView name)
{
    return type.compare(name, Qt::CaseInsensitive) == 0;
}

bool historyType(QStringView type)
{
    return isType(type, u"chathistory") || isType(type, u"draft/chathistory") || isType(type, u"znc.in/playback");
}

bool heldType(QStringView type)
{
    return isType(type, u"netsplit") || isType(type, u"netjoin") || historyType(type);
}
} // namespace

BatchCollector::BatchCollector(clsServer &server) : QObject(&server), m_server(server)
{
    m_deadline = new QTimer(this);
    m_deadline->setSingleShot(true);
    connect(m_deadline, &QTimer::timeout, this, &BatchCollector::onDeadline);
}

BatchCollector::~BatchCollector() = default;

QString BatchCollector::rootOf(QStringView ref) const
{
    const QString key = ref.toString();
    const auto child = m_child.constFind(key);
    return child != m_child.constEnd() ? *child : key;
}

bool BatchCollector::Hold(QStringView batchRef, const QString &line)
{
    if (m_replaying || batchRef.isEmpty())
        return false;
    const QString root = rootOf(batchRef);
    const auto it = m_held.find(root);
    if (it == m_held.end())
        return false;
    const bool over = it->lines.size() >= MaxLines || it->bytes + line.size() * 2 > MaxBytes;
    it->lines.append(line);
    it->bytes += line.size() * 2;
    // Past its bounds: what it held goes out now, this line last; the rest
    // comes after them as it comes.
    if (over)
        letGo(root);
    return true;
}

void BatchCollector::Open(QStringView ref, QStringView type, QStringView params, QStringView parent,
                          const ReplyRoute &route)
{
    if (ref.isEmpty())
        return;
    if (!parent.isEmpty() && !m_replaying) {
        const QString root = rootOf(parent);
        if (m_held.contains(root)) {
            if (m_child.size() < MaxNested)
                m_child.insert(ref.toString(), root);
            return;
        }
    }
    const QString key = ref.toString();
    // A labelled batch without a route (a label never issued) is any batch.
    const bool labelled = route && isType(type, u"labeled-response");
    if (!(heldType(type) || labelled) || m_held.size() >= MaxOpen || m_held.contains(key) || m_child.contains(key))
        return;
    Held held;
    held.type = type.toString().toLower();
    held.servers = params.toString();
    if (labelled)
        held.route = route;
    held.opened.start();
    m_held.insert(key, std::move(held));
    armDeadline();
}

void BatchCollector::Close(QStringView ref)
{
    const QString key = ref.toString();
    m_past.remove(key);
    if (m_child.remove(key))
        return;
    if (std::optional<Held> held = take(key))
        replay(std::move(*held), true);
}

void BatchCollector::letGo(const QString &ref)
{
    std::optional<Held> held = take(ref);
    if (!held)
        return;
    if (historyType(held->type) && m_past.size() < MaxPast)
        m_past.insert(ref, held->servers.section(QLatin1Char(' '), 0, 0, QString::SectionSkipEmpty));
    replay(std::move(*held), false);
}

BatchCollector::PastLine::PastLine(BatchCollector &batches, const QString &batchRef) : m_batches(&batches)
{
    batches.m_replaying = true;
    batches.m_replayingHistory = true;
    batches.m_replayTarget = batches.m_past.value(batchRef);
    ParserWindows::Of(batches.m_server).HistorySlice(batches.m_server, true);
}

BatchCollector::PastLine::~PastLine()
{
    if (!m_batches)
        return;
    m_batches->m_replaying = false;
    m_batches->m_replayingHistory = false;
    ParserWindows::Of(m_batches->m_server).HistorySlice(m_batches->m_server, false);
}

std::optional<BatchCollector::Held> BatchCollector::take(const QString &ref)
{
    const auto it = m_held.find(ref);
    if (it == m_held.end())
        return std::nullopt;
    Held held = std::move(*it);
    m_held.erase(it);
    // Batches opened inside it end with it.
    for (auto c = m_child.begin(); c != m_child.end();)
        c = *c == ref ? m_child.erase(c) : std::next(c);
    armDeadline();
    return held;
}

void BatchCollector::replay(Held held, bool summarise)
{
    auto r = std::make_shared<Replay>();
    r->history = historyType(held.type);
    r->join = held.type == QLatin1String("netjoin");
    // Replies go where they were asked for; nothing to sum up.
    r->summarise = summarise && !held.route;
    r->target = held.servers.section(QLatin1Char(' '), 0, 0, QString::SectionSkipEmpty);
    r->held = std::move(held);
    m_replays.append(r);
    // Before the lines received after it (and the rest of the line being
    // handled, when a line closed it): what comes later waits.
    m_server.ReceiveWork().AddFirst([this, r](SliceBudget &budget) { return replayStep(r, budget); },
                                    [this, r] {
                                        r->dropped = true;
                                        m_replays.removeOne(r);
                                    });
}

bool BatchCollector::replayStep(const std::shared_ptr<Replay> &r, SliceBudget &budget)
{
    QPointer<clsServer> alive(&m_server);
    ParserWindows &windows = ParserWindows::Of(m_server);
    const int count = int(r->held.lines.size());
    if (!r->begun) {
        r->begun = true;
        if (r->summarise && r->history)
            windows.HistoryBatch(m_server, true, r->target, count);
        else if (r->summarise)
            windows.SplitBatch(m_server, true, r->join, r->held.servers);
        if (!alive || r->dropped)
            return false;
    }
    // Only inside the slice do its lines count as the past: between slices
    // other connections' lines are live.
    if (r->history)
        windows.HistorySlice(m_server, true);
    if (!alive)
        return false;
    const bool labelled = bool(r->held.route);
    // The views lay the slice's lines out together.
    const ChatView::ReceiveBatch layout;
    while (r->next < count && budget.More()) {
        // Each line's memory goes once it is handed on.
        const QString line = std::exchange(r->held.lines[r->next], QString());
        ++r->next;
        // Set while a line is handled: that line keeps its own tags.
        clsServer::LineContext outer = m_server.SavedLineContext();
        if (labelled)
            m_server.SetLineRoute(r->held.route);
        m_replaying = true;
        m_replayingHistory = r->history;
        m_replayTarget = r->target;
        m_server.ParseData(line);
        if (!alive)
            return false;
        m_replaying = false;
        m_replayingHistory = false;
        m_server.RestoreLineContext(std::move(outer), labelled);
        budget.Count();
        if (r->dropped)
            break;
    }
    if (r->history)
        windows.HistorySlice(m_server, false);
    if (!alive || r->dropped)
        return false;
    if (r->next < count)
        return true;
    sayEnd(*r);
    m_replays.removeOne(r);
    return false;
}

void BatchCollector::sayEnd(Replay &r)
{
    if (!r.begun || r.ended)
        return;
    r.ended = true;
    if (!r.summarise)
        return;
    ParserWindows &windows = ParserWindows::Of(m_server);
    if (r.history)
        windows.HistoryBatch(m_server, false, r.target, int(r.next));
    else
        windows.SplitBatch(m_server, false, r.join, r.held.servers);
}

void BatchCollector::Reset()
{
    m_held.clear();
    m_child.clear();
    m_replaying = false;
    m_replayingHistory = false;
    m_past.clear();
    m_deadline->stop();
    // What was handed on so far is summed up; the rest went with the
    // connection's received lines.
    const QList<std::shared_ptr<Replay>> replays = std::exchange(m_replays, {});
    QPointer<clsServer> alive(&m_server);
    for (const std::shared_ptr<Replay> &r : replays) {
        r->dropped = true;
        if (!alive)
            return;
        sayEnd(*r);
    }
}

void BatchCollector::armDeadline()
{
    qint64 soonest = -1;
    for (const Held &h : std::as_const(m_held)) {
        const qint64 left = qMax<qint64>(0, m_deadlineMs - h.opened.elapsed());
        if (soonest < 0 || left < soonest)
            soonest = left;
    }
    if (soonest < 0)
        m_deadline->stop();
    else
        m_deadline->start(int(soonest));
}

void BatchCollector::onDeadline()
{
    QList<QPair<qint64, QString>> overdue;
    for (auto it = m_held.cbegin(); it != m_held.cend(); ++it)
        if (const qint64 age = it->opened.elapsed(); age >= m_deadlineMs)
            overdue.append({age, it.key()});
    // Each is put first: the youngest goes first, so the oldest runs first.
    std::sort(overdue.begin(), overdue.end());
    for (const auto &[age, ref] : std::as_const(overdue))
        letGo(ref);
    armDeadline();
}
