#include "windows/ChatWindowSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMdiSubWindow>
#include <QPointer>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextEdit>
#include <QWidget>
#include <algorithm>
#include <cstring>
#include <utility>

#include "connection/server/clsServer.h"
#include "connection/server/colServerList.h"
#include "core/AddText.h"
#include "core/ChatLog.h"
#include "core/ChatView.h"
#include "core/ErrorLog.h"
#include "core/LogScrollback.h"
#include "core/SlicedWork.h"
#include "core/SettingsSchema.h"
#include "core/Palette.h"
#include "core/Program.h"
#include "windows/MainWindowLink.h"
#include "windows/TypingLine.h"

namespace ChatSupport {

void PendingLines::Add(const QString &text, int color)
{
    if (!m_slots || *m_slots != program().ColorSlots) {
        // Every window's lines of one set of slots share one copy of them.
        static std::weak_ptr<const ColorSlotArray> latest;
        m_slots = latest.lock();
        if (!m_slots || *m_slots != program().ColorSlots) {
            m_slots = std::make_shared<const ColorSlotArray>(program().ColorSlots);
            latest = m_slots;
        }
    }
    Kept kept;
    kept.chars = qint32(text.size());
    kept.color = color;
    kept.colorSlots = m_slots;
    kept.utf16 = !QStringView(text).isValidUtf16();
    const QByteArray utf8 = kept.utf16 ? QByteArray() : text.toUtf8();
    const char *bytes = kept.utf16 ? reinterpret_cast<const char *>(text.constData()) : utf8.constData();
    kept.bytes = qint32(kept.utf16 ? text.size() * qsizetype(sizeof(QChar)) : utf8.size());
    // The buffer grows only for text it keeps: what went makes room first,
    // and new room is a quarter over what is kept.
    if (m_text.size() + kept.bytes > m_text.capacity()) {
        compact();
        if (m_text.size() + kept.bytes > m_text.capacity())
            m_text.reserve((m_text.size() + kept.bytes) * 5 / 4);
    }
    kept.offset = qint32(m_text.size());
    m_text.append(bytes, kept.bytes);
    m_lines.append(std::move(kept));
    m_chars += text.size() + 1;
    while (m_chars > ChatView::TrimLimit && m_first < m_lines.size() - 1) {
        m_chars -= m_lines[m_first].chars + 1;
        m_lines[m_first].colorSlots.reset();
        ++m_first;
    }
}

void PendingLines::compact()
{
    if (m_first == 0)
        return;
    const qint32 cut = m_first < m_lines.size() ? m_lines[m_first].offset : qint32(m_text.size());
    if (cut > 0) {
        // In place: the buffer keeps its room.
        char *data = m_text.data();
        std::memmove(data, data + cut, size_t(m_text.size() - cut));
        m_text.truncate(m_text.size() - cut);
    }
    m_lines.remove(0, m_first);
    m_first = 0;
    for (Kept &k : m_lines)
        k.offset -= cut;
}

QList<PendingLines::Line> PendingLines::Take()
{
    QList<Line> out;
    out.reserve(m_lines.size() - m_first);
    for (qsizetype i = m_first; i < m_lines.size(); ++i) {
        const Kept &k = m_lines[i];
        const char *at = m_text.constData() + k.offset;
        QString text;
        if (k.utf16) {
            // Copied bytewise: the units need not sit on a QChar boundary.
            text = QString(k.chars, Qt::Uninitialized);
            std::memcpy(static_cast<void *>(text.data()), at, size_t(k.bytes));
        } else {
            text = QString::fromUtf8(at, k.bytes);
        }
        out.append({std::move(text), k.color, k.colorSlots});
    }
    m_text = QByteArray();
    m_lines = QList<Kept>();
    m_first = 0;
    m_chars = 0;
    return out;
}

void PendingLines::ReplayInto(ChatView *view)
{
    for (const Line &line : Take()) {
        view->setLinesWrittenUnder(line.colorSlots.get());
        ReplayTextToRTB(view, line.text, line.color, false);
    }
    view->setLinesWrittenUnder(nullptr);
}

double TwipsPerPixelX(const QWidget *widget)
{
    const int dpi = widget ? widget->logicalDpiX() : 96;
    return dpi > 0 ? 1440.0 / dpi : 15.0;
}

double TwipsPerPixelY(const QWidget *widget)
{
    const int dpi = widget ? widget->logicalDpiY() : 96;
    return dpi > 0 ? 1440.0 / dpi : 15.0;
}

QWidget *FrameOf(QWidget *window)
{
    if (auto *sub = qobject_cast<QMdiSubWindow *>(window ? window->parentWidget() : nullptr))
        return sub;
    return window;
}

void AppendLine(QTextEdit *view, const QString &text, int paletteColor, bool topic)
{
    if (!view)
        return;
    QTextCharFormat format;
    format.setForeground(PaletteQColor(paletteColor));
    QTextCursor cursor(view->document());
    if (topic) {
        cursor.select(QTextCursor::Document);
        cursor.insertText(text, format);
        return;
    }
    cursor.movePosition(QTextCursor::End);
    if (!view->document()->isEmpty())
        cursor.insertBlock();
    cursor.insertText(text, format);
}

void LayOutSingleView(QWidget *window, ChatView *view, TypingLine *typing)
{
    MainWindowLink &host = MainWindow();
    // Laid out whether or not it is the active one: a window behind a
    // maximised one still has to fill its frame once it comes forward. A
    // window opened in the background builds its view when first shown.
    if (!view || FrameOf(window)->isMinimized() || window->width() == 0 || window->height() == 0)
        return;
    const QRect area = host.UseSkins()
                           ? QRect(20, 10, std::max(0, window->width() - 30), std::max(0, window->height() - 20))
                           : QRect(0, 0, window->width(), window->height());
    view->setGeometry(PlaceTypingLine(typing, area));
    KeepEndAfterLayout(view);
}

QRect PlaceTypingLine(TypingLine *typing, const QRect &area)
{
    const int height = typing ? std::min(typing->LineHeight(), area.height()) : 0;
    if (height <= 0)
        return area;
    typing->setGeometry(area.left(), area.bottom() + 1 - height, area.width(), height);
    typing->raise();
    return area.adjusted(0, 0, 0, -height);
}

void TypingLineChanged(ChatView *view, TypingLine *typing)
{
    if (!view || !typing || view->width() == 0)
        return;
    // A view short of its end keeps its place by itself.
    const bool atEnd = view->AtEnd();
    QRect area = view->geometry();
    const QRect line = typing->geometry();
    // Going: the room under the view was the line's.
    if (typing->isHidden() && line.top() == area.bottom() + 1 && line.left() == area.left() &&
        line.width() == area.width())
        area.setBottom(line.bottom());
    view->setGeometry(PlaceTypingLine(typing, area));
    if (atEnd)
        EndScroll(view);
}

void EndScroll(ChatView *view)
{
    if (view)
        view->ScrollToEnd();
}

void KeepEndAfterLayout(ChatView *view)
{
    // Layouts come with every resize of the window or of the main window: a
    // reader scrolled back would be pulled to the end each time the user
    // sizes a window.
    if (view && view->AtEnd())
        view->ScrollToEnd();
}

ChatLogTarget LogTargetOf(ChatLogKind kind, const clsServer *server, const QString &name, const QString &address,
                          bool disabled)
{
    ChatLogTarget t;
    t.kind = kind;
    t.name = name;
    t.address = address;
    t.disabled = disabled;
    if (server) {
        const auto &connections = program().Connections;
        t.connectionReady = connections && connections->ItemExists(server->CollectionKey()) && server->GotNetworkInfo();
        t.network = server->HasNetworkName() ? server->ServerSetting(2) : server->ServerSetting(0);
    }
    return t;
}

namespace {

SlicedWork &restoreWork()
{
    static QPointer<SlicedWork> work;
    if (!work) {
        SlicedWork::Limits limits;
        limits.ms = RestoreMsPerTurn;
        work = new SlicedWork(limits, QCoreApplication::instance());
    }
    return *work;
}

// The time the restores done at once have taken lately: a pause of a turn's
// length between them starts the count again.
struct RecentRestores {
    QElapsedTimer lastEnd;
    qint64 spentMs = 0;
    int shareMs = RestoreMsPerTurn;
};
RecentRestores &recentRestores()
{
    static RecentRestores r;
    return r;
}

void restoreNow(ChatView *view, const ChatLogWriter *log, const ChatLogTarget &target)
{
    Guarded(QStringLiteral("ChatSupport"), QStringLiteral("RestoreScrollback"), [&] {
        const int wanted = Scrollback::LinesToRestore();
        if (wanted == 0)
            return;
        const QStringList lines = Scrollback::ReadLines(target, wanted, log);
        if (lines.isEmpty())
            return;
        const int dimmed = view->DimmedColor();
        // Laid out together, once, not line by line.
        const ChatView::ReceiveBatch batch;
        for (const QString &line : lines)
            ShowRestoredLine(view, line, dimmed);
        ShowRestoredLine(view, QString::fromLatin1(Scrollback::Separator), dimmed);
    });
}

} // namespace

void RestoreScrollback(ChatView *view, const ChatLogWriter *log, const ChatLogTarget &target,
                       std::function<void()> done)
{
    RecentRestores &recent = recentRestores();
    if (recent.lastEnd.isValid() && recent.lastEnd.elapsed() > RestoreMsPerTurn)
        recent.spentMs = 0;
    if (!view || (restoreWork().IsIdle() && recent.spentMs < recent.shareMs)) {
        QElapsedTimer clock;
        clock.start();
        if (view)
            restoreNow(view, log, target);
        recent.spentMs += clock.elapsed();
        recent.lastEnd.start();
        if (done)
            done();
        return;
    }
    const QPointer<ChatView> alive(view);
    restoreWork().Add([alive, log, target, done](SliceBudget &budget) {
        // The window (with its view and log) may have closed meanwhile.
        if (alive) {
            restoreNow(alive, log, target);
            if (done)
                done();
        }
        budget.Count();
        return false;
    });
}

int RestoresWaiting()
{
    return restoreWork().Pending();
}

int SetRestoreShare(int ms)
{
    return std::exchange(recentRestores().shareMs, ms);
}

void MarkLastRead(ChatView *view)
{
    if (!view)
        return;
    const QString &ini = program().MainIniPath;
    if (ini.isEmpty() || ReadFlagKey(ini, Ini::View::MarkerLine))
        view->SetMarker();
    else
        view->ClearMarker();
}

} // namespace ChatSupport
