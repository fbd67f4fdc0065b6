#pragma once
// The pictures of the two setup programs, drawn rather than shipped: the
// wizard's three step pictures and its Back and Next arrows.

#include <QPixmap>

namespace Setup {

// Step 0 a person (the nickname), 1 a server rack, 2 a tick (done).
QPixmap StepPicture(int step, int size);
// A round arrow button face pointing left or right.
QPixmap ArrowPicture(bool forward, int size);

} // namespace Setup
