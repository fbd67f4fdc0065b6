/*
 * Holds back the lines of a netsplit, a netjoin, a history playback or a labelled reply until the
 * batch ends, then feeds them to clsServer::ParseData in one go. Open starts a batch, Hold takes
 * its lines, and Close replays them, with a call to the windows before and after unless the batch
 * is labelled. Batches nested in a held one are filed under the outermost reference, so their
 * lines go out with it in arrival order. A full or overdue batch is let go early, without those
 * calls.
 */
#include "connection/BatchCollector.h"

#include <QPointer>
#include <QTimer>

#include "connection/ParserWindows.h"
#include "connection/clsServer.h"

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
    // During a replay the lines come through here again by way of ParseData; returning false lets
    // them through instead of storing them a second time.
    if (m_replaying || batchRef.isEmpty())
        return false;
    const QString root = rootOf(batchRef);
    const auto it = m_held.find(root);
    if (it == m_held.end())
        return false;
    if (it->lines.size() >= MaxLines || it->bytes + line.size() * 2 > MaxBytes) {
        // Past its bounds: what it held goes out now, the rest as it comes.
        letGo(root);
        return false;
    }
    it->lines.append(line);
    it->bytes += line.size() * 2;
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
            // Past MaxNested the child is not recorded, so Hold finds no root for its lines and
            // they are handled as they come.
            if (m_child.size() < MaxNested)
                m_child.insert(ref.toString(), root);
            return;
        }
    }
    const QString key = ref.toString();
    // A labelled batch without a route (a label never issued) is any batch.
    const bool labelled = route && isType(type, u"labeled-response");
    // A reference already in use keeps its first batch. One that is turned away here is not
    // stored, so Hold returns false for its lines.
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
    // The end of a nested batch drops just its mapping; its lines stay with the root until that
    // one closes.
    if (m_child.remove(key))
        return;
    if (std::optional<Held> held = take(key))
        replay(std::move(*held), true);
}

void BatchCollector::letGo(const QString &ref)
{
    if (std::optional<Held> held = take(ref))
        replay(std::move(*held), false);
}

std::optional<BatchCollector::Held> BatchCollector::take(const QString &ref)
{
    const auto it = m_held.find(ref);
    if (it == m_held.end())
        return std::nullopt;
    // Moved out and erased before the replay, so nothing run by ParseData can find this batch and
    // replay it twice.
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
    // A replayed line may end in the server being deleted, and this object is its child. After
    // each ParseData the pointer is tested before a member is touched; held is a local and
    // outlives both.
    QPointer<clsServer> alive(&m_server);
    const bool join = held.type == QLatin1String("netjoin");
    const bool history = historyType(held.type);
    // Replies go where they were asked for; nothing to sum up.
    const bool labelled = bool(held.route);
    if (labelled)
        summarise = false;
    const QString target = held.servers.section(QLatin1Char(' '), 0, 0, QString::SectionSkipEmpty);
    ParserWindows &windows = ServerParser::windows(m_server);
    // A batch let go over a bound is replayed while a line is being
    // handled: that line keeps its own tags.
    clsServer::LineContext outer = m_server.SavedLineContext();
    if (labelled)
        m_server.SetLineRoute(held.route);
    m_replaying = true;
    if (summarise && history)
        windows.HistoryBatch(m_server, true, target, int(held.lines.size()));
    else if (summarise)
        windows.SplitBatch(m_server, true, join, held.servers);
    for (const QString &line : std::as_const(held.lines)) {
        if (!alive)
            return;
        m_server.ParseData(line);
    }
    if (!alive)
        return;
    m_replaying = false;
    m_server.RestoreLineContext(std::move(outer), labelled);
    if (summarise && history)
        windows.HistoryBatch(m_server, false, target, int(held.lines.size()));
    else if (summarise)
        windows.SplitBatch(m_server, false, join, held.servers);
}

void BatchCollector::Reset()
{
    m_held.clear();
    m_child.clear();
    m_replaying = false;
    m_deadline->stop();
}

void BatchCollector::armDeadline()
{
    // -1 means nothing is held. With a limit of 5000 ms, batches aged 4000 and 1000 ms have 1000
    // and 4000 left, so the timer is set to 1000.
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
    QPointer<clsServer> alive(&m_server);
    // The references are copied first because letGo changes m_held, which would break the
    // iteration. One that has gone meanwhile is passed over by take.
    QStringList overdue;
    for (auto it = m_held.cbegin(); it != m_held.cend(); ++it)
        if (it->opened.elapsed() >= m_deadlineMs)
            overdue.append(it.key());
    for (const QString &ref : overdue) {
        if (!alive)
            return;
        letGo(ref);
    }
    // Also needed when nothing was overdue yet: the timer is single shot and would otherwise stay
    // off with batches still held.
    if (alive)
        armDeadline();
}
