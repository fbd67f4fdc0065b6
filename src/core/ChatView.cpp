#include "core/ChatView.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFontDatabase>
#include <QLineEdit>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>
#include <QUrl>
#include <array>
#include <cmath>
#include <tuple>

#include "core/ChatServices.h"
#include "core/ChatText.h"
#include "core/Emoticons.h"
#include "core/ErrorLog.h"
#include "core/IniHelpers.h"
#include "core/OpenWindows.h"
#include "core/Palette.h"
#include "core/Program.h"
#include "core/RegistryHelpers.h"
#include "core/StoredFont.h"
#include "core/Services.h"
#include "core/SettingsSchema.h"

namespace {

// The text an emoticon picture stands for, kept on its format for copying.
constexpr int EmoticonTextProperty = QTextFormat::UserProperty + 1;
// What a stretch's colours were drawn from: the colour slots that held its
// colour then (a bit per slot) and the palette index itself.
constexpr int ForegroundSlotsProperty = QTextFormat::UserProperty + 2;
constexpr int ForegroundIndexProperty = QTextFormat::UserProperty + 3;
constexpr int BackgroundSlotsProperty = QTextFormat::UserProperty + 4;
constexpr int BackgroundIndexProperty = QTextFormat::UserProperty + 5;

// The slots chat text is drawn in: events and messages, nick colours and the
// boxes' backgrounds (reversed text takes those).
bool chatTextSlot(int s)
{
    return s <= 27 || s == 33 || s == 36 || (s >= 41 && s <= 50) || s >= 56;
}

quint64 slotsHolding(int index, const ColorSlotArray &colorSlots)
{
    quint64 mask = 0;
    for (int s = 0; s < ColorSlotCount; ++s)
        if (chatTextSlot(s) && colorSlots[size_t(s)] == index)
            mask |= quint64(1) << s;
    return mask;
}

// The colour those slots hold now: the one most of them agree on, on a tie
// the lowest slot's. Colours no slot held (a colour code's own) stay.
int colorOfSlots(quint64 mask, int index, const ColorSlotArray &colorSlots)
{
    std::array<int, 32> votes{};
    int best = -1;
    int bestVotes = 0;
    for (int s = 0; s < ColorSlotCount; ++s) {
        if (!(mask & (quint64(1) << s)))
            continue;
        const int v = colorSlots[size_t(s)];
        if (v < 0 || v > 31)
            continue;
        if (++votes[size_t(v)] > bestVotes) {
            bestVotes = votes[size_t(v)];
            best = v;
        }
    }
    return best < 0 ? index : best;
}

// A paragraph that goes on the line of the paragraph before it.
constexpr int ContinuationProperty = QTextFormat::UserProperty + 6;

// A line longer than this is shown in paragraphs of at most this many
// characters. Qt lays a paragraph out in time that grows faster than its
// length (a word of 60,000 characters took seconds), so the cost of one line
// stays bounded whatever its words; its text, copies and logs stay whole.
constexpr qsizetype MaxParagraphChars = 1000;

bool continues(const QTextBlock &b)
{
    return b.blockFormat().boolProperty(ContinuationProperty);
}

// The last paragraph of the line that holds b.
QTextBlock lineEnd(QTextBlock b)
{
    while (b.isValid() && continues(b.next()))
        b = b.next();
    return b;
}

// The first paragraph of the line that holds b.
QTextBlock lineStart(QTextBlock b)
{
    while (b.isValid() && continues(b))
        b = b.previous();
    return b;
}

const QString kChatViewModule = QStringLiteral("clsRTBScroll");

int colorKey(int index)
{
    return index < 0 || index > 31 ? 32 : index;
}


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

} // namespace

