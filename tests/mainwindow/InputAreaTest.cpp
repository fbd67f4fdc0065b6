// The input area put together: the boxes' keys reach the input line once,
// the buttons follow the layout and its settings, the multi-line box keeps
// its caret at the end on resize.
#include <QDir>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include "core/ErrorLog.h"
#include "core/IniHelpers.h"
#include "InputTestSupport.h"
#include "mainwindow/InputArea.h"
#include "support/TempProgramFolder.h"

namespace {

// Each test gets a fresh fixture: program state is reset, then pointed at a temporary folder with
// its own INI file and at an interpreter that records the lines it is given. The tests press keys
// or resize an InputArea and read the result from those recorded lines, signal counts, widget
// geometry or the error log. Settings go through the INI path set here, so an area has to be used
// after SetUp has run.
class InputAreaTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Program &p = resetProgram();
        p.ProgramFolder = folder.path();
        p.MainIniPath = folder.file(QStringLiteral("velmora.ini"));
        p.Commands = commands;
    }
    // Runs before the fixture's members are destroyed, so the program state is reset while the
    // temporary folder still exists.
    void TearDown() override { resetProgram(); }
    TempProgramFolder folder;
    std::shared_ptr<RecordingInterpreter> commands = std::make_shared<RecordingInterpreter>();
};

TEST_F(InputAreaTest, EnterSendsOnceThroughTheInputLine)
{
    InputArea area;
    area.resize(600, 30);
    area.txtEdit()->setText(QStringLiteral("hello"));
    QTest::keyClick(area.txtEdit(), Qt::Key_Return);
    // Comparing the whole list, not just its last entry, makes a line sent twice fail.
    EXPECT_EQ(commands->lines, QStringList{"hello"});
    EXPECT_EQ(area.Line().History().Entries(), QStringList{"hello"});
    area.setMultiLine(true);
    area.txtInput()->setPlainText(QStringLiteral("one"));
    // setPlainText leaves the caret at the start, and Return acts at the caret, so it is moved
    // behind "one" first.
    area.txtInput()->moveCursor(QTextCursor::End);
    QTest::keyClick(area.txtInput(), Qt::Key_Return);
    EXPECT_EQ(commands->lines, (QStringList{"hello", "one"}));
    EXPECT_EQ(area.txtInput()->toPlainText(), QStringLiteral("one\n"));
}

TEST_F(InputAreaTest, ButtonKeysRaiseTheButtonsSignals)
{
    InputArea area;
    QSignalSpy color(&area, &InputArea::colorClicked);
    QSignalSpy emoticon(&area, &InputArea::emoticonClicked);
    QSignalSpy pickers(&area, &InputArea::closePickers);
    // Written after the area was built, so a value read only in the constructor would be missed.
    WriteINI(program().MainIniPath, QStringLiteral("Main Settings"), QStringLiteral("CTRLKColorBox"), QStringLiteral("1"));
    QTest::keyClick(area.txtEdit(), Qt::Key_K, Qt::ControlModifier);
    QTest::keyClick(area.txtEdit(), Qt::Key_J, Qt::ControlModifier);
    QTest::keyClick(area.txtEdit(), Qt::Key_Return);
    EXPECT_EQ(color.count(), 1);
    EXPECT_EQ(emoticon.count(), 1);
    // One emission is expected across all three key presses together.
    EXPECT_EQ(pickers.count(), 1);
    EXPECT_EQ(area.cmdColor()->toolTip(), QStringLiteral("Color Picker (CTRL-K)"));
    EXPECT_EQ(area.cmdIRCHelp()->text(), QStringLiteral("?"));
}

TEST_F(InputAreaTest, LayoutFollowsTheButtonSettingsAndMode)
{
    InputArea area;
    area.show();
    area.resize(400, 72); // 1080 twips at 15 twips per pixel
    area.setMultiLine(true);
    area.LayoutInputArea();
    // Column layout: buttons stacked at the left, the box from 330 twips.
    EXPECT_EQ(area.cmdColor()->x(), 0);
    EXPECT_EQ(area.cmdEmoticon()->x(), 0);
    EXPECT_GT(area.cmdEmoticon()->y(), area.cmdColor()->y());
    // 330 twips / 15 = 22 pixels.
    EXPECT_EQ(area.txtInput()->x(), 22);
    EXPECT_EQ(area.txtInput()->y(), 4);
    EXPECT_EQ(area.picSplitInput()->width(), 400);

    WriteINI(program().MainIniPath, QStringLiteral("View Settings"), QStringLiteral("HideColorButton"), QStringLiteral("1"));
    WriteINI(program().MainIniPath, QStringLiteral("View Settings"), QStringLiteral("HideEmoticonButton"), QStringLiteral("1"));
    area.setMultiLine(false);
    area.resize(400, 30);
    area.LayoutInputArea();
    // isHidden reports the button's own state, whereas isVisible would also be false under a
    // hidden parent.
    EXPECT_TRUE(area.cmdColor()->isHidden());
    EXPECT_TRUE(area.cmdEmoticon()->isHidden());
    // With both buttons gone the help button moves up to the left edge, and the box takes the
    // remaining 400 - 22 = 378 pixels.
    EXPECT_EQ(area.cmdIRCHelp()->x(), 0);
    EXPECT_EQ(area.txtEdit()->x(), 22);
    EXPECT_EQ(area.txtEdit()->x() + area.txtEdit()->width(), 400); // to the right edge
}

// An area with no height lays nothing out: it reads no setting, so a button
// setting that is no number fails only once there is a layout to make.
TEST_F(InputAreaTest, AnAreaWithoutHeightReadsNoSetting)
{
    QDir(folder.path()).mkpath(QStringLiteral("logs"));
    InputArea area;
    area.resize(400, 0);
    WriteINI(program().MainIniPath, QStringLiteral("View Settings"), QStringLiteral("HideColorButton"),
             QStringLiteral("yes"));
    area.LayoutInputArea();
    // Flushed before the file is read, so that an entry still waiting to be written cannot pass
    // for a missing one.
    FlushErrorLog();
    EXPECT_FALSE(QString::fromUtf8(folder.read(QStringLiteral("logs/errors.txt"))).contains(u"picInput_Resize"));
    // The setting is unchanged; only the height differs, which shows that the earlier silence came
    // from the zero height.
    area.resize(400, 30);
    area.LayoutInputArea();
    FlushErrorLog();
    EXPECT_TRUE(QString::fromUtf8(folder.read(QStringLiteral("logs/errors.txt"))).contains(u"picInput_Resize:1"));
}

TEST_F(InputAreaTest, ResizeKeepsTheMultiLineCaretAtTheEnd)
{
    InputArea area;
    // Qt holds back resize events for a widget that is not shown, so the area must be visible
    // before the resize below.
    area.show();
    area.setMultiLine(true);
    area.txtInput()->setPlainText(QStringLiteral("one\ntwo\nthree"));
    QTextCursor c = area.txtInput()->textCursor();
    // Moves the caret away from the end, so that only the resize can bring it back there.
    c.setPosition(1);
    // textCursor() returns a copy; the box's caret moves only when the copy is set back.
    area.txtInput()->setTextCursor(c);
    area.resize(500, 90);
    QApplication::processEvents();
    // End of the text: 3 + 1 + 3 + 1 + 5 = 13, each line break counting as one position.
    EXPECT_EQ(area.txtInput()->textCursor().position(), 13);
}

} // namespace
