// The script editor through the main window's menu: opening a listed script
// (coloured, never changed), saving new and listed scripts, the script
// folder rules, the questions before unsaved text goes, reset, snippets,
// the Functions menu from the engine and the editing keys.
#include <QFile>
#include <QFileInfo>
#include <QTextBlock>
#include <sys/stat.h>

#include "EditorsTestSupport.h"
#include "editors/ScriptHighlighter.h"
#include "menus/PopupMenuSet.h"
#include "windows/gnTab.h"

namespace {

using ColourRun = ScriptHighlighter::Run;

// Finds an entry by its exact, case-sensitive caption. Callers use the result without a check, so
// a missing entry crashes the test instead of failing it; make sure the caption is listed first.
QAction *listItem(frmPopupMenus *editor, const char *menu, const QString &caption)
{
    for (QAction *a : editor->ListItems(QLatin1String(menu)))
        if (a->text() == caption)
            return a;
    return nullptr;
}

QStringList captions(frmPopupMenus *editor, const char *menu)
{
    QStringList out;
    for (QAction *a : editor->ListItems(QLatin1String(menu)))
        out << a->text();
    return out;
}

QList<ColourRun> coloursOfLine(EditorTextBox *box, int line)
{
    return ColoursOfLine(box, line);
}

// The blanks after "Dim x" and the CRLF line ends are deliberate: a save that trimmed or converted
// them would break the byte comparison. The two procedures also give the Functions menu something
// to list.
const QByteArray GreetScript = "Sub Greet()\r\n"
                               "  Dim x  \r\n"
                               "  x = SendCommand(\"/echo hi\", 0)\r\n"
                               "End Sub\r\n"
                               "Function Twice(n)\r\n"
                               "  Twice = n * 2\r\n"
                               "End Function\r\n";

} // namespace