namespace {
// The receive batches running (they nest) and the views with lines in them.
int batchDepth = 0;
QList<QPointer<ChatView>> &batchedViews()
{
    static QList<QPointer<ChatView>> views;
    return views;
}

// QString's growth in Qt 6: to the next power of two in bytes, its header and
// terminator included.
qsizetype grownCapacity(qsizetype chars)
{
    constexpr qsizetype header = 16 + 2;
    return (qsizetype(qNextPowerOfTwo(quint64(chars * 2 + header))) - header) / 2;
}

// A document that lays out a running batch before it is cleared.
class ChatDocument : public QTextDocument {
public:
    ChatDocument(ChatView *view) : QTextDocument(view), m_view(view) {}
    void clear() override
    {
        m_view->LayOutBatch();
        QTextDocument::clear();
        m_view->textCleared();
    }

private:
    ChatView *m_view;
};
} // namespace

ChatView::ReceiveBatch::ReceiveBatch()
{
    ++batchDepth;
}

namespace {
// While data keeps arriving, the views lay out (and so shape and paint)
// their new lines at most once per this many milliseconds instead of once
// per slice; the text itself is complete at once.
constexpr int BatchLayoutDelayMs = 100;

// A view that is not seen (hidden, or covered, as the windows behind the
// maximised one are) keeps its batch open (and its lines not laid out) until
// it is painted: its window may stay in the background for hours.
void layOutBatchedViews()
{
    const QList<QPointer<ChatView>> views = std::exchange(batchedViews(), {});
    for (const QPointer<ChatView> &view : views) {
        if (!view)
            continue;
        if (view->Seen())
            view->LayOutBatch();
        else
            batchedViews().append(view);
    }
}

QTimer &batchTimer()
{
    // Owned by the application, so a later application gets a new one.
    static QPointer<QTimer> timer;
    if (!timer) {
        timer = new QTimer(QCoreApplication::instance());
        timer->setSingleShot(true);
        timer->setInterval(BatchLayoutDelayMs);
        QObject::connect(timer, &QTimer::timeout, timer, [] {
            if (batchDepth == 0)
                layOutBatchedViews();
        });
    }
    return *timer;
}
} // namespace

ChatView::ReceiveBatch::~ReceiveBatch()
{
    if (--batchDepth > 0 || batchedViews().isEmpty())
        return;
    if (!QCoreApplication::instance()) {
        layOutBatchedViews();
        return;
    }
    QTimer &timer = batchTimer();
    if (!timer.isActive())
        timer.start();
}

void ChatView::LayOutBatch()
{
    if (!m_inBatch)
        return;
    m_inBatch = false;
    m_trimmedInBatch = 0;
    batchedViews().removeAll(QPointer<ChatView>(this));
    const bool compacts = compactsAtEnd();
    m_batch.endEditBlock();
    editEnded(compacts);
    m_batch = QTextCursor();
    // Lays out the whole text once, at the width the view gave it.
    if (m_parkedPageSize)
        document()->setPageSize(*std::exchange(m_parkedPageSize, std::nullopt));
    if (std::exchange(m_scrollAfterBatch, false))
        ScrollToEndSoon();
}

bool ChatView::Seen() const
{
    return isVisible() && !visibleRegion().isEmpty();
}

void ChatView::clear()
{
    LayOutBatch();
    m_findHolds = false;
    setExtraSelections({});
    QTextBrowser::clear();
}

bool ChatView::viewportEvent(QEvent *event)
{
    // Painting, the mouse and the rest need the layout of every line.
    LayOutBatch();
    if (event->type() != QEvent::MouseButtonRelease)
        return QTextBrowser::viewportEvent(event);
    m_release = static_cast<QMouseEvent *>(event)->position().toPoint();
    const bool handled = QTextBrowser::viewportEvent(event);
    m_release.reset();
    return handled;
}

QString ChatView::LinkAt(const QPoint &pos) const
{
    if (anchorAt(pos).isEmpty())
        return QString();
    const QPointF at(pos.x() + horizontalScrollBar()->value(), pos.y() + verticalScrollBar()->value());
    const int position = document()->documentLayout()->hitTest(at, Qt::ExactHit);
    return position < 0 ? QString() : linkAtPosition(position);
}

QString ChatView::linkAtPosition(int position) const
{
    // The link's pieces (a colour change inside it makes several) are the
    // anchor fragments around the position; links never touch each other.
    QString text;
    bool found = false;
    const QTextBlock block = document()->findBlock(position);
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment f = it.fragment();
        if (!f.charFormat().isAnchor()) {
            if (found)
                break;
            text.clear();
            continue;
        }
        text += f.text();
        found = found || (f.position() <= position && position < f.position() + f.length());
    }
    return found ? LinkHref(text) : QString();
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

