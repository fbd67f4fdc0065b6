/*
 * Shows the open windows as a row or column of buttons and handles their painting, activation,
 * hover tips, popup requests and docking by drag. The button list is kept sorted by place, and all
 * hit testing and painting read that list. It is renewed either by a full DrawBar or, for single
 * changed windows, by placeChanged through FlushBar, and both paths end in settle, which sets the
 * button width and asks for a repaint. Deferred changes share one event-loop turn, and pointer
 * handlers flush them first so that positions match the current windows. Layout is computed in
 * twips and converted to pixels for painting.
 */
#include "windows/ChanBar.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QTimer>
#include <QToolTip>
#include <cmath>

#include "connection/server/clsServer.h"
#include "connection/server/colServerList.h"
#include "core/ErrorLog.h"
#include "core/StoredFont.h"
#include "core/GuardedAt.h"
#include "core/Palette.h"
#include "core/Program.h"
#include "windows/IconSet.h"
#include "windows/MainWindowLink.h"
#include "windows/Twips.h"

namespace {

// The lowest byte is red and the third is blue, the reverse of the usual RRGGBB order: 0xFF8000
// gives red 0, green 128, blue 255.
QColor vbColor(quint32 value)
{
    return QColor(int(value & 0xFF), int((value >> 8) & 0xFF), int((value >> 16) & 0xFF));
}

// The kind icons of the icon set, by icon index.
QPixmap makeIcon(int index)
{
    // The position in this table is the icon index, so its order must agree with what
    // WindowBar::IconIndex returns. Entry 0 is loaded but not painted, because paintButton draws
    // icons above 0.
    static const WindowKind kinds[] = {WindowKind::Other,   WindowKind::Console, WindowKind::Channel,
                                       WindowKind::Query,   WindowKind::DccFile, WindowKind::Other,
                                       WindowKind::Debug,   WindowKind::List,    WindowKind::Browser};
    // An index outside the table gives an empty pixmap, so m_icons may be longer than the table.
    if (index < 0 || index >= int(std::size(kinds)))
        return QPixmap();
    const QIcon icon = WindowKindIcon(kinds[index]);
    return icon.isNull() ? QPixmap() : icon.pixmap(16, 16);
}

// Runs an entry point's body; a failure is logged with the number of the
// step it reached, and the rest of the body is skipped.
template <class F> void stepGuarded(const QString &procedure, int &step, F &&body)
{
    // The name is passed as a callable that reads step by reference, so it carries the step
    // reached when it is called. The body must therefore advance the caller's own variable, not a
    // copy.
    GuardedAt(
        QStringLiteral("ChanBar"), [&] { return procedure + QString::number(step); }, std::forward<F>(body));
}

// Key 0 stands for no connection. That, a missing connection list and an unknown server all give
// an empty name.
QString serverNameOf(int key)
{
    const auto &connections = program().Connections;
    if (!connections || key == 0)
        return QString();
    clsServer *server = connections->Server(qint16(key));
    return server ? server->ServerSetting(1) : QString();
}

} // namespace

// The blink timer is created stopped; setFlashText starts it. resizeStep comes last because it
// ends in DrawBar, which needs the icons and the timer in place.
ChanBar::ChanBar(QWidget *parent) : QWidget(parent)
{
    for (int i = 0; i < int(m_icons.size()); ++i)
        m_icons[i] = makeIcon(i);
    // Without tracking, Qt sends move events only while a button is held, and the hover look and
    // tips would not work.
    setMouseTracking(true);
    // Qt no longer clears the background before a paint, so paintEvent has to fill the whole width
    // itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAccessibleName(QStringLiteral("Window bar"));
    m_blinkTimer = new QTimer(this);
    m_blinkTimer->setInterval(1000);
    connect(m_blinkTimer, &QTimer::timeout, this, &ChanBar::blinkTick);
    // The first bar created registers itself; a later one leaves that entry alone.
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

// The phase returns to "shown" before the timer changes, so stopping in the hidden half of a blink
// does not keep icons of pending windows out of later paints.
void ChanBar::setFlashText(bool bEnable)
{
    m_flashPhase = true;
    if (bEnable)
        m_blinkTimer->start();
    else
        m_blinkTimer->stop();
}

// The separate flag is needed because 0 is a valid colour, black, and cannot also mean "not set".
// The colour fills the part of the bar beyond the buttons.
void ChanBar::setBackColor(quint32 lngColor)
{
    m_backColor = lngColor;
    m_backColorGiven = true;
    DrawBar();
}

// This only repaints. The bar's height follows the bitmap when ChanBarResize is called with true.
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
    // The skin's pixel height is turned into twips with 45 added: at 15 twips per pixel, a
    // 22-pixel skin gives 330 + 45 = 375 twips, or 25 pixels. Without a bitmap the standard height
    // applies even if skinning was asked for.
    if (bSkinned && !m_skin.isNull())
        m_barHeight = int(std::lround(m_skin.height() * TwipsPerPixelY(this) + 45));
    else
        m_barHeight = WindowBar::BarHeightTwips;
    resizeStep();
}

