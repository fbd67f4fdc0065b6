// The key table of both boxes: control codes, the multi-line box's line
// keys, finds in the chat view and in the input, pastes, copies, window
// switching and the help-mode tip.
#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

#include "core/AddText.h"
#include "core/IniHelpers.h"
#include "InputTestSupport.h"
#include "core/ErrorLog.h"
#include "mainwindow/InputKeys.h"
#include "support/TempProgramFolder.h"
#include "windows/FindBar.h"

namespace {

// Presses real keys in both input boxes and checks what each press does to text, caret, clipboard
// and windows. One test asks DecideInputKey directly which action a key means; the others send the
// key to a box and look at the effect, including what reached the recording interpreter, prompter
// and host. Two derived fixtures add windows: InputFind has two chat views with known text for the
// find bar, InputSwitch four registered windows to walk through. Both run the base SetUp first,
// since it resets the program state they then add to.
class InputKeys : public ::testing::Test {
protected:
    void SetUp() override
    {
        Program &p = resetProgram();
        p.ProgramFolder = folder.path();
        // Tests read logs/errors.txt back from this folder, so the directory is made before a key
        // can fail.
        QDir(folder.path()).mkpath(QStringLiteral("logs"));
        p.MainIniPath = folder.file(QStringLiteral("velmora.ini"));
        // The fixture keeps its own pointer to the interpreter, as it does to the prompter, and so
        // can read what the program handed to it.
        p.Commands = commands;
        p.Scripts = std::make_shared<ScriptedHooks>();
        p.Prompts = prompts;
        edit = new QLineEdit(&area);
        input = new QPlainTextEdit(&area);
        line = std::make_unique<InputLine>(edit, input);
        line->setHost(host);
    }
    void TearDown() override
    {
        // The InputLine is released while both boxes and the program state still exist.
        line.reset();
        resetProgram();
    }
    // A negative caret means the end of the text. The caret is placed after setPlainText, which
    // would otherwise put it back at the start.
    void setInput(const QString &text, int caret)
    {
        input->setPlainText(text);
        QTextCursor c = input->textCursor();
        c.setPosition(caret < 0 ? int(text.size()) : caret);
        input->setTextCursor(c);
    }
    int caret() const { return input->textCursor().position(); }

