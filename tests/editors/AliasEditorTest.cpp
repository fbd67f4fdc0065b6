// The alias and identifier editor through the main window's menu: adding,
// editing and saving take effect in the tables at once and read back the
// same from disk; names and values the files could not give back are
// refused; a refused or failed save keeps the window and the tables.
#include <QFile>
#include <QTreeWidget>

#include "EditorsTestSupport.h"
#include "scripting/AliasStore.h"
#include "windows/gnTab.h"

namespace {

QList<QPair<QString, QString>> aliasTable()
{
    QList<QPair<QString, QString>> out;
    for (const AliasEntry &e : program().AliasTable)
        if (!e.Name.isEmpty())
            out.append({e.Name, e.Lines.join('\n')});
    return out;
}

QList<QPair<QString, QString>> identifierTable()
{
    QList<QPair<QString, QString>> out;
    for (const IdentifierEntry &e : program().IdentifierTable)
        if (!e.Name.isEmpty())
            out.append({e.Name, e.Value});
    return out;
}

} // namespace

class AliasEditorTest : public EditorsTest {
protected:
    frmAliases *open(const char *item)
    {
        trigger(item);
        frmAliases *editor = aliasEditor();
        EXPECT_NE(editor, nullptr);
        return editor;
    }
    void add(frmAliases *editor, const QString &name, const QString &data)
    {
        prompts->inputs = {name};
        click(editor->Item(editor->Tabs()->SelectedTab() == "Aliases" ? "mnuAddAlias" : "mnuAddIdent"));
        type(editor->DataBox(), data);
    }
    using Items = QList<QPair<QString, QString>>;
};

TEST_F(AliasEditorTest, AliasesAndIdentifiersRoundTripThroughTheFiles)
{
    folder.write("aliases.ini", "/j:/join $1\r\n");
    folder.write("identifiers.ini", "$home:#velmora\r\n");
    load();
    AliasFiles().LoadAliases(program().AliasesIniPath);
    AliasFiles().LoadIdentifers(program().IdentifiersIniPath);
    frmAliases *editor = open("mnuAliasEdit");
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->Tabs()->SelectedTab(), "Aliases");
    EXPECT_EQ(editor->Items(), (Items{{"/j", "/join $1"}}));
    EXPECT_EQ(editor->Description(), "Description: /j");

    add(editor, "/hi", "/me waves\n/say hello");
    add(editor, "/q", "/quit bye");
    EXPECT_TRUE(editor->ListChanged());
    click(editor->Item("mnuSave"));
    EXPECT_FALSE(editor->ListChanged());
    EXPECT_EQ(folder.read("aliases.ini"), "/j:/join $1\r\n/hi {\r\n/me waves\r\n/say hello\r\n}\r\n/q:/quit bye\r\n");
    const Items aliases{{"/j", "/join $1"}, {"/hi", "/me waves\n/say hello"}, {"/q", "/quit bye"}};
    EXPECT_EQ(aliasTable(), aliases);
    // The interpreter sees the new alias at once.
    bool found = false;
    for (const CommandAlias &a : LoadedAliases())
        found |= a.name == "/q";
    EXPECT_TRUE(found);

    // Identifiers on the other tab; the file read back gives the same table.
    trigger("mnuIdentEdit");
    EXPECT_EQ(editor->Tabs()->SelectedTab(), "Identifiers");
    EXPECT_EQ(editor->SelectLabel(), "Select Identifier:");
    add(editor, "$greeting", "hello $home");
    click(editor->Item("mnuSave"));
    EXPECT_EQ(folder.read("identifiers.ini"), "$home:#velmora\r\n$greeting:hello $home\r\n");
    const Items identifiers{{"$home", "#velmora"}, {"$greeting", "hello $home"}};
    EXPECT_EQ(identifierTable(), identifiers);
    program().AliasTable.clear();
    program().IdentifierTable.clear();
    AliasFiles().LoadAliases(program().AliasesIniPath);
    AliasFiles().LoadIdentifers(program().IdentifiersIniPath);
    EXPECT_EQ(aliasTable(), aliases);
    EXPECT_EQ(identifierTable(), identifiers);

    // Reopened after closing: the list comes from the tables again.
    editor->close();
    EXPECT_FALSE(editor->isVisible());
    trigger("mnuAliasEdit");
    EXPECT_EQ(editor->Items(), aliases);

    // An emptied list deletes the file and empties the table.
    for (int i = 0; i < 3; ++i)
        click(editor->Item("mnuRemoveAlias"));
    click(editor->Item("mnuSave"));
    EXPECT_FALSE(QFile::exists(folder.file("aliases.ini")));
    EXPECT_TRUE(aliasTable().isEmpty());
}

