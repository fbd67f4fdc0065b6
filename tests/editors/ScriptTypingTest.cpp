// Typing in the script editor with "Script Highlighting" on: the colour a
// blank or Enter gives the word before it (the other way round from the
// colouring of a whole script), the closing line in red, Tab as five typed
// blanks, Enter over a selection, and what stays plain where typing colours
// nothing.
#include "EditorsTestSupport.h"
#include "windows/gnTab.h"

namespace {

using Colour = ScriptHighlighter::Run;

class ScriptTypingTest : public EditorsTest {
protected:
    void SetUp() override
    {
        EditorsTest::SetUp();
        load();
        trigger("mnuScriptEditor");
        editor = popupEditor();
        ASSERT_NE(editor, nullptr);
        ASSERT_EQ(editor->Tabs()->SelectedTab(), "Scripts");
        box = editor->TextBox();
    }
    void fresh()
    {
        box->LoadText(QString());
        box->setFocus();
    }
    frmPopupMenus *editor = nullptr;
    EditorTextBox *box = nullptr;
};

} // namespace

TEST_F(ScriptTypingTest, ABlankOrEnterColoursTheWordBeforeIt)
{
    const QColor sub = ScriptHighlighter::SubColor(), key = ScriptHighlighter::KeywordColor(),
                 func = ScriptHighlighter::FuncColor();
    const struct {
        const char *typed;
        int line;
        QList<Colour> runs;
    } cases[] = {
        {"End Sub ", 0, {{4, 3, sub}}},
        {"end function ", 0, {{4, 8, sub}}},
        {"Dim x ", 0, {{0, 3, key}}},
        {"If a Then ", 0, {{0, 2, key}, {5, 4, key}}},
        {"SendCommand ", 0, {{0, 11, func}}},
        // No word boundary: the last characters decide.
        {"xsub ", 0, {{1, 3, sub}}},
        {"MsgBox InStr ", 0, {}},
        {"Dimx ", 0, {}},
        {"End If\n", 0, {{0, 6, key}}},
        {"Then\n", 0, {{0, 4, key}}},
        {"  then\n", 0, {{2, 4, key}}},
        {"x = 1 Then\n", 0, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.typed);
        fresh();
        type(box, QString::fromLatin1(c.typed));
        EXPECT_EQ(ColoursOfLine(box, c.line), c.runs);
        // Colouring is no edit of its own: the text is what was typed.
        EXPECT_EQ(box->Text(), QString::fromLatin1(c.typed));
    }

    // What follows a coloured word is typed plain.
    fresh();
    type(box, "Dim x");
    EXPECT_EQ(ColoursOfLine(box, 0), (QList<Colour>{{0, 3, key}}));
}

TEST_F(ScriptTypingTest, TabIsFiveTypedBlanks)
{
    fresh();
    type(box, "Dim");
    QTest::keyClick(box, Qt::Key_Tab);
    type(box, "x");
    EXPECT_EQ(box->Text(), "Dim     x");
    EXPECT_EQ(ColoursOfLine(box, 0), (QList<Colour>{{0, 3, ScriptHighlighter::KeywordColor()}}));
    // The first of the blanks shows the help of the member before it.
    fresh();
    type(box, "MesBox");
    QTest::keyClick(box, Qt::Key_Tab, Qt::ShiftModifier);
    EXPECT_EQ(box->Text(), "MesBox     ");
    EXPECT_TRUE(editor->SyntaxText().contains("<u>MesBox</u>")) << editor->SyntaxText().toStdString();
}

TEST_F(ScriptTypingTest, HelpStripFollowsBlankAndBackspace)
{
    fresh();
    type(box, "irc.SendCommand ");
    EXPECT_TRUE(editor->SyntaxText().isEmpty()) << editor->SyntaxText().toStdString();
    type(box, "MesBoxx");
    QTest::keyClick(box, Qt::Key_Backspace);
    EXPECT_TRUE(editor->SyntaxText().contains("<u>MesBox</u>")) << editor->SyntaxText().toStdString();
    // A word without help leaves the strip as it was.
    type(box, " plain ");
    EXPECT_TRUE(editor->SyntaxText().contains("<u>MesBox</u>"));
}

