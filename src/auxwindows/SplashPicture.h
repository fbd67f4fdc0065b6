#pragma once
// The splash window's fixed picture: its background with the program's name,
// and its two lines of fixed text ("How cool can ya get!" and the version),
// in their fonts, colours and places. velmora_splash_render draws it at
// build time, so that a start loads no fonts for them; the window draws it
// itself only when that picture cannot be unpacked.

#include <QFont>
#include <QImage>
#include <QString>
#include <functional>

namespace SplashPicture {

// 6465 x 4845 twips.
constexpr int Width = 431;
constexpr int Height = 323;

// The font of a family at a size (a family the system lacks becomes the
// desktop's own, as with the stored fonts).
using FontFor = std::function<QFont(const QString &family, qreal points, bool bold)>;

QImage Draw(const FontFor &fontFor);

} // namespace SplashPicture
