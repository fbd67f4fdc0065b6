#pragma once
// Small pieces the console, channel and query windows share: screen twips, the chat-view line writer and the geometry of a window
// as the settings files store it.

#include <QByteArray>
#include <QList>
#include <QRect>
#include <QString>
#include <functional>
#include <memory>

#include "core/SettingsRecords.h"

class QTextEdit;
class TypingLine;
class ChatView;
class QWidget;
class clsServer;
class ChatLogWriter;
struct ChatLogTarget;
enum class ChatLogKind;

namespace ChatSupport {

// The lines a window keeps while its view is not built, as the view would
// keep them: the oldest go once they pass the view's trim limit. Thousands of
// windows may keep a screenful each unseen: the text is kept as UTF-8 in one
// buffer per window (chat is mostly ASCII), not a string per line.
class PendingLines {
public:
    struct Line {
        QString text;
        int color;
        // The colour slots the line was written under (shared by the lines
        // of one set of slots).
        std::shared_ptr<const ColorSlotArray> colorSlots;
    };
    void Add(const QString &text, int color);
    // Hands the lines over (oldest first) and forgets them.
    QList<Line> Take();
    bool IsEmpty() const { return m_first == m_lines.size(); }
    // Shows the kept lines in the view, without alerting or logging them
    // again, in the colours their slots hold now, and forgets them.
    void ReplayInto(ChatView *view);
    // The bytes the kept text takes (tests).
    qsizetype TextCapacity() const { return m_text.capacity(); }

private:
    struct Kept {
        qint32 offset = 0; // in m_text
        qint32 bytes = 0;
        qint32 chars = 0;  // UTF-16 units, as the view counts them
        qint32 color = 0;
        // Text that UTF-8 cannot carry unchanged (a lone surrogate) is kept
        // as its UTF-16 units.
        bool utf16 = false;
        std::shared_ptr<const ColorSlotArray> colorSlots;
    };
    // Moves the kept text to the front of the buffer, dropping what went.
    void compact();

    QByteArray m_text;
    QList<Kept> m_lines;
    std::shared_ptr<const ColorSlotArray> m_slots;
    qsizetype m_first = 0; // lines before it are dropped
    qsizetype m_chars = 0;
};

// Twips per pixel of the screen the widget is on (15 at 96 dots per inch).
double TwipsPerPixelX(const QWidget *widget);
double TwipsPerPixelY(const QWidget *widget);

// The widget that carries the window's frame: the MDI sub-window around it
// when it has one, else the widget itself.
QWidget *FrameOf(QWidget *window);

// Appends one line (or, in topic mode, replaces the view's text without a
// line break) in a palette colour.
void AppendLine(QTextEdit *view, const QString &text, int paletteColor, bool topic);
// Scrolls the view to its end.
void EndScroll(ChatView *view);
// After a window's layout: a view at its end shows the end again; a view
// scrolled back keeps its top line (its own resize handling holds it there).
void KeepEndAfterLayout(ChatView *view);
// Lays out a window that holds one text view: nothing while the window is
// minimised or empty or its view is not built yet; with skins the view keeps
// a margin, else it fills the window (less the typing line, when given and
// shown). Then a view at its end shows the end (KeepEndAfterLayout).
void LayOutSingleView(QWidget *window, ChatView *view, TypingLine *typing = nullptr);
// Places a shown typing line at the bottom of the view's area and returns
// the area left for the view.
QRect PlaceTypingLine(TypingLine *typing, const QRect &area);
// The typing line came or went: the view gives it room or takes the room
// back, and stays at its end only when it was there (a reader scrolled back
// is not pulled down whenever someone starts typing).
void TypingLineChanged(ChatView *view, TypingLine *typing);

// A channel's or query's view just built: the last lines of the window's
// logs (RestoreLines of them) above a separator, dimmed, neither alerted nor
// logged again; what `log` has written already is not read back. Each window's
// restore is bounded (Scrollback's budget); once windows opening close
// together have spent the turn's share on it (RestoreMsPerTurn), the others
// wait for slices of later turns (through the shared bulk-work unit), so many
// windows opening at once never hold the event loop. `done` runs once the
// lines are in (not when the view went first): until then the window keeps
// what it receives, which then goes below them.
void RestoreScrollback(ChatView *view, const ChatLogWriter *log, const ChatLogTarget &target,
                       std::function<void()> done);
inline constexpr int RestoreMsPerTurn = 25;
// Sets the turn's share (tests: 0 sends every restore to a later turn);
// returns the one before.
int SetRestoreShare(int ms);
// Windows whose restore waits for a later turn.
int RestoresWaiting();
// The window lost the focus: the view's marker goes under its last line
// (with MarkerLine on; off, any marker goes).
void MarkLastRead(ChatView *view);

// Who a window of a connection is for its log.
ChatLogTarget LogTargetOf(ChatLogKind kind, const clsServer *server, const QString &name, const QString &address,
                          bool disabled);

} // namespace ChatSupport
