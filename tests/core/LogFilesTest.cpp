// Log file names that never collide, logs and settings files kept private,
// and an error log that stays short under floods.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <gtest/gtest.h>

#include "core/ChatLog.h"
#include "core/ErrorLog.h"
#include "core/IniHelpers.h"
#include "core/PrivateFiles.h"
#include "core/Program.h"
#include "core/SettingsRecords.h"
#include "platform/IniFile.h"
#include "support/TempProgramFolder.h"

namespace {

// Checks on real files how log names are formed, which file a chat line goes to, who may read the
// results and how the error log limits its size. The helpers build a fixed target and date, so
// expected paths can be written out in full, and the files are read back after the writer has gone
// out of scope. LogError takes no folder, so the temporary program folder has to exist before the
// first error is logged. The error log also remembers earlier errors between calls, and
// FlushErrorLog writes out what it has counted.
GlobalSettings allLogFiles()
{
    GlobalSettings s;
    s.ConsoleLog = s.ChannelLog = s.QueryLog = s.DCCChatLog = true;
    return s;
}

// A ready connection with a network name, which places the file under logs/Net/Channels. The query
// test changes the kind and adds an address.
ChatLogTarget channel(const QString &name)
{
    ChatLogTarget t;
    t.kind = ChatLogKind::Channel;
    t.connectionReady = true;
    t.network = QStringLiteral("Net");
    t.name = name;
    return t;
}

// A fixed day, so daily files end in "2024-05-01.txt" whenever the test runs.
const QDate logDay(2024, 5, 1);
const QDateTime noon(logDay, QTime(12, 0));

QFileDevice::Permissions mode(const QString &path)
{
    // Only the owner, group and other bits (Qt also reports the user's own).
    constexpr auto bits = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                          QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                          QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    return QFile::permissions(path) & bits;
}

// A file that cannot be opened gives a marker text, so it cannot be mistaken for an empty log.
QString readLog(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QStringLiteral("<missing>");
}

struct LogFilesFolder {
    TempProgramFolder dir;
    // Creates the logs folder up front, so that the error log has a place to write to.
    LogFilesFolder() { QDir(dir.path()).mkpath(QStringLiteral("logs")); }
    QString text() const { return QString::fromUtf8(dir.read(QStringLiteral("logs/errors.txt"))); }
    QStringList lines() const
    {
        // The text ends in CR LF, so split() yields an empty last item: "a\r\nb\r\n" gives "a",
        // "b" and "". Dropping it leaves the number of entries, and an empty log gives 0. A last
        // line without its line end would be dropped too.
        QStringList l = text().split(QStringLiteral("\r\n"));
        l.removeLast();
        return l;
    }
};

} // namespace

