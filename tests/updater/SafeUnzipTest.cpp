// Unpacking: hostile entries are refused before anything reaches the target
// folder, limits hold, and the move into place is all or nothing.
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include "core/Program.h"
#include "support/ScriptedPrompter.h"
#include "support/TempProgramFolder.h"
#include "updater/SafeUnzip.h"
#include "UpdaterTestSupport.h"

// Runs the updater's unpacking against small archives built on the spot and checks the return
// code, the last message and what the target folder holds afterwards. The fixture fills a program
// folder, keeps a snapshot of it as the baseline, and its unzip() packs a list of entries and
// unpacks them over that folder; a refused archive must leave the snapshot equal. One unpacker
// serves a whole test, so limits, the password callback and the overwrite setting carry over from
// one call to the next. The overwrite questions go through program().Prompts, which outlives a
// test and therefore has to be put back at its end.
TEST(ArchiveEntries, NamesThatLeaveTheFolderAreRefused)
{
    // Two dots are refused only as a whole path component: "..hidden" and "x..y/z" pass. A
    // trailing slash marks a folder and is allowed, while an empty component in the middle, as in
    // "a//b" below, is not.
    for (const char *good : {"Velmora5", "Skins/blue/skin.ini", "docs/", "a.b/c-d_e", "..hidden", "x..y/z"})
        EXPECT_FALSE(CheckEntryName(QLatin1String(good))) << good;
    // Backslashes and drive letters count although the tests use Unix paths, control characters
    // are refused, and the reserved folder names match in any letter case.
    for (const char *bad : {"", "../x", "a/../../x", "a/..", "..", "/etc/passwd", "//server/share", "C:evil",
                            "c:/windows/x", "a\\..\\x", "\\x", "a//b", "./a", "a/./b", "name\x01", "tab\there",
                            // the unpacking's own folders
                            ".update-backup/Velmora5", ".UPDATE-STAGING/", ".update-download"})
        EXPECT_TRUE(CheckEntryName(QLatin1String(bad))) << bad;
}

class Unpacking : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder.write(QStringLiteral("Velmora5"), "old program");
        folder.write(QStringLiteral("Skins/old.ini"), "old skin");
        // Taken after both files are written; a test that adds files of its own needs a new
        // snapshot before it compares.
        before = Snapshot(folder.path());
    }
    // Returns the unpacker's code, 0 for success. A failed WriteZip is reported with EXPECT
    // because ASSERT cannot be used in a function that returns a value.
    int unzip(const QList<ZipEntry> &entries)
    {
        EXPECT_TRUE(WriteZip(archives.file(QStringLiteral("u.zip")), entries));
        unpacker.ZipFileName = archives.file(QStringLiteral("u.zip"));
        unpacker.ExtractDir = folder.path();
        return unpacker.Unzip();
    }
    // The archives lie in a folder of their own, so that u.zip never shows in a snapshot of the
    // target.
    TempProgramFolder folder, archives;
    QMap<QString, QByteArray> before;
    CGUnzipFiles unpacker;
};

TEST_F(Unpacking, HostileArchivesChangeNothing)
{
    struct Case {
        const char *what;
        QList<ZipEntry> entries;
        // A part of the expected message, so that a case refused for some other reason fails.
        const char *message;
    };
    // Where "Velmora5" comes first, a harmless entry precedes the hostile one: unpacking straight
    // into the target would already have replaced it when the refusal came. For a link the data is
    // its target, so "d/x" written through "d" would land in the parent folder.
    const QList<Case> cases = {
        {"parent folder", {{QStringLiteral("Velmora5"), "new"}, {QStringLiteral("../velmora-escaped-entry"), "escaped"}}, "\"..\""},
        {"absolute path", {{QStringLiteral("/tmp/velmora-absolute-entry"), "escaped"}}, "absolute path"},
        {"link", {{QStringLiteral("Velmora5"), "new"}, {QStringLiteral("lnk"), "/etc", S_IFLNK | 0777}}, "link"},
        {"link then write through it",
         {{QStringLiteral("d"), "..", S_IFLNK | 0777}, {QStringLiteral("d/x"), "escaped"}},
         "link"},
        {"device", {{QStringLiteral("dev"), "", S_IFCHR | 0644}}, "device"},
        {"fifo", {{QStringLiteral("fifo"), "", S_IFIFO | 0644}}, "device"},
    };
    for (const Case &c : cases) {
        const int rc = unzip(c.entries);
        EXPECT_NE(rc, 0) << c.what;
        EXPECT_TRUE(unpacker.GetLastMessage().contains(QLatin1String(c.message)))
                << c.what << ": " << unpacker.GetLastMessage().toStdString();
        EXPECT_EQ(Snapshot(folder.path()), before) << c.what;
    }
    // These two would land outside the folder the snapshot covers, so they are looked for by path.
    EXPECT_FALSE(QFileInfo::exists(folder.file(QStringLiteral("../velmora-escaped-entry"))));
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/tmp/velmora-absolute-entry")));
}

