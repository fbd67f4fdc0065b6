// The MONITOR list of one connection: the buddies the server watches, the rest left to ISON.
#include "connection/server/MonitorList.h"

#include "connection/protocol/ServerTables.h"
#include "connection/server/clsServer.h"
#include "core/Program.h"
#include "servers/clsServerSetting.h"
#include "servers/colServerSetting.h"

namespace {

constexpr qsizetype MonitorHeadBytes = 10; // "MONITOR + "

// A nick that can stand in a comma-separated target list of a line that
// goes out whole: none that the line would cut (CR, LF, NUL) or that is too
// long for a line of its own. Only nicks sent are counted as watched.
bool monitorableNick(QStringView nick, int maxLineBytes)
{
    if (nick.isEmpty() || nick.startsWith(u':'))
        return false;
    for (const QChar c : nick)
        if (c == u',' || c == u' ' || c.unicode() < 0x20)
            return false;
    return MonitorHeadBytes + nick.toUtf8().size() <= maxLineBytes - 2;
}

// "MONITOR <sign> a,b,c" lines for the nicks.
QStringList monitorLines(char sign, const QStringList &nicks, int perLine, int maxLineBytes)
{
    const QByteArray head = QByteArray("MONITOR ") + sign + ' ';
    const qsizetype room = maxLineBytes - 2;
    QStringList lines;
    QByteArray line;
    int inLine = 0;
    for (const QString &nick : nicks) {
        const QByteArray n = nick.toUtf8();
        if (head.size() + n.size() > room)
            continue;
        if (!line.isEmpty() && (line.size() + 1 + n.size() > room || (perLine > 0 && inLine >= perLine))) {
            lines.append(QString::fromUtf8(line));
            line.clear();
        }
        if (line.isEmpty()) {
            line = head + n;
            inLine = 1;
        } else {
            line += ',' + n;
            ++inLine;
        }
    }
    if (!line.isEmpty())
        lines.append(QString::fromUtf8(line));
    return lines;
}

// The nick of a "nick!user@host" target.
QStringView targetNick(QStringView target)
{
    const qsizetype bang = target.indexOf(u'!');
    return bang < 0 ? target : target.left(bang);
}

} // namespace

QString MonitorList::fold(QStringView nick, CaseMapping mapping)
{
    QString out(nick.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < nick.size(); ++i)
        out[i] = QChar(IrcFoldChar(nick[i].unicode(), mapping));
    return out;
}

void MonitorList::setOffered(int limit)
{
    m_offered = true;
    m_limit = limit > 0 ? limit : 0;
    // A server that lowers its limit later (a second 005): the newest watched
    // nicks past it are left to the poll, as nicks of a full list are.
    while (m_limit > 0 && m_order.size() > m_limit) {
        const QString key = m_order.takeLast();
        m_monitored.remove(key);
        m_refused.insert(key);
        m_full = true;
    }
}

void MonitorList::Reset()
{
    m_offered = false;
    m_limit = 0;
    m_monitored.clear();
    m_order.clear();
    m_refused.clear();
    m_full = false;
}

QStringList MonitorList::Sync(const QStringList &wanted, CaseMapping mapping, int perLine, int maxLineBytes)
{
    if (!m_offered)
        return {};
    QStringList order;
    QHash<QString, QString> wantedSet;
    for (const QString &nick : wanted) {
        if (!monitorableNick(nick, maxLineBytes))
            continue;
        const QString key = fold(nick, mapping);
        if (wantedSet.contains(key))
            continue;
        wantedSet.insert(key, nick);
        order.append(key);
    }

    QStringList removed;
    m_order.removeIf([&](const QString &key) {
        if (wantedSet.contains(key))
            return false;
        removed.append(m_monitored.take(key));
        return true;
    });
    // Room was made: nicks the server refused for a full list may fit now.
    if (!removed.isEmpty()) {
        m_refused.clear();
        m_full = false;
    }
    for (auto it = m_refused.begin(); it != m_refused.end();)
        it = wantedSet.contains(*it) ? std::next(it) : m_refused.erase(it);

    QStringList added;
    for (const QString &key : order) {
        if (m_full || (m_limit > 0 && m_monitored.size() >= m_limit))
            break;
        if (m_monitored.contains(key) || m_refused.contains(key))
            continue;
        const QString &nick = wantedSet.value(key);
        m_monitored.insert(key, nick);
        m_order.append(key);
        added.append(nick);
    }
    return monitorLines('-', removed, perLine, maxLineBytes) + monitorLines('+', added, perLine, maxLineBytes);
}

bool MonitorList::IsMonitored(QStringView nick, CaseMapping mapping) const
{
    return !m_monitored.isEmpty() && m_monitored.contains(fold(nick, mapping));
}

QStringList MonitorList::Watched(QStringView targets, CaseMapping mapping) const
{
    QStringList out;
    if (m_monitored.isEmpty())
        return out;
    for (QStringView target : targets.split(u',', Qt::SkipEmptyParts)) {
        const QStringView nick = targetNick(target);
        if (m_monitored.contains(fold(nick, mapping)))
            out.append(nick.toString());
    }
    return out;
}

void MonitorList::Refused(QStringView targets, CaseMapping mapping)
{
    for (QStringView target : targets.split(u',', Qt::SkipEmptyParts)) {
        const QString key = fold(targetNick(target), mapping);
        // Only nicks this side asked for: the set stays within the buddy list.
        if (m_monitored.remove(key)) {
            m_order.removeOne(key);
            m_refused.insert(key);
            m_full = true;
        }
    }
}

QStringList EnabledBuddyNicks(const clsServerSetting &entry)
{
    QStringList nicks;
    if (!entry.EnableBuddyList())
        return nicks;
    for (int i = 0; i <= entry.BuddyListCount(); ++i)
        if (entry.BuddyListEnabled(i) && !entry.BuddyListNick(i).isEmpty())
            nicks.append(entry.BuddyListNick(i));
    return nicks;
}

void SyncBuddyMonitor(clsServer &server)
{
    MonitorList &monitor = server.Monitor();
    if (!monitor.Offered() || server.ConnectedState() != 3)
        return;
    const auto &favourites = program().FavoriteServers;
    const auto entry = favourites ? favourites->Item(qint16(KeyOfListIndex(server.ListIndex()))) : nullptr;
    const QStringList wanted = entry ? EnabledBuddyNicks(*entry) : QStringList();
    const ServerTables &tables = server.Tables();
    QPointer<clsServer> alive(&server);
    for (const QString &line : monitor.Sync(wanted, tables.caseMapping(), tables.TargetLimit(u"MONITOR"))) {
        if (!alive)
            return;
        server.SendRaw(line);
    }
}
