// Fuzz target for the full server list reader: any bytes as one line. Reading
// must not crash; a server it gives has an address of one word, a port from 1
// to 65535 and a network; the line the window writes for it reads back as the
// same server; replacing its network keeps every line of another network.
#include <QByteArray>
#include <QString>
#include <cstdint>
#include <cstdlib>

#include "connection/stores/ServerListFile.h"

#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString line = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const std::optional<NetworkServer> s = ParseServerListLine(line);
    if (!s)
        return 0;
    fuzzCheck(!s->address.isEmpty());
    for (QChar c : s->address)
        fuzzCheck(!c.isSpace() && c.unicode() >= 32);
    const int port = s->port.toInt();
    fuzzCheck(port >= 1 && port <= 65535);
    fuzzCheck(!s->network.isEmpty() && s->network == s->network.trimmed());

    // The window's own line for it, when its name and network hold no
    // marker words, is the same server again.
    if (!s->name.contains(QLatin1String("SERVER")) && !s->name.contains(QLatin1Char('=')) &&
        !s->network.contains(QLatin1Char('\r')) && !s->name.startsWith(QLatin1Char('[')) &&
        !s->name.startsWith(QLatin1Char(';'))) {
        const std::optional<NetworkServer> again = ParseServerListLine(ServerListLine(*s));
        fuzzCheck(again && again->address == s->address && again->port == s->port && again->network == s->network);
    }

    const QString other = QStringLiteral("OtherSERVER:o.host:6667GROUP:") + s->network + QStringLiteral("x");
    const QStringList out = ReplaceNetworkLines({line, other}, s->network, {});
    fuzzCheck(out.contains(other));
    fuzzCheck(!out.contains(line));
    return 0;
}
