#include "mainwindow/BuddyPoll.h"

#include "connection/server/MonitorList.h"
#include "connection/server/clsServer.h"
#include "connection/server/colServerList.h"
#include "core/Program.h"
#include "handlers/clsServerHandler.h"
#include "servers/clsServerSetting.h"
#include "servers/colServerSetting.h"

QStringList BuildIsonLines(const QStringList &nicks, int maxLineBytes)
{
    static const QByteArray verb("ISON");
    // The line and its CR LF.
    const qsizetype room = maxLineBytes - 2;
    QStringList lines;
    QByteArray line;
    for (const QString &nick : nicks) {
        // An empty entry would send an empty parameter.
        if (nick.isEmpty())
            continue;
        const QByteArray n = nick.toUtf8();
        // A nick that does not fit a line of its own is no nick a server keeps.
        if (verb.size() + 1 + n.size() > room)
            continue;
        if (!line.isEmpty() && line.size() + 1 + n.size() > room) {
            lines.append(QString::fromUtf8(line));
            line.clear();
        }
        if (line.isEmpty())
            line = verb;
        line += ' ';
        line += n;
    }
    if (!line.isEmpty())
        lines.append(QString::fromUtf8(line));
    return lines;
}

QStringList BuildIsonLines(const clsServerSetting &entry, int maxLineBytes)
{
    return BuildIsonLines(EnabledBuddyNicks(entry), maxLineBytes);
}

QStringList BuddyPollLines(clsServer &server, const clsServerSetting &entry)
{
    // MONITOR first: the buddies the server then watches need no poll.
    QPointer<clsServer> alive(&server);
    SyncBuddyMonitor(server);
    if (!alive)
        return {};
    QStringList nicks = EnabledBuddyNicks(entry);
    const MonitorList &monitor = server.Monitor();
    if (monitor.Count() > 0) {
        const CaseMapping mapping = server.Tables().caseMapping();
        nicks.removeIf([&](const QString &nick) { return monitor.IsMonitored(nick, mapping); });
    }
    return BuildIsonLines(nicks);
}

void PollBuddyLists()
{
    const auto connections = program().Connections;
    const auto favourites = program().FavoriteServers;
    if (!connections || !favourites)
        return;
    for (const auto &controller : connections->NewEnum()) {
        // Errors are ignored: a connection that fails is skipped.
        try {
            QPointer<clsServer> server = controller ? controller->Server() : nullptr;
            if (!server || server->ConnectedState() != 3)
                continue;
            const auto entry = favourites->Item(qint16(server->ListIndex() - 1));
            if (!entry)
                continue;
            const QStringList lines = BuddyPollLines(*server, *entry);
            // Each 303 then tells of its own line's buddies only.
            if (auto *handler = dynamic_cast<clsServerHandler *>(controller.get())) {
                QList<QStringList> asked;
                for (const QString &line : lines)
                    asked.append(line.mid(5).split(QLatin1Char(' '), Qt::SkipEmptyParts));
                handler->BuddyPollSent(asked);
            }
            for (const QString &line : lines) {
                if (!server)
                    break;
                server->SendLabelled(line, ReplyRoute::Of(ReplyRoute::To::Buddies));
            }
        } catch (...) {
        }
    }
}
