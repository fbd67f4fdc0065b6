/*
 * Answers the editor's requests when no main window has overridden them: each one names its
 * subject to notAvailable, which prints a line for the current server in the colour of slot 11.
 */
#include "settings/ServerEditHost.h"

#include "core/IrcHelpers.h"
#include "core/Program.h"

void ServerEditHost::notAvailable(const QString &what)
{
    const Program &p = program();
    AddTextCurrent(QStringLiteral("* ") + what + QStringLiteral(" is not available"), p.CurrentServerKey,
                   p.ColorSlots[11], 4);
}

void ServerEditHost::FavoriteSaved(int, bool)
{
    notAvailable(QStringLiteral("The favourite server list"));
}

void ServerEditHost::ConnectFavorite(int)
{
    notAvailable(QStringLiteral("Connecting a favourite server"));
}

void ServerEditHost::ShowHelp()
{
    notAvailable(QStringLiteral("The help file"));
}
