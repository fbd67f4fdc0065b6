#include "core/HomePage.h"

#include <QUrl>

#include "core/Program.h"
#include "core/SettingsSchema.h"

QString HomePageAddress()
{
    const QString path = program().MainIniPath;
    const QString site = path.isEmpty() ? QString() : ReadKey(path, Ini::Main::HomePage).trimmed();
    return site.isEmpty() ? Ini::Main::HomePage.Default() : site;
}

QString HomePageHost()
{
    const QString address = HomePageAddress();
    const QString host = QUrl::fromUserInput(address).host();
    return host.isEmpty() ? address : host;
}
