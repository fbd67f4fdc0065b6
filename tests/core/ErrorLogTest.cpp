// The error log line format, its skips and the out-of-memory box request.
#include <QDate>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTime>
#include <string_view>
#include <gtest/gtest.h>

#include "core/ErrorLog.h"
#include "core/Program.h"
#include "support/TempProgramFolder.h"

namespace {
// Gives each test its own program folder with a logs folder in it. The folder has to be made here
// because LogError does not create it, and without it no line is written. text() reads the file
// afresh on each call, so a test can look again after further log calls.
struct LogFolder {
    TempProgramFolder dir;
    LogFolder() { QDir(dir.path()).mkpath(QStringLiteral("logs")); }
    QString text() const { return QString::fromUtf8(dir.read(QStringLiteral("logs/errors.txt"))); }
};

// Counts requests for the out-of-memory box while alive.
struct BoxSpy {
    int shown = 0;
    OutOfMemoryBoxHook previous;
    // The hook holds the address of this object, so a spy must stay where it was built. The
    // destructor puts the previous hook back, so no later request can count into a spy that is
    // gone.
    BoxSpy() { previous = setOutOfMemoryBoxHook([this] { ++shown; }); }
    ~BoxSpy() { setOutOfMemoryBoxHook(previous); }
};
} // namespace

TEST(ErrorLog, WritesTheExactLine)
{
    LogFolder log;
    // Taken before the log call, so the line bears this day or, if midnight passes in between, the
    // next one.
    const QDate day = QDate::currentDate();
    LogError(QStringLiteral("modFunction"), QStringLiteral("Main:40"), 53, QStringLiteral("File not found"));
    const QString text = log.text();

    // Short date, a blank, the long time, then the fixed pieces.
    const QLocale locale;
    QString datePrefix = locale.toString(day, QLocale::ShortFormat) + QLatin1Char(' ');
    if (!text.startsWith(datePrefix)) // the clock passed midnight meanwhile
        datePrefix = locale.toString(QDate::currentDate(), QLocale::ShortFormat) + QLatin1Char(' ');
    ASSERT_TRUE(text.startsWith(datePrefix)) << text.toStdString();
    const QString rest = text.mid(datePrefix.size());
    // The time holds colons of its own, so the first ":" would cut "14:05:09" after the hour. The
    // module piece is the first fixed text after the time.
    const qsizetype at = rest.indexOf(QStringLiteral(":Module: "));
    ASSERT_GT(at, 0) << text.toStdString();
    const QString time = rest.left(at);
    // The moment of the call is not known to the second, so the time is parsed with the expected
    // format, not compared with a fixed text.
    EXPECT_TRUE(QTime::fromString(time, longTimeFormat(locale)).isValid()) << time.toStdString();
    EXPECT_FALSE(time.contains(QStringLiteral("UTC")));
    // The text is compared up to its end, so this also shows that one call writes one line, closed
    // by CR LF. The colon inside "Main:40" passes through as it is.
    EXPECT_EQ(rest.mid(at), QStringLiteral(":Module: modFunction Function: Main:40 Error Number:53 : File not found\r\n"));
}

// The zone's name ("t" in the locale's format, wherever the locale puts it)
// is left out, with the blanks before it; every other part stays.
TEST(ErrorLog, LongTimeLeavesOutTheZoneWhereverItStands)
{
    struct Case {
        const char *locale;
        const char *format;
    };
    // The expected formats follow the locale data of the Qt in use, so other data can change a
    // row. In the last row the quoted 'h', 'min' and 's' are literal text and have to stay.
    const Case cases[] = {
        {"C", "HH:mm:ss"},               // at the end
        {"my_MM", "HH:mm:ss"},           // at the start
        {"sq_AL", "h:mm:ss AP,"},        // after a comma
        {"eu_ES", "HH:mm:ss ()"},        // in brackets
        {"yue_HK", "APh:mm:ss []"},      // in square brackets
        {"fr_CA", "HH 'h' mm 'min' ss 's'"},
    };
    // The mix of locales matters: an answer kept without regard to the locale would give sq_AL the
    // "HH:mm:ss" of the C locale.
    for (const Case &c : cases) {
        const QLocale locale(QString::fromLatin1(c.locale));
        EXPECT_EQ(longTimeFormat(locale), QString::fromUtf8(c.format)) << c.locale;
        // Asked again (the kept answer) and after another locale.
        EXPECT_EQ(longTimeFormat(locale), QString::fromUtf8(c.format)) << c.locale;
    }
}

TEST(ErrorLog, NumbersSkipsAndOrder)
{
    LogFolder log;
    BoxSpy box;
    LogError(QStringLiteral("frmChannel"), QStringLiteral("AddText"), 0, QStringLiteral("Internal Error"));
    // This call leaves no line, so the four calls give three. The next one has the words in lower
    // case and another number, and it is written.
    LogError(QStringLiteral("m"), QStringLiteral("p"), -2147221504, QStringLiteral("x Automation error y"));
    LogError(QStringLiteral("m"), QStringLiteral("p"), -5, QStringLiteral("an automation error in lower case"));
    // CR and LF each turn into one blank, which is why two blanks are expected between the words.
    LogError(QStringLiteral("m"), QStringLiteral("p"), 7, QStringLiteral("two\r\nlines"));
    const QStringList lines = log.text().split(QStringLiteral("\r\n"));
    // An assertion that ends the test, because the indexes below would run past a shorter list.
    ASSERT_EQ(lines.size(), 4) << log.text().toStdString(); // three lines and the empty rest
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral(":Module: frmChannel Function: AddText Error Number:0 : Internal Error")));
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral("Error Number:-5 : an automation error in lower case")));
    EXPECT_TRUE(lines[2].endsWith(QStringLiteral("Error Number:7 : two  lines")));
    EXPECT_EQ(lines[3], QString());
    EXPECT_FALSE(log.text().contains(QStringLiteral("Automation error")));
    EXPECT_EQ(box.shown, 0);
}

