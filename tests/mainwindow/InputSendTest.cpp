// Sending from the two input boxes: Enter, Ctrl+Enter, the OUTTEXT hook, the
// history store, the multi-line box's current line, selection and trim, and
// the auto-away restart.
#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QTextBlock>
#include <QTextLayout>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include "connection/server/clsServer.h"
#include "connection/server/colServerList.h"
#include "core/ErrorLog.h"
#include "InputTestSupport.h"
#include "support/TempProgramFolder.h"
#include "support/ServerEventSignals.h"
#include "windows/MainWindowLink.h"

namespace {

class InputSend : public ::testing::Test {
protected:
    void SetUp() override
    {
        Program &p = resetProgram();
        commands = std::make_shared<RecordingInterpreter>();
        scripts = std::make_shared<ScriptedHooks>();
        prompts = std::make_shared<QueuePrompter>();
        host = std::make_shared<RecordingHost>();
        folder = std::make_unique<TempProgramFolder>();
        p.MainIniPath = folder->file(QStringLiteral("velmora.ini"));
        p.Commands = commands;
        p.Scripts = scripts;
        p.Prompts = prompts;
        edit = new QLineEdit(&area);
        input = new QPlainTextEdit(&area);
        line = std::make_unique<InputLine>(edit, input);
        line->setHost(host);
    }
    void TearDown() override
    {
        // The InputLine is destroyed before the program state is reset and while both boxes still
        // exist. On a second call in a row the pointer is already null and this does nothing.
        line.reset();
        resetProgram();
    }
    // The cast gives both branches a common type; the two box classes don't convert to each other.
    QWidget *box(bool multi) const { return multi ? static_cast<QWidget *>(input) : edit; }
    // A negative caret means the end of the text. Both boxes count positions in characters, and a
    // line break counts as one.
    void setBox(bool multi, const QString &text, int caret)
    {
        if (multi) {
            input->setPlainText(text);
            // textCursor returns a copy, so the moved cursor has to be set back on the box to take
            // effect. setPlainText alone would leave the caret at the start.
            QTextCursor c = input->textCursor();
            c.setPosition(caret < 0 ? int(text.size()) : caret);
            input->setTextCursor(c);
        } else {
            edit->setText(text);
            edit->setCursorPosition(caret < 0 ? int(text.size()) : caret);
        }
    }
    QString text(bool multi) const { return multi ? input->toPlainText() : edit->text(); }
    int caret(bool multi) const { return multi ? input->textCursor().position() : edit->cursorPosition(); }
    // Leaves out the calls of other hooks, so the tests compare the OUTTEXT ones alone.
    QStringList outtexts() const { return scripts->calls.filter(QStringLiteral("OUTTEXT:")); }

