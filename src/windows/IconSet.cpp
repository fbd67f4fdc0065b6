#include "windows/IconSet.h"

#include <QFile>

#include "core/ChildWindow.h"

// The pictures live in a static library: naming the resource here keeps the
// linker from dropping it. (The macro declares a function, so this stays
// outside any namespace.)
static void initIconResources()
{
    Q_INIT_RESOURCE(icons);
}

namespace {
void loadResources()
{
    static const bool loaded = [] {
        initIconResources();
        return true;
    }();
    Q_UNUSED(loaded)
}

QString pathOf(const QString &name)
{
    return QStringLiteral(":/icons/") + name + QStringLiteral(".svg");
}
} // namespace

bool HasOwnIcon(const QString &name)
{
    loadResources();
    return !name.isEmpty() && QFile::exists(pathOf(name));
}

namespace {
// Only a desktop's own icon theme has the standard names; hicolor, the
// theme every system falls back to, holds programs' icons. Looking a name
// up reads the theme's whole index first, which is not worth it for that.
bool desktopHasIconTheme()
{
    const QString theme = QIcon::themeName();
    return !theme.isEmpty() && theme != QLatin1String("hicolor");
}
} // namespace

QIcon VelmoraIcon(const QString &name, const QString &themeName)
{
    if (!themeName.isEmpty() && desktopHasIconTheme() && QIcon::hasThemeIcon(themeName))
        return QIcon::fromTheme(themeName);
    if (!HasOwnIcon(name))
        return QIcon();
    return QIcon(pathOf(name));
}

QIcon ProgramIcon()
{
    return VelmoraIcon(QStringLiteral("velmora"));
}

QIcon WindowKindIcon(WindowKind kind)
{
    switch (kind) {
    case WindowKind::Console: return VelmoraIcon(QStringLiteral("window-console"), QStringLiteral("utilities-terminal"));
    case WindowKind::Channel: return VelmoraIcon(QStringLiteral("window-channel"));
    case WindowKind::Query:
    case WindowKind::DccChat: return VelmoraIcon(QStringLiteral("window-query"));
    case WindowKind::DccFile: return VelmoraIcon(QStringLiteral("window-dccfile"));
    case WindowKind::Debug: return VelmoraIcon(QStringLiteral("window-debug"));
    case WindowKind::List: return VelmoraIcon(QStringLiteral("window-list"));
    case WindowKind::Browser: return VelmoraIcon(QStringLiteral("window-browser"), QStringLiteral("web-browser"));
    default: return QIcon();
    }
}
