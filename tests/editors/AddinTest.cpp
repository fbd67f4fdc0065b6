// Script add-ins through the script editor: the question that shows what an
// add-in adds, the refusals, and loading and removing that leave the user's
// own files as they were, byte for byte.
#include <QFile>
#include <sys/stat.h>
#include <unistd.h>

#include "EditorsTestSupport.h"
#include "core/ErrorLog.h"
#include "platform/GuardedFile.h"
#include "editors/EditorFiles.h"
#include "menus/PopupMenuSet.h"

namespace {

const char *const UserFiles[] = {"aliases.ini", "identifiers.ini", "pop-console.ini", "pop-channel.ini",
                                 "pop-nicklist.ini", "command-menu.ini"};

} // namespace

class AddinTest : public EditorsTest {
protected:
    void SetUp() override
    {
        EditorsTest::SetUp();
        folder.write("aliases.ini", "/j:/join $1\r\n/hi {\r\n/say hi\r\n}\r\n");
        folder.write("identifiers.ini", "$home:#velmora\r\n");
        folder.write("pop-console.ini", "Clear:/clear");
        folder.write("pop-channel.ini", "Op:/op $1\r\n\r\n");
        folder.write("command-menu.ini", "Help:/join #help\r\n");
        folder.write("scripts/mine.vel", "' mine\r\n");
        folder.write("scripts/pack.vel", "' pack\r\n");
        WriteINIList(program().MainIniPath, "Scripts", {"mine.vel"}, 0);
        QDir().mkpath(folder.file("scripts/pack"));
        folder.write("scripts/pack/addin.ini", "[scripts]\nn0=pack.vel:global\nn1=\n"
                                               "[aliases]\nn0=/hi {\nn1=/say hello\nn2=}\nn3=/j:/join $1\n"
                                               "[identifiers]\nn0=$pack:1.0\n"
                                               "[consolepopup]\nn0=Pack:/echo pack\n"
                                               "[channelpopup]\nn0=Op:/op $1\n"
                                               "[nicklistpopup]\nn0=Slap:/me slaps $1\n"
                                               "[commandmenu]\nn0=Pack Menu:/echo menu\n");
    }
    QMap<QString, QByteArray> snapshot() const
    {
        QMap<QString, QByteArray> files;
        for (const char *name : UserFiles)
            files.insert(QLatin1String(name), QFile::exists(folder.file(QLatin1String(name))) ? folder.read(QLatin1String(name))
                                                                                             : QByteArray("<missing>"));
        files.insert("[Scripts]", ReadINISection(program().MainIniPath, "Scripts").toUtf8());
        return files;
    }
    frmPopupMenus *openScripts()
    {
        trigger("mnuScriptEditor");
        return popupEditor();
    }
    void loadAddin(frmPopupMenus *editor, const QString &file, int answer)
    {
        chosenFiles = {folder.file(file)};
        prompts->answers = {answer};
        click(editor->Item("mnuLoadAddin"));
    }
    void removeAddin(frmPopupMenus *editor, const QString &file)
    {
        chosenFiles = {folder.file(file)};
        click(editor->Item("mnuRemoveAddin"));
    }
};