// One dimension is fixed and the other freed. The freeing matters when the side changes: a bar
// moved from the bottom to the left would otherwise keep its old fixed height. In a vertical bar
// m_barHeight is the height of one button, not of the bar.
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
    // Connecting once per registry keeps a change from being delivered several times, since each
    // DrawBar passes here. The reference held is weak, so the bar does not keep a replaced
    // registry alive.
    if (!registry || m_watched.lock() == registry)
        return;
    m_watched = registry;
    // Windows that open or close without a DrawBar of their own still leave
    // the table on the next event-loop turn.
    connect(registry.get(), &WindowRegistry::WindowChanged, this, &ChanBar::markChanged);
}

// The address serves as a key and is not dereferenced here, so it may belong to a window that is
// closing. Repeated changes of one window merge in the set, and the flag lets many changes share
// one timer.
void ChanBar::markChanged(const QObject *address)
{
    m_changed.insert(address);
    if (m_relayoutQueued)
        return;
    m_relayoutQueued = true;
    QTimer::singleShot(0, this, [this] { FlushBar(); });
}

// The pending flag makes placeChanged refuse, so the queued FlushBar falls through to a full
// DrawBar even if single changes were marked as well.
void ChanBar::DrawBarSoon()
{
    m_fullPending = true;
    if (m_relayoutQueued)
        return;
    m_relayoutQueued = true;
    QTimer::singleShot(0, this, [this] { FlushBar(); });
}

// Without an address there is nothing to look up later, so the whole bar is rebuilt instead.
void ChanBar::WindowChangedSoon(ChildWindow *window)
{
    if (window && window->Object())
        markChanged(window->Object());
    else
        DrawBarSoon();
}

// Runs from the queued timer, or earlier from the pointer handlers, Buttons and WindowAt. After an
// early run the timer finds the flag cleared and does nothing.
void ChanBar::FlushBar()
{
    if (!m_relayoutQueued)
        return;
    // Cleared before the work, so a nested call returns at once and a change marked meanwhile
    // queues a new turn.
    m_relayoutQueued = false;
    bool placed = false;
    Guarded(QStringLiteral("ChanBar"), QStringLiteral("DrawBar:%1").arg(m_buttons.size()), [&] {
        const Program &p = program();
        if (MainWindow().ShuttingDown() || !p.OpenWindows || !p.Connections)
            return;
        placed = placeChanged();
        if (placed)
            settle();
    });
    // placed is also still false when placeChanged threw, so a failed partial update is replaced
    // by a full rebuild.
    if (!placed)
        DrawBar();
}

// The order of the keys counts as well as their set, because it ranks the connections' buttons.
// The connection list must exist; callers check that first.
QList<int> ChanBar::connectionKeys() const
{
    QList<int> keys;
    for (const auto &c : program().Connections->NewEnum())
        keys.append(c->CollectionKey());
    return keys;
}

// Takes the snapshot that decides whether and where a window gets a button; a negative group means
// no button. It reads m_connectionRank and m_debugOpen, so those must be current before the call.
ChanBar::Seen ChanBar::look(ChildWindow *w, WindowBar::CaptionParts *caption) const
{
    const WindowKind kind = w->Kind();
    *caption = WindowBar::ButtonCaptionParts(kind, w->Facts());
    Seen seen;
    seen.shown = w->IsShown();
    const int key = w->ServerKey();
    const auto rank = m_connectionRank.constFind(key);
    const bool open = rank != m_connectionRank.cend();
    seen.place.group = WindowBar::ButtonGroup({kind, seen.shown, key, !caption->isEmpty()}, open, m_debugOpen);
    // The rank is dereferenced only for ConnectionGroup, so ButtonGroup must not return that group
    // for a connection that is not open.
    seen.place.rank = seen.place.group == WindowBar::ConnectionGroup ? *rank : 0;
    seen.place.order = program().OpenWindows->OrderOf(w->Object());
    return seen;
}

