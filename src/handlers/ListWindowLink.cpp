/*
 * Finds or creates the list windows of a connection and feeds channel messages into the open ones.
 * Each lookup goes through the program's window registry under a key made of the connection and
 * the list type, so no pointers are kept here. Opening looks for an existing window before it asks
 * the factory, while capturing only looks and opens nothing.
 */
#include "handlers/ListWindowLink.h"

#include "core/ChildWindow.h"
#include "core/ErrorLog.h"
#include "core/OpenWindows.h"
#include "core/Program.h"
#include "handlers/CaptureList.h"

IListWindow *FindListWindow(int connectionKey, int listType)
{
    const Program &p = program();
    if (!p.OpenWindows)
        return nullptr;
    ChildWindow *w = p.OpenWindows->Find(WindowKey::List(connectionKey, listType));
    // The cast gives null both when nothing is registered under the key and when the window there
    // is no list window.
    return dynamic_cast<IListWindow *>(w);
}

IListWindow *OpenListWindow(int connectionKey, int listType, bool *created)
{
    // Cleared before any return, so the caller reads false for a window that was already open and
    // for every failure.
    if (created)
        *created = false;
    if (IListWindow *open = FindListWindow(connectionKey, listType))
        return open;
    Program &p = program();
    if (!p.MakeListWindow) {
        LogError(QStringLiteral("clsServerHandler"), QStringLiteral("OpenListWindow"), 91,
                 QStringLiteral("The list window is not available"));
        return nullptr;
    }
    IListWindow *list = p.MakeListWindow();
    if (!list)
        return nullptr;
    // Only a registered window can be found again, so one that the registry refuses is deleted
    // here and created stays false.
    if (!OpenWindows().Add(WindowKey::List(connectionKey, listType), list->Window())) {
        // Taken after all: the window under the key wins, the new one goes.
        delete list->Window()->Object();
        return FindListWindow(connectionKey, listType);
    }
    if (created)
        *created = true;
    return list;
}

namespace {
CaptureList *captureList(int connectionKey, int type)
{
    // Type 2 is asked for the URL list and type 3 for the trigger list.
    const Program &p = program();
    ChildWindow *w = p.OpenWindows ? p.OpenWindows->Find(WindowKey::List(connectionKey, type)) : nullptr;
    return w ? dynamic_cast<CaptureList *>(w) : nullptr;
}

// "https://" too: secure links count wherever "http://" ones do, in the
// views' links as here.
bool isUrlPiece(const QString &piece)
{
    return piece.startsWith(QLatin1String("www."), Qt::CaseInsensitive) ||
           piece.startsWith(QLatin1String("ftp."), Qt::CaseInsensitive) ||
           piece.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) ||
           piece.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
}
} // namespace

void CaptureChannelMessage(int connectionKey, const QString &channel, const QString &message)
{
    // A failing step costs only itself.
    const QString module = QStringLiteral("clsServerHandler");
    // The number after the colon names the step in the log, in the same form StepGuarded writes.
    Guarded(module, QStringLiteral("ChannelMessage:7"), [&] {
        if (message.startsWith(QLatin1Char('!')) && message.contains(QLatin1Char(' ')))
            if (CaptureList *triggers = captureList(connectionKey, 3))
                triggers->AddCaptureRow(channel, message);
    });
    Guarded(module, QStringLiteral("ChannelMessage:8"), [&] {
        CaptureList *urls = captureList(connectionKey, 2);
        // Checked before the split, so a message costs no splitting while no URL list is open.
        if (!urls)
            return;
        // Pieces keep their letter case: a lower-cased link may lead elsewhere.
        for (const QString &piece : message.split(QLatin1Char(' '), Qt::SkipEmptyParts))
            if (isUrlPiece(piece))
                urls->AddCaptureRow(channel, piece);
    });
}
