// Settings files keep their own encoding: UTF-16 with a byte order mark is
// read and written back as such, a file that is no text is left alone, and a
// write that changes nothing does not touch the file.
#include <QFile>
#include <QStringEncoder>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/IniFile.h"
#include "support/TempProgramFolder.h"

namespace {
struct EncodingReports {
    QStringList lines;
    std::function<void(const QString &)> previous;
    EncodingReports()
    {
        previous = IniFile::setProblemReporter([this](const QString &l) { lines << l; });
    }
    ~EncodingReports() { IniFile::setProblemReporter(previous); }
};

struct stat fileStat(const QString &path)
{
    struct stat st {};
    ::stat(QFile::encodeName(path).constData(), &st);
    return st;
}
} // namespace

TEST(IniFileEncoding, Utf16WithItsMarkIsReadAndWrittenBackAsUtf16)
{
    for (const auto order : {QStringConverter::Utf16LE, QStringConverter::Utf16BE}) {
        SCOPED_TRACE(order == QStringConverter::Utf16LE ? "LE" : "BE");
        TempProgramFolder dir;
        QStringEncoder encode(order, QStringConverter::Flag::WriteBom);
        const QByteArray original = encode.encode(u"[Main Settings]\r\nNick=Zo\u00eb\u263a\r\n");
        dir.write(QStringLiteral("u.ini"), original);
        const QString p = dir.file(QStringLiteral("u.ini"));
        IniFile::clearCache();
        EXPECT_EQ(IniFile::read(p, QStringLiteral("main settings"), QStringLiteral("nick"), QString()),
                  QStringLiteral("Zo\u00eb\u263a"));
        ASSERT_TRUE(IniFile::write(p, QStringLiteral("Main Settings"), QStringLiteral("Added"), QStringLiteral("\u00fc")));
        QStringEncoder again(order, QStringConverter::Flag::WriteBom);
        EXPECT_EQ(dir.read(QStringLiteral("u.ini")),
                  QByteArray(again.encode(u"[Main Settings]\r\nNick=Zo\u00eb\u263a\r\nAdded=\u00fc\r\n")));
        IniFile::clearCache();
        EXPECT_EQ(IniFile::read(p, QStringLiteral("Main Settings"), QStringLiteral("Added"), QString()),
                  QStringLiteral("\u00fc"));
    }
}

