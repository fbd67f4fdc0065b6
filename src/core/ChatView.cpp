#include "core/ChatView.h"

#include <QAccessible>
#include <QApplication>
#include <QPointer>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>
#include <algorithm>

#include "core/ChatScrollBar.h"
#include "core/ChatServices.h"
#include "core/ChatText.h"
#include "core/ChatViewAccessible.h"
#include "core/ChatViewLayout.h"
#include "core/Emoticons.h"
#include "core/ErrorLog.h"
#include "core/OpenWindows.h"
#include "core/Palette.h"
#include "core/Program.h"
#include "core/StoredFont.h"

namespace {

const QString kChatViewModule = QStringLiteral("clsRTBScroll");

struct WindowFont {
    QString name;
    int size = 0;
};

WindowFont roleFont(ChatViewRole role)
{
    const FontSettings &f = program().Fonts;
    switch (role) {
    case ChatViewRole::Channel: return {f.ChannelFontName, f.ChannelFontSize};
    case ChatViewRole::Topic: return {f.TopicFontName, f.TopicFontSize};
    case ChatViewRole::Query: return {f.QueryFontName, f.QueryFontSize};
    case ChatViewRole::DccChat: return {f.DccChatFontName, f.DccChatFontSize};
    case ChatViewRole::Console:
    case ChatViewRole::Other: break;
    }
    return {f.ConsoleFontName, f.ConsoleFontSize};
}

// The receive batches running (they nest) and the views with lines in them.
int batchDepth = 0;
QList<QPointer<ChatView>> &batchedViews()
{
    static QList<QPointer<ChatView>> views;
    return views;
}

} // namespace

ChatView::ReceiveBatch::ReceiveBatch()
{
    ++batchDepth;
}

ChatView::ReceiveBatch::~ReceiveBatch()
{
    if (--batchDepth > 0)
        return;
    const QList<QPointer<ChatView>> views = std::exchange(batchedViews(), {});
    for (const QPointer<ChatView> &view : views) {
        if (!view)
            continue;
        view->m_inBatch = false;
        // A view nobody sees (hidden, or behind a maximised window) works its
        // range out when it is next painted.
        if (view->m_rangeDirty && view->Seen())
            view->updateRange();
    }
}

void ChatView::LayOutBatch()
{
    if (m_inBatch) {
        m_inBatch = false;
        batchedViews().removeAll(QPointer<ChatView>(this));
    }
    if (m_rangeDirty)
        updateRange();
}

bool ChatView::Seen() const
{
    return isVisible() && !visibleRegion().isEmpty();
}

void ChatView::clear()
{
    removingText([this] { m_store.Clear(); });
    m_painted = Painted{};
    m_findHolds = false;
    m_findMatches.clear();
    m_findCurrent = -1;
    m_anchor = m_position = -1;
    m_marker.reset();
    m_atEnd = true;
    m_topPiece = 0;
    m_topOffset = 0;
    m_rangeDirty = m_shownDirty = true;
    dropLayouts();
    updateRange();
    viewport()->update();
    textArrived();
}

namespace {
// The active window loses the focus with the program's: it is told so once
// per application.
void watchApplicationFocus()
{
    static QPointer<QCoreApplication> watched;
    auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
    if (!app || watched == app)
        return;
    watched = app;
    QObject::connect(app, &QGuiApplication::applicationStateChanged, app, [](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive)
            return;
        if (ChildWindow *active = AsChildWindow(program().ActiveWindow.data()))
            active->Deactivated();
    });
}
} // namespace

ChatView::ChatView(ChatViewRole role, QWidget *parent)
    : QAbstractScrollArea(parent), m_role(role), m_layout(std::make_unique<ChatViewLayout>(*this))
{
    InstallChatViewAccessibility();
    setVerticalScrollBar(new ChatScrollBar(Qt::Vertical, this));
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setMouseTracking(true);
    viewport()->setAutoFillBackground(true);
    viewport()->setBackgroundRole(QPalette::Base);
    // The keyboard belongs to the input box: a view takes it only when the
    // user clicks into it, never by Tab or by its window's activation.
    setFocusPolicy(Qt::ClickFocus);
    verticalScrollBar()->setSingleStep(1);
    RefreshColors();
    const QPair<QString, int> font = windowFont();
    m_windowFamily = font.first;
    m_windowSize = font.second;
    // Scroll Lock is followed from the first view on.
    chatServices().ScrollLockOn();
    // A step or a page of the bar moves the place by pixels; a drag puts
    // it where the handle stands.
    connect(verticalScrollBar(), &QScrollBar::actionTriggered, this, [this](int action) { m_barAction = action; });
    watchApplicationFocus();
}

