#include "commands/CommandWindows.h"

#include <QObject>
#include <QWidget>

#include "commands/CommandCall.h"
#include "connection/colServerList.h"
#include "core/IrcHelpers.h"
#include "core/OpenWindows.h"
#include "core/Program.h"

clsServer *BasicCommandWindows::Server(ChildWindow *window) const
{
    Program &p = program();
    if (!window || !p.OpenWindows || !p.Connections)
        return nullptr;
    for (const WindowKey &k : p.OpenWindows->Keys()) {
        if (p.OpenWindows->Find(k) == window)
            return p.Connections->Server(qint16(k.connection));
    }
    return nullptr;
}

ChildWindow *BasicCommandWindows::OpenQuery(qint16 connectionKey, const QString &nick)
{
    Q_UNUSED(nick)
    AddTextCurrent(QStringLiteral("* Query windows are not available"), connectionKey,
                   SlotColor(Slot::ErrorMessage), Activity::Message);
    return nullptr;
}

void BasicCommandWindows::CloseWindow(ChildWindow *window)
{
    if (!window)
        return;
    if (auto *widget = qobject_cast<QWidget *>(window->Object()))
        widget->close();
}
