#include "windows/ChanBar.h"

#include <algorithm>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QTimer>
#include <QToolTip>
#include <cmath>

#include "connection/clsServer.h"
#include "connection/colServerList.h"
#include "core/ErrorLog.h"
#include "core/StoredFont.h"
#include "core/GuardedAt.h"
#include "core/Palette.h"
#include "core/Program.h"
#include "windows/IconSet.h"
#include "windows/MainWindowLink.h"
#include "windows/Twips.h"

namespace {

QColor vbColor(quint32 value)
{
    return QColor(int(value & 0xFF), int((value >> 8) & 0xFF), int((value >> 16) & 0xFF));
}

// The kind icons of the icon set, by icon index.
QPixmap makeIcon(int index)
{
    static const WindowKind kinds[] = {WindowKind::Other,   WindowKind::Console, WindowKind::Channel,
                                       WindowKind::Query,   WindowKind::DccFile, WindowKind::Other,
                                       WindowKind::Debug,   WindowKind::List,    WindowKind::Browser};
    if (index < 0 || index >= int(std::size(kinds)))
        return QPixmap();
    const QIcon icon = WindowKindIcon(kinds[index]);
    return icon.isNull() ? QPixmap() : icon.pixmap(16, 16);
}

// Runs an entry point's body; a failure is logged with the number of the
// step it reached, and the rest of the body is skipped.
template <class F> void stepGuarded(const QString &procedure, int &step, F &&body)
{
    GuardedAt(
        QStringLiteral("ChanBar"), [&] { return procedure + QString::number(step); }, std::forward<F>(body));
}

QString serverNameOf(int key)
{
    const auto &connections = program().Connections;
    if (!connections || key == 0)
        return QString();
    clsServer *server = connections->Server(qint16(key));
    return server ? server->ServerSetting(1) : QString();
}

} // namespace

ChanBar::ChanBar(QWidget *parent) : QWidget(parent)
{
    for (int i = 0; i < int(m_icons.size()); ++i)
        m_icons[i] = makeIcon(i);
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_blinkTimer = new QTimer(this);
    m_blinkTimer->setInterval(1000);
    connect(m_blinkTimer, &QTimer::timeout, this, &ChanBar::blinkTick);
    if (program().WindowBar.isNull())
        program().WindowBar = this;
    resizeStep();
}

ChanBar::~ChanBar() = default;

double ChanBar::TwipsPerPixel() const
{
    return TwipsPerPixelX(this);
}

// ---- Properties ---------------------------------------------------------------

bool ChanBar::FlashText() const
{
    return m_blinkTimer->isActive();
}

void ChanBar::setFlashText(bool bEnable)
{
    m_flashPhase = true;
    if (bEnable)
        m_blinkTimer->start();
    else
        m_blinkTimer->stop();
}

void ChanBar::setBackColor(quint32 lngColor)
{
    m_backColor = lngColor;
    DrawBar();
}

void ChanBar::setSkinBitmap(const QPixmap &bitmap)
{
    m_skin = bitmap;
    update();
}

void ChanBar::setDockSide(int side)
{
    m_side = side;
    resizeStep();
}

void ChanBar::ChanBarResize(bool bSkinned)
{
    if (bSkinned && !m_skin.isNull())
        m_barHeight = int(std::lround(m_skin.height() * TwipsPerPixelY(this) + 45));
    else
        m_barHeight = WindowBar::BarHeightTwips;
    resizeStep();
}

void ChanBar::resizeStep()
{
    m_vertical = m_side == Left || m_side == Right;
    if (m_vertical) {
        setMinimumHeight(0);
        setMaximumHeight(QWIDGETSIZE_MAX);
        setFixedWidth(TwipsToPixelsX(this, WindowBar::VerticalWidthTwips));
    } else {
        setMinimumWidth(0);
        setMaximumWidth(QWIDGETSIZE_MAX);
        setFixedHeight(TwipsToPixelsY(this, m_barHeight));
    }
    DrawBar();
}

void ChanBar::resizeEvent(QResizeEvent *e)
{
    QWidget::resizeEvent(e);
    DrawBar();
}

// ---- Ordering -------------------------------------------------------------------

