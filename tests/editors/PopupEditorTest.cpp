// The popup editor through the main window's menu: choosing and saving the
// five popup files, the running menus taking the change, the questions
// before unsaved text is dropped, failed and refused saves, Find and the
// line label.
#include <QDir>
#include <QFile>

#include "EditorsTestSupport.h"
#include "menus/PopupMenuSet.h"
#include "windows/gnTab.h"

namespace {

QStringList captionsOf(PopupKind kind)
{
    QStringList captions;
    if (clsPopupMenu *menu = popupMenus().Popup(kind))
        for (int i = 1; i <= menu->Count(); ++i)
            captions << menu->Caption(i);
    return captions;
}

} // namespace

TEST_F(EditorsTest, PopupEditorSavesEachEntryToItsOwnFileAndTheMenusTakeTheChange)
{
    WriteINI(program().MainIniPath, "PopupMenus", "Channel", "chan.ini");
    WriteINI(program().MainIniPath, "PopupMenus", "NickList", "nicks.ini");
    WriteINI(program().MainIniPath, "PopupMenus", "CommandMenu", "menus\\cmd.ini");
    QDir().mkpath(folder.file("menus"));
    folder.write("chan.ini", "Op:/mode # +o $1\r\n");
    folder.write("nicks.ini", "Whois:/whois $1\r\n");
    load();
    trigger("mnuPopupedit");
    frmPopupMenus *editor = popupEditor();
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(editor->isVisible());
    EXPECT_EQ(editor->Tabs()->SelectedTab(), "Popups");
    EXPECT_TRUE(editor->Item("mnuPopup0")->isVisible());

    // Channel: the file named by its own key, and only that file changes.
    click(editor->Item("mnuPopup1"));
    EXPECT_EQ(editor->FileLabel(), "Editing:chan.ini");
    EXPECT_EQ(editor->TextBox()->Text(), "Op:/mode # +o $1\n");
    editor->TextBox()->moveCursor(QTextCursor::End);
    type(editor->TextBox(), "\n\nGreet:/say hi $1\n");
    EXPECT_TRUE(editor->TextChanged());
    click(editor->Item("mnuSave"));
    EXPECT_FALSE(editor->TextChanged());
    // Empty lines go; the box shows what was written.
    EXPECT_EQ(folder.read("chan.ini"), "Op:/mode # +o $1\r\nGreet:/say hi $1\r\n");
    EXPECT_EQ(editor->TextBox()->Text(), "Op:/mode # +o $1\nGreet:/say hi $1\n");
    EXPECT_EQ(folder.read("nicks.ini"), "Whois:/whois $1\r\n");
    popupMenus().CreateChannelPopup();
    EXPECT_TRUE(captionsOf(PopupKind::Channel).contains("Greet"));

    // Script Menu: a file in a subfolder; the command menu is rebuilt at once.
    EXPECT_FALSE(popupMenus().Available(PopupKind::CommandMenu));
    click(editor->Item("mnuPopup4"));
    EXPECT_EQ(editor->FileLabel(), "") << "the file does not exist yet";
    type(editor->TextBox(), "Join Help:/join #help\n");
    click(editor->Item("mnuSave"));
    EXPECT_EQ(folder.read("menus/cmd.ini"), "Join Help:/join #help\r\n");
    EXPECT_TRUE(popupMenus().Available(PopupKind::CommandMenu));
    EXPECT_EQ(captionsOf(PopupKind::CommandMenu), QStringList{"Join Help"});

    // Only comments: the menu goes away.
    editor->TextBox()->selectAll();
    type(editor->TextBox(), "; nothing here\n");
    click(editor->Item("mnuSave"));
    EXPECT_FALSE(popupMenus().Available(PopupKind::CommandMenu));
}

