// One look at a file for many lookups, and writes that change nothing touch
// nothing.
#include <QFileInfo>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/IniFile.h"
#include "support/TempProgramFolder.h"

namespace {

// Gives 0 when the path cannot be looked at, so a caller must rule out 0 before comparing: two
// failures would look like the same file.
ino_t inodeOf(const QString &path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

} // namespace

TEST(IniFileSnapshot, LooksAtTheFileAsItWas)
{
    TempProgramFolder folder;
    const QString path = folder.file("s.ini");
    folder.write("s.ini", "[A]\nKey=\"one\"\nother=2\n[b]\nx=y\n");
    const IniFile::Snapshot snap = IniFile::snapshot(path);
    // The snapshot was taken before this write, so the checks on snap below must still give the
    // old text.
    ASSERT_TRUE(IniFile::write(path, "A", "key", QStringLiteral("changed")));
    // The quotes around the value in the file are not part of it, and both names match in any
    // case.
    EXPECT_EQ(snap.value("a", "KEY"), QStringLiteral("one"));
    EXPECT_EQ(snap.read("A", "missing", "def"), "def");
    EXPECT_FALSE(snap.value("none", "x").has_value());
    EXPECT_EQ(snap.sectionLines("B"), QStringList{"x=y"});
    EXPECT_TRUE(snap.hasSection("b"));
    // Names are listed as the file spells them, although look-ups ignore case.
    EXPECT_EQ(snap.sectionNames(), QStringList({"A", "b"}));
    // A new snapshot sees the write.
    EXPECT_EQ(IniFile::snapshot(path).value("A", "key"), QStringLiteral("changed"));
    EXPECT_FALSE(IniFile::snapshot(folder.file("missing.ini")).hasSection("A"));
    EXPECT_FALSE(IniFile::Snapshot().value("A", "key").has_value());
}

TEST(IniFileSnapshot, WritesThatChangeNothingLeaveTheFileAlone)
{
    TempProgramFolder folder;
    const QString path = folder.file("w.ini");
    ASSERT_TRUE(IniFile::write(path, "S", "k", QStringLiteral("v")));
    ASSERT_TRUE(IniFile::writeSection(path, "T", QStringList{"a=1", "b=2"}));
    const ino_t before = inodeOf(path);
    ASSERT_NE(before, 0u);
    EXPECT_TRUE(IniFile::write(path, "S", "k", QStringLiteral("v")));
    // nullopt asks for the key to be removed; with no such key that is a success that writes
    // nothing.
    EXPECT_TRUE(IniFile::write(path, "S", "gone", std::nullopt));
    EXPECT_TRUE(IniFile::writeSection(path, "T", QStringList{"a=1", "b=2"}));
    EXPECT_EQ(inodeOf(path), before);
    // A real change is written (through a new file).
    EXPECT_TRUE(IniFile::write(path, "S", "k", QStringLiteral("w")));
    // The old file still exists while its replacement is made, so the two inode numbers differ.
    // After a further save the freed number could come back, so compare across one save only.
    EXPECT_NE(inodeOf(path), before);
    EXPECT_EQ(IniFile::value(path, "S", "k"), QStringLiteral("w"));
    // The file changed behind the cache's back is written again.
    IniFile::clearCache();
    // The last value saved was "w". A write that compared with that instead of the file would see
    // no change and leave "old" in place.
    folder.write("w.ini", "[S]\nk=old\n");
    EXPECT_TRUE(IniFile::write(path, "S", "k", QStringLiteral("w")));
    EXPECT_EQ(IniFile::value(path, "S", "k"), QStringLiteral("w"));
}