TEST_F(AliasEditorTest, NamesAndValuesTheFilesCouldNotHoldAreRefused)
{
    folder.write("aliases.ini", "/join:/raw JOIN $1\r\n");
    load();
    AliasFiles().LoadAliases(program().AliasesIniPath);
    frmAliases *editor = open("mnuAliasEdit");
    ASSERT_NE(editor, nullptr);

    const struct {
        const char *name;
        const char *message;
    } names[] = {
        {"join", "All aliases need to start with /"},
        {"/Join", "Alias /Join already exists, no duplicated allowed"},
        {"/a b", "Names of aliases cannot hold a blank, \":\" or \"{\""},
        {"/a:b", "Names of aliases cannot hold a blank, \":\" or \"{\""},
        {"/a{", "Names of aliases cannot hold a blank, \":\" or \"{\""},
    };
    for (const auto &c : names) {
        prompts->asked.clear();
        prompts->inputs = {QString::fromLatin1(c.name)};
        click(editor->Item("mnuAddAlias"));
        ASSERT_EQ(prompts->asked.size(), 2) << c.name;
        EXPECT_EQ(prompts->asked[1].text, c.message) << c.name;
        EXPECT_EQ(editor->Items().size(), 1) << c.name;
    }
    // A new name is refused only where the file would give back another.
    prompts->asked.clear();
    prompts->inputs = {QString("/jo:in")};
    click(editor->Item("mnuEditName"));
    EXPECT_EQ(editor->Items().first().first, "/join");
    ASSERT_EQ(prompts->asked.size(), 2);

    const struct {
        const char *name;
        const char *data;
        const char *message;
    } aliases[] = {
        {"/j", "/J #test", "Can not have Alias Name and Alias Data with same name."},
        {"/k", "/echo a\n}\n/echo b", "A line of an alias cannot be only \"}\"."},
    };
    const QByteArray fileBefore = folder.read("aliases.ini");
    for (const auto &c : aliases) {
        SCOPED_TRACE(c.name);
        add(editor, QString::fromLatin1(c.name), QString::fromLatin1(c.data));
        prompts->asked.clear();
        click(editor->Item("mnuSave"));
        ASSERT_EQ(prompts->asked.size(), 1);
        EXPECT_EQ(prompts->asked[0].text, c.message);
        EXPECT_EQ(prompts->asked[0].title, QString("Alias Error for ") + c.name);
        EXPECT_TRUE(editor->SaveRefused());
        EXPECT_EQ(folder.read("aliases.ini"), fileBefore);
        EXPECT_EQ(aliasTable(), (Items{{"/join", "/raw JOIN $1"}}));
        // Closing is refused until a key is pressed in the box or a save succeeds.
        editor->close();
        EXPECT_TRUE(editor->isVisible());
        click(editor->Item("mnuRemoveAlias"));
    }

    // Identifiers: a value of more than one line, or one naming itself.
    trigger("mnuIdentEdit");
    const struct {
        const char *name;
        const char *value;
        const char *message;
    } identifiers[] = {
        {"$a", "x $A y", "Can not have Identifier Name and Identifier Data contain the same name"},
        {"$b", "one\ntwo", "An identifier's value must be one line."},
    };
    for (const auto &c : identifiers) {
        SCOPED_TRACE(c.name);
        add(editor, QString::fromLatin1(c.name), QString::fromLatin1(c.value));
        prompts->asked.clear();
        click(editor->Item("mnuSave"));
        ASSERT_EQ(prompts->asked.size(), 1);
        EXPECT_EQ(prompts->asked[0].text, c.message);
        EXPECT_FALSE(QFile::exists(folder.file("identifiers.ini")));
        click(editor->Item("mnuRemoveIdent"));
    }
    // Short items are dropped without a word; the rest is saved.
    add(editor, "$x", "ab");
    add(editor, "$c", "hello $b");
    prompts->asked.clear();
    click(editor->Item("mnuSave"));
    EXPECT_TRUE(prompts->asked.isEmpty());
    EXPECT_EQ(folder.read("identifiers.ini"), "$c:hello $b\r\n");

    // Renaming takes any first character; a name of the sigil alone is
    // taken and dropped at the save like any short one.
    trigger("mnuAliasEdit");
    prompts->asked.clear();
    prompts->inputs = {QString("jn")};
    click(editor->Item("mnuEditName"));
    EXPECT_EQ(prompts->asked.size(), 1);
    add(editor, "/", "/echo lone");
    EXPECT_EQ(editor->Items(), (Items{{"jn", "/raw JOIN $1"}, {"/", "/echo lone"}}));
    click(editor->Item("mnuSave"));
    EXPECT_EQ(prompts->asked.size(), 2) << "no message";
    EXPECT_EQ(folder.read("aliases.ini"), "jn:/raw JOIN $1\r\n");
    EXPECT_EQ(aliasTable(), (Items{{"jn", "/raw JOIN $1"}}));
}

