#pragma once
// Where a chat view's Copy and link menus open.

#include <QPoint>

class QWidget;

// The pointer (global pixels) made relative to the outer corner of the main
// window that holds `view`, moved 630 twips up, and taken as a point of that
// window's client area (below its menu bar): the menus' place in global
// pixels. With a title bar and menu bar about 630 twips high together, that
// is near the pointer.
QPoint ChatMenuPoint(const QWidget *view, const QPoint &cursor);
