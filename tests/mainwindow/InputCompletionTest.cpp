// Tab completion in both boxes: channel-name rest, own nick, the nick cycle
// with the NICKCOMPLETE hook, query completion.
#include <QTest>
#include <gtest/gtest.h>

#include "connection/server/clsServer.h"
#include "connection/server/colServerList.h"
#include "InputTestSupport.h"
#include "support/TempProgramFolder.h"

namespace {

// Types real keystrokes into a single-line and a multi-line box and checks the text that Tab
// leaves behind. SetUp fills fresh program state with one server, a window of three kinds and an
// InputLine tied to both boxes; a test makes one window active and then usually goes through
// tabs(). Candidates come from the host's members callback and pass through the NICKCOMPLETE hook
// kept in scripts. The running cycle belongs to the InputLine, not to a box, so it has to be reset
// between unrelated cases.
class InputCompletion : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The lines below fill the state that resetProgram hands back, so it has to run first.
        Program &p = resetProgram();
        p.Scripts = scripts;
        p.Commands = std::make_shared<RecordingInterpreter>();
        p.Connections = std::make_shared<colServerList>();
        // The connection key 1 must equal CurrentServerKey below; own-nick completion in the
        // console depends on that match.
        server = p.Connections->Add(1)->Server();
        server->setServerSetting(9, QStringLiteral("MyNick"));
        p.CurrentServerKey = 1;
        edit = new QLineEdit(&area);
        input = new QPlainTextEdit(&area);
        line = std::make_unique<InputLine>(edit, input);
        // The callback reads the members field when it is called, so a test can assign a new list
        // after SetUp and still have it used.
        host->members = [this](ChildWindow *) { return members; };
        line->setHost(host);
        channel = std::make_unique<TestChatWindow>(WindowKind::Channel, QStringLiteral("#chat"));
        query = std::make_unique<TestChatWindow>(WindowKind::Query, QStringLiteral("Henry"));
        console = std::make_unique<TestChatWindow>(WindowKind::Console, QString());
    }
    void TearDown() override
    {
        // The InputLine goes first, while the boxes it was given and the program state still
        // exist.
        line.reset();
        resetProgram();
    }
    void activate(TestChatWindow *w) { program().ActiveWindow = w; }
    // Types text into a box and presses Tab n times; the box text after each.
    QStringList tabs(QWidget *box, const QString &typed, int n)
    {
        if (box == edit)
            edit->clear();
        else
            input->clear();
        // Earlier lines of the multi-line box are set, the last one typed.
        const qsizetype lastBreak = typed.lastIndexOf(QLatin1Char('\n'));
        if (lastBreak >= 0) {
            input->setPlainText(typed.left(lastBreak + 1));
            // setPlainText leaves the caret at the start; without this move the typed part would
            // land before the earlier lines.
            input->moveCursor(QTextCursor::End);
        }
        // Without a break lastBreak is -1 and mid(0) types the whole text. For "x\nhi al" it is 1,
        // so "x\n" was set above and "hi al" is typed here.
        QTest::keyClicks(box, typed.mid(lastBreak + 1));
        QStringList after;
        for (int i = 0; i < n; ++i) {
            QTest::keyClick(box, Qt::Key_Tab);
            after << (box == edit ? edit->text() : input->toPlainText());
        }
        return after;
    }

    // Parent of both boxes, so it deletes them. It is declared before line and therefore outlives
    // it.
    QWidget area;
    QLineEdit *edit = nullptr;
    QPlainTextEdit *input = nullptr;
    clsServer *server = nullptr;
    // The order matters: candidates are offered in list order. The mixed case of Alice and albert
    // shows that "al" matches without regard to case.
    QStringList members{QStringLiteral("Alice"), QStringLiteral("albert"), QStringLiteral("Bob")};
    std::shared_ptr<ScriptedHooks> scripts = std::make_shared<ScriptedHooks>();
    std::shared_ptr<RecordingHost> host = std::make_shared<RecordingHost>();
    std::unique_ptr<InputLine> line;
    std::unique_ptr<TestChatWindow> channel, query, console;
};