// Checks the colouring rules on single lines, without a window or a text box.
TEST(ScriptHighlighterRules, WordClassesOfLines)
{
    const QColor sub = ScriptHighlighter::SubColor(), key = ScriptHighlighter::KeywordColor(),
                 func = ScriptHighlighter::FuncColor();
    // A run is start, length and colour. In "If a Then MsgBox" the words start at 0, 5 and 10,
    // giving lengths 2, 4 and 6. The lines expecting no runs matter as much: a lone End, a name
    // after a dot and a word directly followed by a bracket stay plain, and "xsub" shows that a
    // keyword inside a longer word does not count.
    const struct {
        const char *line;
        QList<ColourRun> runs;
    } cases[] = {
        {"Sub A", {{0, 3, key}}},
        {"end function", {{0, 12, key}}},
        {"End If", {{0, 6, sub}}},
        {"Exit For", {{5, 3, sub}}},
        {"End", {}},
        {"  Dim x", {{2, 3, sub}}},
        {"If a Then MsgBox", {{0, 2, sub}, {5, 4, sub}, {10, 6, sub}}},
        {"SendCommand \"x\", 0", {{0, 11, func}}},
        {"irc.SendCommand x", {}},
        {"MyNickName", {{0, 10, func}}},
        {"xsub function", {{5, 8, key}}},
        {"Dim(x)", {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ScriptHighlighter::RunsOf(QString::fromLatin1(c.line)), c.runs) << c.line;
}

TEST(ScriptSyntaxHelp, WordAtCaretAndHelpText)
{
    // The number is the caret's offset in the whole text. Here 16 is just behind the blank, so the
    // word before that blank is the one found.
    EXPECT_EQ(WordAtCaret("x = SendCommand ", 16), "SendCommand");
    // The line break counts as one character, so 8 is the end of the text, and the word stops at
    // the break instead of taking in the "a".
    EXPECT_EQ(WordAtCaret("a\nMesBox", 8), "MesBox");
    EXPECT_EQ(WordAtCaret("irc.SendCommand ", 16), "irc.SendCommand");
    // The qualified name is returned whole by WordAtCaret, and it has no help entry; the bare name
    // is found in any case.
    EXPECT_FALSE(SyntaxHelpMarkup("irc.SendCommand"));
    ASSERT_TRUE(SyntaxHelpMarkup("sendCOMMAND"));
    EXPECT_EQ(*SyntaxHelpMarkup("sendcommand"), "%SendCommand% *\"/command to send\"*, ServerNumber");
    // In the markup, percent signs enclose underlined text and asterisks bold text. The "<" must
    // come out escaped, or it would be read as the start of a tag.
    EXPECT_EQ(SyntaxHelpHtml("%A% *b<*"), "<span style=\"white-space:pre\"><u>A</u> <b>b&lt;</b></span>");
}

TEST_F(EditorsTest, ListedScriptOpensColouredAndSavesByteForByte)
{
    folder.write("scripts/greet.vel", GreetScript);
    folder.write("scripts/other.vel", "Sub Other()\r\nEnd Sub\r\n");
    // gone.vel is listed but never written, so the menu has to leave it out while keeping the
    // order of the other two.
    WriteINIList(program().MainIniPath, "Scripts", {"greet.vel", "gone.vel", "other.vel"}, 0);
    load();
    trigger("mnuScriptEditor");
    frmPopupMenus *editor = popupEditor();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->Tabs()->SelectedTab(), "Scripts");
    EXPECT_EQ(captions(editor, "mnuScript"), (QStringList{"greet.vel", "other.vel"})) << "missing files are skipped";

    listItem(editor, "mnuScript", "greet.vel")->trigger();
    EXPECT_EQ(editor->FileLabel(), "Editing:greet.vel");
    EXPECT_EQ(editor->ScriptFile(), folder.file("scripts/greet.vel"));
    EXPECT_FALSE(editor->TextChanged());
    EXPECT_TRUE(listItem(editor, "mnuScript", "greet.vel")->isChecked());
    // Lines count from 0. Only "Sub" is coloured on the first line, three characters from column
    // 0; the procedure's name stays plain.
    EXPECT_EQ(coloursOfLine(editor->TextBox(), 0), (QList<ColourRun>{{0, 3, ScriptHighlighter::KeywordColor()}}));
    EXPECT_EQ(coloursOfLine(editor->TextBox(), 2), (QList<ColourRun>{}))
        << "SendCommand( is not the bare member name";
    EXPECT_EQ(coloursOfLine(editor->TextBox(), 3), (QList<ColourRun>{{0, 7, ScriptHighlighter::KeywordColor()}}));

    // The engine's procedures of the script's module, and the jump.
    EXPECT_EQ(captions(editor, "mnuFunctions"), (QStringList{"Greet", "Twice"}));
    listItem(editor, "mnuFunctions", "Twice")->trigger();
    // The jump puts the caret at the start of the declaration line, not on the procedure's name.
    EXPECT_EQ(editor->TextBox()->textCursor().position(), editor->TextBox()->Text().indexOf("Function Twice"));

    prompts->asked.clear();
    // Nothing was typed since opening, yet the save still runs and reports. That makes the byte
    // comparison below a test of the round trip alone.
    click(editor->Item("mnuSaveScript"));
    ASSERT_EQ(prompts->asked.size(), 1);
    EXPECT_EQ(prompts->asked[0].text, "greet.vel has been saved");
    EXPECT_EQ(folder.read("scripts/greet.vel"), GreetScript) << "colouring adds and changes nothing";

    // Switching highlighting off is stored at once; the text on screen keeps
    // its colours until a script is opened again, which comes plain; on
    // again colours the next opening.
    click(editor->Item("mnuScripthighlight"));
    EXPECT_EQ(ReadINI(program().MainIniPath, "View Settings", "ScriptHighlight"), "0");
    EXPECT_EQ(coloursOfLine(editor->TextBox(), 0), (QList<ColourRun>{{0, 3, ScriptHighlighter::KeywordColor()}}));
    listItem(editor, "mnuScript", "other.vel")->trigger();
    EXPECT_TRUE(coloursOfLine(editor->TextBox(), 0).isEmpty());
    click(editor->Item("mnuScripthighlight"));
    EXPECT_EQ(ReadINI(program().MainIniPath, "View Settings", "ScriptHighlight"), "1");
    // The box still holds other.vel, opened while highlighting was off. Switching it on does not
    // recolour the text already shown.
    EXPECT_TRUE(coloursOfLine(editor->TextBox(), 0).isEmpty());
    listItem(editor, "mnuScript", "greet.vel")->trigger();
    EXPECT_EQ(coloursOfLine(editor->TextBox(), 0), (QList<ColourRun>{{0, 3, ScriptHighlighter::KeywordColor()}}));
}

TEST_F(EditorsTest, EmptiedTextForgetsItsScriptAndNewScriptsAreListed)
{
    folder.write("scripts/a.vel", "Sub A()\r\nEnd Sub\r\n");
    WriteINIList(program().MainIniPath, "Scripts", {"a.vel"}, 0);
    load();
    trigger("mnuScriptEditor");
    frmPopupMenus *editor = popupEditor();
    ASSERT_NE(editor, nullptr);
    listItem(editor, "mnuScript", "a.vel")->trigger();
    // Leaving the Scripts tab and coming back empties the box. The path of a.vel must go with the
    // text, or the next save would put the unrelated line into a.vel.
    editor->Tabs()->setSelectedTab("Popups");
    editor->Tabs()->setSelectedTab("Scripts");
    EXPECT_TRUE(editor->ScriptFile().isEmpty());
    type(editor->TextBox(), "' unrelated");

    // Save asks for a name instead of writing over a.vel.
    chosenFiles = {folder.file("scripts/b.vel")};
    // The tick for a global script is set before the save, which is what adds ":global" to the new
    // list entry.
    click(editor->Item("mnuGlobalScript"));
    click(editor->Item("mnuSaveScript"));
    ASSERT_EQ(dialogs.size(), 1);
    EXPECT_EQ(dialogs[0].title, "Enter Filename");
    EXPECT_EQ(folder.read("scripts/a.vel"), "Sub A()\r\nEnd Sub\r\n");
    EXPECT_EQ(folder.read("scripts/b.vel"), "' unrelated");
    EXPECT_EQ(ReadScriptList(), (QStringList{"a.vel", "b.vel:global"}));
    EXPECT_EQ(editor->FileLabel(), "Editing:b.vel");
    EXPECT_FALSE(editor->TextChanged());

    // A saved script whose entry went away is listed again under its name.
    WriteINIList(program().MainIniPath, "Scripts", {"a.vel"}, 0);
    // A second click takes the tick off again, so the entry is written back as plain "b.vel"
    // without the suffix.
    click(editor->Item("mnuGlobalScript"));
    type(editor->TextBox(), "!");
    click(editor->Item("mnuSaveScript"));
    EXPECT_EQ(ReadScriptList(), (QStringList{"a.vel", "b.vel"}));

    // A save outside the scripts folder goes into it after a Yes.
    QDir().mkpath(folder.file("elsewhere"));
    click(editor->Item("mnuNewScript"));
    type(editor->TextBox(), "' c");
    // No answer is queued, so the question about the scripts folder gets the prompter's default
    // Yes. The text is then written to the scripts folder, and nothing appears at the chosen path.
    chosenFiles = {folder.file("elsewhere/c.vel")};
    prompts->asked.clear();
    click(editor->Item("mnuSaveScript"));
    EXPECT_FALSE(QFile::exists(folder.file("elsewhere/c.vel")));
    EXPECT_EQ(folder.read("scripts/c.vel"), "' c");
    EXPECT_EQ(ReadScriptList(), (QStringList{"a.vel", "b.vel", "c.vel"}));
}

TEST_F(EditorsTest, ScriptsFromOutsideTheFolderAreCopiedInOrRefused)
{
    QDir().mkpath(folder.file("elsewhere"));
    folder.write("elsewhere/d.vel", "Sub D()\r\nEnd Sub\r\n");
    load();
    trigger("mnuScriptEditor");
    frmPopupMenus *editor = popupEditor();
    ASSERT_NE(editor, nullptr);

    chosenFiles = {folder.file("elsewhere/d.vel")};
    // A No must leave no trace: no copy in the scripts folder, no list entry and an empty box.
    prompts->answers = {Prompter::No};
    click(editor->Item("mnuLoadScript"));
    EXPECT_FALSE(QFile::exists(folder.file("scripts/d.vel")));
    EXPECT_TRUE(ReadScriptList().isEmpty());
    EXPECT_TRUE(editor->TextBox()->Text().isEmpty());

    chosenFiles = {folder.file("elsewhere/d.vel")};
    prompts->answers = {Prompter::Yes};
    // With a Yes the file is copied first, and the editor then works on the copy. The path it
    // keeps is the one in the scripts folder, so later saves do not touch the original.
    click(editor->Item("mnuLoadScript"));
    EXPECT_EQ(folder.read("scripts/d.vel"), "Sub D()\r\nEnd Sub\r\n");
    EXPECT_EQ(editor->ScriptFile(), folder.file("scripts/d.vel"));
    EXPECT_EQ(ReadScriptList(), QStringList{"d.vel"});
    // A loaded file comes plain, highlighting on or not.
    ASSERT_TRUE(editor->Item("mnuScripthighlight")->isChecked());
    EXPECT_TRUE(coloursOfLine(editor->TextBox(), 0).isEmpty());

    // Loading it again opens the listed one, which is coloured.
    chosenFiles = {folder.file("scripts/D.vel")};
    prompts->asked.clear();
    // The chosen name is D.vel while the list has d.vel. They count as the same script, so the
    // list does not grow a second entry differing only in case.
    click(editor->Item("mnuLoadScript"));
    ASSERT_FALSE(prompts->asked.isEmpty());
    EXPECT_EQ(prompts->asked[0].text, "d.vel is already loaded");
    EXPECT_EQ(ReadScriptList(), QStringList{"d.vel"});
    EXPECT_FALSE(coloursOfLine(editor->TextBox(), 0).isEmpty());

    // A FIFO chosen outside the folder is refused, not waited on, and no
    // copy is left.
    const QString pipe = folder.file("elsewhere/p.vel");
    // Opening a FIFO for reading normally blocks until something opens it for writing. Nothing
    // does here, so a plain copy would hang the test.
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    chosenFiles = {pipe};
    prompts->answers = {Prompter::Yes};
    prompts->asked.clear();
    click(editor->Item("mnuLoadScript"));
    // The first question offers the copy and gets the Yes; the second message reports that it
    // failed.
    ASSERT_EQ(prompts->asked.size(), 2);
    EXPECT_EQ(prompts->asked[1].text, "p.vel could not be copied into the scripts folder.");
    EXPECT_FALSE(QFileInfo::exists(folder.file("scripts/p.vel")));
    EXPECT_EQ(ReadScriptList(), QStringList{"d.vel"});
}

// Each step is refused with No and must leave the same text, path and window, so the steps can
// share one editor and run one after another.
TEST_F(EditorsTest, NewLoadOpenAndUpdateAskBeforeUnsavedScriptTextGoes)
{
    folder.write("scripts/a.vel", "' a\r\n");
    folder.write("scripts/b.vel", "' b\r\n");
    WriteINIList(program().MainIniPath, "Scripts", {"a.vel", "b.vel"}, 0);
    load();
    trigger("mnuScriptEditor");
    frmPopupMenus *editor = popupEditor();
    ASSERT_NE(editor, nullptr);
    listItem(editor, "mnuScript", "a.vel")->trigger();
    type(editor->TextBox(), "X");
    const struct {
        const char *what;
        std::function<void()> act;
    } steps[] = {
        {"New", [&] { click(editor->Item("mnuNewScript")); }},
        {"Load", [&] { click(editor->Item("mnuLoadScript")); }},
        {"a listed script", [&] { listItem(editor, "mnuScript", "b.vel")->trigger(); }},
        {"an add-in", [&] {
             // The add-in carries an alias, so if it were loaded in spite of the No, aliases.ini
             // would appear in the program folder. That is checked after the loop.
             folder.write("scripts/pack.ini", "[aliases]\nn0=/x:/echo x\n");
             chosenFiles = {folder.file("scripts/pack.ini")};
             click(editor->Item("mnuLoadAddin"));
         }},
        {"closing", [&] { editor->close(); }},
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.what);
        // The record is cleared for each step, and only one No is queued. A step that asked twice
        // would get the default Yes the second time and show up as a second title.
        prompts->asked.clear();
        prompts->answers = {Prompter::No};
        step.act();
        ASSERT_EQ(prompts->titles(), QStringList{"Changes made to a.vel"});
        EXPECT_EQ(editor->TextBox()->Text(), "' a\nX") << "a script opened from the menu has the caret at its end";
        EXPECT_EQ(editor->ScriptFile(), folder.file("scripts/a.vel"));
        EXPECT_TRUE(editor->isVisible());
    }
    // The add-in step queued a file, but the question comes before the dialog, so the hook is
    // never reached and the file stays in the queue.
    EXPECT_TRUE(dialogs.isEmpty()) << "no dialog after a No";
    EXPECT_FALSE(QFile::exists(folder.file("aliases.ini")));

    // Close and Update saves first; a failed save keeps the window.
    QFile::remove(folder.file("scripts/a.vel"));
    // A folder with the script's name makes the write fail, whatever rights the test runs with.
    QDir().mkpath(folder.file("scripts/a.vel"));
    prompts->asked.clear();
    // The unsaved X is still in the box from before the loop, so there is text to lose if the
    // window closed after the failed save.
    click(editor->Item("mnuLoadScripts"));
    ASSERT_FALSE(prompts->asked.isEmpty());
    EXPECT_TRUE(prompts->asked[0].text.startsWith("a.vel could not be saved")) << prompts->asked[0].text.toStdString();
    EXPECT_TRUE(editor->isVisible());
    EXPECT_TRUE(editor->TextChanged());
}

