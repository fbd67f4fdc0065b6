// The full server list (ServerList.ini): network groups and their servers.
#include "connection/stores/ServerListFile.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include "core/ErrorLog.h"
#include "core/Program.h"
#include "core/ServerAddress.h"
#include "platform/GuardedFile.h"
#include "servers/ServersFile.h"

namespace {

// An address that goes into a /server line as one word.
bool isAddress(const QString &text)
{
    if (text.isEmpty())
        return false;
    // White space or a control character would split the address or end the command it is put
    // into.
    for (QChar c : text)
        if (c.isSpace() || c.unicode() < 32 || c == QChar(0x7f))
            return false;
    return true;
}

QString decodeLine(const QByteArray &raw)
{
    // Stateless makes a sequence cut off at the end of the line an error instead of something held
    // for more input. A lone byte 0xE9 therefore fails as UTF-8 and is read as "é" from
    // Windows-1252, or from Latin-1 where that decoder is not available.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(raw);
    if (!utf8.hasError())
        return text;
    QStringDecoder cp1252("windows-1252");
    return cp1252.isValid() ? cp1252.decode(raw) : QString::fromLatin1(raw);
}

} // namespace

QString ServerListPath()
{
    return program().ProgramFolder + QStringLiteral("ServerList.ini");
}

std::optional<NetworkServer> ParseServerListLine(const QString &rawLine)
{
    // Example: "n1=HomeSERVER:host:+6697,7000GROUP:Net" gives name "Home", address "host", TLS on,
    // port "6697" and network "Net". The words SERVER and GROUP are matched in capitals only.
    QString line = rawLine;
    while (line.endsWith(QLatin1Char('\r')) || line.endsWith(QLatin1Char('\n')))
        line.chop(1);
    if (line.isEmpty() || line.startsWith(QLatin1Char('[')) || line.startsWith(QLatin1Char(';')))
        return std::nullopt;
    const qsizetype server = line.indexOf(QLatin1String("SERVER"));
    if (server < 0)
        return std::nullopt;
    NetworkServer out;
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    // An "=" counts as the end of a key only when it stands before SERVER; otherwise the name is
    // everything up to SERVER.
    out.name = eq >= 0 && eq < server ? line.mid(eq + 1, server - eq - 1) : line.left(server);
    qsizetype from = server + 6;
    if (line.mid(from, 1) == QLatin1String(":"))
        ++from;
    // Searched from behind SERVER, so the word GROUP inside a server's name does no harm.
    const qsizetype group = line.indexOf(QLatin1String("GROUP"), from);
    if (group < 0)
        return std::nullopt;
    qsizetype netFrom = group + 5;
    if (line.mid(netFrom, 1) == QLatin1String(":"))
        ++netFrom;
    // Networks of any length are listed, two-letter ones too: skipping them
    // left a network such as "EU" of the file impossible to list or connect to.
    out.network = line.mid(netFrom).trimmed();
    if (out.network.isEmpty())
        return std::nullopt;

    const QString part = line.mid(from, group - from).trimmed();
    // The colon is tried first and the blank only without one, so "host 6667" splits like
    // "host:6667". A part with neither has no port, and the line is refused.
    qsizetype sep = part.indexOf(QLatin1Char(':'));
    if (sep < 0)
        sep = part.indexOf(QLatin1Char(' '));
    if (sep < 0)
        return std::nullopt;
    out.address = part.left(sep).trimmed();
    // The port is every digit up to the first separator, so five-digit
    // ports and ranges such as 16660-16669 keep their whole first port.
    QString ports = part.mid(sep + 1).trimmed();
    if (ports.startsWith(QLatin1Char('+'))) {
        out.tls = true;
        ports.remove(0, 1);
    }
    qsizetype digits = 0;
    while (digits < ports.size() && ports.at(digits) >= QLatin1Char('0') && ports.at(digits) <= QLatin1Char('9'))
        ++digits;
    out.port = ports.left(digits);
    // Checked last, on the pieces as they will be used. Ports that don't begin with a digit leave
    // an empty text here.
    if (!isAddress(out.address) || !IsValidPortText(out.port))
        return std::nullopt;
    return out;
}

QString ServerListLine(const NetworkServer &s)
{
    // The result can be read back by ParseServerListLine. A range read from the file comes out as
    // its first port alone, since NetworkServer keeps no more.
    return s.name + QStringLiteral("SERVER:") + s.address + QLatin1Char(':') + s.portText() + QStringLiteral("GROUP:") +
           s.network;
}

bool SplitServerListPort(const QString &text, QString *port, bool *tls)
{
    QString digits = text.trimmed();
    const bool plus = digits.startsWith(QLatin1Char('+'));
    if (plus)
        digits.remove(0, 1);
    // The outputs are written only after this check, so a refused text leaves the caller's values
    // as they were. Either pointer may be null.
    if (!IsValidPortText(digits))
        return false;
    if (port)
        *port = digits;
    if (tls)
        *tls = plus;
    return true;
}