TEST(LogNames, EscapedNamesAreOneToOne)
{
    struct Case {
        QString name;
        QString file;
    };
    // An escape is a percent sign and two upper-case hex digits for each UTF-8 byte, so U+0085
    // becomes %C2%85. The percent sign is escaped itself, otherwise "#a%2Fb" and "#a/b" would
    // share a file. In ".." one escaped dot is enough to stop it meaning the parent folder, and an
    // empty name becomes %00 so that the file has a name at all. Ordinary letters outside ASCII
    // stay readable.
    const Case cases[] = {
        {QStringLiteral("#chat"), QStringLiteral("#chat")},
        {QStringLiteral("#a/b"), QStringLiteral("#a%2Fb")},
        {QStringLiteral("#a\\b"), QStringLiteral("#a%5Cb")},
        {QStringLiteral("#a:b"), QStringLiteral("#a%3Ab")},
        {QStringLiteral("#a_b"), QStringLiteral("#a_b")},
        {QStringLiteral("#a%2Fb"), QStringLiteral("#a%252Fb")},
        {QStringLiteral("#a*?\"<>|"), QStringLiteral("#a%2A%3F%22%3C%3E%7C")},
        {QStringLiteral("#a.b c[1]"), QStringLiteral("#a.b c[1]")},
        {QStringLiteral(".."), QStringLiteral("%2E.")},
        {QStringLiteral("#a\tb"), QStringLiteral("#a%09b")},
        {QString::fromUtf8("#a\xc2\x85" "b"), QStringLiteral("#a%C2%85b")},
        {QString::fromUtf8("#\xd1\x87\xd0\xb0\xd1\x82"), QString::fromUtf8("#\xd1\x87\xd0\xb0\xd1\x82")},
        {QString(), QStringLiteral("%00")},
        // Line and paragraph separators break lines as format characters do.
        {QString::fromUtf8("#a\u2028b"), QStringLiteral("#a%E2%80%A8b")},
        {QString::fromUtf8("#a\u2029b"), QStringLiteral("#a%E2%80%A9b")},
    };
    QSet<QString> files;
    for (const Case &c : cases) {
        const QString file = EscapedLogName(c.name);
        EXPECT_EQ(file, c.file) << c.name.toStdString();
        EXPECT_FALSE(file.contains(QLatin1Char('/'))) << file.toStdString();
        files.insert(file);
    }
    // A set drops duplicates, so equal sizes mean that each name has its own file.
    EXPECT_EQ(files.size(), qsizetype(std::size(cases))) << "two names share a file";

    // The names the old mapping ran together now have files of their own.
    const GlobalSettings s = allLogFiles();
    QSet<QString> paths;
    for (const char *name : {"#a/b", "#a\\b", "#a:b", "#a_b", "#a.b", "#a b"})
        paths.insert(ChatLogPath(channel(QString::fromLatin1(name)), s, logDay, QStringLiteral("/pf/")));
    EXPECT_EQ(paths.size(), 6);

    // A cut name never ends inside an escape and still differs from its
    // neighbour.
    const QString longName = QStringLiteral("#") + QString(200, QLatin1Char('/'));
    // Each slash takes three bytes once escaped, so the full name would need 1 + 200 * 3 = 601
    // bytes and has to be cut. The limit counts bytes, not characters.
    const QString cut = EscapedLogName(longName, 64);
    EXPECT_LE(cut.toUtf8().size(), 64);
    EXPECT_TRUE(cut.contains(QLatin1Char('~')));
    EXPECT_TRUE(cut.section(QLatin1Char('~'), 0, 0).endsWith(QStringLiteral("%2F"))) << cut.toStdString();
    // Both names begin alike far beyond the cut, so what follows the "~" must tell 200 slashes
    // from 201.
    EXPECT_NE(cut, EscapedLogName(longName + QLatin1Char('/'), 64));
}

TEST(LogNames, FilesOfTheOldNamesAreStillAppendedTo)
{
    TempProgramFolder folder;
    const GlobalSettings s = allLogFiles();
    // The old naming turned the slash into an underscore, so this is where "#a/b" was logged
    // before.
    const QString old = folder.file(QStringLiteral("logs/Net/Channels/#a_b - 2024-05-01.txt"));
    folder.write(QStringLiteral("logs/Net/Channels/#a_b - 2024-05-01.txt"), "Session Start: earlier\r\nold line\r\n");

    {
        // The inner scope destroys the writer before the files are read, so nothing is left in its
        // buffers.
        ChatLogWriter log;
        log.Write(channel(QStringLiteral("#a/b")), QStringLiteral("goes on in the old file"), s, folder.path(), noon);
        // Its old name would be "#a_c", which does not exist, so the line goes to a file with the
        // escaped name.
        log.Write(channel(QStringLiteral("#a:c")), QStringLiteral("a new name, a new file"), s, folder.path(), noon);
    }
    const QString text = readLog(old);
    EXPECT_TRUE(text.startsWith(QStringLiteral("Session Start: earlier\r\nold line\r\n"))) << text.toStdString();
    EXPECT_TRUE(text.endsWith(QStringLiteral("goes on in the old file\r\n"))) << text.toStdString();
    // Going on in an existing file must not add a second session header.
    EXPECT_EQ(text.count(QStringLiteral("Session Start")), 1);
    EXPECT_TRUE(readLog(folder.file(QStringLiteral("logs/Net/Channels/#a%3Ac - 2024-05-01.txt")))
                    .contains(QStringLiteral("a new name, a new file")));

    // Once a file under the new name exists, it is the one written.
    folder.write(QStringLiteral("logs/Net/Channels/#a%2Fb - 2024-05-01.txt"), "");
    {
        // A new writer has to choose the file again, as the earlier one had already settled on the
        // old name.
        ChatLogWriter log;
        log.Write(channel(QStringLiteral("#a/b")), QStringLiteral("new file now"), s, folder.path(), noon);
    }
    EXPECT_FALSE(readLog(old).contains(QStringLiteral("new file now")));
    EXPECT_TRUE(readLog(folder.file(QStringLiteral("logs/Net/Channels/#a%2Fb - 2024-05-01.txt")))
                    .contains(QStringLiteral("new file now")));
}