ChatView::ChatView(ChatViewRole role, QWidget *parent) : QTextBrowser(parent), m_role(role)
{
    setDocument(new ChatDocument(this));
    setUndoRedoEnabled(false);
    document()->setUndoRedoEnabled(false);
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard | Qt::LinksAccessibleByMouse);
    // The keyboard belongs to the input box: a view takes it only when the
    // user clicks into it, never by Tab or by its window's activation.
    setFocusPolicy(Qt::ClickFocus);
    connect(this, &QTextBrowser::anchorClicked, this, [this](const QUrl &) {
        if (!m_urlDetect)
            return;
        // A click, or the keyboard's Enter on the link it selected.
        const QString href = m_release ? LinkAt(*m_release) : linkAtPosition(textCursor().selectionStart());
        if (!href.isEmpty())
            OpenLink(href);
    });
    RefreshColors();
    // Scroll Lock is followed from the first view on.
    chatServices().ScrollLockOn();
    // A scroll of the user's (wheel, bar, keys) that reaches the end has read
    // past the marker; the value is known once the action is done.
    connect(verticalScrollBar(), &QScrollBar::actionTriggered, this, [this](int) {
        if (!m_marker.isNull())
            QMetaObject::invokeMethod(this, [this] { markerSeenCheck(); }, Qt::QueuedConnection);
    });
    watchApplicationFocus();
}

ChatView::~ChatView() = default;

void ChatView::focusInEvent(QFocusEvent *event)
{
    QTextBrowser::focusInEvent(event);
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
    m_backgroundIndex = backgroundSlot(m_role, 46);
    const int box = m_role == ChatViewRole::Other ? m_backgroundIndex : backgroundSlot(m_role, 41);
    QPalette pal = palette();
    pal.setColor(QPalette::Base, PaletteQColor(box));
    setPalette(pal);
    m_formats.clear();
    if (program().ColorSlots != m_lineSlots) {
        m_lineSlots = program().ColorSlots;
        if (!document()->isEmpty())
            recolorLines();
    }
}

void ChatView::setLinesWrittenUnder(const ColorSlotArray *colorSlots)
{
    if (colorSlots) {
        m_writtenUnder = *colorSlots;
        return;
    }
    m_writtenUnder.reset();
    if (std::exchange(m_linesFromOtherSlots, false))
        recolorLines();
}

void ChatView::recolorLines()
{
    LayOutBatch();
    const ColorSlotArray &now = program().ColorSlots;
    const QColor base = palette().color(QPalette::Base);
    const QColor lineBackground = PaletteQColor(m_backgroundIndex);
    // The changes first: a changed format may join fragments under an iterator.
    QList<std::pair<int, int>> blocks;
    QList<std::tuple<int, int, QTextCharFormat>> runs;
    for (QTextBlock b = document()->firstBlock(); b.isValid(); b = b.next()) {
        blocks.append({b.position(), b.length()});
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment f = it.fragment();
            QTextCharFormat format = f.charFormat();
            if (!format.hasProperty(ForegroundIndexProperty))
                continue;
            format.setForeground(PaletteQColor(colorOfSlots(format.property(ForegroundSlotsProperty).toULongLong(),
                                                            format.intProperty(ForegroundIndexProperty), now)));
            if (format.hasProperty(BackgroundIndexProperty)) {
                const QColor bg = PaletteQColor(colorOfSlots(format.property(BackgroundSlotsProperty).toULongLong(),
                                                             format.intProperty(BackgroundIndexProperty), now));
                if (bg == lineBackground)
                    format.clearBackground();
                else
                    format.setBackground(bg);
            }
            runs.append({f.position(), f.length(), format});
        }
    }
    QTextCursor c(document());
    c.beginEditBlock();
    for (const auto &[from, length] : blocks) {
        c.setPosition(from);
        QTextBlockFormat line = c.blockFormat();
        if (lineBackground != base)
            line.setBackground(lineBackground);
        else
            line.clearBackground();
        c.setBlockFormat(line);
    }
    for (const auto &[from, length, format] : runs) {
        c.setPosition(from);
        c.setPosition(from + length, QTextCursor::KeepAnchor);
        c.setCharFormat(format);
    }
    c.endEditBlock();
}