TEST_F(EditorsTest, ResetEmptiesTheCommandMenuFileItIsBuiltFrom)
{
    // The setting names cmds.ini as the command menu's file. The reset must follow this setting;
    // command-menu.ini is there to show that a file merely named like the menu is left alone.
    WriteINI(program().MainIniPath, "PopupMenus", "CommandMenu", "cmds.ini");
    folder.write("cmds.ini", "Help:/join #help\r\n");
    folder.write("command-menu.ini", "Other:/join #other\r\n");
    folder.write("scripts/a.vel", "' a\r\n");
    WriteINIList(program().MainIniPath, "Scripts", {"a.vel"}, 0);
    load();
    EXPECT_TRUE(popupMenus().Available(PopupKind::CommandMenu));
    trigger("mnuScriptEditor");
    frmPopupMenus *editor = popupEditor();
    ASSERT_NE(editor, nullptr);
    // The first reset is refused and must keep the list; the second is accepted.
    prompts->answers = {Prompter::No};
    click(editor->Item("mnuReset"));
    EXPECT_EQ(ReadScriptList(), QStringList{"a.vel"});
    prompts->answers = {Prompter::Yes};
    click(editor->Item("mnuReset"));
    // The record was not cleared between the two resets, so the last question is the one that
    // belongs to the second.
    EXPECT_EQ(prompts->asked.last().title, "Reset Scripts");
    EXPECT_TRUE(ReadScriptList().isEmpty());
    // The file is emptied, not deleted, and the command menu goes away at once because it has no
    // entries left.
    EXPECT_EQ(folder.read("cmds.ini"), "");
    EXPECT_EQ(folder.read("command-menu.ini"), "Other:/join #other\r\n");
    EXPECT_FALSE(popupMenus().Available(PopupKind::CommandMenu));
    EXPECT_EQ(captions(editor, "mnuScript"), QStringList{"No Scripts Loaded"});
}

