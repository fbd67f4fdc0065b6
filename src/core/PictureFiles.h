#pragma once
// Pictures of the program folder (skin bitmaps, emoticons) read through the
// guarded reader: a FIFO, a device or a file beyond the picture cap is
// refused (one error-log line), and so is a picture whose decoded size would
// take more memory than MaxPicturePixels allow.

#include <QImage>
#include <QString>

inline constexpr qint64 MaxPicturePixels = 16LL * 1024 * 1024;

// The picture, or a null image when the file is missing, refused or no
// picture.
QImage ReadPicture(const QString &path);