int ChatView::TextLength() const
{
    return document()->characterCount() - 1;
}

void ChatView::setLineFont(const QString &family, int size)
{
    if (family == m_fontFamily && size == m_fontSize && !m_formats.isEmpty())
        return;
    m_fontFamily = family;
    m_fontSize = size;
    m_baseFormat = QTextCharFormat();
    m_baseFormat.setFontFamilies(QStringList{family});
    m_baseFormat.setFontPointSize(size);
    m_formats.clear();
}

const QTextCharFormat &ChatView::runFormat(int fg, int bg, bool bold, bool underline)
{
    const quint32 key = quint32(colorKey(fg)) | quint32(colorKey(bg)) << 8 | quint32(bold) << 16
        | quint32(underline) << 17;
    auto it = m_formats.find(key);
    if (it != m_formats.end())
        return *it;
    QTextCharFormat f = m_baseFormat;
    f.setForeground(PaletteQColor(fg));
    f.setProperty(ForegroundIndexProperty, fg);
    f.setProperty(ForegroundSlotsProperty, slotsHolding(fg, m_formatSlots));
    // Text on its line's colour leaves the line (or the box) to paint it.
    if (PaletteQColor(bg) != PaletteQColor(m_backgroundIndex)) {
        f.setBackground(PaletteQColor(bg));
        f.setProperty(BackgroundIndexProperty, bg);
        f.setProperty(BackgroundSlotsProperty, slotsHolding(bg, m_formatSlots));
    }
    if (bold)
        f.setFontWeight(QFont::Bold);
    if (underline)
        f.setFontUnderline(true);
    return *m_formats.insert(key, f);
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
    const QPair<QString, int> before(std::exchange(m_windowFamily, now.first), std::exchange(m_windowSize, now.second));
    m_formats.clear();
    m_fontFamily.clear();
    if (before.first.isEmpty() || before == now)
        return;
    LayOutBatch();
    // Runs in the old window font take the new one; a line in a font of its
    // own (a font code) keeps it. Once per settings change, in one edit block.
    QTextCharFormat change;
    change.setFontFamilies(QStringList{now.first});
    change.setFontPointSize(now.second);
    // The ranges first: a changed format may join fragments under an iterator.
    QList<QPair<int, int>> ranges;
    for (QTextBlock b = document()->firstBlock(); b.isValid(); b = b.next()) {
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment f = it.fragment();
            const QTextCharFormat format = f.charFormat();
            if (format.isImageFormat() || format.fontFamilies().toStringList().value(0) != before.first
                || int(format.fontPointSize()) != before.second)
                continue;
            if (!ranges.isEmpty() && ranges.last().first + ranges.last().second == f.position())
                ranges.last().second += f.length();
            else
                ranges.append({f.position(), f.length()});
        }
    }
    QTextCursor c(document());
    c.beginEditBlock();
    for (const auto &[from, length] : ranges) {
        c.setPosition(from);
        c.setPosition(from + length, QTextCursor::KeepAnchor);
        c.mergeCharFormat(change);
    }
    c.endEditBlock();
}

