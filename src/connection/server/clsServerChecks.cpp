// The checks every PRIVMSG and NOTICE goes through: the ignore list of the
// connection's server entry and the incoming flood check, which ignores a
// flooding sender for a while. Both act on the sender as data: nothing here
// builds a command line from a nick or a host.
#include "connection/server/clsServer.h"
#include "connection/protocol/ViewConcat.h"

#include <QTimer>

#include "core/ChildWindow.h"
#include "core/ErrorLog.h"
#include "core/IrcHelpers.h"
#include "core/Program.h"
#include "core/TextHelpers.h"
#include "platform/Clock.h"
#include "servers/colServerSetting.h"

namespace {

constexpr int ChecksSlotErrorMessage = 12;

colServerSetting::Record entryOf(qint16 listIndex)
{
    const auto &favorites = program().FavoriteServers;
    if (!favorites)
        return nullptr;
    return favorites->Item(qint16(KeyOfListIndex(listIndex)));
}

void ignoreLine(const QString &text, qint16 key)
{
    AddTextCurrent(text, key, program().ColorSlots[ChecksSlotErrorMessage], Activity::Message);
}

} // namespace

bool clsServer::HasDigit(QStringView text)
{
    for (QChar c : text)
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            return true;
    return false;
}

bool clsServer::CheckIgnoreList(QStringView nick, QStringView user, QStringView host)
{
    // Never stops the parser: whatever fails counts as no match.
    try {
        const colServerSetting::Record entry = entryOf(m_listIndex);
        if (!entry || !entry->EnableIgnore() || entry->IgnoreListCount() == -1)
            return false;
        // Timed entries go by their time, also when the timer that would have
        // removed them went with an earlier connection.
        if (entry->HasTimedIgnores())
            for (const QString &mask : entry->ExpireIgnores(TickCount()))
                ignoreLine(QStringLiteral("* Removed ") + mask + QStringLiteral(" from Ignore list"), m_collectionKey);
        return m_ignoreMasks.matches(entry->IgnoreList(), nick, user, host, m_tables.caseMapping());
    } catch (...) {
        return false;
    }
}

bool clsServer::CheckForFlood(QStringView nick, QStringView host)
{
    int step = 1;
    try {
        const GlobalSettings &settings = program().Settings;
        if (!settings.FloodEnable)
            return false;
        // A nick the parser could not decode is not counted: its entry could
        // never be found again.
        if (nick.isEmpty())
            return false;
        step = 2;
        const qint64 now = m_floodClock ? m_floodClock() : TickCount();
        const qint64 window = qint64(settings.FloodTime) * 1000;
        m_floodList.setCaseMapping(m_tables.caseMapping());
        // Nicks that went quiet leave the list a window after theirs ended
        // (until then a late line still closes the old window, as below):
        // kept to the connection's end, every nick ever heard stayed, and a
        // stream of new nicks grew the list without bound.
        if (now - m_floodSweptAt >= qMax<qint64>(window, 1000)) {
            m_floodList.RemoveExpired(now, 2 * window);
            m_floodSweptAt = now;
        }
        clsFloodUser *user = m_floodList.Item(nick);
        if (!user) {
            step = 3;
            if (nick.size() == 1)
                return false;
            // The list holds nicks and hosts: a trusted host (a bot's, a
            // bouncer's) is left alone under whatever nick it speaks.
            for (const QString &excluded : program().FloodExcludes) {
                if (excluded.compare(nick, Qt::CaseInsensitive) == 0 ||
                    (!host.isEmpty() && excluded.compare(host, Qt::CaseInsensitive) == 0))
                    return false;
            }
            clsFloodUser &added = m_floodList.Add(nick);
            added.HostMask = host.toString();
            added.FloodTime = now;
            added.FloodCount = 1;
            return false;
        }
        step = 4;
        ++user->FloodCount;
        if (now - user->FloodTime >= window) {
            // The window is over: this line starts nothing; the next one does.
            m_floodList.Remove(nick);
            return false;
        }
        if (user->FloodCount < settings.FloodLines)
            return false;
        step = 5;
        const QString mask = settings.FloodHosts ? QLatin1Char('*') + host : nick.toString();
        m_floodList.Remove(nick);
        IgnoreFor(mask, settings.FloodIgnoreTime);
        return true;
    } catch (const RuntimeError &e) {
        LogError(QStringLiteral("clsServer"), QStringLiteral("CheckForFlood:%1").arg(step), e.number(), e.text());
    } catch (const std::exception &e) {
        LogError(QStringLiteral("clsServer"), QStringLiteral("CheckForFlood:%1").arg(step), 0,
                 QString::fromUtf8(e.what()));
    }
    return false;
}

void clsServer::IgnoreFor(const QString &mask, int seconds)
{
    const colServerSetting::Record entry = entryOf(m_listIndex);
    if (!entry || mask.isEmpty())
        return;
    const qint16 key = m_collectionKey;
    ignoreLine(QStringLiteral("* Adding ") + mask + QStringLiteral(" to auto-ignore ( ") +
                   FormatDuration(double(qMax(0, seconds)), true) + QLatin1Char(')'),
               key);
    const int last = entry->IgnoreListCount();
    for (int i = 0; i <= last; ++i) {
        if (clsServerSetting::IgnoreMask(entry->IgnoreListItem(i)).compare(mask, Qt::CaseInsensitive) != 0)
            continue;
        // Already listed: switched on, and left as it is otherwise.
        if (!entry->IgnoreListEnabled(i)) {
            entry->setIgnoreListEnabled(i, true);
            ignoreLine(QStringLiteral("* Re-enabled ") + mask + QStringLiteral(" in Ignore list"), key);
        }
        return;
    }
    entry->setIgnoreListItem(last + 1, clsServerSetting::TimedIgnoreItem(mask));
    entry->setIgnoreListEnabled(entry->IgnoreListCount(), true);
    entry->setEnableIgnore(true);
    entry->setIgnoreExpiry(mask, TickCount() + qint64(qMax(0, seconds)) * 1000);

    auto *timer = new QTimer(this);
    timer->setSingleShot(true);
    timer->setInterval(qMax(0, seconds) * 1000);
    connect(timer, &QTimer::timeout, this, [this, mask] {
        Guarded(QStringLiteral("clsServer"), QStringLiteral("IgnoreTimer"), [&] { removeTimedIgnore(mask); });
    });
    m_ignoreTimers.append({mask, timer});
    timer->start();
}

void clsServer::removeTimedIgnore(const QString &mask)
{
    for (qsizetype i = 0; i < m_ignoreTimers.size(); ++i) {
        if (m_ignoreTimers.at(i).first == mask) {
            m_ignoreTimers.at(i).second->deleteLater();
            m_ignoreTimers.removeAt(i);
            break;
        }
    }
    const colServerSetting::Record entry = entryOf(m_listIndex);
    if (!entry)
        return;
    if (entry->ExpireIgnore(mask))
        ignoreLine(QStringLiteral("* Removed ") + mask + QStringLiteral(" from Ignore list"), m_collectionKey);
}
