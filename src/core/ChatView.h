#pragma once
// The chat text view: the rich text box of console tabs, channel windows
// (text and topic), query windows and DCC chat windows, with the behaviour
// every such box has (clsRTBScroll): it follows new text to the end unless
// the user has a selection or scrolling is frozen (Scroll Lock while its
// window is active), keeps itself below 30000 characters by dropping old
// lines, opens web links, offers the Copy and link menus, runs a multi-line
// paste as typed lines and sends typing to the input box.
//
// The view is filled only by the renderer, AddTextToRTB (core/AddText.h),
// which hands it parsed lines: never markup. The lines live in a compact
// store (core/ChatLineStore.h); the view lays out and draws only the ones it
// shows, so a line that is trimmed or scrolled past before it is seen is
// never laid out, and a flood costs the pages drawn. How a window uses it:
//
//   m_view = new ChatView(ChatViewRole::Channel, this);   // txtChannel
//   m_view->setHost(this);             // the window (a ChildWindow)
//   m_log = std::make_shared<ChatLogWriter>();
//   m_view->AttachLog(m_log, [this] { return logTarget(); });  // topic view: same writer
//   ...
//   AddTextToRTB(m_view, TimeStamp() + text, color, false);   // AddText
//
// The host's Kind() picks the alert sound, its LastBeep spaces the sounds and
// its Object() is compared with ActiveWindow for Scroll Lock.
// A topic box sets setAutoScroll(false) and setTopic(true) and is written
// with bInPlace true after clear().

#include <QAbstractScrollArea>
#include <QHash>
#include <QTextCharFormat>
#include <functional>
#include <memory>
#include <optional>

#include "core/ChatLineStore.h"
#include "core/ChatLog.h"
#include "core/ChildWindow.h"
#include "core/FindMatch.h"
#include "core/SettingsRecords.h"

struct ChatLine;
class ChatView;
class ChatViewLayout;
class QTextDocument;
class QTimer;

// The box's name: chooses its font, its background colour slot and whether
// it gets emoticons.
enum class ChatViewRole {
    Console, // txtConsole: console font, colour slot 46, no emoticons
    Channel, // txtChannel: channel font, slot 47
    Query,   // txtQuery: query font, slot 48
    Topic,   // txtTopic: topic font, slot 49
    DccChat, // txtDccChat: DCC chat font, slot 50
    Other,   // console font, background palette 0
};

