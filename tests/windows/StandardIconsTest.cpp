// The style Velmora5 installs makes one set of the frame and bar icons, the
// base style's own, and passes every other question on.
#include <QImage>
#include <QStyleFactory>
#include <QStyleOption>
#include <gtest/gtest.h>
#include <memory>

#include "windows/StandardIcons.h"

namespace {
QImage pictureOf(const QIcon &icon, int size)
{
    return icon.pixmap(QSize(size, size)).toImage().convertToFormat(QImage::Format_ARGB32);
}
} // namespace

TEST(StandardIconStyle, DrawsTheBaseStylesIconsMadeOncePerKind)
{
    StandardIconStyle style;
    const std::unique_ptr<QStyle> base(QStyleFactory::create(style.baseStyle()->name()));
    ASSERT_TRUE(base);
    for (QStyle::StandardPixmap kind :
         {QStyle::SP_TitleBarMenuButton, QStyle::SP_TitleBarMinButton, QStyle::SP_TitleBarMaxButton,
          QStyle::SP_TitleBarCloseButton, QStyle::SP_TitleBarNormalButton, QStyle::SP_ToolBarHorizontalExtensionButton,
          QStyle::SP_ToolBarVerticalExtensionButton, QStyle::SP_DialogOkButton,
          QStyle::SP_ArrowBack}) {
        SCOPED_TRACE(int(kind));
        const QIcon ours = style.standardIcon(kind);
        const QIcon theirs = base->standardIcon(kind);
        EXPECT_FALSE(ours.isNull());
        EXPECT_EQ(ours.availableSizes(), theirs.availableSizes());
        for (int size : {16, 24, 32}) {
            EXPECT_EQ(ours.actualSize(QSize(size, size)), theirs.actualSize(QSize(size, size)));
            EXPECT_EQ(pictureOf(ours, size), pictureOf(theirs, size)) << size;
        }
    }
    // The overflow arrow follows the direction the option asks for.
    for (Qt::LayoutDirection direction : {Qt::LeftToRight, Qt::RightToLeft}) {
        QStyleOption option;
        option.direction = direction;
        const auto kind = QStyle::SP_ToolBarHorizontalExtensionButton;
        EXPECT_EQ(pictureOf(style.standardIcon(kind, &option), 16), pictureOf(base->standardIcon(kind, &option), 16))
            << int(direction);
    }
    // Every frame shares one icon of a kind.
    EXPECT_EQ(style.standardIcon(QStyle::SP_TitleBarCloseButton).cacheKey(),
              style.standardIcon(QStyle::SP_TitleBarCloseButton).cacheKey());
    EXPECT_NE(style.standardIcon(QStyle::SP_TitleBarCloseButton).cacheKey(),
              style.standardIcon(QStyle::SP_TitleBarMinButton).cacheKey());
}