void ChanBar::watchRegistry()
{
    const auto &registry = program().OpenWindows;
    if (!registry || m_watched.lock() == registry)
        return;
    m_watched = registry;
    // Windows that open or close without a DrawBar of their own still leave
    // the table on the next event-loop turn.
    connect(registry.get(), &WindowRegistry::Changed, this, &ChanBar::DrawBarSoon);
}

void ChanBar::DrawBarSoon()
{
    if (m_relayoutQueued)
        return;
    m_relayoutQueued = true;
    QTimer::singleShot(0, this, [this] { FlushBar(); });
}

void ChanBar::FlushBar()
{
    if (m_relayoutQueued)
        DrawBar();
}

void ChanBar::DrawBar()
{
    m_relayoutQueued = false;
    Guarded(QStringLiteral("ChanBar"), QStringLiteral("DrawBar:%1").arg(m_buttons.size()), [&] {
        if (MainWindow().ShuttingDown())
            return;
        Program &p = program();
        if (!p.OpenWindows || !p.Connections)
            return;
        watchRegistry();
        const QList<ChildWindow *> all = p.OpenWindows->Windows();
        QList<WindowBar::Entry> entries;
        QList<QString> captions;
        entries.reserve(all.size());
        captions.reserve(all.size());
        int shown = 0;
        for (ChildWindow *w : all) {
            const WindowKind kind = w->Kind();
            const QString caption = WindowBar::ButtonCaption(kind, w->Facts());
            const bool isShown = w->IsShown();
            shown += isShown ? 1 : 0;
            entries.append({kind, isShown, w->ServerKey(), !caption.isEmpty()});
            captions.append(caption);
        }
        if (shown == 0)
            return; // the bar keeps its last picture
        m_windowCount = shown;
        QList<int> connections;
        for (const auto &c : p.Connections->NewEnum())
            connections.append(c->CollectionKey());
        const QList<int> order = WindowBar::Order(entries, connections, p.DebugWindowOpen);

        QList<int> position(all.size(), 0);
        m_buttons.clear();
        for (int i = 0; i < order.size(); ++i) {
            const int idx = order[i];
            position[idx] = i + 1;
            m_buttons.append({all[idx]->Object(), entries[idx].kind, captions[idx]});
        }
        for (int i = 0; i < all.size(); ++i) {
            all[i]->setWindowPos(position[i]);
            // The active window always has level 0.
            if (position[i] > 0 && IsActiveWindow(all[i]))
                all[i]->setEventTrigger(0);
        }
        // Blinking flips the phase on its timer only; without it every icon shows.
        if (!m_blinkTimer->isActive())
            m_flashPhase = true;
        if (m_vertical) {
            m_buttonWidth = WindowBar::VerticalWidthTwips;
        } else {
            const int surface = int(std::lround(width() * TwipsPerPixel()));
            m_buttonWidth = WindowBar::RowButtonWidth(surface, int(m_buttons.size()));
        }
        update();
    });
}

void ChanBar::ActivityChanged()
{
    update();
}

void ChanBar::WindowActivityChanged(ChildWindow *window)
{
    // A pending DrawBar repaints every button anyway.
    if (m_relayoutQueued)
        return;
    const int pos = window ? window->WindowPos() : 0;
    if (pos >= 1 && pos <= m_buttons.size() && m_buttons[pos - 1].window == window->Object())
        update(buttonPixels(pos));
    else if (window && !window->IsShown())
        return; // no button to repaint
    else
        update();
}

QRect ChanBar::buttonPixels(int position) const
{
    const double tpp = TwipsPerPixel();
    const WindowBar::ButtonRect r =
        WindowBar::Button(position, m_vertical, m_buttonWidth, m_barHeight, bufferHeightTwips());
    const double right = r.x0 + m_buttonWidth;
    const double bottom = m_vertical ? r.top + m_barHeight : bufferHeightTwips();
    return QRectF(QPointF(r.x0 / tpp, r.top / tpp), QPointF(right / tpp, bottom / tpp)).toAlignedRect();
}

