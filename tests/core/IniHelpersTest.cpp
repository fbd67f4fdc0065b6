// Settings-file helpers: the cases every subsystem's settings depend on.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <gtest/gtest.h>
#include <csignal>
#include <sys/resource.h>

#include "core/IniHelpers.h"
#include "platform/IniFile.h"
#include "support/TempProgramFolder.h"

namespace {
// Covers the forms a reader must cope with: quotes followed by a blank, a key with nothing after
// it, and blanks around the equals sign and the value.
const QString kSample = QStringLiteral("[TextHighlite]\n"
                                       "NickName = \"Bob\" \n"
                                       "Empty=\n"
                                       "Spaced =  two words  \n"
                                       "[Other]\n"
                                       "a=1\n"
                                       "b=2\n");

// Gives empty text when the file cannot be opened, so a missing file and an empty one look alike
// to the tests.
QString fileText(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}
} // namespace

TEST(IniHelpers, ReadsKeysWithDefaults)
{
    TempProgramFolder dir;
    dir.write(QStringLiteral("a.ini"), kSample.toUtf8());
    const QString p = dir.file(QStringLiteral("a.ini"));
    struct Case {
        QString path, section, key, def, expected;
    };
    const QString missingFile = dir.file(QStringLiteral("none.ini"));
    // Section and key names match whatever their capitals. The value loses its outer blanks and
    // one pair of quotes, so "Bob" comes back bare. A missing key, section or file gives the
    // default.
    const Case cases[] = {
        {p, QStringLiteral("TEXTHIGHLITE"), QStringLiteral("nickname"), QStringLiteral("d"), QStringLiteral("Bob")},
        {p, QStringLiteral("TextHighLite"), QStringLiteral("NICKNAME"), QStringLiteral("d"), QStringLiteral("Bob")},
        {p, QStringLiteral("texthighlite"), QStringLiteral("Empty"), QStringLiteral("def"), QString()},
        {p, QStringLiteral("TextHighlite"), QStringLiteral("Spaced"), QString(), QStringLiteral("two words")},
        {p, QStringLiteral("TextHighlite"), QStringLiteral("Missing"), QStringLiteral("def"), QStringLiteral("def")},
        {p, QStringLiteral("NoSection"), QStringLiteral("a"), QStringLiteral("def"), QStringLiteral("def")},
        {missingFile, QStringLiteral("Other"), QStringLiteral("a"), QStringLiteral("def"), QStringLiteral("def")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE((c.section + QLatin1Char('/') + c.key).toStdString());
        const QString got = ReadINI(c.path, c.section, c.key, c.def);
        EXPECT_EQ(got, c.expected);
        // A present empty key is "", never the default.
        if (c.expected.isEmpty()) {
            // Only the row with the key Empty gets here. Its default is "def", so a reader that
            // took empty for missing would fail.
            EXPECT_NE(got, c.def);
        }
    }
}

TEST(IniHelpers, WriteINIPreparesValuesAndReadsThemBack)
{
    TempProgramFolder dir;
    const QString p = dir.file(QStringLiteral("w.ini"));
    const QString longValue = QString(10000, QLatin1Char('x')) + QStringLiteral(",tail");
    struct Case {
        const char *name;
        // No value and an empty value are different orders: the first removes the key, the second
        // keeps it with nothing after the equals sign.
        std::optional<QString> value;
        QString storedLine; // as it appears in the file; empty: not checked
        QString readBack;   // ReadINI with default "DEF"
    };
    // The stored line shows how a value survives the reader, which strips one pair of quotes and
    // the outer blanks. "True " is put in quotes to save its blank, and a value already in quotes
    // gets a second pair. Only the exact words True and False turn into 1 and 0.
    const Case cases[] = {
        {"True becomes 1", QStringLiteral("True"), QStringLiteral("K=1"), QStringLiteral("1")},
        {"False becomes 0", QStringLiteral("False"), QStringLiteral("K=0"), QStringLiteral("0")},
        {"TRUE is kept", QStringLiteral("TRUE"), QStringLiteral("K=TRUE"), QStringLiteral("TRUE")},
        {"true is kept", QStringLiteral("true"), QStringLiteral("K=true"), QStringLiteral("true")},
        {"True with a blank is kept", QStringLiteral("True "), QStringLiteral("K=\"True \""), QStringLiteral("True ")},
        {"CR LF gives two blanks", QStringLiteral("one\r\ntwo"), QStringLiteral("K=one  two"), QStringLiteral("one  two")},
        {"lone CR and LF", QStringLiteral("a\rb\nc"), QStringLiteral("K=a b c"), QStringLiteral("a b c")},
        {"empty keeps the key", QStringLiteral(""), QStringLiteral("K="), QStringLiteral("")},
        {"no value removes the key", std::nullopt, QString(), QStringLiteral("DEF")},
        {"10,000 characters come back whole", longValue, QString(), longValue},
        {"quoted value keeps its quotes", QStringLiteral("\"hi\""), QStringLiteral("K=\"\"hi\"\""), QStringLiteral("\"hi\"")},
        {"quoted command line", QStringLiteral("\"/usr/bin/scan\" \"%file%\""), QString(),
         QStringLiteral("\"/usr/bin/scan\" \"%file%\"")},
        {"blanks at the ends are kept", QStringLiteral(" pass word "), QString(), QStringLiteral(" pass word ")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each row starts from a key that exists, under the spelling "K". The write below uses "k"
        // and must change this line, not add one, so the stored lines begin with "K=".
        WriteINI(p, QStringLiteral("Sec"), QStringLiteral("K"), QStringLiteral("old"));
        EXPECT_TRUE(WriteINI(p, QStringLiteral("sec"), QStringLiteral("k"), c.value));
        EXPECT_EQ(ReadINI(p, QStringLiteral("SEC"), QStringLiteral("K"), QStringLiteral("DEF")), c.readBack);
        const QStringList lines = fileText(p).split(QLatin1Char('\n'));
        if (!c.storedLine.isEmpty()) {
            EXPECT_TRUE(lines.contains(c.storedLine)) << fileText(p).left(200).toStdString();
        }
        // Never a second copy of the key under other capitals.
        EXPECT_LE(lines.filter(QRegularExpression(QStringLiteral("^[Kk]="))).size(), 1);
    }
}

TEST(IniHelpers, TextWriterKeepsTrueAndFalse)
{
    TempProgramFolder dir;
    const QString p = dir.file(QStringLiteral("t.ini"));
    // Unlike WriteINI, this writer does not turn the word into 1. Line breaks still become blanks,
    // since a raw one would split the entry.
    WriteINIText(p, QStringLiteral("S"), QStringLiteral("a"), QStringLiteral("True"));
    WriteINIText(p, QStringLiteral("S"), QStringLiteral("b"), QStringLiteral("x\r\ny"));
    EXPECT_EQ(ReadINI(p, QStringLiteral("S"), QStringLiteral("a")), QStringLiteral("True"));
    EXPECT_EQ(ReadINI(p, QStringLiteral("S"), QStringLiteral("b")), QStringLiteral("x  y"));
    // No value removes the key with this writer too, so the read falls back to its default.
    WriteINIText(p, QStringLiteral("S"), QStringLiteral("a"), std::nullopt);
    EXPECT_EQ(ReadINI(p, QStringLiteral("S"), QStringLiteral("a"), QStringLiteral("def")), QStringLiteral("def"));
}

TEST(IniHelpers, NewKeysGoToTheEndOfTheirSectionAndOthersStay)
{
    TempProgramFolder dir;
    dir.write(QStringLiteral("a.ini"), "; comment\n[One]\nx=1\n\n[Two]\ny=2\n");
    const QString p = dir.file(QStringLiteral("a.ini"));
    // The section exists under other capitals, so the key goes in after x=1 and before the blank
    // line that parts the sections.
    WriteINI(p, QStringLiteral("one"), QStringLiteral("z"), QStringLiteral("3"));
    // There is no such section, so its header is made at the end of the file with a blank line
    // before it.
    WriteINI(p, QStringLiteral("Three"), QStringLiteral("w"), QStringLiteral("4"));
    // Replaces the value in place. Neither the header nor the key takes on the capitals used here.
    WriteINI(p, QStringLiteral("ONE"), QStringLiteral("X"), QStringLiteral("9"));
    // The replaced key keeps its spelling; the comment stays.
    EXPECT_EQ(fileText(p), QStringLiteral("; comment\n[One]\nx=9\nz=3\n\n[Two]\ny=2\n\n[Three]\nw=4\n"));
}

TEST(IniHelpers, WholeSectionReadAndReplace)
{
    TempProgramFolder dir;
    dir.write(QStringLiteral("a.ini"), kSample.toUtf8());
    const QString p = dir.file(QStringLiteral("a.ini"));

    // The entries are joined by a null character, with none after the last one.
    EXPECT_EQ(ReadINISection(p, QStringLiteral("OTHER")), QStringLiteral("a=1") + QChar(0) + QStringLiteral("b=2"));
    // A missing section reads as empty text, just as an empty one does. Where the difference
    // matters, IniFile::hasSection has to be asked, as further down.
    EXPECT_EQ(ReadINISection(p, QStringLiteral("Missing")), QString());
    // Quotes stay in whole-section text so a read and write back changes nothing.
    EXPECT_TRUE(ReadINISection(p, QStringLiteral("TextHighlite")).startsWith(QStringLiteral("NickName=\"Bob\"")));

    const QString nul(QChar(0));
    // The given entries replace the whole section and are not merged into it, so a and b are gone
    // afterwards while the other section stays.
    WriteINISection(p, QStringLiteral("other"), QStringLiteral("c=3") + nul + QStringLiteral("d=4"));
    EXPECT_EQ(ReadINISection(p, QStringLiteral("Other")), QStringLiteral("c=3") + nul + QStringLiteral("d=4"));
    EXPECT_EQ(ReadINI(p, QStringLiteral("Other"), QStringLiteral("a"), QStringLiteral("gone")), QStringLiteral("gone"));
    EXPECT_EQ(ReadINI(p, QStringLiteral("TextHighlite"), QStringLiteral("NickName")), QStringLiteral("Bob"));

    // A long section comes back whole.
    QStringList many;
    // Both places in the text take the same number, so a lost or shifted entry shows in the
    // comparison.
    for (int i = 0; i < 2000; ++i)
        many << QStringLiteral("key%1=value number %1").arg(i);
    WriteINISection(p, QStringLiteral("Big"), many.join(nul));
    EXPECT_EQ(ReadINISection(p, QStringLiteral("big")), many.join(nul));

    // The empty text leaves an empty section; no text removes it, header too.
    WriteINISection(p, QStringLiteral("Other"), QString(""));
    EXPECT_TRUE(IniFile::hasSection(p, QStringLiteral("Other")));
    EXPECT_EQ(ReadINISection(p, QStringLiteral("Other")), QString());
    // Here the missing value takes the header away as well, whereas the empty text above left it
    // in place.
    WriteINISection(p, QStringLiteral("OTHER"), std::nullopt);
    EXPECT_FALSE(IniFile::hasSection(p, QStringLiteral("Other")));
    EXPECT_FALSE(fileText(p).contains(QStringLiteral("[Other]")));

    // A section written into a missing file creates it.
    const QString fresh = dir.file(QStringLiteral("fresh.ini"));
    WriteINISection(fresh, QStringLiteral("S"), QStringLiteral("k=v"));
    EXPECT_EQ(ReadINI(fresh, QStringLiteral("s"), QStringLiteral("K")), QStringLiteral("v"));
}

TEST(IniHelpers, NumberedListRewriteLeavesNoStaleKey)
{
    TempProgramFolder dir;
    const QString p = dir.file(QStringLiteral("l.ini"));
    // Writes the keys n1 to n5, as the numbering starts at 1 unless told otherwise.
    WriteINIList(p, QStringLiteral("Highlite"), {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"),
                                                 QStringLiteral("d"), QStringLiteral("e")});
    // Put behind the list so that the position check below can tell whether the rewritten section
    // has moved.
    WriteINI(p, QStringLiteral("After"), QStringLiteral("k"), QStringLiteral("v"));
    // The new list is shorter. If n4 and n5 stayed, the reader would run on past n3 and return x,
    // ;y, z, d, e. The last argument holds a further line for the same section, which is made anew
    // as a whole.
    WriteINIList(p, QStringLiteral("HIGHLITE"), {QStringLiteral("x"), QStringLiteral(";y"), QStringLiteral("z")}, 1,
                 {QStringLiteral("EnableHighlite=1")});
    EXPECT_EQ(ReadINIList(p, QStringLiteral("highlite")),
              (QStringList{QStringLiteral("x"), QStringLiteral(";y"), QStringLiteral("z")}));
    EXPECT_EQ(ReadINI(p, QStringLiteral("Highlite"), QStringLiteral("n4"), QStringLiteral("none")), QStringLiteral("none"));
    EXPECT_EQ(ReadINI(p, QStringLiteral("Highlite"), QStringLiteral("EnableHighlite")), QStringLiteral("1"));
    // An item that begins with a semicolon counts as disabled, but it stays in the list and keeps
    // its number.
    EXPECT_TRUE(IsDisabledINIItem(ReadINI(p, QStringLiteral("Highlite"), QStringLiteral("n2"))));
    // Rewritten lists are made anew at the end of the file.
    EXPECT_GT(fileText(p).indexOf(QStringLiteral("[HIGHLITE]")), fileText(p).indexOf(QStringLiteral("[After]")));

    // The reader stops at the first missing or empty key; some lists start at n0.
    dir.write(QStringLiteral("m.ini"), "[L]\nn0=zero\nn1=one\nn2=\nn3=three\n[M]\nn1=a\nn3=c\n");
    const QString m = dir.file(QStringLiteral("m.ini"));
    // Starts at n1, takes "one" and stops at the empty n2, so n3 is not reached. From 0 the same
    // section gives "zero" and "one". In [M] the gap at n2 ends the list after "a".
    EXPECT_EQ(ReadINIList(m, QStringLiteral("L")), QStringList{QStringLiteral("one")});
    EXPECT_EQ(ReadINIList(m, QStringLiteral("L"), 0), (QStringList{QStringLiteral("zero"), QStringLiteral("one")}));
    EXPECT_EQ(ReadINIList(m, QStringLiteral("M")), QStringList{QStringLiteral("a")});

    // A hand-edited file with the section twice: removing it removes both,
    // so the second block cannot surface with old entries.
    dir.write(QStringLiteral("d.ini"), "[L]\nn1=a\n[X]\nk=1\n[l]\nn1=old\nn2=old2\n");
    const QString d = dir.file(QStringLiteral("d.ini"));
    // Both blocks go, although the second is spelled [l]. Leaving it would bring n2=old2 back
    // behind the new n1.
    WriteINIList(d, QStringLiteral("L"), {QStringLiteral("new")});
    EXPECT_EQ(ReadINIList(d, QStringLiteral("L")), QStringList{QStringLiteral("new")});
    EXPECT_FALSE(fileText(d).contains(QStringLiteral("old")));
    // The section that stood between the two blocks must come through the removal unharmed.
    EXPECT_EQ(ReadINI(d, QStringLiteral("X"), QStringLiteral("k")), QStringLiteral("1"));
}

TEST(IniHelpers, CommaListsKeepItemsWithCommas)
{
    struct Case {
        const char *name;
        QStringList items;
    };
    const Case cases[] = {
        {"plain", {QStringLiteral("#a"), QStringLiteral(";#b"), QStringLiteral("#c")}},
        {"item with a comma", {QStringLiteral("/msg x hi, there"), QStringLiteral("#b")}},
        {"single item with a comma", {QStringLiteral("a,b")}},
        {"quotes", {QStringLiteral("\"q\""), QStringLiteral("say \"hi\""), QStringLiteral("\",\"")}},
        {"empty items", {QStringLiteral("a"), QString(), QStringLiteral("b"), QString()}},
    };
    TempProgramFolder dir;
    const QString p = dir.file(QStringLiteral("c.ini"));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The joined text goes through a real write and read, so the quoting that protects commas
        // must also hold up against the quotes WriteINI adds and ReadINI strips.
        WriteINI(p, QStringLiteral("S"), QStringLiteral("List"), JoinINIList(c.items));
        EXPECT_EQ(SplitINIList(ReadINI(p, QStringLiteral("S"), QStringLiteral("List"))), c.items);
    }
    // Old files split at every comma, stray quotes included.
    EXPECT_EQ(SplitINIList(QStringLiteral("#a,;#b,\"x,y")),
              (QStringList{QStringLiteral("#a"), QStringLiteral(";#b"), QStringLiteral("\"x"), QStringLiteral("y")}));
    // Empty text means no items, not one empty item.
    EXPECT_EQ(SplitINIList(QString()), QStringList());
}

TEST(IniHelpers, Conversions)
{
    // One text with its three readings. An empty optional means that the text does not convert in
    // that reading.
    struct Case {
        QString text;
        std::optional<bool> flag;
        std::optional<qint16> integer;
        std::optional<qint32> longValue;
    };
    // As a flag every number but 0 is true, even one too large for the integers, and the words
    // count only here. Halves round to the even neighbour: 2.5 gives 2, 3.5 gives 4, -2.5 gives
    // -2. 32768 is one past the 16-bit range and 2147483648 one past the 32-bit range, and neither
    // wraps round.
    const Case cases[] = {
        {QStringLiteral("1"), true, 1, 1},
        {QStringLiteral("0"), false, 0, 0},
        {QStringLiteral("-1"), true, -1, -1},
        {QStringLiteral("True"), true, std::nullopt, std::nullopt},
        {QStringLiteral("fALSE"), false, std::nullopt, std::nullopt},
        {QStringLiteral("2.5"), true, 2, 2},
        {QStringLiteral("3.5"), true, 4, 4},
        {QStringLiteral("-2.5"), true, -2, -2},
        {QStringLiteral("32767"), true, 32767, 32767},
        {QStringLiteral("-32768"), true, -32768, -32768},
        {QStringLiteral("32768"), true, std::nullopt, 32768},
        {QStringLiteral("2147483648"), true, std::nullopt, std::nullopt},
        {QStringLiteral(""), std::nullopt, std::nullopt, std::nullopt},
        {QStringLiteral("yes"), std::nullopt, std::nullopt, std::nullopt},
        {QStringLiteral("12abc"), std::nullopt, std::nullopt, std::nullopt},
    };
    // The text names the row in a failure message, as the rows have no name of their own.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(IniFlag(c.text), c.flag);
        EXPECT_EQ(IniInteger(c.text), c.integer);
        EXPECT_EQ(IniLong(c.text), c.longValue);
    }
    EXPECT_EQ(IniDouble(QStringLiteral("1.25")), 1.25);
    EXPECT_FALSE(IniDouble(QStringLiteral("abc")).has_value());

    // A value that does not convert leaves the caller's default.
    TempProgramFolder dir;
    dir.write(QStringLiteral("v.ini"), "[S]\nflag=maybe\nnum=70000\nok=12\n");
    const QString p = dir.file(QStringLiteral("v.ini"));
    EXPECT_TRUE(ReadINIFlag(p, QStringLiteral("S"), QStringLiteral("flag"), true));
    // 70000 is a proper number but does not fit 16 bits, so the default 5 comes back and not a
    // cut-off value. The 32-bit reader below accepts the same key.
    EXPECT_EQ(ReadINIInteger(p, QStringLiteral("S"), QStringLiteral("num"), 5), 5);
    EXPECT_EQ(ReadINILong(p, QStringLiteral("S"), QStringLiteral("num"), 5), 70000);
    EXPECT_EQ(ReadINIInteger(p, QStringLiteral("S"), QStringLiteral("ok"), 5), 12);
    // A key that is not there gives the default in the same way as one that does not convert.
    EXPECT_EQ(ReadINIDouble(p, QStringLiteral("S"), QStringLiteral("missing"), 2.5), 2.5);
}