TEST_F(AddinTest, LoadShowsWhatItAddsAndRemovalRestoresTheUserFilesExactly)
{
    load();
    frmPopupMenus *editor = openScripts();
    ASSERT_NE(editor, nullptr);
    const QMap<QString, QByteArray> before = snapshot();

    // No at the question: nothing runs.
    loadAddin(editor, "scripts/pack/addin.ini", Prompter::No);
    ASSERT_EQ(prompts->asked.size(), 1);
    const QString preview = prompts->asked[0].text;
    EXPECT_EQ(prompts->asked[0].title, "Load Script Addin");
    for (const char *part : {"pack/addin.ini", "pack.vel:global", "/say hello", "$pack:1.0", "Pack:/echo pack",
                             "Slap:/me slaps $1", "Pack Menu:/echo menu"})
        EXPECT_TRUE(preview.contains(QLatin1String(part))) << part << "\n" << preview.toStdString();
    EXPECT_EQ(snapshot(), before);

    loadAddin(editor, "scripts/pack/addin.ini", Prompter::Yes);
    EXPECT_EQ(ReadScriptList(), (QStringList{"mine.vel", "pack.vel:global"}));
    EXPECT_EQ(folder.read("pop-console.ini"), "Clear:/clear\r\nPack:/echo pack\r\n") << "no line joined";
    EXPECT_EQ(folder.read("pop-nicklist.ini"), "\r\nSlap:/me slaps $1\r\n");
    EXPECT_EQ(folder.read("aliases.ini"),
              "/j:/join $1\r\n/hi {\r\n/say hi\r\n}\r\n\r\n/hi {\r\n/say hello\r\n}\r\n/j:/join $1\r\n");
    // The tables and the command menu take the change at once.
    bool packIdentifier = false;
    for (const IdentifierEntry &e : program().IdentifierTable)
        packIdentifier |= e.Name == "$pack" && e.Value == "1.0";
    EXPECT_TRUE(packIdentifier);
    clsPopupMenu *commands = popupMenus().Popup(PopupKind::CommandMenu);
    ASSERT_NE(commands, nullptr);
    EXPECT_EQ(commands->Caption(commands->Count()), "Pack Menu");
    const QMap<QString, QByteArray> afterOne = snapshot();

    // Twice, then removed once: the first load's additions stay.
    loadAddin(editor, "scripts/pack/addin.ini", Prompter::Yes);
    EXPECT_EQ(ReadScriptList(), (QStringList{"mine.vel", "pack.vel:global", "pack.vel:global"}));
    removeAddin(editor, "scripts/pack/addin.ini");
    EXPECT_EQ(snapshot(), afterOne);

    // Removed again: the user's lines equal to the add-in's, the user's empty
    // line and the file without a final line end are all as they were.
    removeAddin(editor, "scripts/pack/addin.ini");
    EXPECT_EQ(snapshot(), before);
    QStringList aliasNames;
    for (const AliasEntry &e : program().AliasTable)
        aliasNames << e.Name;
    EXPECT_EQ(aliasNames, (QStringList{"/j", "/hi"}));

    // Nothing is left on record: a further removal is refused.
    prompts->asked.clear();
    removeAddin(editor, "scripts/pack/addin.ini");
    ASSERT_EQ(prompts->asked.size(), 1);
    EXPECT_TRUE(prompts->asked[0].text.contains("no record")) << prompts->asked[0].text.toStdString();
}

// An add-in merged with no record (files carried over from an earlier
// install): its appended block goes, the user's own equal lines stay.
TEST_F(AddinTest, AnAddinLoadedWithoutARecordIsTakenOutByItsBlock)
{
    const QMap<QString, QByteArray> before = snapshot();
    const auto append = [&](const char *file, const QByteArray &bytes) {
        folder.write(QLatin1String(file), folder.read(QLatin1String(file)) + bytes);
    };
    append("aliases.ini", "\r\n/hi {\r\n/say hello\r\n}\r\n/j:/join $1\r\n");
    append("identifiers.ini", "\r\n$pack:1.0\r\n");
    append("pop-console.ini", "\r\nPack:/echo pack\r\n");
    append("pop-channel.ini", "\r\nOp:/op $1\r\n");
    folder.write("pop-nicklist.ini", "\r\nSlap:/me slaps $1\r\n");
    append("command-menu.ini", "\r\nPack Menu:/echo menu\r\n");
    WriteINIList(program().MainIniPath, "Scripts", {"mine.vel", "pack.vel:global"}, 0);
    load();
    frmPopupMenus *editor = openScripts();
    ASSERT_NE(editor, nullptr);
    prompts->asked.clear();
    removeAddin(editor, "scripts/pack/addin.ini");
    EXPECT_TRUE(prompts->asked.isEmpty()) << prompts->asked[0].text.toStdString();
    QMap<QString, QByteArray> after = snapshot();
    // The console popup had no final line end: the line end put before the
    // add-in's lines stays.
    EXPECT_EQ(after.take("pop-console.ini"), "Clear:/clear\r\n");
    // The nick-list file was the add-in's alone.
    EXPECT_EQ(after.take("pop-nicklist.ini"), "");
    QMap<QString, QByteArray> expected = before;
    expected.remove("pop-console.ini");
    expected.remove("pop-nicklist.ini");
    EXPECT_EQ(after, expected);

    // Nothing of it is left: a further removal changes nothing and says so.
    prompts->asked.clear();
    removeAddin(editor, "scripts/pack/addin.ini");
    ASSERT_EQ(prompts->asked.size(), 1);
    EXPECT_TRUE(prompts->asked[0].text.contains("no record")) << prompts->asked[0].text.toStdString();
    EXPECT_EQ(folder.read("aliases.ini"), before.value("aliases.ini"));
}

