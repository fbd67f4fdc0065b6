#include "handlers/ListWindowLink.h"

#include "core/ChildWindow.h"
#include "core/ErrorLog.h"
#include "core/OpenWindows.h"
#include "core/Program.h"

IListWindow *FindListWindow(int connectionKey, int listType)
{
    const Program &p = program();
    if (!p.OpenWindows)
        return nullptr;
    ChildWindow *w = p.OpenWindows->Find(WindowKey::List(connectionKey, listType));
    return dynamic_cast<IListWindow *>(w);
}

IListWindow *OpenListWindow(int connectionKey, int listType, bool *created)
{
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
bool startsWithUrlPrefix(const QString &word)
{
    static const QString prefixes[] = {QStringLiteral("www."), QStringLiteral("ftp."), QStringLiteral("http://"),
                                       QStringLiteral("https://")};
    for (const QString &prefix : prefixes)
        if (word.startsWith(prefix, Qt::CaseInsensitive))
            return true;
    return false;
}
} // namespace

void CaptureChannelMessage(int connectionKey, const QString &channel, const QString &message)
{
    if (message.startsWith(QLatin1Char('!')) && message.contains(QLatin1Char(' ')))
        if (IListWindow *triggers = FindListWindow(connectionKey, 3))
            triggers->AddRow(channel, message);
    IListWindow *urls = FindListWindow(connectionKey, 2);
    if (!urls)
        return;
    for (const QString &word : message.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        if (startsWithUrlPrefix(word))
            urls->AddRow(channel, word);
}
