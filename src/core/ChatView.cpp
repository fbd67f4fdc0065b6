#include "core/ChatView.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QCursor>
#include <QImage>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QRegularExpression>
#include <QScrollBar>
#include <QStyleOptionSlider>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextLayout>
#include <QTimer>
#include <algorithm>
#include <cmath>

#include "core/ChatMenuPoint.h"
#include "core/ChatServices.h"
#include "core/ChatText.h"
#include "core/Emoticons.h"
#include "core/ErrorLog.h"
#include "core/IniHelpers.h"
#include "core/OpenWindows.h"
#include "core/Palette.h"
#include "core/Program.h"
#include "core/RegistryHelpers.h"
#include "core/Services.h"
#include "core/SettingsSchema.h"
#include "core/StoredFont.h"
#include "core/TextHelpers.h"

namespace {

const QString kChatViewModule = QStringLiteral("clsRTBScroll");

// Room around the text, as a text box leaves it.
constexpr int Margin = 4;
// Laid-out pieces kept: a few screens' worth.
constexpr int CachedPieces = 200;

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

// A piece of a line as drawn: its layout at the view's width. Pictures stand
// in the layout as one wide blank each; `pictures` maps them back to the text.
struct ChatView::Piece {
    struct Picture {
        qint32 display = 0; // index in the layout's text
        qint32 text = 0;    // index in the line's text
        qint32 length = 0;  // characters of the line it stands for
        QImage pixmap;
    };
    QTextLayout layout;
    QList<Picture> pictures;
    qint32 from = 0; // the piece's range of its line's text
    qint32 to = 0;
    qreal height = 0;
    mutable quint64 used = 0;

    qint32 toDisplay(qint32 textIndex) const
    {
        qint32 shift = 0;
        for (const Picture &p : pictures) {
            if (p.text >= textIndex)
                break;
            shift += std::min(p.length, textIndex - p.text) - (textIndex >= p.text + p.length ? 1 : 0);
        }
        return textIndex - from - shift;
    }
    qint32 toText(qint32 display) const
    {
        qint32 shift = 0;
        for (const Picture &p : pictures) {
            if (p.display >= display)
                break;
            shift += p.length - 1;
        }
        return from + display + shift;
    }
};

struct ChatView::Shown {
    int line = 0;
    int piece = 0;
    qreal top = 0;
    std::shared_ptr<Piece> laid;
};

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
    m_store.Clear();
    m_painted = Painted{};
    m_findHolds = false;
    m_findMatches.clear();
    m_findCurrent = -1;
    m_anchor = m_position = -1;
    m_marker.reset();
    m_atEnd = true;
    m_topPiece = 0;
    m_rangeDirty = m_shownDirty = true;
    dropLayouts();
    updateRange();
    viewport()->update();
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
// A bar whose range grows by a line for every line that comes: it draws
// again only when what it shows moves (the handle, or an end reached or
// left), not for each line of a long history.
class ChatScrollBar : public QScrollBar {
public:
    using QScrollBar::QScrollBar;

