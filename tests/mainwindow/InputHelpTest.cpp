// The "?" button (help commands popup into the visible box) and the context
// help balloon.
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

#include "auxwindows/frmBalloon.h"
#include "InputTestSupport.h"
#include "mainwindow/HelpButton.h"
#include "support/ModalGuard.h"
#include "support/TempProgramFolder.h"
#include "support/WaitFor.h"
#include "windows/MainWindowLink.h"

namespace {

// Checks the path from a click on the help button to a command in a box, then the reading of the
// help file and the context help balloon. A click shows the menu, takes the key of the chosen
// item, expands its identifiers and puts the result into the box in use without sending it. The
// three small types here replace the menu, the main window and the identifier evaluator, so that a
// test can preset the choice and read back what was called. The later tests build a menu from a
// written file, compute positions and run real balloons with the event loop.
struct ChoosingMenu : HelpPopupMenu {
    int choice = 0;
    QStringList keys;
    int shown = 0;
    // Answers with the preset choice at once instead of waiting for a user. The count shows
    // whether a click got as far as the menu.
    int ShowPopupMenu(QWidget *, const QPoint &) override
    {
        ++shown;
        return choice;
    }
    // Choices count from 1 and 0 means none, hence the minus one: choice 2 gives keys[1]. value()
    // returns an empty string for an index outside the list.
    QString ItemKey(int index) const override { return keys.value(index - 1); }
};

// Keeps the calls in order. Connection changes are left out so that they cannot disturb
// comparisons of the whole list.
struct RecordingLink : MainWindowLink {
    void ConnectionStateChanged(int) override {}
    QStringList calls;
    // The caller's name becomes part of the entry, so a test can tell who asked for the focus.
    void FocusInput(const QString &from, bool) override { calls << QStringLiteral("FocusInput:") + from; }
    void EndHelpMode() override { calls << QStringLiteral("EndHelpMode"); }
};

struct NickEvaluator : IdentifierEvaluator {
    // Changes text in place and also returns it. The key goes into the result, so "$me" on
    // connection 3 becomes "Me3" and shows which connection was used.
    QString ParseIdentifiers(QString &text, int key, const QString &) override
    {
        text.replace(QStringLiteral("$me"), QStringLiteral("Me%1").arg(key));
        return text;
    }
    // Leaves "$me" as it is, so a command expanded this way would fail the "/nick Me3" case.
    QString IdentifiersNoServer(const QString &text) override { return text; }
};

class InputHelp : public ::testing::Test {
protected:
    void SetUp() override
    {
        Program &p = resetProgram();
        p.ProgramFolder = folder.path();
        p.MainIniPath = folder.file(QStringLiteral("velmora.ini"));
        p.MainWindow = link;
        p.Identifiers = std::make_shared<NickEvaluator>();
        p.CurrentServerKey = 3;
        // Click depends on this flag and does nothing while it is false. The menu itself is
        // supplied by setMenu below.
        p.HelpPopupFileExists = true;
        button = new QToolButton(&area);
        edit = new QLineEdit(&area);
        input = new QPlainTextEdit(&area);
        help = std::make_unique<HelpButton>(button, &area, edit, input);
        // The first item has no command, so the usable choices are 2 for "/join #help" and 3 for
        // "/nick $me".
        menu->keys = {QString(), QStringLiteral("/join #help"), QStringLiteral("/nick $me")};
        help->setMenu(menu);
    }
    void TearDown() override
    {
        // Released before area deletes the button and the boxes it was built with.
        help.reset();
        resetProgram();
    }
    // Leaves one box hidden and the other not. The area is never shown in these tests, so what
    // changes is the hidden state of the boxes, not what is on screen.
    void multiLine(bool on)
    {
        input->setVisible(on);
        edit->setVisible(!on);
    }

