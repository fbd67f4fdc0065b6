/*
 * Loads the whole file through the guarded reader, then lets Qt decode it from memory, so the
 * decoder never opens the path itself. A failure at either stage comes back as a null image.
 */
#include "core/PictureFiles.h"

#include <QBuffer>
#include <QImageReader>

#include "core/ErrorLog.h"
#include "platform/GuardedFile.h"

QImage ReadPicture(const QString &path)
{
    const GuardedFile::Result file = GuardedFile::readReported(path, GuardedFile::PictureCap);
    if (!file.ok())
        return QImage();
    QBuffer buffer;
    buffer.setData(file.bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // A small file may declare a huge picture: its size is checked before
    // anything is decoded.
    const QSize size = reader.size();
    // The cast widens the product before it can overflow an int. A 4096 x 4096 picture is exactly
    // at the limit and still passes.
    if (size.isValid() && qint64(size.width()) * size.height() > MaxPicturePixels) {
        LogError(QStringLiteral("PictureFiles"), QStringLiteral("ReadPicture"), 0,
                 GuardedFile::refusalLine(path, QStringLiteral("declares a picture of %1 x %2 pixels, more than %3")
                                                    .arg(size.width())
                                                    .arg(size.height())
                                                    .arg(MaxPicturePixels)));
        return QImage();
    }
    return reader.read();
}
