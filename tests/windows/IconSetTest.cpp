// The icon set's pictures drawn at build time are the SVG pictures as Qt
// draws them, in every mode; other sizes still come from the SVG picture.
#include <QDir>
#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

#include "windows/IconSet.h"

namespace {
QImage drawnPicture(const QIcon &icon, int size, QIcon::Mode mode = QIcon::Normal)
{
    return icon.pixmap(QSize(size, size), 1.0, mode).toImage().convertToFormat(QImage::Format_ARGB32);
}
} // namespace

TEST(IconSet, PicturesDrawnAtBuildTimeMatchTheSvgPictures)
{
    ASSERT_TRUE(HasOwnIcon(QStringLiteral("velmora")));
    const QStringList names = QDir(QStringLiteral(":/icons")).entryList({}, QDir::Files);
    ASSERT_GE(names.size(), 20);
    for (const QString &file : names) {
        SCOPED_TRACE(file.toStdString());
        const QIcon ours = VelmoraIcon(QFileInfo(file).baseName());
        const QIcon svg(QStringLiteral(":/icons/") + file);
        // 20 is drawn from the SVG picture; the others at build time.
        for (int size : {16, 20, 32, 64, 128}) {
            EXPECT_EQ(ours.actualSize(QSize(size, size)), svg.actualSize(QSize(size, size))) << size;
            for (QIcon::Mode mode : {QIcon::Normal, QIcon::Disabled, QIcon::Active, QIcon::Selected})
                EXPECT_EQ(drawnPicture(ours, size, mode), drawnPicture(svg, size, mode)) << size << " mode " << int(mode);
        }
        // Painted into a rectangle, as buttons and menus draw them.
        QImage painted(32, 32, QImage::Format_ARGB32), expected(32, 32, QImage::Format_ARGB32);
        painted.fill(Qt::white);
        expected.fill(Qt::white);
        QPainter(&painted).drawPixmap(0, 0, ours.pixmap(QSize(32, 32), 1.0));
        {
            QPainter p(&expected);
            svg.paint(&p, QRect(0, 0, 32, 32));
        }
        QImage viaPaint(32, 32, QImage::Format_ARGB32);
        viaPaint.fill(Qt::white);
        {
            QPainter p(&viaPaint);
            ours.paint(&p, QRect(0, 0, 32, 32));
        }
        EXPECT_EQ(viaPaint, expected);
        EXPECT_EQ(painted, expected);
    }
}