    // Range, page and value in one step: the bar is drawn again only when
    // the end state looks different (the range alone would move the handle).
    void setPlace(int maximum, int pageStep, int value)
    {
        m_placing = true;
        setRange(0, maximum);
        setPageStep(pageStep);
        setValue(value);
        m_placing = false;
        const Look now = look();
        if (m_drawn && *m_drawn == now)
            return;
        // A line at the end only resizes the handle: the rows it covered and
        // covers are drawn again, not the whole height of the bar.
        if (m_drawn && m_drawn->atMinimum == now.atMinimum && m_drawn->atMaximum == now.atMaximum &&
            m_drawn->handle.isValid() && now.handle.isValid()) {
            const QRect handles = m_drawn->handle.united(now.handle);
            update(QRect(0, handles.top() - HandleMargin, width(), handles.height() + 2 * HandleMargin) & rect());
        } else {
            update();
        }
    }

protected:
    void sliderChange(SliderChange change) override
    {
        if (change == SliderValueChange || change == SliderRangeChange || change == SliderStepsChange) {
            if (m_placing || (m_drawn && *m_drawn == look()))
                return;
        }
        QScrollBar::sliderChange(change);
    }
    void paintEvent(QPaintEvent *event) override
    {
        m_drawn = look();
        // A gradient fill taller than about 96 rows is split over Qt's raster
        // thread pool, waking every pool thread each time the bar is drawn.
        // Drawn band by band into a shared image, no fill is that tall.
        const QRect area = event->rect();
        if (area.height() <= BandHeight) {
            QScrollBar::paintEvent(event);
            return;
        }
        const qreal ratio = devicePixelRatioF();
        QImage &band = bandImage();
        const QSize size(int(std::ceil(width() * ratio)), int(std::ceil(BandHeight * ratio)));
        if (band.size() != size || band.devicePixelRatio() != ratio) {
            band = QImage(size, QImage::Format_RGB32);
            band.setDevicePixelRatio(ratio);
        }
        const QBrush background = palette().brush(backgroundRole());
        for (int top = area.top(); top <= area.bottom(); top += BandHeight) {
            const QRect rect(0, top, width(), std::min(BandHeight, area.bottom() + 1 - top));
            {
                QPainter fill(&band);
                fill.fillRect(QRect(0, 0, width(), BandHeight), background);
            }
            // The bar's own drawing (with its hover and pressed state) lands
            // in the band: every painter on the bar is sent there meanwhile.
            m_bandTop = top;
            QScrollBar::paintEvent(event);
            m_bandTop.reset();
            QPainter(this).drawImage(rect.topLeft(), band, QRect(QPoint(), rect.size() * ratio));
        }
    }
    QPaintDevice *redirected(QPoint *offset) const override
    {
        if (!m_bandTop)
            return QScrollBar::redirected(offset);
        if (offset)
            *offset = QPoint(0, *m_bandTop);
        return &bandImage();
    }

private:
    struct Look {
        QRect handle;
        bool atMinimum = false;
        bool atMaximum = false;
        bool operator==(const Look &) const = default;
    };
    Look look() const
    {
        QStyleOptionSlider option;
        initStyleOption(&option);
        return Look{style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, this),
                    value() <= minimum(), value() >= maximum()};
    }
    // The style may draw a handle's outline a pixel or two outside its rectangle.
    static constexpr int HandleMargin = 2;
    // Rows a band covers: (rows + 32) / 64 pool segments stays at one.
    static constexpr int BandHeight = 64;
    static QImage &bandImage()
    {
        static QImage image;
        return image;
    }
    std::optional<Look> m_drawn;
    bool m_placing = false;
    std::optional<int> m_bandTop;
};
} // namespace

ChatView::ChatView(ChatViewRole role, QWidget *parent) : QAbstractScrollArea(parent), m_role(role)
{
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
    // A scroll of the user's (wheel, bar, keys) that reaches the end has read
    // past the marker; the value is known once the action is done.
    connect(verticalScrollBar(), &QScrollBar::actionTriggered, this, [this](int) {
        if (m_marker)
            QMetaObject::invokeMethod(this, [this] { markerSeenCheck(); }, Qt::QueuedConnection);
    });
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
    dropLayouts();
    m_rangeDirty = true;
    updateRange();
    viewport()->update();
}

void ChatView::dropLayouts()
{
    m_layouts.clear();
    m_shown.clear();
    m_shownDirty = true;
    m_rangeDirty = true;
}

void ChatView::setWrapping(bool on)
{
    if (m_wrap == on)
        return;
    m_wrap = on;
    dropLayouts();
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
    return std::max(1, viewport()->width() - 2 * Margin);
}