TEST(PrivateFiles, LogsAndTheirFoldersAreOwnerOnly)
{
    TempProgramFolder folder;
    QDir(folder.path()).mkpath(QStringLiteral("logs"));
    const GlobalSettings s = allLogFiles();
    // A query's file name includes the user's address, so both are set before the path is worked
    // out.
    ChatLogTarget query = channel(QStringLiteral("Bob"));
    query.kind = ChatLogKind::Query;
    query.address = QStringLiteral("bob@host");
    {
        ChatLogWriter log;
        log.Write(query, QStringLiteral("a private word"), s, folder.path(), noon);
    }
    const QString file = ChatLogPath(query, s, logDay, folder.path());
    ASSERT_TRUE(QFileInfo::exists(file)) << file.toStdString();
    EXPECT_EQ(mode(file), OwnerFileMode);
    // The writer creates several folder levels at once; each one it made must be closed to others,
    // not just the innermost.
    EXPECT_EQ(mode(folder.file(QStringLiteral("logs/Net/Queries"))), OwnerFolderMode);
    EXPECT_EQ(mode(folder.file(QStringLiteral("logs/Net"))), OwnerFolderMode);

    LogError(QStringLiteral("m"), QStringLiteral("p"), 1, QStringLiteral("x"));
    EXPECT_EQ(mode(folder.file(QStringLiteral("logs/errors.txt"))), OwnerFileMode);
}

TEST(PrivateFiles, PasswordFilesAreRewrittenOwnerOnlyWhateverTheirMode)
{
    TempProgramFolder folder;
    const auto open = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                      QFileDevice::ReadOther;
    // Two names in the program folder and a file in Profiles, whose own name is not special.
    // channel.ini is the contrast: it goes through the same steps and must keep its mode.
    const QStringList secret{QStringLiteral("servers.ini"), QStringLiteral("velmora.ini"),
                             QStringLiteral("Profiles/work.ini")};
    const QString plain = QStringLiteral("channel.ini");
    for (const QString &name : secret + QStringList{plain}) {
        folder.write(name, "[S]\nk=old\n");
        ASSERT_TRUE(QFile::setPermissions(folder.file(name), open));
        // The file was just written without going through IniFile, so cached content for its path
        // must be dropped before WriteINI works on it.
        IniFile::clearCache();
        WriteINI(folder.file(name), QStringLiteral("S"), QStringLiteral("k"), QStringLiteral("new"));
        // Tightening the mode must not cost the content: the new value has to be readable
        // afterwards.
        EXPECT_EQ(ReadINI(folder.file(name), QStringLiteral("S"), QStringLiteral("k"), QString()), QStringLiteral("new"));
    }
    for (const QString &name : secret)
        EXPECT_EQ(mode(folder.file(name)), OwnerFileMode) << name.toStdString();
    EXPECT_EQ(mode(folder.file(plain)), open) << "a file without secrets keeps its mode";

    // Written again with what it already holds, it is still made private.
    ASSERT_TRUE(QFile::setPermissions(folder.file(QStringLiteral("servers.ini")), open));
    // The value is the same as before, so a writer that skips unchanged content would still have
    // to correct the mode.
    WriteINI(folder.file(QStringLiteral("servers.ini")), QStringLiteral("S"), QStringLiteral("k"), QStringLiteral("new"));
    EXPECT_EQ(mode(folder.file(QStringLiteral("servers.ini"))), OwnerFileMode);
}