class ChatView : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit ChatView(ChatViewRole role, QWidget *parent = nullptr);
    ~ChatView() override;

    ChatViewRole Role() const { return m_role; }

    // The window holding the view (alerts, Scroll Lock); null for a view of
    // no chat window. Must outlive the view or be cleared.
    void setHost(ChildWindow *host) { m_host = host; }
    ChildWindow *Host() const { return m_host; }

    // The log the renderer writes this view's lines to, and who the window
    // is for that log right now (asked for each line; the console answers
    // per view). A null log: no log.
    using LogTargetFunction = std::function<ChatLogTarget()>;
    void AttachLog(std::shared_ptr<ChatLogWriter> log, LogTargetFunction target)
    {
        m_log = std::move(log);
        m_logTarget = std::move(target);
    }
    const std::shared_ptr<ChatLogWriter> &Log() const { return m_log; }
    ChatLogTarget LogTarget() const { return m_logTarget ? m_logTarget() : ChatLogTarget(); }

    // Follow new text and trim (true by default). False for the topic box.
    bool AutoScroll() const { return m_autoScroll; }
    void setAutoScroll(bool on) { m_autoScroll = on; }
    // After new text the caret goes to the start and the view does not
    // scroll (only while AutoScroll is on).
    bool Topic() const { return m_topic; }
    void setTopic(bool on) { m_topic = on; }
    // Web links are clickable and have their menu (true by default).
    bool URLDetect() const { return m_urlDetect; }
    void setURLDetect(bool on) { m_urlDetect = on; }
    // The view must not scroll: Scroll Lock was on while its window was
    // active when the last text arrived.
    bool Frozen() const { return m_frozen; }

    // The palette index of the view's background: the colour slot of its
    // role (as of the last RefreshColors).
    int BackgroundIndex() const { return m_backgroundIndex; }
    // Reads the background colour slot again and applies it (after a colour
    // change). When the colour slots changed since the view last coloured its
    // lines, the lines already shown take the new colours too: each stretch
    // was drawn in the colour of some slots, and takes the colour those slots
    // have now.
    void RefreshColors();
    // The colour slots the lines inserted next were written under (a
    // window's lines kept while it had no view), so that they take the
    // colours those slots hold now. Null again: the lines so far are given
    // the current colours.
    void setLinesWrittenUnder(const ColorSlotArray *colorSlots);
    // Reads the role's font again (after a font change) and gives the lines
    // already shown the new window font; lines in a font of their own (a
    // font code) keep it.
    void RestyleLines();

    // Characters in the view, the break before each line counting one.
    int TextLength() const { return int(m_store.Length()); }
    // The view holds at most this many characters after new text.
    static constexpr int TrimLimit = 30000;

    // Appends one rendered line at the end (as a new line), or, in place,
    // replaces the whole text with it (the topic box). The user's selection
    // and scroll position stay. Used by AddTextToRTB. A restored line (read
    // back from the log) is marked so.
    void InsertLine(const ChatLine &line, int color, bool inPlace, bool restored = false);

    // While one lives, the views take the lines they get without looking at
    // their scroll range; each view that got lines brings it up to date once
    // the last one ends. The connection holds one around each slice of
    // received data.
    class ReceiveBatch {
    public:
        ReceiveBatch();
        ~ReceiveBatch();
        ReceiveBatch(const ReceiveBatch &) = delete;
        ReceiveBatch &operator=(const ReceiveBatch &) = delete;
    };
    // Brings this view's scroll range (and its scroll bar) up to date with
    // its lines now, seen or not.
    void LayOutBatch();
    // Shown and not covered by other windows.
    bool Seen() const;
    // Empties the view.
    void clear();

    // The lines (read only) and the text as plain text: a break before
    // each line (none before a line written in place), a long line whole.
    const ChatLineStore &Lines() const { return m_store; }
    QString toPlainText() const { return m_store.PlainText(); }
    // The lines as a text document (for saving as rich text): a line a
    // paragraph, after an empty first one unless a line was written in
    // place; each run in the colours it is drawn in now, bold, underlined.
    std::unique_ptr<QTextDocument> ToDocument() const;
    // Lines laid out since the view was made: what its drawing cost.
    qint64 LayoutCount() const;

    // Scrolls to the end once the event loop has had its turn; any number of
    // calls in one turn of the loop scroll once.
    void ScrollToEndSoon();
    // Scrolls to the end now (the last page shown, any selection kept).
    void ScrollToEnd();
    // The view shows the end of its text.
    bool AtEnd() const { return m_atEnd; }

    // The palette colour of dimmed lines (those restored from the log): the
    // grey that stands further from the view's background.
    int DimmedColor() const;

    // The marker line: a thin line drawn across the view under the last line
    // the view held when its window lost the focus, so the lines that came
    // since stand below it. It is no text (never copied, saved or logged);
    // it follows its line when the top of the text is trimmed, and goes
    // when the user scrolls to the end while the window is the active one.
    void SetMarker();
    void ClearMarker();
    // The text position at the end of the last line above the marker.
    std::optional<int> MarkerPosition() const;
    // Lines came after the marker, so it is drawn.
    bool MarkerShown() const;
    // Scrolls the line above the marker to the top of the view; false when no
    // marker is drawn.
    bool JumpToMarker();

    // Every place the needle stands in the view's text, restored lines
    // included, in order; none for an empty needle. A match never runs
    // across two lines.
    QList<FindMatch> FindAll(const QString &needle, Qt::CaseSensitivity cs) const;
    // Highlights every match, the one at index current in a colour of its
    // own and scrolled into view. While a current match is shown the view
    // stays where it is when new text arrives, as with a selection. An
    // empty list clears the highlights.
    void ShowFindMatches(const QList<FindMatch> &matches, int current);
    // The matches highlighted now (their positions follow trims), and the
    // current one's index (-1: none).
    QList<FindMatch> FindMatches() const;
    int CurrentFindMatch() const { return m_findCurrent; }
    // The matches drawn on screen now, in order, with their colours.
    struct Highlight {
        FindMatch match;
        QColor background;
    };
    QList<Highlight> ShownHighlights() const;

    // The address of the link under a point of the viewport, or "".
    QString LinkAt(const QPoint &pos) const;
    // The word under a point of the viewport (TextHelpers' WordAtIndex of
    // its line); "" right of a line's end.
    QString WordAt(const QPoint &pos, bool brackets) const;

    // The text position under a point of the viewport (the nearest caret
    // place), -1 over no line.
    qint64 PositionAt(const QPoint &pos) const;
    // Where the caret before a position is drawn (viewport pixels); null
    // when its line is not on screen.
    QRect CursorRect(qint64 position) const;
    // Where a line is drawn (viewport pixels); null when it is not shown.
    QRect LineRect(int line) const;

    // The selection: positions of the text; anchor == position is none, and
    // so is a selection whose text was trimmed.
    bool hasSelection() const { return m_anchor != m_position && std::max(m_anchor, m_position) > m_store.Origin(); }
    qint64 SelectionStart() const;
    qint64 SelectionEnd() const;
    void setSelection(qint64 anchor, qint64 position);
    void clearSelection() { setSelection(-1, -1); }
    void selectAll();
    // The selected text as plain text, emoticons as the text they stand for.
    QString SelectedPlainText() const;
    // Copies the selection to the clipboard.
    void copy() const;

    // How the character at a position is drawn now: its font, its colour,
    // its own background (none where its line's shows), bold, underline.
    QTextCharFormat FormatAt(qint64 position) const;
    // The font a line is drawn in.
    QFont LineFontOf(int line) const;

    // Lines wrap at the view's width (true by default); the topic box keeps
    // its one line unwrapped.
    void setWrapping(bool on);

    // Link activation as a left click does it, by BrowserBehaviour: 1 the
    // desktop's handler, 2 the built-in browser, else the registered
    // browser. Only http, https, ftp, irc and ircs addresses ever open.
    static void OpenLink(const QString &href);

