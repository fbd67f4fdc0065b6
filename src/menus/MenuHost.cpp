/*
 * Answers menu requests with a plain "not available" line until a real host is set. The host lives
 * in the shared popup set, so reading or replacing it goes through popupMenus().
 */
#include "menus/MenuHost.h"

#include "core/IrcHelpers.h"
#include "core/Program.h"
#include "menus/PopupMenuSet.h"

namespace {
std::shared_ptr<MenuHost> &installed()
{
    return popupMenus().Host;
}
} // namespace

void MenuHost::notAvailable(const QString &what)
{
    const Program &p = program();
    AddTextCurrent(QStringLiteral("* ") + what + QStringLiteral(" is not available"), p.CurrentServerKey,
                   p.ColorSlots[11], 4);
}

void MenuHost::MarkFavoriteConnected(int, int)
{
    notAvailable(QStringLiteral("The favourite server list"));
}

void MenuHost::AddServerToFavorites(clsServer &)
{
    notAvailable(QStringLiteral("The server editor"));
}

void MenuHost::CloseDccChatConnection(QObject *)
{
    notAvailable(QStringLiteral("DCC chat"));
}

QString MenuHost::DccChatNick(QObject *)
{
    return QString();
}

MenuHost &menuHost()
{
    // Covers both no host yet and a null one passed to setMenuHost(), so the returned reference
    // has an object behind it.
    if (!installed())
        installed() = std::make_shared<MenuHost>();
    return *installed();
}

void setMenuHost(std::shared_ptr<MenuHost> host)
{
    installed() = std::move(host);
}
