#include "commands/CommandHost.h"

#include "commands/CommandCall.h"
#include "core/IrcHelpers.h"
#include "core/Program.h"
#include "servers/colServerSetting.h"

void BasicCommandHost::notAvailable(const QString &what, qint16 connectionKey)
{
    AddTextCurrent(QStringLiteral("* ") + what + QStringLiteral(" is not available"), connectionKey,
                   SlotColor(Slot::ErrorMessage), Activity::Message);
}

int BasicCommandHost::FavoriteCount() const
{
    const auto &favorites = program().FavoriteServers;
    return favorites ? favorites->FavoriteCount() : 0;
}

void BasicCommandHost::ConnectServer(int position, qint16 connectionKey)
{
    Q_UNUSED(position)
    notAvailable(QStringLiteral("Connecting a favourite server"), connectionKey);
}

void BasicCommandHost::MarkFavoriteConnected(int listIndex, qint16 connectionKey)
{
    Q_UNUSED(listIndex)
    Q_UNUSED(connectionKey)
}

void BasicCommandHost::EditSelectedServer(qint16 connectionKey)
{
    notAvailable(QStringLiteral("The server editor"), connectionKey);
}

void BasicCommandHost::EditServer(int row, qint16 connectionKey)
{
    Q_UNUSED(row)
    notAvailable(QStringLiteral("The server editor"), connectionKey);
}

void BasicCommandHost::AddServerTab(const QString &serverName, qint16 connectionKey)
{
    Q_UNUSED(serverName)
    program().CurrentServerKey = connectionKey;
}

void BasicCommandHost::ActivateConsole() {}

void BasicCommandHost::ShowChannelInfo(clsServer &server, qint16 connectionKey, const QString &channel)
{
    Q_UNUSED(server)
    Q_UNUSED(channel)
    notAvailable(QStringLiteral("The channel information window"), connectionKey);
}

void BasicCommandHost::ShowUserInfo(clsServer &server, qint16 connectionKey, const QString &nick,
                                    const QString &channel)
{
    Q_UNUSED(server)
    Q_UNUSED(nick)
    Q_UNUSED(channel)
    notAvailable(QStringLiteral("The user information window"), connectionKey);
}

void BasicCommandHost::OpenSavedChannelList(clsServer &server, qint16 connectionKey, const QString &name,
                                            const QString &fileName)
{
    Q_UNUSED(server)
    Q_UNUSED(name)
    Q_UNUSED(fileName)
    notAvailable(QStringLiteral("The channel list window"), connectionKey);
}
