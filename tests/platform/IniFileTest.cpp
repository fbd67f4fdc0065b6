/*
 * Checks how IniFile reads and edits settings files: matching of names, mixed encodings, line
 * breaks in the input, and changes made by someone else. Each test works in a folder of its own,
 * puts raw bytes there or lets IniFile create the file, and then compares parsed values or the
 * exact bytes on disk. Within a test the calls build on the file the earlier ones left, so their
 * order matters. The cache is never cleared here, so noticing a changed file is left to IniFile
 * itself.
 */
#include <QFile>
#include <fcntl.h>
#include <sys/stat.h>
#include <gtest/gtest.h>

#include "platform/IniFile.h"
#include "support/TempProgramFolder.h"

TEST(IniFile, CaseInsensitiveNamesAndFirstMatch)
{
    TempProgramFolder dir;
    // Both the key and the section appear twice, in different case. The first of each wins:
    // Nickname gives Bob, without the quotes and the blanks around them, and Other gives the
    // default because it stands only in the second section.
    dir.write(QStringLiteral("a.ini"), "[TextHighlite]\nNickName = \"Bob\" \nnickname=second\n[texthighlite]\nOther=x\n");
    const QString p = dir.file(QStringLiteral("a.ini"));
    EXPECT_EQ(IniFile::read(p, QStringLiteral("TEXTHIGHLITE"), QStringLiteral("Nickname"), QStringLiteral("d")), QStringLiteral("Bob"));
    EXPECT_EQ(IniFile::read(p, QStringLiteral("texthighlite"), QStringLiteral("Other"), QStringLiteral("d")), QStringLiteral("d"));
    EXPECT_FALSE(IniFile::value(p, QStringLiteral("nope"), QStringLiteral("x")).has_value());
}

TEST(IniFile, EncodingsLineEndsAndComments)
{
    TempProgramFolder dir;
    // A UTF-8 BOM, CR LF line ends, a Windows-1252 line beside a UTF-8 one.
    dir.write(QStringLiteral("e.ini"), "\xEF\xBB\xBF[S]\r\n; keep me\r\nold=Ren\xE9" "e \x80\r\nnew=Ren\xC3\xA9" "e\r\n");
    const QString p = dir.file(QStringLiteral("e.ini"));
    // Byte 0x80 is the euro sign in Windows-1252 but a control character in Latin-1, so this tells
    // the two apart.
    EXPECT_EQ(IniFile::read(p, QStringLiteral("s"), QStringLiteral("OLD"), QString()), QStringLiteral("Renée €"));
    EXPECT_EQ(IniFile::read(p, QStringLiteral("s"), QStringLiteral("new"), QString()), QStringLiteral("Renée"));
    // A comment line is no key, even when asked for by its exact text.
    EXPECT_FALSE(IniFile::value(p, QStringLiteral("S"), QStringLiteral("; keep me")).has_value());

    ASSERT_TRUE(IniFile::write(p, QStringLiteral("S"), QStringLiteral("added"), QStringLiteral("ü")));
    // Written back with the file's own BOM and line ends, comment kept; the
    // Windows-1252 line keeps its bytes, new text is UTF-8.
    EXPECT_EQ(dir.read(QStringLiteral("e.ini")),
              QByteArray("\xEF\xBB\xBF[S]\r\n; keep me\r\nold=Ren\xE9" "e \x80\r\nnew=Ren\xC3\xA9" "e\r\nadded=\xC3\xBC\r\n"));
    // A changed Windows-1252 line is written as UTF-8.
    ASSERT_TRUE(IniFile::write(p, QStringLiteral("S"), QStringLiteral("old"), QStringLiteral("Ren\u00e9")));
    EXPECT_EQ(dir.read(QStringLiteral("e.ini")),
              QByteArray("\xEF\xBB\xBF[S]\r\n; keep me\r\nold=Ren\xC3\xA9\r\nnew=Ren\xC3\xA9" "e\r\nadded=\xC3\xBC\r\n"));
}

