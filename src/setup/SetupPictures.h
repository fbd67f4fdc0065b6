#pragma once
// The pictures of the two setup programs, drawn rather than shipped (the
// wizard's three step pictures and its Back and Next arrows), and the layout
// both windows share: places in twips and a white band across the top.

#include <QPixmap>

class QWidget;

namespace Setup {

// Step 0 a person (the nickname), 1 a server rack, 2 a tick (done).
QPixmap StepPicture(int step, int size);
// A round arrow button face pointing left or right.
QPixmap ArrowPicture(bool forward, int size);

// Places a widget by its layout in twips (15 to a pixel), grown by scale.
void PlaceInTwips(QWidget *w, double scale, int left, int top, int width, int height);
int TwipsToPixels(int twips, double scale);
// A white band (header) that paints its own background.
void MakeWhite(QWidget *w);

} // namespace Setup