TEST(ErrorLog, OutOfMemoryAsksForTheBoxAndStillWrites)
{
    LogFolder log;
    BoxSpy box;
    // The capitals differ from those in the next call's text, and the box is still asked for.
    LogError(QStringLiteral("m"), QStringLiteral("p"), 7, QStringLiteral("Out Of Memory"));
    EXPECT_EQ(box.shown, 1);
    EXPECT_TRUE(log.text().endsWith(QStringLiteral("Error Number:7 : Out Of Memory\r\n")));
    // One more word after the phrase and the count stays at 1: text that only begins with it does
    // not ask for the box.
    LogError(QStringLiteral("m"), QStringLiteral("p"), 7, QStringLiteral("out of memory now"));
    EXPECT_EQ(box.shown, 1);

    // An escaping bad_alloc goes the same way through the guard.
    EXPECT_FALSE(Guarded(QStringLiteral("clsServer"), QStringLiteral("DataArrival"), [] { throw std::bad_alloc(); }));
    // The count goes from 1 to 2, although the exception passed no message text of its own.
    EXPECT_EQ(box.shown, 2);
}

TEST(ErrorLog, GuardLogsAndSwallowsExceptions)
{
    LogFolder log;
    // A call that returns normally gives true and leaves no line, which the last check of this
    // test confirms.
    EXPECT_TRUE(Guarded(QStringLiteral("m"), QStringLiteral("ok"), [] {}));
    EXPECT_FALSE(Guarded(QStringLiteral("clsServer"), QStringLiteral("Parse:20"),
                         [] { throw RuntimeError(13, QStringLiteral("Type mismatch")); }));
    // A standard exception carries no error number, so its line gets 0 and the text of what(). A
    // RuntimeError brings its own number, 13 above.
    EXPECT_FALSE(Guarded(QStringLiteral("m"), QStringLiteral("std"), [] { throw std::runtime_error("boom"); }));
    const QString text = log.text();
    EXPECT_TRUE(text.contains(QStringLiteral(":Module: clsServer Function: Parse:20 Error Number:13 : Type mismatch\r\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("Function: std Error Number:0 : boom\r\n")));
    EXPECT_FALSE(text.contains(QStringLiteral("Function: ok")));
}

TEST(ErrorLog, MissingLogsFolderWritesNothingAndCarriesOn)
{
    TempProgramFolder dir; // no logs folder
    LogError(QStringLiteral("m"), QStringLiteral("p"), 1, QStringLiteral("lost"));
    EXPECT_FALSE(QFile::exists(dir.file(QStringLiteral("logs/errors.txt"))));
    // Logging does not make the folder either, so its absence is a lasting way to have no log.
    EXPECT_FALSE(QDir(dir.file(QStringLiteral("logs"))).exists());
}

TEST(ErrorLog, NoProgramFolderWritesNothingBesideTheWorkingFolder)
{
    TempProgramFolder dir;
    QDir(dir.path()).mkpath(QStringLiteral("logs"));
    const QString oldCwd = QDir::currentPath();
    // With the program folder empty, a path built from it would be relative and end up in the
    // working folder. That is moved to a place where logs exists, so such a write would succeed
    // and be seen.
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    program().ProgramFolder.clear();
    LogError(QStringLiteral("m"), QStringLiteral("p"), 1, QStringLiteral("early"));
    // Put back before the check, as the working folder belongs to the whole process and later
    // tests use it too.
    QDir::setCurrent(oldCwd);
    EXPECT_FALSE(QFile::exists(dir.file(QStringLiteral("logs/errors.txt"))));
}

TEST(ErrorLog, ReceivedTextCannotBreakOrFloodALine)
{
    LogFolder log;
    using namespace std::literals;
    // The sv suffix keeps the length of the literal. Without it the text would end at the embedded
    // zero and only "a" would be tested.
    constexpr std::u16string_view raw = u"a\u0000b\x1b[31mc\x07\u0085d\u2028e\r\nf"sv;
    const QString received = QString::fromUtf16(raw.data(), qsizetype(raw.size()));
    LogError(QStringLiteral("mod\x01"), QStringLiteral("proc\x1b"), 5, received);
    // This makes 10,002 UTF-16 units, as the last character takes two. The line must be cut to at
    // most 2000 and end in three dots.
    LogError(QStringLiteral("m"), QStringLiteral("p"), 6, QString(10000, QLatin1Char('x')) + QString::fromUtf16(u"\U0001F600"));
    const QStringList lines = log.text().split(QStringLiteral("\r\n"));
    ASSERT_EQ(lines.size(), 3); // two lines and the empty rest
    // Leaves out the empty rest after the last CR LF.
    for (const QString &line : lines.mid(0, 2)) {
        for (const QChar c : line)
            EXPECT_FALSE(c.category() == QChar::Other_Control || c == QChar::LineSeparator) << line.toStdString();
        EXPECT_LE(line.size(), 2000);
    }
    // Each control or separator character becomes one blank: the zero gives "a b", the escape
    // leaves " [31mc", the bell and U+0085 give two blanks, and so do CR and LF before "f".
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral("Error Number:5 : a b [31mc  d e  f"))) << lines[0].toStdString();
    // Module and function names are treated like the message: "mod" has one blank from its control
    // character and one from the line format.
    EXPECT_TRUE(lines[0].contains(QStringLiteral("Module: mod  Function: proc ")));
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral("xxx...")));
}