QStringList ReadServerListLines(const QString &path)
{
    QStringList out;
    const GuardedFile::Result file = GuardedFile::readReported(path, ServerListCap);
    if (!file.ok())
        return out;
    // Split as bytes before decoding, so each line gets its own choice of encoding and one odd
    // line doesn't change how the others are read.
    QList<QByteArray> raw = file.bytes.split('\n');
    // A file that ends in a line feed yields one empty piece after it. That is no line, and
    // keeping it would add a blank line at each read and write.
    if (!raw.isEmpty() && raw.last().isEmpty())
        raw.removeLast();
    for (QByteArray &r : raw) {
        if (r.endsWith('\r'))
            r.chop(1);
        out.append(decodeLine(r));
    }
    return out;
}

QList<NetworkServer> ReadServerList(const QString &path)
{
    QList<NetworkServer> out;
    const QStringList lines = ReadServerListLines(path);
    // A file of junk is named in a few lines, not in one line per junk line.
    constexpr int namedLines = 3;
    qsizetype junk = 0;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString &line = lines.at(i);
        if (auto s = ParseServerListLine(line)) {
            out.append(*s);
        } else if (!line.isEmpty() && !line.startsWith(QLatin1Char('[')) && !line.startsWith(QLatin1Char(';'))) {
            // Ten bad lines give three entries with their line numbers, counted from 1, and one
            // entry saying that 7 more were skipped.
            if (++junk <= namedLines)
                LogError(QStringLiteral("frmServerList"), QStringLiteral("LoadListView"), 5,
                         QStringLiteral("Line %1 of ServerList.ini is not a server line; skipped").arg(i + 1));
        }
    }
    if (junk > namedLines)
        LogError(QStringLiteral("frmServerList"), QStringLiteral("LoadListView"), 5,
                 QStringLiteral("%1 more lines of ServerList.ini are not server lines; skipped").arg(junk - namedLines));
    return out;
}

QList<NetworkServer> ReadNetworkServers(const QString &path, const QString &network)
{
    QList<NetworkServer> out;
    // The whole file is read and parsed on each call; nothing is cached, and bad lines are logged
    // again each time.
    for (const NetworkServer &s : ReadServerList(path))
        if (s.network.compare(network.trimmed(), Qt::CaseInsensitive) == 0)
            out.append(s);
    return out;
}

QList<NetworkServer> NetworkGroupOf(const QString &serverName)
{
    // Tested first, so that a plain host name costs no reading of the file.
    if (!MayNameNetwork(serverName))
        return {};
    return ReadNetworkServers(ServerListPath(), serverName);
}

QStringList ReplaceNetworkLines(const QStringList &lines, const QString &network, const QList<NetworkServer> &rows)
{
    QStringList out;
    for (const QString &line : lines) {
        const auto s = ParseServerListLine(line);
        // Only lines that parse can be dropped. An unreadable line stays even if it mentions this
        // network, because its group isn't known.
        if (s && s->network.compare(network, Qt::CaseInsensitive) == 0)
            continue;
        out.append(line);
    }
    // Each row is a copy, so setting the network name here leaves the caller's list unchanged.
    for (NetworkServer row : rows) {
        row.network = network;
        out.append(ServerListLine(row));
    }
    return out;
}

bool WriteServerListLines(const QString &path, const QStringList &lines, QString *error)
{
    QByteArray bytes;
    // Output is UTF-8 throughout, so a line that was read as Windows-1252 changes its encoding
    // when the file is saved.
    for (const QString &l : lines)
        bytes += l.toUtf8() + "\r\n";
    // Returns false so that each failing branch can end in one statement. The message must contain
    // %1, which takes the path.
    const auto fail = [&](const QString &what) {
        if (error)
            *error = what.arg(path);
        LogError(QStringLiteral("frmServerList"), QStringLiteral("SaveList"), 75, what.arg(path));
        return false;
    };
    // A file that was refused on reading (no regular file, or beyond the cap)
    // was never shown: it is not replaced by the list that was.
    const QFileInfo there(path);
    // A missing file passes this test and is created. For an existing one the test comes before
    // the write, since ReadServerListLines gives no lines for a refused file and saving such an
    // empty list would wipe out its contents.
    if (there.exists() && (!GuardedFile::isRegularFile(path) || there.size() > ServerListCap))
        return fail(QStringLiteral("%1 is no regular file of at most ") + GuardedFile::capText(ServerListCap) +
                    QStringLiteral("; it is left as it is"));
    if (!GuardedFile::replaceWhole(path, bytes))
        return fail(QStringLiteral("Could not write %1"));
    return true;
}
