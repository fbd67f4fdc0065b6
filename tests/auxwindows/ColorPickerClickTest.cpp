// A colour box is picked by a click: the left button pressed and let go over
// the same box.

#include <QCoreApplication>
#include <QLineEdit>
#include <QPointer>
#include <QTest>
#include <gtest/gtest.h>

#include "auxwindows/frmColorPicker.h"
#include "core/Program.h"
#include "core/TextHelpers.h"
#include "support/TempProgramFolder.h"

TEST(ColorPickerClick, PicksOnlyWhenTheButtonIsLetGoOverTheBoxItWentDownOn)
{
    TempProgramFolder folder;
    Program &p = program();
    p.ProgramFolder = folder.path() + QLatin1Char('/');
    p.MainIniPath = p.ProgramFolder + QStringLiteral("velmora.ini");

    QLineEdit box;
    auto *picker = new frmColorPicker;
    QPointer<frmColorPicker> alive(picker);
    picker->InputBox = [&box]() -> QWidget * { return &box; };
    picker->show();

    // Down on box 5, up on box 6: no click.
    QTest::mousePress(picker, Qt::LeftButton, {}, frmColorPicker::BoxRect(5).center());
    EXPECT_TRUE(box.text().isEmpty()) << "nothing is picked as the button goes down";
    QTest::mouseRelease(picker, Qt::LeftButton, {}, frmColorPicker::BoxRect(6).center());
    EXPECT_TRUE(box.text().isEmpty());
    // Down on the title, up on a box: no click either.
    QTest::mousePress(picker, Qt::RightButton, {}, QPoint(5, 5));
    QTest::mouseRelease(picker, Qt::LeftButton, {}, frmColorPicker::BoxRect(6).center());
    EXPECT_TRUE(box.text().isEmpty());
    ASSERT_TRUE(alive);

    QTest::mouseClick(picker, Qt::LeftButton, {}, frmColorPicker::BoxRect(6).center());
    EXPECT_EQ(box.text(), ColorChar + QStringLiteral("06"));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(alive) << "not docked: the pick closes the picker";
    delete alive.data();
}