// A binary search, valid only while m_buttons is sorted by place. The equality test is needed
// because lower_bound also returns the next larger place when the wanted one is absent; that case
// gives -1.
qsizetype ChanBar::buttonIndex(const Place &place) const
{
    const auto at = std::lower_bound(m_buttons.cbegin(), m_buttons.cend(), place,
                                     [](const Button &b, const Place &p) { return b.place < p; });
    return at != m_buttons.cend() && at->place == place ? at - m_buttons.cbegin() : -1;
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
        // Until the bar is drawn in full, what changed since is not enough.
        m_fullPending = true;
        // Ranks are the keys' positions: keys 7 and 3, in that order, get ranks 0 and 1. They and
        // the debug flag must be set before the loop, since look reads them.
        m_connections = connectionKeys();
        m_connectionRank.clear();
        for (int i = 0; i < m_connections.size(); ++i)
            m_connectionRank.insert(m_connections[i], i);
        m_debugOpen = p.DebugWindowOpen;
        QHash<const QObject *, Seen> seen;
        QList<Button> buttons;
        int shown = 0;
        const QList<ChildWindow *> all = p.OpenWindows->Windows();
        seen.reserve(all.size());
        for (ChildWindow *w : all) {
            WindowBar::CaptionParts caption;
            const Seen s = look(w, &caption);
            // Counts shown windows, which is not the number of buttons: a hidden window can have a
            // button and a shown one can lack it.
            shown += s.shown ? 1 : 0;
            seen.insert(w->Object(), s);
            if (s.place.group >= 0)
                buttons.append({w->Object(), w->Kind(), s.place, std::move(caption)});
        }
        // Leaving here keeps m_fullPending true, so the next flush rebuilds everything rather than
        // placing changes into an outdated list.
        if (shown == 0)
            return; // the bar keeps its last picture
        // buttonIndex and the insertion in placeChanged both search by halves and depend on this
        // order.
        std::sort(buttons.begin(), buttons.end(), [](const Button &a, const Button &b) { return a.place < b.place; });
        m_buttons = std::move(buttons);
        m_seen = std::move(seen);
        // The rebuild has covered these windows, so placing them again would be wasted work.
        m_changed.clear();
        m_windowCount = shown;
        m_fullPending = false;
        m_drawn = true;
        settle();
    });
}

// Updates only the marked windows and returns false when that is not enough. A changed connection
// list shifts ranks and the debug flag can shift groups, which may move buttons of windows that
// nobody marked.
bool ChanBar::placeChanged()
{
    const Program &p = program();
    watchRegistry();
    if (m_fullPending || !m_drawn || p.DebugWindowOpen != m_debugOpen || connectionKeys() != m_connections)
        return false;
    struct Change {
        const QObject *address;
        ChildWindow *window;
        Seen now;
        WindowBar::CaptionParts caption;
    };
    // All changes are gathered before any table is touched, so the early return below, or an error
    // in look, leaves the buttons and the snapshots consistent with each other.
    std::vector<Change> changes;
    changes.reserve(size_t(m_changed.size()));
    int shown = m_windowCount;
    for (const QObject *address : std::as_const(m_changed)) {
        Change c{address, p.OpenWindows->WindowAt(address), {}, {}};
        if (c.window)
            c.now = look(c.window, &c.caption);
        const auto was = m_seen.constFind(address);
        // Adds the new state and subtracts the old: a window that opens shown gives 1 - 0 = +1,
        // one that closes or hides gives 0 - 1 = -1, and one that stays shown gives 0.
        shown += (c.window && c.now.shown ? 1 : 0) - (was != m_seen.cend() && was->shown ? 1 : 0);
        changes.push_back(std::move(c));
    }
    if (shown == 0)
        return true; // the bar keeps its last picture, and the changes wait
    for (Change &c : changes) {
        // The old button is found by its remembered place, because the list is still sorted by
        // that one and not by the new place. It must go before the insertion below, or the window
        // would have two buttons.
        if (const auto was = m_seen.constFind(c.address); was != m_seen.cend()) {
            if (const qsizetype i = was->place.group >= 0 ? buttonIndex(was->place) : -1; i >= 0)
                m_buttons.removeAt(i);
            m_seen.erase(was);
        }
        if (!c.window)
            continue;
        m_seen.insert(c.address, c.now);
        if (c.now.place.group < 0)
            continue;
        // Inserting at the lower bound keeps the list sorted without sorting it again.
        const auto at = std::lower_bound(m_buttons.begin(), m_buttons.end(), c.now.place,
                                         [](const Button &b, const Place &place) { return b.place < place; });
        m_buttons.insert(at, {c.window->Object(), c.window->Kind(), c.now.place, std::move(c.caption)});
    }
    m_changed.clear();
    m_windowCount = shown;
    return true;
}

