#include "windows/IconSet.h"

#include <QFile>
#include <QIconEngine>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <cstring>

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
// Sizes up to this are drawn again and again (tool bar, buttons, the window
// bar) and are kept once unpacked; larger ones (the window manager's copies
// of the program icon) are asked for once and unpacked each time.
constexpr int KeptUpTo = 32;

QPixmap unpacked(const PrerenderedIcon &p)
{
    const QByteArray pixels = qUncompress(p.packed, p.packedSize);
    QImage image(p.size, p.size, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull() || pixels.size() != image.sizeInBytes())
        return QPixmap();
    std::memcpy(image.bits(), pixels.constData(), size_t(pixels.size()));
    return QPixmap::fromImage(std::move(image));
}

// The pictures drawn at build time at the sizes they are shown in, unpacked
// when a size is first asked for; any other size is drawn from the SVG
// picture, whose engine (and Qt Svg) load then.
class PrerenderedIconEngine : public QIconEngine {
public:
    PrerenderedIconEngine(QString path, QList<const PrerenderedIcon *> drawn)
        : m_path(std::move(path)), m_drawn(std::move(drawn))
    {
    }

    QSize actualSize(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        return drawnAt(size) ? size : scalable().actualSize(size, mode, state);
    }
    // Sizes are in device pixels here: QIcon has applied the ratio.
    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        const PrerenderedIcon *drawn = drawnAt(size);
        if (!drawn)
            return scalable().pixmap(size, 1.0, mode, state);
        // The other modes are made from the pixmap as Qt makes them for any
        // icon of pixmaps (and cached there).
        const bool keep = size.width() <= KeptUpTo;
        if (keep && m_kept.availableSizes().contains(size))
            return m_kept.pixmap(size, 1.0, mode, state);
        const QPixmap picture = unpacked(*drawn);
        if (picture.isNull())
            return scalable().pixmap(size, 1.0, mode, state);
        if (keep) {
            m_kept.addPixmap(picture);
            return m_kept.pixmap(size, 1.0, mode, state);
        }
        // Not through an icon of pixmaps: that would keep it in the pixmap
        // cache for good.
        if (mode == QIcon::Normal)
            return picture;
        QIcon once;
        once.addPixmap(picture);
        return once.pixmap(size, 1.0, mode, state);
    }
    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override
    {
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatio() : 1.0;
        painter->drawPixmap(rect, pixmap((QSizeF(rect.size()) * ratio).toSize(), mode, state));
    }
    QIconEngine *clone() const override { return new PrerenderedIconEngine(*this); }
    QString key() const override { return QStringLiteral("VelmoraPrerendered"); }

private:
    const PrerenderedIcon *drawnAt(const QSize &size) const
    {
        if (size.width() != size.height())
            return nullptr;
        for (const PrerenderedIcon *p : m_drawn)
            if (p->size == size.width())
                return p;
        return nullptr;
    }
    QIcon &scalable()
    {
        if (m_scalable.isNull())
            m_scalable = QIcon(m_path);
        return m_scalable;
    }

    QString m_path;
    QList<const PrerenderedIcon *> m_drawn;
    QIcon m_kept;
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
    QList<const PrerenderedIcon *> drawn;
    for (int i = 0; i < PrerenderedIconCount; ++i)
        if (name == QLatin1String(PrerenderedIcons[i].name))
            drawn.append(&PrerenderedIcons[i]);
    if (drawn.isEmpty())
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
