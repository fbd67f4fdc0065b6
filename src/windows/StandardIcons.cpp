/*
 * Puts off making certain title bar and toolbar icons until their pixels or sizes are asked for.
 * StandardIconStyle hands out an icon whose engine holds a shared Deferred record, and caches it
 * by icon and layout direction. The engine passes each drawing or size question to that record,
 * which asks the base style once and keeps the answer.
 */
#include "windows/StandardIcons.h"

#include <QApplication>
#include <QIconEngine>
#include <QPainter>
#include <QPointer>
#include <QStyleOption>
#include <memory>

namespace {
bool isDeferred(QStyle::StandardPixmap icon)
{
    switch (icon) {
    case QStyle::SP_TitleBarMenuButton:
    case QStyle::SP_TitleBarMinButton:
    case QStyle::SP_TitleBarMaxButton:
    case QStyle::SP_TitleBarCloseButton:
    case QStyle::SP_TitleBarNormalButton:
    case QStyle::SP_TitleBarShadeButton:
    case QStyle::SP_TitleBarUnshadeButton:
    case QStyle::SP_TitleBarContextHelpButton:
    case QStyle::SP_ToolBarHorizontalExtensionButton:
    case QStyle::SP_ToolBarVerticalExtensionButton:
        return true;
    default:
        return false;
    }
}

// The base style's icon, made on the first question that needs its pixels.
struct Deferred {
    // Turns null if the style is destroyed first; get() then returns the empty icon.
    QPointer<QStyle> style;
    QStyle::StandardPixmap which;
    Qt::LayoutDirection direction;
    QIcon icon;
    // Kept apart from the icon, since a style may answer with a null icon, which should not be
    // asked for again.
    bool made = false;

    const QIcon &get()
    {
        if (!made && style) {
            // The option carries the direction alone; the widget of the first request is not kept,
            // as it may be gone by now.
            QStyleOption option;
            option.direction = direction;
            icon = style->standardIcon(which, &option);
            made = true;
        }
        return icon;
    }
};

class DeferredIconEngine : public QIconEngine {
public:
    explicit DeferredIconEngine(std::shared_ptr<Deferred> d) : m_d(std::move(d)) {}

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override
    {
        m_d->get().paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    QSize actualSize(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        return m_d->get().actualSize(size, mode, state);
    }
    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        return m_d->get().pixmap(size, mode, state);
    }
    QPixmap scaledPixmap(const QSize &size, QIcon::Mode mode, QIcon::State state, qreal scale) override
    {
        return m_d->get().pixmap(size, scale, mode, state);
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override
    {
        return m_d->get().availableSizes(mode, state);
    }
    // Answers without making the icon, which would defeat the delay; until it is made it counts as
    // not null.
    bool isNull() override { return m_d->made ? m_d->icon.isNull() : false; }
    QString key() const override { return QStringLiteral("VelmoraDeferredStandardIcon"); }
    // The copy shares the record, so the base style is asked once for both.
    QIconEngine *clone() const override { return new DeferredIconEngine(m_d); }

private:
    std::shared_ptr<Deferred> m_d;
};
} // namespace

StandardIconStyle::StandardIconStyle() = default;

QIcon StandardIconStyle::standardIcon(StandardPixmap icon, const QStyleOption *option, const QWidget *widget) const
{
    if (!isDeferred(icon))
        return QProxyStyle::standardIcon(icon, option, widget);
    // The overflow buttons' arrows follow the layout direction, the one
    // thing these icons take from the option.
    const Qt::LayoutDirection direction = option ? option->direction : QGuiApplication::layoutDirection();
    // Doubling leaves the lowest bit for the direction, so no two pairs share a key: icon 3 gives
    // 6 left to right and 7 right to left.
    const int key = int(icon) * 2 + (direction == Qt::RightToLeft ? 1 : 0);
    auto it = m_icons.find(key);
    if (it == m_icons.end()) {
        auto d = std::make_shared<Deferred>();
        // It has to be the base style: this one would answer with the deferred icon itself, which
        // would then ask itself without end.
        d->style = baseStyle();
        d->which = icon;
        d->direction = direction;
        // The QIcon takes over the engine and deletes it with its last copy.
        it = m_icons.insert(key, QIcon(new DeferredIconEngine(std::move(d))));
    }
    return *it;
}

void StandardIconStyle::Install()
{
    // A second call finds the style in place and does nothing. QApplication owns the style it is
    // given.
    if (!qobject_cast<StandardIconStyle *>(QApplication::style()))
        QApplication::setStyle(new StandardIconStyle);
}