TEST(ErrorLogBounds, RepeatsWithinAMinuteAreCounted)
{
    LogFilesFolder log;
    // Module, procedure and number are the same in all calls, so the text alone tells one error
    // from another.
    const auto error = [](const char *text) { LogError(QStringLiteral("m"), QStringLiteral("p"), 9, QString::fromLatin1(text)); };
    // The two errors alternate, so repeats must be recognised even when another error lies between
    // them. Of five calls each, the first is written and four are counted.
    for (int i = 0; i < 5; ++i) {
        error("same");
        error("other");
    }
    error("third");
    QStringList lines = log.lines();
    ASSERT_EQ(lines.size(), 3) << log.text().toStdString();
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral(": same")));
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral(": other")));
    EXPECT_TRUE(lines[2].endsWith(QStringLiteral(": third")));
    // The counts are written when the minute is over, or at shut-down.
    FlushErrorLog();
    lines = log.lines();
    // Three lines from before plus one count each for "same" and "other". "third" occurred once
    // and gets none.
    ASSERT_EQ(lines.size(), 5) << log.text().toStdString();
    EXPECT_TRUE(lines[3].endsWith(QStringLiteral("Error Number:9 : same (repeated 4 times)"))) << lines[3].toStdString();
    EXPECT_TRUE(lines[4].endsWith(QStringLiteral("Error Number:9 : other (repeated 4 times)"))) << lines[4].toStdString();
    // After the count the same error is written again.
    error("same");
    // The flush also forgets the error, so this call writes a sixth line instead of starting a new
    // count.
    EXPECT_EQ(log.lines().size(), 6);
    FlushErrorLog();
    EXPECT_EQ(log.lines().size(), 6) << "nothing repeated, nothing to count";
}

TEST(ErrorLogBounds, AFullLogMovesToOneOldCopy)
{
    LogFilesFolder log;
    // Distinct lines of about 1,000 bytes: a little over two megabytes.
    const QString pad(950, QLatin1Char('x'));
    // The running number makes each entry different; equal ones would be counted as repeats and
    // the file would not grow.
    for (int i = 0; i < 2200; ++i)
        LogError(QStringLiteral("m"), QStringLiteral("p"), i, pad);
    const QString current = log.dir.file(QStringLiteral("logs/errors.txt"));
    const QString old = current + QStringLiteral(".1");
    ASSERT_TRUE(QFileInfo::exists(old));
    EXPECT_LE(QFileInfo(current).size(), ErrorLogMaxBytes);
    EXPECT_LE(QFileInfo(old).size(), ErrorLogMaxBytes);
    // Lines are about 1,000 bytes, so the old copy must have come within about two lines of the
    // cap before it was moved.
    EXPECT_GT(QFileInfo(old).size(), ErrorLogMaxBytes - 2000) << "moved only when full";
    EXPECT_FALSE(QFileInfo::exists(current + QStringLiteral(".2")));
    // The newest line is in the current file, whole.
    EXPECT_TRUE(log.text().endsWith(QStringLiteral("Error Number:2199 : ") + pad + QStringLiteral("\r\n")));
    // The moved copy must stay as private as the log it came from.
    EXPECT_EQ(mode(old), OwnerFileMode);
}