ChatView::~ChatView()
{
    batchedViews().removeAll(QPointer<ChatView>(this));
}

void ChatView::focusInEvent(QFocusEvent *event)
{
    QAbstractScrollArea::focusInEvent(event);
    // Only a click keeps the keyboard here (to select and copy); focus that
    // arrives any other way (activation, a closed menu or dialog, Tab) goes
    // on to the input box.
    if (event->reason() != Qt::MouseFocusReason && chatServices().FocusInput)
        chatServices().FocusInput(QStringLiteral("clsRTB FocusIn"), false);
}

namespace {
// The text's background slot is the box's plus 5.
int backgroundSlot(ChatViewRole role, int first)
{
    const ColorSlotArray &colorSlots = program().ColorSlots;
    switch (role) {
    case ChatViewRole::Console: return colorSlots[size_t(first)];
    case ChatViewRole::Channel: return colorSlots[size_t(first + 1)];
    case ChatViewRole::Query: return colorSlots[size_t(first + 2)];
    case ChatViewRole::Topic: return colorSlots[size_t(first + 3)];
    case ChatViewRole::DccChat: return colorSlots[size_t(first + 4)];
    case ChatViewRole::Other: break;
    }
    return 0;
}
} // namespace

void ChatView::RefreshColors()
{
    // The box takes slots 41 to 45; its text's own background 46 to 50.
    const int background = backgroundSlot(m_role, 46);
    const int box = m_role == ChatViewRole::Other ? background : backgroundSlot(m_role, 41);
    QPalette pal = palette();
    const bool changed = background != m_backgroundIndex || pal.color(QPalette::Base) != PaletteQColor(box) ||
                         program().ColorSlots != m_lineSlots;
    m_backgroundIndex = background;
    pal.setColor(QPalette::Base, PaletteQColor(box));
    setPalette(pal);
    if (!changed)
        return;
    // Each run takes the colour its slots hold now when it is laid out again.
    m_lineSlots = program().ColorSlots;
    dropLayouts();
    viewport()->update();
}

void ChatView::setLinesWrittenUnder(const ColorSlotArray *colorSlots)
{
    if (colorSlots)
        m_writtenUnder = *colorSlots;
    else
        m_writtenUnder.reset();
}

QPair<QString, int> ChatView::windowFont() const
{
    const WindowFont stored = roleFont(m_role);
    if (stored.name.isEmpty())
        return {font().family(), stored.size > 0 ? stored.size : std::max(1, font().pointSize())};
    // A stored family this system lacks gives way to the desktop's family.
    // Looked up once per setting, not per line.
    static QHash<QPair<QString, int>, QPair<QString, int>> resolved;
    const QPair<QString, int> key(stored.name, stored.size);
    auto it = resolved.constFind(key);
    if (it == resolved.constEnd()) {
        if (resolved.size() > 64)
            resolved.clear();
        const QFont f = StoredFont(stored.name, stored.size);
        it = resolved.insert(key, qMakePair(f.family(), f.pointSize()));
    }
    return {it->first, it->second > 0 ? it->second : std::max(1, font().pointSize())};
}

void ChatView::RestyleLines()
{
    const QPair<QString, int> now = windowFont();
    if (now.first == m_windowFamily && now.second == m_windowSize)
        return;
    // Lines in the window font take the new one; a line in a font of its own
    // (a font code) keeps it.
    m_windowFamily = now.first;
    m_windowSize = now.second;
    relayout();
    updateRange();
    viewport()->update();
}

void ChatView::dropLayouts()
{
    m_layout->dropPieces();
    m_shown.clear();
    m_shownDirty = true;
    m_rangeDirty = true;
}

void ChatView::relayout()
{
    // The row at the top stays at the top: its first character is found
    // again in the new layout.
    const std::optional<std::pair<qint64, qreal>> keep = m_atEnd ? std::nullopt : topTextPlace();
    m_layout->reset();
    m_shown.clear();
    m_shownDirty = m_rangeDirty = true;
    if (keep)
        placeAtText(keep->first, keep->second);
}

qint64 ChatView::LayoutCount() const
{
    return m_layout->layoutCount();
}

qreal ChatView::rowHeight() const
{
    QFont f(font());
    f.setFamilies({m_windowFamily});
    f.setPointSize(std::max(1, m_windowSize));
    return QFontMetricsF(f).height();
}

void ChatView::setWrapping(bool on)
{
    if (m_wrap == on)
        return;
    m_wrap = on;
    relayout();
    viewport()->update();
}

