/*
 * Brings the main window, the open child windows and the connections' auto-away timers in line
 * with the settings held by Program. ApplySavedSettings works through a fixed row of steps, each
 * wrapped so that its failure is logged and the next still runs. Fonts are read from Program, so
 * they must hold their new values before the call; the request supplies the hide-hosts choice and
 * the auto-away values. Child windows get their fonts by type in applyToWindow, which passes their
 * text views to restyle.
 */
#include "settings/SettingsApply.h"

#include <QFont>

#include "connection/server/colServerList.h"
#include "core/CLiteTimer.h"
#include "core/ChatView.h"
#include "core/ErrorLog.h"
#include "core/IrcHelpers.h"
#include "core/OpenWindows.h"
#include "core/Program.h"
#include "core/StoredFont.h"
#include "handlers/clsServerHandler.h"
#include "windows/frmChannel.h"
#include "windows/frmConsole.h"
#include "windows/frmQuery.h"

void SettingsMainWindow::notAvailable(const QString &what)
{
    const Program &p = program();
    AddTextCurrent(QStringLiteral("* ") + what + QStringLiteral(" is not available"), p.CurrentServerKey,
                   p.ColorSlots[11], 4);
}

void SettingsMainWindow::ApplyInputFont(const QFont &) { notAvailable(QStringLiteral("The main window's input box")); }
void SettingsMainWindow::ApplyNickListColumns(bool) { notAvailable(QStringLiteral("The main window's nick list")); }
void SettingsMainWindow::ApplyListColorsAndFonts() { notAvailable(QStringLiteral("The main window's lists")); }
void SettingsMainWindow::ChooseEditorType() { notAvailable(QStringLiteral("The main window's input box")); }
void SettingsMainWindow::RefreshWindowBar(bool) { notAvailable(QStringLiteral("The main window's window bar")); }
void SettingsMainWindow::LayoutInputArea() { notAvailable(QStringLiteral("The main window's input area")); }
void SettingsMainWindow::SizeControls() { notAvailable(QStringLiteral("The main window's dock")); }
// Without a main window skins count as off, so these two answer without printing a line.
bool SettingsMainWindow::SkinsOn() const { return false; }
bool SettingsMainWindow::UseSkins() const { return false; }
void SettingsMainWindow::SetSkins(bool) { notAvailable(QStringLiteral("Skins")); }
void SettingsMainWindow::SelectSkin(int) { notAvailable(QStringLiteral("Skins")); }

QFont SettingsFont(const QString &name, int size)
{
    return StoredFont(name, size);
}

namespace {

// Runs one part of the save and turns a std::exception into a log entry, so the parts after it
// still run. The number just labels the entry, and several steps share 27.
template <class F> void step(int number, F &&f)
{
    try {
        f();
    } catch (const std::exception &e) {
        LogError(QStringLiteral("frmSettings"), QStringLiteral("cmdSave:%1").arg(number), 0,
                 QString::fromLocal8Bit(e.what()));
    }
}

// A null view is skipped, so callers can pass on a lookup result unchecked. Colours and font are
// set before RestyleLines, so that it works with the new ones.
void restyle(ChatView *view, const QFont &font)
{
    if (!view)
        return;
    view->RefreshColors();
    view->setFont(font);
    // The text font is the user's choice: the lines already shown follow it.
    view->RestyleLines();
}

// Picks the fonts by the window's class. A null window fails every cast and the last test, so
// nothing is done for it.
void applyToWindow(ChildWindow *window)
{
    const FontSettings &f = program().Fonts;
    if (auto *console = dynamic_cast<frmConsole *>(window)) {
        const QFont font = SettingsFont(f.ConsoleFontName, f.ConsoleFontSize);
        restyle(console->View(0), font);
        if (program().Connections) {
            for (const auto &controller : program().Connections->NewEnum()) {
                const int box = console->RTBBoxFromKey(controller->CollectionKey());
                // View 0 was restyled above, so boxes count from 1 here, and only those the
                // console holds are touched.
                if (box > 0 && console->RTBBoxExists(box))
                    restyle(console->View(box), font);
            }
        }
        console->FormResize();
    } else if (auto *channel = dynamic_cast<frmChannel *>(window)) {
        restyle(channel->TopicBox(), SettingsFont(f.TopicFontName, f.TopicFontSize));
        channel->setFont(SettingsFont(f.TopicFontName, f.TopicFontSize));
        // Setting the topic to its own text puts it through setTopic again once the new font is in
        // place.
        channel->setTopic(channel->Topic());
        channel->FormResize();
        restyle(channel->ChatView(), SettingsFont(f.ChannelFontName, f.ChannelFontSize));
    } else if (auto *query = dynamic_cast<frmQuery *>(window)) {
        restyle(query->ChatView(), SettingsFont(f.QueryFontName, f.QueryFontSize));
        query->FormResize();
    } else if (window) {
        // DCC windows lay themselves out again; others stay as they are.
        if (window->Kind() == WindowKind::DccChat) {
            // findChildren searches the whole tree under the object, so views nested inside other
            // widgets are reached too.
            if (QObject *object = window->Object())
                for (ChatView *view : object->findChildren<ChatView *>())
                    restyle(view, SettingsFont(f.DccChatFontName, f.DccChatFontSize));
        }
        if (window->Kind() == WindowKind::DccChat || window->Kind() == WindowKind::DccFile)
            window->FormResize();
    }
}

} // namespace