TEST_F(EditorsTest, SnippetMenusInsertTheirLines)
{
    // In each numbered section n1 is the caption and the values after it are the lines to insert.
    // Reading stops at the first missing number, so section 4 is not reached because there is no
    // section 3.
    folder.write("scripts/events.ini",
                 "[1]\nn1=On Start\nn2=Sub ONSTART()\nn3=End Sub\n[2]\nn1=Only a caption\n[4]\nn1=Past the gap\n");
    load();
    trigger("mnuScriptEditor");
    frmPopupMenus *editor = popupEditor();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(captions(editor, "mnuEvent"), (QStringList{"On Start", "Only a caption"}));
    EXPECT_EQ(captions(editor, "mnuCommand"), QStringList{"None Loaded"});
    // The placeholder is a real menu entry, so clicking it has to be harmless and insert nothing.
    listItem(editor, "mnuCommand", "None Loaded")->trigger();
    EXPECT_EQ(editor->TextBox()->Text(), "");
    // An insertion starts with a line break and then adds each line with a break of its own. A
    // snippet with only a caption therefore gives a single break.
    listItem(editor, "mnuEvent", "Only a caption")->trigger();
    EXPECT_EQ(editor->TextBox()->Text(), "\n");
    // The text already has one break. This adds another, then the two lines each ending in a
    // break, which gives the expected text below.
    listItem(editor, "mnuEvent", "On Start")->trigger();
    EXPECT_EQ(editor->TextBox()->Text(), "\n\nSub ONSTART()\nEnd Sub\n");
    EXPECT_TRUE(editor->TextChanged());
}