TEST_F(Unpacking, LimitsCountWhatIsReallyUnpacked)
{
    // Four entries against a limit of three: one too many is enough.
    unpacker.Limits.MaxEntries = 3;
    EXPECT_NE(unzip({{QStringLiteral("a"), "1"}, {QStringLiteral("b"), "2"}, {QStringLiteral("c"), "3"},
                     {QStringLiteral("d"), "4"}}),
              0);
    EXPECT_TRUE(unpacker.GetLastMessage().contains(QLatin1String("too many entries")));
    EXPECT_EQ(Snapshot(folder.path()), before);

    // Back to the defaults first, or the limit of three entries would still hold.
    unpacker.Limits = UnzipLimits();
    unpacker.Limits.MaxTotalBytes = 1000;
    // Compresses to almost nothing: only the bytes written count.
    EXPECT_NE(unzip({{QStringLiteral("a"), QByteArray(600, 'x')}, {QStringLiteral("b"), QByteArray(600, 'y')}}), 0);
    EXPECT_TRUE(unpacker.GetLastMessage().contains(QLatin1String("more than allowed")));
    EXPECT_EQ(Snapshot(folder.path()), before);
    // 600 bytes fit into 1000, while 600 + 600 = 1200 above did not. The sum starts afresh with
    // each call; the refused archive's bytes are not carried over.
    EXPECT_EQ(unzip({{QStringLiteral("a"), QByteArray(600, 'x')}}), 0);
}

TEST_F(Unpacking, GoodArchiveReplacesFilesKeepsModesAndCleansUp)
{
    ASSERT_EQ(unzip({{QStringLiteral("Velmora5"), "new program", S_IFREG | 0755},
                     {QStringLiteral("Skins/"), ""},
                     {QStringLiteral("Skins/new.ini"), "new skin"},
                     {QStringLiteral("fix55"), "#!/bin/sh\n", S_IFREG | 0755}}),
              0)
        << unpacker.GetLastMessage().toStdString();
    EXPECT_EQ(folder.read(QStringLiteral("Velmora5")), QByteArray("new program"));
    EXPECT_EQ(folder.read(QStringLiteral("Skins/new.ini")), QByteArray("new skin"));
    // The archive's "Skins/" entry merges into the existing folder: files it does not name stay.
    EXPECT_EQ(folder.read(QStringLiteral("Skins/old.ini")), QByteArray("old skin"));
    EXPECT_TRUE(QFileInfo(folder.file(QStringLiteral("fix55"))).isExecutable());
    EXPECT_FALSE(QFileInfo::exists(folder.file(QStringLiteral(".update-staging"))));
    EXPECT_FALSE(QFileInfo::exists(folder.file(QStringLiteral(".update-backup"))));
    // Four entries, but the folder "Skins/" is not counted as an installed file.
    EXPECT_EQ(unpacker.InstalledFiles().size(), 3);
}

TEST_F(Unpacking, FailedMovePutsTheOldFilesBack)
{
    // "z" cannot replace a folder: by then "Velmora5" and "a" were moved in.
    QDir().mkpath(folder.file(QStringLiteral("z")));
    folder.write(QStringLiteral("z/keep"), "kept");
    // The baseline from SetUp lacks "z/keep", so it is taken again.
    before = Snapshot(folder.path());
    EXPECT_NE(unzip({{QStringLiteral("Velmora5"), "new program"}, {QStringLiteral("a"), "added"},
                     {QStringLiteral("z"), "file over a folder"}}),
              0);
    EXPECT_TRUE(unpacker.GetLastMessage().contains(QLatin1String("put back")));
    // Covers both kinds of undoing: "Velmora5" has its old contents again, and "a", which had no
    // predecessor, is gone.
    EXPECT_EQ(Snapshot(folder.path()), before);
}

