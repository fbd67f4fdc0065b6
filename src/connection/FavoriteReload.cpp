/*
 * Copies one favourite's stored settings into a connection object: the list index in decimal names
 * the INI section, and a fixed table ties each key to a slot of the settings vector.
 */
#include "connection/FavoriteReload.h"

#include "connection/clsServer.h"
#include "core/IniHelpers.h"
#include "core/Program.h"

void ReloadFavoriteSettings(clsServer &server, int listIndex)
{
    struct Key {
        const char *name;
        const char *fallback;
        int item;
    };
    // Slot 4 is held as a number, so an absent Port falls back to 6667.
    static const Key keys[] = {{"ServerName", "", 0},  {"Port", "6667", 4},     {"NickName", "", 9},
                               {"Ident", "", 5},       {"FullName", "", 8},     {"AltNickName", "", 10},
                               {"AwayNick", "", 11},   {"QuitMessage", "", 16}, {"ServerPassword", "", 20}};
    const QString path = program().ServersIniPath;
    const QString section = QString::number(listIndex);
    for (const Key &k : keys)
        server.setServerSetting(k.item, ReadINI(path, section, QLatin1String(k.name), QLatin1String(k.fallback)));
    // A flag that cannot be read counts as off.
    server.setSSLConnection(IniFlag(ReadINI(path, section, QStringLiteral("UseSSL"), QStringLiteral("0"))).value_or(false));
}