void ChatView::InsertLine(const ChatLine &line, int color, bool inPlace)
{
    // The line's font: the window's, or a code-4 segment's when the font
    // exists and the size is given.
    const QPair<QString, int> window = windowFont();
    m_windowFamily = window.first;
    m_windowSize = window.second;
    QString family = window.first;
    int size = window.second;
    if (!line.fontName.isEmpty() && HasFontFamily(line.fontName))
        family = line.fontName;
    if (line.fontSize > 0)
        size = std::clamp(line.fontSize, MinChatFontSize, MaxChatFontSize);
    setLineFont(family, size);
    // Formats remember the slots their colours came from as they were when
    // the line was written.
    const ColorSlotArray &under = m_writtenUnder ? *m_writtenUnder : program().ColorSlots;
    if (m_formatSlots != under) {
        m_formatSlots = under;
        m_formats.clear();
    }
    m_linesFromOtherSlots = m_linesFromOtherSlots || under != program().ColorSlots;

    // New text goes in through a cursor of its own, so the user's selection
    // is left where it is.
    const QTextCursor user = textCursor();
    const bool hadSelection = user.hasSelection();
    const int userAnchor = user.anchor();
    const int userPosition = user.position();
    const int scroll = verticalScrollBar()->value();

    if (inPlace) {
        LayOutBatch();
    } else if (batchDepth > 0 && !m_inBatch) {
        // A text laid out anew (a new width) is laid out in steps on the
        // document layout's timer. Those steps must end before the batch's
        // edit block holds changes back from the layout: run over text that
        // changed (trimmed) under them, they never reach their end.
        document()->documentLayout()->documentSize();
        m_batch = QTextCursor(document());
        m_batch.beginEditBlock();
        m_inBatch = true;
        batchedViews().append(this);
    }
    // The text's own background colour is drawn behind the whole line, not
    // in boxes behind its characters.
    QTextBlockFormat lineFormat;
    if (PaletteQColor(m_backgroundIndex) != palette().color(QPalette::Base))
        lineFormat.setBackground(PaletteQColor(m_backgroundIndex));
    QTextCursor c = inPlace ? textCursor() : QTextCursor(document());
    c.beginEditBlock();
    if (!inPlace) {
        c.movePosition(QTextCursor::End);
        c.insertBlock(lineFormat, runFormat(color, m_backgroundIndex, false, false));
    } else {
        c.setBlockFormat(lineFormat);
    }
    QTextBlockFormat continuation = lineFormat;
    continuation.setProperty(ContinuationProperty, true);
    qsizetype shown = 0; // characters in the paragraph so far
    // Text goes in paragraph by paragraph: a cut prefers the last blank of
    // the paragraph's last quarter, and never parts a surrogate pair.
    const auto insertText = [&](const QString &text, const QTextCharFormat &format) {
        qsizetype from = 0;
        while (text.size() - from > MaxParagraphChars - shown) {
            qsizetype cut = from + (MaxParagraphChars - shown);
            const qsizetype blank = text.lastIndexOf(QLatin1Char(' '), cut - 1);
            if (blank >= from && blank >= cut - MaxParagraphChars / 4)
                cut = blank + 1;
            else if (cut > from && text[cut - 1].isHighSurrogate())
                --cut;
            if (cut > from)
                c.insertText(text.mid(from, cut - from), format);
            c.insertBlock(continuation, format);
            shown = 0;
            from = cut;
        }
        c.insertText(from == 0 ? text : text.mid(from), format);
        shown += text.size() - from;
    };
    qsizetype link = 0;
    qsizetype picture = 0;
    for (const ChatRun &run : line.runs) {
        qsizetype at = run.start;
        const qsizetype end = run.start + run.length;
        while (at < end) {
            while (picture < line.pictures.size() && line.pictures[picture].start < at)
                ++picture;
            while (link < line.links.size() && line.links[link].start + line.links[link].length <= at)
                ++link;
            if (picture < line.pictures.size() && line.pictures[picture].start == at) {
                const ChatPicture &p = line.pictures[picture];
                const EmoticonList &list = emoticons();
                if (p.index >= 0 && p.index < list.Count()) {
                    QString &name = m_pictureNames[qMakePair(list.Serial(), p.index)];
                    if (name.isEmpty()) {
                        name = QStringLiteral("emoticon:%1:%2").arg(list.Serial()).arg(p.index);
                        document()->addResource(QTextDocument::ImageResource, QUrl(name),
                                                list.At(p.index).picture);
                    }
                    QTextImageFormat image;
                    image.setName(name);
                    image.setProperty(EmoticonTextProperty, line.text.mid(p.start, p.length));
                    image.setVerticalAlignment(QTextCharFormat::AlignMiddle);
                    if (shown >= MaxParagraphChars) {
                        c.insertBlock(continuation, runFormat(run.fg, run.bg, run.bold, run.underline));
                        shown = 0;
                    }
                    c.insertImage(image);
                    ++shown;
                } else {
                    insertText(line.text.mid(p.start, p.length), runFormat(run.fg, run.bg, run.bold, run.underline));
                }
                at += p.length;
                continue;
            }
            qsizetype stop = end;
            if (picture < line.pictures.size())
                stop = std::min(stop, line.pictures[picture].start);
            const bool inLink = link < line.links.size() && line.links[link].start <= at;
            if (inLink)
                stop = std::min(stop, line.links[link].start + line.links[link].length);
            else if (link < line.links.size())
                stop = std::min(stop, line.links[link].start);
            const QString piece = line.text.mid(at, stop - at);
            if (inLink) {
                QTextCharFormat f = runFormat(run.fg, run.bg, run.bold, run.underline);
                // Every link shares one format per colour: an address of
                // its own in each would keep a format per link in the
                // document for as long as it lives. The address is read
                // back from the link's text (LinkAt).
                f.setAnchor(true);
                f.setAnchorHref(QStringLiteral("link"));
                f.setFontUnderline(true);
                insertText(piece, f);
            } else {
                insertText(piece, runFormat(run.fg, run.bg, run.bold, run.underline));
            }
            at = stop;
        }
    }
    const bool compacts = !m_inBatch && compactsAtEnd();
    c.endEditBlock();
    editEnded(compacts);

    if (inPlace) {
        setTextCursor(c);
    } else if (hadSelection) {
        const QTextCursor now = textCursor();
        if (now.anchor() != userAnchor || now.position() != userPosition) {
            QTextCursor back(document());
            back.setPosition(userAnchor);
            back.setPosition(userPosition, QTextCursor::KeepAnchor);
            setTextCursor(back);
            verticalScrollBar()->setValue(scroll);
        }
    }
    afterNewText();
}

