// A connection's favourite entry read again into its settings before a reconnect.
#include "connection/server/FavoriteReload.h"

#include "connection/server/clsServer.h"
#include "core/IniHelpers.h"
#include "platform/IniFile.h"
#include "servers/ServersFile.h"

void ReloadFavoriteSettings(clsServer &server, int listIndex)
{
    struct Key {
        const char *name;
        int item;
    };
    static const Key keys[] = {{"ServerName", 0}, {"Port", 4},      {"NickName", 9},
                               {"Ident", 5},      {"FullName", 8},  {"AltNickName", 10},
                               {"AwayNick", 11},  {"QuitMessage", 16}, {"ServerPassword", 20}};
    const QString path = ServersFilePath();
    const QString section = QString::number(listIndex);
    // As at start: an entry without a server is the default one, over TLS.
    const bool defaultServer = !IniFile::snapshot(path).value(section, QStringLiteral("ServerName"));
    for (const Key &k : keys) {
        // A missing key falls back as it did when the entry was read at start,
        // or the reconnect would register with an empty USER line.
        const QString name = QLatin1String(k.name);
        const QString fallBack = k.item == 4 && defaultServer ? DefaultServerTlsPort() : ServerEntryDefault(name);
        QString value = ReadINI(path, section, name, fallBack);
        if (k.item == 4) {
            const auto port = ServerEntryPort(value);
            value = port ? QString::number(*port) : fallBack;
        }
        server.setServerSetting(k.item, value);
    }
    server.setSSLConnection(
        IniFlag(ReadINI(path, section, QStringLiteral("UseSSL"), defaultServer ? QStringLiteral("1") : QStringLiteral("0")))
            .value_or(false));
}