    TempProgramFolder folder;
    QWidget area;
    QLineEdit *edit = nullptr;
    QPlainTextEdit *input = nullptr;
    std::shared_ptr<RecordingInterpreter> commands = std::make_shared<RecordingInterpreter>();
    std::shared_ptr<QueuePrompter> prompts = std::make_shared<QueuePrompter>();
    std::shared_ptr<RecordingHost> host = std::make_shared<RecordingHost>();
    std::unique_ptr<InputLine> line;
};

TEST(InputKeyTable, CtrlAloneMeansExactlyCtrl)
{
    using A = InputKeyAction;
    struct Row {
        bool multi;
        int key;
        Qt::KeyboardModifiers mods;
        A action;
    };
    // Ctrl counts when no Shift is held with it, while the keypad flag is ignored: Ctrl+Shift+K
    // passes, Ctrl+K with the keypad flag is still ColorCode. The box matters too, as Ctrl+X
    // passes in the single-line box and is CutBox in the other. Page Up needs Ctrl to change
    // windows.
    const Row rows[] = {
        {false, Qt::Key_K, Qt::ControlModifier, A::ColorCode},
        {false, Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier, A::Pass},
        {false, Qt::Key_K, Qt::ControlModifier | Qt::KeypadModifier, A::ColorCode},
        {true, Qt::Key_3, Qt::ControlModifier, A::SwitchWindow},
        {false, Qt::Key_W, Qt::ControlModifier, A::Consume},
        {false, Qt::Key_A, Qt::ControlModifier, A::Pass},
        {true, Qt::Key_A, Qt::ControlModifier, A::Pass},
        {false, Qt::Key_X, Qt::ControlModifier, A::Pass},
        {true, Qt::Key_X, Qt::ControlModifier, A::CutBox},
        {true, Qt::Key_Left, Qt::ShiftModifier, A::Pass},
        {true, Qt::Key_Left, Qt::NoModifier, A::MultiLeft},
        {false, Qt::Key_F3, Qt::ShiftModifier, A::FindPrevious},
        {false, Qt::Key_F3, Qt::NoModifier, A::FindNext},
        {true, Qt::Key_F, Qt::ControlModifier, A::Find},
        {true, Qt::Key_PageUp, Qt::NoModifier, A::Pass},
        {true, Qt::Key_PageUp, Qt::ControlModifier, A::NextWindow},
    };
    for (const Row &r : rows) {
        const InputKeyDecision d = DecideInputKey(r.multi, r.key, r.mods);
        // The rows have no names, so a failure prints the key and the modifiers instead.
        EXPECT_EQ(d.action, r.action) << r.key << " " << int(r.mods);
    }
    // A decision carries more than its action. Plain Page Down asks for the active window to get
    // the focus first, and for Ctrl+digit the code holds the digit, 7 for Ctrl+7.
    EXPECT_TRUE(DecideInputKey(true, Qt::Key_PageDown, Qt::NoModifier).focusActiveWindowFirst);
    EXPECT_EQ(DecideInputKey(true, Qt::Key_7, Qt::ControlModifier).code, 7);
}

TEST_F(InputKeys, ControlCodesAndButtonKeys)
{
    struct Case {
        const char *name;
        bool multi;
        Qt::Key key;
        bool emoticons;
        QString inserted;
        QStringList calls;
    };
    // The inserted text is what must appear between "a" and "b". As control characters Ctrl+J is a
    // line feed and Ctrl+H a backspace, so their rows also prove that neither gets through to the
    // text.
    const Case cases[] = {
        {"bold", false, Qt::Key_B, false, QString(QChar(2)), {}},
        {"underline", true, Qt::Key_U, false, QString(QChar(31)), {}},
        {"font code, multi-line", true, Qt::Key_Q, false, QString(QChar(4)), {}},
        {"font code, single-line: nothing", false, Qt::Key_Q, false, "", {}},
        {"Ctrl+R in the single-line box: nothing", false, Qt::Key_R, false, "", {}},
        {"Ctrl+O multi-line, emoticons off: nothing", true, Qt::Key_O, false, "", {}},
        {"Ctrl+O multi-line, emoticons on", true, Qt::Key_O, true, "", {"Emoticon"}},
        {"Ctrl+O single-line: nothing", false, Qt::Key_O, true, "", {}},
        {"Ctrl+J single-line, whatever the setting", false, Qt::Key_J, false, "", {"Emoticon"}},
        {"Ctrl+J multi-line: nothing, no line feed", true, Qt::Key_J, true, "", {}},
        {"Ctrl+H multi-line: the help button", true, Qt::Key_H, false, "", {"Help"}},
        {"Ctrl+H single-line: nothing, no backspace", false, Qt::Key_H, false, "", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        host->calls.clear();
        program().Settings.Emoticons = c.emoticons;
        // Both boxes hold "ab" with the caret in the middle. A code at the wrong place, or a
        // backspace that removes the "a", shows up in the comparison.
        edit->setText(QStringLiteral("ab"));
        edit->setCursorPosition(1);
        setInput(QStringLiteral("ab"), 1);
        // The cast gives both branches a common type; the two box classes do not convert to each
        // other.
        QWidget *box = c.multi ? static_cast<QWidget *>(input) : edit;
        QTest::keyClick(box, c.key, Qt::ControlModifier);
        const QString text = c.multi ? input->toPlainText() : edit->text();
        EXPECT_EQ(text, QStringLiteral("a") + c.inserted + QStringLiteral("b"));
        EXPECT_EQ(host->calls, c.calls);
        EXPECT_TRUE(commands->lines.isEmpty());
    }
}

TEST_F(InputKeys, CtrlASelectsAllTheTextInEitherBox)
{
    edit->setText(QStringLiteral("hello there"));
    // The caret starts inside the text, so the selection has to cover what is before it as well as
    // what follows.
    edit->setCursorPosition(3);
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(edit->selectedText(), QStringLiteral("hello there"));
    setInput(QStringLiteral("two\nlines"), 2);
    QTest::keyClick(input, Qt::Key_A, Qt::ControlModifier);
    // QTextCursor reports a line break in a selection as U+2029, not as "\n".
    EXPECT_EQ(input->textCursor().selectedText(), QStringLiteral("two") + QChar(0x2029) + QStringLiteral("lines"));
    EXPECT_EQ(input->toPlainText(), QStringLiteral("two\nlines"));
    EXPECT_TRUE(commands->lines.isEmpty());
}

TEST_F(InputKeys, WithoutAMainWindowTheEmoticonKeySaysWhenEmoticonsAreOff)
{
    // Replaces the recording host with the plain InputHost. Here the key ends in a message, where
    // the recording host would have noted "Emoticon".
    line->setHost(std::make_shared<InputHost>());
    program().Settings.Emoticons = false;
    QTest::keyClick(edit, Qt::Key_J, Qt::ControlModifier);
    EXPECT_EQ(prompts->messages, QStringList{"|Emoticons are not enabled"});
}

TEST_F(InputKeys, CtrlKReadsTheColourBoxSettingAtEachPress)
{
    struct Case {
        const char *value; // null: key missing
        QString inserted;
        bool picker;
    };
    // A missing key and "0" both insert the colour code, "1" opens the picker. Text that is no
    // number does neither, because the handler ends with an error at that step.
    const Case cases[] = {{nullptr, QString(QChar(3)), false},
                          {"0", QString(QChar(3)), false},
                          {"1", "", true},
                          {"not a number", "", false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value ? c.value : "missing");
        host->calls.clear();
        // The file is rewritten for each case while the same InputLine stays in use, so a value
        // read once and kept would fail the later cases. A null value is passed on as no value,
        // which stands for the missing key.
        WriteINI(program().MainIniPath, QStringLiteral("Main Settings"), QStringLiteral("CTRLKColorBox"),
                 c.value ? std::optional<QString>(QString::fromLatin1(c.value)) : std::nullopt);
        edit->clear();
        QTest::keyClick(edit, Qt::Key_K, Qt::ControlModifier);
        EXPECT_EQ(edit->text(), c.inserted);
        EXPECT_EQ(host->calls.contains(QStringLiteral("Color")), c.picker);
    }
    // The value that is not a number was logged with the handler and its step.
    const QString log = QString::fromUtf8(folder.read(QStringLiteral("logs/errors.txt")));
    EXPECT_TRUE(log.contains(QStringLiteral("txtEdit_KeyDown:10"))) << log.toStdString();
}

TEST_F(InputKeys, MultiLineBoxLineKeys)
{
    struct Case {
        const char *name;
        QString text;
        int caret;
        Qt::Key key;
        QString after;
        int caretAfter;
    };
    // Positions count a line break as one character: in "one\ntwo" the second line starts at 4 and
    // ends at 7. Backspace at 4 keeps the break and sends the caret to 7. Escape with an empty
    // last line moves the caret to the end, 6, and adds no second break. Down from the first line
    // goes to 7, the end of "two", not to the same column.
    const Case cases[] = {
        {"Escape opens a new line", "hello", -1, Qt::Key_Escape, "hello\n", 6},
        {"Escape on an empty last line changes nothing", "hello\n", 2, Qt::Key_Escape, "hello\n", 6},
        {"Escape in an empty box", "", 0, Qt::Key_Escape, "", 0},
        {"Backspace at a line start joins nothing", "one\ntwo", 4, Qt::Key_Backspace, "one\ntwo", 7},
        {"Backspace elsewhere deletes", "one\ntwo", 6, Qt::Key_Backspace, "one\nto", 5},
        {"Left does not cross a line break", "one\ntwo", 4, Qt::Key_Left, "one\ntwo", 4},
        {"Left elsewhere moves", "one\ntwo", 6, Qt::Key_Left, "one\ntwo", 5},
        {"Down at the end opens a new line", "one", -1, Qt::Key_Down, "one\n", 4},
        {"Down on the last line opens a new line", "one\ntwo", 5, Qt::Key_Down, "one\ntwo\n", 8},
        {"Down on an earlier line goes to the end of the next", "one\ntwo\nthree", 1, Qt::Key_Down,
         "one\ntwo\nthree", 7},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        setInput(c.text, c.caret);
        QTest::keyClick(input, c.key);
        EXPECT_EQ(input->toPlainText(), c.after);
        EXPECT_EQ(caret(), c.caretAfter);
    }
    // Escape empties the single-line box.
    edit->setText(QStringLiteral("typed"));
    QTest::keyClick(edit, Qt::Key_Escape);
    EXPECT_EQ(edit->text(), QString());
}

TEST_F(InputKeys, SearchInTheInputWalksBackwards)
{
    // A match that ends at the caret is not found.
    setInput(QStringLiteral("abc abc"), -1);
    // The answer is queued before the key, because the prompt takes it while the key is being
    // handled. "ABC" finds "abc", so case does not count. The match at 4 ends at the caret, 7, and
    // is passed over for the one at 0.
    prompts->inputs.push_back(QStringLiteral("ABC"));
    QTest::keyClick(input, Qt::Key_R, Qt::ControlModifier);
    EXPECT_EQ(caret(), 0);

    setInput(QStringLiteral("abc abc"), -1);
    // The letter b is at 1 and 5. From the end the search goes to 5 and then to 1; the third finds
    // nothing earlier and stays at 1 instead of wrapping, without a message.
    for (int at : {5, 1, 1}) {
        prompts->inputs.push_back(QStringLiteral("b"));
        QTest::keyClick(input, Qt::Key_R, Qt::ControlModifier);
        EXPECT_EQ(caret(), at);
    }
    EXPECT_EQ(prompts->asked.first(), QStringLiteral("Search for Substring"));
    EXPECT_TRUE(prompts->messages.isEmpty());
}

class InputFind : public InputKeys {
protected:
    void SetUp() override
    {
        // Has to come first: it resets the program state, which would undo the ActiveWindow set
        // below.
        InputKeys::SetUp();
        first = std::make_unique<TestChatWindow>(WindowKind::Channel, QStringLiteral("#one"));
        second = std::make_unique<TestChatWindow>(WindowKind::Channel, QStringLiteral("#two"));
        // The first view has two matches for "abc" and the second has three, so the total in the
        // bar's status tells which view was searched.
        AddTextToRTB(first->View(), QStringLiteral("xx abc yy abc"), 1, true);
        AddTextToRTB(second->View(), QStringLiteral("abc abc abc"), 1, true);
        program().ActiveWindow = first.get();
    }
    std::pair<int, int> selection(TestChatWindow *w) const
    {
        const ChatView *v = w->View();
        return {int(v->SelectionStart()), int(v->SelectionEnd() - v->SelectionStart())};
    }
    std::unique_ptr<TestChatWindow> first, second;
};

// Ctrl+F opens the active view's find bar; F3 and Shift+F3 step through its
// matches from either box; nothing is asked in a box.
TEST_F(InputFind, CtrlFOpensTheBarAndF3StepsThroughItsMatches)
{
    QTest::keyClick(edit, Qt::Key_F, Qt::ControlModifier);
    FindBar *bar = FindBar::Of(first->View());
    ASSERT_TRUE(bar);
    EXPECT_TRUE(bar->isVisibleTo(first.get()));
    // A view has no bar until one is opened for it, so Ctrl+F must have affected the active view
    // alone.
    EXPECT_FALSE(FindBar::Of(second->View()));
    // Setting the text searches at once, ignoring case, and starts at the last match, hence "2 of
    // 2". F3 goes forward from there, so its first press wraps to match 1.
    bar->Text()->setText(QStringLiteral("ABC"));
    EXPECT_EQ(bar->StatusLabel()->text(), QStringLiteral("2 of 2"));
    QTest::keyClick(edit, Qt::Key_F3);
    EXPECT_EQ(bar->StatusLabel()->text(), QStringLiteral("1 of 2 (wrapped)"));
    // The other box steps through the same bar and goes on from match 1, so the position is not
    // kept per box.
    QTest::keyClick(input, Qt::Key_F3);
    EXPECT_EQ(bar->StatusLabel()->text(), QStringLiteral("2 of 2"));
    QTest::keyClick(input, Qt::Key_F3, Qt::ShiftModifier);
    EXPECT_EQ(bar->StatusLabel()->text(), QStringLiteral("1 of 2"));
    EXPECT_TRUE(prompts->asked.isEmpty());
    EXPECT_TRUE(prompts->messages.isEmpty());
    // The box's own text is untouched.
    EXPECT_EQ(edit->text(), QString());
}

// In another window F3 opens that window's bar with what was looked for
// last.
TEST_F(InputFind, F3InAnotherWindowOpensItsBarWithTheLastText)
{
    QTest::keyClick(edit, Qt::Key_F, Qt::ControlModifier);
    // Typed into the first window's bar, this text must be taken over by the bar that F3 opens in
    // the second window.
    FindBar::Of(first->View())->Text()->setText(QStringLiteral("abc"));
    program().ActiveWindow = second.get();
    QTest::keyClick(edit, Qt::Key_F3);
    FindBar *bar = FindBar::Of(second->View());
    ASSERT_TRUE(bar);
    EXPECT_EQ(bar->Text()->text(), QStringLiteral("abc"));
    // The search in the new window starts at its last match too, here the third.
    EXPECT_EQ(bar->StatusLabel()->text(), QStringLiteral("3 of 3"));
}

TEST_F(InputFind, NoChatViewNoBar)
{
    // Without an active window there is no view to search. The keys must neither open a bar in the
    // two existing windows nor ask for text.
    program().ActiveWindow = nullptr;
    QTest::keyClick(edit, Qt::Key_F3);
    QTest::keyClick(edit, Qt::Key_F, Qt::ControlModifier);
    QTest::keyClick(input, Qt::Key_F, Qt::ControlModifier);
    EXPECT_FALSE(FindBar::Of(first->View()));
    EXPECT_FALSE(FindBar::Of(second->View()));
    EXPECT_TRUE(prompts->asked.isEmpty());
}

TEST_F(InputFind, CtrlCCopiesTheViewSelectionThenTheBoxSelection)
{
    // Selects the first "abc" of the view. The box has no selection at this point, so Ctrl+C
    // pressed there copies from the view.
    first->View()->setSelection(3, 6);
    QTest::keyClick(edit, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("abc"));
    edit->setText(QStringLiteral("mine"));
    // The view's selection has not been cleared, yet the box's text ends up on the clipboard: a
    // selection in the box wins.
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("mine"));
}

TEST_F(InputKeys, PasteOfSeveralLinesRunsEachAsTyped)
{
    // The pair "\r\n" counts as one break, so two lines run and no empty one comes between them.
    QGuiApplication::clipboard()->setText(QStringLiteral("one\r\ntwo"));
    QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(commands->lines, (QStringList{"one", "two"}));
    // Pasted lines enter the history as typed ones do, one entry for each line.
    EXPECT_EQ(line->History().Entries(), (QStringList{"one", "two"}));
    EXPECT_EQ(edit->text(), QString()); // the box's own paste does not follow
    // Stops the test if the count is off, since at(0) below needs an entry.
    ASSERT_EQ(commands->contexts.size(), 2);
    EXPECT_TRUE(commands->contexts.at(0).paced);

    // One line: the box's own paste.
    commands->lines.clear();
    QGuiApplication::clipboard()->setText(QStringLiteral("one"));
    QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
    EXPECT_TRUE(commands->lines.isEmpty());
    EXPECT_EQ(edit->text(), QStringLiteral("one"));
}

TEST_F(InputKeys, PasteOfMoreThanFiveLinesAsksOnceWithTheCount)
{
    QStringList seven;
    for (int i = 1; i <= 7; ++i)
        seven << QStringLiteral("/msg x %1").arg(i);
    // The text ends with a line break, but the question must still say 7 lines, not 8.
    QGuiApplication::clipboard()->setText(seven.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n"));
    // With Cancel as the queued answer nothing runs and nothing enters the history, so the
    // question comes before the first line is handled.
    prompts->buttons.push_back(Prompter::Cancel);
    QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
    ASSERT_EQ(prompts->messages.size(), 1);
    EXPECT_TRUE(prompts->messages.first().contains(QStringLiteral("7 lines")));
    EXPECT_TRUE(commands->lines.isEmpty());
    EXPECT_EQ(line->History().Count(), 0);

    // The clipboard is unchanged, so the same paste is asked about again. Two messages after two
    // pastes show one question per paste, not one per line.
    prompts->buttons.push_back(Prompter::Ok);
    QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(commands->lines.mid(0, 7), seven);
    EXPECT_EQ(prompts->messages.size(), 2);
}

TEST_F(InputKeys, MultiLinePasteSelectsWhatWasPasted)
{
    QGuiApplication::clipboard()->setText(QStringLiteral("XY\nZ"));
    // The caret is between "a" and "b", so the pasted text lands inside and the selection must
    // leave both letters out.
    setInput(QStringLiteral("ab"), 1);
    QTest::keyClick(input, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(input->toPlainText(), QStringLiteral("aXY\nZb"));
    EXPECT_EQ(input->textCursor().selectedText(), QStringLiteral("XY") + QChar::ParagraphSeparator + "Z");
    // Several lines go into this box as text; they are not run as they are from the single-line
    // box.
    EXPECT_TRUE(commands->lines.isEmpty());
}

class InputSwitch : public InputKeys {
protected:
    void SetUp() override
    {
        InputKeys::SetUp();
        const char *names[] = {"console", "#a", "#b", "#c"};
        // Registration order gives the window numbers. They start at 1, so the console is 1 and
        // windows[i] has the number i + 1.
        for (int i = 0; i < 4; ++i) {
            windows.push_back(std::make_unique<TestChatWindow>(i == 0 ? WindowKind::Console : WindowKind::Channel,
                                                               QString::fromLatin1(names[i])));
            windows.back()->Register(i == 0 ? WindowKey::Console()
                                            : WindowKey::Channel(1, QString::fromLatin1(names[i])));
        }
    }
    int active() const { return InputLine::ActiveWindowIndex(); }
    std::vector<std::unique_ptr<TestChatWindow>> windows;
};

TEST_F(InputSwitch, CtrlDigitsAndPageKeysWalkOpenWindowsInOrder)
{
    struct Step {
        int from; // 1-based, 0: no active window
        Qt::Key key;
        int to;
    };
    // Ctrl+5 names a window that is not there and leaves window 1 active. Page Up goes to the next
    // number and wraps from 4 to 1; Page Down goes back and wraps from 1 to 4. With no active
    // window Page Down goes to the last one.
    const Step steps[] = {
        {1, Qt::Key_3, 3},        {1, Qt::Key_5, 1},        {4, Qt::Key_PageUp, 1}, {2, Qt::Key_PageUp, 3},
        {1, Qt::Key_PageDown, 4}, {3, Qt::Key_PageDown, 2}, {0, Qt::Key_PageDown, 4},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(std::to_string(s.from) + " key " + std::to_string(s.key));
        // The step numbers start at 1 and the vector at 0, hence the minus one; 0 means no active
        // window.
        program().ActiveWindow = s.from ? windows[s.from - 1].get() : nullptr;
        QTest::keyClick(edit, s.key, Qt::ControlModifier);
        EXPECT_EQ(active(), s.to);
    }
}

// A window that cannot be shown: Ctrl+Page Up and Down pass over the failure
// without a word, Ctrl+digit ends the key handler and logs its step.
TEST_F(InputSwitch, OnlyCtrlDigitLogsAFailedSwitch)
{
    // From here on activating a window fails, so each of the three keys below runs into the same
    // error.
    host->activate = [](ChildWindow *) { throw RuntimeError(5, QStringLiteral("Invalid procedure call or argument")); };
    program().ActiveWindow = windows[0].get();
    QTest::keyClick(edit, Qt::Key_PageUp, Qt::ControlModifier);
    QTest::keyClick(edit, Qt::Key_PageDown, Qt::ControlModifier);
    // Entries still waiting are written out before the file is read; otherwise an empty file would
    // not prove that nothing was logged.
    FlushErrorLog();
    EXPECT_EQ(folder.read(QStringLiteral("logs/errors.txt")), QByteArray());
    QTest::keyClick(edit, Qt::Key_2, Qt::ControlModifier);
    FlushErrorLog();
    const QString log = QString::fromUtf8(folder.read(QStringLiteral("logs/errors.txt")));
    // The entry names the handler and the step at which it ended, here 16.
    EXPECT_TRUE(log.contains(QStringLiteral("txtEdit_KeyDown:16"))) << log.toStdString();
}

TEST_F(InputSwitch, SwitchingShowsAHiddenWindow)
{
    // A child widget counts as visible just when its parent is shown, so without this the
    // isVisible check below could not succeed.
    area.show();
    windows[2]->setParent(&area);
    // Hidden but still registered, so the window keeps its number 3 and Ctrl+3 has to show it
    // again.
    windows[2]->hide();
    program().ActiveWindow = windows[0].get();
    QTest::keyClick(input, Qt::Key_3, Qt::ControlModifier);
    EXPECT_EQ(active(), 3);
    EXPECT_TRUE(windows[2]->isVisible());
    // A closed window drops out of the order.
    windows[1].reset();
    program().ActiveWindow = windows[0].get();
    QTest::keyClick(edit, Qt::Key_2, Qt::ControlModifier);
    // The vector keeps an empty slot for the closed window, but the program's order closes the
    // gap: windows[2] was number 3 and is now reached with Ctrl+2.
    EXPECT_EQ(program().ActiveWindow.data(), windows[2].get());
}

TEST_F(InputKeys, HelpModeClickOnTheMultiLineBoxShowsTheTip)
{
    area.resize(300, 100);
    input->setGeometry(0, 0, 300, 100);
    area.show();
    // The click goes to the viewport, the child widget in which a QPlainTextEdit receives its
    // mouse events. Help mode is still off, so no tip may appear.
    QTest::mouseClick(input->viewport(), Qt::LeftButton);
    EXPECT_TRUE(host->calls.isEmpty());
    host->helpMode = true;
    QTest::mouseClick(input->viewport(), Qt::LeftButton);
    // A click on the single-line box in help mode adds nothing; the one "Tip" expected below comes
    // from the multi-line box.
    QTest::mouseClick(edit, Qt::LeftButton);
    EXPECT_EQ(host->calls, QStringList{"Tip"});
}

} // namespace