QTextCharFormat ChatView::runFormat(const StoredRun &r) const
{
    QTextCharFormat f;
    f.setForeground(PaletteQColor(ChatLineStore::ColorNow(r.fgSlots, r.fg, m_lineSlots)));
    if (r.has(StoredRun::OwnBackground)) {
        const QColor bg = PaletteQColor(ChatLineStore::ColorNow(r.bgSlots, r.bg, m_lineSlots));
        if (bg != PaletteQColor(m_backgroundIndex))
            f.setBackground(bg);
    }
    if (r.has(StoredRun::Bold))
        f.setFontWeight(QFont::Bold);
    if (r.has(StoredRun::Underline) || r.has(StoredRun::Link))
        f.setFontUnderline(true);
    return f;
}

QTextCharFormat ChatView::FormatAt(qint64 position) const
{
    const int line = m_store.LineAt(position);
    if (line < 0)
        return QTextCharFormat();
    const StoredLine &l = m_store.At(line);
    const qint64 index = m_store.Absolute(position) - l.start;
    QTextCharFormat f;
    f.setFont(LineFontOf(line));
    for (const StoredRun &r : l.runs)
        if (index >= r.start && index < r.start + r.length)
            f.merge(runFormat(r));
    return f;
}

QFont ChatView::LineFontOf(int line) const
{
    const StoredLine &l = m_store.At(line);
    QFont font(this->font());
    const LineFont &own = m_store.Font(l.font);
    font.setFamilies({own.family.isEmpty() ? m_windowFamily : own.family});
    font.setPointSize(std::max(1, own.family.isEmpty() ? m_windowSize : own.size));
    return font;
}

int ChatView::textWidth() const
{
    return std::max(1, viewport()->width() - 2 * ChatViewLayout::Margin);
}

void ChatView::InsertLine(const ChatLine &line, int /*color: in its runs*/, bool inPlace, bool restored)
{
    // The line's font: the window's, or a code-4 segment's when the font
    // exists and the size is given.
    const QPair<QString, int> window = windowFont();
    if (window.first != m_windowFamily || window.second != m_windowSize) {
        m_windowFamily = window.first;
        m_windowSize = window.second;
        relayout();
    }
    ChatLineStore::Options options;
    options.background = m_backgroundIndex;
    options.written = m_writtenUnder ? *m_writtenUnder : program().ColorSlots;
    options.flags = restored ? StoredLine::Restored : 0;
    if ((!line.fontName.isEmpty() && HasFontFamily(line.fontName)) || line.fontSize > 0) {
        options.font.family = !line.fontName.isEmpty() && HasFontFamily(line.fontName) ? line.fontName : window.first;
        options.font.size = line.fontSize > 0 ? std::clamp(line.fontSize, MinChatFontSize, MaxChatFontSize) : window.second;
    }
    // Pictures the list no longer has are shown as their text.
    const EmoticonList &list = emoticons();
    options.pictureSerial = list.Serial();
    const ChatLine *kept = &line;
    ChatLine filtered;
    if (!line.pictures.isEmpty()) {
        filtered = line;
        filtered.pictures.removeIf([&](const ChatPicture &p) { return p.index < 0 || p.index >= list.Count(); });
        kept = &filtered;
    }
    if (m_autoScroll)
        updateFrozen();
    // A reader's page stays where it is while text comes: a view at its end
    // that will not follow takes the piece at its top as its place.
    if (!inPlace && m_atEnd && m_autoScroll && holdsPlace())
        pinPlace();
    if (inPlace) {
        removingText([&] { m_store.ReplaceWithFirst(*kept, options); });
        m_anchor = m_position = -1;
        m_findMatches.clear();
        dropLayouts();
    } else {
        m_store.Append(*kept, options);
    }
    m_rangeDirty = m_shownDirty = true;
    afterNewText(!inPlace);
}

void ChatView::updateFrozen()
{
    // Scroll Lock holds the view still only while its window is active;
    // with no active window the last state stays.
    if (QObject *active = program().ActiveWindow.data())
        m_frozen = m_host && active == m_host->Object() && chatServices().ScrollLockOn();
}

bool ChatView::holdsPlace() const
{
    return !m_autoScroll || m_topic || hasSelection() || m_frozen || m_findHolds;
}

