#pragma once
// A window's first drawing writes into a drawing buffer made for it at that
// moment, and the first write to each page of it is a page fault: about ten
// milliseconds for a maximised window on a virtual machine, all of it
// before anything is seen. Made ahead at the size the window is about to get
// and brought into memory by a helper thread while the program goes on, the
// buffer is ready when the window manager's answer comes; the toolkit keeps
// a buffer that is large enough for the size it then gets.

#include <QSize>
#include <thread>

class QWidget;

// The helper; it has ended, or ends, before the returned object is gone.
// Nothing is done (an empty thread) off an X display (offscreen no one waits
// for the drawing; a Wayland window has no buffer outside a drawing), for a
// window with no drawing buffer of its own, a size it already has, or memory
// that cannot be brought in ahead.
std::jthread PrepareDrawingBuffer(QWidget *window, QSize size);

// The size a maximised or full-screen top-level window is about to get: at
// most its screen's (available) area; empty for a window in its normal state.
QSize ComingWindowSize(const QWidget *window);
