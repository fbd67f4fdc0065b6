/*
 * Expands the run-length coded splash picture into an image, and gives a null image when the runs
 * overshoot or fall short.
 */
#include <algorithm>

#include "auxwindows/SplashPicture.h"
#include "auxwindows/SplashPixels.h"

QImage UnpackedSplashPicture()
{
    QImage image(SplashPicture::Width, SplashPicture::Height, QImage::Format_RGB32);
    if (image.isNull())
        return QImage();
    auto *out = reinterpret_cast<quint32 *>(image.bits());
    const qsizetype size = qsizetype(image.sizeInBytes() / 4);
    qsizetype at = 0;
    for (int i = 0; i < SplashPictureRunCount; ++i) {
        const quint32 run = SplashPictureRuns[i];
        const qsizetype n = qsizetype(run >> 24) + 1;
        if (at + n > size)
            return QImage();
        // The OR replaces the length byte with full alpha: 0x02FF0000 writes three opaque red
        // pixels.
        std::fill_n(out + at, n, 0xFF000000u | run);
        at += n;
    }
    return at == size ? image : QImage();
}
