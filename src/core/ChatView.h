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
// which appends format runs through QTextCursor: never markup. How a window
// uses it:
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

#include <QHash>
#include <QTextBrowser>
#include <QTextCharFormat>
#include <QTextCursor>
#include <functional>
#include <memory>
#include <optional>

#include "core/ChatLog.h"
#include "core/ChildWindow.h"
#include "core/FindMatch.h"
#include "core/SettingsRecords.h"

struct ChatLine;
class ChatView;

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

class ChatView : public QTextBrowser {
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

    // Characters in the view, each paragraph break counting one.
    int TextLength() const;
    // The view holds at most this many characters after new text.
    static constexpr int TrimLimit = 30000;

    // Appends one rendered line at the end (as a new paragraph), or, in
    // place, replaces the current selection with it. The user's selection
    // and scroll position stay. Used by AddTextToRTB.
    void InsertLine(const ChatLine &line, int color, bool inPlace);

    // While one lives, the lines each view gets are laid out together, not
    // one by one: lines that the trim drops before the layout are never laid
    // out. The layout runs a short moment after the last one ends, so the
    // batches of data arriving in quick turns share it. The connection holds
    // one around each slice of received data. Everything reading the text
    // sees every line at once; the layout catches up before the view paints,
    // takes input, scrolls or is cleared.
    class ReceiveBatch {
    public:
        ReceiveBatch();
        ~ReceiveBatch();
        ReceiveBatch(const ReceiveBatch &) = delete;
        ReceiveBatch &operator=(const ReceiveBatch &) = delete;
    };
    // Lays out this view's lines of the running batch now.
    void LayOutBatch();
    // Shown and not covered by other windows: a view that is not seen lays
    // its lines out when it is next painted.
    bool Seen() const;
    // Empties the view (any lines of a running batch go too).
    void clear();
    // The document was emptied (its text buffer with it).
    void textCleared();

    // Scrolls to the end once the event loop has laid the new text out; any
    // number of calls in one turn of the loop scroll once.
    void ScrollToEndSoon();
    // Scrolls to the end now (caret to the end, last page shown).
    void ScrollToEnd();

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
    // The document position at the end of the last line above the marker.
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

    // The address of the link under a point of the viewport, or "".
    QString LinkAt(const QPoint &pos) const;

    // The selected text as plain text, emoticons as the text they stand for.
    QString SelectedPlainText() const;
    // A chat document's text, a line of the view a line of the text (a long
    // line is shown in several paragraphs).
    static QString PlainText(const QTextDocument &document);

    // Link activation as a left click does it, by BrowserBehaviour: 1 the
    // desktop's handler, 2 the built-in browser, else the registered
    // browser. Only http, https, ftp, irc and ircs addresses ever open.
    static void OpenLink(const QString &href);

protected:
    void contextMenuEvent(QContextMenuEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    bool viewportEvent(QEvent *event) override;
    QMimeData *createMimeDataFromSelection() const override;

private:
    void afterNewText();
    void trim();
    bool compactsAtEnd();
    void editEnded(bool compacted);
    void restartBatchBlock();
    QString linkAtPosition(int position) const;
    void pasteLines();
    void typeIntoInput(QKeyEvent *event);
    void linkMenu(const QString &href, const QPoint &globalPos);
    const QTextCharFormat &runFormat(int fg, int bg, bool bold, bool underline);
    void recolorLines();
    void setLineFont(const QString &family, int size);
    // The window font of the role, as this system can show it.
    QPair<QString, int> windowFont() const;

    ChatViewRole m_role;
    ChildWindow *m_host = nullptr;
    std::shared_ptr<ChatLogWriter> m_log;
    LogTargetFunction m_logTarget;
    bool m_autoScroll = true;
    bool m_topic = false;
    bool m_urlDetect = true;
    bool m_frozen = false;
    // A find's current match is shown: new text does not move the view.
    bool m_findHolds = false;
    bool m_scrollPending = false;
    // The edit block that holds the lines of the running receive batch.
    QTextCursor m_batch;
    bool m_inBatch = false;
    // Characters trimmed while the view's batch stayed open.
    int m_trimmedInBatch = 0;
    // The page size the running batch's layout waits for (see trim()).
    std::optional<QSizeF> m_parkedPageSize;
    static constexpr int BatchTrimmedChars = 64 * 1024;
    // The document's text buffer as compactsAtEnd() follows it: characters
    // removed since it was last compacted, and its capacity.
    qsizetype m_droppedChars = 0;
    qsizetype m_bufferCapacity = 0;
    // A scroll to the end asked for while the batch's layout was pending.
    bool m_scrollAfterBatch = false;
    // The marker: a cursor at the end of the last line read, kept there when
    // lines are appended behind it; null when there is none.
    QTextCursor m_marker;
    void markerSeenCheck();
    // Where the mouse button was released, while the release is handled.
    std::optional<QPoint> m_release;

    // Formats of the current line font, by colours and attributes.
    QString m_fontFamily;
    int m_fontSize = 0;
    // The window font the lines were given (RestyleLines finds them by it).
    QString m_windowFamily;
    int m_windowSize = 0;
    QTextCharFormat m_baseFormat;
    QHash<quint32, QTextCharFormat> m_formats;
    // The colour slots the formats and the lines were made under.
    ColorSlotArray m_formatSlots{};
    ColorSlotArray m_lineSlots{};
    std::optional<ColorSlotArray> m_writtenUnder;
    bool m_linesFromOtherSlots = false;
    int m_backgroundIndex = 0;
    // Emoticon pictures already known to this view's document, by list
    // serial and index.
    QHash<QPair<quint64, int>, QString> m_pictureNames;
};