void ChatView::afterNewText()
{
    if (!m_autoScroll)
        return;
    Guarded(kChatViewModule, QStringLiteral("After Sink:10"), [&] {
        if (TextLength() > TrimLimit)
            trim();
        if (m_inBatch && compactsAtEnd())
            restartBatchBlock();
    });
    // Scroll Lock holds the view still only while its window is active; with
    // no active window the last state stays.
    if (QObject *active = program().ActiveWindow.data())
        m_frozen = m_host && active == m_host->Object() && chatServices().ScrollLockOn();
    if (textCursor().hasSelection() || m_frozen || m_findHolds)
        return;
    if (m_topic) {
        QTextCursor start(document());
        setTextCursor(start);
    } else {
        ScrollToEndSoon();
    }
}

void ChatView::trim()
{
    QTextDocument *doc = document();
    const int length = TextLength();
    // Keep the head (the first line) and the newest quarter from the first
    // line that starts inside it; when the newest line alone is longer than
    // the quarter, that line.
    const int cut = int(std::nearbyint(0.75 * length));
    const QTextBlock headEnd = lineEnd(doc->firstBlock());
    QTextBlock keep = doc->findBlock(cut);
    if (keep.isValid() && keep.position() < cut)
        keep = keep.next();
    while (keep.isValid() && continues(keep))
        keep = keep.next();
    if (!keep.isValid())
        keep = lineStart(doc->lastBlock());
    if (!keep.isValid() || keep.position() <= headEnd.position())
        return;
    const int from = headEnd.position() + headEnd.length() - 1;
    const int to = keep.position() - 1;
    if (to <= from)
        return;
    QTextCursor c(doc);
    c.setPosition(from);
    c.setPosition(to, QTextCursor::KeepAnchor);
    c.removeSelectedText();
    m_droppedChars += to - from;
    if (!m_inBatch)
        editEnded(compactsAtEnd());
    // A batch that stays open (a view in the background until it is shown,
    // or the front view for its layout delay in a flood) would hold every
    // line it trimmed until it ends (see compactsAtEnd()); ending its block
    // at least every 64 Ki characters trimmed bounds that even where the
    // buffer's growth is not what compactsAtEnd() expects.
    if (m_inBatch) {
        m_trimmedInBatch += to - from;
        if (m_trimmedInBatch >= BatchTrimmedChars)
            restartBatchBlock();
    }
}

