// Lines that are no built-in command: aliases, the scripts' "Aliases" hook,
// the raw fall-back to the server, and plain text to the active window.
#include "commands/CommandGroups.h"
#include "commands/CommandSecrets.h"
#include "commands/CommandWindows.h"
#include "commands/Interpreter.h"
#include "connection/server/clsServer.h"
#include "core/OpenWindows.h"
#include "core/Program.h"

namespace {

// Runs without letting a failure end the line (the hook and the raw send).
template <class Body>
void skippingFailures(Body &&body)
{
    try {
        body();
    } catch (...) {
    }
}

QString ownHead(const clsServer *server)
{
    return u'<' + (server ? server->ServerSetting(9) : QString()) + QStringLiteral("> ");
}

void plainText(CommandCall &c)
{
    ChildWindow *active = ActiveChildWindow();
    const WindowKind kind = active ? active->Kind() : WindowKind::Other;
    CommandWindows &windows = c.windows();
    // The active window's own connection: text typed in a window never goes
    // to another network.
    clsServer *server = active ? windows.Server(active) : nullptr;
    switch (kind) {
    case WindowKind::Channel:
    case WindowKind::Query: {
        if (!server)
            server = &c.server();
        const QString target = kind == WindowKind::Channel ? windows.ChannelName(active) : windows.UserName(active);
        QString text = c.line;
        c.step = 20;
        server->SendChannelMessage(text, target);
        if (kind == WindowKind::Query)
            windows.SetNoSendAwayMessage(active, true);
        ShowOwnLine(*server, OwnEchoes::Kind::Message, target, active, ownHead(server),
                    MaskMessageToService(target, c.line), Slot::OwnText);
        return;
    }
    case WindowKind::DccChat:
        c.step = 21;
        if (windows.DccType(active) == 2) {
            // A send that fails with the DCC Server on (the peer gone) is
            // passed over; only a server that is off is reported.
            bool live = true;
            skippingFailures([&] { live = windows.DccServerSend(active, c.line); });
            if (!live) {
                if (ChildWindow *console = program().OpenWindows ? program().OpenWindows->Console() : nullptr)
                    console->AddTextForConnection(
                        QStringLiteral("* The DCC Server has been turned off - type /dccserver on "), c.key,
                        SlotColor(Slot::ErrorMessage));
            }
        } else {
            windows.DccSendData(active, c.line);
        }
        active->AddText(ownHead(server ? server : c.connection()) + c.line, SlotColor(Slot::OwnText));
        return;
    default:
        c.Console(QStringLiteral("** You are not in a channel/query -") + MaskSecretsInLine(c.line) + u'-',
                  Slot::ErrorMessage);
        return;
    }
}

} // namespace

void RunFallback(CommandCall &c)
{
    c.step = 11;
    if (c.key == 0) {
        c.Console(QStringLiteral("* You are not connected to a server"), Slot::ErrorMessage);
        return;
    }
    if (!c.word.startsWith(u'/')) {
        plainText(c);
        return;
    }

    c.step = 12;
    bool matched = false;
    const QList<CommandAlias> aliases = c.interpreter.aliases();
    for (const CommandAlias &alias : aliases) {
        if (alias.name.toLower() != c.word)
            continue;
        matched = true;
        for (const QString &aliasLine : alias.lines)
            c.Run(ParseIdentifiersCopy(aliasLine, c.key, c.params), c.key, CommandOrigin::Alias);
    }
    if (matched)
        return;

    c.step = 13;
    bool handled = false;
    skippingFailures([&] {
        ScriptArgs args{c.word, c.params.isEmpty() ? QStringLiteral("NULL") : c.params, QVariant::fromValue(c.key)};
        handled = RunScriptValue(QStringLiteral("Aliases"), args).compare(QLatin1String("true"), Qt::CaseInsensitive) ==
                  0;
    });
    if (handled)
        return;

    c.step = 14;
    skippingFailures([&] { c.Send(c.word.mid(1) + (c.params.isEmpty() ? QString() : u' ' + c.params)); });
}
