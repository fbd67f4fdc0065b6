// The embedded version block and its reader.
#include <QCoreApplication>
#include <gtest/gtest.h>

#include "core/Version.h"
#include "support/TempProgramFolder.h"

// This test program carries a block of its own, as each program does.
VELMORA_EMBED_VERSION_INFO("Velmora test program", "9.8.7");

namespace {
// Built at run time so this file's literals hold no second marker.
QByteArray block(const QByteArray &entries)
{
    // Entries bring their own closing \x01, so the one added here leaves two in a row at the end:
    // "FileVersion=5.0.0\x01" ends in 5.0.0\x01\x01.
    return QByteArray("VELMORA-") + QByteArray("VERSIONINFO\x01") + entries + '\x01';
}
} // namespace

TEST(Version, ParsesTheBlockOrReportsWhatIsMissing)
{
    struct Case {
        const char *name;
        QByteArray bytes;
        QString description, version;
    };
    // The explicit length keeps the bytes from the \x00 on. "\x7f" stands apart because E is a hex
    // digit and would be read into the escape.
    const QByteArray junk("\x7f" "ELF\x00\x01\x02", 7);
    // A block without a description reads as "?", while bytes without a block leave both fields
    // empty, even if they hold a FileVersion= text. "\x01" is split from "FileVersion" since \x01F
    // would become the single byte \x1F.
    const Case cases[] = {
        {"full", junk + block("FileDescription=Velmora Updater\x01" "FileVersion=1.8.0\x01") + junk,
         QStringLiteral("Velmora Updater"), QStringLiteral("1.8.0")},
        {"no description", junk + block("FileVersion=5.0.0\x01"), QStringLiteral("?"), QStringLiteral("5.0.0")},
        {"no block", junk + QByteArray("FileVersion=5.0.0"), QString(), QString()},
        {"stray marker before the real one",
         QByteArray("VELMORA-") + QByteArray("VERSIONINFO\x01\x00\x05garbage", 21) + junk +
             block("FileDescription=Real\x01" "FileVersion=2.0\x01"),
         QStringLiteral("Real"), QStringLiteral("2.0")},
        {"empty", QByteArray(), QString(), QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const FileVersionInfo info = ParseVersionInfo(c.bytes);
        EXPECT_EQ(info.FileDescription, c.description);
        EXPECT_EQ(info.FileVersion, c.version);
    }
}

TEST(Version, ReadsTheBlockEmbeddedInAProgramFile)
{
    // The expected texts must match the VELMORA_EMBED_VERSION_INFO line above.
    const FileVersionInfo self = ReadVersionInfo(QCoreApplication::applicationFilePath());
    EXPECT_EQ(self.FileDescription, QStringLiteral("Velmora test program"));
    EXPECT_EQ(self.FileVersion, QStringLiteral("9.8.7"));

    TempProgramFolder dir;
    // 70000 zero bytes put the block past the first 64 KiB (65536), so reading only that much
    // would miss it.
    dir.write(QStringLiteral("Updater"), QByteArray(70000, '\0') + block("FileVersion=1.07\x01"));
    const FileVersionInfo updater = ReadVersionInfo(dir.file(QStringLiteral("Updater")));
    EXPECT_EQ(updater.FileVersion, QStringLiteral("1.07"));
    EXPECT_EQ(updater.FileDescription, QStringLiteral("?"));

    // No file of this name was written: the result is empty, not "?".
    const FileVersionInfo missing = ReadVersionInfo(dir.file(QStringLiteral("none")));
    EXPECT_TRUE(missing.FileDescription.isEmpty());
    EXPECT_TRUE(missing.FileVersion.isEmpty());
}