// Positions count from 1, and 0 means no button. Unlike WindowAt this does not flush pending
// changes, so the answer refers to the last layout.
int ChanBar::ButtonPosition(const ChildWindow *window)
{
    if (!window)
        return 0;
    const auto it = m_seen.constFind(const_cast<ChildWindow *>(window)->Object());
    if (it == m_seen.cend() || it->place.group < 0)
        return 0;
    const qsizetype i = buttonIndex(it->place);
    return i < 0 ? 0 : int(i) + 1;
}

void ChanBar::settle()
{
    // The active window always has level 0.
    if (ChildWindow *active = AsChildWindow(program().ActiveWindow.data()); active && ButtonPosition(active) > 0)
        active->setEventTrigger(0);
    // Blinking flips the phase on its timer only (flipped on every repaint,
    // the icons flickered at the rate of the traffic); without it every icon
    // shows.
    if (!m_blinkTimer->isActive())
        m_flashPhase = true;
    if (m_vertical) {
        m_buttonWidth = WindowBar::VerticalWidthTwips;
    } else {
        // Shared among the buttons, not the shown windows: a hidden browser
        // window has a button and a window of a closed connection none, so
        // a count of shown windows let buttons run past the bar's end.
        const int surface = int(std::lround(width() * TwipsPerPixel()));
        m_buttonWidth = WindowBar::RowButtonWidth(surface, int(m_buttons.size()));
    }
    update();
}

// Levels and colours are read from the windows during painting, so a repaint is enough and the
// layout stays.
void ChanBar::ActivityChanged()
{
    update();
}

void ChanBar::WindowActivityChanged(ChildWindow *window)
{
    // A pending DrawBar repaints every button anyway.
    if (m_relayoutQueued)
        return;
    // The window's remembered position may be outdated, so it is used only if the button there
    // still belongs to this window. Otherwise the whole bar is repainted, unless the window is
    // hidden.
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
    // The rectangle is rounded outwards so that partly covered pixels are repainted too: edges at
    // 6.67 and 113.33 become 6 and 114.
    return QRectF(QPointF(r.x0 / tpp, r.top / tpp), QPointF(right / tpp, bottom / tpp)).toAlignedRect();
}

// Flushes first so the list reflects pending changes, hence the cast in a const method. Callers
// should allow for null entries, as the painting code does.
QList<ChildWindow *> ChanBar::Buttons() const
{
    const_cast<ChanBar *>(this)->FlushBar();
    QList<ChildWindow *> out;
    for (const Button &b : m_buttons)
        out.append(AsChildWindow(b.window.data()));
    return out;
}

// Positions count from 1; 0, negative numbers and positions past the last button give null.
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
    // The slot is used as an index without a range check. paintButton uses slots 28 to 35.
    return PaletteQColor(program().ColorSlots[size_t(slot)]);
}

int ChanBar::bufferHeightTwips() const
{
    return int(std::lround(height() * TwipsPerPixelY(this)));
}

QString ChanBar::fitted(const WindowBar::CaptionParts &caption)
{
    // Cached captions are valid for one button width only, so a change of width empties the cache.
    if (m_fitWidth != m_buttonWidth) {
        m_fitCache.clear();
        m_fitWidth = m_buttonWidth;
    }
    const std::pair key(caption.head, caption.text);
    const auto it = m_fitCache.constFind(key);
    if (it != m_fitCache.cend())
        return *it;
    const QFontMetricsF fm(barFont(), this);
    const double tpp = TwipsPerPixel();
    // Text is measured in twips to match m_buttonWidth: 40 pixels at 15 twips per pixel count as
    // 600.
    QString out = WindowBar::FitCaption(m_buttonWidth, caption.joined(),
                                        [&](const QString &s) { return fm.horizontalAdvance(s) * tpp; });
    // Captions come and go with windows; keep the cache from growing without
    // end, but let it hold every button's (else each repaint of thousands of
    // buttons measures most of them again).
    if (m_fitCache.size() > std::max<qsizetype>(4096, 2 * m_buttons.size()))
        m_fitCache.clear();
    m_fitCache.insert(key, out);
    return out;
}

