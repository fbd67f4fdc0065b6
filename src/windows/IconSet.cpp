#include "windows/IconSet.h"

#include <QFile>
#include <QIconEngine>
#include <QImage>
#include <QPainter>
#include <QPixmap>

#include "core/ChildWindow.h"
#include "windows/IconPixels.h"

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
// The pictures drawn at build time at the sizes they are shown in; any other
// size is drawn from the SVG picture, whose engine (and Qt Svg) load then.
class PrerenderedIconEngine : public QIconEngine {
public:
    PrerenderedIconEngine(QString path, QIcon drawn) : m_path(std::move(path)), m_drawn(std::move(drawn)) {}

    QSize actualSize(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        return drawnAt(size) ? size : scalable().actualSize(size, mode, state);
    }
    // Sizes are in device pixels here: QIcon has applied the ratio.
    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        return drawnAt(size) ? m_drawn.pixmap(size, 1.0, mode, state) : scalable().pixmap(size, 1.0, mode, state);
    }
    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override
    {
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatio() : 1.0;
        painter->drawPixmap(rect, pixmap((QSizeF(rect.size()) * ratio).toSize(), mode, state));
    }
    QIconEngine *clone() const override { return new PrerenderedIconEngine(m_path, m_drawn); }
    QString key() const override { return QStringLiteral("VelmoraPrerendered"); }

private:
    bool drawnAt(const QSize &size) const
    {
        return size.width() == size.height() && m_drawn.availableSizes().contains(size);
    }
    QIcon &scalable()
    {
        if (m_scalable.isNull())
            m_scalable = QIcon(m_path);
        return m_scalable;
    }

    QString m_path;
    QIcon m_drawn;
    QIcon m_scalable;
};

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
    QIcon drawn;
    for (int i = 0; i < PrerenderedIconCount; ++i) {
        const PrerenderedIcon &p = PrerenderedIcons[i];
        if (name == QLatin1String(p.name)) {
            // No copy: the pixmap shares the table's pixels, which live as
            // long as the program (a start keeps no second copy on the heap).
            const QImage image(reinterpret_cast<const uchar *>(p.pixels), p.size, p.size, p.size * 4,
                               QImage::Format_ARGB32_Premultiplied);
            drawn.addPixmap(QPixmap::fromImage(image));
        }
    }
    if (drawn.isNull())
        return QIcon(pathOf(name));
    return QIcon(new PrerenderedIconEngine(pathOf(name), drawn));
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
