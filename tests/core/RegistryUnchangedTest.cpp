// A start that finds the link handler declared already writes nothing.
#include <QFileInfo>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "core/RegistryHelpers.h"
#include "platform/IniFile.h"
#include "platform/Registry.h"

namespace {

// Registers the link handler twice and compares inode numbers, which show a file replaced by a new
// one even when its text is the same.
ino_t inodeOf(const QString &path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

} // namespace

TEST(RegistryUnchanged, RegisteringTheLinkHandlerAgainWritesNothing)
{
    RegisterIrcProtocol();
    const QString store = Registry::storePath();
    const QString entry = IrcHandlerDesktopEntryPath();
    ASSERT_TRUE(QFileInfo::exists(store));
    ASSERT_TRUE(QFileInfo::exists(entry));
    const ino_t storeBefore = inodeOf(store);
    const ino_t entryBefore = inodeOf(entry);
    // Without the cached content, the second call has to work from the file, as a new start would.
    IniFile::clearCache();
    RegisterIrcProtocol();
    EXPECT_EQ(inodeOf(store), storeBefore);
    EXPECT_EQ(inodeOf(entry), entryBefore);
}