TEST_F(AddinTest, AddinsOutsideTheScriptsFolderOrNamingOtherFoldersAreRefused)
{
    QDir().mkpath(folder.file("elsewhere"));
    folder.write("elsewhere/addin.ini", "[aliases]\nn0=/x:/echo x\n");
    folder.write("scripts/evil.ini", "[scripts]\nn0=../velmora.ini\n[aliases]\nn0=/x:/echo x\n");
    folder.write("scripts/module.ini", "[scripts]\nn0=mine.vel:other\n");
    folder.write("scripts/absent.ini", "[scripts]\nn0=absent.vel\n");
    load();
    frmPopupMenus *editor = openScripts();
    ASSERT_NE(editor, nullptr);
    const QMap<QString, QByteArray> before = snapshot();
    for (const char *file : {"elsewhere/addin.ini", "scripts/evil.ini", "scripts/module.ini", "scripts/absent.ini"}) {
        SCOPED_TRACE(file);
        prompts->asked.clear();
        loadAddin(editor, QLatin1String(file), Prompter::Yes);
        ASSERT_EQ(prompts->asked.size(), 1) << "refused before the question";
        EXPECT_EQ(prompts->asked[0].style & Prompter::Critical, Prompter::Critical);
        EXPECT_EQ(snapshot(), before);
    }
}

TEST_F(AddinTest, AFifoOrAnOverCapFileItWouldRewriteStopsTheLoadAndIsLeftAlone)
{
    load();
    frmPopupMenus *editor = openScripts();
    ASSERT_NE(editor, nullptr);
    // The record of loaded add-ins, and a file the add-in appends to.
    const struct {
        const char *file;
        bool fifo;
        const char *why;
    } cases[] = {
        {"addins.json", true, "is not a regular file"},
        {"addins.json", false, "is larger than its cap of 4 MB"},
        {"pop-console.ini", true, "is not a regular file"},
        {"aliases.ini", false, "is larger than its cap of 4 MB"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.file) + (c.fifo ? " as a FIFO" : " over its cap"));
        const QString path = folder.file(QLatin1String(c.file));
        const QByteArray kept = QFile::exists(path) ? folder.read(QLatin1String(c.file)) : QByteArray();
        QFile::remove(path);
        if (c.fifo) {
            ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        } else {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.resize(GuardedFile::TextCap + 1));
        }
        struct stat before {};
        ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &before), 0);
        // The other files, never opening the odd one.
        const auto othersNow = [&] {
            QMap<QString, QByteArray> files;
            for (const char *name : UserFiles)
                if (qstrcmp(name, c.file) != 0 && QFile::exists(folder.file(QLatin1String(name))))
                    files.insert(QLatin1String(name), folder.read(QLatin1String(name)));
            files.insert("[Scripts]", ReadINISection(program().MainIniPath, "Scripts").toUtf8());
            return files;
        };
        const QMap<QString, QByteArray> others = othersNow();
        QStringList errors;
        const ErrorLogSink previous = setErrorLogSink([&](const QString &line) { errors << line; });
        prompts->asked.clear();
        loadAddin(editor, "scripts/pack/addin.ini", Prompter::Yes);
        setErrorLogSink(previous);

        // The question, then the refusal naming the file and why.
        ASSERT_EQ(prompts->asked.size(), 2);
        EXPECT_TRUE(prompts->asked[1].text.contains(path)) << prompts->asked[1].text.toStdString();
        EXPECT_TRUE(prompts->asked[1].text.contains(QLatin1String(c.why))) << prompts->asked[1].text.toStdString();
        ASSERT_EQ(errors.size(), 1) << errors.join(u'\n').toStdString();
        EXPECT_TRUE(errors[0].contains(path) && errors[0].contains(QLatin1String(c.why))) << errors[0].toStdString();
        struct stat after {};
        ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &after), 0);
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(after.st_size, before.st_size);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(othersNow(), others);

        QFile::remove(path);
        if (!kept.isEmpty())
            folder.write(QLatin1String(c.file), kept);
    }
}

// The script list cannot take the add-in's script: the load is undone
// whole, and a file the load made is gone again rather than left empty.
TEST_F(AddinTest, AScriptListThatCannotBeWrittenUndoesTheWholeLoad)
{
    load();
    frmPopupMenus *editor = openScripts();
    ASSERT_NE(editor, nullptr);
    ASSERT_EQ(::unlink(QFile::encodeName(program().MainIniPath).constData()), 0);
    ASSERT_EQ(::mkfifo(QFile::encodeName(program().MainIniPath).constData(), 0600), 0);
    const QMap<QString, QByteArray> before = snapshot();
    ASSERT_EQ(before.value("pop-nicklist.ini"), "<missing>");

    prompts->asked.clear();
    loadAddin(editor, "scripts/pack/addin.ini", Prompter::Yes);
    ASSERT_EQ(prompts->asked.size(), 2);
    EXPECT_TRUE(prompts->asked[1].text.contains("The script list cannot be written."))
        << prompts->asked[1].text.toStdString();
    EXPECT_EQ(snapshot(), before);
    EXPECT_FALSE(QFile::exists(folder.file("pop-nicklist.ini")));
    EXPECT_FALSE(QFile::exists(folder.file("addins.json")));
}