QList<ChildWindow *> ChanBar::Buttons() const
{
    const_cast<ChanBar *>(this)->FlushBar();
    QList<ChildWindow *> out;
    for (const Button &b : m_buttons)
        out.append(AsChildWindow(b.window.data()));
    return out;
}

ChildWindow *ChanBar::WindowAt(int position) const
{
    const_cast<ChanBar *>(this)->FlushBar();
    if (position < 1 || position > m_buttons.size())
        return nullptr;
    return AsChildWindow(m_buttons[position - 1].window.data());
}

// ---- Painting -------------------------------------------------------------------

QFont ChanBar::barFont() const
{
    const FontSettings &f = program().Fonts;
    // A family the system lacks becomes the desktop's, as for every stored font.
    return StoredFont(f.ChannelBarFontName.isEmpty() ? QStringLiteral("Arial") : f.ChannelBarFontName,
                      f.ChannelBarFontSize > 0 ? f.ChannelBarFontSize : 9);
}

QColor ChanBar::slotColor(int slot) const
{
    return PaletteQColor(program().ColorSlots[size_t(slot)]);
}

int ChanBar::bufferHeightTwips() const
{
    return int(std::lround(height() * TwipsPerPixelY(this)));
}

QString ChanBar::fitted(const QString &caption)
{
    if (m_fitWidth != m_buttonWidth) {
        m_fitCache.clear();
        m_fitWidth = m_buttonWidth;
    }
    const auto it = m_fitCache.constFind(caption);
    if (it != m_fitCache.cend())
        return *it;
    const QFontMetricsF fm(barFont(), this);
    const double tpp = TwipsPerPixel();
    QString out = WindowBar::FitCaption(m_buttonWidth, caption,
                                        [&](const QString &s) { return fm.horizontalAdvance(s) * tpp; });
    // Captions come and go with windows; keep the cache from growing without
    // end, but let it hold every button's (else each repaint of thousands of
    // buttons measures most of them again).
    if (m_fitCache.size() > std::max<qsizetype>(4096, 2 * m_buttons.size()))
        m_fitCache.clear();
    m_fitCache.insert(caption, out);
    return out;
}

void ChanBar::paintEvent(QPaintEvent *e)
{
    ++m_paintCount;
    QPainter p(this);
    p.setClipRegion(e->region());
    p.fillRect(rect(), vbColor(m_backColor));
    const double tpp = TwipsPerPixel();
    const int bufferWidth = m_vertical ? width() : int(std::lround(m_buttons.size() * 1600 / tpp));
    p.fillRect(QRect(0, 0, bufferWidth, height()), palette().color(QPalette::Button));
    const bool skinned = MainWindow().UseSkins() && !m_skin.isNull();
    for (int i = 0; i < m_buttons.size(); ++i) {
        ChildWindow *w = AsChildWindow(m_buttons[i].window.data());
        if (!w)
            continue; // closed since the last DrawBar: its place stays empty
        if (!e->region().intersects(buttonPixels(i + 1)))
            continue;
        Guarded(QStringLiteral("ChanBar"), QStringLiteral("DrawTab"),
                [&] { paintButton(p, i + 1, m_buttons[i], w, skinned); });
    }
}