// The document drops removed text from its buffer only when an edit block
// ends, and then only when it holds over 48 Ki removed characters and the
// buffer is at least 90 % full: otherwise the buffer keeps every character
// ever inserted and doubles. Whether the next end does it follows from the
// characters inserted and removed since it last did, and QString's growth.
bool ChatView::compactsAtEnd()
{
    const qsizetype held = document()->characterCount() + m_droppedChars;
    while (m_bufferCapacity < held)
        m_bufferCapacity = grownCapacity(m_bufferCapacity + 1);
    return m_droppedChars * qsizetype(sizeof(QChar)) > 96 * 1024 && held >= m_bufferCapacity * 0.9;
}

void ChatView::editEnded(bool compacted)
{
    if (!compacted)
        return;
    m_droppedChars = 0;
    m_bufferCapacity = document()->characterCount();
}

void ChatView::textCleared()
{
    m_droppedChars = 0;
    m_bufferCapacity = 0;
    m_marker = QTextCursor();
}

// Ends the running batch's edit block and opens another, so the document
// may free what the batch trimmed. The text it holds then is all new and
// must be laid out when the batch ends anyway, so the layout is parked (a
// null page size lays nothing out) until then, rather than run at each of
// these ends.
void ChatView::restartBatchBlock()
{
    m_trimmedInBatch = 0;
    QTextDocument *doc = document();
    if (!m_parkedPageSize) {
        m_parkedPageSize = doc->pageSize();
        doc->setPageSize(QSizeF(0, 0));
    }
    const bool compacts = compactsAtEnd();
    m_batch.endEditBlock();
    editEnded(compacts);
    m_batch.beginEditBlock();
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
            // Lines still waiting for their layout scroll when it is done.
            if (m_inBatch) {
                m_scrollAfterBatch = true;
                return;
            }
            if (!textCursor().hasSelection() && !m_frozen && !m_findHolds)
                ScrollToEnd();
        },
        Qt::QueuedConnection);
}

void ChatView::ScrollToEnd()
{
    LayOutBatch();
    const QTextCursor caret = textCursor();
    // Lines appended after the caret carry it along: most calls find it at
    // the end already, and setting it again costs a cursor repaint.
    if (!caret.hasSelection() && !caret.atEnd()) {
        QTextCursor end(document());
        end.movePosition(QTextCursor::End);
        setTextCursor(end);
    }
    // A text laid out anew (a new width, or the end of a batch that trimmed)
    // is laid out in steps on the document's own timer, and the view hears
    // of the height only a turn later: the layout is finished and its height
    // told now, so the end scrolled to is the text's end.
    QAbstractTextDocumentLayout *layout = document()->documentLayout();
    emit layout->documentSizeChanged(layout->documentSize());
    QScrollBar *bar = verticalScrollBar();
    bar->setValue(bar->maximum());
}

QString ChatView::SelectedPlainText() const
{
    const QTextCursor sel = textCursor();
    if (!sel.hasSelection())
        return QString();
    const int from = sel.selectionStart();
    const int to = sel.selectionEnd();
    QString out;
    for (QTextBlock b = document()->findBlock(from); b.isValid() && b.position() < to; b = b.next()) {
        if (b.position() > from && !continues(b))
            out += QLatin1Char('\n');
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment f = it.fragment();
            const int fs = std::max(from, f.position());
            const int fe = std::min(to, f.position() + f.length());
            if (fs >= fe)
                continue;
            if (f.charFormat().isImageFormat()) {
                const QString text = f.charFormat().property(EmoticonTextProperty).toString();
                for (int i = fs; i < fe; ++i)
                    out += text;
            } else {
                out += f.text().mid(fs - f.position(), fe - fs);
            }
        }
    }
    return out;
}

QString ChatView::PlainText(const QTextDocument &document)
{
    QString text = document.toPlainText();
    // The breaks between the paragraphs of one line go, from the last.
    for (QTextBlock b = document.lastBlock(); b.isValid(); b = b.previous())
        if (continues(b) && b.position() > 0 && b.position() - 1 < text.size())
            text.remove(b.position() - 1, 1);
    return text;
}