    QWidget area;
    QLineEdit *edit = nullptr;
    QPlainTextEdit *input = nullptr;
    std::unique_ptr<TempProgramFolder> folder;
    std::shared_ptr<RecordingInterpreter> commands;
    std::shared_ptr<ScriptedHooks> scripts;
    std::shared_ptr<QueuePrompter> prompts;
    std::shared_ptr<RecordingHost> host;
    std::unique_ptr<InputLine> line;
};

struct SendCase {
    const char *name;
    bool multi;
    QString text;
    int caret; // -1: at the end
    Qt::KeyboardModifiers modifiers;
    // No value means that no hook is installed, which is not the same as a hook that answers with
    // an empty string.
    std::optional<QString> hookResult; // OUTTEXT's answer
    QStringList outtext;               // what OUTTEXT saw
    QStringList sent;
    QString boxAfter;
    QStringList history;
};

TEST_F(InputSend, EnterAndCtrlEnterInBothBoxes)
{
    // A hook that answers with this one character stops the line: nothing reaches the interpreter,
    // but the box is handled as after a normal send.
    const QString swallow(QChar(254));
    // The two boxes differ in three ways here. The single-line box runs the hook and sends even
    // when empty, while an empty line in the multi-line box does neither. Ctrl+Enter adds "/say "
    // after the hook in the first and before it in the second. The first stores the line as typed,
    // not as the hook left it; the second stores nothing.
    const SendCase cases[] = {
        {"empty single-line box", false, "", -1, Qt::NoModifier, {}, {"OUTTEXT:"}, {""}, "", {}},
        {"plain line", false, "hello", -1, Qt::NoModifier, {}, {"OUTTEXT:hello"}, {"hello"}, "", {"hello"}},
        {"Ctrl+Enter adds /say after the hook", false, "hello", -1, Qt::ControlModifier, {}, {"OUTTEXT:hello"},
         {"/say hello"}, "", {"hello"}},
        {"hook replaces the line", false, "hello", -1, Qt::NoModifier, QString("bye"), {"OUTTEXT:hello"}, {"bye"}, "",
         {"hello"}},
        {"hook swallows the line", false, "hello", -1, Qt::NoModifier, swallow, {"OUTTEXT:hello"}, {}, "", {"hello"}},
        {"& is sent, not stored", false, "&", -1, Qt::NoModifier, {}, {"OUTTEXT:&"}, {"&"}, "", {}},
        {"blanks are sent, not stored", false, "   ", -1, Qt::NoModifier, {}, {"OUTTEXT:   "}, {"   "}, "", {}},
        {"multi-line: Ctrl+Enter adds /say before the hook", true, "hello", -1, Qt::ControlModifier, {},
         {"OUTTEXT:/say hello"}, {"/say hello"}, "hello\n", {}},
        {"multi-line: the caret's line, a line break only at the end", true, "one\ntwo", 1, Qt::NoModifier, {},
         {"OUTTEXT:one"}, {"one"}, "one\ntwo\n", {}},
        {"multi-line: an empty line takes the Enter as a line break", true, "abc\n", -1, Qt::NoModifier, {}, {}, {},
         "abc\n\n", {}},
        {"multi-line: swallowed line still moves on", true, "hello", -1, Qt::NoModifier, swallow,
         {"OUTTEXT:hello"}, {}, "hello\n", {}},
    };
    for (const SendCase &c : cases) {
        SCOPED_TRACE(c.name);
        // The fixture is rebuilt for each case, so no text, history or hook carries over. The
        // boxes of earlier cases remain children of area until it is destroyed.
        SetUp();
        if (c.hookResult) {
            const QString r = *c.hookResult;
            scripts->hooks[QStringLiteral("OUTTEXT")] = [r](ScriptArgs &) { return r; };
        }
        setBox(c.multi, c.text, c.caret);
        QTest::keyClick(box(c.multi), Qt::Key_Return, c.modifiers);
        EXPECT_EQ(outtexts(), c.outtext);
        EXPECT_EQ(commands->lines, c.sent);
        EXPECT_EQ(text(c.multi), c.boxAfter);
        if (c.multi) {
            // The caret ends up after the new line break even if it stood in an earlier line: in
            // "one\ntwo" it goes from 1 to 8.
            EXPECT_EQ(caret(true), int(c.boxAfter.size()));
        }
        EXPECT_EQ(line->History().Entries(), c.history);
        TearDown();
    }
}

TEST_F(InputSend, CodeThirteenWithCtrlHeldSendsWithoutSayOnlyInTheMultiLineBox)
{
    // Ctrl+M produces code 13 while Ctrl is down.
    for (bool multi : {false, true}) {
        SCOPED_TRACE(multi);
        commands->lines.clear();
        setBox(multi, QStringLiteral("hello"), -1);
        // The event is built by hand so that key and character can differ: the key is M, the text
        // is a carriage return. The single-line box still adds "/say ", while the multi-line box
        // tells this apart from a real Ctrl+Enter.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_M, Qt::ControlModifier, QStringLiteral("\r"));
        QApplication::sendEvent(box(multi), &press);
        EXPECT_EQ(commands->lines, QStringList{multi ? QStringLiteral("hello") : QStringLiteral("/say hello")});
    }
}

TEST_F(InputSend, HookStoringIntoItsArgumentSendsThatValue)
{
    scripts->hooks[QStringLiteral("OUTTEXT")] = [](ScriptArgs &args) {
        args[0] = args[0].toString().toUpper();
        // An empty answer doesn't blank the line. What the hook left in its argument is sent, and
        // the history keeps the text from before the change.
        return QString();
    };
    setBox(false, QStringLiteral("shout"), -1);
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(commands->lines, QStringList{QStringLiteral("SHOUT")});
    EXPECT_EQ(line->History().Entries(), QStringList{QStringLiteral("shout")});
}

TEST_F(InputSend, SendingClosesThePickersAndTypedLinesRunAsTyped)
{
    setBox(false, QStringLiteral("hi"), -1);
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_TRUE(host->calls.contains(QStringLiteral("ClosePickers")));
    // Stops here unless exactly one line was run, so that at(0) below is valid.
    ASSERT_EQ(commands->contexts.size(), 1);
    EXPECT_EQ(commands->contexts.at(0).origin, CommandOrigin::Typed);
    EXPECT_FALSE(commands->contexts.at(0).paced);
}

TEST_F(InputSend, SelectedLinesAreSentOneByOneAndBlankOnesOnlyRaiseTheHook)
{
    for (const auto &[modifiers, sent] :
         std::vector<std::pair<Qt::KeyboardModifiers, QStringList>>{
             {Qt::NoModifier, {"first", "third"}},
             {Qt::ControlModifier, {"/say first", "/say third"}}}) {
        commands->lines.clear();
        scripts->calls.clear();
        // Refilled for each run, because sending removes the selected text from the box.
        input->setPlainText(QStringLiteral("keep\nfirst\n \nthird"));
        QTextCursor c = input->textCursor();
        // Position 5 is the start of "first", after the four letters of "keep" and their line
        // break.
        c.setPosition(5);
        c.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
        input->setTextCursor(c);
        QTest::keyClick(input, Qt::Key_Return, modifiers);
        // The hook sees the bare lines in both runs. For a selection "/say " is added after the
        // hook, unlike for a single line sent from the caret in this box.
        EXPECT_EQ(outtexts(), (QStringList{"OUTTEXT:first", "OUTTEXT: ", "OUTTEXT:third"}));
        EXPECT_EQ(commands->lines, sent);
        // The selected lines are gone and no line break is added in their place, so the caret
        // stands at 5, where the selection began.
        EXPECT_EQ(input->toPlainText(), QStringLiteral("keep\n"));
        EXPECT_EQ(caret(true), 5);
    }
}

TEST_F(InputSend, MultiLineBoxKeepsAtMostSixtyOneLineBreaks)
{
    QStringList lines;
    // Runs from l0 to l61, which makes 62 lines and 61 breaks, the most the box keeps.
    for (int i = 0; i <= 61; ++i)
        lines << QStringLiteral("l%1").arg(i);
    setBox(true, lines.join(QLatin1Char('\n')), -1); // 61 breaks, caret on "l61"
    QTest::keyClick(input, Qt::Key_Return);
    EXPECT_EQ(commands->lines, QStringList{QStringLiteral("l61")});
    const QStringList after = input->toPlainText().split(QLatin1Char('\n'));
    // The Enter would make 62 breaks, so the oldest line, l0, is dropped.
    EXPECT_EQ(after.first(), QStringLiteral("l1"));
    EXPECT_EQ(after.size(), 62); // 61 breaks: l1..l61 and the new empty line
    EXPECT_EQ(caret(true), int(input->toPlainText().size()));

    // One break fewer: nothing is trimmed.
    lines.removeLast();
    // Now l0 to l60 with 60 breaks; the Enter brings them to 61, which is still within the limit.
    setBox(true, lines.join(QLatin1Char('\n')), -1);
    QTest::keyClick(input, Qt::Key_Return);
    EXPECT_TRUE(input->toPlainText().startsWith(QStringLiteral("l0\n")));
}

TEST_F(InputSend, WrappedLineIsSentWhole)
{
    area.resize(200, 200);
    input->setGeometry(0, 0, 120, 200);
    input->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    area.show();
    const QString longLine = QStringLiteral("this line is long enough to wrap over several rows of the box");
    // "first" and its break take 6 characters, so the caret stands 40 characters into the long
    // line, past its first row.
    setBox(true, QStringLiteral("first\n") + longLine + QStringLiteral("\nlast"), 6 + 40);
    // Makes sure the line really wraps at this width. Without a second row the test would pass
    // without showing anything about wrapping.
    ASSERT_GT(input->document()->findBlockByNumber(1).layout()->lineCount(), 1);
    QTest::keyClick(input, Qt::Key_Return);
    EXPECT_EQ(commands->lines, QStringList{longLine});
}

TEST_F(InputSend, PlainTextRestartsTheAutoAwayCountdown)
{
    program().Connections = std::make_shared<colServerList>();
    clsServer *server = program().Connections->Add(1)->Server();
    // Declared before the spy, so it outlives the spy that listens to it.
    ServerEventSignals events(*server);
    QSignalSpy away(&events, &ServerEventSignals::AwayTimer);
    program().CurrentServerKey = 1;
    // An empty line counts as plain text and restarts the countdown; a line that begins with a
    // slash command doesn't.
    const std::pair<QString, int> cases[] = {{"hello", 1}, {"/join #a", 0}, {"", 1}};
    for (const auto &[typed, restarts] : cases) {
        away.clear();
        setBox(false, typed, -1);
        QTest::keyClick(edit, Qt::Key_Return);
        EXPECT_EQ(away.count(), restarts) << typed.toStdString();
    }
    // Ctrl+Enter sends "/say ...": no restart.
    away.clear();
    setBox(false, QStringLiteral("hello"), -1);
    QTest::keyClick(edit, Qt::Key_Return, Qt::ControlModifier);
    // The text is the same "hello" that restarted the countdown above, so the added "/say " is
    // what makes the difference.
    EXPECT_EQ(away.count(), 0);
    // A key no connection holds: nothing to restart, nothing fails.
    program().CurrentServerKey = 7;
    setBox(false, QStringLiteral("hello"), -1);
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(commands->lines.last(), QStringLiteral("hello"));
}

TEST_F(InputSend, ShutdownLeavesKeysToTheBox)
{
    struct ClosingLink : MainWindowLink {
        void ConnectionStateChanged(int) override {}
        bool ShuttingDown() const override { return true; }
    };
    // Set after the InputLine was built, so the shutdown state has to be looked up when the key
    // arrives.
    program().MainWindow = std::make_shared<ClosingLink>();
    setBox(true, QStringLiteral("hello"), -1);
    QTest::keyClick(input, Qt::Key_Return);
    EXPECT_TRUE(commands->lines.isEmpty());
}

// A failure ends the character handler with the key as it stood: an Enter
// not yet consumed reaches the box (a line break in the multi-line box, none
// in the single-line one), a Tab consumed before the failure stays consumed.
TEST_F(InputSend, AFailingCharacterHandlerLeavesTheKeyAsItStood)
{
    // Created before the first failure, since the log is read from this folder at the end.
    QDir(folder->path()).mkpath(QStringLiteral("logs"));
    const auto fail = [] { throw RuntimeError(5, QStringLiteral("Invalid procedure call or argument")); };
    // Runs when a line reaches the interpreter, so the failure comes after the hook but before the
    // box is cleared.
    commands->onLine = [&](const QString &) { fail(); };
    setBox(false, QStringLiteral("boom"), -1);
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(edit->text(), QStringLiteral("boom"));
    setBox(true, QStringLiteral("boom"), -1);
    QTest::keyClick(input, Qt::Key_Return);
    // The break comes from the box's own handling of Enter, which still gets the key because the
    // handler failed before consuming it.
    EXPECT_EQ(input->toPlainText(), QStringLiteral("boom\n"));

    // From here on the failure comes from the member lookup that Tab starts, no longer from
    // sending.
    commands->onLine = nullptr;
    TestChatWindow channel(WindowKind::Channel, QStringLiteral("#chat"));
    program().ActiveWindow = &channel;
    host->members = [&](ChildWindow *) -> QStringList {
        fail();
        return {};
    };
    for (const bool multi : {false, true}) {
        SCOPED_TRACE(multi ? "multi-line" : "single-line");
        setBox(multi, QStringLiteral("al"), -1);
        QTest::keyClick(box(multi), Qt::Key_Tab);
        // No tab character was added, so the key did not get through to the box.
        EXPECT_EQ(text(multi), QStringLiteral("al"));
    }
    // The window is a local of this test, so the program must not keep pointing to it.
    program().ActiveWindow = nullptr;
    // Writes out pending entries before the file is read.
    FlushErrorLog();
    const QString log = QString::fromUtf8(folder->read(QStringLiteral("logs/errors.txt")));
    // Each handler failed twice, once on Enter and once on Tab.
    EXPECT_EQ(log.count(QStringLiteral("txtEdit_Keypress:")), 2) << log.toStdString();
    EXPECT_EQ(log.count(QStringLiteral("txtInput_Keypress:")), 2) << log.toStdString();
}

TEST_F(InputSend, HistoryWalkOfTheSingleLineBox)
{
    for (const char *sent : {"a", "b"}) {
        setBox(false, QString::fromLatin1(sent), -1);
        QTest::keyClick(edit, Qt::Key_Return);
    }
    struct Step {
        Qt::Key key;
        const char *typed; // typed before the key; null leaves the box
        const char *box;
    };
    // Up stops at the oldest entry and Down ends on an empty box below the newest. Down with "c"
    // typed there stores it without sending and empties the box, so the next Up brings it back. Up
    // with "d" typed shows "c" and drops "d", which is why the final history is a, b, c.
    const Step walk[] = {
        {Qt::Key_Up, nullptr, "b"},   {Qt::Key_Up, nullptr, "a"},   {Qt::Key_Up, nullptr, "a"},
        {Qt::Key_Down, nullptr, "b"}, {Qt::Key_Down, nullptr, ""},  {Qt::Key_Down, nullptr, ""},
        {Qt::Key_Down, "c", ""},      {Qt::Key_Up, nullptr, "c"},   {Qt::Key_Down, nullptr, ""},
        {Qt::Key_Up, "d", "c"},       {Qt::Key_Up, nullptr, "b"},   {Qt::Key_Down, nullptr, "c"},
        {Qt::Key_Up, nullptr, "b"},   {Qt::Key_Down, nullptr, "c"}, {Qt::Key_Down, nullptr, ""},
    };
    int i = 0;
    for (const Step &s : walk) {
        SCOPED_TRACE(i++);
        if (s.typed)
            setBox(false, QString::fromLatin1(s.typed), -1);
        QTest::keyClick(edit, s.key);
        EXPECT_EQ(edit->text(), QString::fromLatin1(s.box));
        EXPECT_EQ(edit->cursorPosition(), int(edit->text().size()));
    }
    EXPECT_EQ(line->History().Entries(), (QStringList{"a", "b", "c"}));
    // An edited copy of the newest entry: Up shows the newest again.
    QTest::keyClick(edit, Qt::Key_Up);
    // With the box unedited, the second Up would go on to "b". The changed text makes the walk
    // start again from the newest entry.
    edit->setText(QStringLiteral("c edited"));
    QTest::keyClick(edit, Qt::Key_Up);
    EXPECT_EQ(edit->text(), QStringLiteral("c"));
}

TEST(InputHistoryStore, KeepsSixtyOneLinesAsTyped)
{
    InputHistory h;
    // The result holds no text at all, which differs from an empty string that would clear the
    // box.
    EXPECT_FALSE(h.Up(QString()).text); // an empty history shows nothing
    for (int i = 1; i <= 61; ++i)
        h.DoHistory(QStringLiteral("line %1").arg(i));
    EXPECT_EQ(h.Count(), 61);
    // The literals are split because a hex escape takes in every hex digit after it: "\x02"
    // followed directly by "b" would be read as one longer code.
    h.DoHistory(QStringLiteral("\x02" "bold\x03" "4red\x0f"));
    EXPECT_EQ(h.Count(), 61);
    // One past the 61 entries, the resting place below the newest, from which Up reaches the last
    // line added.
    EXPECT_EQ(h.HistoryIndex(), 62);
    EXPECT_EQ(h.Entries().first(), QStringLiteral("line 2"));
    EXPECT_EQ(h.Entries().last(), QStringLiteral("\x02" "bold\x03" "4red\x0f"));
    EXPECT_EQ(*h.Up(QString()).text, h.Entries().last());
    h.DoHistory(QStringLiteral("same"));
    h.DoHistory(QStringLiteral("same"));
    // Repeated lines are both kept. With 61 entries, mid(59) gives the last two.
    EXPECT_EQ(h.Entries().mid(59), (QStringList{"same", "same"}));
}

TEST_F(InputSend, PastedLineWithControlCodesIsStoredAsTyped)
{
    const QString coded = QStringLiteral("\x02" "bold\x02 \x03" "4,1red");
    // The pasted text has a Windows line ending; the history must get two entries with neither the
    // return nor the line feed in them.
    QGuiApplication::clipboard()->setText(coded + QStringLiteral("\r\nplain"));
    QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(line->History().Entries(), (QStringList{coded, QStringLiteral("plain")}));
    QTest::keyClick(edit, Qt::Key_Up);
    // The first Up shows "plain", the later line; the second reaches the coded one, with its
    // control characters intact in the box.
    QTest::keyClick(edit, Qt::Key_Up);
    EXPECT_EQ(edit->text(), coded);
}

} // namespace
