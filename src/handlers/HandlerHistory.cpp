// A history batch (chathistory, a bouncer's playback) shown as the past: the
// lines keep their server times, and a separator under them marks where the
// present starts. Played-back lines are no new activity: no script event, no
// highlight sound or flash, no away reply, no colour in the window bar.
#include "core/ChatServices.h"
#include "core/ErrorLog.h"
#include "core/Program.h"
#include "core/Services.h"
#include "handlers/clsServerHandler.h"
#include "windows/frmChannel.h"
#include "windows/frmQuery.h"

// Sets aside what replayed lines must not reach, and gives it back when it
// goes: at the end of each slice of the batch's lines, or with the handler
// if the connection goes in the middle of one.
struct clsServerHandler::HistoryReplay {
    HistoryReplay()
    {
        Program &p = program();
        ChatServices &chat = chatServices();
        scripts = std::exchange(p.Scripts, nullptr);
        playSound = std::exchange(chat.PlaySound, nullptr);
        flashMainWindow = std::exchange(chat.FlashMainWindow, nullptr);
        flashTray = std::exchange(chat.FlashTheTrayIcon, nullptr);
        ++chat.ReplayingHistory;
    }
    ~HistoryReplay()
    {
        Program &p = program();
        ChatServices &chat = chatServices();
        p.Scripts = std::move(scripts);
        chat.PlaySound = std::move(playSound);
        chat.FlashMainWindow = std::move(flashMainWindow);
        chat.FlashTheTrayIcon = std::move(flashTray);
        if (chat.ReplayingHistory > 0)
            --chat.ReplayingHistory;
    }
    HistoryReplay(const HistoryReplay &) = delete;
    HistoryReplay &operator=(const HistoryReplay &) = delete;

    std::shared_ptr<ScriptHost> scripts;
    std::function<void(const QString &)> playSound;
    std::function<void()> flashMainWindow;
    std::function<void()> flashTray;
};

void clsServerHandler::HistoryBatch(clsServer &server, bool begin, const QString &target, int lines)
{
    Q_UNUSED(server)
    Guarded(QStringLiteral("clsServerHandler"), QStringLiteral("HistoryBatch"), [&] {
        // The lines come between begin and end, a slice at a time.
        if (begin || lines <= 0 || target.isEmpty())
            return;
        const QString separator = QStringLiteral("-------- %1 played back --------")
                                      .arg(lines == 1 ? QStringLiteral("1 line") : QStringLiteral("%1 lines").arg(lines));
        if (frmChannel *w = ChannelWindow(target))
            w->AddText(separator, slotColor(22));
        else if (frmQuery *q = QueryWindow(target))
            q->AddText(separator, slotColor(22));
    });
}

void clsServerHandler::HistorySlice(clsServer &server, bool inside)
{
    Q_UNUSED(server)
    // A slice runs to its end before anything else does.
    if (inside) {
        if (!m_history)
            m_history = std::make_shared<HistoryReplay>();
    } else {
        m_history.reset();
    }
}
