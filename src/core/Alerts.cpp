/*
 * Raises the alerts for a new chat line while the main window is not in the foreground: first a
 * flash, then a sound chosen by the window's kind. The overload for a view only looks up its host
 * and passes it on. A line without a host can still flash but makes no sound, because the time of
 * the last beep is kept on the host.
 */
#include "core/Alerts.h"

#include "core/ChatServices.h"
#include "core/ChatView.h"
#include "core/Program.h"

void AlertNewLine(ChatView *view, qint64 now)
{
    AlertNewLine(view ? view->Host() : nullptr, now);
}

void AlertNewLine(ChildWindow *host, qint64 now)
{
    ChatServices &services = chatServices();
    if (services.IsForeGround())
        return;
    const GlobalSettings &s = program().Settings;
    if (services.InSystemTray()) {
        if (s.FlashTrayIcon)
            services.FlashTheTrayIcon();
    } else if (s.FlashToolBar) {
        FlashMainWindow();
    }

    if (!host)
        return;
    bool play = false;
    QString file;
    switch (host->Kind()) {
    case WindowKind::Console:
        play = s.PlayConsoleWavFile;
        file = s.ConsoleWavFile;
        break;
    case WindowKind::Channel:
        play = s.PlayChannelWavFile;
        file = s.ChannelWavFile;
        break;
    case WindowKind::Query:
        play = s.PlayQueryWavFile;
        file = s.QueryWavFile;
        break;
    default:
        return; // DCC chats and other windows make no sound
    }
    if (!play)
        return;
    // Every line renews LastBeep: the window sounds again only after a pause
    // of WaitForNextSound seconds.
    if (!file.isEmpty() && now - host->LastBeep() >= qint64(s.WaitForNextSound) * 1000)
        services.PlaySound(file);
    // With WaitForNextSound 10, lines at 20, 26 and 32 seconds sound once, at 20.
    host->setLastBeep(now);
}

void FlashMainWindow()
{
    try {
        chatServices().FlashMainWindow();
    } catch (...) {
    }
}