TEST_F(EditorsTest, UnsavedPopupTextIsDroppedOnlyAfterYes)
{
    folder.write("pop-console.ini", "Clear:/clear\r\n");
    folder.write("pop-query.ini", "Whois:/whois $1\r\n");
    load();
    trigger("mnuPopupedit");
    frmPopupMenus *editor = popupEditor();
    ASSERT_NE(editor, nullptr);
    click(editor->Item("mnuPopup0"));
    type(editor->TextBox(), "X");

    struct Step {
        const char *what;
        std::function<void()> act;
    };
    const QList<Step> steps = {
        {"another entry", [&] { click(editor->Item("mnuPopup3")); }},
        {"the other tab", [&] { editor->Tabs()->setSelectedTab("Scripts"); }},
        {"the same tab again", [&] { editor->Tabs()->setSelectedTab("Popups"); }},
        {"the menu command again", [&] { trigger("mnuPopupedit"); }},
        {"closing", [&] { editor->close(); }},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.what);
        prompts->asked.clear();
        prompts->answers = {Prompter::No};
        step.act();
        ASSERT_EQ(prompts->asked.size(), 1);
        EXPECT_EQ(prompts->asked[0].text, "Changes have been made, but not saved, do you wish to continue?");
        EXPECT_EQ(prompts->asked[0].title, "Changes made to pop-console.ini");
        EXPECT_EQ(editor->TextBox()->Text(), "XClear:/clear\n");
        EXPECT_TRUE(editor->TextChanged());
        EXPECT_TRUE(editor->isVisible());
        EXPECT_EQ(editor->Tabs()->SelectedTab(), "Popups");
        EXPECT_TRUE(editor->Item("mnuPopup0")->isChecked());
        EXPECT_FALSE(editor->Item("mnuPopup3")->isChecked());
    }
    // Yes drops the text: the query file is loaded.
    prompts->answers = {Prompter::Yes};
    click(editor->Item("mnuPopup3"));
    EXPECT_EQ(editor->TextBox()->Text(), "Whois:/whois $1\n");
    EXPECT_FALSE(editor->TextChanged());
    EXPECT_EQ(folder.read("pop-console.ini"), "Clear:/clear\r\n");

    // Typed text under a popup whose file is missing is asked about too.
    WriteINI(program().MainIniPath, "PopupMenus", "Channel", "none.ini");
    click(editor->Item("mnuPopup1"));
    type(editor->TextBox(), "New:/new");
    prompts->asked.clear();
    prompts->answers = {Prompter::No};
    editor->Tabs()->setSelectedTab("Scripts");
    ASSERT_EQ(prompts->titles(), QStringList{"No File Saved"});
    EXPECT_EQ(editor->TextBox()->Text(), "New:/new");
}

// A new script of blanks alone is nothing to keep; a line break is text.
TEST_F(EditorsTest, ANewScriptOfBlanksIsDroppedWithoutAQuestion)
{
    load();
    trigger("mnuScriptEditor");
    frmPopupMenus *editor = popupEditor();
    ASSERT_NE(editor, nullptr);
    ASSERT_EQ(editor->Tabs()->SelectedTab(), "Scripts");
    for (const auto &[typed, asks] : {std::pair{"   ", false}, {"\n", true}, {" \n ", true}}) {
        SCOPED_TRACE(typed);
        editor->Tabs()->setSelectedTab("Scripts");
        ASSERT_TRUE(editor->ScriptFile().isEmpty());
        type(editor->TextBox(), QString::fromLatin1(typed));
        ASSERT_TRUE(editor->TextChanged());
        prompts->asked.clear();
        prompts->answers = {Prompter::Yes};
        editor->Tabs()->setSelectedTab("Popups");
        EXPECT_EQ(prompts->titles(), asks ? QStringList{"No File Saved"} : QStringList());
        EXPECT_EQ(editor->Tabs()->SelectedTab(), "Popups");
    }
}

TEST_F(EditorsTest, ThePopupEditorOpensOnAMenuAndAFailedWriteKeepsTheTextUnsaved)
{
    folder.write("pop-console.ini", "Clear:/clear\r\n");
    WriteINI(program().MainIniPath, "PopupMenus", "Channel", "missing/folder/chan.ini");
    load();
    trigger("mnuPopupedit");
    frmPopupMenus *editor = popupEditor();
    ASSERT_NE(editor, nullptr);
    // Never an empty box that no menu owns: the console's menu is shown, and
    // what is typed there is saved to its file.
    EXPECT_TRUE(editor->Item("mnuPopup0")->isChecked());
    EXPECT_EQ(editor->FileLabel(), "Editing:pop-console.ini");
    EXPECT_EQ(editor->TextBox()->Text(), "Clear:/clear\n");
    // Back from the Scripts tab too.
    editor->Tabs()->setSelectedTab("Scripts");
    editor->Tabs()->setSelectedTab("Popups");
    EXPECT_EQ(editor->TextBox()->Text(), "Clear:/clear\n");
    editor->TextBox()->moveCursor(QTextCursor::End);
    type(editor->TextBox(), "Op:/op $1");
    click(editor->Item("mnuSave"));
    EXPECT_TRUE(prompts->asked.isEmpty());
    EXPECT_EQ(folder.read("pop-console.ini"), "Clear:/clear\r\nOp:/op $1");

    click(editor->Item("mnuPopup1"));
    type(editor->TextBox(), "Op:/op $1");
    prompts->asked.clear();
    click(editor->Item("mnuSave"));
    ASSERT_EQ(prompts->asked.size(), 1);
    EXPECT_TRUE(prompts->asked[0].text.startsWith("missing/folder/chan.ini could not be saved")) << prompts->asked[0].text.toStdString();
    EXPECT_TRUE(editor->TextChanged()) << "nothing was written";
    // So closing asks, and No keeps the window with the text.
    prompts->asked.clear();
    prompts->answers = {Prompter::No};
    editor->close();
    EXPECT_EQ(prompts->asked.size(), 1);
    EXPECT_TRUE(editor->isVisible());
    EXPECT_EQ(editor->TextBox()->Text(), "Op:/op $1");
}