void ChanBar::paintButton(QPainter &p, int index, const Button &b, ChildWindow *w, bool skinned)
{
    const double tpp = TwipsPerPixel();
    const auto px = [tpp](double twips) { return twips / tpp; };
    const WindowBar::ButtonRect r =
        WindowBar::Button(index, m_vertical, m_buttonWidth, m_barHeight, bufferHeightTwips());
    const double L = r.left, R = r.right, T = r.top, B = r.bottom - 45;
    const auto line = [&](const QColor &c, double x1, double y1, double x2, double y2) {
        p.setPen(QPen(c, 1));
        p.drawLine(QPointF(px(x1), px(y1)), QPointF(px(x2), px(y2)));
    };
    const auto face = [&](int k) {
        const int fw = m_skin.width() / 5;
        p.drawPixmap(QRectF(px(L), px(T), px(m_buttonWidth), m_skin.height()), m_skin,
                     QRectF(k * fw, 0, fw, m_skin.height()));
    };
    const QColor shadow = palette().color(QPalette::Dark);
    const QColor highlight = palette().color(QPalette::Highlight);
    const bool active = IsActiveWindow(w);
    QColor pen = Qt::black;
    if (active) {
        if (skinned) {
            face(2);
        } else {
            p.fillRect(QRectF(px(L), px(T), px(R - L), px(B - T)), slotColor(34));
            line(shadow, L, T, R, T);
            line(shadow, L, T, L, B);
            line(highlight, R, T, R, B);
            line(highlight, L, B, R + 15, B);
            line(Qt::black, L, T, R + 15, T);
            line(Qt::black, L, T, L, B);
            line(shadow, L + 15, T + 15, R, T + 15);
            line(shadow, L + 15, T + 15, L + 15, B);
        }
        pen = slotColor(28);
    } else if (m_hoverPosition == index) {
        if (skinned) {
            face(1);
        } else {
            p.fillRect(QRectF(px(L), px(T), px(R - L), px(B - T)), slotColor(35));
            line(highlight, L, T, R + 15, T);
            line(highlight, L, T, L, r.bottom - 30);
            line(shadow, R, T, R, r.bottom - 30);
            line(shadow, L, B, R, B);
        }
    } else if (skinned) {
        face(3);
    }

    const int level = w->EventTrigger();
    if (!active) {
        if (level == 0)
            pen = Qt::black;
        else if (level >= 1 && level <= 5)
            pen = slotColor(28 + level);
        else if (level == 6)
            pen = PaletteQColor(w->EventColor());
    }

    const double iconTop = r.top + 45 + (active ? 10 : 0);
    if (m_flashPhase || level == 0 || active) {
        const int icon = WindowBar::IconIndex(b.kind);
        if (icon > 0)
            p.drawPixmap(QPointF(px(r.x0 + 45), px(iconTop)), m_icons[size_t(icon)]);
    }

    p.setFont(barFont());
    p.setPen(pen);
    const double textTop = r.top + (active ? 60 : 40);
    p.drawText(QRectF(px(r.x0 + 265), px(textTop), px(m_buttonWidth), px(m_barHeight)),
               Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, fitted(b.caption));
}

void ChanBar::blinkTick()
{
    m_flashPhase = !m_flashPhase;
    // Only icons of windows with a pending level blink; without any the
    // picture does not change.
    for (const Button &b : m_buttons) {
        ChildWindow *w = AsChildWindow(b.window.data());
        if (w && w->EventTrigger() != 0 && !IsActiveWindow(w)) {
            update();
            return;
        }
    }
}

// ---- Pointer -----------------------------------------------------------------------

int ChanBar::positionAt(QPointF pixels) const
{
    const double tpp = TwipsPerPixel();
    const int x = int(std::lround(pixels.x() * tpp));
    const int y = int(std::lround(pixels.y() * tpp));
    return WindowBar::PositionAt(x, y, m_vertical, m_buttonWidth, m_barHeight);
}

void ChanBar::mousePressEvent(QMouseEvent *e)
{
    FlushBar();
    press(e->button(), e->position());
}

void ChanBar::mouseMoveEvent(QMouseEvent *e)
{
    FlushBar();
    move(e->buttons(), e->position());
}

void ChanBar::mouseReleaseEvent(QMouseEvent *)
{
    m_dragging = false;
}

void ChanBar::leaveEvent(QEvent *e)
{
    QWidget::leaveEvent(e);
    if (m_dragging)
        return;
    const bool changed = m_hoverPosition > 0;
    m_hoverPosition = -1;
    m_tipWindow = -1;
    m_tipObject = nullptr;
    if (changed)
        update();
}