TEST_F(EditorsTest, EditingKeysAndBlockCompletion)
{
    load();
    trigger("mnuScriptEditor");
    frmPopupMenus *editor = popupEditor();
    ASSERT_NE(editor, nullptr);
    EditorTextBox *box = editor->TextBox();
    // Each part starts from an empty box, so text and caret position from the part before cannot
    // affect it.
    const auto fresh = [&] {
        box->LoadText(QString());
        box->setFocus();
    };
    fresh();
    QTest::keyClick(box, Qt::Key_Tab);
    QTest::keyClick(box, Qt::Key_K, Qt::ControlModifier);
    QTest::keyClick(box, Qt::Key_B, Qt::ControlModifier);
    QTest::keyClick(box, Qt::Key_U, Qt::ControlModifier);
    QTest::keyClick(box, Qt::Key_1, Qt::ControlModifier);
    // Tab becomes five blanks instead of moving the focus. The four Ctrl keys then each insert one
    // control character, in the order pressed: K gives 3, B gives 2, U gives 31 and 1 gives 1.
    EXPECT_EQ(box->Text(), QString("     ") + QChar(3) + QChar(2) + QChar(31) + QChar(1));

    fresh();
    type(box, "  Sub Start()\n");
    EXPECT_EQ(box->Text(), "  Sub Start()\n\nEnd Sub");
    EXPECT_EQ(editor->LineLabel(), "Line 2/3:Column 0");
    // The blank ends the word, and the help for the word before the caret is then shown.
    type(box, "SendCommand ");
    EXPECT_TRUE(editor->SyntaxText().contains("<u>SendCommand</u>")) << editor->SyntaxText().toStdString();
    // An "End Sub" added by completion is coloured in SubColor as one run of seven characters,
    // while the same line in a script opened from the menu gets KeywordColor.
    EXPECT_EQ(coloursOfLine(box, 2), (QList<ColourRun>{{0, 7, ScriptHighlighter::SubColor()}}));

    // Completion does not apply to a line that starts with another word, nor to "sub" without a
    // name.
    for (const char *line : {"Private Sub Start()", "sub"}) {
        fresh();
        type(box, QString::fromLatin1(line) + "\n");
        EXPECT_EQ(box->Text(), QString::fromLatin1(line) + "\n") << line;
    }
    // Highlighting off, or the Popups tab: Enter is only a line break.
    click(editor->Item("mnuScripthighlight"));
    fresh();
    type(box, "Sub A\n");
    EXPECT_EQ(box->Text(), "Sub A\n");
    // Highlighting goes back on first, so the missing completion that follows is due to the Popups
    // tab alone.
    click(editor->Item("mnuScripthighlight"));
    editor->Tabs()->setSelectedTab("Popups");
    fresh();
    type(box, "Sub A\n");
    // The control characters work on the Popups tab too; only the block completion is tied to
    // scripts.
    QTest::keyClick(box, Qt::Key_K, Qt::ControlModifier);
    EXPECT_EQ(box->Text(), QString("Sub A\n") + QChar(3));
}