TEST_F(Unpacking, NotAnArchiveAndPasswords)
{
    // Begins with a zip signature, so a look at the first bytes alone would accept it.
    folder.write(QStringLiteral("bad.zip"), "PK\x03\x04 this is not a zip");
    EXPECT_NE(unpacker.Unzip(folder.file(QStringLiteral("bad.zip")), folder.path()), 0);
    EXPECT_EQ(unpacker.ZipFileName, folder.file(QStringLiteral("bad.zip")));
    EXPECT_TRUE(unpacker.GetLastMessage().contains(QLatin1String("Cannot open")));
    EXPECT_NE(unpacker.Unzip(folder.file(QStringLiteral("missing.zip"))), 0);

    // An encrypted entry asks once; no answer refuses it.
    const QString encrypted = archives.file(QStringLiteral("enc.zip"));
    {
        int error = 0;
        // Built with libzip directly because the entry has to be encrypted.
        zip_t *zip = zip_open(QFile::encodeName(encrypted).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
        ASSERT_NE(zip, nullptr);
        // zip_source_buffer does not copy the data: it must stay valid until zip_close, which is
        // what writes the archive. The length leaves out the terminating zero.
        static const char data[] = "secret data";
        zip_source_t *source = zip_source_buffer(zip, data, sizeof data - 1, 0);
        const zip_int64_t index = zip_file_add(zip, "s.txt", source, 0);
        ASSERT_GE(index, 0);
        ASSERT_EQ(zip_file_set_encryption(zip, zip_uint64_t(index), ZIP_EM_AES_256, "pw"), 0);
        ASSERT_EQ(zip_close(zip), 0);
    }
    // The SetUp snapshot no longer fits, since bad.zip was written into the target folder.
    const auto unchanged = Snapshot(folder.path());
    int asked = 0;
    unpacker.AskPassword = [&]() -> std::optional<QString> {
        ++asked;
        return std::nullopt;
    };
    EXPECT_NE(unpacker.Unzip(encrypted, folder.path()), 0);
    // Without an answer the question is not repeated.
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(Snapshot(folder.path()), unchanged);
    EXPECT_FALSE(QFileInfo::exists(folder.file(QStringLiteral("s.txt"))));
    unpacker.AskPassword = [&]() -> std::optional<QString> {
        ++asked;
        return QStringLiteral("pw");
    };
    EXPECT_EQ(unpacker.Unzip(encrypted, folder.path()), 0) << unpacker.GetLastMessage().toStdString();
    EXPECT_EQ(folder.read(QStringLiteral("s.txt")), QByteArray("secret data"));
}

TEST_F(Unpacking, OverwriteQuestionIsAskedThroughThePrompter)
{
    auto prompts = std::make_shared<RecordingPrompter>();
    program().Prompts = prompts;
    // With this off, a file that already exists is replaced only after a Yes.
    unpacker.OverWriteFiles = false;
    struct Case {
        int answer;
        QStringList asked;
        QByteArray program, skin;
    };
    const QString skin = QStringLiteral("Overwrite Skins/old.ini?"), main = QStringLiteral("Overwrite Velmora5?");
    // The archive lists "Velmora5" first, yet the question about the skin is expected first; that
    // is why Cancel leaves only the skin's question. No and Cancel are not failures: the unpacking
    // still returns 0 and installs fresh.txt.
    const QList<Case> cases = {
        {Prompter::Yes, {skin, main}, "new program", "new skin"},
        {Prompter::No, {skin, main}, "old program", "old skin"},
        // Cancel: nothing further is replaced, and not asked about.
        {Prompter::Cancel, {skin}, "old program", "old skin"},
    };
    for (const Case &c : cases) {
        // A Yes replaces both files and every case installs fresh.txt, so each case starts from
        // the same state again.
        folder.write(QStringLiteral("Velmora5"), "old program");
        folder.write(QStringLiteral("Skins/old.ini"), "old skin");
        QFile::remove(folder.file(QStringLiteral("fresh.txt")));
        prompts->Asked.clear();
        prompts->Answer = c.answer;
        EXPECT_EQ(unzip({{QStringLiteral("Velmora5"), "new program"},
                         {QStringLiteral("Skins/old.ini"), "new skin"},
                         {QStringLiteral("fresh.txt"), "fresh"}}),
                  0)
            << unpacker.GetLastMessage().toStdString();
        EXPECT_EQ(prompts->Asked, c.asked) << c.answer;
        EXPECT_EQ(folder.read(QStringLiteral("Velmora5")), c.program) << c.answer;
        EXPECT_EQ(folder.read(QStringLiteral("Skins/old.ini")), c.skin) << c.answer;
        // A file that is not there yet is not asked about.
        EXPECT_EQ(folder.read(QStringLiteral("fresh.txt")), QByteArray("fresh")) << c.answer;
    }
    program().Prompts.reset();
}

// The overwrite question and what each answer tells the unpacking.
TEST(ArchiveEntries, OverwriteQuestionAnswersWithTheLibrarysCodes)
{
    auto prompts = std::make_shared<ScriptedPrompter>();
    // Kept so that the prompter in place before the test can be restored at its end.
    const std::shared_ptr<Prompter> before = program().Prompts;
    program().Prompts = prompts;
    const std::pair<int, int> answers[] = {{Prompter::Yes, 102}, {Prompter::No, 100}, {Prompter::Cancel, 104}};
    for (const auto &[button, code] : answers) {
        prompts->button = button;
        EXPECT_EQ(AskOverwrite(QStringLiteral("skins/blue.ini")), code) << button;
    }
    // One question for each of the three answers; an ASSERT, because the lines below index into
    // the list.
    ASSERT_EQ(prompts->questions.size(), 3);
    EXPECT_EQ(prompts->questions[0].text, QStringLiteral("Overwrite skins/blue.ini?"));
    EXPECT_EQ(prompts->questions[0].title, QStringLiteral("Tembrix - File Already Exists!"));
    EXPECT_EQ(prompts->questions[0].style, int(Prompter::YesNoCancel) | int(Prompter::Exclamation));
    program().Prompts = before;
}
