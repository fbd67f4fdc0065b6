// A netsplit or netjoin batch in one line per window: "* Netsplit a.net <->
// b.net: 150 quits: nick nick ... and 120 more" where hundreds of quit (join)
// lines would stand otherwise. The members leave (join) the lists as before,
// and the scripts still see each quit and join.
#include <QHash>
#include <QPointer>

#include "core/ErrorLog.h"
#include "core/Program.h"
#include "handlers/clsServerHandler.h"
#include "windows/frmChannel.h"

namespace {
// How much of the nicks a summary line names, and of the servers' text.
constexpr qsizetype SplitNickChars = 400;
constexpr qsizetype SplitServerChars = 200;

struct SplitWindow {
    QPointer<frmChannel> window;
    bool console = false;
    QStringList nicks;
    qsizetype chars = 0;
    int count = 0;
};
} // namespace

struct clsServerHandler::SplitSummary {
    bool join = false;
    QString servers;
    QList<SplitWindow> windows;
    QHash<const frmChannel *, qsizetype> index;

    void add(frmChannel *window, const QString &nick)
    {
        auto it = index.constFind(window);
        if (it == index.constEnd()) {
            it = index.insert(window, windows.size());
            windows.append(SplitWindow{window, window == nullptr, {}, 0, 0});
        }
        SplitWindow &w = windows[*it];
        ++w.count;
        if (w.chars + nick.size() <= SplitNickChars) {
            w.nicks.append(nick);
            w.chars += nick.size() + 1;
        }
    }
};

bool clsServerHandler::splitQuit(frmChannel *window, const QString &nick)
{
    if (m_split.isEmpty() || m_split.last()->join)
        return false;
    m_split.last()->add(window, nick);
    return true;
}

bool clsServerHandler::splitJoin(frmChannel *window, const QString &nick)
{
    if (m_split.isEmpty() || !m_split.last()->join)
        return false;
    m_split.last()->add(window, nick);
    return true;
}

void clsServerHandler::SplitBatch(clsServer &server, bool begin, bool join, const QString &servers)
{
    Q_UNUSED(server)
    Guarded(QStringLiteral("clsServerHandler"), QStringLiteral("SplitBatch"), [&] {
        if (begin) {
            auto summary = std::make_shared<SplitSummary>();
            summary->join = join;
            // "a.net b.net" reads as the link that split (or joined).
            QString text = servers.left(SplitServerChars).simplified();
            const qsizetype blank = text.indexOf(QLatin1Char(' '));
            if (blank > 0)
                text = text.left(blank) + QStringLiteral(" <-> ") + text.mid(blank + 1);
            summary->servers = text;
            m_split.append(std::move(summary));
            return;
        }
        if (m_split.isEmpty())
            return;
        const std::shared_ptr<SplitSummary> summary = m_split.takeLast();
        const QString head = (summary->join ? QStringLiteral("* Netjoin ") : QStringLiteral("* Netsplit ")) +
                             summary->servers + QStringLiteral(": ");
        const int slot = summary->join ? 5 : 21;
        for (const SplitWindow &w : summary->windows) {
            QString text = head + QString::number(w.count) +
                           (summary->join ? QStringLiteral(" joins: ") : QStringLiteral(" quits: ")) +
                           w.nicks.join(QLatin1Char(' '));
            if (w.count > w.nicks.size())
                text += QStringLiteral(" and %1 more").arg(w.count - w.nicks.size());
            if (!w.console && !w.window)
                continue; // the window closed meanwhile
            if (w.window) {
                w.window->AddText(text, slotColor(slot));
                w.window->setEventTrigger(summary->join ? Activity::Join : Activity::PartOrQuit);
            } else {
                consoleText(text, slot);
                consoleActivity(summary->join ? Activity::Join : Activity::PartOrQuit);
            }
        }
    });
}