TEST_F(InputCompletion, NickCycleInBothBoxes)
{
    activate(channel.get());
    struct Case {
        bool multi;
        QString typed;
        int tabs;
        QStringList after;
    };
    // The after list holds the text following each Tab. Three Tabs on two matches prove the wrap:
    // Alice, albert, Alice again.
    const Case cases[] = {
        {false, "al", 3, {"Alice", "albert", "Alice"}},
        {true, "al", 3, {"Alice", "albert", "Alice"}},
        {false, "hi al", 2, {"hi Alice", "hi albert"}},
        {true, "x\nhi al", 2, {"x\nhi Alice", "x\nhi albert"}},
        {false, "", 4, {"Alice", "albert", "Bob", "Alice"}}, // an empty box cycles through everyone
        {false, "zz", 1, {"zz"}},                            // no match: nothing changes
        {false, "hi ", 1, {"hi "}},                          // text ending with a blank
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed.toStdString() + (c.multi ? " multi" : " single"));
        // Without this a case could go on with the candidates of the one before, since new text in
        // the multi-line box does not by itself start a new cycle.
        line->Completion().ResetCycle();
        EXPECT_EQ(tabs(c.multi ? static_cast<QWidget *>(input) : edit, c.typed, c.tabs), c.after);
    }
}

TEST_F(InputCompletion, TypingResetsTheSingleLineCycleButNotTheMultiLineOne)
{
    activate(channel.get());
    members = {QStringLiteral("Alice"), QStringLiteral("albert"), QStringLiteral("Bob"), QStringLiteral("Alfred")};
    // Single-line: a typed character starts a new cycle on the new word.
    tabs(edit, QStringLiteral("al"), 1);
    // The box now reads "Alice b". The typed characters dropped the "al" candidates, so Tab looks
    // up "b" and finds Bob.
    QTest::keyClicks(edit, QStringLiteral(" b"));
    QTest::keyClick(edit, Qt::Key_Tab);
    EXPECT_EQ(edit->text(), QStringLiteral("Alice Bob"));

    // Multi-line: the old candidates go on, replacing the word before the caret.
    line->Completion().ResetCycle();
    tabs(input, QStringLiteral("al"), 1);
    QTest::keyClicks(input, QStringLiteral(" b"));
    QTest::keyClick(input, Qt::Key_Tab);
    // The "b" gives way to albert, the second of the old "al" candidates, although it does not
    // begin with b.
    EXPECT_EQ(input->toPlainText(), QStringLiteral("Alice albert"));
    // Backspace keeps the list but starts the next Tab afresh.
    QTest::keyClick(input, Qt::Key_Backspace);
    EXPECT_EQ(line->Completion().NickMatchIndex(), 0);
}

TEST_F(InputCompletion, FirstTabOnlyWalksTheMembers)
{
    activate(channel.get());
    // Counts how often the member list is fetched. Three Tabs must give 1, because the later ones
    // step through the list that the first one built.
    int walks = 0;
    host->members = [&](ChildWindow *) {
        ++walks;
        return members;
    };
    tabs(edit, QStringLiteral("a"), 3);
    EXPECT_EQ(walks, 1);
}

TEST_F(InputCompletion, NickCompleteHookRepliesReplaceExactlyWhatTheyInserted)
{
    activate(channel.get());
    // The reply goes into the box instead of the nick. The next Tab has to remove "Alice:" with
    // its colon, six characters, not the five of the nick.
    scripts->hooks[QStringLiteral("NICKCOMPLETE")] = [](ScriptArgs &args) { return args[0].toString() + ':'; };
    EXPECT_EQ(tabs(edit, QStringLiteral("al"), 3), (QStringList{"Alice:", "albert:", "Alice:"}));
    line->Completion().ResetCycle();
    EXPECT_EQ(tabs(edit, QStringLiteral("hey al"), 2), (QStringList{"hey Alice:", "hey albert:"}));
    // Three Tabs in the first run and two in the second make five calls, so the hook runs again
    // even when the third Tab comes back to Alice.
    EXPECT_EQ(scripts->calls.filter(QStringLiteral("NICKCOMPLETE")).size(), 5); // once per Tab

    // A hook reply ending in a blank: the next Tab finds nothing to complete.
    scripts->hooks[QStringLiteral("NICKCOMPLETE")] = [](ScriptArgs &args) { return args[0].toString() + ": "; };
    line->Completion().ResetCycle();
    EXPECT_EQ(tabs(edit, QStringLiteral("al"), 2), (QStringList{"Alice: ", "Alice: "}));
}