TEST_F(EditorsTest, RemoveScriptKeepsTheOtherEntriesAndTheFile)
{
    folder.write("scripts/a.vel", "' a\r\n");
    folder.write("scripts/b.vel", "' b\r\n");
    folder.write("scripts/c.vel", "' c\r\n");
    load();
    // Listed after the start-up load, so the missing entry is still there.
    WriteINIList(program().MainIniPath, "Scripts", {"a.vel:global", "gone.vel", "b.vel", "c.vel:global"}, 0);
    trigger("mnuScriptEditor");
    frmPopupMenus *editor = popupEditor();
    ASSERT_NE(editor, nullptr);
    listItem(editor, "mnuScript", "b.vel")->trigger();
    prompts->answers = {Prompter::No};
    click(editor->Item("mnuRemoveScript"));
    EXPECT_EQ(ReadScriptList().size(), 4);
    prompts->asked.clear();
    // The queued No was used up by the first click, so this one gets the default Yes.
    click(editor->Item("mnuRemoveScript"));
    ASSERT_EQ(prompts->asked.size(), 1);
    EXPECT_EQ(prompts->asked[0].title, "Remove Script - b.vel");
    // The entry whose file is missing goes along with b.vel, so four entries become two. The
    // others keep their order and their ":global" suffix.
    EXPECT_EQ(ReadScriptList(), (QStringList{"a.vel:global", "c.vel:global"}));
    // Removing takes the script off the list only; its file stays on disk.
    EXPECT_TRUE(QFile::exists(folder.file("scripts/b.vel")));
    EXPECT_EQ(editor->FileLabel(), "Editing:");
    EXPECT_TRUE(editor->ScriptFile().isEmpty());
    EXPECT_EQ(captions(editor, "mnuScript"), (QStringList{"a.vel", "c.vel"}));
}