const ChatView::Piece &ChatView::piece(int line, int pieceIndex) const
{
    const QPair<qint64, int> key(m_store.FirstSerial() + line, pieceIndex);
    auto found = m_layouts.constFind(key);
    if (found != m_layouts.constEnd()) {
        (*found)->used = ++m_useClock;
        return **found;
    }
    if (m_layouts.size() >= CachedPieces) {
        // The least used half goes.
        QList<quint64> uses;
        uses.reserve(m_layouts.size());
        for (const auto &p : std::as_const(m_layouts))
            uses.append(p->used);
        std::nth_element(uses.begin(), uses.begin() + uses.size() / 2, uses.end());
        const quint64 median = uses[uses.size() / 2];
        for (auto it = m_layouts.begin(); it != m_layouts.end();)
            it = (*it)->used <= median ? m_layouts.erase(it) : std::next(it);
    }
    ++m_layoutCount;
    const StoredLine &l = m_store.At(line);
    auto laid = std::make_shared<Piece>();
    laid->from = l.pieceStart(pieceIndex);
    laid->to = l.pieceEnd(pieceIndex);
    laid->used = ++m_useClock;
    const QFont base = LineFontOf(line);
    const EmoticonList &list = emoticons();
    const bool picturesValid = list.Serial() == l.pictureSerial;
    QString display;
    display.reserve(laid->to - laid->from);
    QList<QTextLayout::FormatRange> formats;
    for (const StoredRun &r : l.runs) {
        const qint32 s = std::max(r.start, laid->from);
        const qint32 e = std::min(r.start + r.length, laid->to);
        if (s >= e)
            continue;
        QTextCharFormat f = runFormat(r);
        const qsizetype at = display.size();
        if (r.has(StoredRun::Picture) && picturesValid && r.picture >= 0 && r.picture < list.Count() && s == r.start) {
            // One blank as wide as the picture holds its place.
            const QImage pixmap = list.At(r.picture).picture;
            QFont blank = base;
            const qreal space = QFontMetricsF(base).horizontalAdvance(QLatin1Char(' '));
            blank.setLetterSpacing(QFont::AbsoluteSpacing, std::max<qreal>(0, pixmap.width() - space));
            f.setFont(blank, QTextCharFormat::FontPropertiesSpecifiedOnly);
            f.setFontUnderline(false);
            laid->pictures.append(Piece::Picture{qint32(at), r.start, r.length, pixmap});
            display += QLatin1Char(' ');
            formats.append(QTextLayout::FormatRange{int(at), 1, f});
            continue;
        }
        display += QStringView(l.text).mid(s, e - s);
        formats.append(QTextLayout::FormatRange{int(at), int(e - s), f});
    }
    if (l.runs.isEmpty())
        display = l.text.mid(laid->from, laid->to - laid->from);
    QTextLayout &layout = laid->layout;
    layout.setText(display);
    layout.setFont(base);
    layout.setFormats(formats);
    QTextOption option;
    option.setWrapMode(m_wrap ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.setCacheEnabled(true);
    const qreal width = textWidth();
    qreal y = 0;
    layout.beginLayout();
    for (;;) {
        QTextLine row = layout.createLine();
        if (!row.isValid())
            break;
        row.setLineWidth(width);
        row.setPosition(QPointF(0, y));
        qreal height = row.height();
        for (const Piece::Picture &p : laid->pictures)
            if (p.display >= row.textStart() && p.display < row.textStart() + row.textLength())
                height = std::max<qreal>(height, p.pixmap.height() / std::max<qreal>(1, p.pixmap.devicePixelRatio()));
        if (height > row.height())
            row.setPosition(QPointF(0, y + (height - row.height()) / 2));
        y += height;
    }
    layout.endLayout();
    laid->height = std::max<qreal>(y, QFontMetricsF(base).lineSpacing());
    return **m_layouts.insert(key, std::move(laid));
}

void ChatView::updateRange() const
{
    m_rangeDirty = false;
    m_shownDirty = true;
    auto *self = const_cast<ChatView *>(this);
    QScrollBar *bar = self->verticalScrollBar();
    const qint64 pieces = m_store.PieceCount();
    const int height = viewport()->height();
    // The last page, laid out from the bottom up.
    qreal y = height - Margin;
    int whole = 0;
    qint64 p = pieces - 1;
    for (; p >= 0 && y > 0; --p) {
        const int line = m_store.LineOfPiece(p);
        y -= piece(line, int(p - m_store.FirstPiece(line))).height;
        if (y >= 0)
            ++whole;
    }
    // Everything fits; or the last page starts at its top piece, one further
    // when that piece's top is cut (one step up shows it whole).
    qint64 maximum = 0;
    if (p >= 0 || y < Margin)
        maximum = std::min(y < 0 ? p + 2 : p + 1, std::max<qint64>(0, pieces - 1));
    m_settingBar = true;
    const int last = int(std::min<qint64>(maximum, INT_MAX));
    int value = last;
    if (!m_atEnd) {
        const qint64 top = m_store.PieceFromAbsolute(m_topPiece);
        if (top < 0)
            self->m_topPiece = m_store.AbsolutePiece(0);
        value = int(std::clamp<qint64>(top, 0, last));
    }
    static_cast<ChatScrollBar *>(bar)->setPlace(last, std::max(1, whole - 1), value);
    m_settingBar = false;
}

const QList<ChatView::Shown> &ChatView::shown() const
{
    if (m_rangeDirty)
        updateRange();
    if (!m_shownDirty)
        return m_shown;
    m_shownDirty = false;
    m_shown.clear();
    const qint64 pieces = m_store.PieceCount();
    if (pieces == 0)
        return m_shown;
    const int height = viewport()->height();
    const QScrollBar *bar = verticalScrollBar();
    const bool fromBottom = m_atEnd && bar->maximum() > 0;
    if (fromBottom) {
        qreal y = height - Margin;
        for (qint64 p = pieces - 1; p >= 0 && y > 0; --p) {
            const int line = m_store.LineOfPiece(p);
            const int index = int(p - m_store.FirstPiece(line));
            piece(line, index);
            auto laid = m_layouts.value({m_store.FirstSerial() + line, index});
            y -= laid->height;
            m_shown.prepend(Shown{line, index, y, laid});
        }
        return m_shown;
    }
    qint64 top = m_atEnd ? 0 : std::clamp<qint64>(m_store.PieceFromAbsolute(m_topPiece), 0, pieces - 1);
    qreal y = top == 0 ? Margin : 0;
    for (qint64 p = top; p < pieces && y < height; ++p) {
        const int line = m_store.LineOfPiece(p);
        const int index = int(p - m_store.FirstPiece(line));
        piece(line, index);
        auto laid = m_layouts.value({m_store.FirstSerial() + line, index});
        m_shown.append(Shown{line, index, y, laid});
        y += laid->height;
    }
    return m_shown;
}

void ChatView::setBarValue(qint64 value) const
{
    m_settingBar = true;
    const_cast<ChatView *>(this)->verticalScrollBar()->setValue(int(value));
    m_settingBar = false;
}

void ChatView::scrollContentsBy(int, int)
{
    if (m_settingBar)
        return;
    const QScrollBar *bar = verticalScrollBar();
    m_atEnd = bar->value() >= bar->maximum();
    if (!m_atEnd)
        m_topPiece = m_store.AbsolutePiece(bar->value());
    m_shownDirty = true;
    viewport()->update();
}

void ChatView::InsertLine(const ChatLine &line, int /*color: in its runs*/, bool inPlace, bool restored)
{
    // The line's font: the window's, or a code-4 segment's when the font
    // exists and the size is given.
    const QPair<QString, int> window = windowFont();
    if (window.first != m_windowFamily || window.second != m_windowSize) {
        m_windowFamily = window.first;
        m_windowSize = window.second;
        dropLayouts();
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
    if (inPlace) {
        m_store.ReplaceWithFirst(*kept, options);
        m_anchor = m_position = -1;
        m_findMatches.clear();
        dropLayouts();
    } else {
        m_store.Append(*kept, options);
    }
    m_rangeDirty = m_shownDirty = true;
    afterNewText(!inPlace);
}

void ChatView::afterNewText(bool follow)
{
    if (m_autoScroll) {
        Guarded(kChatViewModule, QStringLiteral("After Sink:10"), [&] {
            if (m_store.Length() > TrimLimit)
                m_store.Trim(TrimLimit);
        });
        // Scroll Lock holds the view still only while its window is active;
        // with no active window the last state stays.
        if (QObject *active = program().ActiveWindow.data())
            m_frozen = m_host && active == m_host->Object() && chatServices().ScrollLockOn();
    }
    const bool holds = !m_autoScroll || !follow || m_topic || hasSelection() || m_frozen || m_findHolds;
    if (holds && m_atEnd && !m_topic && m_autoScroll) {
        // The page shown stays where it is: the view stops following.
        const QList<Shown> &now = m_shown;
        if (!now.isEmpty()) {
            m_atEnd = false;
            m_topPiece = m_store.AbsolutePiece(m_store.FirstPiece(std::min(now.first().line, m_store.Count() - 1)) +
                                               now.first().piece);
        }
    }
    if (m_topic) {
        // The topic box shows its text from the start.
        m_atEnd = false;
        m_topPiece = m_store.AbsolutePiece(0);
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
    if (m_autoScroll && !holds && m_atEnd && m_painted.serial >= 0 && m_findMatches.isEmpty() && Seen())
        m_followPaint = true;
    else
        viewport()->update();
    if (m_autoScroll && !holds)
        ScrollToEndSoon();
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

bool ChatView::movePainted()
{
    const Painted was = m_painted;
    const QSize size = viewport()->size();
    if (was.serial < 0 || was.size != size)
        return false;
    for (const Shown &s : shown()) {
        if (m_store.FirstSerial() + s.line != was.serial || s.piece != was.piece)
            continue;
        // Whole pixels only: a part shift would draw the text elsewhere than
        // a fresh paint does.
        const qreal shift = was.top - s.top;
        if (shift < 0 || shift >= size.height() || shift != std::round(shift))
            return false;
        if (shift > 0)
            viewport()->scroll(0, -int(shift), viewport()->rect());
        const int from = std::max(0, int(std::floor(was.bottom - shift)));
        viewport()->update(QRect(0, from, size.width(), size.height() - from));
        // The pixels now stand for the new page (the part asked for is drawn
        // from it, and moves along with any later move before that).
        const Shown &last = shown().last();
        m_painted = Painted{m_store.FirstSerial() + last.line, last.piece, last.top, last.top + last.laid->height, size};
        return true;
    }
    return false;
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

qint64 ChatView::SelectionStart() const
{
    if (!hasSelection())
        return -1;
    return std::clamp<qint64>(m_store.FromAbsolute(std::min(m_anchor, m_position)), 0, m_store.Length());
}

qint64 ChatView::SelectionEnd() const
{
    if (!hasSelection())
        return -1;
    return std::clamp<qint64>(m_store.FromAbsolute(std::max(m_anchor, m_position)), 0, m_store.Length());
}

void ChatView::setSelection(qint64 anchor, qint64 position)
{
    if (anchor < 0 || position < 0) {
        m_anchor = m_position = -1;
    } else {
        m_anchor = m_store.Absolute(std::clamp<qint64>(anchor, 0, m_store.Length()));
        m_position = m_store.Absolute(std::clamp<qint64>(position, 0, m_store.Length()));
    }
    viewport()->update();
}

QString ChatView::SelectedPlainText() const
{
    if (!hasSelection())
        return QString();
    return m_store.TextBetween(SelectionStart(), SelectionEnd());
}

void ChatView::copy() const
{
    if (hasSelection())
        QApplication::clipboard()->setText(SelectedPlainText());
}

qint64 ChatView::PositionAt(const QPoint &pos) const
{
    const QList<Shown> &list = shown();
    if (list.isEmpty())
        return -1;
    for (const Shown &s : list) {
        if (pos.y() >= s.top + s.laid->height && &s != &list.last())
            continue;
        const StoredLine &l = m_store.At(s.line);
        if (pos.y() < s.top) {
            // Above the first piece shown: its start.
            return m_store.FromAbsolute(l.start + s.laid->from);
        }
        const QTextLayout &layout = s.laid->layout;
        const qreal y = pos.y() - s.top;
        int row = layout.lineCount() - 1;
        for (int i = 0; i < layout.lineCount(); ++i)
            if (y < layout.lineAt(i).y() + layout.lineAt(i).height()) {
                row = i;
                break;
            }
        if (row < 0)
            return m_store.FromAbsolute(l.start + s.laid->from);
        if (pos.y() >= s.top + s.laid->height)
            return m_store.FromAbsolute(l.start + s.laid->to);
        const int display = layout.lineAt(row).xToCursor(pos.x() - Margin);
        return m_store.FromAbsolute(l.start + s.laid->toText(display));
    }
    return -1;
}

QRect ChatView::CursorRect(qint64 position) const
{
    const int line = m_store.LineAt(position);
    if (line < 0)
        return QRect();
    const StoredLine &l = m_store.At(line);
    const qint32 index = qint32(std::clamp<qint64>(m_store.Absolute(position) - l.start, 0, l.text.size()));
    for (const Shown &s : shown()) {
        if (s.line != line || index < s.laid->from || (index >= s.laid->to && s.piece + 1 < l.pieceCount()))
            continue;
        const QTextLayout &layout = s.laid->layout;
        const int display = s.laid->toDisplay(index);
        const QTextLine row = layout.lineForTextPosition(std::min(display, int(layout.text().size())));
        if (!row.isValid())
            return QRect(Margin, int(s.top), 1, int(s.laid->height));
        return QRect(int(Margin + row.cursorToX(display)), int(s.top + row.y()), 1, int(row.height()));
    }
    return QRect();
}

QRect ChatView::LineRect(int line) const
{
    QRectF r;
    for (const Shown &s : shown())
        if (s.line == line)
            r |= QRectF(0, s.top, viewport()->width(), s.laid->height);
    return r.toAlignedRect();
}

struct ChatView::RowAt {
    const Shown *shown = nullptr;
    QTextLine row;
    bool lastRow = false;
    qreal x = 0;
};

std::optional<ChatView::RowAt> ChatView::rowAt(const QPoint &pos) const
{
    for (const Shown &s : shown()) {
        if (pos.y() < s.top || pos.y() >= s.top + s.laid->height)
            continue;
        const QTextLayout &layout = s.laid->layout;
        const qreal y = pos.y() - s.top;
        for (int i = 0; i < layout.lineCount(); ++i) {
            const QTextLine row = layout.lineAt(i);
            if (y >= row.y() && y < row.y() + row.height())
                return RowAt{&s, row, i + 1 == layout.lineCount(), qreal(pos.x() - Margin)};
        }
    }
    return std::nullopt;
}

QString ChatView::LinkAt(const QPoint &pos) const
{
    if (!m_urlDetect)
        return QString();
    const std::optional<RowAt> at = rowAt(pos);
    if (!at || at->x < 0 || at->x > at->row.naturalTextWidth())
        return QString();
    int display = at->row.xToCursor(at->x, QTextLine::CursorOnCharacter);
    if (display > at->row.textStart() && at->row.cursorToX(display) > at->x)
        --display;
    const QString text = m_store.LinkTextAt(at->shown->line, at->shown->laid->toText(display));
    return text.isEmpty() ? QString() : LinkHref(text);
}

QString ChatView::WordAt(const QPoint &pos, bool brackets) const
{
    const std::optional<RowAt> at = rowAt(pos);
    if (!at)
        return QString();
    int display = at->row.xToCursor(at->x);
    // The caret lands before or after the character under the point,
    // depending on which half of it was hit.
    if (at->x < at->row.cursorToX(display))
        --display;
    if (display >= at->row.textStart() + at->row.textLength() && !at->lastRow)
        return QString();
    const StoredLine &l = m_store.At(at->shown->line);
    return WordAtIndex(l.text, display < 0 ? -1 : at->shown->laid->toText(display), brackets);
}

QString WordAtPoint(const ChatView *view, const QPoint &point, bool brackets)
{
    return view ? view->WordAt(point, brackets) : QString();
}

namespace {
// The current match stands apart from the others.
QColor matchColor(bool current)
{
    return current ? QColor(255, 140, 0) : QColor(255, 255, 0);
}
} // namespace

QList<ChatView::Highlight> ChatView::ShownHighlights() const
{
    QList<Highlight> out;
    const QList<Shown> &list = shown();
    if (list.isEmpty())
        return out;
    const StoredLine &first = m_store.At(list.first().line);
    const StoredLine &last = m_store.At(list.last().line);
    const qint64 from = first.start + list.first().laid->from;
    const qint64 to = last.start + list.last().laid->to;
    for (qsizetype i = 0; i < m_findMatches.size(); ++i) {
        const FindMatch &m = m_findMatches[i];
        if (m.start + m.length <= from || m.start >= to || m_store.FromAbsolute(m.start) < 0)
            continue;
        out.append(Highlight{FindMatch{m_store.FromAbsolute(m.start), m.length}, matchColor(i == m_findCurrent)});
    }
    return out;
}

void ChatView::paintEvent(QPaintEvent *event)
{
    QPainter painter(viewport());
    const QList<Shown> &list = shown();
    const QColor lineBackground = PaletteQColor(m_backgroundIndex);
    const bool fillLines = lineBackground != palette().color(QPalette::Base);
    const qint64 selFrom = hasSelection() ? std::min(m_anchor, m_position) : 0;
    const qint64 selTo = hasSelection() ? std::max(m_anchor, m_position) : 0;
    const QList<FindMatch> matches = m_findMatches;
    for (const Shown &s : list) {
        const QRectF area(0, s.top, viewport()->width(), s.laid->height);
        if (!area.intersects(event->rect()))
            continue;
        const StoredLine &l = m_store.At(s.line);
        if (fillLines) {
            // An unwrapped line (the topic box) is painted as far as its text.
            QRectF fill = area;
            if (!m_wrap)
                fill.setWidth(std::min<qreal>(area.width(), 2 * Margin + s.laid->layout.maximumWidth()));
            painter.fillRect(fill, lineBackground);
        }
        QList<QTextLayout::FormatRange> marks;
        const auto mark = [&](qint64 from, qint64 to, const QTextCharFormat &f) {
            const qint64 a = std::max<qint64>(from - l.start, s.laid->from);
            const qint64 b = std::min<qint64>(to - l.start, s.laid->to);
            if (a >= b)
                return;
            const int da = s.laid->toDisplay(qint32(a));
            const int db = s.laid->toDisplay(qint32(b));
            marks.append(QTextLayout::FormatRange{da, std::max(1, db - da), f});
        };
        for (qsizetype i = 0; i < matches.size(); ++i) {
            const FindMatch &m = matches[i];
            if (m.start + m.length <= l.start || m.start >= l.end())
                continue;
            QTextCharFormat f;
            f.setBackground(matchColor(i == m_findCurrent));
            f.setForeground(QColor(Qt::black));
            mark(m.start, m.start + m.length, f);
        }
        if (hasSelection()) {
            QTextCharFormat f;
            f.setBackground(palette().brush(QPalette::Highlight));
            f.setForeground(palette().brush(QPalette::HighlightedText));
            mark(selFrom, selTo, f);
        }
        s.laid->layout.draw(&painter, QPointF(Margin, s.top), marks);
        for (const Piece::Picture &p : s.laid->pictures) {
            const QTextLine row = s.laid->layout.lineForTextPosition(p.display);
            if (!row.isValid())
                continue;
            const QSizeF size = p.pixmap.deviceIndependentSize();
            const qreal x = Margin + row.cursorToX(p.display);
            const qreal y = s.top + row.y() + (row.height() - size.height()) / 2;
            painter.drawImage(QPointF(x, y), p.pixmap);
        }
    }
    // The marker, over everything: under the last piece of the last line
    // read, or above the first line when that line is trimmed.
    if (MarkerShown() && !list.isEmpty()) {
        std::optional<int> y;
        for (const Shown &s : list) {
            const StoredLine &l = m_store.At(s.line);
            if (*m_marker == l.end() && s.piece == l.pieceCount() - 1)
                y = QRectF(0, s.top, 1, s.laid->height).toAlignedRect().bottom() + 1;
            else if (*m_marker < l.start && s.line == 0 && s.piece == 0)
                y = int(std::floor(s.top));
        }
        if (y) {
            // Red stands out from the text and from either kind of background.
            painter.setPen(QPen(PaletteQColor(4), 1));
            painter.drawLine(0, *y, viewport()->width(), *y);
        }
    }
    m_painted = Painted{};
    if (!list.isEmpty()) {
        const Shown &last = list.last();
        m_painted = Painted{m_store.FirstSerial() + last.line, last.piece, last.top, last.top + last.laid->height,
                            viewport()->size()};
    }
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
    if (m_layoutWidth != viewport()->width()) {
        m_layoutWidth = viewport()->width();
        dropLayouts();
    }
    m_rangeDirty = m_shownDirty = true;
    if (m_autoScroll && !m_topic)
        ScrollToEndSoon();
}

void ChatView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    const qint64 at = PositionAt(event->position().toPoint());
    m_press = event->position().toPoint();
    m_selecting = at >= 0;
    if (event->modifiers() & Qt::ShiftModifier && hasSelection() && at >= 0) {
        m_position = m_store.Absolute(at);
    } else {
        m_anchor = m_position = at < 0 ? -1 : m_store.Absolute(at);
    }
    viewport()->update();
    event->accept();
}

void ChatView::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint point = event->position().toPoint();
    if (m_selecting && (event->buttons() & Qt::LeftButton)) {
        const qint64 at = PositionAt(point);
        if (at >= 0 && m_store.Absolute(at) != m_position) {
            m_position = m_store.Absolute(at);
            viewport()->update();
        }
    } else if (m_urlDetect) {
        // Only when the pointer comes onto a link or leaves it: the window's
        // actions set the hand over nicks and words of their own.
        const bool overLink = !LinkAt(point).isEmpty();
        if (overLink != m_overLink) {
            m_overLink = overLink;
            viewport()->setCursor(overLink ? Qt::PointingHandCursor : Qt::IBeamCursor);
        }
    }
    QAbstractScrollArea::mouseMoveEvent(event);
}

void ChatView::mouseReleaseEvent(QMouseEvent *event)
{
    const bool wasSelecting = std::exchange(m_selecting, false);
    const std::optional<QPoint> press = std::exchange(m_press, std::nullopt);
    if (event->button() == Qt::LeftButton && wasSelecting && !hasSelection() && press && m_urlDetect) {
        const QString href = LinkAt(event->position().toPoint());
        if (!href.isEmpty() && href == LinkAt(*press))
            OpenLink(href);
    }
    if (hasSelection() && QApplication::clipboard()->supportsSelection())
        QApplication::clipboard()->setText(SelectedPlainText(), QClipboard::Selection);
    QAbstractScrollArea::mouseReleaseEvent(event);
}

void ChatView::mouseDoubleClickEvent(QMouseEvent *event)
{
    // The word under the pointer is selected, as in a text box.
    const qint64 at = PositionAt(event->position().toPoint());
    const int line = m_store.LineAt(at);
    if (at >= 0 && line >= 0) {
        const StoredLine &l = m_store.At(line);
        qint64 from = std::clamp<qint64>(m_store.Absolute(at) - l.start, 0, l.text.size());
        qint64 to = from;
        while (from > 0 && !l.text[from - 1].isSpace())
            --from;
        while (to < l.text.size() && !l.text[to].isSpace())
            ++to;
        m_anchor = l.start + from;
        m_position = l.start + to;
        viewport()->update();
    }
    QAbstractScrollArea::mouseDoubleClickEvent(event);
}

void ChatView::OpenLink(const QString &href)
{
    // The link whole, also past 1024 characters: a cut address would open
    // another page.
    const QString path = program().MainIniPath;
    const qint16 behaviour =
        path.isEmpty() ? 0 : IniInteger(ReadKey(path, Ini::Main::BrowserBehaviour)).value_or(0);
    switch (behaviour) {
    case 2:
        chatServices().OpenBrowserWindow(href);
        break;
    case 1:
    default:
        OpenInDefaultBrowser(href);
        break;
    }
}

void ChatView::linkMenu(const QString &href, const QPoint &globalPos)
{
    const int chosen = chatServices().ShowPopupMenu(
        {QStringLiteral("-URL Popup"), QStringLiteral("Copy to Clipboard"), QStringLiteral("Open in Current Browser"),
         QStringLiteral("Open in New Browser"), QStringLiteral("Open in Velmora Browser")},
        globalPos);
    switch (chosen) {
    case 2:
        QApplication::clipboard()->setText(href);
        break;
    case 3:
    case 4:
        OpenInDefaultBrowser(href);
        break;
    case 5:
        chatServices().OpenBrowserWindow(href);
        break;
    default:
        break;
    }
}

void ChatView::contextMenuEvent(QContextMenuEvent *event)
{
    if (m_autoScroll && hasSelection()) {
        const int chosen = chatServices().ShowPopupMenu({QStringLiteral("-Clipboard"), QStringLiteral("Copy")},
                                                        ChatMenuPoint(this, QCursor::pos()));
        if (chosen > 0)
            QApplication::clipboard()->setText(SelectedPlainText());
        event->accept();
        return;
    }
    if (m_urlDetect) {
        const QString href = LinkAt(event->pos());
        if (!href.isEmpty()) {
            linkMenu(href, ChatMenuPoint(this, QCursor::pos()));
            event->accept();
            return;
        }
    }
    // The window's own menu.
    event->ignore();
}

void ChatView::pasteLines()
{
    const QString text = QApplication::clipboard()->text();
    // Not only CR LF: text copied from programs here ends its lines in LF.
    static const QRegularExpression lineEnd(QStringLiteral("\r\n|\r|\n"));
    const QStringList lines = text.split(lineEnd);
    if (lines.size() < 2)
        return;
    // Every line runs as if typed, commands included: the user sees what is
    // about to run first.
    QStringList preview = lines.mid(0, 5);
    if (lines.size() > 5)
        preview.append(QStringLiteral("..."));
    const int answer = prompter().MessageBox(
        QStringLiteral("Run these %1 pasted lines as typed input?\n\n%2").arg(lines.size()).arg(preview.join(QLatin1Char('\n'))),
        int(Prompter::YesNo) + int(Prompter::Question), QStringLiteral("Multi-line Paste"));
    if (answer != Prompter::Yes)
        return;
    const int key = program().CurrentServerKey;
    for (const QString &line : lines)
        ParseCommands(line, key, CommandContext{CommandOrigin::Typed, false, 0});
}

void ChatView::typeIntoInput(QKeyEvent *event)
{
    QWidget *target = chatServices().FocusInput(QStringLiteral("clsRTB Scroll WM_CHAR"), true);
    if (!target)
        return;
    auto *line = qobject_cast<QLineEdit *>(target);
    auto *plain = qobject_cast<QPlainTextEdit *>(target);
    auto *rich = qobject_cast<QTextEdit *>(target);
    for (const QChar c : event->text()) {
        const ushort code = c.unicode();
        if (code > 32) {
            if (line)
                line->insert(QString(c));
            else if (plain)
                plain->textCursor().insertText(QString(c));
            else if (rich)
                rich->textCursor().insertText(QString(c));
        } else if (code == 8) {
            if (line) {
                line->setText(line->text().chopped(line->text().isEmpty() ? 0 : 1));
                line->end(false);
            } else if (plain || rich) {
                QTextDocument *doc = plain ? plain->document() : rich->document();
                QTextCursor cur(doc);
                cur.movePosition(QTextCursor::End);
                cur.deletePreviousChar();
                plain ? plain->setTextCursor(cur) : rich->setTextCursor(cur);
            }
        } else if (code == 27) {
            // A single-line box holds no line break.
            if (plain || rich) {
                QTextDocument *doc = plain ? plain->document() : rich->document();
                QTextCursor cur(doc);
                cur.movePosition(QTextCursor::End);
                cur.insertText(QStringLiteral("\n"));
                plain ? plain->setTextCursor(cur) : rich->setTextCursor(cur);
            }
        }
    }
}

void ChatView::keyPressEvent(QKeyEvent *event)
{
    const Qt::KeyboardModifiers mods = event->modifiers();
    const bool ctrl = mods & Qt::ControlModifier;
    if (ctrl && event->key() == Qt::Key_V) {
        if (m_autoScroll)
            Guarded(kChatViewModule, QStringLiteral("After Sink:30"), [&] { pasteLines(); });
        event->accept();
        return;
    }
    if (event->matches(QKeySequence::Copy) || (ctrl && event->key() == Qt::Key_Insert)) {
        copy();
        event->accept();
        return;
    }
    if (event->matches(QKeySequence::SelectAll)) {
        selectAll();
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_Home || event->key() == Qt::Key_End) {
        verticalScrollBar()->triggerAction(event->key() == Qt::Key_Home ? QAbstractSlider::SliderToMinimum
                                                                         : QAbstractSlider::SliderToMaximum);
        event->accept();
        return;
    }
    if (!m_autoScroll || ctrl || (mods & (Qt::AltModifier | Qt::MetaModifier))) {
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    if (event->key() == Qt::Key_Up || event->key() == Qt::Key_Down) {
        QAbstractScrollArea::keyPressEvent(event);
        chatServices().FocusInput(QStringLiteral("clsRTB Scroll WM_KEYDOWN"), true);
        return;
    }
    if (!event->text().isEmpty() && event->key() != Qt::Key_Tab && event->key() != Qt::Key_Backtab) {
        Guarded(kChatViewModule, QStringLiteral("After Sink:40"), [&] { typeIntoInput(event); });
        event->accept();
        return;
    }
    QAbstractScrollArea::keyPressEvent(event);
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
    scrollPieceToTop(m_store.FirstPiece(line));
    viewport()->update();
    return true;
}

void ChatView::scrollPieceToTop(qint64 top)
{
    updateRange();
    if (top >= verticalScrollBar()->maximum()) {
        m_atEnd = true;
    } else {
        m_atEnd = false;
        m_topPiece = m_store.AbsolutePiece(top);
    }
    updateRange();
}