    TempProgramFolder folder;
    QWidget area;
    QToolButton *button = nullptr;
    QLineEdit *edit = nullptr;
    QPlainTextEdit *input = nullptr;
    // Shared with the HelpButton, so a choice set after setMenu still counts at the next click.
    std::shared_ptr<ChoosingMenu> menu = std::make_shared<ChoosingMenu>();
    std::shared_ptr<RecordingLink> link = std::make_shared<RecordingLink>();
    std::unique_ptr<HelpButton> help;
};

TEST_F(InputHelp, ChosenCommandGoesIntoTheVisibleBoxUnsent)
{
    struct Case {
        const char *name;
        bool multi;
        QString text;
        int caret;
        int choice;
        QString after;
    };
    // A caret of -1 stands for the end of the text. In the single-line box the command is appended
    // although the caret is at 0. In the multi-line box, position 1 of "one\ntwo" is not on the
    // last line, so a line break comes first; at the end of "part " none is needed.
    const Case cases[] = {
        {"single-line: appended after the text", false, "say ", 0, 2, "say /join #help"},
        {"identifiers expanded for the current connection", false, "", 0, 3, "/nick Me3"},
        {"multi-line, caret on an earlier line: a new line", true, "one\ntwo", 1, 2, "one\ntwo\n/join #help"},
        {"multi-line, caret at the end: same line", true, "one\npart ", -1, 2, "one\npart /join #help"},
        {"no choice: nothing", false, "keep", 0, 0, "keep"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        multiLine(c.multi);
        menu->choice = c.choice;
        if (c.multi) {
            input->setPlainText(c.text);
            QTextCursor cur = input->textCursor();
            cur.setPosition(c.caret < 0 ? int(c.text.size()) : c.caret);
            input->setTextCursor(cur);
        } else {
            edit->setText(c.text);
            edit->setCursorPosition(c.caret);
        }
        // Emptied per case so that value(0) below is the first call made by this click.
        link->calls.clear();
        help->Click();
        EXPECT_EQ(c.multi ? input->toPlainText() : edit->text(), c.after);
        EXPECT_EQ(link->calls.value(0), QStringLiteral("EndHelpMode")); // help mode ends even without a choice
        const int caret = c.multi ? input->textCursor().position() : edit->cursorPosition();
        // Without a choice the caret stays where the case put it, 0 for "keep", so the end
        // position is expected just after an insertion.
        if (c.choice) {
            EXPECT_EQ(caret, int(c.after.size()));
        }
    }
}

TEST_F(InputHelp, WithoutTheHelpFileTheButtonDoesNothing)
{
    program().HelpPopupFileExists = false;
    // A real choice is preset, so a click that did get through would change the box and be
    // noticed.
    menu->choice = 2;
    help->Click();
    EXPECT_EQ(menu->shown, 0);
    EXPECT_TRUE(link->calls.isEmpty());
    EXPECT_EQ(edit->text(), QString());
}

TEST(HelpCommandsFile, ItemsLevelsAndKeys)
{
    resetProgram();
    TempProgramFolder folder;
    program().ProgramFolder = folder.path();
    program().MainIniPath = folder.file(QStringLiteral("velmora.ini"));
    // Leading dots give the level, and the first colon splits caption from key, so "..Deep:/x a:b"
    // has the key "/x a:b". The comment and the blank line take no number. A heading that is not
    // in the file comes first, which makes Channels item 2 and Quit item 6.
    folder.write(QStringLiteral("help-commands.ini"),
                 "; comment\r\nChannels\r\n.Join a channel:/join #\r\n\r\n.Leave:/part\r\n..Deep:/x a:b\r\nQuit:/quit\r\n");
    program().HelpPopupFileExists = true;
    auto menu = CreateHelpPopup();
    ASSERT_TRUE(menu);
    auto *items = dynamic_cast<HelpCommandsMenu *>(menu.get());
    ASSERT_TRUE(items);
    QStringList got;
    for (const HelpMenuItem &i : items->Items())
        got << QStringLiteral("%1|%2|%3").arg(i.level).arg(i.caption, i.key);
    EXPECT_EQ(got, (QStringList{"0|-Basic IRC Commands|", "0|Channels|", "1|Join a channel|/join #", "1|Leave|/part",
                                "2|Deep|/x a:b", "0|Quit|/quit"}));
    EXPECT_EQ(menu->ItemKey(6), QStringLiteral("/quit"));

    // The menu: items with deeper items open submenus; the rest carry their number.
    QMenu qmenu;
    items->Fill(qmenu);
    const auto top = qmenu.actions();
    // The three level 0 items: the heading, which cannot be chosen, Channels with its submenu, and
    // Quit.
    ASSERT_EQ(top.size(), 3);
    EXPECT_FALSE(top.at(0)->isEnabled());
    ASSERT_TRUE(top.at(1)->menu());
    EXPECT_EQ(top.at(2)->data().toInt(), 6);
    const auto channels = top.at(1)->menu()->actions();
    ASSERT_EQ(channels.size(), 2);
    EXPECT_EQ(channels.at(0)->data().toInt(), 3);
    // Leave has a command of its own, but the deeper item below it turns it into a submenu.
    ASSERT_TRUE(channels.at(1)->menu());
    EXPECT_EQ(channels.at(1)->menu()->actions().at(0)->data().toInt(), 5);

    // A file without items: no menu, and the button goes inert.
    folder.write(QStringLiteral("help-commands.ini"), "; only a comment\r\n");
    EXPECT_FALSE(CreateHelpPopup());
    EXPECT_FALSE(program().HelpPopupFileExists);
}

TEST(ContextHelp, CornerIsGivenOrCentredOnTheMouse)
{
    // A nonzero x, negative included, means the corner is given and the mouse is ignored. The
    // first two arguments are height and width. In the centred case below, the mouse at 200, 100
    // times 15 gives 3000, 1500; less half the width and half the height that is 1000, 900.
    EXPECT_EQ(ContextHelpCorner(1200, 4000, 300, 900, QPoint(5, 5), 15, 15), QPoint(300, 900));
    EXPECT_EQ(ContextHelpCorner(1200, 4000, -300, 900, QPoint(5, 5), 15, 15), QPoint(-300, 900));
    // x = 0: centred on the mouse whatever y holds.
    EXPECT_EQ(ContextHelpCorner(1200, 4000, 0, 777, QPoint(200, 100), 15, 15), QPoint(3000 - 2000, 1500 - 600));
}

TEST(ContextHelp, TheBalloonHoldsNothingUpAndClosesByItselfOrOnAnyPressOrKey)
{
    resetProgram();
    auto link = std::make_shared<RecordingLink>();
    program().MainWindow = link;
    QWidget parent;
    auto *button = new QPushButton(QStringLiteral("b"), &parent);
    int clicks = 0;
    QObject::connect(button, &QPushButton::clicked, [&] { ++clicks; });
    auto *box = new QLineEdit(&parent);
    box->move(0, 40);
    parent.show();
    // ShowContextHelp hands back no balloon, so it is looked up among the application's widgets.
    // The result is null when none is visible.
    const auto shownTip = [] {
        for (QWidget *w : QApplication::allWidgets())
            if (auto *b = qobject_cast<frmBalloon *>(w); b && b->isVisible())
                return b;
        return static_cast<frmBalloon *>(nullptr);
    };

    // It returns at once, the balloon still up.
    ShowContextHelp(QStringLiteral("Velmora User Tip"), QStringLiteral("tip"), 1200, 4000, &parent, 1500, 1500, 100);
    EXPECT_EQ(link->calls, (QStringList{"EndHelpMode", "FocusInput:ShowContextHelp"}));
    // Finding the balloon still up right after the call shows that the call did not wait for the
    // 100 given as its duration to pass.
    ASSERT_TRUE(shownTip());
    EXPECT_EQ(shownTip()->lblTitle()->text(), QStringLiteral("Velmora User Tip"));
    // A modal balloon would keep clicks and keys from the parent window.
    EXPECT_FALSE(QApplication::activeModalWidget());
    EXPECT_TRUE(waitFor([&] { return !shownTip(); }, 5000));

    // A click elsewhere closes it and is a click all the same; so is a key.
    ShowContextHelp(QStringLiteral("T"), QStringLiteral("tip"), 1200, 4000, &parent, 1500, 1500, 60000);
    // With a duration of 60000 the balloon cannot time out within the 5000 allowed below, so its
    // closing must come from the press.
    ASSERT_TRUE(shownTip());
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(clicks, 1);
    EXPECT_TRUE(waitFor([&] { return !shownTip(); }, 5000));
    ShowContextHelp(QStringLiteral("T"), QStringLiteral("tip"), 1200, 4000, &parent, 1500, 1500, 60000);
    ASSERT_TRUE(shownTip());
    QTest::keyClicks(box, QStringLiteral("abc"));
    EXPECT_EQ(box->text(), QStringLiteral("abc"));
    EXPECT_TRUE(waitFor([&] { return !shownTip(); }, 5000));

    // A second tip replaces the first.
    ShowContextHelp(QStringLiteral("one"), QStringLiteral("tip"), 1200, 4000, &parent, 1500, 1500, 60000);
    ShowContextHelp(QStringLiteral("two"), QStringLiteral("tip"), 1200, 4000, &parent, 1500, 1500, 60000);
    // Lets a close that is still queued take effect before the count.
    QApplication::processEvents();
    // Counted in a loop of its own, because shownTip stops at the first match and would miss a
    // second balloon.
    int shown = 0;
    for (QWidget *w : QApplication::allWidgets())
        if (auto *b = qobject_cast<frmBalloon *>(w); b && b->isVisible()) {
            ++shown;
            EXPECT_EQ(b->lblTitle()->text(), QStringLiteral("two"));
        }
    EXPECT_EQ(shown, 1);
    // This tip would stay up for its long duration, so it is closed before the parent and the
    // program state go.
    shownTip()->HideBalloon();
    resetProgram();
}

TEST(ContextHelp, ABalloonOverTheInputAreaGoesUpClearOfIt)
{
    // The area begins at y 500, so a balloon 70 high that overlaps it moves to 500 - 70 = 430. In
    // the last case 20 - 70 would be -50, which is held at 0.
    const QRect input(0, 500, 800, 60);
    // Overlapping: straight above, same left edge.
    EXPECT_EQ(KeepClearOf(QRect(40, 500, 260, 70), input), QPoint(40, 430));
    // This one starts above the area but reaches down to 530, so a partial overlap moves it as
    // well.
    EXPECT_EQ(KeepClearOf(QRect(40, 460, 260, 70), input), QPoint(40, 430));
    // Clear already: where it was.
    EXPECT_EQ(KeepClearOf(QRect(40, 100, 260, 70), input), QPoint(40, 100));
    // Never above the screen's top.
    EXPECT_EQ(KeepClearOf(QRect(0, 10, 100, 70), QRect(0, 20, 100, 20)), QPoint(0, 0));
}

} // namespace