TEST(IniFile, LineBreaksInNamesOrValuesCannotAddKeysOrSections)
{
    TempProgramFolder dir;
    const QString p = dir.file(QStringLiteral("i.ini"));
    // Each line break in a value becomes a blank, so the text stays on the line of k and "[Evil]"
    // never starts a line.
    ASSERT_TRUE(IniFile::write(p, QStringLiteral("S"), QStringLiteral("k"), QStringLiteral("x\n[Evil]\nrun=1")));
    ASSERT_TRUE(IniFile::write(p, QStringLiteral("S\r\n[Other]"), QStringLiteral("a\nb"), QStringLiteral("v")));
    // This is one list entry with a break inside, not two: it must stay one line, which leaves n1
    // as the only key.
    ASSERT_TRUE(IniFile::writeSection(p, QStringLiteral("L"), QStringList{QStringLiteral("n1=a\nn2=b")}));
    EXPECT_FALSE(IniFile::hasSection(p, QStringLiteral("Evil")));
    EXPECT_FALSE(IniFile::hasSection(p, QStringLiteral("Other")));
    EXPECT_EQ(IniFile::read(p, QStringLiteral("S"), QStringLiteral("k"), QString()), QStringLiteral("x [Evil] run=1"));
    EXPECT_EQ(IniFile::keyNames(p, QStringLiteral("L")), QStringList{QStringLiteral("n1")});
    // The three are S, the section whose name held the CR LF, and L.
    EXPECT_EQ(IniFile::sectionNames(p).size(), 3);
}

TEST(IniFile, ChangesByAnotherProgramAreSeen)
{
    TempProgramFolder dir;
    const QString p = dir.file(QStringLiteral("c.ini"));
    dir.write(QStringLiteral("c.ini"), "[S]\nk=1\n");
    // This first read gives the cache a value that the rewrite below makes stale.
    EXPECT_EQ(IniFile::read(p, QStringLiteral("S"), QStringLiteral("k"), QString()), QStringLiteral("1"));

    // Rewritten in place to the same size within the same file-time tick:
    // size, inode and time all look as before.
    struct stat before {};
    ASSERT_EQ(::stat(QFile::encodeName(p).constData(), &before), 0);
    {
        QFile f(p);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("[S]\nk=2\n");
    }
    // The times are put back only after the block has closed the file: closing flushes the
    // buffered text, and that would set a new modification time.
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(p).constData(), times, 0), 0);
    EXPECT_EQ(IniFile::read(p, QStringLiteral("S"), QStringLiteral("k"), QString()), QStringLiteral("2"));

    // The same right after this program's own write of the file.
    ASSERT_TRUE(IniFile::write(p, QStringLiteral("S"), QStringLiteral("k"), QStringLiteral("3")));
    struct stat written {};
    ASSERT_EQ(::stat(QFile::encodeName(p).constData(), &written), 0);
    {
        QFile f(p);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        const QByteArray bytes = f.readAll();
        ASSERT_EQ(bytes, QByteArray("[S]\nk=3\n"));
        // readAll left the position at the end; without going back, the text would be appended and
        // the file would grow from 8 to 16 bytes.
        f.seek(0);
        f.write("[S]\nk=4\n");
    }
    const struct timespec again[2] = {written.st_atim, written.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(p).constData(), again, 0), 0);
    EXPECT_EQ(IniFile::read(p, QStringLiteral("S"), QStringLiteral("k"), QString()), QStringLiteral("4"));
    // A write must look at the file again too: built on the remembered k=3, it would wipe out the
    // other program's k=4.
    ASSERT_TRUE(IniFile::write(p, QStringLiteral("S"), QStringLiteral("other"), QStringLiteral("x")));
    EXPECT_EQ(dir.read(QStringLiteral("c.ini")), QByteArray("[S]\nk=4\nother=x\n"));

    // Once the file is gone the default counts, not the last value read.
    QFile::remove(p);
    EXPECT_EQ(IniFile::read(p, QStringLiteral("S"), QStringLiteral("k"), QStringLiteral("gone")), QStringLiteral("gone"));
}
