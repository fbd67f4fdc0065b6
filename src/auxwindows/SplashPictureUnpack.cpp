#include <QByteArray>
#include <cstring>

#include "auxwindows/SplashPicture.h"
#include "auxwindows/SplashPixels.h"

QImage UnpackedSplashPicture()
{
    const QByteArray pixels = qUncompress(SplashPicturePacked, SplashPicturePackedSize);
    QImage image(SplashPicture::Width, SplashPicture::Height, QImage::Format_RGB32);
    if (image.isNull() || pixels.size() != image.sizeInBytes())
        return QImage();
    std::memcpy(image.bits(), pixels.constData(), size_t(pixels.size()));
    return image;
}
