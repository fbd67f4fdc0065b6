// Settings changes whose write fails are not lost: they wait, reads see them,
// and they go into the file with the next write or when the program asks (at
// exit), on top of whatever the file holds by then. (The full disk itself is
// made in tests/integration; here the file's folder is missing.)
#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>

#include "platform/IniFile.h"
#include "support/TempProgramFolder.h"

namespace {

struct SaveReports {
    QStringList lines;
    std::function<void(const QString &, const QString &)> previous;
    SaveReports()
    {
        previous = IniFile::setSaveReporter([this](const QString &path, const QString &why) {
            lines << path + QStringLiteral(": ") + why;
        });
    }
    ~SaveReports() { IniFile::setSaveReporter(previous); }
};

} // namespace

TEST(IniFilePending, ChangesThatCannotBeWrittenWaitAndGoWithTheNextWrite)
{
    TempProgramFolder dir;
    const QString path = dir.file(QStringLiteral("gone/velmora.ini"));
    SaveReports reports;

    EXPECT_FALSE(IniFile::write(path, "Main Settings", "Emoticons", QStringLiteral("0")));
    EXPECT_FALSE(IniFile::write(path, "Flood Protection", "FloodEnable", QStringLiteral("0")));
    EXPECT_FALSE(IniFile::writeSection(path, "List", QStringList{"n1=a", "n2=b"}));
    EXPECT_FALSE(IniFile::replaceSectionAtEnd(path, "Highlite", QStringList{"n1=x"}));
    EXPECT_FALSE(IniFile::write(path, "Main Settings", "Gone", std::nullopt));
    // Each failed write is said, with the path and the system's reason.
    ASSERT_EQ(reports.lines.size(), 5);
    EXPECT_TRUE(reports.lines.first().startsWith(path + QStringLiteral(": ")));
    EXPECT_TRUE(reports.lines.first().contains(QLatin1String("No such file or directory")))
        << reports.lines.first().toStdString();
    EXPECT_TRUE(IniFile::hasPending(path));
    EXPECT_TRUE(IniFile::hasPending());
    // Reads see what waits.
    EXPECT_EQ(IniFile::value(path, "main settings", "emoticons"), QStringLiteral("0"));
    EXPECT_EQ(IniFile::sectionLines(path, "List"), (QStringList{"n1=a", "n2=b"}));
    EXPECT_EQ(IniFile::snapshot(path).value("Flood Protection", "FloodEnable"), QStringLiteral("0"));
    EXPECT_FALSE(QFileInfo::exists(path));

    // Room again: the next write takes everything along.
    ASSERT_TRUE(QDir().mkpath(dir.file(QStringLiteral("gone"))));
    EXPECT_TRUE(IniFile::write(path, "View Settings", "ExtraFonts", QStringLiteral("1")));
    EXPECT_FALSE(IniFile::hasPending(path));
    EXPECT_EQ(reports.lines.size(), 5);
    IniFile::clearCache();
    EXPECT_EQ(IniFile::value(path, "Main Settings", "Emoticons"), QStringLiteral("0"));
    EXPECT_EQ(IniFile::value(path, "Flood Protection", "FloodEnable"), QStringLiteral("0"));
    EXPECT_EQ(IniFile::value(path, "View Settings", "ExtraFonts"), QStringLiteral("1"));
    EXPECT_EQ(IniFile::sectionLines(path, "List"), (QStringList{"n1=a", "n2=b"}));
    EXPECT_EQ(IniFile::sectionLines(path, "Highlite"), QStringList{"n1=x"});
    // A write that changes nothing now touches nothing and says nothing.
    EXPECT_TRUE(IniFile::write(path, "View Settings", "ExtraFonts", QStringLiteral("1")));
    EXPECT_EQ(reports.lines.size(), 5);
}

// What waits goes on top of the file as it stands when it is written: a
// change someone made to the file meanwhile stays, and so does every change
// made before the write failed. savePending() is the exit's write; it says
// whether everything is written.
TEST(IniFilePending, WaitingChangesGoOnTopOfTheFileAsItStandsThen)
{
    TempProgramFolder dir;
    ASSERT_TRUE(QDir().mkpath(dir.file(QStringLiteral("sub"))));
    const QString path = dir.file(QStringLiteral("sub/x.ini"));
    dir.write(QStringLiteral("sub/x.ini"), "[A]\nk=1\n");
    EXPECT_EQ(IniFile::value(path, "A", "k"), QStringLiteral("1"));
    SaveReports reports;

    ASSERT_TRUE(QDir().rename(dir.file(QStringLiteral("sub")), dir.file(QStringLiteral("away"))));
    EXPECT_FALSE(IniFile::write(path, "A", "k2", QStringLiteral("2")));
    EXPECT_FALSE(IniFile::write(path, "B", "m", QStringLiteral("3")));
    EXPECT_FALSE(IniFile::savePending());
    EXPECT_TRUE(IniFile::hasPending(path));

    ASSERT_TRUE(QDir().rename(dir.file(QStringLiteral("away")), dir.file(QStringLiteral("sub"))));
    dir.write(QStringLiteral("sub/x.ini"), "[A]\nk=1\nhand=yes\n");
    EXPECT_EQ(IniFile::value(path, "A", "hand"), QStringLiteral("yes"));
    EXPECT_EQ(IniFile::value(path, "A", "k2"), QStringLiteral("2"));
    EXPECT_TRUE(IniFile::savePending());
    EXPECT_FALSE(IniFile::hasPending());
    EXPECT_EQ(dir.read(QStringLiteral("sub/x.ini")), QByteArray("[A]\nk=1\nhand=yes\nk2=2\n\n[B]\nm=3\n"));
    EXPECT_TRUE(IniFile::savePending());
}
