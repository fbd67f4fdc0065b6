// The buddy (ISON) replies against the entry's buddy list, and the away
// change for the scripts.
#include "connection/server/clsServer.h"
#include "core/ChatServices.h"
#include "core/ChildWindow.h"
#include "core/ErrorLog.h"
#include "core/Program.h"
#include "core/Services.h"
#include "handlers/clsServerHandler.h"
#include "servers/colServerSetting.h"
#include "windows/MainWindowLink.h"

void clsServerHandler::announceBuddyOnline(clsServerSetting &entry, int index, const QString &shownNick)
{
    const Program &p = program();
    consoleText(QStringLiteral("* Buddy now Online - ") + shownNick, 36);
    consoleActivity(Activity::OwnNick);
    RunScript(false, QStringLiteral("BUDDYLIST"),
              ScriptArgs{entry.BuddyListNick(index), QStringLiteral("ONLINE"), QVariant::fromValue(CollectionKey())});
    ChatServices &chat = chatServices();
    if (p.Settings.PlayBuddyWavFile && !p.Settings.BuddyWavFile.isEmpty() && chat.PlaySound)
        chat.PlaySound(p.Settings.BuddyWavFile);
}

void clsServerHandler::announceBuddyOffline(clsServerSetting &entry, int index)
{
    consoleText(QStringLiteral("* Buddy went Offline - ") + entry.BuddyListNick(index), 36);
    consoleActivity(Activity::OwnNick);
    RunScript(false, QStringLiteral("BUDDYLIST"),
              ScriptArgs{entry.BuddyListNick(index), QStringLiteral("OFFLINE"), QVariant::fromValue(CollectionKey())});
}

void clsServerHandler::refreshBuddyWindow()
{
    MainWindowLink &host = MainWindow();
    if (host.ShowBuddyList())
        host.RefreshBuddyList();
}

void clsServerHandler::Server_ServerBuddyList(QString &strNicks)
{
    Guarded(QStringLiteral("clsServerHandler"), QStringLiteral("ServerBuddyList:0"), [&] {
        const auto entry = ServerEntry();
        if (!entry)
            throw RuntimeError(91, QStringLiteral("Object variable or With block variable not set"));
        const int last = entry->BuddyListCount();
        if (last >= 0) {
            // Buddies the server watches (MONITOR) were not asked about:
            // their state comes from its own replies.
            const MonitorList &monitor = m_server->Monitor();
            const CaseMapping mapping = m_server->Tables().caseMapping();
            std::vector<bool> wasOnline(size_t(last) + 1), found(size_t(last) + 1), watched(size_t(last) + 1);
            for (int i = 0; i <= last; ++i) {
                watched[size_t(i)] = monitor.Count() > 0 && monitor.IsMonitored(entry->BuddyListNick(i), mapping);
                if (watched[size_t(i)])
                    continue;
                wasOnline[size_t(i)] = entry->BuddyListIsOnline(i);
                entry->setBuddyListIsOnline(i, false);
            }
            const QStringList nicks = strNicks.split(QLatin1Char(' '), Qt::SkipEmptyParts);
            for (const QString &nick : nicks) {
                for (int i = 0; i <= last; ++i) {
                    if (watched[size_t(i)] || !entry->BuddyListEnabled(i) ||
                        entry->BuddyListNick(i).compare(nick, Qt::CaseInsensitive) != 0)
                        continue;
                    if (!entry->BuddyListMarkedOn(i)) {
                        if (!wasOnline[size_t(i)])
                            announceBuddyOnline(*entry, i, nick);
                        entry->setBuddyListMarkedOn(i, true);
                    }
                    found[size_t(i)] = true;
                    entry->setBuddyListIsOnline(i, true);
                }
            }
            for (int i = 0; i <= last; ++i) {
                if (watched[size_t(i)] || found[size_t(i)] || !entry->BuddyListMarkedOn(i))
                    continue;
                announceBuddyOffline(*entry, i);
                entry->setBuddyListMarkedOn(i, false);
            }
        }
        refreshBuddyWindow();
    });
}

void clsServerHandler::Server_ServerAway(bool &bAway, QString &strReason, qint64 &lngTime)
{
    RunScript(false, QStringLiteral("ONAWAY"),
              ScriptArgs{bAway, strReason, QVariant::fromValue(qlonglong(lngTime)), QVariant::fromValue(CollectionKey())});
}
