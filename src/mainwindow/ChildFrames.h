#pragma once
// Where the chat windows' frames go in the MDI area, decided without a
// widget: a stored place brought inside today's area, the cascade's places,
// and the dock's splitter kept where both panels stay usable.

#include <QList>
#include <QRect>
#include <QSize>

// The frame moved (and if need be shrunk) so that it lies wholly inside an
// area of that size, never smaller than `minimum` (nor larger than the area).
QRect PlaceInside(const QRect &frame, const QSize &area, const QSize &minimum);

// Cascaded places for n frames: each `step` pixels right of and below the
// one before, all of one size (three quarters of the area, at least
// `minimum`); a cascade that would leave the area starts again at the top.
QList<QRect> CascadePlaces(int n, const QSize &area, const QSize &minimum, int step);

// A splitter top for a dock of that height (pixels) that leaves the nick
// panel at least minUpper and the favourite panel at least minLower; a dock
// too short for both splits what it has in that ratio.
double SaneDockSplit(double top, int dockHeight, int minUpper, int minLower);
