/*
 * Carries saved editor fields over to the connections whose ListIndex equals the favourite's row.
 * Both public functions go through forEachConnection, which skips null controllers and servers and
 * does nothing for a row below 1 or without a connection list. UpdateOpenConnections compares and
 * sends /nick before it overwrites the settings, since the comparison needs the old values.
 */
#include "settings/ServerEditLive.h"

#include "connection/server/ServerController.h"
#include "connection/server/clsServer.h"
#include "connection/server/colServerList.h"
#include "core/Program.h"
#include "core/Services.h"

namespace {

template <class F>
void forEachConnection(int position, F &&f)
{
    const auto connections = program().Connections;
    if (!connections || position < 1)
        return;
    for (const auto &controller : connections->NewEnum()) {
        clsServer *s = controller ? controller->Server() : nullptr;
        if (s && s->ListIndex() == position)
            f(*s);
    }
}

} // namespace

int OpenConnectionKey(int position)
{
    int key = 0;
    forEachConnection(position, [&](clsServer &s) {
        // The first match wins; later ones are still visited but leave the key alone.
        if (key == 0)
            key = s.CollectionKey();
    });
    return key;
}

void UpdateOpenConnections(int position, const ServerEditorFields &f)
{
    forEachConnection(position, [&](clsServer &s) {
        const QString nick = f.txtNickname;
        if (s.ServerSetting(9) != nick) {
            const CommandContext program{CommandOrigin::Program};
            // With TriedAltNick set, /nick goes out only if the alternative nickname changed too.
            if (!s.TriedAltNick()) {
                ParseCommands(QStringLiteral("/nick ") + nick, s.CollectionKey(), program);
            } else if (s.ServerSetting(10) != f.txtAltNick) {
                s.setTriedAltNick(false);
                ParseCommands(QStringLiteral("/nick ") + nick, s.CollectionKey(), program);
            }
        }
        // Away: the nickname comes back when the user returns.
        if (s.ServerSetting(15) != QLatin1String("True")) {
            if (!s.TriedAltNick())
                s.setServerSetting(9, nick);
        } else {
            s.setServerSetting(14, nick);
        }
        s.setServerSetting(10, f.txtAltNick);
        s.setServerSetting(11, f.txtAwayNick);
        s.setServerSetting(16, f.txtQuitMessage);
    });
}
