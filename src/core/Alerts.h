#pragma once
// Sound and flash alerts for new chat lines while the program is in the
// background: the tray icon or the taskbar button flashes, and console,
// channel and query windows play their kind's sound, at most once per
// WaitForNextSound seconds of quiet in that window (LastBeep).

#include <QtGlobal>

class ChatView;
class ChildWindow;

// The renderer's alert step for a line shown in `view`, at tick count `now`
// (platform/Clock.h). Nothing happens while the main window is in the
// foreground.
void AlertNewLine(ChatView *view, qint64 now);
// The same for a line of a window (its view's host).
void AlertNewLine(ChildWindow *host, qint64 now);

// Flashes the main window's caption and taskbar button (about three times).
// Failures are ignored.
void FlashMainWindow();
