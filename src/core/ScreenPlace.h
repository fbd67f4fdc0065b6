#pragma once
// Where a new window first stands.

class QScreen;
class QWidget;

// Moves the window to the centre of the screen's free area; without a
// screen, the primary one's.
void CentreOnScreen(QWidget &window, const QScreen *screen = nullptr);