void ChatView::afterNewText(bool follow)
{
    if (m_autoScroll) {
        Guarded(kChatViewModule, QStringLiteral("After Sink:10"), [&] {
            if (m_store.Length() > TrimLimit)
                removingText([this] { m_store.Trim(TrimLimit); });
        });
    }
    const bool holds = !follow || holdsPlace();
    if (m_topic) {
        // The topic box shows its text from the start.
        m_atEnd = false;
        m_topPiece = m_store.AbsolutePiece(0);
        m_topOffset = -ChatViewLayout::Margin;
    }
    if (batchDepth > 0) {
        if (!m_inBatch) {
            m_inBatch = true;
            batchedViews().append(this);
        }
    } else if (!m_rangePending) {
        // The range follows once per turn of the event loop, however many
        // lines the turn brings.
        m_rangePending = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_rangePending = false;
                if (m_rangeDirty && Seen())
                    updateRange();
            },
            Qt::QueuedConnection);
    }
    // A seen view that follows its end draws only the new lines when it
    // scrolls to them (a line a turn otherwise repaints the whole page).
    if (m_autoScroll && !holds && m_atEnd && m_painted.piece >= 0 && m_findMatches.isEmpty() && Seen())
        m_followPaint = true;
    else
        viewport()->update();
    if (m_autoScroll && !holds)
        ScrollToEndSoon();
    textArrived();
}

void ChatView::ScrollToEndSoon()
{
    if (m_scrollPending)
        return;
    m_scrollPending = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_scrollPending = false;
            if (!hasSelection() && !m_frozen && !m_findHolds) {
                ScrollToEnd();
            } else if (std::exchange(m_followPaint, false)) {
                // The view stopped following meanwhile: the new lines were
                // not asked to be drawn yet.
                viewport()->update();
            }
        },
        Qt::QueuedConnection);
}

void ChatView::ScrollToEnd()
{
    const bool move = std::exchange(m_followPaint, false) && m_atEnd;
    m_atEnd = true;
    m_shownDirty = true;
    // A view nobody sees works its range out when it is next painted.
    if (Seen()) {
        updateRange();
        if (move && movePainted())
            return;
    } else {
        m_rangeDirty = m_shownDirty = true;
    }
    viewport()->update();
}

std::unique_ptr<QTextDocument> ChatView::ToDocument() const
{
    auto document = std::make_unique<QTextDocument>();
    QTextCursor c(document.get());
    for (int i = 0; i < m_store.Count(); ++i) {
        const StoredLine &l = m_store.At(i);
        if (!(l.flags & StoredLine::FirstInPlace))
            c.insertBlock();
        for (const StoredRun &r : l.runs)
            c.insertText(l.text.mid(r.start, r.length), runFormat(r));
        if (l.runs.isEmpty())
            c.insertText(l.text);
    }
    return document;
}

bool ChatView::viewportEvent(QEvent *event)
{
    if (event->type() == QEvent::Show && m_rangeDirty)
        updateRange();
    return QAbstractScrollArea::viewportEvent(event);
}

void ChatView::hideEvent(QHideEvent *event)
{
    // A window in the background keeps its lines, not their layouts.
    dropLayouts();
    QAbstractScrollArea::hideEvent(event);
}

void ChatView::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    // A view at its end stays there; a reader's place stays at the top, by
    // its text when the lines wrap anew.
    if (m_layoutWidth != viewport()->width()) {
        m_layoutWidth = viewport()->width();
        relayout();
    }
    m_rangeDirty = m_shownDirty = true;
    if (m_autoScroll && !m_topic && m_atEnd)
        ScrollToEndSoon();
}

int ChatView::DimmedColor() const
{
    constexpr int darkGrey = 14;
    constexpr int lightGrey = 15;
    const QColor background = PaletteQColor(m_backgroundIndex);
    return ContrastRatio(PaletteQColor(darkGrey), background) >= ContrastRatio(PaletteQColor(lightGrey), background)
        ? darkGrey
        : lightGrey;
}

void ChatView::SetMarker()
{
    m_marker = m_store.IsEmpty() ? m_store.Origin() : m_store.At(m_store.Count() - 1).end();
    viewport()->update();
}

void ChatView::ClearMarker()
{
    if (!m_marker)
        return;
    m_marker.reset();
    viewport()->update();
}

std::optional<int> ChatView::MarkerPosition() const
{
    if (!m_marker)
        return std::nullopt;
    return int(std::max<qint64>(0, m_store.FromAbsolute(*m_marker)));
}

bool ChatView::MarkerShown() const
{
    // Lines came after it (its own line may be trimmed: then all came after).
    return m_marker && !m_store.IsEmpty() && *m_marker < m_store.At(m_store.Count() - 1).end();
}

void ChatView::markerSeenCheck()
{
    if (MarkerShown() && m_atEnd && m_host && IsActiveWindow(m_host))
        ClearMarker();
}

bool ChatView::JumpToMarker()
{
    if (!MarkerShown())
        return false;
    const int line = m_store.LineAt(m_store.FromAbsolute(*m_marker));
    if (line < 0)
        return false;
    m_atEnd = false;
    m_topPiece = m_store.At(line).piece;
    m_topOffset = 0;
    placeMoved(false);
    return true;
}