void ApplySavedSettings(const ApplyRequest &request, SettingsMainWindow &mainWindow)
{
    Program &p = program();
    step(7, [&] { mainWindow.ApplyInputFont(SettingsFont(p.Fonts.InputBoxFontName, p.Fonts.InputBoxFontSize)); });
    step(15, [&] { mainWindow.ApplyNickListColumns(request.hideHosts); });
    step(26, [&] { mainWindow.ApplyListColorsAndFonts(); });
    step(27, [&] {
        if (!p.ActiveWindow) {
            LogError(QStringLiteral("frmSettings"), QStringLiteral("cmdSave:27"), 91,
                     QStringLiteral("No active window"));
            return;
        }
        // The cast gives null for a window that is not a channel, and then there is no nick list
        // to refresh.
        if (auto *channel = qobject_cast<frmChannel *>(p.ActiveWindow.data()))
            channel->RefreshNickList();
    });
    step(27, [&] {
        if (!p.Connections)
            return;
        const QString typed = request.autoAwayMinutes.trimmed();
        bool ok = false;
        int minutes = typed.toInt(&ok);
        // 0 is the stored default of 30 minutes, as a new connection reads
        // it: an interval of 0 would make the timer fire without pause.
        if (ok && minutes == 0)
            minutes = clsServerHandler::AutoAwayMinutes(typed);
        // Minutes whose milliseconds do not fit a 32-bit interval, or no
        // number at all: each timer keeps its interval, and says so.
        const bool fits = ok && minutes >= 1 && minutes <= 35791;
        for (const auto &controller : p.Connections->NewEnum()) {
            auto *handler = qobject_cast<clsServerHandler *>(controller.get());
            if (!handler || !handler->AutoAwayTimer())
                continue;
            // 35791 minutes make 2147460000 ms, below the 2147483647 a 32-bit int holds; one more
            // minute would overflow this product. An entry of 40000 logs 6, abc logs 13, and an
            // empty text keeps the interval without a log entry.
            if (fits)
                handler->AutoAwayTimer()->setInterval(minutes * 60000);
            else if (!typed.isEmpty())
                LogError(QStringLiteral("frmSettings"), QStringLiteral("cmdSave:27"), ok ? 6 : 13,
                         (ok ? QStringLiteral("Overflow: ") : QStringLiteral("Type mismatch: ")) + typed +
                             QStringLiteral(" minutes for connection ") +
                             QString::number(controller->CollectionKey()));
            // Runs even when the interval was refused, so auto-away can still be switched on or
            // off.
            handler->AutoAwayTimer()->setEnabled(request.autoAway);
        }
    });
    step(27, [&] {
        if (!p.OpenWindows)
            return;
        for (ChildWindow *window : p.OpenWindows->Windows()) {
            // The inner catch keeps the loop going: without it one failing window would end the
            // step and leave the windows after it in their old fonts.
            try {
                applyToWindow(window);
            } catch (const std::exception &e) {
                LogError(QStringLiteral("frmSettings"), QStringLiteral("cmdSave:27"), 0,
                         QString::fromLocal8Bit(e.what()));
            }
        }
    });
    step(27, [&] { mainWindow.ChooseEditorType(); });
    step(27, [&] { mainWindow.RefreshWindowBar(p.Settings.FlashChannelBar); });
    // Layout comes after the input font was handed over in step 7, so it works from the new font.
    step(27, [&] { mainWindow.LayoutInputArea(); });
    step(27, [&] { mainWindow.SizeControls(); });
}
