/*
 * Reads the site and support settings from the main settings file on each call and falls back to
 * the key's default.
 */
#include "core/HomePage.h"

#include <QUrl>

#include "core/Program.h"
#include "core/SettingsSchema.h"

namespace {
QString settingOrDefault(const IniKey &key)
{
    const QString path = program().MainIniPath;
    const QString value = path.isEmpty() ? QString() : ReadKey(path, key).trimmed();
    return value.isEmpty() ? key.Default() : value;
}
} // namespace

QString HomePageAddress()
{
    return settingOrDefault(Ini::Main::HomePage);
}

QString HomePageHost()
{
    const QString address = HomePageAddress();
    // When no host can be parsed from the address, the whole setting is returned instead of an
    // empty name.
    const QString host = QUrl::fromUserInput(address).host();
    return host.isEmpty() ? address : host;
}

QString HomePageBase()
{
    // A loop, so several closing slashes go as well.
    QString address = HomePageAddress();
    while (address.endsWith(u'/'))
        address.chop(1);
    return address;
}

QString SupportServerHost()
{
    return settingOrDefault(Ini::Main::SupportServer);
}

QString SupportEmailAddress()
{
    return settingOrDefault(Ini::Main::SupportEmail);
}