TEST_F(ScriptTypingTest, EnterAfterAProcedureLineAddsTheRedClosingLine)
{
    fresh();
    type(box, "  Sub Start()\n");
    EXPECT_EQ(box->Text(), "  Sub Start()\n\nEnd Sub");
    EXPECT_EQ(editor->LineLabel(), "Line 2/3:Column 0");
    EXPECT_EQ(ColoursOfLine(box, 2), (QList<Colour>{{0, 7, ScriptHighlighter::SubColor()}}));
    type(box, "x");
    EXPECT_TRUE(ColoursOfLine(box, 1).isEmpty()) << "the caret's line is typed plain";

    fresh();
    type(box, "Function F(a)\n");
    EXPECT_EQ(box->Text(), "Function F(a)\n\nEnd Function");

    // Text after the caret ends up after the closing line.
    fresh();
    type(box, "Sub A() ' rest");
    QTextCursor c = box->textCursor();
    c.setPosition(7);
    box->setTextCursor(c);
    type(box, "\n");
    EXPECT_EQ(box->Text(), "Sub A()\n\nEnd Sub ' rest");

    // Only blanks are stripped: a tab-indented line is not a procedure line.
    for (const char *line : {"\tSub A()", "Private Sub Start()", "sub"}) {
        SCOPED_TRACE(line);
        fresh();
        box->insertPlainText(QString::fromLatin1(line));
        type(box, "\n");
        EXPECT_EQ(box->Text(), QString::fromLatin1(line) + "\n");
    }
}

TEST_F(ScriptTypingTest, EnterOverASelectionPutsItOnALineOfItsOwn)
{
    fresh();
    type(box, "abc def");
    QTextCursor c = box->textCursor();
    c.setPosition(4);
    c.setPosition(7, QTextCursor::KeepAnchor);
    box->setTextCursor(c);
    type(box, "\n");
    EXPECT_EQ(box->Text(), "abc \ndef\n");

    // Elsewhere Enter replaces the selection as usual.
    click(editor->Item("mnuScripthighlight"));
    fresh();
    type(box, "abc def");
    c = box->textCursor();
    c.setPosition(4);
    c.setPosition(7, QTextCursor::KeepAnchor);
    box->setTextCursor(c);
    type(box, "\n");
    EXPECT_EQ(box->Text(), "abc \n");
}

TEST_F(ScriptTypingTest, WithoutHighlightingOrOnThePopupsTabTypingColoursNothing)
{
    click(editor->Item("mnuScripthighlight"));
    fresh();
    type(box, "Dim x\nSub A\n");
    EXPECT_EQ(box->Text(), "Dim x\nSub A\n");
    EXPECT_TRUE(ColoursOfLine(box, 0).isEmpty());
    click(editor->Item("mnuScripthighlight"));
    editor->Tabs()->setSelectedTab("Popups");
    fresh();
    type(box, "Dim x\nSub A\n");
    EXPECT_EQ(box->Text(), "Dim x\nSub A\n");
    EXPECT_TRUE(ColoursOfLine(box, 0).isEmpty());
    QTest::keyClick(box, Qt::Key_Tab);
    QTest::keyClick(box, Qt::Key_B, Qt::ControlModifier);
    EXPECT_EQ(box->Text(), QString("Dim x\nSub A\n     ") + QChar(2));
}

TEST_F(ScriptTypingTest, ALongScriptIsColouredWholeWithTheCaretAtTheEnd)
{
    QString text;
    while (text.size() < 40000)
        text += QStringLiteral("Sub A\nDim x: MesBox x\nEnd Sub\n");
    text += QStringLiteral("Exit For");
    fresh();
    box->LoadText(text);
    box->ColourWholeText();
    const int last = box->document()->blockCount() - 1;
    EXPECT_EQ(ColoursOfLine(box, last), (QList<Colour>{{5, 3, ScriptHighlighter::SubColor()}}));
    EXPECT_EQ(ColoursOfLine(box, last - 2),
              (QList<Colour>{{0, 3, ScriptHighlighter::SubColor()}, {7, 6, ScriptHighlighter::FuncColor()}}));
    EXPECT_EQ(box->textCursor().position(), box->document()->characterCount() - 1);
    EXPECT_EQ(box->Text(), text);
    EXPECT_FALSE(box->Edited());
    EXPECT_FALSE(box->document()->isUndoAvailable()) << "an undo would take the colours away";
    // And typing at its end still completes a block.
    type(box, "\nSub B()\n");
    EXPECT_TRUE(box->Text().endsWith("Exit For\nSub B()\n\nEnd Sub"));
}

// The Edit menu works on the text box as its keys do and moves the caret
// label with it; only a real edit marks the text changed.
TEST_F(ScriptTypingTest, EditMenuMovesTheCaretLabelAndMarksOnlyEdits)
{
    box->LoadText(QStringLiteral("ab\ncd"));
    ASSERT_FALSE(editor->TextChanged());
    click(editor->Item("mnuSelectAll"));
    EXPECT_EQ(editor->LineLabel(), "Line 2/2:Column 2");
    click(editor->Item("mnuCopy"));
    EXPECT_FALSE(editor->TextChanged());
    QTest::keyClick(box, Qt::Key_Left);
    QTest::keyClick(box, Qt::Key_Down);
    EXPECT_FALSE(editor->TextChanged()) << "moving the caret is no change";
    click(editor->Item("mnuPaste"));
    EXPECT_EQ(box->Text(), "ab\nab\ncdcd");
    EXPECT_EQ(editor->LineLabel(), "Line 3/3:Column 2");
    EXPECT_TRUE(editor->TextChanged());
}
