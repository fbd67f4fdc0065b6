#pragma once
// The splash window's fixed picture drawn at build time
// (velmora_splash_render): runs of one colour, row after row, each the colour
// (RGB) with its length less one in the top byte.

#include <QImage>

extern const quint32 SplashPictureRuns[];
extern const int SplashPictureRunCount;

// The picture unpacked; null when the runs do not fill it exactly.
QImage UnpackedSplashPicture();
