/*
 * Paints the splash picture into an image of fixed size, from back to front: gradient, program
 * name, frame, then the two small text lines. The caller supplies the fonts through fontFor, so
 * the drawing itself does not decide how a family is found. Positions are pixels, at 15 twips
 * each.
 */
#include "auxwindows/SplashPicture.h"

#include <QFontMetrics>
#include <QLinearGradient>
#include <QPainter>

#include "handlers/ServerReplyRules.h"

namespace SplashPicture {

QImage Draw(const FontFor &fontFor)
{
    QImage image(Width, Height, QImage::Format_RGB32);
    QPainter painter(&image);
    const QRect all(0, 0, Width, Height);
    // The background: a plain gradient with the program's name.
    QLinearGradient gradient(0, 0, 0, Height);
    gradient.setColorAt(0, QColor(235, 242, 255));
    gradient.setColorAt(1, QColor(160, 185, 230));
    // Must come first and cover everything, as a new QImage holds undefined pixels.
    painter.fillRect(all, gradient);
    painter.setFont(fontFor(QStringLiteral("Arial"), 40, true));
    painter.setPen(QColor(40, 60, 120));
    painter.drawText(QRect(0, 90, Width, 90), Qt::AlignCenter, QStringLiteral("Velmora 5"));
    painter.setPen(QColor(90, 90, 90));
    // A one-pixel outline reaches one pixel beyond its rectangle to the right and below, so the
    // size is cut by one to keep those edges inside the image.
    painter.drawRect(all.adjusted(0, 0, -1, -1));
    // "lblCool": left 120, top 0 twips, sized to its text.
    const QFont cool = fontFor(QStringLiteral("Comic Sans MS"), 12, false);
    const QString coolText = QStringLiteral("How cool can ya get!");
    const QFontMetrics coolMetrics(cool);
    painter.setFont(cool);
    painter.setPen(Qt::black);
    painter.drawText(QRect(8, 0, coolMetrics.horizontalAdvance(coolText), coolMetrics.height()),
                     Qt::AlignLeft | Qt::AlignVCenter, coolText);
    // "lblVersion": left 105, top 4440, 6210 x 330 twips, dark red, to the
    // right edge.
    painter.setFont(fontFor(QStringLiteral("Comic Sans MS"), 14.25, false));
    painter.setPen(QColor(192, 0, 0));
    // 105, 4440, 6210 and 330 twips divided by 15 give 7, 296, 414 and 22.
    painter.drawText(QRect(7, 296, 414, 22), Qt::AlignRight | Qt::AlignVCenter, QString::fromLatin1(CtcpVersionText));
    painter.end();
    return image;
}

} // namespace SplashPicture