void ChanBar::press(Qt::MouseButton button, QPointF pixels)
{
    int step = 1;
    stepGuarded(QStringLiteral("picChannelBar_MouseDown:"), step, [&] {
        if (MainWindow().HelpMode()) {
            emit ContextHelp();
            return;
        }
        step = 2;
        Program &p = program();
        if (!p.OpenWindows || p.OpenWindows->Count() == 0 || m_buttonWidth == 0 || p.NickListRefreshing)
            return;
        const int pos = positionAt(pixels);
        if (button == Qt::LeftButton) {
            step = 3;
            if (pos > m_buttons.size()) {
                m_dragging = true;
                return;
            }
            if (ChildWindow *w = WindowAt(pos)) {
                SetActiveWindow(w);
                w->ShowAndFocus();
            }
            step = 4;
            ChildWindow *active = AsChildWindow(p.ActiveWindow.data());
            if (!active)
                return;
            switch (active->Kind()) {
            case WindowKind::Channel:
            case WindowKind::Query:
                if (active->ServerKey() != 0)
                    p.CurrentServerKey = active->ServerKey();
                active->setEventTrigger(0);
                break;
            case WindowKind::Console: {
                MainWindow().SetNickListHeader(QStringLiteral("Console"));
                MainWindow().RepaintNickPanel();
                const int key = active->Facts().selectedConnection;
                if (key != 0 && p.Connections && p.Connections->ItemExists(qint16(key)))
                    p.CurrentServerKey = key;
                break;
            }
            default:
                break;
            }
            step = 5;
            if (active->IsMinimized())
                active->ShowNormal();
            step = 6;
            DrawBar();
            MainWindow().FocusInput(QStringLiteral("picCHannelbar MouseDown"), false);
        } else if (button == Qt::RightButton) {
            step = 7;
            if (ChildWindow *w = WindowAt(pos))
                emit PopupMenu(p.OpenWindows->PositionOf(w), w->Object());
        }
    });
}

void ChanBar::move(Qt::MouseButtons buttons, QPointF pixels)
{
    Guarded(QStringLiteral("ChanBar"), QStringLiteral("picChannelBar_MouseMove:"), [&] {
        Program &p = program();
        if (!p.OpenWindows || p.OpenWindows->Count() == 0 || m_buttonWidth == 0)
            return;
        if ((buttons & Qt::LeftButton) && m_dragging) {
            const double tpp = TwipsPerPixel();
            checkPosition(int(std::lround(pixels.x() * tpp)), int(std::lround(pixels.y() * tpp)));
            return;
        }
        const int pos = positionAt(pixels);
        ChildWindow *w = pos >= 1 ? WindowAt(pos) : nullptr;
        if (!w) {
            const bool changed = m_hoverPosition > 0 || !toolTip().isEmpty();
            m_hoverPosition = -1;
            setToolTip(QString());
            m_tipWindow = 0;
            m_tipObject = nullptr;
            if (changed)
                update();
            return;
        }
        m_hoverPosition = pos;
        if (w->Object() == m_tipObject.data())
            return; // still over the same window's button: nothing to repaint
        m_tipWindow = p.OpenWindows->PositionOf(w);
        m_tipObject = w->Object();
        const QString tip = WindowBar::ToolTip(w->Kind(), w->Facts(), serverNameOf(w->ServerKey()));
        setToolTip(tip);
        if (QToolTip::isVisible())
            QToolTip::showText(mapToGlobal(pixels.toPoint()), tip, this);
        update();
    });
}

void ChanBar::checkPosition(int x, int y)
{
    Guarded(QStringLiteral("ChanBar"), QStringLiteral("CheckPosition"), [&] {
        QWidget *main = window();
        const double tpp = TwipsPerPixel();
        const int dock = MainWindow().DockPanelWidth();
        const double mainWidth = main->width() * tpp;
        const double innerHeight = main->height() * TwipsPerPixelY(this);
        const double barLeft = mapTo(main, QPoint(0, 0)).x() * tpp;
        const auto dockAt = [&](int side) {
            m_vertical = side == Left || side == Right;
            emit ChangeDock(side);
            m_dragging = false;
        };
        if (x > mainWidth - 1000 - dock && m_side != Right) {
            dockAt(Right);
            return;
        }
        if (x + barLeft < 1000 + dock && m_side != Left) {
            dockAt(Left);
            return;
        }
        if (y < 1000) {
            if (m_side == Bottom) {
                if (-y > innerHeight - 1000)
                    dockAt(Top);
            } else if (m_side == Left || m_side == Right) {
                dockAt(Top);
                return;
            }
        }
        if (y - 330 > innerHeight - 1000 && m_side != Bottom)
            dockAt(Bottom);
    });
}
