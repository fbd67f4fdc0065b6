// The program's loader tables, read by the dynamic linker before main(),
// leave the program's memory when given back, and read back unchanged from
// the program file.
#include <QByteArray>
#include <cstdlib>
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/LoadTables.h"

namespace {
// The pages of the range this process has in memory (the present bit of
// /proc/self/pagemap, readable without privileges).
int pagesInMemory(const MappedRange &range)
{
    const int fd = ::open("/proc/self/pagemap", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    const auto page = std::uintptr_t(::sysconf(_SC_PAGESIZE));
    int present = 0;
    for (std::uintptr_t at = range.start; at < range.start + range.size; at += page) {
        quint64 entry = 0;
        if (::pread(fd, &entry, sizeof entry, off_t(at / page * sizeof entry)) != sizeof entry) {
            present = -1;
            break;
        }
        present += int(entry >> 63);
    }
    ::close(fd);
    return present;
}
} // namespace

TEST(LoadTables, RelocationTablesLeaveMemoryAndReadBackFromTheFile)
{
    const MappedRange released = ReleaseLoaderTables();
    // This test program is position independent: it has relocations.
    ASSERT_GT(released.size, 0u);
    EXPECT_EQ(pagesInMemory(released), 0);

    const QByteArray first(reinterpret_cast<const char *>(released.start), qsizetype(released.size));
    EXPECT_EQ(pagesInMemory(released), int(released.size / std::size_t(::sysconf(_SC_PAGESIZE))));
    // Memory not backed by the file would read back as zeros.
    EXPECT_NE(first.count('\0'), first.size());

    const MappedRange again = ReleaseLoaderTables();
    EXPECT_EQ(again.start, released.start);
    EXPECT_EQ(again.size, released.size);
    EXPECT_EQ(pagesInMemory(again), 0);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(again.start), qsizetype(again.size)), first);

    // A look-up after the release (a module loaded later searches the
    // program first) still finds what the program itself calls.
    ReleaseLoaderTables();
    EXPECT_EQ(::dlsym(RTLD_DEFAULT, "malloc"), reinterpret_cast<void *>(&std::malloc));
}
