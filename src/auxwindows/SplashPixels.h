#pragma once
// The splash window's fixed picture drawn at build time
// (velmora_splash_render): RGB32 pixels, row by row, packed with qCompress.

#include <QImage>

extern const unsigned char SplashPicturePacked[];
extern const int SplashPicturePackedSize;

// The picture unpacked; null when it cannot be.
QImage UnpackedSplashPicture();