TEST(IniHelpers, FailedWriteLeavesTheOldFileWhole)
{
    TempProgramFolder dir;
    const QString p = dir.file(QStringLiteral("keep.ini"));
    WriteINI(p, QStringLiteral("S"), QStringLiteral("k"), QStringLiteral("old"));
    // The text on disk to compare with after the failed write.
    const QString before = fileText(p);

    // The file size limit makes the write of the new, longer text fail half way.
    struct rlimit old {};
    // The old limit is kept first, as it has to be put back in the middle of the test and again at
    // the end.
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    // Going over the limit raises this signal, which ends the process by default. Once it is
    // ignored, the write itself reports the error.
    auto previous = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    // Only the soft limit is lowered. The hard one stays, so the process may raise the limit again
    // without special rights.
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    // 20,000 characters against a limit of 4096 bytes. The result is only stored here: the limit
    // holds for the whole process, and a report written by the test program could hit it too.
    const bool ok = WriteINI(p, QStringLiteral("S"), QStringLiteral("k"), QString(20000, QLatin1Char('n')));
    const QString afterFailure = fileText(p);
    // A numbered list rewritten with more than fits (less than the device's
    // own write buffer): the old list stays.
    const QString list = dir.file(QStringLiteral("list.ini"));
    const QStringList oldItems{QStringLiteral("a"), QStringLiteral("b")};
    // Back to the old limit so that the first list can be written at all.
    setrlimit(RLIMIT_FSIZE, &old);
    // Room again: the change that waits goes with this write.
    ASSERT_TRUE(WriteINIList(list, QStringLiteral("L"), oldItems));
    // The list was written to another file, yet this one is read again: the change that failed
    // before must have reached it by now.
    const QString afterRoom = fileText(p);
    setrlimit(RLIMIT_FSIZE, &small);
    // The 50 items of 200 characters come to 10,000, again over the 4096 bytes. As this fits into
    // the write buffer, the error may show only when the buffer is flushed, and that must count as
    // a failure too.
    const bool listOk = WriteINIList(list, QStringLiteral("L"), QStringList(50, QString(200, QLatin1Char('x'))));
    const QString listAfterFailure = fileText(list);
    setrlimit(RLIMIT_FSIZE, &old);
    // The limit and the signal handler are both back before the checks start.
    std::signal(SIGXFSZ, previous);

    // The files keep what they held; the program keeps the changes and
    // writes them once it can.
    EXPECT_FALSE(ok);
    EXPECT_EQ(afterFailure, before);
    // This is the long value refused earlier. Nobody wrote it again: the successful write of the
    // list carried it along.
    EXPECT_EQ(afterRoom, QStringLiteral("[S]\nk=") + QString(20000, QLatin1Char('n')) + QLatin1Char('\n'));
    EXPECT_FALSE(listOk);
    // The file on disk still holds the two old items and no part of the new ones.
    EXPECT_TRUE(listAfterFailure.contains(QLatin1String("n2=b"))) << listAfterFailure.toStdString();
    EXPECT_FALSE(listAfterFailure.contains(QLatin1String("xxx")));
    // The reader answers with the 50 new items although the file has the old two, because changes
    // that wait are seen by reads. A check of the disk therefore has to read the file itself.
    EXPECT_EQ(ReadINIList(list, QStringLiteral("L")).size(), 50);
    // Drops the list that still waits. Otherwise the next successful write could bring list.ini
    // back after it is removed below.
    IniFile::discardPending();
    // Taken away by hand so that the folder should hold keep.ini alone.
    QFile::remove(list);
    // No temporary file is left behind.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("keep.ini")});

    // A path whose parent is a file cannot be written: nothing is created.
    const QString blocked = dir.file(QStringLiteral("keep.ini/inner.ini"));
    EXPECT_FALSE(WriteINI(blocked, QStringLiteral("S"), QStringLiteral("k"), QStringLiteral("v")));
    EXPECT_FALSE(WriteINISection(blocked, QStringLiteral("S"), QStringLiteral("k=v")));
    // The file that stands in the way as a parent must not be altered by the two refused writes.
    EXPECT_EQ(fileText(p), afterRoom);
    // The refused changes wait in state that outlives this test, so they are dropped before other
    // tests write.
    IniFile::discardPending();
}

TEST(IniHelpers, NewFilesAreOwnerOnlyAndExistingModesStay)
{
    TempProgramFolder dir;
    const QString p = dir.file(QStringLiteral("servers.ini"));
    // The file does not exist yet, so this write decides its permissions. A settings file may hold
    // a password, as here.
    WriteINI(p, QStringLiteral("1"), QStringLiteral("Password"), QStringLiteral("secret"));
    // The mask picks the read and write bits of group and others, and none of them may be set.
    EXPECT_EQ(QFileInfo(p).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteGroup |
                                            QFileDevice::WriteOther),
              QFileDevice::Permissions());

    const QString shared = dir.file(QStringLiteral("skins.ini"));
    dir.write(QStringLiteral("skins.ini"), "[S]\nk=1\n");
    // The mode is set outright, so the test does not depend on the rights the process gives new
    // files.
    QFile::setPermissions(shared, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                                      QFileDevice::ReadOther);
    // Changes a file that exists. The owner-only rule for new files must not be applied to it, or
    // others would lose the access they had.
    WriteINI(shared, QStringLiteral("S"), QStringLiteral("k"), QStringLiteral("2"));
    EXPECT_TRUE(QFileInfo(shared).permissions() & QFileDevice::ReadOther);
}
