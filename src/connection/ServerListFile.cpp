/*
 * Looks up one network's servers by searching each line for its SERVER and GROUP markers rather
 * than through the INI helpers. The text between the markers is then split into address and port
 * by whichever of two notations it uses. Ports stay text; nothing here checks that they are
 * numbers.
 */
#include "connection/ServerListFile.h"

#include <QFile>

#include "core/ErrorLog.h"
#include "core/Program.h"

QString ServerListPath()
{
    return program().ProgramFolder + QStringLiteral("ServerList.ini");
}

QList<NetworkServer> ReadNetworkServers(const QString &path, const QString &network)
{
    QList<NetworkServer> out;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return out;
    const QByteArray bytes = file.readAll();
    for (const QByteArray &raw : bytes.split('\n')) {
        QString line = QString::fromUtf8(raw);
        // A CR left by a CRLF file would become part of the network name and make the comparison
        // fail.
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        if (line.isEmpty() || line.startsWith(QLatin1Char('[')) || line.startsWith(QLatin1Char(';')))
            continue;
        const qsizetype server = line.indexOf(QLatin1String("SERVER"));
        if (server < 0) {
            LogError(QStringLiteral("frmServerList"), QStringLiteral("LoadListView"), 5,
                     QStringLiteral("Invalid procedure call or argument"));
            break;
        }
        // An equals sign counts only before the marker: "n1=ExampleSERVER:" gives "Example", while
        // a line without a key uses everything up to the marker.
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        const QString name = eq >= 0 && eq < server ? line.mid(eq + 1, server - eq - 1) : line.left(server);
        const qsizetype group = line.indexOf(QLatin1String("GROUP"));
        // A line without a group is only skipped, unlike one without SERVER, which ends the
        // reading.
        if (group < 0)
            continue;
        // Six characters cover "GROUP" and the colon after it.
        const QString net = line.mid(group + 6);
        if (net.size() == 2 || net.compare(network, Qt::CaseInsensitive) != 0)
            continue;
        const qsizetype colonAt = line.indexOf(QLatin1String("SERVER:"));
        const qsizetype from = colonAt < 0 ? server + 6 : colonAt + 7;
        // If GROUP comes before the address the length would be negative, which mid() takes as "to
        // the end"; the clamp gives an empty part instead.
        const QString part = line.mid(from, qMax<qsizetype>(0, group - from));
        NetworkServer row;
        row.name = name;
        const qsizetype colon = part.indexOf(QLatin1Char(':'));
        if (colon >= 0) {
            row.address = part.left(colon);
            // A range or a list gives its first port, whatever its length.
            const QString ports = part.mid(colon + 1);
            // The nearest separator wins: "6667-6669,7000" is cut at 4 and gives "6667".
            qsizetype end = ports.size();
            for (QChar sep : {QLatin1Char('-'), QLatin1Char(',')}) {
                const qsizetype at = ports.indexOf(sep);
                if (at >= 0 && at < end)
                    end = at;
            }
            row.port = ports.left(end);
            out.append(row);
        } else if (part.contains(QLatin1Char(','))) {
            // Notation without a colon: "host 6667,6668" gives address "host" and port "6667".
            // With no blank the row is added with both left empty.
            const qsizetype blank = part.indexOf(QLatin1Char(' '));
            if (blank >= 0) {
                row.address = part.left(blank);
                const QString ports = part.mid(blank + 1);
                const qsizetype comma = ports.indexOf(QLatin1Char(','));
                row.port = comma < 0 ? ports : ports.left(comma);
            }
            out.append(row);
        } else {
            // The row is kept with its name alone, and the reading stops after it.
            out.append(row);
            LogError(QStringLiteral("frmServerList"), QStringLiteral("LoadListView"), 5,
                     QStringLiteral("Invalid procedure call or argument"));
            break;
        }
    }
    return out;
}