TEST_F(InputCompletion, HookStoringIntoItsArgumentChangesTheCandidate)
{
    activate(channel.get());
    // The hook works through its argument rather than its return value: both the box and the
    // stored candidate list take over "@Bob".
    scripts->hooks[QStringLiteral("NICKCOMPLETE")] = [](ScriptArgs &args) {
        args[0] = QStringLiteral("@") + args[0].toString();
        return QString();
    };
    EXPECT_EQ(tabs(edit, QStringLiteral("b"), 1), QStringList{"@Bob"});
    EXPECT_EQ(line->Completion().NickMatches(), QStringList{"@Bob"});
}

TEST_F(InputCompletion, ChannelRestOwnNickAndQuery)
{
    struct Case {
        const char *name;
        TestChatWindow *window;
        bool multi;
        QString typed;
        QString after;
    };
    // One Tab per row. After "#" just the missing part "chat" is added, while a query replaces the
    // typed "HE" with the partner's name as spelled there. In the last row the multi-line box
    // handles the key itself and inserts a tab character.
    const Case cases[] = {
        {"channel rest", channel.get(), false, "join #", "join #chat"},
        {"channel rest at the caret", channel.get(), true, "join #", "join #chat"},
        {"prefix in a query inserts nothing", query.get(), false, "join #", "join #"},
        {"own nick in the console", console.get(), false, "whatever ", "whatever MyNick"},
        {"query partner", query.get(), false, "he", "Henry"},
        {"query partner after a blank", query.get(), false, "hi HE", "hi Henry"},
        {"query partner in an empty box", query.get(), false, "", "Henry"},
        {"query without a match", query.get(), false, "bo", "bo"},
        {"multi-line: empty line is left to the box", query.get(), true, "", "\t"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        activate(c.window);
        QWidget *box = c.multi ? static_cast<QWidget *>(input) : edit;
        // value(0) yields an empty string for an empty list, where an index would stop the run.
        EXPECT_EQ(tabs(box, c.typed, 1).value(0), c.after);
    }
    // Without a current connection the console inserts nothing.
    program().CurrentServerKey = 0;
    // Key 0 belongs to no connection here. The server from SetUp still exists, so the current key
    // alone decides.
    activate(console.get());
    EXPECT_EQ(tabs(edit, QStringLiteral("x"), 1).value(0), QStringLiteral("x"));
}

TEST_F(InputCompletion, TabNeverMovesTheFocus)
{
    area.show();
    edit->setFocus();
    // If the focus never got to the box, the checks below would prove nothing, so the test stops
    // here.
    ASSERT_EQ(area.focusWidget(), edit);
    activate(channel.get());
    // Qt by default uses Tab and Shift+Tab to move between widgets; both have to stay in the box.
    for (Qt::KeyboardModifiers m : {Qt::KeyboardModifiers(), Qt::KeyboardModifiers(Qt::ShiftModifier)}) {
        QTest::keyClick(edit, Qt::Key_Tab, m);
        EXPECT_EQ(area.focusWidget(), edit);
    }
}

} // namespace

namespace {

TEST_F(InputCompletion, WordAtTheCaretOnAnEarlierLineOrMidText)
{
    activate(channel.get());
    // Multi-line: the word before the caret, on the caret's own line.
    input->setPlainText(QStringLiteral("hi al\nsecond al"));
    QTextCursor c = input->textCursor();
    // Position 5 is right after "hi al". The word spans 3 to 5, and Alice in its place puts the
    // caret at 3 + 5 = 8. textCursor() returns a copy, so the move takes effect with
    // setTextCursor.
    c.setPosition(5);
    input->setTextCursor(c);
    QTest::keyClick(input, Qt::Key_Tab);
    EXPECT_EQ(input->toPlainText(), QStringLiteral("hi Alice\nsecond al"));
    EXPECT_EQ(input->textCursor().position(), 8);

    // A whole-line word on an earlier line replaces that line only.
    line->Completion().ResetCycle();
    input->setPlainText(QStringLiteral("bo\nlast line"));
    c = input->textCursor();
    c.setPosition(2);
    input->setTextCursor(c);
    QTest::keyClick(input, Qt::Key_Tab);
    EXPECT_EQ(input->toPlainText(), QStringLiteral("Bob\nlast line"));

    // Single-line: the word before the caret, the rest of the text kept.
    line->Completion().ResetCycle();
    edit->setText(QStringLiteral("hi al and more"));
    // setText leaves the cursor at the end, where the word would be "more"; position 5 is just
    // after "al".
    edit->setCursorPosition(5);
    QTest::keyClick(edit, Qt::Key_Tab);
    EXPECT_EQ(edit->text(), QStringLiteral("hi Alice and more"));
}

} // namespace