TEST_F(AliasEditorTest, FailedWritesAndUnsavedEditsKeepTheWindowAndTheTable)
{
    folder.write("aliases.ini", "/j:/join $1\r\n");
    load();
    AliasFiles().LoadAliases(program().AliasesIniPath);
    frmAliases *editor = open("mnuAliasEdit");
    ASSERT_NE(editor, nullptr);
    add(editor, "/q", "/quit bye");

    // Switching tabs with unsaved edits asks; No drops them.
    prompts->asked.clear();
    prompts->answers = {Prompter::No};
    trigger("mnuIdentEdit");
    EXPECT_EQ(prompts->titles(), QStringList{"Save changes?"});
    trigger("mnuAliasEdit");
    EXPECT_EQ(editor->Items(), (Items{{"/j", "/join $1"}}));
    // Asking for the tab already shown builds its list anew: the same question.
    add(editor, "/r", "/echo r");
    prompts->asked.clear();
    prompts->answers = {Prompter::No};
    trigger("mnuAliasEdit");
    EXPECT_EQ(prompts->titles(), QStringList{"Save changes?"});
    EXPECT_EQ(editor->Items(), (Items{{"/j", "/join $1"}}));

    // The alias file cannot be written: the table and the file stay.
    add(editor, "/q", "/quit bye");
    program().AliasesIniPath = folder.file("blocked/aliases.ini");
    QDir().mkpath(folder.file("blocked/aliases.ini"));
    prompts->asked.clear();
    prompts->answers = {Prompter::Yes};
    editor->close();
    ASSERT_EQ(prompts->asked.size(), 2);
    EXPECT_EQ(prompts->asked[0].title, "Save changes?");
    EXPECT_TRUE(prompts->asked[1].text.contains("could not be written")) << prompts->asked[1].text.toStdString();
    EXPECT_TRUE(editor->isVisible());
    EXPECT_EQ(aliasTable(), (Items{{"/j", "/join $1"}}));

    // With the file writable again the close question's Yes saves.
    program().AliasesIniPath = folder.file("aliases.ini");
    QTest::keyClick(editor->DataBox(), Qt::Key_End);
    prompts->answers = {Prompter::Yes};
    editor->close();
    EXPECT_FALSE(editor->isVisible());
    EXPECT_EQ(folder.read("aliases.ini"), "/j:/join $1\r\n/q:/quit bye\r\n");
    EXPECT_EQ(aliasTable(), (Items{{"/j", "/join $1"}, {"/q", "/quit bye"}}));
}
