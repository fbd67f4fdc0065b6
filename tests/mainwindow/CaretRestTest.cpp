// The carets rest: after the last key they blink for a while, then stay
// shown, and nothing repaints the input box until the next key.
#include <QApplication>
#include <QEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <gtest/gtest.h>

#include "mainwindow/CaretRest.h"
#include "mainwindow/InputArea.h"
#include "support/WaitFor.h"

namespace {

// The tests type into each kind of input box and follow it from blinking to rest and back, by
// counting paint events and reading the application's cursor flash time. CaretRest is shared by
// the whole application, so the fixture shortens its blinking period before each test and restores
// it afterwards. PaintCount only observes, as a filter on the widget that really paints.
class PaintCount : public QObject {
public:
    int paints = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        // False passes the event on, so the box still paints normally.
        return false;
    }
};

class CaretRestTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        rest = CaretRest::Install();
        flash = rest->FlashTime();
        // With a flash time of 0 the later wait of two flashes would be empty and prove nothing.
        ASSERT_GT(flash, 0) << "the platform's carets do not blink";
        rest->setBlinkFor(1500);
    }
    void TearDown() override { rest->setBlinkFor(CaretRest::BlinkForMs); }

    CaretRest *rest = nullptr;
    int flash = 0;
};

TEST_F(CaretRestTest, IsOneForTheApplication)
{
    InputArea a, b;
    EXPECT_EQ(CaretRest::Install(), rest);
    EXPECT_EQ(qApp->findChildren<CaretRest *>().size(), 1);
}

TEST_F(CaretRestTest, EachBoxBlinksAfterAKeyThenRestsUntilTheNextKey)
{
    InputArea area;
    area.resize(600, 60);
    area.show();
    QApplication::setActiveWindow(&area);
    for (const bool multiLine : {false, true}) {
        SCOPED_TRACE(multiLine ? "multi-line box" : "single-line box");
        area.setMultiLine(multiLine);
        QWidget *box = multiLine ? static_cast<QWidget *>(area.txtInput()) : area.txtEdit();
        // The multi-line box paints in its viewport.
        QWidget *painted = multiLine ? area.txtInput()->viewport() : box;
        box->setFocus();
        ASSERT_TRUE(waitFor([&] { return box->hasFocus(); }, 5000));
        PaintCount count;
        painted->installEventFilter(&count);

        QTest::keyClick(box, Qt::Key_A);
        EXPECT_FALSE(rest->Resting());
        EXPECT_EQ(QApplication::cursorFlashTime(), flash);
        count.paints = 0;
        EXPECT_TRUE(waitFor([&] { return count.paints >= 1; }, flash + 10000)) << "the caret does not blink after a key";

        ASSERT_TRUE(waitFor([&] { return rest->Resting(); }, 5000));
        EXPECT_EQ(QApplication::cursorFlashTime(), 0);
        // Lets paints still due from the change to resting arrive before counting starts.
        spinEventLoop(100);
        count.paints = 0;
        // Two full on-and-off cycles: a caret still blinking would change about four times.
        spinEventLoop(2 * flash);
        EXPECT_EQ(count.paints, 0) << "the box is repainted while the caret rests";

        QTest::keyClick(box, Qt::Key_B);
        EXPECT_FALSE(rest->Resting());
        EXPECT_EQ(QApplication::cursorFlashTime(), flash);
        painted->removeEventFilter(&count);
    }
}

} // namespace