TEST_F(EditorsTest, RunAScriptCommandCallsTheProcedureByName)
{
    // Each procedure leaves a mark under its own key in an ini file, so the test can tell from
    // outside the engine which one ran.
    folder.write("scripts/mark.vel", "Sub Mark()\r\n  WriteIniFile \"marks.ini\", \"Run\", \"Mark\", \"yes\"\r\nEnd Sub\r\n"
                                     "Sub Takes(x)\r\n  WriteIniFile \"marks.ini\", \"Run\", \"Takes\", \"yes\"\r\nEnd Sub\r\n");
    WriteINIList(program().MainIniPath, "Scripts", {"mark.vel"}, 0);
    load();
    trigger("mnuScriptEditor");
    frmPopupMenus *editor = popupEditor();
    ASSERT_NE(editor, nullptr);
    // A procedure with parameters runs nothing; the name is matched in any case.
    prompts->inputs = {QString("takes"), QString(), QString("mark")};
    // Each click takes one queued input: "takes" names a procedure with a parameter, the empty
    // string names nothing, and "mark" matches Mark.
    for (int i = 0; i < 3; ++i)
        click(editor->Item("mnuRunScript"));
    // The scripts write to a bare file name, and the result is looked for in the scripts folder.
    EXPECT_EQ(ReadINI(folder.file("scripts/marks.ini"), "Run", "Takes"), "");
    EXPECT_EQ(ReadINI(folder.file("scripts/marks.ini"), "Run", "Mark"), "yes");
    // The three records are the three input boxes. An error message from any of the runs would
    // make it four.
    EXPECT_EQ(prompts->asked.size(), 3) << "no error box";
}
