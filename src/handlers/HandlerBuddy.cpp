// The buddy (ISON) replies against the entry's buddy list, and the away
// change for the scripts.
#include <QSet>

#include "connection/server/clsServer.h"
#include "core/ChatServices.h"
#include "core/ChildWindow.h"
#include "core/ErrorLog.h"
#include "core/Program.h"
#include "core/Services.h"
#include "handlers/clsServerHandler.h"
#include "servers/colServerSetting.h"
#include "windows/MainWindowLink.h"

// The console shows the nick as the caller passes it, while the script gets the spelling stored in
// the list. The sound needs the setting, a file name and a PlaySound function that has been set.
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

// The counterpart without a sound. The caller clears the buddy's mark afterwards.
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

// Replaces the earlier poll, so lines of it that are still unanswered are forgotten. Replies carry
// no reference to their line and are matched purely by order, so the lines must be given in the
// order they were sent.
void clsServerHandler::BuddyPollSent(const QList<QStringList> &lines)
{
    m_buddyPoll = PendingIson{lines, 0};
}

void clsServerHandler::Server_ServerBuddyList(QString &strNicks)
{
    // The poll line this reply answers, when one waits: only the buddies it
    // asked about are judged (and, with its first line, those no line asked
    // about: a single line judges the whole list). A reply nobody here waits
    // for (a typed ISON) is judged against the whole list.
    QSet<QString> askedHere, askedAtAll;
    bool judgeUnasked = true;
    if (m_buddyPoll.answered < m_buddyPoll.lines.size()) {
        for (const QStringList &line : std::as_const(m_buddyPoll.lines))
            for (const QString &nick : line)
                askedAtAll.insert(nick.toCaseFolded());
        for (const QString &nick : m_buddyPoll.lines.at(m_buddyPoll.answered))
            askedHere.insert(nick.toCaseFolded());
        // With a poll split into "ann bob" and "cid", the first reply judges ann, bob and each
        // buddy that neither line names; the second judges only cid.
        judgeUnasked = m_buddyPoll.answered == 0;
        // After the last line the poll is reset, and a further reply is judged against the whole
        // list. The sets filled above are copies and stay usable.
        if (++m_buddyPoll.answered == m_buddyPoll.lines.size())
            m_buddyPoll = PendingIson{};
    }
    const bool wholeList = askedAtAll.isEmpty();
    const auto judged = [&](const QString &nick) {
        if (wholeList)
            return true;
        const QString folded = nick.toCaseFolded();
        return askedHere.contains(folded) || (judgeUnasked && !askedAtAll.contains(folded));
    };
    Guarded(QStringLiteral("clsServerHandler"), QStringLiteral("ServerBuddyList:0"), [&] {
        const auto entry = ServerEntry();
        if (!entry)
            throw RuntimeError(91, QStringLiteral("Object variable or With block variable not set"));
        // Used as the last index: 0 means one buddy, and a negative value skips the judging.
        const int last = entry->BuddyListCount();
        if (last >= 0) {
            // Buddies the server watches (MONITOR) were not asked about:
            // their state comes from its own replies. Nor were those another
            // line of a split poll asked about.
            const MonitorList &monitor = m_server->Monitor();
            const CaseMapping mapping = m_server->Tables().caseMapping();
            std::vector<bool> wasOnline(size_t(last) + 1), found(size_t(last) + 1), skipped(size_t(last) + 1);
            for (int i = 0; i <= last; ++i) {
                // A skipped buddy keeps both its flags untouched in all the loops below.
                skipped[size_t(i)] = (monitor.Count() > 0 && monitor.IsMonitored(entry->BuddyListNick(i), mapping)) ||
                                     !judged(entry->BuddyListNick(i));
                if (skipped[size_t(i)])
                    continue;
                // The old state is saved before it is cleared, because the reply sets the flag
                // again only for the buddies it names.
                wasOnline[size_t(i)] = entry->BuddyListIsOnline(i);
                entry->setBuddyListIsOnline(i, false);
            }
            const QStringList nicks = strNicks.split(QLatin1Char(' '), Qt::SkipEmptyParts);
            for (const QString &nick : nicks) {
                for (int i = 0; i <= last; ++i) {
                    // The search goes on after a match, so a nick listed twice is updated in both
                    // places. A disabled item is passed over here and, if still marked, is
                    // reported offline below.
                    if (skipped[size_t(i)] || !entry->BuddyListEnabled(i) ||
                        entry->BuddyListNick(i).compare(nick, Qt::CaseInsensitive) != 0)
                        continue;
                    // The mark records that a buddy has been taken as online, so later replies and
                    // a nick repeated in this one announce nothing more. A buddy that was already
                    // online but not yet marked gets the mark without an announcement.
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
                // Only a marked buddy can go offline, so one that was never seen online stays
                // silent. An empty reply reports each marked buddy that was judged.
                if (skipped[size_t(i)] || found[size_t(i)] || !entry->BuddyListMarkedOn(i))
                    continue;
                announceBuddyOffline(*entry, i);
                entry->setBuddyListMarkedOn(i, false);
            }
        }
        refreshBuddyWindow();
    });
}

// Only hands the change to the scripts; no text is written here. The key tells them which
// connection it concerns.
void clsServerHandler::Server_ServerAway(bool &bAway, QString &strReason, qint64 &lngTime)
{
    RunScript(false, QStringLiteral("ONAWAY"),
              ScriptArgs{bAway, strReason, QVariant::fromValue(qlonglong(lngTime)), QVariant::fromValue(CollectionKey())});
}