TEST_F(EditorsTest, FindAndFindNextWalkTheMatchesWithoutWrapping)
{
    folder.write("pop-console.ini", "one abc\r\ntwo\r\nthree ABC\r\nfour\r\nfive\r\n");
    load();
    trigger("mnuPopupedit");
    frmPopupMenus *editor = popupEditor();
    ASSERT_NE(editor, nullptr);
    click(editor->Item("mnuPopup0"));
    const auto selection = [&] {
        const QTextCursor c = editor->TextBox()->textCursor();
        return QPair<int, QString>(c.selectionStart(), c.selectedText());
    };
    prompts->inputs = {QString(" abc")};
    click(editor->Item("mnuFind"));
    EXPECT_EQ(selection(), (QPair<int, QString>(4, "abc")));
    click(editor->Item("mnuFindNext"));
    EXPECT_EQ(selection(), (QPair<int, QString>(18, "ABC")));
    prompts->asked.clear();
    click(editor->Item("mnuFindNext"));
    click(editor->Item("mnuFindNext"));
    ASSERT_EQ(prompts->asked.size(), 2) << "no wrap to the top";
    EXPECT_EQ(prompts->asked[0].text, "' abc' not found");
    EXPECT_EQ(prompts->asked[0].title, "Scripts - Search for:  abc");
    EXPECT_EQ(selection(), (QPair<int, QString>(18, "ABC")));

    // Cancel empties the search: Find Next asks again.
    prompts->asked.clear();
    click(editor->Item("mnuFind"));
    click(editor->Item("mnuFindNext"));
    EXPECT_EQ(prompts->titles(), (QStringList{"Find", "Find"}));

    // The caret at the start of line 3 of 5 (and the final empty line).
    QTextCursor c = editor->TextBox()->textCursor();
    c.setPosition(12);
    editor->TextBox()->setTextCursor(c);
    QTest::keyClick(editor->TextBox(), Qt::Key_Right);
    QTest::keyClick(editor->TextBox(), Qt::Key_Left);
    EXPECT_EQ(editor->LineLabel(), "Line 3/6:Column 0");
}

TEST_F(EditorsTest, AShutDownWithoutTheUserKeepsUnsavedPopupTextBesideItsFile)
{
    folder.write("pop-console.ini", "Clear:/clear\r\n");
    folder.write("pop-console.ini.unsaved", "earlier\r\n");
    QDir().mkpath(folder.file("logs"));
    load();
    trigger("mnuPopupedit");
    frmPopupMenus *editor = popupEditor();
    ASSERT_NE(editor, nullptr);
    click(editor->Item("mnuPopup0"));
    type(editor->TextBox(), "X");
    prompts->asked.clear();
    ASSERT_TRUE(window->QueryUnload(false));
    // No question, the file as it was, an earlier copy untouched.
    EXPECT_TRUE(prompts->asked.empty());
    EXPECT_EQ(folder.read("pop-console.ini"), "Clear:/clear\r\n");
    EXPECT_EQ(folder.read("pop-console.ini.unsaved"), "earlier\r\n");
    EXPECT_EQ(folder.read("pop-console.ini.unsaved2"), "XClear:/clear\r\n");
    EXPECT_TRUE(folder.read("logs/errors.txt")
                    .contains("The unsaved text was kept in " + folder.file("pop-console.ini.unsaved2").toUtf8()));
}
