#pragma once
// The open windows of one kind, in the order the registry keeps them.

#include <QList>

#include "core/ChildWindow.h"
#include "core/OpenWindows.h"
#include "core/Program.h"

template <class Window> QList<Window *> OpenWindowsOf()
{
    QList<Window *> out;
    if (program().OpenWindows)
        for (ChildWindow *w : program().OpenWindows->Windows())
            if (auto *window = qobject_cast<Window *>(w ? w->Object() : nullptr))
                out << window;
    return out;
}