protected:
    void contextMenuEvent(QContextMenuEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool focusNextPrevChild(bool next) override;
    void focusInEvent(QFocusEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    bool viewportEvent(QEvent *event) override;

private:
    friend class ChatViewLayout;
    friend class ChatViewAccessible;
    struct Shown;
    struct RowAt;
    QTextCharFormat runFormat(const StoredRun &run) const;
    // The window font of the role, as this system can show it.
    QPair<QString, int> windowFont() const;
    int textWidth() const;
    // The height of a row of the window font: a wheel's or a key's step.
    qreal rowHeight() const;
    void dropLayouts();
    // The line font, colours or width changed: every piece is laid out
    // anew and its height estimated again; the view keeps its place.
    void relayout();

    // New text: trim, Scroll Lock, follow or hold (ChatView.cpp).
    void updateFrozen();
    bool holdsPlace() const;
    void afterNewText(bool follow);
    void markerSeenCheck();

    // The view's place and what it shows (ChatViewScroll.cpp).
    void updateRange() const;
    const QList<Shown> &shown() const;
    // Brings the place into the text: a top within its piece, the end when
    // the text below it no longer fills the view.
    void normalizePlace() const;
    // A view at the end takes the piece at its top as its place, so that
    // what it shows stays while text comes.
    void pinPlace();
    void scrollByPixels(qreal dy);
    void scrollByRows(int rows);
    // The place whose top is at a height of the whole text (estimated for
    // pieces never laid out).
    void placeAtHeight(qreal y);
    qreal placeHeight() const;
    // The first character of the row at the view's top (absolute) and how
    // far that row stands above the view; a place by that character.
    std::optional<std::pair<qint64, qreal>> topTextPlace() const;
    void placeAtText(qint64 absolute, qreal above);
    // Scrolls so the row holding a position is on screen: centred, or
    // only as far as it takes.
    enum class Reveal { Centre, Nearest };
    void revealPosition(qint64 position, Reveal how);
    // The place moved: the bar follows, the view draws again; a move of the
    // user's that reaches the end has read past the marker.
    void placeMoved(bool byUser);
    std::optional<RowAt> rowAt(const QPoint &pos) const;

    // Painting (ChatViewPaint.cpp). Moves what the last paint drew up by the
    // height of the lines that came below it and asks for the new part
    // only; false when it cannot.
    bool movePainted();

    // Selection by mouse and keys (ChatViewSelection.cpp).
    enum class Unit { Character, Word, Line };
    // The unit of text (word or line) around a position, absolute.
    std::pair<qint64, qint64> unitAt(qint64 absolute, Unit unit) const;
    void selectTo(qint64 absolute);
    bool extendByKey(QKeyEvent *event);
    qint64 caretOrTop() const;
    qint64 stepCharacter(qint64 absolute, int direction, bool word) const;
    void dragScroll();
    void publishSelection() const;
    void selectionChanged();

    // Links, words and menus (ChatViewLinks.cpp).
    void linkMenu(const QString &href, const QPoint &globalPos);

    // Keys and paste sent on (ChatViewInput.cpp).
    void pasteLines();
    void typeIntoInput(QKeyEvent *event);

    // Accessibility (ChatViewAccessible.cpp): the text that came and went
    // this turn is told once the turn ends. `change` takes text from the
    // top of the store; what of it was told goes into the next tidings.
    void removingText(const std::function<void()> &change);
    void textArrived();
    void tellAccessibleText();

    ChatViewRole m_role;
    ChildWindow *m_host = nullptr;
    std::shared_ptr<ChatLogWriter> m_log;
    LogTargetFunction m_logTarget;
    bool m_autoScroll = true;
    bool m_topic = false;
    bool m_urlDetect = true;
    bool m_frozen = false;
    bool m_wrap = true;
    // A find's current match is shown: new text does not move the view.
    bool m_findHolds = false;
    bool m_scrollPending = false;

    ChatLineStore m_store;
    std::unique_ptr<ChatViewLayout> m_layout;
    // The view's place: at the end, or the piece at its top (absolute) and
    // how far it stands above the view (negative: room above the text).
    mutable bool m_atEnd = true;
    mutable qint64 m_topPiece = 0;
    mutable qreal m_topOffset = 0;
    // The scroll range and what is on screen, worked out when asked for.
    mutable bool m_rangeDirty = true;
    mutable bool m_shownDirty = true;
    mutable bool m_settingBar = false;
    bool m_inBatch = false;
    mutable bool m_rangePending = false;
    // The last bar action of the user (a step or page moves the place by
    // pixels, a drag puts it at a height).
    int m_barAction = 0;
    // Wheel turns below one row, kept for the next event.
    qreal m_wheelRows = 0;
    // The bottom piece the last paint drew (absolute piece, top and bottom)
    // in a viewport of that size: a view that follows new lines moves those
    // pixels up instead of drawing the whole page again.
    struct Painted {
        qint64 piece = -1;
        qreal top = 0;
        qreal bottom = 0;
        QSize size;
    };
    Painted m_painted;
    bool m_followPaint = false;
    mutable QList<Shown> m_shown;
    int m_layoutWidth = -1;

    // Selection and find matches, absolute positions. The caret is the
    // selection's moving end (anchor == position: a caret, no selection).
    qint64 m_anchor = -1;
    qint64 m_position = -1;
    bool m_selecting = false;
    // What a drag extends by, and the unit it started on.
    Unit m_unit = Unit::Character;
    std::pair<qint64, qint64> m_unitStart{-1, -1};
    // A double-click armed a triple click (its time and place).
    std::optional<std::pair<quint64, QPoint>> m_tripleArmed;
    // Dragging past the view's edge scrolls it on this timer.
    QTimer *m_dragTimer = nullptr;
    QPoint m_dragPoint;
    bool m_overLink = false;
    QList<FindMatch> m_findMatches;
    int m_findCurrent = -1;

    // The marker: the absolute end of the last line read; none when unset.
    std::optional<qint64> m_marker;
    // Where the mouse button went down (a click on a link opens it on release).
    std::optional<QPoint> m_press;

    // Text told to assistive technology: the absolute end of what was told,
    // the told text taken from the top since, and whether tidings are due.
    qint64 m_toldEnd = 0;
    bool m_tellPending = false;
    QString m_removedUntold;

    // The window font the lines are drawn in.
    QString m_windowFamily;
    int m_windowSize = 0;
    // The colour slots the lines are drawn under now, and those new lines
    // were written under.
    std::optional<ColorSlotArray> m_writtenUnder;
    ColorSlotArray m_lineSlots{};
    int m_backgroundIndex = 0;
};

// The word under a point of a chat view (WordAtPoint for a text box).
QString WordAtPoint(const ChatView *view, const QPoint &point, bool brackets);