void ChanBar::paintEvent(QPaintEvent *e)
{
    ++m_paintCount;
    QPainter p(this);
    p.setClipRegion(e->region());
    const QColor face = palette().color(QPalette::Button);
    const double tpp = TwipsPerPixel();
    // A row reserves 1600 twips per button for the face colour: three buttons at 15 twips per
    // pixel take 320 pixels, and in an 800-pixel bar the other 480 get the bar's own colour. A
    // vertical bar is filled with the face throughout.
    const int bufferWidth = m_vertical ? width() : int(std::lround(m_buttons.size() * 1600 / tpp));
    p.fillRect(QRect(0, 0, bufferWidth, height()), face);
    // Beyond the buttons: the bar's own colour, the button face unless one
    // was given (a black 0 would otherwise fill every bar with few windows).
    if (bufferWidth < width())
        p.fillRect(QRect(bufferWidth, 0, width() - bufferWidth, height()), m_backColorGiven ? vbColor(m_backColor) : face);
    const bool skinned = MainWindow().UseSkins() && !m_skin.isNull();
    // One font for every caption (the buttons set only pens and brushes).
    p.setFont(barFont());
    // Thousands of buttons in one row are narrower than a pixel: of those
    // that start in the same pixel column only the last one painted shows,
    // so the others are not painted. Only the buttons in the region are
    // looked at: a repaint costs the bar's size, not the number of windows.
    const bool crowded = !m_vertical && m_buttonWidth < tpp;
    // The pixel column in which a button starts; the index here counts from 0, the layout's
    // positions from 1.
    const auto column = [&](qsizetype index) {
        const WindowBar::ButtonRect r =
            WindowBar::Button(int(index) + 1, m_vertical, m_buttonWidth, m_barHeight, bufferHeightTwips());
        return int(std::floor(r.x0 / tpp));
    };
    const auto paintAt = [&](qsizetype i) {
        ChildWindow *w = AsChildWindow(m_buttons[i].window.data());
        if (!w || !e->region().intersects(buttonPixels(int(i) + 1)))
            return false; // closed since the last DrawBar: its place stays empty
        // Each button has its own guard, so an error in one does not keep the rest from being
        // painted.
        Guarded(QStringLiteral("ChanBar"), QStringLiteral("DrawTab"),
                [&] { paintButton(p, int(i) + 1, m_buttons[i], w, skinned); });
        return true;
    };
    const QRect bounds = e->region().boundingRect();
    const qsizetype n = m_buttons.size();
    const int step = m_vertical ? m_barHeight : m_buttonWidth;
    // With no buttons the upper limit of the clamp below would be -1, under its lower limit, and a
    // step of 0 would divide by zero.
    if (n == 0 || step <= 0)
        return;
    const auto indexAt = [&](int pixel) {
        // With a 1600-twip step at 15 twips per pixel, pixel 250 is 3750 twips, or 2.34 steps, so
        // index 2. Pixels outside the buttons are clamped to the first or last one.
        return qsizetype(std::clamp<double>(std::floor(pixel * tpp / step), 0, double(n - 1)));
    };
    const int from = m_vertical ? bounds.top() : bounds.left();
    const int to = m_vertical ? bounds.bottom() : bounds.right();
    if (!crowded) {
        // One button on either side for the rounding of the edges.
        for (qsizetype i = std::max<qsizetype>(0, indexAt(from) - 1); i <= std::min(n - 1, indexAt(to + 1) + 1); ++i)
            paintAt(i);
        return;
    }
    // Per pixel column, the last button that starts in it (or, when that one
    // has closed, the one before it in the same column).
    for (int x = std::max(0, from); x <= to; ++x) {
        // indexAt gives an estimate that the two loops correct in either direction. If buttons are
        // 5 twips wide and start at 5 times their index, column 10 at 15 twips per pixel starts
        // from index 33, steps back to 32 and paints that; 31 and 30 are tried only if 32 cannot
        // be painted.
        qsizetype i = indexAt(x + 1);
        while (i + 1 < n && column(i + 1) <= x)
            ++i;
        while (i >= 0 && column(i) > x)
            --i;
        for (; i >= 0 && column(i) == x; --i)
            if (paintAt(i))
                break;
    }
}