QMimeData *ChatView::createMimeDataFromSelection() const
{
    auto *data = new QMimeData;
    data->setText(SelectedPlainText());
    return data;
}

void ChatView::OpenLink(const QString &href)
{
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
    if (m_autoScroll && textCursor().hasSelection()) {
        const int chosen = chatServices().ShowPopupMenu({QStringLiteral("-Clipboard"), QStringLiteral("Copy")},
                                                        event->globalPos());
        if (chosen > 0)
            QApplication::clipboard()->setText(SelectedPlainText());
        event->accept();
        return;
    }
    if (m_urlDetect) {
        const QString href = LinkAt(event->pos());
        if (!href.isEmpty()) {
            linkMenu(href, event->globalPos());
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
    LayOutBatch();
    const Qt::KeyboardModifiers mods = event->modifiers();
    const bool ctrl = mods & Qt::ControlModifier;
    if (ctrl && event->key() == Qt::Key_V) {
        if (m_autoScroll)
            Guarded(kChatViewModule, QStringLiteral("After Sink:30"), [&] { pasteLines(); });
        event->accept();
        return;
    }
    if (!m_autoScroll || ctrl || (mods & (Qt::AltModifier | Qt::MetaModifier))) {
        QTextBrowser::keyPressEvent(event);
        return;
    }
    if (event->key() == Qt::Key_Up || event->key() == Qt::Key_Down) {
        QTextBrowser::keyPressEvent(event);
        chatServices().FocusInput(QStringLiteral("clsRTB Scroll WM_KEYDOWN"), true);
        return;
    }
    if (!event->text().isEmpty() && event->key() != Qt::Key_Tab && event->key() != Qt::Key_Backtab) {
        Guarded(kChatViewModule, QStringLiteral("After Sink:40"), [&] { typeIntoInput(event); });
        event->accept();
        return;
    }
    QTextBrowser::keyPressEvent(event);
}

void ChatView::resizeEvent(QResizeEvent *event)
{
    LayOutBatch();
    QTextBrowser::resizeEvent(event);
    if (m_autoScroll && !m_topic)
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
    m_marker = QTextCursor(document());
    m_marker.movePosition(QTextCursor::End);
    // Lines appended at the marker go behind it.
    m_marker.setKeepPositionOnInsert(true);
    viewport()->update();
}

void ChatView::ClearMarker()
{
    if (m_marker.isNull())
        return;
    m_marker = QTextCursor();
    viewport()->update();
}

std::optional<int> ChatView::MarkerPosition() const
{
    if (m_marker.isNull())
        return std::nullopt;
    return m_marker.position();
}

bool ChatView::MarkerShown() const
{
    return !m_marker.isNull() && m_marker.position() < document()->characterCount() - 1;
}

void ChatView::markerSeenCheck()
{
    const QScrollBar *bar = verticalScrollBar();
    if (MarkerShown() && bar->value() >= bar->maximum() && m_host && IsActiveWindow(m_host))
        ClearMarker();
}

bool ChatView::JumpToMarker()
{
    if (!MarkerShown())
        return false;
    LayOutBatch();
    QAbstractTextDocumentLayout *layout = document()->documentLayout();
    emit layout->documentSizeChanged(layout->documentSize());
    const QRectF read = layout->blockBoundingRect(document()->findBlock(m_marker.position()));
    verticalScrollBar()->setValue(int(read.top()));
    return true;
}

void ChatView::paintEvent(QPaintEvent *event)
{
    QTextBrowser::paintEvent(event);
    if (!MarkerShown())
        return;
    const QRectF read = document()->documentLayout()->blockBoundingRect(document()->findBlock(m_marker.position()));
    const int y = int(std::lround(read.bottom())) - verticalScrollBar()->value();
    if (y < 0 || y > viewport()->height())
        return;
    QPainter painter(viewport());
    // Red stands out from the text and from either kind of background.
    painter.setPen(QPen(PaletteQColor(4), 1));
    painter.drawLine(0, y, viewport()->width(), y);
}
