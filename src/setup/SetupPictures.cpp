/*
 * Paints the setup windows' pictures and converts their twips layout to pixels. Both picture
 * functions draw on a grid of 100 by 100 units that the painter scales to the wanted size, so
 * coordinates and pen widths are in grid units. They need a running QGuiApplication, as QPixmap
 * does.
 */
#include "setup/SetupPictures.h"

#include <QPainter>
#include <QPainterPath>
#include <QWidget>
#include <cmath>

namespace Setup {

namespace {
const QColor kBlue(0x2d, 0x6c, 0xb5);
const QColor kLight(0xdc, 0xe8, 0xf6);
} // namespace

QPixmap StepPicture(int step, int size)
{
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 100.0, size / 100.0);
    p.setPen(QPen(kBlue, 4));
    p.setBrush(kLight);
    switch (step) {
    case 0:
        p.drawEllipse(QPointF(50, 32), 20, 20);
        // Angles count in sixteenths of a degree, so this is the upper half of the ellipse:
        // shoulders with a flat lower edge at y = 93.
        p.drawChord(QRectF(14, 58, 72, 70), 0, 180 * 16);
        break;
    case 1:
        for (int i = 0; i < 3; ++i) {
            const QRectF box(18, 10 + i * 28, 64, 22);
            p.drawRoundedRect(box, 4, 4);
            // The blue brush is for the lamp only; without the restore the next box would be
            // filled blue too.
            p.save();
            p.setBrush(kBlue);
            p.drawEllipse(QPointF(70, box.center().y()), 3, 3);
            p.restore();
        }
        break;
    default: {
        p.drawEllipse(QRectF(8, 8, 84, 84));
        QPainterPath tick;
        tick.moveTo(28, 52);
        tick.lineTo(44, 68);
        tick.lineTo(74, 34);
        p.setPen(QPen(kBlue, 10, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        // With a brush set, drawPath would fill the open tick as if its ends were joined.
        p.setBrush(Qt::NoBrush);
        p.drawPath(tick);
        break;
    }
    }
    return pm;
}

QPixmap ArrowPicture(bool forward, int size)
{
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 100.0, size / 100.0);
    p.setPen(QPen(kBlue, 5));
    p.setBrush(kLight);
    p.drawEllipse(QRectF(6, 6, 88, 88));
    QPainterPath arrow;
    if (forward) {
        arrow.moveTo(30, 50);
        arrow.lineTo(68, 50);
        // A second moveTo starts a new stroke, so the head is not joined to the end of the shaft.
        arrow.moveTo(52, 32);
        arrow.lineTo(70, 50);
        arrow.lineTo(52, 68);
    } else {
        arrow.moveTo(70, 50);
        arrow.lineTo(32, 50);
        arrow.moveTo(48, 32);
        arrow.lineTo(30, 50);
        arrow.lineTo(48, 68);
    }
    p.setPen(QPen(kBlue, 9, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(arrow);
    return pm;
}

int TwipsToPixels(int twips, double scale)
{
    // At scale 1, 1335 twips are 89 pixels; at 1.5 they are 133.5, which rounds to 134.
    return int(std::lround(twips / 15.0 * scale));
}

void PlaceInTwips(QWidget *w, double scale, int left, int top, int width, int height)
{
    w->setGeometry(TwipsToPixels(left, scale), TwipsToPixels(top, scale), TwipsToPixels(width, scale),
                   TwipsToPixels(height, scale));
}

void MakeWhite(QWidget *w)
{
    // A plain child widget does not fill its own background, so without this the white set below
    // would not show.
    w->setAutoFillBackground(true);
    QPalette white = w->palette();
    white.setColor(QPalette::Window, Qt::white);
    w->setPalette(white);
}

} // namespace Setup
