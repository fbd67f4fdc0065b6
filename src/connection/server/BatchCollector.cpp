// Batches: opened, closed, nested, and the lines held in them until they end.
#include "connection/server/BatchCollector.h"

#include <QPointer>
#include <QTimer>

#include "connection/server/ParserWindows.h"
#include "connection/server/clsServer.h"
#include "core/ChatView.h"
#include "core/SlicedWork.h"

#include <algorithm>
#include <functional>

namespace {
bool isType(QStringView type, QStringView name)
{
    return type.compare(name, Qt::CaseInsensitive) == 0;
}

bool historyType(QStringView type)
{
    return isType(type, u"chathistory") || isType(type, u"draft/chathistory") || isType(type, u"znc.in/playback");
}

// A history's target: the first of its parameters.
QString batchTarget(const QString &params)
{
    return params.section(QLatin1Char(' '), 0, 0, QString::SectionSkipEmpty);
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

bool BatchCollector::isHistory(const Held &held) const
{
    return historyType(held.type);
}

bool BatchCollector::IsPast(const QString &batchRef) const
{
    // What is not known to be live is the past: a history followed by its
    // reference, and a reference not open on this connection (lost past a
    // bound, closed, or left from before a reconnect).
    return !m_live.contains(batchRef) && !m_held.contains(batchRef) && !m_child.contains(batchRef);
}

void BatchCollector::followPast(const QString &ref, const QString &target)
{
    if (m_past.contains(ref))
        return;
    // One past the bound is not followed: its lines are the past all the
    // same, without their target.
    if (m_past.size() < MaxPast)
        m_past.insert(ref, target);
}

void BatchCollector::followLive(const QString &ref)
{
    if (m_live.contains(ref))
        return;
    if (m_live.size() < MaxLive)
        m_live.insert(ref);
}

bool BatchCollector::Hold(QStringView batchRef, const QString &line)
{
    if (m_replaying || batchRef.isEmpty())
        return false;
    const QString key = batchRef.toString();
    const auto child = m_child.constFind(key);
    const QString root = child != m_child.constEnd() ? child->root : key;
    const auto it = m_held.find(root);
    if (it == m_held.end())
        return false;
    const bool over = it->lines.size() >= MaxLines || it->bytes + line.size() * 2 > MaxBytes;
    if (child != m_child.constEnd() && child->history && !isHistory(*it))
        it->pastLines.append({it->lines.size(), child->target});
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
    const QString key = ref.toString();
    if (m_held.contains(key) || m_child.contains(key) || m_past.contains(key) || m_live.contains(key))
        return;
    const bool history = historyType(type);
    if (!parent.isEmpty()) {
        const QString parentKey = parent.toString();
        const auto child = m_child.constFind(parentKey);
        const QString root = child != m_child.constEnd() ? child->root : parentKey;
        if (const auto held = m_held.constFind(root); held != m_held.constEnd()) {
            Child c;
            c.root = root;
            c.history = history || isHistory(*held) || (child != m_child.constEnd() && child->history);
            c.target = history                       ? batchTarget(params.toString())
                       : child != m_child.constEnd() ? child->target
                                                     : batchTarget(held->servers);
            if (m_child.size() < MaxNested) {
                m_child.insert(key, c);
                return;
            }
            // One more than can be followed inside it: the held batch goes on
            // line by line, and this one follows it as its lines come.
            letGo(root);
            if (c.history)
                followPast(key, c.target);
            else
                followLive(key);
            return;
        }
        // Inside a history that is not held: the past too.
        if (const auto past = m_past.constFind(parentKey); past != m_past.constEnd()) {
            followPast(key, history ? batchTarget(params.toString()) : *past);
            return;
        }
        // Inside a batch not open here: the past as well.
        if (IsPast(parentKey)) {
            followPast(key, history ? batchTarget(params.toString()) : QString());
            return;
        }
    }
    // A labelled batch without a route (a label never issued) is any batch.
    const bool labelled = route && isType(type, u"labeled-response");
    if (!(heldType(type) || labelled) || m_held.size() >= MaxOpen) {
        if (history)
            followPast(key, batchTarget(params.toString()));
        else
            followLive(key);
        return;
    }
    Held held;
    held.type = type.toString().toLower();
    held.servers = params.toString();
    if (labelled)
        held.route = route;
    held.opened.start();
    held.order = ++m_opens;
    m_held.insert(key, std::move(held));
    armDeadline();
}

void BatchCollector::Close(QStringView ref)
{
    const QString key = ref.toString();
    if (m_child.remove(key))
        return;
    if (std::optional<Held> held = take(key)) {
        replay(std::move(*held), true);
        return;
    }
    if (!m_past.remove(key))
        m_live.remove(key);
}

void BatchCollector::letGo(const QString &ref)
{
    std::optional<Held> held = take(ref);
    if (!held)
        return;
    if (isHistory(*held))
        followPast(ref, batchTarget(held->servers));
    else
        followLive(ref);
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
    // Batches opened inside it and still open are followed on their own:
    // their lines come as they come, the past still the past.
    QList<QPair<QString, Child>> children;
    for (auto c = m_child.begin(); c != m_child.end();) {
        if (c->root == ref) {
            children.append({c.key(), *c});
            c = m_child.erase(c);
        } else {
            c = std::next(c);
        }
    }
    const bool history = isHistory(held);
    for (const auto &[child, c] : std::as_const(children)) {
        if (history || c.history)
            followPast(child, c.target);
        else
            followLive(child);
    }
    armDeadline();
    return held;
}

void BatchCollector::replay(Held held, bool summarise)
{
    auto r = std::make_shared<Replay>();
    r->history = isHistory(held);
    r->join = held.type == QLatin1String("netjoin");
    // Replies go where they were asked for; nothing to sum up.
    r->summarise = summarise && !held.route;
    r->target = batchTarget(held.servers);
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
        // A line of a history opened inside this batch is the past.
        const QList<QPair<qsizetype, QString>> &pastLines = r->held.pastLines;
        const bool pastLine = !r->history && r->nextPast < pastLines.size() && pastLines[r->nextPast].first == r->next - 1;
        // Set while a line is handled: that line keeps its own tags.
        clsServer::LineContext outer = m_server.SavedLineContext();
        if (labelled)
            m_server.SetLineRoute(r->held.route);
        if (pastLine) {
            windows.HistorySlice(m_server, true);
            if (!alive)
                return false;
        }
        m_replaying = true;
        m_replayingHistory = r->history || pastLine;
        m_replayTarget = pastLine ? pastLines[r->nextPast++].second : r->target;
        m_server.ParseData(line);
        if (!alive)
            return false;
        m_replaying = false;
        m_replayingHistory = false;
        if (pastLine)
            windows.HistorySlice(m_server, false);
        if (!alive)
            return false;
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

void BatchCollector::EndAll()
{
    QList<QPair<quint64, QString>> held;
    for (auto it = m_held.cbegin(); it != m_held.cend(); ++it)
        held.append({it->order, it.key()});
    // Each is put first: the last opened goes first, so the first opened
    // runs first.
    std::sort(held.begin(), held.end(), std::greater<>());
    for (const auto &[order, ref] : std::as_const(held))
        if (std::optional<Held> h = take(ref))
            replay(std::move(*h), true);
}

void BatchCollector::Reset()
{
    m_held.clear();
    m_child.clear();
    m_replaying = false;
    m_replayingHistory = false;
    m_past.clear();
    m_live.clear();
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
    QList<QPair<quint64, QString>> overdue;
    for (auto it = m_held.cbegin(); it != m_held.cend(); ++it)
        if (it->opened.elapsed() >= m_deadlineMs)
            overdue.append({it->order, it.key()});
    // Each is put first: the last opened goes first, so the first opened
    // runs first.
    std::sort(overdue.begin(), overdue.end(), std::greater<>());
    for (const auto &[order, ref] : std::as_const(overdue))
        letGo(ref);
    armDeadline();
}