// The active look takes precedence over the hover look. An idle button without a skin draws no
// background and shows the face that paintEvent has already filled in.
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
        // The skin is a strip of five equally wide faces, of which 2 is active, 1 hovered and 3
        // idle. In a 400-pixel strip the active face starts at pixel 160. The width is stretched
        // to the button, the height is not.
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
            // The black lines must come after the first two shadow lines, because they cover the
            // same top and left edges. The second shadow pair lies 15 twips further in and stays
            // visible.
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
    // The active button keeps slot 28 whatever its level. For the others, levels 1 to 5 use slots
    // 29 to 33, so level 3 gives slot 31, level 6 uses the window's own colour, and any other
    // value stays black.
    if (!active) {
        if (level == 0)
            pen = Qt::black;
        else if (level >= 1 && level <= 5)
            pen = slotColor(28 + level);
        else if (level == 6)
            pen = PaletteQColor(w->EventColor());
    }

    const double iconTop = r.top + 45 + (active ? 10 : 0);
    // An icon is left out only in the hidden phase, and then only for an inactive window with a
    // pending level.
    if (m_flashPhase || level == 0 || active) {
        const int icon = WindowBar::IconIndex(b.kind);
        if (icon > 0)
            p.drawPixmap(QPointF(px(r.x0 + 45), px(iconTop)), m_icons[size_t(icon)]);
    }

    p.setPen(pen);
    const double textTop = r.top + (active ? 60 : 40);
    // The rectangle starts 265 twips in yet is a full button wide, so it reaches past the button's
    // end; the caption is kept short by fitted, not by this rectangle.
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
        // One pending window is enough, because update repaints the whole bar; the search stops
        // there.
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
    // Pending changes are applied first, so the position under the pointer refers to the current
    // windows and not to an older layout.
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

// During a drag the state is kept, since the pointer has to leave the bar to reach another side.
// Otherwise the remembered tip window is cleared, so coming back to the same button sets its tip
// and hover look again.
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
        // In help mode a press with any mouse button asks for help and does nothing else.
        if (MainWindow().HelpMode()) {
            emit ContextHelp();
            return;
        }
        step = 2;
        Program &p = program();
        if (!p.OpenWindows || p.OpenWindows->Count() == 0 || m_buttonWidth == 0 || p.NickListRefreshing)
            return;
        const int pos = positionAt(pixels);
        // Positions are the buttons' (one window each, from the last DrawBar),
        // not windows' remembered WindowPos: a window that lost its button
        // kept an old position, so a press could reach a hidden window or
        // raise several popups, and the bar beyond the last button was not
        // "beyond" while hidden windows were counted.
        if (button == Qt::LeftButton) {
            step = 3;
            // A press past the last button starts a drag of the bar; move then watches for a new
            // side until the release.
            if (pos > m_buttons.size()) {
                m_dragging = true;
                return;
            }
            if (ChildWindow *w = WindowAt(pos)) {
                SetActiveWindow(w);
                w->ShowAndFocus();
            }
            step = 4;
            // From here on the program's active window counts, read again after the switch, not
            // the button's window. The steps also run when no window was found at the position.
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
                // A console takes the connection selected in it, and only if that one still
                // exists; otherwise the current server stays as it was.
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
            // A right press asks for the popup without activating the window.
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
        // Stored before the comparison, because a new layout can move the same window to another
        // position under a resting pointer; settle has then already asked for the repaint.
        m_hoverPosition = pos;
        if (w->Object() == m_tipObject.data())
            return; // still over the same window's button: nothing to repaint
        m_tipWindow = p.OpenWindows->PositionOf(w);
        m_tipObject = w->Object();
        const QString tip = WindowBar::ToolTip(w->Kind(), w->Facts(), serverNameOf(w->ServerKey()));
        setToolTip(tip);
        // A tip already on screen is replaced at once; otherwise Qt shows the new one after its
        // usual delay.
        if (QToolTip::isVisible())
            QToolTip::showText(mapToGlobal(pixels.toPoint()), tip, this);
        update();
    });
}

// Coordinates are twips relative to the bar, and an edge is reached within 1000 twips of it. Right
// is tested first, then left, top and bottom. With a main window 12000 wide and no dock panel, x
// above 11000 docks right.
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
            // Ending the drag here limits a drag to one change of side; another needs a new press.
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
                // From the bottom, the pointer has to rise almost the whole window height: with a
                // height of 9000, y must be below -8000.
                if (-y > innerHeight - 1000)
                    dockAt(Top);
            } else if (m_side == Left || m_side == Right) {
                dockAt(Top);
                return;
            }
        }
        // With a height of 9000 the bar docks at the bottom once y exceeds 8330.
        if (y - 330 > innerHeight - 1000 && m_side != Bottom)
            dockAt(Bottom);
    });
}
