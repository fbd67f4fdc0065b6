#pragma once
// The skin frame that chat windows, DCC windows, the server editor and the
// settings dialog paint around themselves. Apart from the list helpers so
// that windows with a nick rank of their own can include it.

#include <QPixmap>

class QPainter;
class QWidget;

// The selected skin's frame as the main window's skin loader leaves it.
struct SkinFrameState {
    bool UseSkins = false; // frmMain.UseSkins
    QPixmap Picture;       // the skin form picture (W x H)
};
// program-wide; the main window's skin loader fills it.
SkinFrameState &skinFrame();

// Paints the skin frame into `window` (call it from the window's paintEvent)
// when skins are on: the window is cleared and the eight pieces of the frame
// picture are drawn around its client area (20 pixels left, 10 right, top
// and bottom). A maximised chat window takes the size of the MDI client
// area. Errors are swallowed; with skins off nothing is painted.
void PaintSkinFrame(QWidget *window);
void PaintSkinFrame(QPainter &painter, QWidget *window);