TEST(IniFileEncoding, NoTextIsReportedAndLeftUntouched)
{
    TempProgramFolder dir;
    QByteArray binary;
    for (int i = 0; i < 4096; ++i)
        binary += char((i * 7919) % 256);
    const struct {
        const char *name;
        QByteArray bytes;
        const char *why;
    } cases[] = {
        {"binary", "[S]\nk=v\n" + binary, "NUL"},
        {"nul in utf-8", QByteArray("[S]\nk=v\0w\n", 10), "NUL"},
        {"odd utf-16", QByteArray("\xFF\xFE[\0S\0]\0\n", 9), "UTF-16"},
        {"nul in utf-16", QByteArray("\xFF\xFE[\0S\0]\0\n\0\0\0", 12), "NUL"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        dir.write(QStringLiteral("b.ini"), c.bytes);
        const QString p = dir.file(QStringLiteral("b.ini"));
        IniFile::clearCache();
        EncodingReports reports;
        EXPECT_EQ(IniFile::read(p, QStringLiteral("S"), QStringLiteral("k"), QStringLiteral("d")), QStringLiteral("d"));
        EXPECT_FALSE(IniFile::write(p, QStringLiteral("S"), QStringLiteral("k"), QStringLiteral("x")));
        EXPECT_FALSE(IniFile::writeSection(p, QStringLiteral("S"), QStringList{QStringLiteral("a=1")}));
        EXPECT_FALSE(IniFile::replaceSectionAtEnd(p, QStringLiteral("T"), QStringList{QStringLiteral("a=1")}));
        EXPECT_EQ(dir.read(QStringLiteral("b.ini")), c.bytes);
        ASSERT_EQ(reports.lines.size(), 1);
        EXPECT_TRUE(reports.lines.first().contains(p));
        EXPECT_TRUE(reports.lines.first().contains(QLatin1String(c.why))) << reports.lines.first().toStdString();
    }
}

TEST(IniFileEncoding, WritesThatChangeNothingLeaveTheFileAlone)
{
    TempProgramFolder dir;
    // Windows-1252, mixed line ends and no final line end: any rewrite would
    // show in the bytes.
    const QByteArray original("[S]\r\nname=Ren\xE9" "e\nlist=a\r\n[L]\nn1=x\nn2=y");
    dir.write(QStringLiteral("same.ini"), original);
    const QString p = dir.file(QStringLiteral("same.ini"));
    IniFile::clearCache();
    const struct stat before = fileStat(p);
    EXPECT_TRUE(IniFile::write(p, QStringLiteral("s"), QStringLiteral("NAME"), QStringLiteral("Ren\u00e9e")));
    EXPECT_TRUE(IniFile::write(p, QStringLiteral("S"), QStringLiteral("list"), QStringLiteral("a")));
    EXPECT_TRUE(IniFile::write(p, QStringLiteral("S"), QStringLiteral("gone"), std::nullopt));
    EXPECT_TRUE(IniFile::writeSection(p, QStringLiteral("L"), QStringList{QStringLiteral("n1=x"), QStringLiteral("n2=y")}));
    EXPECT_EQ(dir.read(QStringLiteral("same.ini")), original);
    const struct stat after = fileStat(p);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    // A real change is written.
    EXPECT_TRUE(IniFile::write(p, QStringLiteral("S"), QStringLiteral("list"), QStringLiteral("b")));
    EXPECT_TRUE(dir.read(QStringLiteral("same.ini")).contains("list=b"));
    EXPECT_TRUE(dir.read(QStringLiteral("same.ini")).contains("name=Ren\xE9" "e"));
}

TEST(IniFileEncoding, AUtf8LineIsNeverWrittenBackAsWindows1252)
{
    // The same text once in UTF-8 and once in Windows-1252: after a change
    // elsewhere the UTF-8 line still holds its UTF-8 bytes.
    TempProgramFolder dir;
    dir.write(QStringLiteral("twice.ini"), "[A]\nname=Ren\xC3\xA9" "e\n[B]\nname=Ren\xE9" "e\n");
    const QString p = dir.file(QStringLiteral("twice.ini"));
    IniFile::clearCache();
    ASSERT_TRUE(IniFile::write(p, QStringLiteral("A"), QStringLiteral("k"), QStringLiteral("v")));
    EXPECT_EQ(dir.read(QStringLiteral("twice.ini")),
              QByteArray("[A]\nname=Ren\xC3\xA9" "e\nk=v\n[B]\nname=Ren\xC3\xA9" "e\n"));
}

// Lines end at LF, CR or CR LF, whether the text is valid UTF-8 as a whole
// (decoded in one go) or holds a Windows-1252 byte (decoded line by line).
TEST(IniFileEncoding, LinesEndAtEveryKindOfLineEnd)
{
    const struct {
        QByteArray bytes;
        QStringList lines;
    } cases[] = {
        {"", {}},
        {"a", {QStringLiteral("a")}},
        {"a\n", {QStringLiteral("a")}},
        {"a\r\nb\rc\nd", {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d")}},
        {"\r\r\n\n", {QString(), QString(), QString()}},
        {"a\n\r", {QStringLiteral("a"), QString()}},
        {"x\xe9\rcaf\xc3\xa9\r\n\r\nz", {QStringLiteral("x\u00e9"), QStringLiteral("caf\u00e9"), QString(), QStringLiteral("z")}},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(IniFile::decodeLines(c.bytes), c.lines) << c.bytes.toHex().constData();
        // The same text valid as UTF-8 splits the same way.
        QByteArray utf8;
        for (const QString &line : c.lines)
            utf8 += line.toUtf8() + "\r\n";
        EXPECT_EQ(IniFile::decodeLines(utf8), c.lines) << c.bytes.toHex().constData();
    }
}
